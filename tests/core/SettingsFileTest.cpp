/*
 * Runs the settings store against scratch files and then looks at the disk: content, permissions,
 * links and leftovers. Most tests write a file by hand, point the store at it inside a block,
 * change a setting, call sync, and inspect the result once the block has put the previous store
 * back. Where a message on standard error matters, the capture starts before the store is opened
 * and is read after the block ends. Numbers and nulls are checked by parsing the saved file again
 * with Qt.
 */
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the mode changes. The mode is set with chmod because a mode given at creation would
    // be cut down by the umask.
    std::ofstream(QFile::encodeName(path).toStdString()) << content;
    ::chmod(QFile::encodeName(path).constData(), mode);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky. If stat
    // fails, the zeroed structure makes the result 0.
    return st.st_mode & 07777;
}

// Points the settings at a scratch file for one test, then back.
struct ScratchStore {
    // Member initialisers run before the constructor body, so the old path is read before useStore
    // replaces it.
    QString previous = Settings::storePath();
    explicit ScratchStore(const QString& path) { Settings::useStore(path); }
    ~ScratchStore() { Settings::useStore(previous); }
};

// Standard error, captured into a file while it lives.
struct CapturedStderr {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("stderr.txt"));
    // A duplicate of the real standard error, taken before the constructor body redirects
    // descriptor 2; both restores depend on it.
    int saved = ::dup(2);
    CapturedStderr()
    {
        // Text still buffered from before the capture goes to the real standard error, not into
        // the file.
        std::fflush(stderr);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Ends the capture as well as reading it: buffered text is flushed into the file, then
    // descriptor 2 is restored. Anything printed afterwards, such as a failed expectation, is no
    // longer captured.
    std::string text()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        return readAll(path);
    }
    // Restores once more for the case where text() was never reached, then closes the duplicate.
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
    // The array and the object are never closed, so this does not parse as JSON.
    const std::string broken = "{ \"LeftTabs\": [\"/a\", \n";
    writeFile(file, broken, 0600);
    CapturedStderr err;
    {
        ScratchStore store(file);
        // Nothing can be read from the broken file, so the caller's default comes back.
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 2);
        Settings::set(QStringLiteral("Panes"), 3);
        Settings::sync();
    }
    const std::string said = err.text();
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("tarvelo.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << said;
    EXPECT_EQ(readAll(dir.filePath(kept.front())), broken);
    EXPECT_TRUE(kept.front().contains(QRegularExpression(QStringLiteral("unreadable-\\d{8}-\\d{6}$"))));
    // One newline means one message, although the store was read, changed and synced in between.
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
    // The target is relative, so it is resolved from the folder holding the link and not from the
    // working directory.
    ASSERT_EQ(::symlink("dotfiles/tarvelo.json", QFile::encodeName(link).constData()), 0);
    {
        ScratchStore store(link);
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 1);
        Settings::set(QStringLiteral("Opacity"), 80);
        Settings::sync();
    }
    // lstat describes the link itself. A save that renamed a new file over this path would leave a
    // plain file here and the old content in dotfiles.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    const std::string content = readAll(real);
    EXPECT_NE(content.find("\"Opacity\": 80"), std::string::npos) << content;
    // The file began as 0644, so the save must tighten an existing mode, not just create new files
    // privately.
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

