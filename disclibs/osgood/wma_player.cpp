#include "disclibs/osgood/wma_player.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "platform/bytes/byte_order.h"

namespace osgood {

namespace {

using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Wave format tags of the WMA codecs.
uint16_t formatTag(AVCodecID id) {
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

bool CWmaPlayer::Init() {
    av_log_set_level(AV_LOG_QUIET);
    initialised_ = true;
    return true;
}

bool CWmaPlayer::IsWmaFile(const std::string& path) {
    sectors_ = 0;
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
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                duration = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
            else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
                duration = ctx->duration;
            if (duration != AV_NOPTS_VALUE) {
                const int64_t cdSamples =
                    av_rescale_rnd(duration, 44100, AV_TIME_BASE, AV_ROUND_UP);
                const int64_t sectors = (cdSamples * 4 + 2351) / 2352;
                sectors_ = sectors > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(sectors);
            }
            uint8_t* w = waveFormat_.data();
            PutLe16(w, tag);
            PutLe16(w + 2, uint16_t(par->ch_layout.nb_channels));
            PutLe32(w + 4, uint32_t(par->sample_rate));
            PutLe32(w + 8, uint32_t(par->bit_rate / 8));
            PutLe16(w + 12, uint16_t(par->block_align));
            PutLe16(w + 14, uint16_t(par->bits_per_coded_sample));
            PutLe16(w + 16, uint16_t(par->extradata_size));
            yes = true;
            break;
        }
    }
    avformat_close_input(&ctx);
    return yes;
}

}  // namespace osgood
