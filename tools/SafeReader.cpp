#include "tools/SafeReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

SafeReader::ReadFunction SafeReader::readFunction = &::read;

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// One buffer per thread: duplicates and searches open many small files, and a
// fresh megabyte for each would cost more than the reads.
char* threadBuffer()
{
    thread_local std::unique_ptr<char[]> buffer(new char[size_t(SafeReader::chunkSize)]);
    return buffer.get();
}

} // namespace

SafeReader::Status SafeReader::read(const std::string& path, int64_t limit, const CancelTokenPtr& token,
                                    const std::function<void(const char*, size_t)>& consume,
                                    const std::function<bool(const struct stat&)>& opened)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return Status::cannotOpen;
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Status::cannotOpen;
    if (!S_ISREG(st.st_mode))
        return Status::notRegular;
    if (opened && !opened(st))
        return Status::cancelled;

    const int64_t size = int64_t(st.st_size);
    const int64_t expected = limit >= 0 ? std::min(limit, size) : size;
    char* buffer = threadBuffer();
    int64_t total = 0;
    for (;;) {
        if (isCancelled(token))
            return Status::cancelled;
        // One byte past the expected length is asked for, so a file that grew
        // since its size was read is noticed instead of being cut short.
        int64_t want = chunkSize;
        if (limit >= 0)
            want = std::min<int64_t>(want, limit - total);
        if (want <= 0)
            break;
        ssize_t got;
        do
            got = readFunction(fd, buffer, size_t(want));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return Status::readError;
        if (got == 0)
            break;
        total += got;
        if (limit < 0 && total > expected)
            return Status::lengthMismatch;
        if (consume)
            consume(buffer, size_t(got));
    }
    return total == expected ? Status::complete : Status::lengthMismatch;
}
