// The MPEG stream parser: pack headers, packets, and from the first video
// and audio streams the facts a Video CD or Super Video CD needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "disclibs/vantry/vantry.h"
#include "platform/bytes/byte_order.h"

using platform::bytes::GetBe16;

namespace {

// Start codes and stream identifiers of system and program streams.
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kFirstAudioStream = 0xC0;
constexpr uint8_t kLastAudioStream = 0xDF;
constexpr uint8_t kFirstVideoStream = 0xE0;
constexpr uint8_t kLastVideoStream = 0xEF;

// Start codes inside a video stream.
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtensionStart = 0xB5;
constexpr uint8_t kGroupStart = 0xB8;
constexpr uint8_t kSequenceExtensionId = 1;

// Picture coding types.
constexpr int kIntraPicture = 1;
constexpr int kBidirectionalPicture = 3;

constexpr size_t kPackHeaderMpeg1 = 12;
constexpr size_t kPackHeaderMpeg2 = 14;  // before its stuffing
constexpr size_t kPacketHead = 6;        // start code and 16-bit length
constexpr size_t kLongestPesHeader = 3 + 255;
constexpr size_t kLongestMpeg1Stuffing = 16;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kLookahead = 512;

constexpr uint32_t kVbvUnitKB = 2;  // the VBV size counts 16 kbit units
constexpr double kBitRateUnit = 400;

// Exact frame rates by the sequence header's code.
constexpr double kFrameRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// Reads the stream forward in bounded chunks, with a small look-ahead, and
// tells the caller's progress procedure how far it got.
class Reader {
  public:
    Reader(const vantry::ReadAt& read, uint64_t total, const char* text, MpegParseProc proc)
        : read_(read), total_(total), text_(text ? text : ""), proc_(proc) {
        buf_.resize(kChunk + kLookahead);
        shift_ = 0;
        while ((total_ >> shift_) > 0xFFFFFFFFull) ++shift_;
        step_ = std::max<uint64_t>(1, total_ / 100);
        nextReport_ = step_;
    }

    // Calls the procedure with done 0; false when it cancelled.
    bool start() {
        if (!proc_) return true;
        return call(0);
    }
    // After the end: the last call, unless done already reached the total.
    bool finish() {
        if (!proc_ || stopped_) return !cancelled_;
        if (reported_ != total_) return call(total_);
        return true;
    }

    // At least `n` (at most kLookahead) bytes at the current place, unless
    // the stream ends first; returns how many are there.
    size_t peek(size_t n, const uint8_t*& p) {
        while (end_ - at_ < n && fill()) {
        }
        p = buf_.data() + at_;
        return std::min(n, end_ - at_);
    }
    // Skips `n` bytes, or to the end.
    void skip(uint64_t n) {
        while (n > 0 && !stopped_) {
            if (at_ == end_ && !fill()) return;
            const size_t k = piece(n);
            advance(k);
            n -= k;
        }
    }
    // Hands the next `n` bytes, or those up to the end, to `fn` in pieces.
    template <typename Fn>
    void take(uint64_t n, Fn&& fn) {
        while (n > 0 && !stopped_) {
            if (at_ == end_ && !fill()) return;
            const size_t k = piece(n);
            fn(buf_.data() + at_, k);
            advance(k);
            n -= k;
        }
    }

    uint64_t pos() const { return base_ + at_; }
    bool cancelled() const { return cancelled_; }
    bool failed() const { return failed_; }

  private:
    bool fill() {
        if (stopped_ || eof_) return false;
        // Keep what is left of the look-ahead at the front.
        const size_t left = end_ - at_;
        std::memmove(buf_.data(), buf_.data() + at_, left);
        base_ += at_;
        at_ = 0;
        end_ = left;
        // Never past the size the caller was told, even if the file grew.
        const uint64_t from = base_ + end_;
        const size_t want = size_t(std::min<uint64_t>(kChunk, from < total_ ? total_ - from : 0));
        const ptrdiff_t got = want ? read_(from, buf_.data() + end_, want) : 0;
        if (got < 0) {
            failed_ = stopped_ = true;
            return false;
        }
        if (got == 0) {
            eof_ = true;
            return end_ > 0;
        }
        end_ += size_t(got);
        return true;
    }

    // The next piece of `n` bytes: within the buffer, and ending at the
    // next point where progress is due.
    size_t piece(uint64_t n) const {
        uint64_t k = std::min<uint64_t>(n, end_ - at_);
        if (proc_) k = std::min<uint64_t>(k, nextReport_ - pos());
        return size_t(k);
    }

