/*
 * Drives the checksum window through its own widgets, from the paths given to it to the rows,
 * status line, clipboard and cache. The files are hashed on a background pool, so a test opens the
 * window, runs the event loop until no row shows the waiting mark, and only then reads results.
 * Typed sums are compared with finished rows, and Copy writes one line per readable file. Two
 * tests change files while they are read, one through the window and one on the engine alone, to
 * see when a result may be cached.
 */
#include "OneLineNames.h"
#include "ToolWindows.h"
#include "support/ScopedServices.h"
#include "core/Sys.h"
#include "platform/Background.h"
#include "platform/DialogService.h"
#include "support/EventWait.h"
#include "support/ScopedSettings.h"
#include "support/TestLanguage.h"
#include "tools/Checksum.h"
#include "tools/ChecksumTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Digests written out in full, so the expected values come neither from the code under test nor
// from Qt's hash. The two others are the digests of zero bytes.
const QString md5Bonjour = QStringLiteral("f02368945726d5fc2a14eb576f7276c0");
const QString md5Empty = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
const QString shaEmpty = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

class ChecksumToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedDialogs dialogs;

    // The list of open tool windows is shared by all tests, and one left open would upset the
    // checks on its size.
    void TearDown() override { closeToolWindows(); }
    std::string file(const std::string& name, const std::string& content)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string folder(const std::string& name)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path;
    }
    // Opens the window and waits until it has its rows.
    ChecksumTool* open(const std::vector<std::string>& paths)
    {
        // show() returns before the window exists, so the helper waits for the list of windows to
        // grow and takes the last one. The result is null after five seconds without a window;
        // otherwise it belongs to the window and must not be used once that has closed.
        const size_t before = ToolWindow::open().size();
        ChecksumTool::show(paths);
        if (!waitForEvents([&] { return ToolWindow::open().size() > before; }, 5000))
            return nullptr;
        return ToolWindow::open().back()->kept<ChecksumTool>();
    }
    // A row waits as long as its MD5 column holds "…". An unreadable file counts as done, because
    // its column then holds a word instead, so tests that need every sum also check the size of
    // sums.
    static bool done(ChecksumTool* tool)
    {
        for (const QStringList& row : tool->list->rows())
            if (row.value(1) == QStringLiteral("…"))
                return false;
        return true;
    }
};

TEST_F(ChecksumToolTest, OnlyFoldersGiveTheNoticeAndNoWindow)
{
    const std::string a = folder("d1");
    const std::string b = folder("d2");
    ::symlink(a.c_str(), (dir.path().toStdString() + "/to-d1").c_str());
    // The link to a folder is dropped like the folders themselves, which leaves no file to show.
    ChecksumTool::show({a, b, dir.path().toStdString() + "/to-d1"});
    ASSERT_TRUE(waitForEvents([&] { return !dialogs->requests.empty(); }, 5000));
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Sommes de contrôle"));
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("Sélectionnez un ou plusieurs fichiers."));
    EXPECT_EQ(dialogs->requests[0].style, Platform::AlertRequest::Style::informational);
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST_F(ChecksumToolTest, RowsFilesUnreadableEmptyAndCache)
{
    const std::string a = file("a.txt", "bonjour");
    const std::string empty = file("vide", "");
    const std::string missing = dir.path().toStdString() + "/gone.txt";
    // The rows keep the order of the paths given, so with the folder gone they are a.txt, gone.txt
    // and vide.
    ChecksumTool* tool = open({folder("sub"), a, missing, empty});
    ASSERT_TRUE(tool);
    ToolWindow* window = ToolWindow::open().back();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Sommes de contrôle MD5 / SHA-256"));
    EXPECT_EQ(window->autosaveName(), QStringLiteral("TarveloChecksum"));
    ASSERT_EQ(tool->list->rows().size(), 3u); // the folder is dropped
    ASSERT_TRUE(waitForEvents([&] { return done(tool); }, 5000));

    const auto& rows = tool->list->rows();
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("a.txt"), md5Bonjour, QString::fromLatin1(QCryptographicHash::hash("bonjour", QCryptographicHash::Sha256).toHex())}));
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("gone.txt"), QStringLiteral("illisible"), QString()}));
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("vide"), md5Empty, shaEmpty}));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Terminé."));
    // Only readable files have an entry here, so its indexes are not row numbers: "vide" is row 2
    // but sums[1].
    ASSERT_EQ(tool->sums.size(), 2u);

    // Stored in the cache under the file's own date; the unreadable path is not.
    const std::optional<Checksum::Entry> entry = Checksum::entry(a);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->md5, md5Bonjour);
    EXPECT_EQ(entry->date, Sys::stat(a)->mtime);
    EXPECT_FALSE(Checksum::entry(missing));

    // Copy: one line per readable file, none for the unreadable one, through the button.
    QTest::mouseClick(tool->copyButton, Qt::LeftButton);
    // Lines are joined by a line feed and the last one has none. The unreadable row leaves no
    // blank line between the two.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              md5Bonjour + "  " + rows[0][2] + "  a.txt\n" + md5Empty + "  " + shaEmpty + "  vide");
}

