// The shredder on real files in temporary folders, with a fixed generator.
#include "velmorex/ui/controller/shredder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/testing/testing.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

// Has to equal the block size WipeFile writes, since the buffer counts, file sizes and generator
// draws expected below are all worked out from it.
constexpr size_t kBuffer = 51200;

// Switches off the steps that follow the overwriting, so the file keeps its name and the written
// bytes can be inspected. The number of passes is left to each test, and tests switch single steps
// back on.
ManagerSettings Quick() {
    ManagerSettings s;
    s.bShredFlush = 0;  // keeps the tests light; flushing has no visible effect
    s.bShredZap = 0;
    s.bShredDelete = 0;
    s.bShredZeroSize = 0;
    s.bShredResetDate = 0;
    return s;
}

// The buffer a generator with `seed` fills first.
std::string ExpectedBuffer(uint64_t seed, size_t size) {
    platform::ports::FakeRandom random(seed);
    std::string bytes(size, '\0');
    // One draw per byte, of which the low eight bits are kept. Count and order of the draws must
    // match WipeFile, or the same seed would give different bytes.
    for (auto& b : bytes) b = static_cast<char>(random.below(32768) & 0xFF);
    return bytes;
}

// Records the progress calls as pass, bytes written so far in that pass, and file size at its
// start. There is one call per buffer, so counting a pass's calls counts its buffers.
struct Progress {
    std::vector<std::tuple<uint32_t, uint64_t, uint64_t>> calls;
    size_t buffersOfPass(uint32_t pass) const {
        size_t n = 0;
        for (const auto& c : calls) n += std::get<0>(c) == pass;
        return n;
    }
};

TEST(Shredder, BufferCountReachesPastTheOldEndAlsoAboveFourGigabytes) {
    EXPECT_EQ(WipeBufferCount(0, kBuffer), 1u);
    EXPECT_EQ(WipeBufferCount(100, kBuffer), 1u);
    EXPECT_EQ(WipeBufferCount(kBuffer, kBuffer), 2u);
    // 2^32 + 1 would shrink to 1 in 32 bits and give a single buffer. The right count is 83886 + 1
    // = 83887 buffers, or 4295014400 bytes, just past the old end.
    const uint64_t big = (uint64_t{1} << 32) + 1;
    EXPECT_EQ(WipeBufferCount(big, kBuffer), big / kBuffer + 1);
    EXPECT_GT(WipeBufferCount(big, kBuffer) * kBuffer, big);
    EXPECT_EQ(BarPercent(big, big * 2), 50);
    // An empty file has size 0 and must not cause a division by zero.
    EXPECT_EQ(BarPercent(5, 0), 0);
    // The bar stops at 99 even when everything is written.
    EXPECT_EQ(BarPercent(10, 10), 99);
}

TEST(Shredder, EveryPassOverwritesEveryBlockWithTheRandomBuffer) {
    TempDir dir("shred");
    const fs::path file = dir / "secret.txt";
    // 120000 / 51200 + 1 gives 3 buffers, so the first pass leaves 153600 bytes. That is an exact
    // multiple, so the second pass writes 4 buffers and leaves 204800.
    const std::string original(120000, 'S');
    WriteFile(file, original);
    ManagerSettings s = Quick();
    s.bShredPasses = 2;
    const std::string expected = ExpectedBuffer(7, kBuffer);
    platform::ports::FakeRandom random(7);
    Progress progress;
    // Counts the completed checks, because a callback that never reached the end of a pass would
    // otherwise let the test succeed without comparing anything.
    int checkedPasses = 0;
    ASSERT_TRUE(WipeFile(file, s, random, [&](uint32_t pass, uint64_t written, uint64_t size) {
        progress.calls.emplace_back(pass, written, size);
        // Waits for the last buffer of the pass; until then the later blocks still hold older
        // bytes.
        if (written < WipeBufferCount(size, kBuffer) * kBuffer) return;
        // The pass is complete: read the blocks back from the disk.
        const uint64_t blocks = WipeBufferCount(size, kBuffer);
        const std::string now = ReadFile(file);
        ASSERT_EQ(now.size(), blocks * kBuffer);
        // One buffer, filled from the first draws of the generator, is reused for each block and
        // in both passes.
        for (size_t i = 0; i < blocks; ++i) EXPECT_EQ(now.substr(i * kBuffer, kBuffer), expected) << i;
        ++checkedPasses;
    }));
    EXPECT_EQ(checkedPasses, 2);
    EXPECT_EQ(progress.buffersOfPass(1), 3u);
    EXPECT_EQ(progress.buffersOfPass(2), 4u);  // the file grew to three buffers
    // The size reported during the first pass is the original one, not the size the file grows to.
    EXPECT_EQ(std::get<2>(progress.calls[0]), original.size());
}

