// The desktop's menu keys in the main window, each sent where the keyboard is.
#include "AppFixture.h"
#include "app/MainWindow.h"
#include "pane/PaneMenus.h"
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "support/EventWait.h"
#include "support/TestLanguage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct KeyWindow {
    AppFixture f;
    std::string folder = f.dir("work");
    MainController* c = nullptr;
    FilePane* left = nullptr;

    KeyWindow()
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            f.file(folder + "/" + name);
        c = &f.start({folder, folder});
        left = c->tabSets()[0]->current();
        c->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(c->window()));
        QApplication::setActiveWindow(c->window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(c->window()));
        EXPECT_TRUE(waitForEvents([&] { return left->shown().size() == 3; }, 10000));
        c->setActive(left);
        left->focusList();
        EXPECT_TRUE(waitForEvents([&] { return left->table()->hasFocus(); }, 5000));
    }
    ~KeyWindow()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    QMenu* openMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    void closeMenus()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        EXPECT_TRUE(waitForEvents([] { return !QApplication::activePopupWidget(); }, 5000));
    }
};

// The letter a title underlines, or 0 when it has no single one.
QChar mnemonic(const QString& title)
{
    QString rest = title;
    rest.replace(QStringLiteral("&&"), QString());
    if (rest.count(u'&') != 1 || rest.endsWith(u'&'))
        return {};
    return rest.at(rest.indexOf(u'&') + 1).toLower();
}

} // namespace

TEST(MenuKeys, AltAndTheUnderlinedLetterOpenEachMenuInBothLanguages)
{
    for (const bool english : {true, false}) {
        ScopedLanguage language(english);
        KeyWindow w;
        QSet<QChar> letters;
        for (QAction* top : w.c->window()->menuBar()->actions()) {
            const QChar letter = mnemonic(top->text());
            ASSERT_FALSE(letter.isNull()) << top->text().toStdString() << " underlines no letter";
            EXPECT_FALSE(letters.contains(letter)) << top->text().toStdString() << ": letter taken";
            letters.insert(letter);
            // A letter every keyboard types without a dead key.
            ASSERT_TRUE(letter >= u'a' && letter <= u'z') << top->text().toStdString();
            w.press(Qt::Key_A + (letter.unicode() - u'a'), Qt::AltModifier);
            ASSERT_TRUE(waitForEvents([&] { return w.openMenu() == top->menu(); }, 5000))
                << top->text().toStdString() << " did not open";
            w.closeMenus();
        }
    }
}

TEST(MenuKeys, F10OpensTheFirstMenu)
{
    KeyWindow w;
    w.press(Qt::Key_F10);
    QMenuBar* bar = w.c->window()->menuBar();
    ASSERT_TRUE(waitForEvents([&] { return w.openMenu() && w.openMenu() == bar->actions().front()->menu(); }, 5000));
}

TEST(MenuKeys, ShiftF10AndTheMenuKeyOpenTheCursorRowsMenuAtTheRow)
{
    KeyWindow w;
    PaneTable* table = w.left->table();
    struct Way {
        const char* name;
        std::function<void()> ask;
    } ways[] = {
        {"Shift+F10", [&] { w.press(Qt::Key_F10, Qt::ShiftModifier); }},
        // The Menu key: the platform turns it into a keyboard request for a
        // pop-up menu, sent to the window, which hands it to the focused widget.
        {"Menu key",
         [&] {
             QWindow* window = w.c->window()->windowHandle();
             const QPoint middle(w.c->window()->width() / 2, w.c->window()->height() / 2);
             QContextMenuEvent request(QContextMenuEvent::Keyboard, middle, window->mapToGlobal(middle));
             QApplication::sendEvent(window, &request);
         }},
    };
    int row = 0;
    for (const Way& way : ways) {
        ++row; // a row of its own for each way: b, then c
        w.left->selection().clear();
        w.left->moveCursor(row);
        way.ask();
        QMenu* menu = w.left->menus()->shown();
        ASSERT_TRUE(menu && waitForEvents([&] { return menu->isVisible(); }, 5000)) << way.name;
        EXPECT_EQ(w.left->selectedPaths(), std::vector<std::string>{w.left->shown()[size_t(row)]->path}) << way.name;
        // At the row: the menu's top lies at the row's bottom edge.
        const QRect cell = table->visualRect(table->model()->index(row, PaneModel::Name));
        const QPoint rowBottom = table->viewport()->mapToGlobal(cell.bottomLeft());
        EXPECT_LE(std::abs(menu->geometry().top() - rowBottom.y()), cell.height()) << way.name;
        w.closeMenus();
    }
}
