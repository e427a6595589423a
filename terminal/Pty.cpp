#include "terminal/Pty.h"

#include "core/LocalZone.h"
#include "terminal/ChildReaper.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <map>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr size_t readSize = 65536;

// The child's environment: ours, with what a terminal program needs to know.
std::vector<std::string> childEnvironment()
{
    std::map<std::string, std::string> table;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!LocalZone::pinnedEntry().empty() && entry == LocalZone::pinnedEntry())
            continue; // ours, not the user's

        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0)
            continue;
        table.emplace(entry.substr(0, eq), entry.substr(eq + 1));  // the first wins, as for getenv
    }
    table["TERM"] = "xterm-256color";
    table["COLORTERM"] = "truecolor";
    if (!table.count("LANG"))  // an inherited value, even an empty one, stays
        table["LANG"] = Pty::defaultLang();
    std::vector<std::string> out;
    out.reserve(table.size());
    for (const auto& [key, value] : table)
        out.push_back(key + '=' + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Runs in the child between fork and exec: async-signal-safe calls only, on
// data prepared before the fork.
// Closes every descriptor from 3 up, except `keep`.
void closeAllBut(int keep, int maxFd)
{
    const bool ranges = (keep <= 3 || close_range(3, unsigned(keep - 1), 0) == 0)
                        && close_range(unsigned(keep + 1), ~0U, 0) == 0;
    if (ranges)
        return;
    for (int fd = 3; fd < maxFd; ++fd)
        if (fd != keep)
            ::close(fd);
}

[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const char* cwd,
                            const char* fallbackCwd, int maxFd, int execReport)
{
    // The line discipline must know that input is UTF-8 (erasing a
    // multi-byte character takes all its bytes).
    termios attrs;
    if (tcgetattr(STDIN_FILENO, &attrs) == 0) {
        attrs.c_iflag |= IUTF8;
        tcsetattr(STDIN_FILENO, TCSANOW, &attrs);
    }
    // Nothing of ours but the terminal reaches the program, whatever
    // descriptors other code in this process left inheritable. The report
    // pipe is close-on-exec: a program that starts closes it unwritten.
    closeAllBut(execReport, maxFd);
    if (chdir(cwd) != 0 && *fallbackCwd && chdir(fallbackCwd) != 0) {
        // The program starts in the inherited folder.
    }
    execve(path, argv, envp);
    const int error = errno;
    if (::write(execReport, &error, sizeof error) != sizeof error) {
        // The parent then sees an ordinary end.
    }
    _exit(127);
}

} // namespace

std::string Pty::defaultLang()
{
    static const std::string lang = [] {
        if (locale_t french = newlocale(LC_ALL_MASK, "fr_FR.UTF-8", locale_t(nullptr))) {
            freelocale(french);
            return std::string("fr_FR.UTF-8");
        }
        return std::string("C.UTF-8");
    }();
    return lang;
}

std::string Pty::defaultShell()
{
    if (const char* shell = getenv("SHELL"); shell && *shell)
        return shell;
    if (const passwd* account = getpwuid(getuid()); account && account->pw_shell && *account->pw_shell)
        return account->pw_shell;
    return "/bin/sh";
}

std::unique_ptr<Pty> Pty::start(const std::vector<std::string>& argv, const std::string& cwd, int rows, int cols,
                                const std::string& fallbackCwd)
{
    if (argv.empty())
        return nullptr;

    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const std::string path = argv.front();
    const std::string folder = cwd;
    const std::string fallback = fallbackCwd;
    rlimit limit{};
    const int maxFd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? int(std::min<rlim_t>(limit.rlim_cur, 65536))
                          : 65536;

    winsize size{};
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 0, 65535));
    size.ws_col = static_cast<unsigned short>(std::clamp(cols, 0, 65535));

    int report[2];
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return nullptr;
    }
    if (pid == 0)
        execChild(path.c_str(), argp.data(), envp.data(), folder.c_str(), fallback.c_str(), maxFd, report[1]);
    ::close(report[1]);

    std::unique_ptr<Pty> pty(new Pty);
    pty->master_ = master;
    pty->pid_ = pid;
    pty->execReport_ = report[0];
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    pty->readBuffer_ = std::make_unique<char[]>(readSize);

    Pty* self = pty.get();
    pty->source_ = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    QObject::connect(pty->source_.get(), &QSocketNotifier::activated, pty->source_.get(),
                     [self] { self->readAvailable(); });
    pty->writable_ = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
    pty->writable_->setEnabled(false);
    QObject::connect(pty->writable_.get(), &QSocketNotifier::activated, pty->writable_.get(),
                     [self] { self->flushWrites(); });
    return pty;
}

Pty::~Pty()
{
    close();
}

// A notifier may be the one whose signal is running right now (a callback
// closing its Pty): it is disconnected and disabled at once and deleted later.
void Pty::dropNotifier(std::unique_ptr<QSocketNotifier>& notifier)
{
    if (!notifier)
        return;
    QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

void Pty::readAvailable()
{
    const ssize_t n = ::read(master_, readBuffer_.get(), readSize);
    if (n > 0) {
        // A copy: the callback may destroy this Pty, and with it onData.
        if (auto deliver = onData)
            deliver(std::string_view(readBuffer_.get(), size_t(n)));
        return;
    }
    // Linux ends the output with EIO once the child's side has closed.
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        finish();
}

void Pty::setReading(bool on)
{
    if (source_ && source_->isEnabled() != on)
        source_->setEnabled(on);
}

void Pty::closeExecReport()
{
    if (execReport_ >= 0) {
        ::close(execReport_);
        execReport_ = -1;
    }
}

void Pty::finish()
{
    if (!source_)
        return;
    dropNotifier(source_);
    // A child whose exec failed wrote its errno before exiting, so before
    // the terminal's end reached us; a started program left the pipe empty.
    int error = 0;
    if (execReport_ >= 0 && ::read(execReport_, &error, sizeof error) == sizeof error)
        execError_ = error;
    closeExecReport();
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_)
        pid_ = 0;  // its number may now go to another process
    if (auto report = onExit)
        report();
}

void Pty::close()
{
    dropNotifier(source_);
    dropNotifier(writable_);
    closeExecReport();
    if (pid_ > 0) {
        kill(pid_, SIGHUP);
        if (waitpid(pid_, nullptr, WNOHANG) != pid_)
            ChildReaper::reapWhenExited(pid_);
        pid_ = 0;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    pending_.clear();
    pendingOffset_ = 0;
}

void Pty::write(std::string_view bytes)
{
    if (master_ < 0 || bytes.empty())
        return;
    if (pendingOffset_ != 0 && pendingOffset_ >= pending_.size() / 2) {
        pending_.erase(0, pendingOffset_);
        pendingOffset_ = 0;
    }
    const bool idle = pendingWrite() == 0;
    pending_.append(bytes);
    if (idle)
        flushWrites();
}

void Pty::flushWrites()
{
    while (pendingOffset_ < pending_.size()) {
        const ssize_t n = ::write(master_, pending_.data() + pendingOffset_, pending_.size() - pendingOffset_);
        if (n > 0) {
            pendingOffset_ += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The program is not reading: go on when the terminal has room.
            if (writable_)
                writable_->setEnabled(true);
            return;
        }
        break;  // a failed terminal drops the rest, as a failed write would
    }
    pending_.clear();
    pendingOffset_ = 0;
    if (writable_)
        writable_->setEnabled(false);
}
