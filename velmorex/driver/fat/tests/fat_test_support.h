#pragma once
// Images made by mkfs.fat, the standard FAT tools as judges, and small
// devices for tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "velmorex/driver/fat/sector_device.h"
#include "velmorex/driver/fat/volume.h"

namespace velmorex::fat::test {

using platform::testing::TempDir;

// mtools without its geometry check, and a UTF-8 locale for long names.
inline void ToolEnvironment() {
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
}

struct ToolRun {
    int status = -1;
    std::string output;
};

inline ToolRun Tool(const std::vector<std::string>& argv) {
    ToolEnvironment();
    ToolRun run;
    run.status = platform::testing::RunProgram(argv, &run.output);
    return run;
}

inline std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> ReadImage(const std::filesystem::path& path) {
    return Bytes(platform::testing::ReadFile(path));
}

inline void WriteImage(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
    platform::testing::WriteFile(
        path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

// A fresh image of `sectors` sectors formatted by mkfs.fat with `args`.
inline std::vector<uint8_t> Mkfs(uint32_t sectors, const std::vector<std::string>& args) {
    TempDir dir("fat-mkfs");
    const auto path = dir / "image";
    WriteImage(path, std::vector<uint8_t>(size_t{sectors} * kSectorBytes));
    std::vector<std::string> argv{"mkfs.fat"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path.string());
    const ToolRun run = Tool(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    return ReadImage(path);
}

// fsck.fat -n over an image; clean when it exits 0.
inline ToolRun Fsck(const std::vector<uint8_t>& image) {
    TempDir dir("fat-fsck");
    WriteImage(dir / "image", image);
    return Tool({"fsck.fat", "-n", (dir / "image").string()});
}

inline bool FatCopiesEqual(const std::vector<uint8_t>& image) {
    const uint32_t reserved = image[14] | (image[15] << 8);
    const uint32_t fatSectors = image[22] | (image[23] << 8);
    const size_t a = size_t{reserved} * kSectorBytes;
    const size_t n = size_t{fatSectors} * kSectorBytes;
    return image[16] != 2 || std::memcmp(image.data() + a, image.data() + a + n, n) == 0;
}

inline VolumeOptions Options(const platform::ports::Clock* clock = nullptr) {
    VolumeOptions o;
    o.clock = clock;
    return o;
}

inline std::unique_ptr<Volume> MustOpen(SectorDevice& device, VolumeOptions options = Options()) {
    OpenFailure why = OpenFailure::None;
    auto volume = Volume::Open(device, options, &why);
    EXPECT_TRUE(volume) << "open failed: " << static_cast<int>(why);
    return volume;
}

inline int WriteFile(Volume& v, const std::string& path, const std::string& bytes) {
    Handle h = 0;
    int rc = v.create(path, h);
    if (rc != 0) return rc;
    const ssize_t done = v.write(h, 0, bytes.data(), bytes.size());
    v.release(h);
    if (done < 0) return static_cast<int>(done);
    return static_cast<size_t>(done) == bytes.size() || bytes.empty() ? 0 : -ENOSPC;
}

inline std::string ReadFile(Volume& v, const std::string& path, int* error = nullptr) {
    Handle h = 0;
    int rc = v.open(path, false, h);
    if (error) *error = rc;
    if (rc != 0) return {};
    std::string out;
    char buffer[7000];
    for (;;) {
        const ssize_t n = v.read(h, out.size(), buffer, sizeof buffer);
        if (n < 0 && error) *error = static_cast<int>(n);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    v.release(h);
    return out;
}

// Deterministic bytes for contents.
inline std::string Pattern(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>(x >> 16);
    }
    return out;
}

// A device that reads zeros wherever nothing was written: huge volumes
// without the memory.
class SparseDevice : public SectorDevice {
  public:
    explicit SparseDevice(uint32_t sectors) : sectors_(sectors) {}
    uint32_t sectorCount() const override { return sectors_; }
    bool read(uint32_t first, uint32_t count, uint8_t* out) override {
        if (first > sectors_ || count > sectors_ - first) return false;
        for (uint32_t i = 0; i < count; ++i) {
            auto it = written_.find(first + i);
            if (it == written_.end())
                std::memset(out + size_t{i} * kSectorBytes, 0, kSectorBytes);
            else
                std::memcpy(out + size_t{i} * kSectorBytes, it->second.data(), kSectorBytes);
        }
        return true;
    }
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override {
        if (first > sectors_ || count > sectors_ - first) return false;
        for (uint32_t i = 0; i < count; ++i)
            written_[first + i].assign(in + size_t{i} * kSectorBytes,
                                       in + size_t{i + 1} * kSectorBytes);
        return true;
    }
    bool flush() override { return true; }
    const std::map<uint32_t, std::vector<uint8_t>>& written() const { return written_; }

  private:
    uint32_t sectors_;
    std::map<uint32_t, std::vector<uint8_t>> written_;
};

// A memory device that keeps every write and device flush in order, so a
// test can rebuild what a stop after any write would have left.
class RecordingDevice : public MemoryDevice {
  public:
    struct Event {
        bool flush = false;
        uint32_t first = 0;
        std::vector<uint8_t> bytes;
    };
    using MemoryDevice::MemoryDevice;
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override {
        if (!MemoryDevice::write(first, count, in)) return false;
        events_.push_back({false, first, std::vector<uint8_t>(in, in + size_t{count} * kSectorBytes)});
        ++writes_;
        return true;
    }
    bool flush() override {
        events_.push_back({true, 0, {}});
        return true;
    }
    const std::vector<Event>& events() const { return events_; }
    size_t writes() const { return writes_; }

  private:
    std::vector<Event> events_;
    size_t writes_ = 0;
};

// Calls `visit(image, writes, settled)` for the image a stop after each
// number of writes of `recording` (0 to all) leaves over `base`. A stop is
// settled when it ends a completed flush: the next thing done was a device
// flush, and after it came no FAT write (inside a flush, the FAT sectors
// that free clusters follow a device flush).
inline void ForEachStop(const std::vector<uint8_t>& base, const RecordingDevice& recording,
                        const std::function<void(const std::vector<uint8_t>&, size_t, bool)>& visit) {
    const uint32_t reserved = base[14] | (base[15] << 8);
    const uint32_t fatEnd = reserved + base[16] * (base[22] | (base[23] << 8));
    const auto& events = recording.events();
    auto isFat = [&](const RecordingDevice::Event& e) {
        return !e.flush && e.first >= reserved && e.first < fatEnd;
    };
    std::vector<uint8_t> image = base;
    visit(image, 0, true);
    size_t writes = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const RecordingDevice::Event& e = events[i];
        if (e.flush) continue;
        std::copy(e.bytes.begin(), e.bytes.end(), image.begin() + size_t{e.first} * kSectorBytes);
        ++writes;
        size_t next = i + 1;
        bool settled = next == events.size();
        if (!settled && events[next].flush) {
            while (next < events.size() && events[next].flush) ++next;
            settled = next == events.size() || !isFat(events[next]);
        }
        visit(image, writes, settled);
    }
}

// fsck.fat's findings other than lost clusters, the dirty flag, the FATs
// caught between their two copies and a long-name fragment (a stop between
// the two sectors a long name spans). Where a stop is not `settled`, a chain
// longer than its file's size (a stop between the FAT and the folder writes
// of one flush) is expected too; `alsoExpected` adds more.
inline std::vector<std::string> SeriousFindings(const std::string& output, bool settled,
                                                const std::vector<std::string>& alsoExpected = {}) {
    std::vector<std::string> serious;
    static const char* harmless[] = {
        "fsck.fat ", "Dirty bit", " Automatically removing dirty bit", "Leaving filesystem",
        "lost clusters", "Reclaimed", "Reclaim ", "not free", "FATs differ", "Using first FAT",
        " files, ", "Checking", "Starting", "Free cluster summary", "Leaving file system",
        "unchanged", "Perform changes", "Orphaned long file name part", "Auto-deleting."};
    size_t start = 0;
    bool truncationExpected = false;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        bool ok = line.empty() || line[0] == '/';  // the path a finding is about
        for (const char* h : harmless) ok = ok || line.find(h) != std::string::npos;
        for (const std::string& h : alsoExpected) ok = ok || line.find(h) != std::string::npos;
        if (!settled && line.find("cluster chain length is >") != std::string::npos) {
            ok = true;
            truncationExpected = true;
        } else if (truncationExpected && line.find("Truncating file to") != std::string::npos) {
            ok = true;
            truncationExpected = false;
        }
        if (!ok) serious.push_back(line);
    }
    return serious;
}

}  // namespace velmorex::fat::test
