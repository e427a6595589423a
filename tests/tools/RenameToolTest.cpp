#include "OneLineNames.h"
#include "ToolWindows.h"
#include "support/ScopedServices.h"
#include "core/Sys.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "support/EventWait.h"
#include "support/Fixtures.h"
#include "support/TestLanguage.h"
#include "tools/RenameTool.h"
#include "tools/SimpleTable.h"
#include "tools/ToolLabel.h"
#include "tools/ToolWindow.h"
#include "tools/UI.h"
#include "transfer/FileOps.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class RenameToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    RecordedDesktop desktop;
    int done = 0;

    void TearDown() override
    {
        FileOps::setHook({});
        closeToolWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::vector<std::string> make(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& n : names) {
            writeFile(at(n), n);
            paths.push_back(at(n));
        }
        return paths;
    }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const QString& n : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }
    RenameTool* open(const std::vector<std::string>& paths, QObject* owner = nullptr)
    {
        const size_t before = ToolWindow::open().size();
        RenameTool::show(paths, [this] { ++done; }, owner);
        if (ToolWindow::open().size() == before)
            return nullptr;
        ToolWindow* window = ToolWindow::open().back();
        window->activateWindow();
        RenameTool* tool = window->kept<RenameTool>();
        if (!QTest::qWaitForWindowActive(window) || !settle(tool))
            return nullptr;
        return tool;
    }
    static bool settle(RenameTool* tool)
    {
        return waitForEvents([&] { return tool->idle(); }, 5000);
    }
    static QStringList column(RenameTool* tool, int c)
    {
        QStringList out;
        for (const QStringList& row : tool->list->rows())
            out << row.value(c);
        return out;
    }
    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
};

TEST_F(RenameToolTest, NothingSelectedGivesTheNotice)
{
    RenameTool::show({}, [this] { ++done; });
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Renommage en masse"));
    EXPECT_EQ(dialogs->requests[0].details, QStringLiteral("Sélectionnez les éléments à renommer."));
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST_F(RenameToolTest, OpensWithTheUnchangedPreview)
{
    RenameTool* tool = open(make({"a.txt", "b.bin"}));
    ASSERT_TRUE(tool);
    ToolWindow* window = ToolWindow::open().back();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Renommage en masse"));
    EXPECT_EQ(window->autosaveName(), QStringLiteral("TarveloRename"));
    EXPECT_EQ(column(tool, 1), (QStringList{"a.txt", "b.bin"}));
    EXPECT_EQ(column(tool, 2), (QStringList{"=", "="}));
    EXPECT_EQ(tool->list->model().colors().value(0), UI::secondaryColor());
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("0 élément à renommer"));
    EXPECT_TRUE(tool->ignoreCase->isChecked());
    EXPECT_FALSE(tool->regex->isChecked());
    EXPECT_EQ(tool->caseMode->count(), 4);
}

TEST_F(RenameToolTest, TypingUpdatesThePreviewOnceTypingPauses)
{
    RenameTool* tool = open(make({"a.txt", "b.bin", "c"}));
    ASSERT_TRUE(tool);
    int shown = 0;
    QObject::connect(tool, &RenameTool::previewShown, [&] { ++shown; });
    typeInto(tool->mask, QStringLiteral("photo-[C]"));
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(shown, 1); // nine keystrokes, one preview
    EXPECT_EQ(column(tool, 1), (QStringList{"photo-01.txt", "photo-02.bin", "photo-03"}));
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("3 éléments à renommer"));
    EXPECT_TRUE(tool->list->model().colors().isEmpty());

    // An empty mask is "[N]"; an empty extension mask drops every extension.
    typeInto(tool->mask, QString());
    typeInto(tool->extMask, QString());
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(column(tool, 1), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(column(tool, 2), (QStringList{"", "", "="}));

    // The case pop-up, through the keyboard on the focused pop-up.
    tool->caseMode->setFocus();
    QTest::keyClick(tool->caseMode, Qt::Key_Down);
    QTest::keyClick(tool->caseMode, Qt::Key_Down);
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(tool->caseMode->currentIndex(), 2);
    EXPECT_EQ(column(tool, 1), (QStringList{"A", "B", "C"}));
}

