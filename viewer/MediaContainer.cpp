#include "viewer/MediaContainer.h"

#include "core/Sys.h"
#include "platform/CancelToken.h"

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
}

namespace {

int stopNow(void* opaque)
{
    const auto* stop = static_cast<const MediaContainer::Stop*>(opaque);
    return std::chrono::steady_clock::now() > stop->deadline || (stop->token && stop->token->isCancelled()) ? 1 : 0;
}

// libavformat reads through our descriptor, never by name.
int readPacket(void* opaque, uint8_t* buffer, int size)
{
    const ssize_t n = ::read(*static_cast<int*>(opaque), buffer, size_t(size));
    if (n < 0)
        return AVERROR(errno);
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st{};
        return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Any further file or URL a container names (playlists, references) is refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

} // namespace

const char* MediaContainer::formatWhitelist()
{
    return "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,w64,flac,ogg,aac,asf,mpegts,mpeg,flv,aiff,caf,"
           "amr,ape,wv,mpc,mpc8,dsf,tta,ac3,eac3,dts,truehd,au,voc,mp2,mpegvideo,h264,hevc,m4v,rm,nut,ivf,"
           "dv,gxf,mxf,wtv,xwma,opus,spdif,oma,tak";
}

bool MediaContainer::isTextList(const QByteArray& head)
{
    QByteArray text = head;
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3);
    text = text.trimmed().left(64).toLower();
    for (const char* start : {"#extm3u", "#ext", "ffconcat", "file ", "file\t", "[playlist]", "http://", "https://"})
        if (text.startsWith(start))
            return true;
    // Markup: an XML or HTML document, such as an ASX, SMIL or XSPF playlist or
    // a DASH or Smooth Streaming manifest. No container on the list begins so,
    // while frames found further on would pass for a sound.
    return text.size() >= 2 && text[0] == '<'
           && (std::isalpha(static_cast<unsigned char>(text[1])) || text[1] == '?' || text[1] == '!');
}

MediaContainer::MediaContainer(const std::string& path, std::chrono::steady_clock::duration limit,
                               const CancelToken* token)
    : stop_{std::chrono::steady_clock::now() + limit, token}
{
    // Only a regular file is opened and read: never a FIFO or a device.
    fd_ = Sys::openRegularFile(path);
    if (fd_ < 0)
        return;
    char head[256];
    const ssize_t got = ::pread(fd_, head, sizeof head, 0);
    if (got <= 0 || isTextList(QByteArray(head, qsizetype(got))))
        return;
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return;
    io_ = avio_alloc_context(buffer, bufferSize, 0, &fd_, readPacket, nullptr, seekPacket);
    if (!io_) {
        av_free(buffer);
        return;
    }
    // The container is recognised from the content alone: with the name,
    // libavformat takes a text playlist called "song.ac3" for AC-3 on the
    // extension's word.
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2(io_, &format, "", nullptr, 0, 0) <= 0 || !format
        || av_match_list(format->name, formatWhitelist(), ',') <= 0)
        return;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return;
    ctx->pb = io_;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->interrupt_callback.callback = stopNow;
    ctx->interrupt_callback.opaque = &stop_;
    ctx->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist(), 0);
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), format, &options) >= 0)
        ctx_ = ctx; // on failure avformat_open_input has freed it
    av_dict_free(&options);
}

MediaContainer::~MediaContainer()
{
    if (ctx_)
        avformat_close_input(&ctx_);
    if (io_)
        av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool MediaContainer::pastDeadline() const { return stopNow(const_cast<Stop*>(&stop_)) != 0; }

bool MediaContainer::isAllowed(const std::string& path)
{
    const MediaContainer container(path, std::chrono::seconds(10));
    return container.context() != nullptr && !container.pastDeadline();
}
