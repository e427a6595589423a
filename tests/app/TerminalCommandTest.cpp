#include "support/EventWait.h"
#include "AppFixture.h"
#include "support/ScopedState.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "pane/StatusLabel.h"
#include "pane/TabItemView.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A controller over two empty folders, with $SHELL pointing at a script that
// says where it started and with which arguments.
struct TerminalFixture : AppFixture {
    std::string left = tmp.filePath(QStringLiteral("left")).toStdString();
    std::string right = tmp.filePath(QStringLiteral("right")).toStdString();
    std::string shell = tmp.filePath(QStringLiteral("shell")).toStdString();
    ScopedEnv shellVariable{"SHELL", shell};

    TerminalFixture()
    {
        QDir().mkpath(QString::fromStdString(left));
        QDir().mkpath(QString::fromStdString(right));
        QFile script(QString::fromStdString(shell));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\necho \"started in $(pwd -P) with $1\"\nexec sleep 30\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

TEST(TerminalCommand, CtrlShiftTOpensALoginShellInTheActivePaneAndCtrlShiftWClosesIt)
{
    TerminalFixture f;
    MainController c({f.left, f.right});
    ASSERT_TRUE(settled(c));
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    FilePane* second = c.tabSets()[1]->current();
    second->activate();
    second->focusList();
    ASSERT_TRUE(second->table()->hasFocus());

    // The key as the focused list receives it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(second->sessionBox(), nullptr);
    EXPECT_EQ(c.tabSets()[0]->current()->sessionBox(), nullptr);
    EXPECT_EQ(second->displayTitle(), QString::fromStdString("Terminal — " + f.right));
    EXPECT_TRUE(second->session()->hasFocus());
    const QString started = QString::fromStdString("started in " + f.right + " with -l");
    EXPECT_TRUE(waitForEvents([&] { return second->session()->screen.text().contains(started); }, 10000))
        << second->session()->screen.text().toStdString();
    const pid_t child = second->session()->pty->pid();

    // In the running terminal, Ctrl+Shift+W still reaches the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(second->sessionBox(), nullptr);
    EXPECT_TRUE(second->table()->hasFocus());
    EXPECT_EQ(c.tabSets()[1]->panes().size(), 1u);
    EXPECT_TRUE(waitForEvents([&] { return access(("/proc/" + std::to_string(child)).c_str(), F_OK) != 0; }, 10000));

    // Without a session the key closes nothing.
    ASSERT_TRUE(entered(c.tabSets()[1]->newTab(f.left), f.left));
    ASSERT_EQ(c.tabSets()[1]->panes().size(), 2u);
    c.tabSets()[1]->current()->activate();
    c.tabSets()[1]->current()->focusList();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.tabSets()[1]->panes().size(), 2u);
}

TEST(TerminalCommand, CloseTabClosesTheSessionFirstThenTheTab)
{
    TerminalFixture f;
    MainController c({f.left, f.right});
    ASSERT_TRUE(settled(c));
    PaneTabs* set = c.tabSets()[0];
    ASSERT_TRUE(entered(set->newTab(f.right), f.right));
    FilePane* pane = set->current();
    pane->activate();
    ASSERT_EQ(c.activePane(), pane);
    c.terminalInPane();
    ASSERT_NE(pane->sessionBox(), nullptr);
    c.closeTab();
    EXPECT_EQ(pane->sessionBox(), nullptr);
    EXPECT_EQ(set->panes().size(), 2u);
    c.closeTab();
    EXPECT_EQ(set->panes().size(), 1u);
}

// The other side's address box was used, then the list of this side was
// clicked: the terminal opened by the keyboard takes the keys, and this side
// stays the active one.
TEST(TerminalCommand, ASessionOpenedAfterTheOtherSidesAddressBoxTakesTheKeyboard)
{
    TerminalFixture f;
    const std::string elsewhere = f.tmp.filePath(QStringLiteral("elsewhere")).toStdString();
    QDir().mkpath(QString::fromStdString(elsewhere));
    QDir().mkpath(QString::fromStdString(elsewhere + "/nested"));
    MainController c({f.left, f.right});
    ASSERT_TRUE(settled(c));
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    FilePane* left = c.tabSets()[0]->current();
    FilePane* right = c.tabSets()[1]->current();

    // An address typed in the right pane's box.
    QComboBox* box = right->addressBar().addressBox();
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(elsewhere));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitForEvents([&] { return right->path() == elsewhere && right->shown().size() == 1; }, 10000));

    // A click on the left list, then Ctrl+Shift+T where the keyboard is.
    QWidget* viewport = left->table()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 5));
    ASSERT_EQ(c.activePane(), left);
    ASSERT_TRUE(left->table()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(left->session(), nullptr);
    EXPECT_EQ(right->session(), nullptr);
    EXPECT_TRUE(left->session()->hasFocus());
    EXPECT_EQ(c.activePane(), left);

    // Once the shell has started, whatever else ran meanwhile, the keys still
    // go to the terminal: Return never opens the folder on the right.
    const QString started = QString::fromStdString("started in " + f.left + " with -l");
    ASSERT_TRUE(waitForEvents([&] { return left->session()->screen.text().contains(started); }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(left->session()->hasFocus());
    EXPECT_EQ(c.activePane(), left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(right->path(), elsewhere);
    EXPECT_EQ(c.activePane(), left);
}

// Names and titles with line breaks and direction controls: every label stays
// one line, and nothing changes the terminal's size under the program.
TEST(TerminalCommand, ControlCharactersInNamesAndTitlesShapeNoLabel)
{
    TerminalFixture f;
    const std::string odd = f.tmp.filePath(QStringLiteral("two")).toStdString() + "\nlines\u202Etxt.exe";
    ASSERT_EQ(::mkdir(odd.c_str(), 0755), 0);
    // On a key, the shell reports its size and sets a title with line feeds;
    // on the next key, it reports its size again.
    QFile script(QString::fromStdString(f.shell));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nstty raw -echo\nprintf READY\nhead -c 1 >/dev/null\n"
                 "printf 'size[%s]\\r\\n' \"$(stty size)\"\n"
                 "printf '\\033]0;A\\nB\\nC\\007TITLED\\r\\n'\nhead -c 1 >/dev/null\n"
                 "printf 'after[%s]\\r\\n' \"$(stty size)\"\nexec sleep 30\n");
    script.close();

    MainController c({odd, f.right});
    ASSERT_TRUE(settled(c));
    c.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c.window()));
    FilePane* pane = c.tabSets()[0]->current();
    ASSERT_EQ(pane->path(), odd);
    pane->activate();
    pane->focusList();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(pane->session(), nullptr);
    TerminalView* view = pane->session();
    ASSERT_TRUE(waitForEvents(
        [&] {
            const QSize grid = TerminalView::gridFor(QSizeF(view->size()), view->cellWidth(), view->cellHeight());
            return view->screen.text().contains(QStringLiteral("READY")) && grid.width() == view->screen.cols()
                   && grid.height() == view->screen.rows();
        },
        10000));
    QTest::keyClick(view, Qt::Key_X);
    ASSERT_TRUE(waitForEvents([&] { return view->screen.text().contains(QStringLiteral("TITLED")); }, 10000));
    auto* bar = pane->sessionBox()->findChild<StatusLabel*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitForEvents([&] { return bar->fullText().endsWith(QLatin1Char('C')); }, 10000))
        << bar->fullText().toStdString();
    QApplication::processEvents();

    const auto oneLine = [](const QString& text) {
        for (QChar ch : text)
            if (ch.category() == QChar::Other_Control || ch == QChar(0x202E) || ch == QChar(0x2028))
                return false;
        return true;
    };
    EXPECT_TRUE(oneLine(bar->fullText())) << bar->fullText().toStdString();
    EXPECT_TRUE(oneLine(bar->text())) << bar->text().toStdString();
    EXPECT_TRUE(oneLine(pane->displayTitle())) << pane->displayTitle().toStdString();
    TabItemView* chip = c.tabSets()[0]->chip(pane);
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(oneLine(chip->title())) << chip->title().toStdString();
    EXPECT_TRUE(oneLine(chip->shownText())) << chip->shownText().toStdString();
    EXPECT_TRUE(chip->title().contains(QStringLiteral("two\u240Alines"))) << chip->title().toStdString();

    // The program sees the size it had before the title came.
    QTest::keyClick(view, Qt::Key_X);
    ASSERT_TRUE(waitForEvents([&] { return view->screen.text().contains(QStringLiteral("after[")); }, 10000));
    const QString text = view->screen.text();
    const auto sizeAfter = [&](const QString& tag) {
        const qsizetype at = text.indexOf(tag) + tag.size();
        return text.mid(at, text.indexOf(QLatin1Char(']'), at) - at);
    };
    EXPECT_EQ(sizeAfter(QStringLiteral("after[")), sizeAfter(QStringLiteral("size[")));
}
