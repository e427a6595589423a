#pragma once

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Small fixture helpers shared by the tests.
inline void writeFile(const std::string& path, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t n = ::write(fd, data.data(), data.size());
    ::close(fd);
}

// Writes `data` to `root`/`relative`, making the folders on the way; returns the path.
inline std::string writeBelow(const std::string& root, const std::string& relative, const std::string& data)
{
    const std::string path = root + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// Runs `body` in a child process that has given up root for "nobody" (uid 65534),
// so permission refusals happen for real even when the tests run as root. Returns
// the child's exit status (the body's result), or -1 when it could not run.
inline int runAsNobody(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::getuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
