/*
 * Checks which rows are selected and where the cursor lands after reloads, filtering, sorting and
 * navigation. Each test starts in a folder of seven files, so rows 0 to 6 run from a.txt to g.png.
 * A test selects by name or moves the cursor, changes the disk or the view, then compares names
 * and row numbers. A hint for the next reload has to be set before that reload, which uses it up.
 */
#include "PaneFixture.h"
#include "pane/PaneAddressBar.h"

#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/PaneTable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

class Selection : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        mkdir("f");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.png", "e.png", "f.png", "g.png"})
            write(std::string("f/") + name);
        go(path("f"));
    }
    // An index into the shown items serves as the model row. A name that is not shown is skipped
    // without an error.
    void selectNames(const std::vector<std::string>& wanted)
    {
        QItemSelection selection;
        for (int r = 0; r < int(pane->shown().size()); ++r)
            for (const std::string& name : wanted)
                if (pane->shown()[size_t(r)]->name == name)
                    selection.select(pane->model()->index(r, 0), pane->model()->index(r, PaneModel::ColumnCount - 1));
        // All rows go in with one call: ClearAndSelect once per name would leave just the last one
        // selected.
        pane->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    int cursor() const { return pane->table()->cursorRow(); }
    void reload() { afterLoad([&] { pane->reload(); }); }
};

TEST_F(Selection, CursorIsNotTheSelection)
{
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(pane->selectedItems().empty());
    EXPECT_TRUE(pane->selectedPaths().empty());
    selectNames({"b.txt", "d.png"});
    // The cursor follows the last selected row.
    EXPECT_EQ(cursor(), 3);
    EXPECT_EQ(pane->selectedPaths(), (std::vector<std::string>{path("f/b.txt"), path("f/d.png")}));
    // Targets outside the list are clamped: 1000 becomes 6, the last of seven rows, and -5 becomes
    // 0. Moving the cursor also drops the selection.
    pane->moveCursor(1000);
    EXPECT_EQ(cursor(), 6);
    EXPECT_TRUE(pane->selectedItems().empty());
    pane->moveCursor(-5);
    EXPECT_EQ(cursor(), 0);
}

TEST_F(Selection, InvertSelection)
{
    selectNames({"a.txt", "c.txt", "g.png"});
    pane->invertSelection();
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "d.png", "e.png", "f.png"}));
    // The inverted selection ends at f.png, row 5, and the cursor goes there.
    EXPECT_EQ(cursor(), 5);
}

// The five rules, in order, after a reload.
TEST_F(Selection, RuleOnePendingRenameWins)
{
    selectNames({"a.txt"});
    write("f/new folder");
    QSignalSpy renames(pane.get(), &FilePane::renameRequested);
    pane->selection().renameAfterReload("new folder");
    reload();
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"new folder"});
    EXPECT_FALSE(pane->selection().hint().rename);
    // The request may arrive after the load has finished, so it is waited for, while the hint must
    // already be spent.
    ASSERT_TRUE(waitFor([&] { return renames.count() == 1; }));
    EXPECT_EQ(pane->shown()[size_t(renames.first().first().toInt())]->name, "new folder");
}

TEST_F(Selection, RuleTwoCursorOnTheKeptName)
{
    pane->moveCursor(4);
    reload();
    EXPECT_EQ(cursor(), 4);
    EXPECT_TRUE(pane->selectedItems().empty());
}

TEST_F(Selection, RuleThreeSelectedNamesStaySelected)
{
    selectNames({"b.txt", "f.png"});
    // This name sorts first and pushes b.txt from row 1 to 2 and f.png from 5 to 6. A selection
    // kept by row number would land on the wrong files.
    write("f/0-first.txt");
    reload();
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "f.png"}));
    EXPECT_EQ(cursor(), 2); // the first selected row
}

