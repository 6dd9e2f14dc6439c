/*
 * Turns 16-bit PCM into WMA version 2 in an ASF container with the FFmpeg libraries. Incoming
 * samples go into a converter that changes their format and also serves as a queue; codec frames
 * are drawn from it and encoded, and the packets go to the muxer, whose output reaches the save
 * file's descriptor through two callbacks. Initialize must succeed before audio is accepted. A
 * failure while encoding is remembered, and EndEncode then drops the encoder without committing
 * the file.
 */
#include "disclibs/osgood/wma_encoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "platform/audio/riff.h"
#include "platform/files/save_file.h"

namespace osgood {

namespace {

constexpr uint16_t kPcmTag = 1;
constexpr int kIoBufferSize = 64 * 1024;
constexpr mode_t kTargetMode = 0644;

// libavformat's output on the save file's descriptor.
int writeToFd(void* opaque, uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    int done = 0;
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // until the whole block is out; libavformat gets either the full size or a negative error.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

int64_t seekFd(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked out. Seeking is
    // needed because the ASF muxer goes back to rewrite its header when the trailer is written.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

}  // namespace

// Owns the FFmpeg objects and the save file of one encoding. The I/O context keeps the address of
// fd, so an Encoder must stay where it was created; CWmaEnc holds it through a unique_ptr.
struct CWmaEnc::Encoder {
    std::unique_ptr<platform::files::SaveFile> file;
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    int channels = 2;
    // Samples per channel handed to the codec so far, which is the time stamp of the next frame.
    int64_t nextPts = 0;
    bool headerWritten = false;
    bool failed = false;

    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        swr_free(&swr);
        avcodec_free_context(&codec);
        // avformat_free_context does not free a custom pb, so the I/O context is released by hand,
        // and its buffer through io->buffer because libavformat may have replaced the one it was
        // given.
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool open(const platform::audio::PcmWaveFormat& in, int bitRate,
              const std::filesystem::path& path) {
        const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
        const AVOutputFormat* asf = av_guess_format("asf", nullptr, nullptr);
        if (!enc || !asf) return false;
        channels = in.channels;
        codec = avcodec_alloc_context3(enc);
        if (!codec) return false;
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = int(in.samplesPerSec);
        av_channel_layout_default(&codec->ch_layout, channels);
        codec->bit_rate = int64_t(bitRate) * 1000;
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // A sample rate the codec cannot take is refused here, before the save file is opened.
        if (avcodec_open2(codec, enc, nullptr) < 0) return false;

        if (swr_alloc_set_opts2(&swr, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, codec->sample_rate,
                                &codec->ch_layout, AV_SAMPLE_FMT_S16, codec->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(swr) < 0)
            return false;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!frame || !packet) return false;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = codec->sample_rate;
        frame->nb_samples = codec->frame_size;
        if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0)
            return false;

        file = std::make_unique<platform::files::SaveFile>(path, kTargetMode);
        if (!file->open()) return false;
        fd = file->handle();
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!buffer) return false;
        io = avio_alloc_context(buffer, kIoBufferSize, 1, &fd, nullptr, writeToFd, seekFd);
        if (!io) {
            av_free(buffer);
            return false;
        }
        if (avformat_alloc_output_context2(&format, asf, nullptr, nullptr) < 0) return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        stream = avformat_new_stream(format, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) return false;
        // This is a wish: avformat_write_header may choose another time base, which is why encode
        // rescales the time stamps of the packets.
        stream->time_base = AVRational{1, codec->sample_rate};
        if (avformat_write_header(format, nullptr) < 0) return false;
        headerWritten = true;
        return true;
    }

    // Sends one frame (null flushes) and writes the packets it gives.
    bool encode(AVFrame* f) {
        if (avcodec_send_frame(codec, f) < 0) return false;
        for (;;) {
            const int r = avcodec_receive_packet(codec, packet);
            // EAGAIN means that the codec wants more input, EOF that the flush is complete; both
            // end the call well.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (w < 0) return false;
        }
    }

    // Encodes every whole frame the converter holds (and, at the end, the
    // short last one).
    bool drain(bool last) {
        // With frames of 2048 samples, a first feed of 8000 gives three frames and leaves 1856
        // samples in the converter for the next call.
        while (swr_get_delay(swr, codec->sample_rate) >= codec->frame_size ||
               (last && swr_get_delay(swr, codec->sample_rate) > 0)) {
            // The codec may still hold a reference to the buffer of the frame sent before, so that
            // buffer must not be overwritten.
            if (av_frame_make_writable(frame) < 0) return false;
            const int got = swr_convert(swr, frame->data, codec->frame_size, nullptr, 0);
            if (got <= 0) return got == 0;
            frame->nb_samples = got;
            frame->pts = nextPts;
            nextPts += got;
            if (!encode(frame)) return false;
        }
        frame->nb_samples = codec->frame_size;
        return true;
    }

    bool feed(const uint8_t* pcm, int samples) {
        // Without an output buffer the converter just stores the samples; drain takes them out.
        if (swr_convert(swr, nullptr, 0, &pcm, samples) < 0) return false;
        return drain(false);
    }

    bool finish() {
        // The order matters: the remaining samples, then the null frame that flushes the codec,
        // then the trailer, then the I/O buffer. A write error can surface as late as that last
        // flush, so io->error is checked before commit.
        if (!drain(true) || !encode(nullptr)) return false;
        if (av_write_trailer(format) < 0) return false;
        avio_flush(io);
        return !io->error && file->commit();
    }
};

// The owner window has no part in encoding here.
CWmaEnc::CWmaEnc(void* /*window*/) {}
CWmaEnc::~CWmaEnc() = default;

int CWmaEnc::Initialize(const uint8_t* waveFormat, int bitRate, const std::string& path) {
    // Drops an encoding still in progress, even when the new arguments are then refused.
    encoder_.reset();
    if (!waveFormat || bitRate <= 0) return 0;
    const auto in = platform::audio::PcmWaveFormat::fromBytes(waveFormat);
    if (in.formatTag != kPcmTag || in.bitsPerSample != 16 || (in.channels != 1 && in.channels != 2))
        return 0;
    av_log_set_level(AV_LOG_QUIET);
    auto e = std::make_unique<Encoder>();
    if (!e->open(in, bitRate, path)) return 0;
    encoder_ = std::move(e);
    return 1;
}

int CWmaEnc::EncodeAndWriteBuffer(const void* pcm, uint32_t bytes) {
    if (!encoder_ || encoder_->failed) return 0;
    if (!pcm || bytes == 0) return 1;
    // 32000 bytes of stereo are 32000 / 4 = 8000 samples per channel; bytes beyond the last whole
    // sample frame are not encoded.
    const int samples = int(bytes / uint32_t(encoder_->channels * 2));
    if (!encoder_->feed(static_cast<const uint8_t*>(pcm), samples)) {
        encoder_->failed = true;
        return 0;
    }
    return 1;
}

int CWmaEnc::EndEncode() {
    if (!encoder_) return 0;
    const bool ok = !encoder_->failed && encoder_->finish();
    encoder_.reset();
    return ok ? 1 : 0;
}

}  // namespace osgood