TEST_F(ChecksumToolTest, NamesShowOnOneLineAndKeepTheirBytes)
{
    std::vector<std::string> paths;
    for (const OneLineName& name : oneLineNames())
        paths.push_back(file(name.bytes, ""));
    ChecksumTool* tool = open(paths);
    ASSERT_TRUE(tool);
    // An unreadable file would also end its wait, so the count of sums proves that each of these
    // names was opened by its real bytes.
    ASSERT_TRUE(waitForEvents([&] { return done(tool) && tool->sums.size() == paths.size(); }, 5000));
    ASSERT_EQ(tool->list->rows().size(), oneLineNames().size());
    for (size_t i = 0; i < oneLineNames().size(); ++i) {
        EXPECT_EQ(tool->list->rows()[i], (QStringList{oneLineNames()[i].shown, md5Empty, shaEmpty}));
        EXPECT_EQ(tool->sums[i].path, paths[i]);
    }
}

// At the window's first size every sum is whole in its column, not cut.
TEST_F(ChecksumToolTest, EverySumIsWholeAtTheDefaultSize)
{
    // A frame saved under the window's autosave name would set its size, and the test is about the
    // first one. The former value is back when the scope ends.
    ScopedSetting noSavedFrame(QStringLiteral("TarveloChecksum"), QVariant());
    ChecksumTool* tool = open({file("vide", "")});
    ASSERT_TRUE(tool);
    ASSERT_TRUE(waitForEvents([&] { return done(tool); }, 5000));
    ToolWindow* window = ToolWindow::open().back();
    // Column widths and cell rectangles are read from the laid out view, so the window has to be
    // on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTableView* view = tool->list->view();
    const QFontMetrics metrics(view->font());
    for (int column : {1, 2}) {
        const QString sum = tool->list->rows()[0][column];
        const QRect cell = view->visualRect(tool->list->model().index(0, column));
        // The text is measured in the table's own font, with 8 pixels more for the space around
        // it. Column 1 holds 32 hex digits and column 2 holds 64.
        EXPECT_GE(cell.width(), metrics.horizontalAdvance(sum) + 8) << "column " << column;
        EXPECT_LE(cell.right(), view->viewport()->width()) << "column " << column << " runs past the table";
        EXPECT_GE(cell.left(), 0);
    }
}

