#pragma once

#include "core/Sys.h"
#include "platform/PrivateTemp.h"
#include "transfer/FileOps.h"
#include "transfer/TransferQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace transfertest {

// A scratch folder under `base` (the temporary folder by default), removed at the end.
class Scratch {
public:
    explicit Scratch(const std::string& base = "/tmp")
    {
        std::string pattern = base + "/tarvelo-transfer-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed in " + base);
        root = pattern;
    }
    ~Scratch() { PrivateTemp::removeTree(root); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& relative) const { return Sys::join(root, relative); }
    std::string root;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline bool exists(const std::string& path) { return Sys::stat(path).has_value(); }

inline void makeDirs(const std::string& path) { ASSERT_EQ(0, std::system(("mkdir -p '" + path + "'").c_str())); }

// A file of `size` bytes whose content tells every block apart.
inline std::string patterned(size_t size, unsigned seed = 1)
{
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

inline void setMtime(const std::string& path, int64_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW));
}

inline bool waitFor(const std::function<bool()>& done, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline TransferJobPtr runJob(TransferQueue& queue, JobKind kind, std::vector<std::string> sources,
                             const std::string& dest)
{
    TransferJobPtr job = queue.enqueue(kind, std::move(sources), dest);
    EXPECT_TRUE(waitFor([&] { return job->isFinished(); })) << "job did not finish";
    return job;
}

// A job's error lines as one text, for failure messages.
inline std::string errorsText(const TransferJobPtr& job) { return job->errors().join(QStringLiteral("\n")).toStdString(); }

// A conflict handler that gives every question the same answer.
inline TransferQueue::ConflictHandler answering(ConflictChoice choice)
{
    return [choice](const TransferJobPtr&, ConflictInfo&) { return choice; };
}

// A clash to answer: the file `name` holding `fresh`, and in the folder "dst"
// a file of the same name holding `old`.
inline void makeClash(const Scratch& s, const std::string& fresh = "new", const std::string& old = "old",
                      const std::string& name = "a.txt")
{
    makeDirs(s.path("dst"));
    writeFile(s.path(name), fresh);
    writeFile(s.path("dst/" + name), old);
}

// Two sources of the same name, "one/x" holding "first" and "two/x" holding
// "second", and an empty folder "dst".
inline void makeSameNamedSources(const Scratch& s)
{
    makeDirs(s.path("one"));
    makeDirs(s.path("two"));
    makeDirs(s.path("dst"));
    writeFile(s.path("one/x"), "first");
    writeFile(s.path("two/x"), "second");
}

// A folder "T" holding the file "plain" and the named pipe "fifo", and an empty folder "dst".
inline void makeTreeWithAPipe(const Scratch& s)
{
    makeDirs(s.path("T"));
    makeDirs(s.path("dst"));
    writeFile(s.path("T/plain"), "plain");
    ASSERT_EQ(0, ::mkfifo(s.path("T/fifo").c_str(), 0644));
}

// Installs a file-operation hook for one test and removes it at the end.
class ScopedHook {
public:
    explicit ScopedHook(FileOps::Hook hook) { FileOps::setHook(std::move(hook)); }
    ~ScopedHook() { FileOps::setHook({}); }
};

// The part files (names ending in ".tarvelo-part") directly in `dir`.
inline std::vector<std::string> partFilesIn(const std::string& dir)
{
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    while (dirent* e = d ? ::readdir(d.get()) : nullptr) {
        const std::string name = e->d_name;
        if (name.ends_with(".tarvelo-part"))
            out.push_back(name);
    }
    return out;
}

// Every file below `root`, as relative path -> content (links as "-> target").
inline std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                             const std::string& rel) {
        std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
        if (!d)
            return;
        while (dirent* e = ::readdir(d.get())) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string full = dir + "/" + name;
            const std::string r = rel.empty() ? name : rel + "/" + name;
            struct stat st {};
            ::lstat(full.c_str(), &st);
            if (S_ISDIR(st.st_mode)) {
                out[r + "/"] = "";
                walk(full, r);
            } else if (S_ISLNK(st.st_mode)) {
                std::string target;
                FileOps::readlink(full, target);
                out[r] = "-> " + target;
            } else {
                out[r] = readFile(full);
            }
        }
    };
    walk(root, "");
    return out;
}

} // namespace transfertest
