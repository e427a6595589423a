#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A folder shown through bindfs (a FUSE file system) on another for one scope:
// a volume that refuses RENAME_NOREPLACE, as many FUSE and network ones do.
// Needs root and bindfs (apt-get install bindfs); `mounted()` says whether it
// happened and `skipReason()` why not.
class BindfsMount {
public:
    BindfsMount(const std::string& from, std::string at) : at_(std::move(at))
    {
        ::mkdir(from.c_str(), 0755);
        ::mkdir(at_.c_str(), 0755);
        if (::geteuid() != 0) {
            reason_ = "mounting bindfs here needs root (CI runs as root)";
            return;
        }
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty()) {
            reason_ = "bindfs is not installed (apt-get install bindfs)";
            return;
        }
        // bindfs returns once the mount is in place and serves it from a
        // process of its own.
        mounted_ = QProcess::execute(bindfs, {QString::fromStdString(from), QString::fromStdString(at_)}) == 0;
        if (!mounted_)
            reason_ = "bindfs could not mount (no /dev/fuse?)";
    }
    ~BindfsMount()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    BindfsMount(const BindfsMount&) = delete;
    BindfsMount& operator=(const BindfsMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return reason_; }

private:
    std::string at_;
    std::string reason_;
    bool mounted_ = false;
};
