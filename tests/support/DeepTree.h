#pragma once

// Trees deeper than a desktop session's usual descriptor limit, and that limit.
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Lowers the soft limit on open descriptors for one scope, the hard one kept,
// as a session that starts programs with 1,024 does.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft < saved_.rlim_max ? soft : saved_.rlim_max;
        ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok = false;

private:
    rlimit saved_{};
};

// `levels` nested folders "d" below `root` (made one at a time, holding one
// descriptor) and a file "bottom" holding `content` in the deepest. Returns the
// deepest folder's path relative to `root`.
inline std::string makeDeepTree(const std::string& root, int levels, const std::string& content)
{
    std::string relative;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        EXPECT_EQ(0, ::mkdirat(fd, "d", 0755));
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
        relative += relative.empty() ? "d" : "/d";
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    EXPECT_EQ(::write(file, content.data(), content.size()), ssize_t(content.size()));
    ::close(file);
    ::close(fd);
    return relative;
}

// The deep path "d/d/.../d" of `levels` folders.
inline std::string deepPath(int levels)
{
    std::string relative;
    for (int i = 0; i < levels; ++i)
        relative += relative.empty() ? "d" : "/d";
    return relative;
}
