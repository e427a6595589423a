#include "core/HiddenList.h"

#include "core/Sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

HiddenList HiddenList::parse(const std::string& contents)
{
    HiddenList out;
    size_t start = 0;
    while (start <= contents.size()) {
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out.names_.insert(std::move(line));
        start = end + 1;
    }
    return out;
}

HiddenList HiddenList::read(const std::string& hiddenFilePath)
{
    // A regular file of sane size only: a FIFO or a device named .hidden is
    // never opened, so it can neither block nor flood a listing.
    struct stat st {};
    const int fd = Sys::openRegularFile(hiddenFilePath, nullptr, &st, false);
    if (fd < 0)
        return {};
    std::string contents;
    if (st.st_size <= 1 << 20) {
        contents.resize(size_t(st.st_size));
        ssize_t got = ::read(fd, contents.data(), contents.size());
        contents.resize(got > 0 ? size_t(got) : 0);
    }
    ::close(fd);
    return parse(contents);
}
