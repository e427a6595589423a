#pragma once

#include <QElapsedTimer>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

// Runs a reference tool's command line through /bin/sh in the same process
// tree as the code it is compared with, and gives its wall time in
// milliseconds (-1 when it could not be started).
inline double timeShell(const std::string& command)
{
    QElapsedTimer timer;
    timer.start();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return double(timer.nsecsElapsed()) / 1e6;
}
