// Taking members out of an archive for the commands that need real files
// (open, open with, copy to the clipboard): the extraction shows how far it
// is, stops when the user asks or leaves the archive, and never fills the
// temporary folder.
#include "InteractionFixture.h"

#include "core/ArchiveExtract.h"
#include "core/ArchiveFixture.h"
#include "core/Fmt.h"
#include "pane/ArchiveView.h"
#include "pane/PaneMenus.h"
#include "pane/StatusLabel.h"
#include "platform/Background.h"
#include "support/ScopedState.h"
#include "support/TestLanguage.h"
#include "support/TmpfsMount.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int64_t MiB = int64_t(1) << 20;

class MemberExtraction : public Interaction {
protected:
    void SetUp() override
    {
        Interaction::SetUp();
        ArchiveExtract::blockWritten = [this](int64_t total) {
            const int n = ++blocks;
            written = total;
            if (n != holdAt)
                return;
            blocks.notify_all();
            released.wait(false);
        };
    }
    void TearDown() override
    {
        release();
        ArchiveExtract::blockWritten = nullptr;
        Interaction::TearDown();
    }
    void release()
    {
        released = true;
        released.notify_all();
    }
    // The regular files below the private extraction root of the temporary
    // folder `tmp`, whatever their names (a part file may be hidden).
    static std::vector<std::filesystem::path> filesIn(const std::string& tmp)
    {
        std::vector<std::filesystem::path> out;
        std::error_code error;
        const std::filesystem::path root =
            std::filesystem::path(tmp) / ("tarvelo-" + std::to_string(::getuid())) / "Tarvelo-archives";
        for (auto it = std::filesystem::recursive_directory_iterator(root, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file() && it->path().filename() != ".lock")
                out.push_back(it->path());
        return out;
    }
    void trigger(const QString& title)
    {
        std::unique_ptr<QMenu> menu(pane->menus()->rowMenu());
        for (QAction* action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    std::atomic<int> blocks{0};
    std::atomic<int64_t> written{0};
    std::atomic<bool> released{false};
    int holdAt = 4; // the block after which the extraction waits for the test
};

// Return on a large member, then a stop: Escape, Backspace out of the archive,
// or a jump to another folder. The progress line shows the member and how far
// it is; after the stop not one more block is written, the part file is gone
// under any name, no alert opens and nothing is opened.
TEST_F(MemberExtraction, ALargeMemberShowsItsProgressAndStopsWithinABlockLeavingNoPart)
{
    const int64_t size = 32 * MiB;
    writeArchive(path("f/big.zip"), Kind::Zip, {file("zeros.bin", std::string(size_t(size), '\0'))});
    struct Case {
        const char* how;
        std::function<void()> stop;
        std::string after; // where the pane stands then
        const char* status; // the status line then; null: not checked
    };
    const Case cases[] = {
        {"Escape", [this] { key(Qt::Key_Escape); }, path("f/big.zip"), "Extraction arrêtée"},
        {"Backspace", [this] { afterLoad([this] { key(Qt::Key_Backspace); }, path("f")); }, path("f"), nullptr},
        {"another folder", [this] { go(path("g")); }, path("g"), nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv tmp("TMPDIR", path(std::string("tmp-") + std::to_string(&c - cases)));
        mkdir(std::string("tmp-") + std::to_string(&c - cases));
        const std::string tmpDir = path(std::string("tmp-") + std::to_string(&c - cases));
        blocks = 0;
        released = false;
        go(path("f/big.zip"));
        bool ended = false;
        pane->archiveView()->onExtracted = [&] { ended = true; };
        pane->table()->setCursorRow(row("zeros.bin"));
        key(Qt::Key_Return);

        // Writing: the part file is there and holds what was written so far.
        ASSERT_TRUE(waitFor([&] { return blocks.load() >= holdAt; }, 30000)) << c.how;
        const std::vector<std::filesystem::path> part = filesIn(tmpDir);
        ASSERT_EQ(part.size(), 1u) << c.how;
        EXPECT_EQ(int64_t(std::filesystem::file_size(part[0])), written.load()) << c.how;
        const QString progress = QStringLiteral("Extraction : zeros.bin — ") + Fmt::size(written.load())
                                 + QStringLiteral(" sur ") + Fmt::size(size) + QStringLiteral(" — Échap arrête");
        EXPECT_TRUE(waitFor([&] { return pane->statusLabel()->fullText() == progress; }, 10000))
            << c.how << ": " << pane->statusLabel()->fullText().toStdString();

        c.stop();
        // What the stop says, before anything else (a reload's count) may
        // take the line.
        if (c.status) {
            EXPECT_EQ(pane->statusLabel()->fullText(), QString::fromUtf8(c.status)) << c.how;
        }
        release();
        ASSERT_TRUE(waitFor([&] { return ended; }, 30000)) << c.how;
        pane->archiveView()->onExtracted = nullptr;
        EXPECT_LE(blocks.load(), holdAt + 1) << c.how << ": the writing went on after the stop";
        EXPECT_TRUE(filesIn(tmpDir).empty()) << c.how << ": " << filesIn(tmpDir).front();
        EXPECT_EQ(pane->path(), c.after) << c.how;
        EXPECT_TRUE(desktop().opened.empty()) << c.how;
        EXPECT_TRUE(dialogs->requests.empty()) << c.how;
        // The line no longer says that an extraction runs.
        EXPECT_FALSE(pane->statusLabel()->fullText().contains(QStringLiteral("Échap"))) << c.how;
    }
}

// The pane goes (its tab is closed) while a member is being extracted: the
// extraction stops with it, leaves no part, and nothing is opened for the pane
// that is gone (whose actions no longer exist).
TEST_F(MemberExtraction, ClosingThePaneStopsItsExtraction)
{
    ScopedEnv tmp("TMPDIR", path("tmp"));
    mkdir("tmp");
    writeArchive(path("f/big.zip"), Kind::Zip, {file("zeros.bin", std::string(size_t(32 * MiB), '\0'))});
    go(path("f/big.zip"));
    pane->table()->setCursorRow(row("zeros.bin"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return blocks.load() >= holdAt; }, 30000));
    ASSERT_EQ(filesIn(path("tmp")).size(), 1u);

    pane.reset();
    release();
    ASSERT_TRUE(Background::pool()->waitForDone(30000));
    QCoreApplication::processEvents();
    EXPECT_LE(blocks.load(), holdAt + 1) << "the writing went on after the pane closed";
    EXPECT_TRUE(filesIn(path("tmp")).empty()) << filesIn(path("tmp")).front();
    EXPECT_TRUE(desktop().opened.empty());
    pane = std::make_unique<FilePane>(options);
    host.current = {pane.get(), other.get()};
}

// Members that take more than the temporary folder has free are refused before
// a byte is written, with the sizes in the user's language; a member that fits
// is opened. A folder counts every file below it.
TEST_F(MemberExtraction, MembersLargerThanTheFreeSpaceAreRefusedBeforeTheyAreWritten)
{
    TmpfsMount small(path("small")); // 4 MiB
    if (!small.mounted())
        GTEST_SKIP() << TmpfsMount::skipReason;
    ScopedEnv tmp("TMPDIR", path("small"));
    holdAt = 1 << 30; // nothing here waits for the test
    writeArchive(path("f/big.zip"), Kind::Zip,
                 {file("zeros.bin", std::string(size_t(8 * MiB), '\0')), file("fits.bin", std::string(size_t(MiB), 'x')),
                  file("box/one", std::string(size_t(3 * MiB), '\0')),
                  file("box/two", std::string(size_t(3 * MiB), '\0'))});
    go(path("f/big.zip"));
    struct Case {
        const char* name;
        bool english;
        bool copy; // through "Copy" (to the clipboard) instead of Return
        const char* refusal; // the alert's text begins so; null: the member is opened
    };
    const Case cases[] = {
        {"zeros.bin", false, false, "Pas assez de place dans le dossier temporaire "},
        {"zeros.bin", true, false, "Not enough room in the temporary folder "},
        {"box", false, true, "Pas assez de place dans le dossier temporaire "},
        {"fits.bin", false, false, nullptr},
    };
    QApplication::clipboard()->setText(QStringLiteral("before"));
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        blocks = 0;
        dialogs->requests.clear();
        desktop().opened.clear();
        bool ended = false;
        pane->archiveView()->onExtracted = [&] { ended = true; };
        selectNames({c.name});
        pane->table()->setCursorRow(row(c.name));
        if (c.copy)
            trigger(QStringLiteral("Copier"));
        else
            key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return ended; }, 30000)) << c.name;
        pane->archiveView()->onExtracted = nullptr;
        if (!c.refusal) {
            EXPECT_EQ(desktop().opened.size(), 1u) << c.name;
            EXPECT_TRUE(dialogs->requests.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(blocks.load(), 0) << c.name << ": written before the refusal";
        EXPECT_TRUE(filesIn(path("small")).empty()) << c.name;
        ASSERT_EQ(dialogs->requests.size(), 1u) << c.name;
        EXPECT_EQ(dialogs->requests[0].message,
                  c.english ? QStringLiteral("Can't extract") : QStringLiteral("Extraction impossible"));
        EXPECT_TRUE(dialogs->requests[0].details.startsWith(QString::fromUtf8(c.refusal)))
            << dialogs->requests[0].details.toStdString();
        EXPECT_TRUE(desktop().opened.empty()) << c.name;
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << c.name;
    }
}

} // namespace
