#include "tools/SafeReader.h"

#include "core/Sys.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

SafeReader::ReadFunction SafeReader::readFunction = &::read;

char* SafeReader::threadBuffer(int which)
{
    // Duplicates and searches open many small files; a fresh megabyte for each
    // would cost more than the reads.
    thread_local std::unique_ptr<char[]> buffers[2];
    std::unique_ptr<char[]>& buffer = buffers[which & 1];
    if (!buffer)
        buffer.reset(new char[size_t(chunkSize)]);
    return buffer.get();
}

SafeReader::File::~File()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SafeReader::Status SafeReader::File::open(const std::string& path)
{
    return openAt(AT_FDCWD, path.c_str());
}

SafeReader::Status SafeReader::File::openAt(int dirFd, const char* name, const struct stat* expected)
{
    // The type is read on an O_PATH descriptor, which opens nothing: a FIFO
    // opened even for an instant would release a program waiting to write
    // into it, and opening a device can have effects of its own. Only a
    // regular file is then opened, through the probe itself.
    int probe;
    do
        probe = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    while (probe < 0 && errno == EINTR);
    if (probe < 0) {
        error_ = errno;
        return Status::cannotOpen;
    }
    if (::fstat(probe, &st_) != 0) {
        error_ = errno;
        ::close(probe);
        return Status::cannotOpen;
    }
    if (S_ISLNK(st_.st_mode)) {
        ::close(probe);
        error_ = ELOOP; // as an open that follows no link says
        return Status::cannotOpen;
    }
    if (expected && (st_.st_dev != expected->st_dev || st_.st_ino != expected->st_ino)) {
        ::close(probe);
        return Status::changed;
    }
    if (!S_ISREG(st_.st_mode)) {
        ::close(probe);
        return Status::notRegular;
    }
    // The very file probed; without /proc, by its name again, kept only when it
    // is still that file.
    fd_ = Sys::reopenProbed(probe, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const bool byName = fd_ < 0 && errno == ENOENT;
    if (byName)
        fd_ = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    error_ = fd_ < 0 ? errno : 0;
    ::close(probe);
    if (fd_ < 0)
        return Status::cannotOpen;
    if (byName) {
        struct stat now {};
        if (::fstat(fd_, &now) != 0 || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino)
            return Status::changed;
        if (!S_ISREG(now.st_mode))
            return Status::notRegular;
        st_ = now;
    }
    return Status::complete;
}

ssize_t SafeReader::File::readFull(char* buffer, size_t size)
{
    size_t total = 0;
    while (total < size) {
        const ssize_t got = readFunction(fd_, buffer + total, size - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += size_t(got);
    }
    return ssize_t(total);
}

bool SafeReader::File::rewind()
{
    return ::lseek(fd_, 0, SEEK_SET) == 0;
}

SafeReader::Status SafeReader::read(const std::string& path, int64_t limit, const CancelTokenPtr& token,
                                    const std::function<void(const char*, size_t)>& consume,
                                    const std::function<bool(const struct stat&)>& opened)
{
    return readAt(AT_FDCWD, path.c_str(), nullptr, limit, token, consume, opened);
}

SafeReader::Status SafeReader::readAt(int dirFd, const char* name, const struct stat* identity, int64_t limit,
                                      const CancelTokenPtr& token,
                                      const std::function<void(const char*, size_t)>& consume,
                                      const std::function<bool(const struct stat&)>& opened)
{
    File file;
    if (const Status status = file.openAt(dirFd, name, identity); status != Status::complete)
        return status;
    if (opened && !opened(file.status()))
        return Status::cancelled;

    const int64_t size = int64_t(file.status().st_size);
    const int64_t expected = limit >= 0 ? std::min(limit, size) : size;
    char* buffer = threadBuffer();
    int64_t total = 0;
    for (;;) {
        if (isCancelled(token))
            return Status::cancelled;
        int64_t want = chunkSize;
        if (limit >= 0)
            want = std::min<int64_t>(want, limit - total);
        if (want <= 0)
            break;
        // A whole-file read goes on until the end of the file, so one that grew
        // since its size was read is noticed instead of being cut short.
        const ssize_t got = file.readFull(buffer, size_t(want));
        if (got < 0)
            return Status::readError;
        if (got == 0)
            break;
        total += got;
        if (limit < 0 && total > expected)
            return Status::lengthMismatch;
        if (consume)
            consume(buffer, size_t(got));
        if (got < want)
            break;
    }
    return total == expected ? Status::complete : Status::lengthMismatch;
}
