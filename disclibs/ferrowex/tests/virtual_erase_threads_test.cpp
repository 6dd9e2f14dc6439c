/*
 * Erases a recorded CD-RW in the virtual recorder and checks what is left after a quick, a failed
 * and a full erase. Blank returns at once with a result for the start only; the outcome arrives
 * later through EraseEnd::Callback on another thread. Each test therefore waits for the callback,
 * then for the backend to finish, and only then looks at the disc. EraseEnd is shared by the
 * tests, so SetUp resets it before each one.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "disclibs/ferrowex/tests/virtual_fixture.h"

namespace ferrowex::testing {
namespace {

// What the erase callback saw.
struct EraseEnd {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    uint8_t status = 0xFF;
    std::thread::id thread;

    static EraseEnd& instance() {
        static EraseEnd e;
        return e;
    }
    static uint32_t Callback(void* record) {
        EraseEnd& e = instance();
        std::lock_guard<std::mutex> lock(e.mutex);
        ++e.calls;
        // The outcome is the second byte of the record, read during the call so that no pointer to
        // the record is kept.
        e.status = static_cast<uint8_t*>(record)[1];
        e.thread = std::this_thread::get_id();
        e.done.notify_all();
        return 0;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        calls = 0;
        status = 0xFF;
        thread = {};
    }
    // The predicate looks at the call count, so a callback that came before the wait still ends it
    // at once. The result is false if none comes within 30 real seconds. The count stays up until
    // reset, so a second erase in one test would need a reset first.
    bool waitForCall() {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(30), [&] { return calls > 0; });
    }
};

// Starts each test with one 300-block audio track on a 20000-block CD-RW. The two-minute erase
// passes on the fixture's fake clock, which is why a 30-second real wait is enough.
class VirtualErase : public VirtualFixture {
  protected:
    void SetUp() override {
        VirtualFixture::SetUp();
        EraseEnd::instance().reset();
        insertBlank(Medium::CdRw, 20000);
        ASSERT_EQ(createCD(0), 0u);
        ASSERT_EQ(createSession(0, 0, 0), 0u);
        track(0, 2352, 150, pattern(300, 2352, 1));
        ASSERT_EQ(recorder_->CloseSession(), 0u);
        ASSERT_EQ(recorder_->CloseCD(), 0u);
        backend_->SetBlankTime(std::chrono::minutes(2));
    }
    void TearDown() override {
        // The erase thread must be done before the base class resets the drive list it works on.
        backend_->WaitForBlank();
        VirtualFixture::TearDown();
    }
};

TEST_F(VirtualErase, QuickEraseCallsBackOnceFromItsOwnThreadWithABlankDisc) {
    MMC_DISC_TOC_INFO toc;
    ASSERT_EQ(recorder_->GetDiscTocInfo(&toc), 0u);
    EXPECT_TRUE(toc.Erasable());
    // Counts the data alone: the 150 pre-gap blocks are not among the 300.
    EXPECT_EQ(toc.RecordedBlocks(), 300u);
    const auto before = clock_.monotonic();
    ASSERT_EQ(recorder_->OpenDevice(), 0u);
    ASSERT_EQ(recorder_->Blank(1, 0, 4, 1, &EraseEnd::Callback), 0u);
    ASSERT_TRUE(EraseEnd::instance().waitForCall());
    // The callback wakes the test before it has returned, so the erase thread may still be running
    // here. Waiting for it also lets a second, unwanted callback show up in the count.
    backend_->WaitForBlank();
    ASSERT_EQ(recorder_->CloseDevice(), 0u);
    {
        EraseEnd& e = EraseEnd::instance();
        std::lock_guard<std::mutex> lock(e.mutex);
        EXPECT_EQ(e.calls, 1);
        EXPECT_EQ(e.status, kBlankDone);
        EXPECT_NE(e.thread, std::this_thread::get_id());
    }
    EXPECT_GE(clock_.monotonic() - before, std::chrono::minutes(2));
    MMC_DISC_INFO read;
    ASSERT_EQ(recorder_->ReadDiscInfo(&read), 0u);
    EXPECT_EQ(read.DiscState(), 0);
    EXPECT_TRUE(read.Erasable());
    uint32_t free = 0;
    ASSERT_EQ(recorder_->GetWritableCapacity(&free), 0u);
    EXPECT_EQ(free, 20000u);
    // A quick erase keeps the sectors; a full erase would drop them.
    EXPECT_TRUE(std::filesystem::exists(disc() / "session-1.bin"));
}

TEST_F(VirtualErase, FailedEraseReportsFourAndKeepsTheDisc) {
    uint32_t id = 0;
    ASSERT_EQ(recorder_->GetDiscID(&id), 0u);
    backend_->FailNextBlank();
    // The start succeeds even for an erase that will fail; only the status byte tells.
    ASSERT_EQ(recorder_->Blank(0, 0, 4, 1, &EraseEnd::Callback), 0u);
    ASSERT_TRUE(EraseEnd::instance().waitForCall());
    backend_->WaitForBlank();
    EXPECT_EQ(EraseEnd::instance().status, kBlankFailed);
    uint32_t again = 0;
    ASSERT_EQ(recorder_->GetDiscID(&again), 0u);
    EXPECT_EQ(again, id);
    EXPECT_EQ(info().TrackCount(), 1);
}

TEST_F(VirtualErase, FullEraseDropsTheSectors) {
    ASSERT_EQ(recorder_->Blank(0, 0, 4, 1, &EraseEnd::Callback), 0u);
    ASSERT_TRUE(EraseEnd::instance().waitForCall());
    backend_->WaitForBlank();
    EXPECT_EQ(EraseEnd::instance().status, kBlankDone);
    EXPECT_FALSE(std::filesystem::exists(disc() / "session-1.bin"));
    EXPECT_EQ(info().TrackCount(), 0);
}

}  // namespace
}  // namespace ferrowex::testing
