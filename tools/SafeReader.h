#pragma once

#include "platform/CancelToken.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Reads user files for content search, duplicate hashing and content comparison.
// A final symbolic link is never followed, and only a regular file is ever
// opened: the name is probed with O_PATH first, which opens nothing, so a FIFO,
// socket or device is refused without being opened (a program waiting to write
// into a FIFO is never released), and the very file probed is opened through
// the probe. A file read some time after a walk met it is given with the
// identity the walk saw, and an item swapped in meanwhile (another file) is
// refused. Reads go in bounded chunks and poll the token before each one, so a
// cancellation stops the read within one chunk.
class SafeReader {
public:
    enum class Status {
        complete,       // every expected byte was read, and nothing more
        cannotOpen,     // open or fstat failed (a link, a missing file, no right)
        notRegular,     // a folder, FIFO, socket or device
        readError,      // a read failed part-way
        lengthMismatch, // the file ended early or held more than its size said
        cancelled,      // the token was set before a read
        changed,        // not the file a walk found under that name
    };

    static constexpr int64_t chunkSize = 1'048'576;

    // One regular file open for reading.
    class File {
    public:
        File() = default;
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        ~File();

        // `complete` when the path is a regular file now open; otherwise
        // `cannotOpen` or `notRegular`.
        Status open(const std::string& path);
        // The same for `name` inside the folder open as `dirFd` (AT_FDCWD: the
        // current folder; an O_PATH descriptor will do), so a walk need not
        // resolve the whole path again. With `expected`, the name is probed
        // first and a file of another device or inode is refused as `changed`.
        Status openAt(int dirFd, const char* name, const struct stat* expected = nullptr);
        const struct stat& status() const { return st_; }
        // The errno of a failed open (0 when the item was refused for its kind).
        int error() const { return error_; }
        // Fills `buffer` as far as the file goes: the byte count (less than
        // `size` only at the end of the file), or -1 when a read failed.
        ssize_t readFull(char* buffer, size_t size);
        // Back to the first byte, for a second reading; false when that fails.
        bool rewind();

    private:
        int fd_ = -1;
        int error_ = 0;
        struct stat st_ {};
    };

    // Reads the first `limit` bytes of the file (the whole file when `limit` is
    // negative), handing each chunk to `consume`. The expected length is the
    // fstat size, or `limit` when that is smaller. `opened` is given the fstat
    // result before the first read; returning false from it ends the read with
    // `cancelled` (the caller refused the file).
    static Status read(const std::string& path, int64_t limit, const CancelTokenPtr& token,
                       const std::function<void(const char* data, size_t size)>& consume,
                       const std::function<bool(const struct stat&)>& opened = {});
    // The same for `name` in the folder `dirFd` holds, refused as `changed` when
    // it is not the file `expected` describes (device and inode).
    static Status readAt(int dirFd, const char* name, const struct stat* expected, int64_t limit,
                         const CancelTokenPtr& token, const std::function<void(const char* data, size_t size)>& consume,
                         const std::function<bool(const struct stat&)>& opened = {});

    // A buffer of chunkSize bytes owned by the calling thread; `which` 0 or 1.
    static char* threadBuffer(int which = 0);

    // The read call; tests replace it to fail on chosen descriptors.
    using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
    static ReadFunction readFunction;
};
