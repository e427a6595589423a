/*
 * Opens real tool windows, sends them key presses and checks which keys close them. opened()
 * starts a window and hands it over once it is active, keyTarget() finds the widget a typed key
 * would reach, and isOpen() judges the result. Windows are held in QPointer because a closed one
 * may be deleted while a test is still waiting on it. closeToolWindows() ends each round, so that
 * neither windows nor background work run on into the next.
 */
#include "ToolWindows.h"
#include "support/EventWait.h"
#include "support/Fixtures.h"
#include "support/ScopedServices.h"
#include "support/TempDir.h"
#include "tools/ChecksumTool.h"
#include "tools/CompareTool.h"
#include "tools/DuplicatesTool.h"
#include "tools/NetworkWindow.h"
#include "tools/RenameTool.h"
#include "tools/SearchTool.h"
#include "tools/ToolWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

class ToolWindowKeys : public ::testing::Test {
protected:
    ScratchDir dir;
    RecordedDesktop desktop;
    ScriptedDialogs dialogs;

    // Runs before the fixture's members are destroyed, so background work gets its chance to
    // finish while the scratch folder and the scripted services still exist.
    void TearDown() override { closeToolWindows(); }
    std::string root() const { return dir.path().toStdString(); }

    // Waits for the window that `open` makes, shown and active.
    ToolWindow* opened(const std::function<void()>& open)
    {
        // The new window is recognised by the list growing, since `open` returns nothing and the
        // window may appear only later. Taking back() below relies on new windows being added at
        // the end.
        const size_t before = ToolWindow::open().size();
        open();
        if (!waitForEvents([&] { return ToolWindow::open().size() > before; }, 10000))
            return nullptr;
        ToolWindow* window = ToolWindow::open().back();
        // Keys depend on focus, so a window that never becomes active is reported as null, and
        // callers must assert on the result.
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
        return window;
    }
    // Where a real key goes: the window's focused widget, else the window.
    static QWidget* keyTarget(ToolWindow* window)
    {
        QWidget* focus = QApplication::focusWidget();
        // The focus can be nowhere or in another window; both cases fall back to the window
        // itself.
        return focus && focus->window() == window ? focus : window;
    }
    static bool isOpen(const QPointer<ToolWindow>& window)
    {
        // A window already deleted counts as closed.
        if (!window)
            return false;
        // One copy of the list, so that begin and end belong to the same vector.
        const std::vector<ToolWindow*> all = ToolWindow::open();
        return std::find(all.begin(), all.end(), window.data()) != all.end() && window->isVisible();
    }
};

TEST_F(ToolWindowKeys, EscapeAndControlWCloseEveryToolWindow)
{
    const std::string a = writeBelow(root(), "a.txt", "one");
    // Placed in a subfolder so that the compare tool has two folders to open, the root and sub.
    const std::string b = writeBelow(root(), "sub/b.txt", "two");
    struct Tool {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Tool> tools = {
        {"checksums", [&] { ChecksumTool::show({a, b}); }},
        {"batch rename", [&] { RenameTool::show({a, b}); }},
        {"search", [&] { SearchTool::show(root(), {}); }},
        {"duplicates", [&] { DuplicatesTool::show({root()}, {}); }},
        {"compare", [&] { CompareTool::show(root(), root() + "/sub", {}); }},
        {"network", [] { NetworkWindow::show({}); }},
    };
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    // Each pair gets a fresh window, since a successful key closes it: 6 tools by 2 keys make 12
    // windows.
    for (const Tool& tool : tools)
        for (const Key& key : {Key{Qt::Key_Escape, Qt::NoModifier}, Key{Qt::Key_W, Qt::ControlModifier}}) {
            const QPointer<ToolWindow> window = opened(tool.open);
            ASSERT_TRUE(window) << tool.name;
            QTest::keyClick(keyTarget(window), key.key, key.mods);
            EXPECT_TRUE(waitForEvents([&] { return !isOpen(window); }, 2000))
                << tool.name << " " << QKeySequence(key.key | key.mods).toString().toStdString();
            // Also needed when the key failed: a window left open would still be there in the next
            // round.
            closeToolWindows();
        }
}

TEST_F(ToolWindowKeys, EscapeGoesToAnOpenEditorFirstAndOtherKeysLeaveTheWindowOpen)
{
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    auto* table = new QTableView(content);
    auto* model = new QStandardItemModel(2, 1, table);
    model->setItem(0, 0, new QStandardItem(QStringLiteral("cell")));
    table->setModel(model);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(field);
    layout->addWidget(table);
    const QPointer<ToolWindow> window = opened([&] {
        ToolWindow::show(QStringLiteral("K"), QSize(300, 240), QStringLiteral("TarveloKitKeys"), content);
    });
    ASSERT_TRUE(window);

    // A cell being edited takes Escape for itself: the edit ends, the window stays.
    table->setFocus();
    table->edit(model->index(0, 0));
    const QPointer<QWidget> editor = QApplication::focusWidget();
    // Makes sure the focus really moved to the cell's editor. If it had stayed on the table, the
    // Escape below would test something else.
    ASSERT_TRUE(editor && table->viewport()->isAncestorOf(editor));
    QTest::keyClick(editor, Qt::Key_Escape);
    // The view may dispose of its editor by a deferred delete, so the check below accepts an
    // editor that is gone or merely hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!editor || !editor->isVisible());
    EXPECT_TRUE(isOpen(window));

    // Escape with a modifier, and a plain W typed into a field, are not the close keys.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_W);
    // Exactly one letter: Shift+Escape typed nothing, and the plain W reached the field as text.
    EXPECT_EQ(field->text(), QStringLiteral("w"));
    EXPECT_TRUE(isOpen(window));

    // From the field, Escape then closes the window.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitForEvents([&] { return !isOpen(window); }, 2000));
}

} // namespace
