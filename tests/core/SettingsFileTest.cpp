#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string readAll(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).toStdString());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const QString& path, const std::string& content, mode_t mode)
{
    std::ofstream(QFile::encodeName(path).toStdString()) << content;
    ::chmod(QFile::encodeName(path).constData(), mode);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Points the settings at a scratch file for one test, then back.
struct ScratchStore {
    QString previous = Settings::storePath();
    explicit ScratchStore(const QString& path) { Settings::useStore(path); }
    ~ScratchStore() { Settings::useStore(previous); }
};

// Standard error, captured into a file while it lives.
struct CapturedStderr {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("stderr.txt"));
    int saved = ::dup(2);
    CapturedStderr()
    {
        std::fflush(stderr);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    std::string text()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        return readAll(path);
    }
    ~CapturedStderr()
    {
        ::dup2(saved, 2);
        ::close(saved);
    }
};

} // namespace

TEST(SettingsFile, AnUnreadableFileIsKeptAsideUnderADatedNameAndReportedOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarvelo.json"));
    const std::string broken = "{ \"LeftTabs\": [\"/a\", \n";
    writeFile(file, broken, 0600);
    CapturedStderr err;
    {
        ScratchStore store(file);
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 2);
        Settings::set(QStringLiteral("Panes"), 3);
        Settings::sync();
    }
    const std::string said = err.text();
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("tarvelo.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << said;
    EXPECT_EQ(readAll(dir.filePath(kept.front())), broken);
    EXPECT_TRUE(kept.front().contains(QRegularExpression(QStringLiteral("unreadable-\\d{8}-\\d{6}$"))));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(kept.front().toStdString()), std::string::npos) << said;
    // The new file holds the new value and is read back as usual.
    {
        ScratchStore again(file);
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 3);
    }
}

TEST(SettingsFile, ALinkedFileIsWrittenThroughTheLinkAndAlwaysPrivate)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("dotfiles")));
    const QString real = dir.filePath(QStringLiteral("dotfiles/tarvelo.json"));
    const QString link = dir.filePath(QStringLiteral("tarvelo.json"));
    writeFile(real, "{\"Panes\": 1}\n", 0644);
    ASSERT_EQ(::symlink("dotfiles/tarvelo.json", QFile::encodeName(link).constData()), 0);
    {
        ScratchStore store(link);
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 1);
        Settings::set(QStringLiteral("Opacity"), 80);
        Settings::sync();
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string content = readAll(real);
    EXPECT_NE(content.find("\"Opacity\": 80"), std::string::npos) << content;
    EXPECT_EQ(modeOf(real), mode_t(0600));

    // A plain file someone made readable by all becomes private at the next write.
    const QString plain = dir.filePath(QStringLiteral("plain.json"));
    writeFile(plain, "{}\n", 0644);
    {
        ScratchStore store(plain);
        Settings::set(QStringLiteral("Panes"), 2);
        Settings::sync();
    }
    EXPECT_EQ(modeOf(plain), mode_t(0600));
}