TEST_F(RenameToolTest, CounterFieldsAreReadStrictly)
{
    RenameTool* tool = open(make({"a"}));
    ASSERT_TRUE(tool);
    struct Case {
        QString start;
        QString digits;
        int64_t wantStart;
        int64_t wantDigits;
    };
    const std::vector<Case> cases = {
        {"+5", "0", 5, 1}, {"5 ", "-3", 1, 1}, {"-7", "12", -7, 9}, {"x", "x", 1, 2}, {"", "", 1, 2},
        {"9223372036854775807", "3", INT64_MAX, 3}, {"9223372036854775808", " 3", 1, 2}, {"+-1", "+", 1, 2},
        {"١٢", "٣", 1, 2},
    };
    for (const Case& c : cases) {
        tool->start->setText(c.start);
        tool->digits->setText(c.digits);
        const RenameRule r = tool->rule();
        EXPECT_EQ(r.start, c.wantStart) << c.start.toStdString();
        EXPECT_EQ(r.digits, c.wantDigits) << c.digits.toStdString();
    }
}

TEST_F(RenameToolTest, StatusCountsInBothLanguages)
{
    struct Case {
        bool english;
        int64_t rename;
        int64_t errors;
        const char* text;
    };
    const std::vector<Case> cases = {
        {true, 1234, 1, "1,234 items to rename — 1 error"},
        {false, 1234, 1, "1 234 éléments à renommer — 1 erreur"},
        {true, 1, 0, "1 item to rename"},
        {false, 0, 2, "0 élément à renommer — 2 erreurs"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.english);
        EXPECT_EQ(RenameTool::statusText(c.rename, c.errors), QString::fromUtf8(c.text));
    }
}

TEST_F(RenameToolTest, DuplicatesTurnRedAndReturnOnlyBeeps)
{
    RenameTool* tool = open(make({"a.txt", "b.txt"}));
    ASSERT_TRUE(tool);
    typeInto(tool->mask, QStringLiteral("z"));
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(column(tool, 2), (QStringList{"nom en double", "nom en double"}));
    EXPECT_EQ(tool->list->model().colors().value(1), UI::red());
    EXPECT_EQ(tool->status->fullText(), QStringLiteral("0 élément à renommer — 2 erreurs"));

    QTest::keyClick(tool->mask, Qt::Key_Return);
    EXPECT_EQ(desktop->beeps, 1);
    waitForEvents([] { return false; }, 50);
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(done, 0);
}

TEST_F(RenameToolTest, ALinkToAFolderIsAFolder)
{
    ::mkdir(at("photos.d").c_str(), 0755);
    ::symlink("photos.d", at("link.d").c_str());
    RenameTool* tool = open({at("photos.d"), at("link.d")});
    ASSERT_TRUE(tool);
    typeInto(tool->extMask, QStringLiteral("x"));
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(column(tool, 1), (QStringList{"photos.d", "link.d"}));
}

TEST_F(RenameToolTest, ReturnRenamesOnceReloadsAndCloses)
{
    RenameTool* tool = open(make({"a.txt", "b.bin"}));
    ASSERT_TRUE(tool);
    QPointer<ToolWindow> window = tool->win;
    typeInto(tool->mask, QStringLiteral("n-[N]"));
    // Return right away: the rename waits for the preview of what was typed.
    QTest::keyClick(tool->mask, Qt::Key_Return);
    ASSERT_TRUE(waitForEvents([&] { return done > 0; }, 5000));
    waitForEvents([] { return false; }, 50);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"n-a.txt", "n-b.bin"}));
    EXPECT_TRUE(ToolWindow::open().empty());
}

