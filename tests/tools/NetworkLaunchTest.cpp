// Connecting an address whose scheme is handed to the application registered
// for it: the application gets the address without its password, and the
// status says what came of the launch only once it is known.
#include "platform/DesktopServices.h"
#include "support/EventWait.h"
#include "support/ScopedServices.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

TEST(NetworkOpen, TheApplicationGetsNoPasswordAndTheStatusWaitsForItsAnswer)
{
    const struct {
        bool english;
        const char* typed;
        bool noApplication;
        const char* failure; // the system's words, nullptr when the launch succeeds
        const char* uri;     // handed to the application
        const char* status;
        int beeps;
    } cases[] = {
        {true, "ftp://dave:Zq9Kx7Wv@host/pub", false, nullptr, "ftp://dave@host/pub", "Opened: ftp://dave@host/pub", 0},
        {false, "ftp://dave:Zq9Kx7Wv@host/pub", false, nullptr, "ftp://dave@host/pub", "Ouvert : ftp://dave@host/pub", 0},
        {true, "rdp://dave:Zq9Kx7Wv@desk:3389/x", false, nullptr, "rdp://dave@desk:3389/x", "Opened: rdp://dave@desk:3389/x",
         0},
        {true, "vnc://desk:5901", true, nullptr, "vnc://desk:5901",
         "No app for “vnc://” (remote desktop: install Windows App)", 1},
        {false, "vnc://desk:5901", true, nullptr, "vnc://desk:5901",
         "Aucune appli pour « vnc:// » (bureau à distance : installer Windows App)", 1},
        {true, "ftps://dave:Zq9Kx7Wv@host", false, "Failed to execute child process “ftp-client”\n(No such file)",
         "ftps://dave@host", "Could not open “ftps://dave@host”: Failed to execute child process “ftp-client” (No such file)",
         1},
        {false, "ftps://dave:Zq9Kx7Wv@host", false, "Échec", "ftps://dave@host",
         "Impossible d'ouvrir « ftps://dave@host » : Échec", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ScopedLanguage language(c.english);
        RecordedDesktop recorder;
        recorder->noApplication = c.noApplication;
        if (c.failure)
            recorder->openFails = QString::fromUtf8(c.failure);
        std::vector<QString> said;
        NetworkTool::connect(QString::fromUtf8(c.typed), [&](const QString& text) { said.push_back(text); }, {});
        ASSERT_EQ(recorder->openedUris, std::vector<QString>{QString::fromUtf8(c.uri)});
        EXPECT_TRUE(recorder->opened.empty());
        EXPECT_EQ(said, std::vector<QString>{QString::fromUtf8(c.status)});
        EXPECT_EQ(recorder->beeps, c.beeps);
    }
}

// The real launcher, in a process of its own for each environment (GIO reads the
// desktop entries once per process): a fake application for ftp records the
// command line it was started with.
class NetworkLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directories(dir.file("data/applications"));
        fs::create_directories(dir.file("config"));
        fs::create_directories(dir.file("bin"));
        fs::create_directories(dir.file("none"));
        const std::string app = dir.file("fake-ftp");
        std::ofstream(app) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << ".tmp' && /bin/mv '" << args << ".tmp' '"
                           << args << "'\n";
        ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
        std::ofstream(dir.file("data/applications/tarvelo-fake-ftp.desktop"))
            << "[Desktop Entry]\nType=Application\nName=Fake FTP\nExec=" << app
            << " %u\nMimeType=x-scheme-handler/ftp;\n";
        // Needs a terminal, and none can be found: it cannot start.
        std::ofstream(dir.file("data/applications/tarvelo-fake-ftps.desktop"))
            << "[Desktop Entry]\nType=Application\nName=Fake FTPS\nExec=" << app
            << " %u\nTerminal=true\nMimeType=x-scheme-handler/ftps;\n";
        std::ofstream(dir.file("config/mimeapps.list"))
            << "[Default Applications]\nx-scheme-handler/ftp=tarvelo-fake-ftp.desktop\n"
               "x-scheme-handler/ftps=tarvelo-fake-ftps.desktop\n";
    }

    // The status the helper reached, then the number of beeps.
    QStringList connect(const QString& address)
    {
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the applications of this test: none of the system's.
        env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.file("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(dir.file("config")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(dir.file("none")));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QString::fromStdString(dir.file("none")));
        env.insert(QStringLiteral("PATH"), QString::fromStdString(dir.file("bin")));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(TARVELO_NETWORK_CONNECT_HELPER), {address});
        if (!helper.waitForFinished(120000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
            return {};
        return QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    TempDir dir;
    const std::string args = dir.file("args");
};

TEST_F(NetworkLaunch, TheLaunchedCommandLineHoldsNoPassword)
{
    const QStringList result = connect(QStringLiteral("ftp://dave:S3cretZq9@host/pub"));
    EXPECT_EQ(result, (QStringList{QStringLiteral("Opened: ftp://dave@host/pub"), QStringLiteral("0")}));
    // Started detached: its record comes when it has run.
    ASSERT_TRUE(waitForEvents([&] { return std::ifstream(args).good(); }, 60000));
    QFile recorded(QString::fromStdString(args));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("ftp://dave@host/pub\n"));
}

TEST_F(NetworkLaunch, NothingTakesASchemeWithoutAnApplication)
{
    const QStringList result = connect(QStringLiteral("rdp://dave:S3cretZq9@desk"));
    EXPECT_EQ(result, (QStringList{QStringLiteral("No app for “rdp://” (remote desktop: install Windows App)"),
                                   QStringLiteral("1")}));
}

TEST_F(NetworkLaunch, AnApplicationThatCannotStartIsSaidWithTheSystemsWords)
{
    const QStringList result = connect(QStringLiteral("ftps://dave:S3cretZq9@host/pub"));
    ASSERT_EQ(result.size(), 2) << result.join(QLatin1Char('|')).toStdString();
    const QString prefix = QStringLiteral("Could not open “ftps://dave@host/pub”: ");
    EXPECT_TRUE(result[0].startsWith(prefix)) << result[0].toStdString();
    EXPECT_GT(result[0].size(), prefix.size()) << "the system's words are missing";
    EXPECT_FALSE(result[0].contains(QStringLiteral("S3cret")));
    EXPECT_EQ(result[1], QStringLiteral("1"));
    EXPECT_FALSE(std::ifstream(args).good());
}