    void advance(size_t k) {
        at_ += k;
        if (proc_ && pos() >= nextReport_) {
            call(pos());
            nextReport_ += step_;
        }
    }

    bool call(uint64_t done) {
        reported_ = done;
        const uint32_t answer = proc_(text_, uint32_t(done >> shift_), uint32_t(total_ >> shift_));
        if (answer == vantry::kCancelled) cancelled_ = stopped_ = true;
        return !cancelled_;
    }

    const vantry::ReadAt& read_;
    uint64_t total_;
    const char* text_;
    MpegParseProc proc_;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0;  // stream offset of buf_[0]
    size_t at_ = 0, end_ = 0;
    unsigned shift_ = 0;
    uint64_t step_ = 1;
    uint64_t reported_ = 0;
    uint64_t nextReport_ = 1;
    bool eof_ = false, stopped_ = false, cancelled_ = false, failed_ = false;
};

// Follows one video elementary stream across packets: the first sequence
// header and extension, and the picture types; with a layout, where each
// intra-coded picture starts and when it shows.
class VideoScanner {
  public:
    explicit VideoScanner(vantry::MpegLayout* layout) : layout_(layout) {}

    // `n` bytes of the stream that lie at `offset` of the file.
    void feed(const uint8_t* p, size_t n, uint64_t offset) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = p[i];
            if (need_ > 0) {
                collected_[have_++] = b;
                if (have_ == need_) {
                    need_ = 0;
                    handle(code_);
                }
            }
            window_ = (window_ << 8) | b;
            if ((window_ & 0xFFFFFF00u) == 0x00000100u) {
                // The start code's first byte: in an earlier piece when
                // the code began there.
                codeAt_ = i >= kPrefix ? offset + i - kPrefix : recent_[i];
                begin(b);
            }
        }
        // The offsets of the last bytes fed, for a start code cut here.
        if (n >= kPrefix) {
            for (size_t k = 0; k < kPrefix; ++k) recent_[k] = offset + n - kPrefix + k;
        } else {
            std::copy(recent_ + n, recent_ + kPrefix, recent_);
            for (size_t k = 0; k < n; ++k) recent_[kPrefix - n + k] = offset + k;
        }
    }

    void end() { closeGroup(); }

    bool hasSequence() const { return sequence_; }

    double frameRate() const { return frameRateCode_ < std::size(kFrameRates) ? kFrameRates[frameRateCode_] : 0; }
    uint64_t pictures() const { return pictures_; }

    void fill(tagVIDEO_FILE_INFO& info) const {
        info.SetHorizontalSize(uint16_t(width_));
        info.SetVerticalSize(uint16_t(height_));
        const double rate = frameRate();
        info.SetFrameRate(uint32_t(rate));
        info.SetAspectRatio(uint8_t(aspect_));
        info.SetBitRate(double(bitRate_) * kBitRateUnit);
        info.SetVbvBufferKB(uint16_t(std::min<uint32_t>(vbv_ * kVbvUnitKB, 0xFFFF)));
        info.SetPicturesPerGop(sawGroup_ ? largestGroup_ : largestIntraGroup_);
        info.SetLongestBRun(longestBRun_);
        info.SetPlayTime(rate > 0 ? uint32_t(double(pictures_) / rate) : 0);
        if (pictures_ == 1 && intraPictures_ == 1)
            info.SetMpegType(vantry::kMpegStill);
        else
            info.SetMpegType(mpeg2_ ? vantry::kMpeg2 : vantry::kMpeg1);
    }

  private:
    void begin(uint8_t code) {
        code_ = code;
        have_ = 0;
        need_ = 0;
        if (code == kSequenceHeader && !sequence_)
            need_ = 8;
        else if (code == kExtensionStart && sequence_ && !extension_)
            need_ = 6;
        else if (code == kPictureStart)
            need_ = 2;
        if (code == kGroupStart) {
            closeGroup();
            sawGroup_ = true;
            groupFirst_ = pictures_;
        }
        if (code == kPictureStart) pictureAt_ = codeAt_;
    }

    void handle(uint8_t code) {
        const uint8_t* c = collected_;
        if (code == kSequenceHeader) {
            sequence_ = true;
            width_ = (uint32_t(c[0]) << 4) | (c[1] >> 4);
            height_ = (uint32_t(c[1] & 0x0F) << 8) | c[2];
            aspect_ = c[3] >> 4;
            frameRateCode_ = c[3] & 0x0F;
            bitRate_ = (uint32_t(c[4]) << 10) | (uint32_t(c[5]) << 2) | (c[6] >> 6);
            vbv_ = (uint32_t(c[6] & 0x1F) << 5) | (c[7] >> 3);
        } else if (code == kExtensionStart) {
            if ((c[0] >> 4) != kSequenceExtensionId) return;
            extension_ = mpeg2_ = true;
            width_ |= (((uint32_t(c[1]) & 1) << 1) | (c[2] >> 7)) << 12;
            height_ |= ((uint32_t(c[2]) >> 5) & 3) << 12;
            bitRate_ |= (((uint32_t(c[2]) & 0x1F) << 7) | (c[3] >> 1)) << 18;
            vbv_ |= uint32_t(c[4]) << 10;
        } else if (code == kPictureStart) {
            const int type = (c[1] >> 3) & 7;
            if (type == kIntraPicture && layout_) {
                const uint32_t temporalReference = (uint32_t(c[0]) << 2) | (c[1] >> 6);
                const uint64_t shown = sawGroup_ ? groupFirst_ + temporalReference : pictures_;
                layout_->intraPictures.push_back({pictureAt_, shown});
            }
            ++pictures_;
            ++group_;
            if (type == kIntraPicture) {
                ++intraPictures_;
                if (intraGroup_ > 0) largestIntraGroup_ = std::max(largestIntraGroup_, intraGroup_);
                intraGroup_ = 0;
            }
            ++intraGroup_;
            bRun_ = type == kBidirectionalPicture ? bRun_ + 1 : 0;
            longestBRun_ = std::max(longestBRun_, bRun_);
        }
    }

    void closeGroup() {
        largestGroup_ = std::max(largestGroup_, group_);
        group_ = 0;
        largestIntraGroup_ = std::max(largestIntraGroup_, intraGroup_);
    }

    static constexpr size_t kPrefix = 3;  // 00 00 01 before the code

    vantry::MpegLayout* layout_;
    uint32_t window_ = 0xFFFFFFFFu;
    uint64_t recent_[kPrefix] = {};
    uint64_t codeAt_ = 0, pictureAt_ = 0;
    uint64_t groupFirst_ = 0;  // pictures before the current group
    uint8_t code_ = 0;
    uint8_t collected_[8] = {};
    size_t need_ = 0, have_ = 0;

    bool sequence_ = false, extension_ = false, mpeg2_ = false, sawGroup_ = false;
    uint32_t width_ = 0, height_ = 0, aspect_ = 0, frameRateCode_ = 0, bitRate_ = 0, vbv_ = 0;
    uint64_t pictures_ = 0;
    uint32_t intraPictures_ = 0;
    uint32_t group_ = 0, largestGroup_ = 0, intraGroup_ = 0, largestIntraGroup_ = 0;
    uint32_t bRun_ = 0, longestBRun_ = 0;
};