TEST(SettingsFile, ALinkIsFollowedOnlyToARegularFileOfOurs)
{
    // Root can give a file to another user, so only without root may the last case turn into a
    // file of ours.
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        // Makes what the link points at inside `elsewhere`; returns the link's target.
        std::function<QString(const QString& elsewhere)> make;
    };
    const Case cases[] = {
        {"a missing file", [](const QString& e) { return e + QStringLiteral("/missing.json"); }},
        {"a text file",
         [](const QString& e) {
             writeFile(e + QStringLiteral("/notes.txt"), "my notes\n", 0644);
             return e + QStringLiteral("/notes.txt");
         }},
        {"a folder",
         [](const QString& e) {
             QDir().mkpath(e + QStringLiteral("/sub"));
             return e + QStringLiteral("/sub");
         }},
        {"a settings file of another user",
         [](const QString& e) {
             writeFile(e + QStringLiteral("/theirs.json"), "{\"Panes\": 1}\n", 0644);
             // Needs root to hand the file over (CI runs as root); otherwise the
             // case checks a file of ours, which must be written, and says so.
             if (::chown(QFile::encodeName(e + QStringLiteral("/theirs.json")).constData(), 65534, 65534) != 0)
                 std::fprintf(stderr, "note: not root, the other-user case runs as a file of ours\n");
             return e + QStringLiteral("/theirs.json");
         }},
    };
    for (const Case& c : cases) {
        // Each case gets fresh folders, so the leftovers of one cannot show up in the listing of
        // the next.
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(config);
        QDir().mkpath(elsewhere);
        ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
        const QString target = c.make(elsewhere);
        const QString link = config + QStringLiteral("/tarvelo.json");
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        // Hidden entries are included, so a temporary file or a copy set aside next to the target
        // would also show up as a difference.
        const QStringList before = QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // For the missing target this gives an empty string, and the mode below gives 0, so the
        // later comparisons also catch the file being created.
        const std::string content = readAll(target);
        const mode_t targetMode = modeOf(target);
        CapturedStderr err;
        {
            ScratchStore store(link);
            Settings::set(QStringLiteral("Opacity"), 80);
            Settings::sync();
            // The change holds for the run, in memory.
            EXPECT_EQ(Settings::getInt(QStringLiteral("Opacity"), 100), 80) << c.name;
        }
        const std::string said = err.text();
        // The text file is ours too, so ownership alone does not mean that a write is expected;
        // the case name is checked as well.
        const bool ours = QFileInfo(target).ownerId() == ::geteuid() && QFileInfo(target).isFile();
        EXPECT_EQ(modeOf(elsewhere), mode_t(0755)) << c.name;
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
        // Without root the chown failed and the file is still ours, so here the save must go
        // through the link. The checks below, which want an untouched target, do not apply.
        if (ours && !root && std::string(c.name) == "a settings file of another user") {
            EXPECT_NE(readAll(target).find("\"Opacity\": 80"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_EQ(readAll(target), content) << c.name;
        EXPECT_EQ(modeOf(target), targetMode) << c.name;
        EXPECT_NE(said.find("not used"), std::string::npos) << c.name << ": " << said;
    }
}

TEST(SettingsFile, ANullStaysNullAfterASave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarvelo.json"));
    writeFile(file, R"({"Gone": null, "List": [1, null, "x"], "Map": {"k": null}, "Panes": 3})", 0600);
    {
        ScratchStore store(file);
        EXPECT_EQ(Settings::getInt(QStringLiteral("Gone"), 7), 7); // a null reads as absent
        EXPECT_EQ(Settings::getInt(QStringLiteral("Panes"), 2), 3);
        Settings::set(QStringLiteral("Opacity"), 80);
        Settings::sync();
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(saved.readAll()).object();
    // A key that had been dropped would read as undefined, for which isNull is false, so this
    // shows that the key itself survived.
    EXPECT_TRUE(object.value(QStringLiteral("Gone")).isNull());
    EXPECT_EQ(object.value(QStringLiteral("List")).toArray(), QJsonArray({1, QJsonValue::Null, QStringLiteral("x")}));
    EXPECT_TRUE(object.value(QStringLiteral("Map")).toObject().value(QStringLiteral("k")).isNull());
    EXPECT_FALSE(object.value(QStringLiteral("Map")).toObject().value(QStringLiteral("k")).isUndefined());
    EXPECT_EQ(object.value(QStringLiteral("Opacity")).toInt(), 80);
}

// Numbers come back as they were written, whole ones beyond 2^53 included, when
// another setting is saved.
TEST(SettingsFile, NumbersStayAsTheyStoodAfterASave)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarvelo.json"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Next come the two
    // ends of the signed 64-bit range, and 12345678901234567890 lies beyond it.
    const std::vector<std::string> numbers{"0",   "-7",  "42", "1.5", "0.1", "1e300", "9007199254740993",
                                           "-9007199254740993", "123456789012345678", "9223372036854775807",
                                           "-9223372036854775808", "12345678901234567890"};
    std::string list;
    for (const std::string& n : numbers)
        list += (list.empty() ? "" : ", ") + n;
    writeFile(file, R"({"Big": 9007199254740993, "List": [)" + list + R"(], "Map": {"k": 123456789012345678}})", 0600);
    {
        ScratchStore store(file);
        EXPECT_EQ(Settings::value(QStringLiteral("Big")).toLongLong(), 9007199254740993LL);
        Settings::set(QStringLiteral("Opacity"), 80);
        Settings::sync();
    }
    // Qt's own reading and writing of each number, before and after.
    const auto text = [](const QJsonValue& v) { return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact); };
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(readAll(file))).object();
    const QJsonArray saved = object.value(QStringLiteral("List")).toArray();
    ASSERT_EQ(saved.size(), qsizetype(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Each literal is parsed alone by Qt and printed the same way as the saved one, so
        // spelling does not matter, and a number too big for 64 bits need only match what Qt makes
        // of it.
        const QJsonValue typed = QJsonDocument::fromJson(QByteArray::fromStdString("[" + numbers[i] + "]")).array().at(0);
        EXPECT_EQ(text(saved.at(qsizetype(i))), text(typed)) << numbers[i];
    }
    // Compared with fixed text as well: a trip through a double would give 9007199254740992.
    EXPECT_EQ(text(object.value(QStringLiteral("Big"))), "[9007199254740993]");
    EXPECT_EQ(text(object.value(QStringLiteral("Map")).toObject().value(QStringLiteral("k"))), "[123456789012345678]");
}
