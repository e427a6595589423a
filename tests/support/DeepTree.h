#pragma once

// Trees deeper than a desktop session's usual descriptor limit, and that limit.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
// descriptor) and a file "bottom" holding `content` in the deepest, always with
// the same date: two trees made one after the other on a busy machine are told
// apart by what they hold, never by the seconds their making took. Returns the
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
    const timespec when[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    EXPECT_EQ(::futimens(file, when), 0);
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

// Removes everything below `root` (not `root` itself) however deep, holding one
// descriptor and no call per level: down to a folder that holds no folder,
// its other entries removed on the way, then up through ".." removing each
// emptied folder. Scratch folders remove themselves by path, which cannot reach
// below PATH_MAX.
inline void removeDeepTree(const std::string& root)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << root;
    std::vector<std::string> names; // the folders entered below root, the deepest last
    for (;;) {
        std::string folder;
        DIR* dir = ::fdopendir(::dup(fd));
        ASSERT_NE(dir, nullptr);
        std::vector<std::string> others;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                others.push_back(name);
            else if (folder.empty())
                folder = name; // the others are entered when the walk comes back up here

        }
        ::closedir(dir);
        for (const std::string& name : others)
            ASSERT_EQ(0, ::unlinkat(fd, name.c_str(), 0)) << name;
        if (!folder.empty()) {
            const int child = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(child, 0);
            ::close(fd);
            fd = child;
            names.push_back(folder);
            continue;
        }
        if (names.empty())
            break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR));
        names.pop_back();
    }
    ::close(fd);
}

// The descriptors this process holds open now.
inline int openDescriptorCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        --count; // the listing's own
    }
    return count;
}