// The file size is read anew for each pass, so growth or truncation in the first pass changes the
// second. 100 bytes take 1 buffer and become 51200, which takes 2 and ends at 102400. With zero
// size on, the second pass finds an empty file and still writes one buffer before cutting it back
// to 0.
TEST(Shredder, BuffersPerPassFollowTheSizeAndTheZeroSetting) {
    const struct {
        size_t size;
        bool zero;
        size_t pass1, pass2;
        size_t finalSize;
    } cases[] = {
        {0, true, 1, 1, 0},
        {kBuffer, false, 2, 3, 3 * kBuffer},  // the file grows to the next multiple each pass
        {kBuffer, true, 2, 1, 0},             // truncated by the first pass
        {100, false, 1, 2, 2 * kBuffer},
    };
    for (const auto& c : cases) {
        TempDir dir("shred");
        const fs::path file = dir / "f";
        WriteFile(file, std::string(c.size, 'x'));
        ManagerSettings s = Quick();
        s.bShredPasses = 2;
        s.bShredZeroSize = c.zero;
        platform::ports::FakeRandom random;
        Progress progress;
        ASSERT_TRUE(WipeFile(file, s, random, [&](uint32_t p, uint64_t w, uint64_t z) {
            progress.calls.emplace_back(p, w, z);
        }));
        EXPECT_EQ(progress.buffersOfPass(1), c.pass1) << c.size;
        EXPECT_EQ(progress.buffersOfPass(2), c.pass2) << c.size;
        EXPECT_EQ(fs::file_size(file), c.finalSize) << c.size;
    }
}

TEST(Shredder, OneHundredBytesWithoutZeroSizeEndOneBufferLong) {
    TempDir dir("shred");
    const fs::path file = dir / "f";
    WriteFile(file, std::string(100, 'x'));
    ManagerSettings s = Quick();
    s.bShredPasses = 1;
    platform::ports::FakeRandom random;
    ASSERT_TRUE(WipeFile(file, s, random));
    EXPECT_EQ(fs::file_size(file), kBuffer);
    // With the defaults the file is gone.
    WriteFile(dir / "g", "data");
    ManagerSettings defaults;
    EXPECT_TRUE(WipeFile(dir / "g", defaults, random));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path());
    // Just the first file is left, so the default run removed "g" and left no renamed copy behind.
    EXPECT_EQ(left, std::vector<fs::path>{file});
}

TEST(Shredder, ZappedNameIsOfTheSameLengthInLettersAToT) {
    TempDir dir("shred");
    const fs::path file = dir / "report.final.doc";
    WriteFile(file, "contents");
    ManagerSettings s = Quick();
    s.bShredPasses = 1;
    s.bShredZap = 1;
    // Many renames in a row, to show that the length and the alphabet hold through repeated
    // passes.
    s.bShredZapPasses = 100;
    platform::ports::FakeRandom random(3);
    ASSERT_TRUE(WipeFile(file, s, random));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), file.filename().string().size());
    // Dots count as characters to replace, so the extension disappears as well.
    EXPECT_EQ(names[0].find_first_not_of("abcdefghijklmnopqrst"), std::string::npos) << names[0];
}

TEST(Shredder, ATakenRandomNameIsSkippedAndKeepsItsBytes) {
    TempDir dir("shred");
    WriteFile(dir / "abc", "victim");
    ManagerSettings s = Quick();
    s.bShredPasses = 1;
    s.bShredZap = 1;
    s.bShredZapPasses = 1;
    // The single zap name the generator will draw after the buffer.
    platform::ports::FakeRandom probe(11);
    // Skips the draws that WipeFile spends on its buffer, which brings the probe to the point
    // where the name is drawn.
    for (size_t i = 0; i < kBuffer; ++i) (void)probe.below(32768);
    std::string taken(3, 'a');
    // Each letter is one draw modulo 20, which gives 'a' to 't'; "abc" needs three of them.
    for (auto& c : taken) c = static_cast<char>('a' + probe.below(32768) % 20);
    // If the seed drew "abc" itself, planting the file would overwrite the victim and the test
    // would prove nothing.
    ASSERT_NE(taken, "abc");
    WriteFile(dir / taken, "planted");
    platform::ports::FakeRandom random(11);
    ASSERT_TRUE(WipeFile(dir / "abc", s, random));
    // A plain rename would silently replace an existing file, so a taken name has to be noticed
    // beforehand. With one zap pass there is no second try, and the file keeps its old name.
    EXPECT_EQ(ReadFile(dir / taken), "planted");
    EXPECT_TRUE(fs::exists(dir / "abc"));
}