TEST_F(ChecksumToolTest, CopyWritesOneLinePerFileWithNamesAsBytes)
{
    // A line feed, a carriage return and a backslash are escaped and mark the
    // line; names that are not UTF-8 keep their own bytes, so two of them stay apart.
    struct Case {
        std::string name;
        std::string shown; // the name as it ends the copied line
        bool escaped;
    };
    // The backslash itself is doubled, so an escaped line feed cannot be confused with a name that
    // really holds a backslash and an n. The fourth name ends in one backslash and a line feed and
    // is shown with two backslashes followed by \n.
    const std::vector<Case> cases = {
        {"plain.txt", "plain.txt", false},
        {"two\nlines", "two\\nlines", true},
        {"back\\slash", "back\\\\slash", true},
        {"both\\\n", "both\\\\\\n", true},
        {"carriage\rreturn", "carriage\\rreturn", true},
        {"ends\r", "ends\\r", true},
        {"latin-\xe9", "latin-\xe9", false},
        {"latin-\xe8", "latin-\xe8", false},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(file(c.name, "bonjour"));
    ChecksumTool* tool = open(paths);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(waitForEvents([&] { return done(tool) && tool->sums.size() == cases.size(); }, 5000));
    QTest::mouseClick(tool->copyButton, Qt::LeftButton);

    const QByteArray sha = QCryptographicHash::hash("bonjour", QCryptographicHash::Sha256).toHex();
    std::string expected;
    for (const Case& c : cases) {
        if (!expected.empty())
            expected += '\n';
        // The mark is a single backslash before the MD5 sum. It is there only when the name was
        // changed, so plain.txt and the two latin names start directly with the digest.
        expected += (c.escaped ? "\\" : "") + md5Bonjour.toStdString() + "  " + sha.toStdString() + "  " + c.shown;
    }
    // The raw bytes are compared, not the clipboard's text(): a lone \xe9 or \xe8 is not valid
    // UTF-8, and decoding would turn both names into the same replacement character.
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->data(QStringLiteral("text/plain")).toStdString(), expected);
}

// What Copy puts on the clipboard is read back by md5sum -c and sha256sum -c
// (each given its own sum of every line), also for names that hold a carriage
// return, a line feed or a backslash.
TEST_F(ChecksumToolTest, CopiedLinesAreCheckedByTheCommandLineTools)
{
    const std::vector<std::string> names = {"plain", "ends\r", "carriage\rreturn", "two\nlines", "back\\slash",
                                            "all\\\r\n"};
    std::vector<std::string> paths;
    // Each content holds the file's own name, so a sum written beside the wrong name makes the
    // check fail.
    for (const std::string& name : names)
        paths.push_back(file(name, "contenu de " + name));
    ChecksumTool* tool = open(paths);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(waitForEvents([&] { return done(tool) && tool->sums.size() == names.size(); }, 20000));
    QTest::mouseClick(tool->copyButton, Qt::LeftButton);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    // Splitting on line feeds works only because those inside names are escaped. A raw one would
    // give more lines than files, which the next check catches.
    const QList<QByteArray> lines = copied->data(QStringLiteral("text/plain")).split('\n');
    ASSERT_EQ(size_t(lines.size()), names.size());

    // "[\\]md5  sha256  name" becomes "[\\]md5  name" and "[\\]sha256  name".
    QByteArray md5Lines, shaLines;
    for (const QByteArray& line : lines) {
        // Offsets count from the first digit: MD5 at 0, SHA-256 at 32 + 2 = 34, the name at 34 +
        // 64 + 2 = 100. A marked line has them all one further on, and its mark is put before both
        // lines made from it.
        const qsizetype at = line.startsWith('\\') ? 1 : 0;
        const QByteArray mark = line.left(at);
        ASSERT_GE(line.size(), at + 32 + 2 + 64 + 2) << line.toStdString();
        const QByteArray name = line.mid(at + 32 + 2 + 64 + 2);
        md5Lines += mark + line.mid(at, 32) + "  " + name + '\n';
        shaLines += mark + line.mid(at + 34, 64) + "  " + name + '\n';
    }
    for (const auto& [program, sums] : {std::pair{"md5sum", md5Lines}, std::pair{"sha256sum", shaLines}}) {
        SCOPED_TRACE(program);
        QProcess check;
        // The copied lines hold bare names, so the programs have to run in the folder of the
        // files.
        check.setWorkingDirectory(dir.path());
        // With --strict a badly formed line also makes the exit code non-zero, where it would
        // otherwise give only a warning. The dash reads the list from standard input.
        check.start(QString::fromLatin1(program), {QStringLiteral("--check"), QStringLiteral("--strict"), QStringLiteral("-")});
        ASSERT_TRUE(check.waitForStarted(10000));
        check.write(sums);
        // The program reads until the end of its input, so without this it would wait on and the
        // test would run into its time limit.
        check.closeWriteChannel();
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString() << check.readAllStandardOutput().toStdString();
        EXPECT_EQ(check.readAllStandardOutput().count(": OK\n"), qsizetype(names.size()));
    }
}

