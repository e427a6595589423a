// Detached work at the end of an application object and of the process, seen
// from a program of its own (DetachedWorkProbe.cpp).
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace {

struct ProbeRun {
    std::string out;
    int status = -1; // the exit status, -1 when it did not exit
};

ProbeRun runProbe(const std::string& mode)
{
    ProbeRun run;
    FILE* pipe = ::popen((std::string(DETACHED_WORK_PROBE) + " " + mode).c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.out += buffer;
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

TEST(DetachedWorkEnd, AnswersFollowEachApplicationObjectNotItsAddress)
{
    // The second application object sits where the first was: an answer held
    // past the first one's end never runs, the second one's own answers come.
    const ProbeRun run = runProbe("two-apps");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("second answered: yes\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("first answered: no\n"), std::string::npos) << run.out;
}

TEST(DetachedWorkEnd, TheProcessEndsWithoutDestroyingWhatHeldWorkMayRead)
{
    // Work held in the kernel may come back while the process ends: the static
    // objects stay as they are, and the exit status is the one asked for.
    const ProbeRun held = runProbe("held-exit");
    EXPECT_EQ(held.status, 5) << held.out;
    EXPECT_NE(held.out.find("work running: 1\n"), std::string::npos) << held.out;
    EXPECT_EQ(held.out.find("static objects destroyed"), std::string::npos) << held.out;

    // With nothing running the end is the usual one, static objects destroyed.
    const ProbeRun idle = runProbe("idle-exit");
    EXPECT_EQ(idle.status, 5) << idle.out;
    EXPECT_NE(idle.out.find("work running: 0\n"), std::string::npos) << idle.out;
    EXPECT_NE(idle.out.find("static objects destroyed"), std::string::npos) << idle.out;
}

} // namespace
