/*
 * Reads RIFF forms from a file or from memory and writes wave files. Opening records the size and
 * checks the form header; the chunk list then grows one step at a time, as a search or a request
 * for the whole list drives the walk, and both sources go through the same bounded read. Writing
 * starts with a header whose two sizes are zero, appends the samples, and fills in the sizes at
 * the end, so create, write and finish must run in that order.
 */
#include "platform/audio/riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/bytes/byte_order.h"
#include "platform/files/save_file.h"

namespace platform::audio {

namespace {
constexpr size_t kFormHeader = 12;   // "RIFF", size, form type
constexpr size_t kChunkHeader = 8;   // id, size
constexpr size_t kHeaderBlock = 4096;  // chunk headers read ahead at once
constexpr off_t kRiffSizeOffset = 4;   // size of the "RIFF" form in a written file
// Before it lie 12 bytes of form header, 8 + 16 of the "fmt " chunk and the 4-byte id "data".
constexpr off_t kDataSizeOffset = 40;  // size of its "data" chunk
constexpr mode_t kWaveFileMode = 0644;

using bytes::AppendLe32;
using bytes::GetLe16;
using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;
}  // namespace

RiffReader::~RiffReader() {
    close();
}

void RiffReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    inMemory_ = false;
    memory_.clear();
    form_.clear();
    chunks_.clear();
    fileSize_ = 0;
    walking_ = false;
    damaged_ = false;
    block_.clear();
    blockStart_ = 0;
}

bool RiffReader::open(const std::filesystem::path& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        close();
        return false;
    }
    // Seeking gives a size for block devices too, where st_size is 0. A failed seek counts as an
    // empty file. Reads use pread, so the moved position does not matter.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    fileSize_ = end > 0 ? uint64_t(end) : 0;
    start();
    return true;
}

void RiffReader::openBytes(std::vector<uint8_t> bytes) {
    close();
    inMemory_ = true;
    memory_ = std::move(bytes);
    fileSize_ = memory_.size();
    start();
}

void RiffReader::start() {
    uint8_t head[kFormHeader];
    // On a short or foreign header walking_ stays false: the reader counts as open but has no form
    // type and no chunks.
    if (read(0, head, kFormHeader) != kFormHeader || std::memcmp(head, "RIFF", 4) != 0) return;
    form_.assign(reinterpret_cast<const char*>(head + 8), 4);
    // The chunks run up to the end of the file (the RIFF size is not
    // trusted either).
    next_ = kFormHeader;
    walking_ = true;
}

bool RiffReader::chunkHeader(uint64_t pos, uint8_t* header) {
    // A header not wholly inside the block, even one straddling its end, starts a new block at
    // pos. One block holds 512 headers of empty chunks, so a run of them costs few reads.
    if (pos < blockStart_ || pos + kChunkHeader > blockStart_ + block_.size()) {
        block_.resize(kHeaderBlock);
        block_.resize(read(pos, block_.data(), kHeaderBlock));
        blockStart_ = pos;
        if (block_.size() < kChunkHeader) return false;
    }
    std::memcpy(header, block_.data() + (pos - blockStart_), kChunkHeader);
    return true;
}

bool RiffReader::walkOne() {
    if (!walking_) return false;
    // Cleared first and set again only after a chunk that fits, so each early return ends the walk
    // for good.
    walking_ = false;
    if (next_ + kChunkHeader > fileSize_) return false;
    if (chunks_.size() >= kMaxChunks) {
        damaged_ = true;
        return false;
    }
    uint8_t ch[kChunkHeader];
    if (!chunkHeader(next_, ch)) return false;
    RiffChunk c;
    c.id.assign(reinterpret_cast<const char*>(ch), 4);
    c.declared = GetLe32(ch + 4);
    c.offset = next_ + kChunkHeader;
    const uint64_t remaining = fileSize_ - c.offset;
    // The cast loses nothing: remaining is taken only when it is below the 32-bit declared size.
    c.size = c.declared <= remaining ? c.declared : uint32_t(remaining);
    chunks_.push_back(c);
    if (c.declared <= remaining) {
        // Odd data are followed by a pad byte: 3 bytes at offset 20 put the next header at 24. If
        // the file ends without that pad, next_ lies one past the end, which the range check of
        // the next call catches.
        next_ = c.offset + c.declared + (c.declared & 1);
        walking_ = true;
    }
    return true;
}