TEST_F(ChecksumToolTest, TypingASumColoursTheMatchingRows)
{
    ScopedLanguage english(true);
    const std::string a = file("a.txt", "bonjour");
    const std::string b = file("b.txt", "bonjour");
    const std::string c = file("c.txt", "autre");
    ChecksumTool* tool = open({a, b, c});
    ASSERT_TRUE(tool);
    ASSERT_TRUE(waitForEvents([&] { return done(tool); }, 5000));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Done."));

    // Every keystroke compares; a prefix matches nothing.
    QTest::keyClicks(tool->expected, md5Bonjour.left(10));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("No file matches."));
    EXPECT_EQ(tool->status->color(), UI::red());
    EXPECT_TRUE(tool->list->model().colors().isEmpty());
    QTest::keyClicks(tool->expected, md5Bonjour.mid(10));
    // Both identical files turn green; the status names the lower one.
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Match (MD5 : b.txt)"));
    EXPECT_EQ(tool->status->color(), UI::green());
    EXPECT_EQ(tool->list->model().colors().keys().size(), 2);
    EXPECT_TRUE(tool->list->model().colors().contains(0));
    EXPECT_TRUE(tool->list->model().colors().contains(1));

    // Clearing the field keeps the last text, in grey, and removes the colours.
    tool->expected->selectAll();
    // One key empties the whole field. Deleting digit by digit would pass through prefixes, and
    // each of them would replace the status text that has to stay.
    QTest::keyClick(tool->expected, Qt::Key_Backspace);
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Match (MD5 : b.txt)"));
    EXPECT_EQ(tool->status->color(), UI::secondaryColor());
    EXPECT_TRUE(tool->list->model().colors().isEmpty());

    // A pasted SHA-256 sum in capitals with dashes and spaces.
    const QString sha = tool->list->rows()[2][2].toUpper();
    // The same clean-up as for any typed text makes this match: the dash after eight digits, the
    // spaces and the capitals do not count.
    tool->expected->setText(QStringLiteral("  ") + sha.left(8) + QStringLiteral("-") + sha.mid(8) + QStringLiteral("\n"));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("Match (SHA-256 : c.txt)"));
    EXPECT_EQ(tool->list->model().colors().keys(), QList<int>{2});
}

TEST_F(ChecksumToolTest, ASumPastedEarlyNeverMatchesWaitingRowsAndCopyIsEmpty)
{
    // A large sparse file keeps the second row waiting for a while.
    const std::string a = file("a.txt", "bonjour");
    const std::string big = dir.path().toStdString() + "/big";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        // The file has a length of 8 GiB but takes almost no disk space. Reading it still takes
        // long, and as it comes first in the list, a.txt behind it stays waiting.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 33), 0);
        ::close(fd);
    }
    ChecksumTool* tool = open({big, a});
    ASSERT_TRUE(tool);
    // This is the right sum for a.txt, but its row has no digest yet and must stay uncoloured.
    tool->expected->setText(md5Bonjour);
    EXPECT_TRUE(tool->list->model().colors().isEmpty());
    tool->copyAll();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

    // Progress shows a percentage of the opened size while the big file is read.
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText().endsWith(QStringLiteral(" %")); }, 5000));
    EXPECT_TRUE(tool->status->fullText().startsWith(QStringLiteral("big : ")));

    // Closing mid-run: the token is set, the worker leaves within a chunk, and
    // nothing more reaches the (freed) tool.
    CancelTokenPtr token = tool->token;
    QPointer<ChecksumTool> watch(tool);
    ToolWindow::open().back()->close();
    EXPECT_TRUE(token->isCancelled());
    // Two seconds are far less than 8 GiB need, so the pool can be idle by then only if the worker
    // stopped early.
    EXPECT_TRUE(Background::pool()->waitForDone(2000));
    EXPECT_TRUE(waitForEvents([&] {
        // Deferred deletes may stay pending while events are merely processed in a loop, so they
        // are delivered by hand here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watch.isNull();
    }, 2000));
    EXPECT_FALSE(Checksum::entry(a)); // the second file was never started
    EXPECT_FALSE(Checksum::entry(big));
}

