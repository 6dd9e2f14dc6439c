/*
 * Both public wipe functions lead into Shred, which fills one buffer with random bytes and then,
 * in each pass, opens the file by its path, writes that same buffer end to end over the old data
 * and past its end, applies the flush, truncate and date settings, and closes it. The renames and
 * the delete follow the last pass, and their outcome does not change the result. The two entry
 * points differ in their callbacks: one hands on the caller's progress and has no cancel check,
 * the other ties both to the dialog.
 */
#include "velmorex/ui/controller/shredder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files/save_file.h"

namespace velmorex {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRandRange = 32768;

// Writes all of `size` bytes at `offset`; the bytes written before a failure
// in `done`.
bool WriteAllAt(int fd, const unsigned char* data, size_t size, uint64_t offset, size_t& done) {
    done = 0;
    while (done < size) {
        // pwrite may take fewer bytes than asked, so the next turn resumes at `done` in both the
        // buffer and the file.
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that takes nothing would repeat forever, so it counts as a failure.
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens an existing regular file for the overwrite: read and write,
// write-through, no link followed, locked exclusively without waiting.
int OpenForWipe(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_DSYNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st{};
    // The lock belongs to this open file and ends with its close, so it is taken anew in each
    // pass.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool Shred(const fs::path& path, const ManagerSettings& s, platform::ports::RandomSource& random,
           const WipeProgress& progress, const std::function<bool()>& cancelled) {
    // The setting counts units of 1024 bytes: 64 gives a buffer of 65,536 bytes.
    const size_t bufferSize = static_cast<size_t>(s.dwShredBufferSize) * 1024;
    // A zero size would divide by zero in WipeBufferCount.
    if (bufferSize == 0) return false;
    std::vector<unsigned char> buffer(bufferSize);
    for (auto& b : buffer) b = static_cast<unsigned char>(random.below(kRandRange) & 0xFF);

    for (uint32_t pass = 1; pass <= s.bShredPasses; ++pass) {
        const int fd = OpenForWipe(path);
        if (fd < 0) return false;
        struct stat st{};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // With a buffer of 65,536 bytes, a file of 70,000 bytes takes 2 buffers, one of exactly
        // 65,536 also takes 2, and an empty one takes 1.
        const uint64_t count = WipeBufferCount(size, bufferSize);
        uint64_t written = 0;
        for (uint64_t i = 0; i < count; ++i) {
            size_t done = 0;
            if (!WriteAllAt(fd, buffer.data(), bufferSize, written, done)) {
                // Only the growth past the old end may fail (a full disk):
                // the old data must all have been overwritten.
                if (i + 1 < count || written + done < size) {
                    ::close(fd);
                    return false;
                }
            }
            written += done;
            if (s.bShredFlush) (void)::fsync(fd);
            if (progress) progress(pass, written, size);
            if (cancelled && cancelled()) {
                ::close(fd);
                ::unlink(path.c_str());
                return false;
            }
        }
        if (s.bShredZeroSize && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return false;
        }
        // This comes after the writes and the truncation, since both set the modification time
        // again.
        if (s.bShredResetDate) (void)ResetFileDate(fd);
        if (s.bShredFlush) (void)::fsync(fd);
        ::close(fd);
    }

    fs::path current = path;
    if (s.bShredZap) {
        const fs::path folder = path.parent_path();
        const size_t length = path.filename().string().size();
        for (uint32_t i = 0; i < s.bShredZapPasses; ++i) {
            std::string name(length, 'a');
            // Letters run from 'a' to 't': a draw of 45 leaves 5, which is 'f'.
            for (auto& c : name) c = static_cast<char>('a' + random.below(kRandRange) % 20);
            const fs::path next = folder / name;
            struct stat st{};
            if (::lstat(next.c_str(), &st) == 0) continue;  // taken: skipped
            // `current` moves on only after a rename that worked, so the delete below finds the
            // name the file really has.
            if (platform::files::RenameNoReplace(current, next)) current = next;
        }
    }
    if (s.bShredDelete) (void)::unlink(current.c_str());
    return true;
}

}  // namespace

int BarPercent(uint64_t part, uint64_t whole) {
    if (whole == 0) return 0;
    // part x 100 without overflow for any 64-bit size.
    const uint64_t percent = part >= whole ? 100 : (part / whole * 100 + (part % whole) * 100 / whole);
    // The last buffer reaches past the old end, so `part` can exceed `whole`: 65,536 of 40,000
    // gives 100 and is shown as 99.
    return percent > 99 ? 99 : static_cast<int>(percent);
}

bool ResetFileDate(int fd) {
    std::tm tm{};
    // Years count from 1900 and months from 0; -1 lets mktime decide on summer time.
    tm.tm_year = 80;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    const time_t when = std::mktime(&tm);
    if (when == static_cast<time_t>(-1)) return false;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    return ::futimens(fd, times) == 0;
}

bool WipeFile(const fs::path& path, const ManagerSettings& settings, platform::ports::RandomSource& random,
              const WipeProgress& progress) {
    return Shred(path, settings, random, progress, {});
}

bool WipeFileWithProgress(WipeBarPort& dialog, const fs::path& path, const ManagerSettings& settings,
                          platform::ports::RandomSource& random) {
    return Shred(
        path, settings, random,
        [&dialog](uint32_t, uint64_t written, uint64_t size) { dialog.SetWipeBar(BarPercent(written, size)); },
        [&dialog] { return dialog.WipeCancelled(); });
}

platform::ports::RandomSource& ShredRandom() {
    static platform::ports::FastRandom random(platform::ports::FastRandom::SystemSeed());
    return random;
}

}  // namespace velmorex
