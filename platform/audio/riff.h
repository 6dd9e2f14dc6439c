#pragma once
// RIFF files: reading the form and its chunks, and writing wave files.
// Reading never trusts a size beyond the bytes the file holds: a chunk that
// claims more is cut to what remains, and the walk ends there. The walk is
// lazy and bounded: chunk headers are read in blocks, a search stops at the
// first chunk it asks for, and a form of more than kMaxChunks chunks is
// taken as damaged (the walk stops there), so neither memory nor reads
// grow with what a hostile file holds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/save_file.h"

namespace platform::audio {

struct RiffChunk {
    std::string id;         // four characters
    uint64_t offset = 0;    // of the chunk's data in the file
    uint32_t size = 0;      // data bytes present in the file (at most the declared size)
    uint32_t declared = 0;  // the size its header declares
};

class RiffReader {
  public:
    // No real form holds more than a handful of chunks.
    static constexpr size_t kMaxChunks = 1024;

    RiffReader() = default;
    ~RiffReader();
    RiffReader(const RiffReader&) = delete;
    RiffReader& operator=(const RiffReader&) = delete;

    // False when the file cannot be opened for reading.
    [[nodiscard]] bool open(const std::filesystem::path& path);
    // Parses a RIFF image held in memory (copied).
    void openBytes(std::vector<uint8_t> bytes);
    void close();
    bool isOpen() const { return fd_ >= 0 || inMemory_; }

    // The form type ("WAVE", "CDDA") when the file starts with a RIFF
    // header, else empty.
    const std::string& formType() const { return form_; }

    // The first chunk with this id at the top level of the form; walks on
    // only as far as needed, continuing where an earlier search stopped.
    std::optional<RiffChunk> findChunk(std::string_view id);
    // Every chunk of the form (at most kMaxChunks): walks to the end.
    const std::vector<RiffChunk>& chunks();
    // True once the walk met more than kMaxChunks chunks.
    bool damaged() const { return damaged_; }

    // Reads up to `size` bytes at `offset`; returns the count read.
    size_t read(uint64_t offset, void* buffer, size_t size) const;
    uint64_t fileSize() const { return fileSize_; }

  private:
    void start();
    bool walkOne();
    bool chunkHeader(uint64_t pos, uint8_t* header);

    int fd_ = -1;
    bool inMemory_ = false;
    std::vector<uint8_t> memory_;
    uint64_t fileSize_ = 0;
    std::string form_;
    std::vector<RiffChunk> chunks_;
    uint64_t next_ = 0;  // where the next chunk header lies
    bool walking_ = false;
    bool damaged_ = false;
    std::vector<uint8_t> block_;  // chunk headers read ahead
    uint64_t blockStart_ = 0;
};

// The 16 bytes of a PCM wave format record.
struct PcmWaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;

    static PcmWaveFormat fromBytes(const uint8_t* b);  // 16 bytes, little-endian
    void toBytes(uint8_t* b) const;
};

// Builds a RIFF file image of `form` with the given chunks in order (each
// padded to an even length).
std::vector<uint8_t> buildRiff(
    std::string_view form, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks);

// Writes a RIFF "WAVE" file with a 16-byte "fmt " chunk and one "data"
// chunk. Data go to a temporary file beside the target, which finish()
// completes and renames over it; without finish() the target is untouched.
class WaveWriter {
  public:
    WaveWriter() = default;
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    [[nodiscard]] bool create(const std::filesystem::path& path, const PcmWaveFormat& format);
    [[nodiscard]] bool write(const void* data, size_t size);
    [[nodiscard]] bool finish();
    void abandon();
    uint64_t dataBytes() const { return dataBytes_; }

  private:
    std::unique_ptr<platform::files::SaveFile> file_;
    uint64_t dataBytes_ = 0;
};

}  // namespace platform::audio
