#pragma once
// Where a FAT volume's sectors live: a port with three implementations (an
// image in memory, an image file, and a container decrypted and encrypted
// sector by sector). Sector 0 of a device is the volume's boot sector.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmorex {
class ContainerVolume;
}

namespace velmorex::fat {

constexpr size_t kSectorBytes = 512;

class SectorDevice {
  public:
    virtual ~SectorDevice() = default;
    // Sectors the device holds.
    virtual uint32_t sectorCount() const = 0;
    // Reads (writes) `count` consecutive sectors from sector `first`. A run
    // that does not lie wholly on the device, or an input/output error,
    // gives false with nothing promised about the buffer (errno tells why).
    virtual bool read(uint32_t first, uint32_t count, uint8_t* out) = 0;
    virtual bool write(uint32_t first, uint32_t count, const uint8_t* in) = 0;
    // Makes every completed write durable; false on failure.
    virtual bool flush() = 0;
};

// An image held in memory; the bytes are the whole device (a partial last
// sector is not part of it).
class MemoryDevice : public SectorDevice {
  public:
    explicit MemoryDevice(std::vector<uint8_t> image) : image_(std::move(image)) {}
    explicit MemoryDevice(uint32_t sectors) : image_(size_t{sectors} * kSectorBytes) {}
    uint32_t sectorCount() const override {
        return static_cast<uint32_t>(image_.size() / kSectorBytes);
    }
    bool read(uint32_t first, uint32_t count, uint8_t* out) override;
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override;
    bool flush() override { return true; }
    std::vector<uint8_t>& image() { return image_; }
    const std::vector<uint8_t>& image() const { return image_; }

  private:
    std::vector<uint8_t> image_;
};

// An image file (tests and tools). The file is opened at construction;
// check isOpen().
class ImageFileDevice : public SectorDevice {
  public:
    ImageFileDevice(const std::filesystem::path& path, bool writable);
    ~ImageFileDevice() override;
    ImageFileDevice(const ImageFileDevice&) = delete;
    ImageFileDevice& operator=(const ImageFileDevice&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    uint32_t sectorCount() const override { return sectors_; }
    bool read(uint32_t first, uint32_t count, uint8_t* out) override;
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override;
    bool flush() override;

  private:
    int fd_ = -1;
    uint32_t sectors_ = 0;
};

// The volume inside an open container: device sector k is the container's
// sector k + 1, and every sector passes through the container's cipher.
class ContainerDevice : public SectorDevice {
  public:
    explicit ContainerDevice(ContainerVolume& container) : container_(container) {}
    uint32_t sectorCount() const override;
    bool read(uint32_t first, uint32_t count, uint8_t* out) override;
    bool write(uint32_t first, uint32_t count, const uint8_t* in) override;
    bool flush() override;

  private:
    ContainerVolume& container_;
};

}  // namespace velmorex::fat
