/*
 * Reads WMA audio from ASF files with the FFmpeg libraries and delivers it as CD audio: 44100 Hz,
 * stereo, 16 bits. IsWmaFile, which needs Init first, probes a file and stores its wave format,
 * duration and estimated sector count; separately, OpenWmaFile builds the decoder from which
 * GetNextBuffer draws. In the decoder, packets become frames, and frames pass through the
 * resampler into a byte queue that callers empty. Sectors runs a temporary decoder of its own on
 * the probed file, so it does not disturb playback.
 */
#include "disclibs/osgood/wma_player.h"

#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "platform/audio/riff.h"
#include "platform/bytes/byte_order.h"
#include "platform/bytes/byte_queue.h"

namespace osgood {

namespace {

using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Wave format tags of the WMA codecs.
uint16_t formatTag(AVCodecID id) {
    // 0 means that the codec is not one of those listed; the decoder and the probe both use that
    // to pick the stream.
    switch (id) {
        case AV_CODEC_ID_WMAV1:
            return 0x0160;
        case AV_CODEC_ID_WMAV2:
            return 0x0161;
        case AV_CODEC_ID_WMAPRO:
            return 0x0162;
        case AV_CODEC_ID_WMALOSSLESS:
            return 0x0163;
        case AV_CODEC_ID_WMAVOICE:
            return 0x000A;
        default:
            return 0;
    }
}

}  // namespace

// Two flags mark the end: decoderDone when the codec has no more frames, ended when the
// resampler's remainder has been taken too. The audio is used up when both are set and pending is
// empty.
struct CWmaPlayer::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool inputDone = false;  // no more packets
    bool decoderDone = false;
    bool ended = false;
    platform::bytes::ByteQueue pending;  // converted audio not yet delivered

    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const std::string& path) {
        const AVInputFormat* asf = av_find_input_format("asf");
        // Naming the ASF demuxer keeps libavformat from guessing the container, so files of other
        // kinds are refused.
        if (!asf || avformat_open_input(&format, path.c_str(), asf, nullptr) != 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* par = format->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && formatTag(par->codec_id) != 0) {
                stream = int(i);
                break;
            }
        }
        if (stream < 0) return false;
        const AVCodecParameters* par = format->streams[stream]->codecpar;
        const AVCodec* dec = avcodec_find_decoder(par->codec_id);
        if (!dec) return false;
        codec = avcodec_alloc_context3(dec);
        if (!codec || avcodec_parameters_to_context(codec, par) < 0 ||
            avcodec_open2(codec, dec, nullptr) < 0)
            return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in{};
        // The resampler needs a definite channel layout; when the codec gives just a channel
        // count, the default layout for that count is used.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, codec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &codec->ch_layout);
        const int r = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &in,
                                          codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (r < 0 || swr_init(swr) < 0) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    // Appends converted samples of `input` (null flushes the resampler).
    bool convert(const uint8_t** input, int samples) {
        // This is an upper bound, so that much is reserved in the queue, at 4 bytes per stereo
        // sample, and the unused rest is given back: room for 1100 with 1000 received returns 400
        // bytes. An error gives back the whole room.
        const int room = swr_get_out_samples(swr, samples);
        if (room <= 0) return true;
        uint8_t* out = pending.Add(size_t(room) * 4);
        const int got = swr_convert(swr, &out, room, input, samples);
        pending.Unadd(size_t(room - (got < 0 ? 0 : got)) * 4);
        return got >= 0;
    }

    // Decodes until some audio is pending or the end; false on an error.
    bool decodeMore() {
        while (!decoderDone) {
            const int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                const bool ok = convert(const_cast<const uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
                av_frame_unref(frame);
                if (!ok) return false;
                // The resampler may keep the samples of a short frame to itself; then decoding
                // goes on.
                if (!pending.empty()) return true;
                continue;
            }
            if (r == AVERROR_EOF) {
                decoderDone = true;
                break;
            }
            if (r != AVERROR(EAGAIN)) return false;
            if (inputDone) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            const int rr = av_read_frame(format, packet);
            if (rr < 0) {
                // When no further packet can be read, a null packet tells the codec to hand out
                // the frames it still holds.
                inputDone = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                const int s = avcodec_send_packet(codec, packet);
                // A damaged packet is skipped, as a player would.
                if (s < 0 && s != AVERROR(EAGAIN) && s != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return false;
                }
            }
            av_packet_unref(packet);
        }
        // The resampler's remainder is fetched once, after the last frame; the flag is set first,
        // so a failed flush is not repeated.
        if (!ended) {
            ended = true;
            return convert(nullptr, 0);
        }
        return true;
    }

    // Bytes of CD audio from here to the end; nullopt on a decoding error.
    std::optional<uint64_t> countToEnd() {
        uint64_t bytes = 0;
        while (!(decoderDone && ended)) {
            if (!decodeMore()) return std::nullopt;
            bytes += pending.size();
            pending.clear();
        }
        return bytes;
    }
};

CWmaPlayer::CWmaPlayer(void* window) : window_(window) {}
CWmaPlayer::~CWmaPlayer() = default;

