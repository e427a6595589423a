// A real mount: a WebDAV share served on this machine is connected to through
// the network tool, mounted by gvfs, listed in a pane and unmounted. Run by
// real-mount.sh inside its own D-Bus session; skipped when run alone.
#include "PaneFixture.h"
#include "support/TestLanguage.h"
#include "tools/NetworkMount.h"
#include "tools/NetworkTool.h"

#include <QDir>
#include <algorithm>

class RealMount : public PaneFixture {};

TEST_F(RealMount, WebDavShareIsListedInAPaneThenUnmounted)
{
    const QString url = qEnvironmentVariable("TARVELO_DAV_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "needs a WebDAV server and gvfs in a D-Bus session: run real-mount.sh";
    ScopedLanguage english(true);
    std::vector<QString> said;
    std::string shown;
    NetworkTool::connect(
        url, [&](const QString& text) { said.push_back(text); }, [&](const std::string& path) { shown = path; });
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), QStringLiteral("Connecting…"));
    ASSERT_TRUE(waitFor([&] { return !shown.empty() || said.size() > 1; }, 60000));
    ASSERT_FALSE(shown.empty()) << said.back().toStdString();
    EXPECT_EQ(said.back(), QStringLiteral("Mounted: ") + QString::fromStdString(shown));
    const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    EXPECT_EQ(shown.rfind(runtime + "/gvfs/", 0), 0u) << shown;

    go(shown);
    const std::vector<std::string> listed = names();
    EXPECT_NE(std::find(listed.begin(), listed.end(), "hello.txt"), listed.end());

    int code = -100;
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(url);
    ASSERT_TRUE(target);
    NetworkMount::unmount(NetworkTool::mountUri(*target), [&](int result) { code = result; });
    ASSERT_TRUE(waitFor([&] { return code != -100; }, 30000));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(QDir(QString::fromStdString(shown)).exists(QStringLiteral("hello.txt")));
}

// A share's path is typed as it reads, spaces included: GIO gets it
// percent-encoded and the pane shows the folder it names. (The WebDAV backend
// mounts only a server's root, so the server is mounted first.)
TEST_F(RealMount, APathWithSpacesIsConnectedAsTyped)
{
    // The server under another name than the test above: a mount of its own,
    // since gvfs's FUSE folder of a server unmounted there stays empty when
    // the server is mounted again.
    const QString url = qEnvironmentVariable("TARVELO_DAV_URL").replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    if (url.isEmpty())
        GTEST_SKIP() << "needs a WebDAV server and gvfs in a D-Bus session: run real-mount.sh";
    ScopedLanguage english(true);
    std::vector<QString> said;
    std::string shown;
    const auto connect = [&](const QString& address) {
        said.clear();
        shown.clear();
        NetworkTool::connect(
            address, [&](const QString& text) { said.push_back(text); }, [&](const std::string& path) { shown = path; });
        ASSERT_FALSE(said.empty());
        ASSERT_EQ(said.front(), QStringLiteral("Connecting…"));
        ASSERT_TRUE(waitFor([&] { return !shown.empty() || said.size() > 1; }, 60000));
        ASSERT_FALSE(shown.empty()) << said.back().toStdString();
    };
    connect(url);
    const std::string root = shown;
    const QString typed = url + QStringLiteral("My Share/Sub Folder/");
    connect(typed);
    EXPECT_EQ(shown, root + "/My Share/Sub Folder");
    go(shown);
    EXPECT_EQ(names(), std::vector<std::string>{"deep file.txt"});

    int code = -100;
    const std::optional<NetworkTool::Target> target = NetworkTool::parse(typed);
    ASSERT_TRUE(target);
    EXPECT_TRUE(NetworkTool::mountUri(*target).endsWith(QStringLiteral("/My%20Share/Sub%20Folder/")));
    NetworkMount::unmount(NetworkTool::mountUri(*target), [&](int result) { code = result; });
    ASSERT_TRUE(waitFor([&] { return code != -100; }, 30000));
    EXPECT_EQ(code, 0);
}
