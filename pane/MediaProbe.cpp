#include "pane/MediaProbe.h"

#include "core/Fmt.h"
#include "core/Lang.h"

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

struct Interrupt {
    const CancelToken* token;
    std::chrono::steady_clock::time_point deadline;
};

int interrupted(void* opaque)
{
    const auto* state = static_cast<const Interrupt*>(opaque);
    return state->token->isCancelled() || std::chrono::steady_clock::now() > state->deadline ? 1 : 0;
}

QString codecName(const AVCodecParameters* p)
{
    return QString::fromUtf8(avcodec_get_name(p->codec_id));
}

} // namespace

namespace MediaProbe {

QStringList describe(const std::string& path, const CancelToken& token)
{
    QStringList lines;
    Interrupt state{&token, std::chrono::steady_clock::now() + std::chrono::seconds(10)};
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return lines;
    ctx->interrupt_callback.callback = interrupted;
    ctx->interrupt_callback.opaque = &state;
    AVDictionary* options = nullptr;
    // Local files only: a playlist or reference file never makes us open anything else.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, &options) < 0) {
        av_dict_free(&options);
        return lines; // avformat_open_input frees the context on failure
    }
    av_dict_free(&options);
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        if (ctx->duration > 0)
            lines << Lang::text("Duration: ", "Durée : ") + Fmt::duration(double(ctx->duration) / AV_TIME_BASE);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* p = ctx->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                lines << Lang::text("Video: ", "Vidéo : ") + codecName(p) + QStringLiteral(", ")
                             + QString::number(p->width) + QStringLiteral(" × ") + QString::number(p->height);
            } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
                lines << Lang::text("Audio: ", "Audio : ") + codecName(p) + QStringLiteral(", ")
                             + QString::number(p->sample_rate) + QStringLiteral(" Hz, ")
                             + QString::number(p->ch_layout.nb_channels) + Lang::text(" ch.", " can.");
            }
        }
        if (ctx->bit_rate > 0)
            lines << Lang::text("Bit rate: ", "Débit : ") + QString::number(ctx->bit_rate / 1000) + QStringLiteral(" kb/s");
    }
    avformat_close_input(&ctx);
    return lines;
}

} // namespace MediaProbe
