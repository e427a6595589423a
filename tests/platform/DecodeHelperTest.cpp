#include "platform/DecodeHelper.h"
#include "support/EventWait.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// The requests go to the stand-in helper (FakeDecoder.cpp), and the build's own
// helper is in place again afterwards.
class DecodeHelperTest : public ::testing::Test {
protected:
    void SetUp() override { DecodeHelper::setProgram(TARVELO_FAKE_DECODER); }
    void TearDown() override
    {
        ::unsetenv("FAKE_DECODER_HARD_LIMIT");
        DecodeHelper::setProgram(TARVELO_DECODER);
    }
    static DecodeHelper::Request request(const std::string& what, qint64 memory = 256LL << 20)
    {
        DecodeHelper::Request r;
        r.job = DecodeHelper::Job::mediaDescription;
        r.path = what;
        r.memoryLimit = memory;
        r.timeLimitMs = 120000;
        return r;
    }
};

// A burst of requests (a folder of pictures scrolled through, both previews, the
// media column) runs in at most four helpers; the others wait their turn and
// are all answered.
TEST_F(DecodeHelperTest, ABurstOfRequestsRunsInAFewHelpersAndTheRestWait)
{
    QTemporaryDir dir;
    const std::string hold = "hold:" + dir.path().toStdString();
    constexpr int requests = 12, atOnce = 4;
    std::vector<std::optional<DecodeHelper::Reply>> replies(requests);
    std::vector<std::thread> threads;
    for (int i = 0; i < requests; ++i)
        threads.emplace_back([&, i] { replies[size_t(i)] = DecodeHelper::run(request(hold)); });
    // However the test ends, the helpers are let go and the requests end.
    struct Release {
        QString go;
        std::vector<std::thread>& threads;
        void now()
        {
            std::fclose(std::fopen(go.toLocal8Bit().constData(), "w"));
            for (std::thread& t : threads)
                t.join();
            threads.clear();
        }
        ~Release() { now(); }
    } release{dir.filePath(QStringLiteral("go")), threads};
    // Four helpers hold their request and eight requests wait.
    const auto holding = [&] { return QDir(dir.path()).entryList(QDir::Files).size(); };
    const bool settled = waitForEvents(
        [&] { return holding() == atOnce && DecodeHelper::queued() == requests - atOnce; }, 60000);
    EXPECT_TRUE(settled) << holding() << " helpers holding, " << DecodeHelper::queued() << " requests waiting";
    EXPECT_EQ(holding(), atOnce);
    release.now();
    std::set<QString> helpers;
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->texts.size(), 2);
        helpers.insert(reply->texts[0]);
        EXPECT_LE(reply->texts[1].toInt(), atOnce);
    }
    EXPECT_LE(helpers.size(), size_t(atOnce));
    EXPECT_EQ(DecodeHelper::queued(), 0);
}

// A helper that ends after its reply (it kept too much memory) is waited for at
// once: no zombie is left behind until some later request.
TEST_F(DecodeHelperTest, AHelperThatEndsAfterItsReplyLeavesNoZombie)
{
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(request("grow", 2LL << 30));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->texts.size(), 1) << reply->texts.join(u'|').toStdString();
    const pid_t pid = pid_t(reply->texts[0].toInt());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1) << "helper " << pid << " is still there, or a zombie";
    EXPECT_EQ(errno, ESRCH);
    // The next request gets a helper that works.
    const std::optional<DecodeHelper::Reply> next = DecodeHelper::run(request("pid"));
    ASSERT_TRUE(next);
    EXPECT_NE(next->texts.value(0), reply->texts[0]);
}

// A session whose hard address-space limit is finite: the helper's bound is
// set as its soft limit below that hard limit, which stays as it was.
TEST_F(DecodeHelperTest, TheMemoryBoundHoldsUnderAFiniteHardLimit)
{
    const qint64 hard = 64LL << 30, allowance = 256LL << 20;
    ::setenv("FAKE_DECODER_HARD_LIMIT", std::to_string(hard).c_str(), 1);
    DecodeHelper::setProgram(TARVELO_FAKE_DECODER); // a fresh helper, started with that limit
    const std::optional<DecodeHelper::Reply> reply = DecodeHelper::run(request("limits", allowance));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->texts.size(), 4) << reply->texts.join(u'|').toStdString();
    const qint64 soft = reply->texts[1].toLongLong(), space = reply->texts[3].toLongLong();
    EXPECT_EQ(reply->texts[2], QString::number(hard));
    EXPECT_GE(soft, space);
    EXPECT_LE(soft, space + allowance);
    // The helper serves the next request under the same hard limit.
    const std::optional<DecodeHelper::Reply> again = DecodeHelper::run(request("limits", allowance));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->texts.value(0), reply->texts[0]);
    EXPECT_EQ(again->texts.value(2), QString::number(hard));
}

// A helper program that is not there: nothing is decoded, and the failure
// names the program and the system's reason until a start succeeds.
TEST_F(DecodeHelperTest, AMissingProgramIsNamedUntilOneStarts)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath(QStringLiteral("tarvelo-decode")).toStdString();
    DecodeHelper::setProgram(missing);
    EXPECT_FALSE(DecodeHelper::run(request("pid")));
    const std::optional<DecodeHelper::StartFailure> failure = DecodeHelper::startFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->program, missing);
    EXPECT_EQ(failure->error, ENOENT);
    DecodeHelper::setProgram(TARVELO_FAKE_DECODER);
    EXPECT_TRUE(DecodeHelper::run(request("pid")));
    EXPECT_FALSE(DecodeHelper::startFailure());
}

} // namespace
