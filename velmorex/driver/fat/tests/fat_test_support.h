#pragma once
// Images made by mkfs.fat, the standard FAT tools as judges, and small
// devices for tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// A memory device that stops taking writes after a number of them, as a
// machine that loses power would.
class StoppingDevice : public MemoryDevice {
  public:
    using MemoryDevice::MemoryDevice;
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override {
        if (limit_ >= 0 && writes_ >= limit_) {
            errno = EIO;
            return false;
        }
        ++writes_;
        return MemoryDevice::write(first, count, in);
    }
    void stopAfter(long writes) {
        limit_ = writes;
        writes_ = 0;
    }
    long writes() const { return writes_; }

  private:
    long limit_ = -1;
    long writes_ = 0;
};

}  // namespace velmorex::fat::test