TEST_F(RenameToolTest, NamesShowOnOneLineAndAreRenamedByTheirBytes)
{
    std::vector<std::string> names;
    QStringList shown;
    QStringList renamed;
    for (const OneLineName& name : oneLineNames()) {
        names.push_back(name.bytes);
        shown << name.shown;
        renamed << QStringLiteral("n-") + name.shown;
    }
    RenameTool* tool = open(make(names));
    ASSERT_TRUE(tool);
    EXPECT_EQ(column(tool, 0), shown);
    EXPECT_EQ(column(tool, 1), shown);
    typeInto(tool->mask, QStringLiteral("n-[N]"));
    ASSERT_TRUE(settle(tool));
    EXPECT_EQ(column(tool, 0), shown);
    EXPECT_EQ(column(tool, 1), renamed);
    // A new name may not hold a control character; a direction override is a character of the name.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(column(tool, 2)[qsizetype(i)].isEmpty(), names[i].find_first_of("\n\t") == std::string::npos)
            << names[i];
    tool->win->close();

    const std::string turned = oneLineNames()[1].bytes;
    const int before = done;
    tool = open({at(turned)});
    ASSERT_TRUE(tool);
    typeInto(tool->mask, QStringLiteral("n-[N]"));
    QTest::keyClick(tool->mask, Qt::Key_Return);
    ASSERT_TRUE(waitForEvents([&] { return done > before; }, 5000));
    EXPECT_EQ(::access(at("n-" + turned).c_str(), F_OK), 0);
    EXPECT_NE(::access(at(turned).c_str(), F_OK), 0);
}

TEST_F(RenameToolTest, RenamingNothingStillClosesAndReloads)
{
    RenameTool* tool = open(make({"a.txt"}));
    ASSERT_TRUE(tool);
    QTest::mouseClick(tool->renameButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return done > 0; }, 5000));
    EXPECT_EQ(listing(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(waitForEvents([&] { return ToolWindow::open().empty(); }, 1000));
}

TEST_F(RenameToolTest, AClosedPaneIsNotReloaded)
{
    auto pane = std::make_unique<QObject>();
    RenameTool* tool = open(make({"a.txt"}), pane.get());
    ASSERT_TRUE(tool);
    typeInto(tool->mask, QStringLiteral("b"));
    ASSERT_TRUE(settle(tool));
    bool finished = false;
    QObject::connect(tool, &RenameTool::renameFinished, [&](bool ok) { finished = ok; });
    tool->applyRename();
    pane.reset(); // the tab closes before the rename reports back
    ASSERT_TRUE(waitForEvents([&] { return finished; }, 5000));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(listing(), std::vector<std::string>{"b.txt"});
}

TEST_F(RenameToolTest, AFailedRenameSaysWhatHappened)
{
    struct Case {
        const char* what;
        std::function<int(int call)> fault; // by 1-based rename call
        const char* start;                  // how the alert's text begins
        std::vector<std::string> after;
    };
    // Two items: calls 1-2 to their new names, then the undo.
    const std::vector<Case> cases = {
        {"refused, all undone", [](int call) { return call == 2 ? EACCES : 0; }, "Rien n'a été renommé : ",
         {"a.txt", "b.txt"}},
        {"undo refused", [](int call) { return call == 2 ? EIO : call == 3 ? EACCES : 0; },
         "Le renommage s'est arrêté et tous les éléments n'ont pas pu être remis en place : ", {"b.txt", "n-a.txt"}},
    };
    for (const Case& c : cases) {
        for (const std::string& name : listing())
            ::unlink(at(name).c_str());
        dialogs->requests.clear();
        RenameTool* tool = open(make({"a.txt", "b.txt"}));
        ASSERT_TRUE(tool) << c.what;
        typeInto(tool->mask, QStringLiteral("n-[N]"));
        ASSERT_TRUE(settle(tool));
        int calls = 0;
        FileOps::setHook([&](FileOps::Call call, const std::string&, int64_t) {
            return call == FileOps::Call::rename ? c.fault(++calls) : 0;
        });
        bool finished = false;
        QObject::connect(tool, &RenameTool::renameFinished, [&](bool ok) { finished = !ok; });
        QTest::mouseClick(tool->renameButton, Qt::LeftButton);
        ASSERT_TRUE(waitForEvents([&] { return finished; }, 5000)) << c.what;
        FileOps::setHook({});
        ASSERT_EQ(dialogs->requests.size(), 1u) << c.what;
        EXPECT_EQ(dialogs->requests[0].message, QStringLiteral("Renommage annulé"));
        EXPECT_EQ(dialogs->requests[0].style, Platform::AlertRequest::Style::warning);
        EXPECT_TRUE(dialogs->requests[0].details.startsWith(QString::fromUtf8(c.start)))
            << dialogs->requests[0].details.toStdString();
        EXPECT_EQ(listing(), c.after) << c.what;
        EXPECT_EQ(ToolWindow::open().size(), 1u) << c.what; // the window stays
        ToolWindow::open().back()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