TEST_F(ChecksumToolTest, AFileChangedWhileHashedIsShownButNotCached)
{
    const std::string path = dir.path().toStdString() + "/growing";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        // 512 MiB leave enough reading time for the file to grow to 768 MiB before the end is
        // reached.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 29), 0);
        ::close(fd);
    }
    ChecksumTool* tool = open({path});
    ASSERT_TRUE(tool);
    // The deadlines guard against a hang only: 768 MiB are hashed on a machine
    // that may be busy with much else.
    ASSERT_TRUE(waitForEvents([&] { return tool->status->fullText().endsWith(QStringLiteral(" %")); }, 60000));
    // Another 256 MiB appear while the file is read: the percentage is of the
    // size that was opened and stops at 100.
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(::ftruncate(fd, (off_t(1) << 29) + (off_t(1) << 28)), 0);
        ::close(fd);
    }
    int highest = 0;
    ASSERT_TRUE(waitForEvents([&] {
        const QString text = tool->status->fullText();
        // The number is the second field from the end, counted by spaces: "growing : 42 %" gives
        // 42. Counting from the end keeps this right for file names that hold spaces.
        if (text.endsWith(QStringLiteral(" %")))
            highest = std::max(highest, text.section(QLatin1Char(' '), -2, -2).toInt());
        return done(tool);
    }, 300000));
    // Measured against the opened 512 MiB, a read of all 768 MiB would show 150.
    EXPECT_LE(highest, 100);
    EXPECT_EQ(tool->list->rows()[0].value(1).size(), 32); // shown
    EXPECT_EQ(tool->sums.size(), 1u);
    EXPECT_FALSE(Checksum::entry(path)); // but not cached
}

// The engine's stability flag, which decides whether the window caches a result.
TEST_F(ChecksumToolTest, ChangesDuringHashingAreNotStable)
{
    // Three chunks, so that a change made after the first report falls while data is still to be
    // read.
    const std::string content(size_t(3 * Checksum::chunkSize), 'x');
    struct Case {
        const char* name;
        std::function<void(const std::string&)> during; // run after the first chunk
        bool stable;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const std::string&) {}, true},
        {"appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }, false},
        {"rewritten in place", [](const std::string& p) {
             // One byte is overwritten and the length stays the same, so the size cannot give the
             // change away. The date is then set to one second after the epoch, which differs from
             // the opened one however coarse the file system's clock is.
             const int fd = ::open(p.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "y", 1, 5), 1);
             const timespec t[2] = {{1, 0}, {1, 0}};
             ::futimens(fd, t);
             ::close(fd);
         }, false},
        {"replaced", [this](const std::string& p) {
             // Size and content are equal here and the opened file is left alone by the rename.
             // Only the path now leads to another file, so looking at the open descriptor's data
             // would not show it.
             const std::string other = file("other", std::string(size_t(3 * Checksum::chunkSize), 'x'));
             ::rename(other.c_str(), p.c_str());
         }, false},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name, content);
        bool first = true;
        int64_t opened = -1;
        const auto sums = Checksum::compute(path, nullptr, [&](int64_t) {
            // exchange returns true once and leaves false behind, so the change is made after the
            // first chunk only.
            if (std::exchange(first, false))
                c.during(path);
        }, [&](int64_t size) { opened = size; });
        // A change does not make the computation fail: the sums come back and only their flag
        // differs. Both sizes stay at the opened 3145728 bytes, also for the file that gained
        // four.
        ASSERT_TRUE(sums) << c.name;
        EXPECT_EQ(sums->stable, c.stable) << c.name;
        EXPECT_EQ(opened, int64_t(content.size())) << c.name;
        EXPECT_EQ(sums->size, int64_t(content.size())) << c.name;
    }
}

} // namespace
