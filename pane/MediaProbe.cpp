/*
 * Turns a media file into short lines of text in the interface language. describe() has a
 * MediaContainer open the path, lets libavformat probe the streams, then formats the duration, the
 * streams in file order and the bit rate. A failed open or probe yields an empty list, not an
 * error.
 */
#include "pane/MediaProbe.h"

#include "core/Fmt.h"
#include "core/Lang.h"
#include "viewer/MediaContainer.h"

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

QString codecName(const AVCodecParameters* p)
{
    return QString::fromUtf8(avcodec_get_name(p->codec_id));
}

} // namespace

namespace MediaProbe {

QStringList describe(const std::string& path, const CancelToken& token)
{
    QStringList lines;
    // The player's own check: local container formats recognised by their
    // content, nothing they name ever opened, reading stopped at the deadline.
    const MediaContainer container(path, std::chrono::seconds(10), &token);
    AVFormatContext* ctx = container.context();
    if (!ctx)
        return lines;
    // Some formats reveal their codec parameters only in the packets, so those are probed first.
    // When the deadline has passed by then, no line is written.
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && !container.pastDeadline()) {
        // Counted in microseconds: 90500000 is 90.5 seconds. An unknown duration is negative and
        // gets no line.
        if (ctx->duration > 0)
            lines << Lang::text("Duration: ", "Durée : ") + Fmt::duration(double(ctx->duration) / AV_TIME_BASE);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* p = ctx->streams[i]->codecpar;
            // Embedded cover art is a video stream too; the disposition test keeps it out.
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
    return lines;
}

} // namespace MediaProbe