// Finds the first valid frame header of one audio stream.
class AudioScanner {
  public:
    void feed(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n && !found_; ++i) {
            window_ = (window_ << 8) | p[i];
            if (++seen_ >= 4) check();
        }
    }
    bool found() const { return found_; }

    void fill(tagVIDEO_FILE_INFO& info) const {
        if (!found_) return;
        const uint32_t w = window_;
        static constexpr double kMpeg1Rates[] = {44.1, 48, 32};
        static constexpr double kLowRates[] = {22.05, 24, 16};
        const bool mpeg1 = (w >> 19) & 1;
        const uint32_t rate = (w >> 10) & 3;
        info.SetHasAudio(true);
        info.SetAudioLayer(4 - ((w >> 17) & 3));
        info.SetAudioProtection(((w >> 16) & 1) == 0 ? 1 : 0);
        info.SetAudioFrequencyKHz(mpeg1 ? kMpeg1Rates[rate] : kLowRates[rate]);
        info.SetAudioMode((w >> 6) & 3);
        info.SetAudioEmphasis(w & 3);
    }

  private:
    void check() {
        const uint32_t w = window_;
        if ((w >> 20) != 0xFFF) return;             // sync
        if (((w >> 17) & 3) == 0) return;           // layer reserved
        if (((w >> 12) & 0xF) == 0xF) return;       // bit rate not allowed
        if (((w >> 10) & 3) == 3) return;           // sampling frequency reserved
        if ((w & 3) == 2) return;                   // emphasis reserved
        found_ = true;
    }

    uint32_t window_ = 0;
    uint64_t seen_ = 0;
    bool found_ = false;
};

