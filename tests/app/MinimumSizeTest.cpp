#include "support/EventWait.h"
#include "AppFixture.h"
#include "app/FunctionKeyBar.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/QueuePanel.h"
#include "pane/FilePane.h"
#include "pane/PaneTable.h"
#include "pane/PaneTabs.h"
#include "support/TestLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Shown on screen: the widget and every parent up to the window are visible.
bool onScreen(const QWidget* w) { return w->isVisible() && !w->visibleRegion().isEmpty(); }

// The widgets a row or column of boxes places side by side never cover each other.
void expectNoOverlap(QWidget* root, const std::string& when)
{
    for (QWidget* holder : root->findChildren<QWidget*>()) {
        auto* box = qobject_cast<QBoxLayout*>(holder->layout());
        if (!box || !onScreen(holder))
            continue;
        std::vector<QWidget*> placed;
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* w = box->itemAt(i)->widget(); w && w->isVisible() && w->width() > 0 && w->height() > 0)
                placed.push_back(w);
        for (size_t a = 0; a < placed.size(); ++a)
            for (size_t b = a + 1; b < placed.size(); ++b)
                EXPECT_FALSE(placed[a]->geometry().intersects(placed[b]->geometry()))
                    << when << ": " << placed[a]->metaObject()->className() << " \"" << placed[a]->objectName().toStdString()
                    << "\" and " << placed[b]->metaObject()->className() << " in a "
                    << holder->metaObject()->className();
    }
}

// Texts shown whole: no button or label narrower than its text needs.
void expectTextsWhole(QWidget* root, const std::string& when)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!onScreen(w) || w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap())
            text = label->text();
        if (text.isEmpty())
            continue;
        // A size set on purpose stands for the text's need, as it does in a layout.
        const int least = w->minimumWidth() > 0 ? w->minimumWidth() : w->minimumSizeHint().width();
        EXPECT_GE(w->width(), least)
            << when << ": " << w->metaObject()->className() << " \"" << text.toStdString() << "\"";
    }
}

} // namespace

TEST(MinimumSize, AtItsMinimumTheWindowShowsEveryMenuWholeTextsAndSeveralRows)
{
    for (const bool english : {false, true}) {
        ScopedLanguage language(english);
        AppFixture f;
        const std::string a = f.dir("A");
        for (int i = 0; i < 20; ++i)
            f.file(a + "/file " + std::to_string(i) + ".txt");
        MainController& c = f.start({a, f.dir("B")});
        ASSERT_TRUE(c.queueShown());
        QMainWindow* window = c.window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QSize least = window->minimumSize();
        EXPECT_GE(least.width(), 640);
        EXPECT_GE(least.height(), 400);
        window->resize(least);
        ASSERT_TRUE(waitForEvents([&] { return window->size() == least; }, 2000));
        QCoreApplication::processEvents();
        const std::string when = english ? "English" : "French";

        // Every menu stays in the bar, none folds into its overflow button.
        QMenuBar* bar = window->menuBar();
        for (QAction* menu : bar->actions())
            EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(menu))) << when << ": " << menu->text().toStdString();
        if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"))) {
            EXPECT_FALSE(more->isVisible()) << when;
        }

        expectNoOverlap(window, when);
        expectTextsWhole(window, when);

        // Each side's list shows several rows.
        for (PaneTabs* side : c.tabSets()) {
            PaneTable* table = side->current()->table();
            const int rows = table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
            EXPECT_GE(rows, 4) << when;
        }
        // The queue panel still shows its header and a row.
        EXPECT_GE(c.queuePanel()->height(), c.queuePanel()->minimumSizeHint().height()) << when;
    }
}