TEST(Shredder, DatesReadNineteenEightyInLocalTime) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    TempDir dir("shred");
    const fs::path file = dir / "f";
    WriteFile(file, "x");
    ManagerSettings s = Quick();
    s.bShredPasses = 1;
    s.bShredResetDate = 1;
    platform::ports::FakeRandom random;
    ASSERT_TRUE(WipeFile(file, s, random));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    for (time_t t : {st.st_mtime, st.st_atime}) {
        std::tm local{};
        ASSERT_TRUE(::localtime_r(&t, &local));
        EXPECT_EQ(local.tm_year, 80);
        EXPECT_EQ(local.tm_mon, 0);
        EXPECT_EQ(local.tm_mday, 1);
        EXPECT_EQ(local.tm_hour, 0);
        EXPECT_EQ(local.tm_min, 0);
    }
    // Midnight on 1 January 1980 in Berlin is one hour earlier in UTC: 315532800 - 3600 =
    // 315529200. A date set in UTC would miss this by that hour.
    EXPECT_EQ(st.st_mtime, 315529200);  // 1979-12-31 23:00 UTC
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(Shredder, AFileLockedElsewhereIsLeftUntouched) {
    TempDir dir("shred");
    const fs::path file = dir / "mounted.vx";
    WriteFile(file, "container bytes");
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file description, so this one conflicts with a lock taken
    // through a second open even within the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ManagerSettings s;  // defaults: zap and delete on
    platform::ports::FakeRandom random;
    int calls = 0;
    EXPECT_FALSE(WipeFile(file, s, random, [&](uint32_t, uint64_t, uint64_t) { ++calls; }));
    ::close(holder);
    // No progress call means the lock was noticed before the first write; a later check would
    // already have destroyed data.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ReadFile(file), "container bytes");
    // Missing files and links fail too.
    EXPECT_FALSE(WipeFile(dir / "missing", s, random));
    // Closing the holder released the lock, so it is the link itself that makes the wipe fail, and
    // its target must stay intact.
    fs::create_symlink(file, dir / "link");
    EXPECT_FALSE(WipeFile(dir / "link", s, random));
    EXPECT_EQ(ReadFile(file), "container bytes");
}

// The process's file-size limit, restored when the object goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG and WipeFile sees an ordinary error.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard
        // limit again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

// What counts is whether the old bytes were covered. With 100 old bytes and a limit of 50, half of
// them survive and the wipe fails; with a limit of 1000 they are all overwritten, and just the
// padding up to 51200 is lost, so the wipe succeeds.
TEST(Shredder, AFailedWriteIsReportedUnlessOnlyTheGrowthFailed) {
    const struct {
        size_t size;
        rlim_t limit;
        bool result;
    } cases[] = {
        {110000, 40000, false},  // the first of three buffers fails
        {100, 50, false},         // the only buffer fails before covering the old bytes
        {100, 1000, true},        // the old bytes are covered; only the growth failed
    };
    for (const auto& c : cases) {
        TempDir dir("shred");
        const fs::path file = dir / "f";
        WriteFile(file, std::string(c.size, 'o'));
        ManagerSettings s = Quick();
        s.bShredPasses = 1;
        s.bShredDelete = 1;
        platform::ports::FakeRandom random;
        bool result;
        {
            // Held for the wipe alone, since the next case's WriteFile has to be free to create
            // its file.
            FileSizeLimit limit(c.limit);
            result = WipeFile(file, s, random);
        }
        EXPECT_EQ(result, c.result) << c.size << " " << c.limit;
        // Deleting is switched on, so whether the file still exists shows if WipeFile went on
        // after the error.
        EXPECT_EQ(fs::exists(file), !c.result) << "a failed wipe keeps the file";
    }
}

struct FakeWipeBar : WipeBarPort {
    std::vector<int> bars;
    int cancelAfter = -1;
    void SetWipeBar(int percent) override { bars.push_back(percent); }
    // A negative cancelAfter never cancels. With 0 the answer turns true once the first bar value
    // is in, so one buffer is written before the cancel is seen.
    bool WipeCancelled() const override { return cancelAfter >= 0 && static_cast<int>(bars.size()) > cancelAfter; }
};

TEST(Shredder, WipeWithProgressFollowsTheBarAndACancelDeletesTheFile) {
    TempDir dir("shred");
    ManagerSettings s = Quick();
    s.bShredPasses = 1;
    s.bShredDelete = 1;
    platform::ports::FakeRandom random;
    WriteFile(dir / "a", std::string(2 * kBuffer + 10, 'a'));
    FakeWipeBar bar;
    EXPECT_TRUE(WipeFileWithProgress(bar, dir / "a", s, random));
    // The percentage is taken from the old size of 102410, not from the 153600 bytes written:
    // 51200 gives 49, 102400 gives 99, and the last buffer would give 149 but is held at 99.
    EXPECT_EQ(bar.bars, (std::vector<int>{49, 99, 99}));
    EXPECT_FALSE(fs::exists(dir / "a"));

    WriteFile(dir / "b", std::string(3 * kBuffer, 'b'));
    FakeWipeBar cancelling;
    cancelling.cancelAfter = 0;
    // Unlike a failed write, a cancel still deletes the file here although the result is false, so
    // false alone doesn't tell a caller that the file is still there.
    EXPECT_FALSE(WipeFileWithProgress(cancelling, dir / "b", s, random));
    EXPECT_EQ(cancelling.bars.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "b"));
}

}  // namespace
}  // namespace velmorex