std::optional<RiffChunk> RiffReader::findChunk(std::string_view id) {
    for (const auto& c : chunks_)
        if (c.id == id) return c;
    while (walkOne())
        if (chunks_.back().id == id) return chunks_.back();
    return std::nullopt;
}

const std::vector<RiffChunk>& RiffReader::chunks() {
    while (walkOne()) {
    }
    return chunks_;
}

size_t RiffReader::read(uint64_t offset, void* buffer, size_t size) const {
    // Must come first: it keeps fileSize_ - offset below from wrapping around.
    if (offset >= fileSize_) return 0;
    if (inMemory_) {
        const size_t n = size < fileSize_ - offset ? size : size_t(fileSize_ - offset);
        std::memcpy(buffer, memory_.data() + offset, n);
        return n;
    }
    if (fd_ < 0) return 0;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // pread may deliver less than asked, so the loop goes on until the end of the file or an
    // error; what arrived before an error is still counted.
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

PcmWaveFormat PcmWaveFormat::fromBytes(const uint8_t* b) {
    PcmWaveFormat f;
    f.formatTag = GetLe16(b);
    f.channels = GetLe16(b + 2);
    f.samplesPerSec = GetLe32(b + 4);
    f.avgBytesPerSec = GetLe32(b + 8);
    f.blockAlign = GetLe16(b + 12);
    f.bitsPerSample = GetLe16(b + 14);
    return f;
}

void PcmWaveFormat::toBytes(uint8_t* b) const {
    PutLe16(b, formatTag);
    PutLe16(b + 2, channels);
    PutLe32(b + 4, samplesPerSec);
    PutLe32(b + 8, avgBytesPerSec);
    PutLe16(b + 12, blockAlign);
    PutLe16(b + 14, bitsPerSample);
}

std::vector<uint8_t> buildRiff(
    std::string_view form,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    std::vector<uint8_t> body(form.begin(), form.end());
    body.resize(4, ' ');
    for (const auto& [id, data] : chunks) {
        std::string tag = id;
        tag.resize(4, ' ');
        body.insert(body.end(), tag.begin(), tag.end());
        AppendLe32(body, uint32_t(data.size()));
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
    // The size leaves out the first eight bytes but counts pad bytes: one 16-byte chunk gives 4 +
    // 8 + 16 = 28.
    AppendLe32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

WaveWriter::~WaveWriter() {
    abandon();
}

void WaveWriter::abandon() { file_.reset(); }

bool WaveWriter::create(const std::filesystem::path& path, const PcmWaveFormat& format) {
    abandon();
    // Audio files are not private: readable by all, as before.
    file_ = std::make_unique<platform::files::SaveFile>(path, kWaveFileMode);
    dataBytes_ = 0;
    // The 16 at offset 16 is the "fmt " chunk's size; the format record follows at 20 and "data"
    // at 36. Bytes not listed are zero, among them both sizes until finish() patches them.
    uint8_t head[44] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                        'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
    format.toBytes(head + 20);
    std::memcpy(head + 36, "data", 4);
    if (!file_->open() || !file_->write(head, sizeof head)) {
        abandon();
        return false;
    }
    return true;
}

bool WaveWriter::write(const void* data, size_t size) {
    if (!file_) return false;
    if (dataBytes_ + size > 0xFFFFFFFFull - 36) return false;  // RIFF sizes are 32 bits
    if (!file_->write(data, size)) return false;
    dataBytes_ += size;
    return true;
}

bool WaveWriter::finish() {
    if (!file_) return false;
    bool ok = true;
    if (dataBytes_ & 1) ok = file_->write("", 1);
    const auto patch = [&](off_t offset, uint32_t value) {
        uint8_t b[4];
        PutLe32(b, value);
        return ::pwrite(file_->handle(), b, 4, offset) == 4;
    };
    // 36 is the form type (4), the "fmt " chunk (24) and the "data" header (8). The pad byte
    // counts here but not in the chunk's own size: 3 data bytes give 40 and 3.
    ok = ok && patch(kRiffSizeOffset, uint32_t(36 + dataBytes_ + (dataBytes_ & 1)));
    ok = ok && patch(kDataSizeOffset, uint32_t(dataBytes_));
    // Last, because the sizes must be in the file before it takes the target's name; a failed step
    // skips it.
    ok = ok && file_->commit();
    file_.reset();
    return ok;
}

}  // namespace platform::audio
