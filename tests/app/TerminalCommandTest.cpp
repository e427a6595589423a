#include "support/EventWait.h"
#include "AppFixture.h"
#include "support/ScopedState.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "core/Settings.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "terminal/TerminalView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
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
