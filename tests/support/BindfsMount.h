#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <csignal>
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
    // Stops and resumes the process that serves the mount, as a server that
    // stopped answering: every call on the mount waits meanwhile.
    bool stop() { return signalServer(SIGSTOP); }
    bool resume() { return signalServer(SIGCONT); }
    const std::string& skipReason() const { return reason_; }

private:
    // The bindfs process whose arguments end with this mount point.
    pid_t server() const
    {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!number || !cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (args.size() >= 3 && args.front().endsWith("bindfs") && args[args.size() - 2] == QByteArray::fromStdString(at_))
                return pid;
        }
        return -1;
    }
    bool signalServer(int signal)
    {
        const pid_t pid = mounted_ ? server() : -1;
        return pid > 0 && ::kill(pid, signal) == 0;
    }

    std::string at_;
    std::string reason_;
    bool mounted_ = false;
};