class Parser {
  public:
    Parser(Reader& in, vantry::MpegLayout* layout) : in_(in), layout_(layout), video_(layout) {}

    uint32_t run(tagVIDEO_FILE_INFO& info) {
        const uint8_t* p;
        if (in_.peek(4, p) < 4 || !startCode(p) || p[3] != kPackStart) return done(vantry::kNotMpegFile);
        for (;;) {
            const size_t n = in_.peek(4, p);
            if (in_.cancelled()) return vantry::kCancelled;
            if (n < 4) break;  // the end, inside a start code at most
            if (!startCode(p)) {
                // Zeros may pad between packets and at the end.
                if (p[0] != 0) return done(vantry::kBadStartCode);
                in_.skip(1);
                continue;
            }
            const uint8_t id = p[3];
            if (id == kPackStart) {
                if (const uint32_t r = packHeader()) return done(r);
            } else if (id == kProgramEnd) {
                in_.skip(4);
            } else if (id < kProgramEnd) {
                return done(vantry::kBadStreamId);
            } else {
                packet(id);
            }
        }
        if (in_.cancelled()) return vantry::kCancelled;
        if (in_.failed()) return vantry::kCannotOpen;
        if (lastPack_) largestPack_ = std::max(largestPack_, in_.pos() - *lastPack_);
        video_.end();
        if (!video_.hasSequence()) return done(vantry::kNotMpegFile);
        video_.fill(info);
        audio_.fill(info);
        if (layout_) {
            layout_->frameRate = video_.frameRate();
            layout_->pictures = video_.pictures();
        }
        info.SetLargestPack(uint32_t(std::min<uint64_t>(largestPack_, 0xFFFFFFFFu)));
        return vantry::kOk;
    }

  private:
    static bool startCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

    // A failure found in the stream, unless the reader was stopped first.
    uint32_t done(uint32_t result) const {
        if (in_.cancelled()) return vantry::kCancelled;
        if (in_.failed()) return vantry::kCannotOpen;
        return result;
    }

    uint32_t packHeader() {
        const uint8_t* p;
        const size_t n = in_.peek(kPackHeaderMpeg2, p);
        if (n < 5) return skipRest();
        size_t size;
        if ((p[4] >> 4) == 0x2) {
            if (n < kPackHeaderMpeg1) return skipRest();
            const bool markers = (p[4] & 1) && (p[6] & 1) && (p[8] & 1) && (p[9] & 0x80) && (p[11] & 1);
            if (!markers) return vantry::kBadPackHeader;
            size = kPackHeaderMpeg1;
        } else if ((p[4] >> 6) == 0x1) {
            if (n < kPackHeaderMpeg2) return skipRest();
            const bool markers = (p[4] & 0x04) && (p[6] & 0x04) && (p[8] & 0x04) && (p[9] & 0x01) &&
                                 (p[12] & 0x03) == 0x03;
            if (!markers) return vantry::kBadPackHeader;
            size = kPackHeaderMpeg2 + (p[13] & 0x07);
        } else {
            return vantry::kBadPackHeader;
        }
        const uint64_t at = in_.pos();
        if (lastPack_) largestPack_ = std::max(largestPack_, at - *lastPack_);
        lastPack_ = at;
        if (layout_) layout_->packStarts.push_back(at);
        in_.skip(size);
        return vantry::kOk;
    }

    // A header cut by the end of the stream ends the parse.
    uint32_t skipRest() {
        in_.skip(UINT64_MAX);
        return vantry::kOk;
    }

    void packet(uint8_t id) {
        const uint8_t* p;
        if (in_.peek(kPacketHead, p) < kPacketHead) {
            in_.skip(UINT64_MAX);
            return;
        }
        const uint64_t length = GetBe16(p + 4);
        in_.skip(kPacketHead);
        const bool isVideo = id >= kFirstVideoStream && id <= kLastVideoStream;
        const bool isAudio = id >= kFirstAudioStream && id <= kLastAudioStream;
        if (isVideo && !videoId_) videoId_ = id;
        if (isAudio && !audioId_) audioId_ = id;
        const bool wanted = (isVideo && id == videoId_) || (isAudio && id == audioId_ && !audio_.found());
        if (!wanted) {
            in_.skip(length);
            return;
        }
        const size_t header = pesHeaderLength(length);
        if (header > length) {
            in_.skip(length);  // a damaged header: its data cannot be told apart
            return;
        }
        in_.skip(header);
        if (isVideo)
            in_.take(length - header, [this](const uint8_t* d, size_t k) { video_.feed(d, k, in_.pos()); });
        else
            in_.take(length - header, [this](const uint8_t* d, size_t k) { audio_.feed(d, k); });
    }

