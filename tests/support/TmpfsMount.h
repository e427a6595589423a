#pragma once

#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A small tmpfs mounted on a folder for one scope, standing in for a stick or a
// bind mount inside the tree a test works on. Mounting needs root (CI runs as
// root); `mounted()` says whether it happened, and a test without it says why
// it is skipped.
class TmpfsMount {
public:
    explicit TmpfsMount(std::string at) : at_(std::move(at))
    {
        ::mkdir(at_.c_str(), 0755);
        mounted_ = ::geteuid() == 0 && ::mount("tarvelo-test", at_.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~TmpfsMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    static constexpr const char* skipReason = "mounting a tmpfs needs root (CI runs as root)";

private:
    std::string at_;
    bool mounted_ = false;
};

// A folder bind-mounted on another of the same file system for one scope (the
// way a chroot shows /proc or /dev): same device, only the mount tells it.
class BindMount {
public:
    BindMount(const std::string& from, std::string at) : at_(std::move(at))
    {
        ::mkdir(at_.c_str(), 0755);
        mounted_ = ::geteuid() == 0 && ::mount(from.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};