TEST_F(Selection, RuleFourRowAfterADelete)
{
    selectNames({"f.png", "g.png"});
    ::unlink(path("f/f.png").c_str());
    ::unlink(path("f/g.png").c_str());
    // Row 5 was f.png. Five files remain, rows 0 to 4, so the cursor is held to 4.
    pane->selection().cursorAfterReload(5);
    reload();
    EXPECT_EQ(cursor(), 4);
    EXPECT_TRUE(pane->selectedItems().empty());
    EXPECT_FALSE(pane->selection().hint().row);
}

TEST_F(Selection, RuleFiveFirstRowWhenNothingMatches)
{
    // The cursor stands on d.png, which is then deleted. With no row hint set, it returns to row 0
    // instead of staying at row 3.
    pane->moveCursor(3);
    ::unlink(path("f/d.png").c_str());
    reload();
    EXPECT_EQ(cursor(), 0);
    pane->refilter({"nothing"}, false);
    EXPECT_EQ(cursor(), 0);
    EXPECT_TRUE(pane->selectedItems().empty());
}

TEST_F(Selection, EmptyListHasNoCursor)
{
    mkdir("empty");
    go(path("empty"));
    EXPECT_EQ(cursor(), -1);
    pane->moveCursor(3);
    EXPECT_EQ(cursor(), 0); // names no row; readers check it against the list
}

TEST_F(Selection, NavigatingElsewhereSelectsNothing)
{
    mkdir("f/sub");
    write("f/sub/x.txt");
    selectNames({"a.txt", "b.txt"});
    go(path("f/sub"));
    EXPECT_TRUE(pane->selectedItems().empty());
    EXPECT_EQ(cursor(), 0);
}

TEST_F(Selection, PendingRenameNeverOpensOnAnotherItem)
{
    // The new item is hidden by the filter: the cursor lands on another row,
    // and that row must not be renamed.
    pane->addressBar().filterField()->setText(QStringLiteral("*.png"));
    write("f/New folder");
    QSignalSpy renames(pane.get(), &FilePane::renameRequested);
    pane->selection().renameAfterReload("New folder");
    reload();
    EXPECT_FALSE(pane->selection().hint().rename);
    // The condition never holds, so this just lets 50 ms of events pass. Without it, a late rename
    // request would escape the count below.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(renames.count(), 0);
    EXPECT_EQ(cursor(), 0);
}

TEST_F(Selection, FilterFieldKeysAndKeptSelection)
{
    pane->addressBar().filterField()->show();
    pane->addressBar().filterField()->setText(QStringLiteral("*.png"));
    EXPECT_EQ(names(), (std::vector<std::string>{"d.png", "e.png", "f.png", "g.png"}));
    selectNames({"e.png"});
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(pane->addressBar().filterField(), &ret);
    // Visibility is asked relative to the pane, so the answer does not depend on the pane itself
    // being on screen.
    EXPECT_TRUE(pane->addressBar().filterField()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->shown().size(), 4u);

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pane->addressBar().filterField(), &escape);
    EXPECT_FALSE(pane->addressBar().filterField()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->listing().params().filterText.isEmpty());
    EXPECT_EQ(pane->shown().size(), 7u);
    // Clearing the filter moves e.png from row 1 to row 4, and the selection follows the name.
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"e.png"});
}

TEST_F(Selection, SortFromTheHeaderKeepsTheSelection)
{
    selectNames({"c.txt"});
    // The descending order moves c.txt from row 2 to row 4.
    pane->setSort(QStringLiteral("name"), false);
    EXPECT_EQ(names().front(), "g.png");
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(pane->sortColumn(), QStringLiteral("name"));
    EXPECT_FALSE(pane->sortsAscending());
    // A click on another header sorts ascending by that column.
    pane->table()->horizontalHeader()->setSortIndicator(PaneModel::Kind, Qt::AscendingOrder);
    EXPECT_EQ(pane->sortColumn(), QStringLiteral("kind"));
    // Among equal kinds the names run upwards again; the earlier descending order would have put
    // g.png first.
    EXPECT_EQ(names().front(), "d.png");
}

} // namespace