    // The packet header after the length, in the MPEG-2 form ("10" first)
    // or the MPEG-1 form (stuffing, buffer size, time stamps). Beyond
    // `length` when it does not fit.
    size_t pesHeaderLength(uint64_t length) {
        const uint8_t* h;
        const size_t n = in_.peek(size_t(std::min<uint64_t>(length, kLongestPesHeader)), h);
        const size_t beyond = size_t(length) + 1;
        if (n == 0) return 0;
        if ((h[0] & 0xC0) == 0x80) return n >= 3 ? 3 + size_t(h[2]) : beyond;
        size_t i = 0;
        while (i < n && h[i] == 0xFF && i < kLongestMpeg1Stuffing) ++i;
        if (i < n && (h[i] & 0xC0) == 0x40) i += 2;
        if (i >= n) return beyond;
        if ((h[i] & 0xF0) == 0x20) return i + 5;
        if ((h[i] & 0xF0) == 0x30) return i + 10;
        if (h[i] == 0x0F) return i + 1;
        return beyond;
    }

    Reader& in_;
    vantry::MpegLayout* layout_;
    VideoScanner video_;
    AudioScanner audio_;
    uint8_t videoId_ = 0, audioId_ = 0;
    std::optional<uint64_t> lastPack_;
    uint64_t largestPack_ = 0;
};

int currentStandard = vantry::kVideoCD;

}  // namespace

namespace vantry {

uint32_t ParseMpegStream(const ReadAt& read, uint64_t total, const char* text, MpegParseProc proc,
                         tagVIDEO_FILE_INFO* info, MpegLayout* layout) {
    if (!info) return kNotMpegFile;
    Reader in(read, total, text, proc);
    if (!in.start()) return kCancelled;
    const uint32_t result = Parser(in, layout).run(*info);
    if (result != kOk) return result;
    return in.finish() ? kOk : kCancelled;
}

uint32_t ParseMpegBytes(std::span<const uint8_t> bytes, tagVIDEO_FILE_INFO* info) {
    const ReadAt read = [bytes](uint64_t offset, uint8_t* out, size_t size) -> ptrdiff_t {
        if (offset >= bytes.size()) return 0;
        const size_t k = std::min<uint64_t>(size, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, k);
        return ptrdiff_t(k);
    };
    return ParseMpegStream(read, bytes.size(), "", nullptr, info);
}

int CurrentStandard() { return currentStandard; }

}  // namespace vantry

uint32_t ParseMpegFile(const char* path, MpegParseProc proc, tagVIDEO_FILE_INFO* info) {
    return vantry::ParseMpegFileLayout(path, proc, info, nullptr);
}

uint32_t vantry::ParseMpegFileLayout(const char* path, MpegParseProc proc, tagVIDEO_FILE_INFO* info,
                                     MpegLayout* layout) {
    if (!path) return vantry::kCannotOpen;
    // Non-blocking, so that a named pipe never stalls the open.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return vantry::kCannotOpen;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return vantry::kCannotOpen;
    const vantry::ReadAt read = [fd](uint64_t offset, uint8_t* out, size_t size) -> ptrdiff_t {
        for (;;) {
            const ssize_t got = ::pread(fd, out, size, off_t(offset));
            if (got >= 0) return got;
            if (errno != EINTR && errno != EAGAIN) return -1;
        }
    };
    return vantry::ParseMpegStream(read, uint64_t(st.st_size), path, proc, info, layout);
}

uint32_t Validate_MpegFileFormat(const char* path, tagVIDEO_FILE_INFO* info) {
    return ParseMpegFile(path, nullptr, info);
}

uint32_t CreateVideoObject(int kind) {
    if (kind != vantry::kVideoCD && kind != vantry::kSuperVideoCD) return vantry::kUnknownStandard;
    currentStandard = kind;
    return vantry::kOk;
}
