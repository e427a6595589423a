#pragma once

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Calls `each(const dirent&)` for every name of the folder open as `folder`
// but "." and "..", until it returns false. The names are read through a
// stream of its own, so `folder` stays open for the *at calls. Returns 0, or
// the errno of an open or read that failed (the names before it were given).
template <class Each>
int forEachName(int folder, Each each)
{
    const int streamFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = streamFd >= 0 ? ::fdopendir(streamFd) : nullptr;
    if (!stream) {
        const int error = errno;
        if (streamFd >= 0)
            ::close(streamFd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            error = errno;
            break;
        }
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (!each(*entry))
            break;
    }
    ::closedir(stream);
    return error;
}
