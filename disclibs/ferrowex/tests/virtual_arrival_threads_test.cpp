// The virtual recorder's disc changes: inserts, ejects, scripted swaps and
// the end of a recording, delivered on the drive list's thread.
#include <gtest/gtest.h>

#include "disclibs/ferrow/tests/disc_change_log.h"
#include "disclibs/ferrowex/tests/virtual_fixture.h"

namespace ferrowex::testing {
namespace {

using namespace std::chrono_literals;
using ferrow::DiscChange;
using ferrow::testing::DiscChangeLog;
using Changes = std::vector<DiscChange>;

class VirtualArrival : public VirtualFixture {
  protected:
    // One closed audio session of `blocks` blocks on the disc in the drive.
    void record(uint32_t blocks) {
        ASSERT_EQ(createCD(0), 0u);
        ASSERT_EQ(createSession(0), 0u);
        track(0, 2352, 150, pattern(blocks, 2352, 3));
        ASSERT_EQ(recorder_->CloseSession(), 0u);
        ASSERT_EQ(recorder_->CloseCD(), 0u);
    }
    uint32_t discId() {
        uint32_t id = 0;
        EXPECT_EQ(recorder_->GetDiscID(&id), 0u);
        return id;
    }
    DiscChange change(bool present) {
        return {recorder_->Id(), recorder_->DriveLetter(), present};
    }
};

TEST_F(VirtualArrival, InsertEjectAndARecordingsEndEachGiveOneEvent) {
    DiscChangeLog log(1ms);
    insertBlank();
    EXPECT_EQ(log.Settled(), Changes{change(true)});
    record(300);
    EXPECT_EQ(log.Settled(), Changes{change(true)});
    backend_->Eject();
    EXPECT_EQ(log.Settled(), Changes{change(false)});
    ASSERT_EQ(backend_->Insert(), 0u);
    EXPECT_EQ(log.Settled(), Changes{change(true)});
}

TEST_F(VirtualArrival, ScriptedSwapsChangeTheDiscAtTheTrayOrAfterPolls) {
    const auto other = dir_.path() / "other";
    DiscChangeLog log(1ms);
    // A blank always goes into the drive's own folder: the second disc is
    // made there first and kept in `other`.
    insertBlank();
    record(450);
    const uint32_t second = discId();
    std::filesystem::copy(disc(), other, std::filesystem::copy_options::recursive);
    insertBlank();
    record(300);
    const uint32_t first = discId();
    ASSERT_NE(first, second);
    ASSERT_EQ(backend_->Insert(disc()), 0u);
    (void)log.Settled();

    // Without a swap the tray cycle keeps the disc.
    ASSERT_EQ(recorder_->OpenTray(1), 0u);
    ASSERT_EQ(recorder_->CloseTray(1), 0u);
    ASSERT_EQ(recorder_->OpenCloseTrayToRefreshDiscTOC(), 0u);
    EXPECT_EQ(discId(), first);
    EXPECT_TRUE(log.Settled().empty());

    backend_->SwapWhenTrayOpens(other);
    EXPECT_EQ(discId(), first);  // polls do not swap it
    ASSERT_EQ(recorder_->OpenTray(1), 0u);
    ASSERT_EQ(recorder_->CloseTray(1), 0u);
    EXPECT_EQ(discId(), second);
    EXPECT_EQ(log.Settled(), Changes{change(true)});

    backend_->SwapAfterPolls(2, disc());
    EXPECT_EQ(recorder_->TestUnitReady(0), 0u);
    EXPECT_EQ(discId(), second);
    EXPECT_EQ(log.Settled(), Changes{});
    EXPECT_EQ(discId(), first);
    EXPECT_EQ(log.Settled(), Changes{change(true)});
}

}  // namespace
}  // namespace ferrowex::testing
