// Once the event loop has ended, a quit that waits on a thread held in the
// kernel (here a read of a pipe nobody writes, as a status read of a mount that
// stopped answering) still ends the process, with the loop's exit code.
#include "app/QuitDeadline.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits up to `limit` for the child; kills it and reports -1 if it is still there.
int exitStatusWithin(pid_t child, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

TEST(QuitDeadline, AQuitHeldByAThreadThatNeverReturnsEndsWithTheLoopsCode)
{
    for (const int code : {0, 3}) {
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            QuitDeadline::arm(code, std::chrono::milliseconds(200));
            char byte;
            // What tearing down would wait on: this read never returns.
            while (true)
                (void)::read(held[0], &byte, 1);
        }
        const int status = exitStatusWithin(child, std::chrono::seconds(30));
        ::close(held[0]);
        ::close(held[1]);
        ASSERT_NE(status, -1) << "the process was still there after 30 s";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), code);
    }
}

} // namespace
