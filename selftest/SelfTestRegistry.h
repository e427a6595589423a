#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

// What every self-test check gets: the scratch folder, the result line, the
// external-program runner and bounded waits.
class SelfTestContext {
public:
    explicit SelfTestContext(std::string root) : root_(std::move(root)) {}

    const std::string& root() const { return root_; }
    // The root joined with a relative path ("src/a.txt").
    std::string path(const std::string& relative) const;

    // Prints "ok   label" or "FAIL label" and counts a failure.
    void check(bool passed, const QString& label);
    int failures() const { return failures_; }

    // Runs a program with its standard output discarded and waits for it (at most
    // `timeoutSeconds`); the exit status is not examined.
    void runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::string& workingFolder, double timeoutSeconds = 120);

    // Polls `done` every 20 ms until it holds or `timeoutSeconds` pass; with
    // `serviceEvents` the event loop runs between polls. Returns whether it held.
    bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 120, bool serviceEvents = false);

    // Work to do when the run ends (stopping a queue a group of checks shares).
    void atEnd(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }
    void runCleanups();

private:
    std::string root_;
    int failures_ = 0;
    std::vector<std::function<void()>> cleanups_;
};

using SelfTestCheck = std::function<void(SelfTestContext&)>;

// Each group of checks registers its checks by number from a static object in
// its own file; the run executes them in number order.
struct SelfTestRegistration {
    SelfTestRegistration(int number, SelfTestCheck check);
};

namespace SelfTestRegistry {
struct Entry {
    int number;
    SelfTestCheck check;
};
// Registered checks sorted by number.
std::vector<Entry> checks();
} // namespace SelfTestRegistry

// Writes text to a file atomically (fixtures).
bool writeTextFile(const std::string& path, const std::string& text);
// Reads a whole file as text; empty optional when unreadable.
bool readTextFile(const std::string& path, std::string& out);
