#include "viewer/MediaContainer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int pastDeadline(void* opaque)
{
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(opaque) ? 1 : 0;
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

MediaContainer::MediaContainer(const std::string& path, std::chrono::steady_clock::duration limit)
    : deadline_(std::chrono::steady_clock::now() + limit)
{
    // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer;
    // only a regular file is read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Back to blocking reads: a regular file never waits anyway, and libavformat
    // takes EAGAIN as a failure.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return;
    io_ = avio_alloc_context(buffer, bufferSize, 0, &fd_, readPacket, nullptr, seekPacket);
    if (!io_) {
        av_free(buffer);
        return;
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return;
    ctx->pb = io_;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->interrupt_callback.callback = ::pastDeadline;
    ctx->interrupt_callback.opaque = &deadline_;
    ctx->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist(), 0);
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, &options) >= 0)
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

bool MediaContainer::pastDeadline() const { return std::chrono::steady_clock::now() > deadline_; }

bool MediaContainer::isAllowed(const std::string& path)
{
    const MediaContainer container(path, std::chrono::seconds(10));
    return container.context() != nullptr && !container.pastDeadline();
}
