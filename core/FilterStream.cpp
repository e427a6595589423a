#include "core/FilterStream.h"

#include "core/Lang.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr size_t inputSize = 64 * 1024;
// Empty answers accepted in a row before the stream counts as damaged.
constexpr int maxEmpty = 64;

bool holds(const std::string& text, const char* part)
{
    return strcasestr(text.c_str(), part) != nullptr;
}

// What a filter's failure text says failed. libbz2 and liblzma report a block
// whose CRC or check does not match as a data error, under the same text as
// other corruption their checks catch.
DecodedStream::Damage damageIn(const std::string& text)
{
    using Damage = DecodedStream::Damage;
    if (holds(text, "checksum") || holds(text, "CRC") || holds(text, "bzip decompression failed")
        || holds(text, "Corrupted input data"))
        return Damage::check;
    if (holds(text, "truncated") || holds(text, "No progress is possible") || holds(text, "less bytes")
        || holds(text, "premature"))
        return Damage::truncated;
    return Damage::undecodable;
}

} // namespace

FilterStream::FilterStream(int fd, ReadFile readFile, StopAsked stopAsked)
    : fd_(fd), readFile_(readFile), stopAsked_(std::move(stopAsked)), buffer_(inputSize)
{
}

FilterStream::~FilterStream()
{
    if (handle_)
        archive_read_free(handle_);
}

std::unique_ptr<FilterStream> FilterStream::open(int fd, ReadFile readFile, StopAsked stopAsked)
{
    std::unique_ptr<FilterStream> stream(new FilterStream(fd, readFile, std::move(stopAsked)));
    archive* a = archive_read_new();
    if (!a)
        return nullptr;
    // Every filter, and the raw format: the decoded bytes as one member.
    archive_read_support_filter_all(a);
    archive_read_support_format_raw(a);
    archive_read_set_callback_data(a, stream.get());
    archive_read_set_read_callback(a, readBlock);
    archive_entry* entry = nullptr;
    if (archive_read_open1(a) == ARCHIVE_OK && archive_filter_count(a) > 1
        && archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        stream->handle_ = a;
        return stream;
    }
    // No filter (the file is read as it is), or none that opens: the archive
    // reader tries the file from its start.
    archive_read_free(a);
    ::lseek(fd, 0, SEEK_SET);
    return nullptr;
}

ssize_t FilterStream::readBlock(archive* a, void* data, const void** block)
{
    auto* self = static_cast<FilterStream*>(data);
    if (self->stopAsked_ && self->stopAsked_()) {
        archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    for (;;) {
        const ssize_t n = self->readFile_(self->fd_, self->buffer_.data(), self->buffer_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            self->errorCode_ = errno;
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        *block = self->buffer_.data();
        return n;
    }
}

ssize_t FilterStream::read(const void** block)
{
    if (failed_)
        return -1;
    if (finished_)
        return 0;
    for (int empty = 0; empty <= maxEmpty; ++empty) {
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(handle_, block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            // libarchive's filters check what their format stores (a bzip2
            // stream's CRCs, an xz block's check, a zstd or lz4 frame's
            // checksum) before they answer the end.
            finished_ = true;
            return 0;
        }
        if (result != ARCHIVE_OK)
            break;
        if (size > 0)
            return ssize_t(size);
    }
    const char* text = archive_error_string(handle_);
    message_ = text && *text ? std::string(text) : Lang::text("Damaged archive", "Archive abîmée").toStdString();
    failed_ = true;
    // A stop or a failed read of the file says nothing of the stream.
    if (errorCode_ != 0)
        damage_ = Damage::readError;
    else if (!(stopAsked_ && stopAsked_()))
        damage_ = text && *text ? damageIn(text) : Damage::undecodable;
    return -1;
}