int CWmaPlayer::OpenWmaFile(const std::string& path) {
    Close();
    av_log_set_level(AV_LOG_QUIET);
    auto d = std::make_unique<Decoder>();
    if (!d->open(path)) return 0;
    decoder_ = std::move(d);
    return 1;
}

uint32_t CWmaPlayer::GetNextBuffer(void* buffer, uint32_t bytes) {
    if (!decoder_ || !buffer || bytes < 4) return 0;
    Decoder& d = *decoder_;
    // Whole stereo samples of 4 bytes are handed out: a request for 10 bytes is served as 8.
    bytes -= bytes % 4;
    while (d.pending.size() < bytes && !(d.decoderDone && d.ended)) {
        if (!d.decodeMore()) {
            // Setting both flags ends the stream after an error: what is still queued is
            // delivered, and later calls do not decode again.
            d.decoderDone = d.ended = true;
            break;
        }
    }
    return uint32_t(d.pending.Take(buffer, bytes));
}

bool CWmaPlayer::GetTrackHeaderInfo(uint8_t* waveFormat) const {
    if (!waveFormat || (probed_.empty() && !decoder_)) return false;
    // The resampler fixes the output format, so the default record fits whatever file was probed
    // or opened.
    platform::audio::PcmWaveFormat{}.toBytes(waveFormat);
    return true;
}

uint32_t CWmaPlayer::GetPercentPos() const {
    if (!decoder_) return 0;
    const Decoder& d = *decoder_;
    if (d.decoderDone && d.ended && d.pending.empty()) return 100;
    if (!d.format || !d.format->pb) return 0;
    const int64_t size = avio_size(d.format->pb);
    // This is the demuxer's place in the file, which runs ahead of the audio delivered. At byte 50
    // of 200 the result is 25.
    const int64_t at = avio_tell(d.format->pb);
    if (size <= 0 || at <= 0) return 0;
    return at >= size ? 100 : uint32_t(at * 100 / size);
}

void CWmaPlayer::Close() {
    decoder_.reset();
}

bool CWmaPlayer::Init() {
    av_log_set_level(AV_LOG_QUIET);
    initialised_ = true;
    return true;
}

uint32_t CWmaPlayer::Sectors() const {
    // The exact count needs the whole file decoded, so it is made once and kept until the next
    // IsWmaFile. If decoding fails, the estimate from the header stands.
    if (sectors_) return *sectors_;
    sectors_ = headerSectors_;
    if (probed_.empty()) return *sectors_;
    Decoder d;
    if (!d.open(probed_)) return *sectors_;
    if (const auto bytes = d.countToEnd()) {
        // Rounds up to whole sectors of 2352 bytes: 352800 bytes make 150, and one byte more makes
        // 151.
        const uint64_t sectors = (*bytes + 2351) / 2352;
        sectors_ = sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sectors);
    }
    return *sectors_;
}

bool CWmaPlayer::IsWmaFile(const std::string& path) {
    // Old results are cleared before the first check, so a refused file leaves nothing of the one
    // before.
    sectors_.reset();
    headerSectors_ = 0;
    durationMs_ = 0;
    probed_.clear();
    waveFormat_.fill(0);
    if (!initialised_) return false;
    AVFormatContext* ctx = nullptr;
    const AVInputFormat* asf = av_find_input_format("asf");
    if (!asf || avformat_open_input(&ctx, path.c_str(), asf, nullptr) != 0) return false;
    bool yes = false;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            const AVCodecParameters* par = st->codecpar;
            const uint16_t tag = formatTag(par->codec_id);
            if (par->codec_type != AVMEDIA_TYPE_AUDIO || tag == 0) continue;
            int64_t duration = AV_NOPTS_VALUE;  // in microseconds
            // The stream's own duration is preferred and the container's is the fallback. If
            // neither is known, the duration and the estimate stay 0.
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                duration = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
            else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
                duration = ctx->duration;
            if (duration != AV_NOPTS_VALUE) {
                const int64_t ms = duration / 1000;
                durationMs_ = ms > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(ms);
                // Two seconds, 2000000 microseconds, are 88200 samples, or 352800 bytes, or 150
                // sectors.
                const int64_t cdSamples =
                    av_rescale_rnd(duration, 44100, AV_TIME_BASE, AV_ROUND_UP);
                const int64_t sectors = (cdSamples * 4 + 2351) / 2352;
                headerSectors_ = sectors > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(sectors);
            }
            uint8_t* w = waveFormat_.data();
            PutLe16(w, tag);
            PutLe16(w + 2, uint16_t(par->ch_layout.nb_channels));
            PutLe32(w + 4, uint32_t(par->sample_rate));
            // Average bytes per second: 128000 bit/s gives 16000.
            PutLe32(w + 8, uint32_t(par->bit_rate / 8));
            PutLe16(w + 12, uint16_t(par->block_align));
            PutLe16(w + 14, uint16_t(par->bits_per_coded_sample));
            PutLe16(w + 16, uint16_t(par->extradata_size));
            // Sectors and GetTrackHeaderInfo take a non-empty path here as the sign of a
            // successful probe.
            probed_ = path;
            yes = true;
            break;
        }
    }
    avformat_close_input(&ctx);
    return yes;
}

}  // namespace osgood
