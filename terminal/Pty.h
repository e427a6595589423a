#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

// One child program on a pseudo-terminal, connected to the main thread's event
// loop: every chunk the program writes goes to `onData` as it is read, the end
// of its output is reported once through `onExit`, and `write` queues bytes
// for the program. Nothing here parses terminal data.
//
// Everything runs on the thread that started it (the main thread); a
// QCoreApplication must exist. Callbacks may close or destroy the Pty.
class Pty {
public:
    // argv[0] is the path of the program (not looked up in PATH; a name
    // without a folder is relative to cwd) and also its first argument. The
    // child gets the slave side as its controlling terminal and as standard
    // input, output and error, the given window size (each 0..65535), and the
    // process environment with TERM=xterm-256color, COLORTERM=truecolor and a
    // LANG when none is inherited. Returns nothing when argv is empty or the
    // pseudo-terminal cannot be made. A program that cannot be executed ends at
    // once with status 127 and no output. When cwd cannot be entered the child
    // enters `fallbackCwd` (when given), else it stays in the inherited folder:
    // the folder is tried by the child, so the caller never has to look at it.
    static std::unique_ptr<Pty> start(const std::vector<std::string>& argv, const std::string& cwd, int rows,
                                      int cols, const std::string& fallbackCwd = {});

    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();

    // Stops reading, sends SIGHUP to the child and closes the terminal. The
    // child is reaped as soon as it has exited, without waiting for it here.
    // Safe to call more than once; never calls onExit.
    void close();

    // Queues bytes for the program and sends them as the terminal accepts
    // them, so a large paste never blocks the event loop, even into a program
    // that echoes. Dropped silently when the terminal is closed or fails.
    void write(std::string_view bytes);

    // Stops or resumes reading the program's output (the program then waits
    // when the terminal's buffer is full); the end of the output is noticed
    // only while reading.
    void setReading(bool on);

    // The master descriptor (-1 once closed); the view sets the window size on it.
    int master() const { return master_; }
    // The child's process id; 0 once it has been reaped or signalled by close().
    pid_t pid() const { return pid_; }
    // The error number of a program that could not be executed (known once
    // onExit has been called), else 0.
    int execError() const { return execError_; }
    // Bytes accepted by write() that the terminal has not taken yet.
    size_t pendingWrite() const { return pending_.size() - pendingOffset_; }

    std::function<void(std::string_view)> onData;
    std::function<void()> onExit;

    // The value LANG gets when the environment has none: French when that
    // locale is installed, else the always-present C.UTF-8.
    static std::string defaultLang();
    // The user's login shell: $SHELL, else the account's shell, else /bin/sh.
    static std::string defaultShell();

private:
    Pty() = default;
    void readAvailable();
    void finish();
    void flushWrites();
    void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier);

    void closeExecReport();

    int master_ = -1;
    pid_t pid_ = 0;
    int execReport_ = -1;  // read end of the pipe on which a failed exec leaves its errno
    int execError_ = 0;
    std::unique_ptr<QSocketNotifier> source_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::string pending_;
    size_t pendingOffset_ = 0;
    std::unique_ptr<char[]> readBuffer_;
};
