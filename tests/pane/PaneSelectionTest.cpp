// The cursor and selection, the placement rules and type-select, on a model
// and a selection model alone: no pane, no table, no window.
#include "pane/PaneModel.h"
#include "pane/PaneSelection.h"
#include "pane/TypeSelect.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

FileItemPtr item(const std::string& name)
{
    return std::make_shared<FileItem>(name, "/x/" + name, false, false, false, false, 0, Timestamp::fromSeconds(0));
}

FileItems itemsNamed(const std::vector<std::string>& names)
{
    FileItems out;
    for (const std::string& name : names)
        out.push_back(item(name));
    return out;
}

class PaneSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { show({"alpha", "beta", "Bravo", "charlie", "delta", "echo"}); }
    void show(const std::vector<std::string>& names) { model.setRows(itemsNamed(names)); }
    std::vector<std::string> selectedNames() const
    {
        std::vector<std::string> out;
        for (const FileItemPtr& i : selection.selectedItems())
            out.push_back(i->name);
        return out;
    }

    PaneModel model;
    QItemSelectionModel qtSelection{&model};
    PaneSelection selection{model, qtSelection};
};

TEST(PaneSelectionPlace, RulesInOrder)
{
    const FileItems rows = itemsNamed({"a", "b", "c", "d", "new"});
    struct Case {
        const char* name;
        std::vector<std::string> names;
        bool cursorOnly;
        // The hint's parts; its name is built in the loop, as GCC 12 wrongly
        // warns about an optional string destroyed inside a table like this one.
        const char* hintRename;
        std::optional<int> hintRow;
        std::vector<int> select;
        int cursor;
        bool rename;
    };
    const Case cases[] = {
        {"the new item wins over kept names", {"a", "b"}, false, "new", 1, {4}, 4, true},
        {"an unlisted new item falls to the names", {"b", "d"}, false, "gone", {}, {1, 3}, 1, false},
        {"cursor only: the first named row, nothing selected", {"c", "b"}, true, nullptr, {}, {}, 1, false},
        {"no name listed: the hint's row", {"zz"}, false, nullptr, 3, {}, 3, false},
        {"the hint's row past the end: the last row", {}, true, nullptr, 40, {}, 4, false},
        {"no name, no hint: the first row", {"zz"}, true, nullptr, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SelectionHint hint;
        if (c.hintRename)
            hint.rename = c.hintRename;
        hint.row = c.hintRow;
        const PaneSelection::Placement p = PaneSelection::place(rows, c.names, c.cursorOnly, hint);
        EXPECT_EQ(p.select, c.select) << c.name;
        EXPECT_EQ(p.cursor, c.cursor) << c.name;
        EXPECT_EQ(p.rename, c.rename) << c.name;
    }
    // No rows: no cursor, whatever the hint says.
    const PaneSelection::Placement none = PaneSelection::place({}, {"a"}, false, {"a", 2});
    EXPECT_TRUE(none.select.empty());
    EXPECT_EQ(none.cursor, -1);
}

TEST_F(PaneSelectionTest, HandSelectionMovesTheCursorAndIsAnnounced)
{
    QSignalSpy changed(&selection, &PaneSelection::changed);
    QSignalSpy cursorMoves(&selection, &PaneSelection::cursorChanged);
    selection.selectRows({1, 2, 4});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selection.cursor(), 4); // the last selected row
    ASSERT_EQ(cursorMoves.count(), 1);
    EXPECT_EQ(cursorMoves.first().at(0).toInt(), 4);
    EXPECT_EQ(cursorMoves.first().at(1).toInt(), -1);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"beta", "Bravo", "delta"}));
    EXPECT_EQ(selection.selectedPaths().front(), "/x/beta");

    selection.invert();
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"alpha", "charlie", "echo"}));
    selection.selectRows({0, 1, 2, 3, 4, 5});
    selection.invert();
    EXPECT_TRUE(selection.selectedRows().empty());
}

TEST_F(PaneSelectionTest, MoveCursorClampsAndClearsTheSelection)
{
    QSignalSpy reveal(&selection, &PaneSelection::reveal);
    QSignalSpy moved(&selection, &PaneSelection::cursorMoved);
    selection.selectRows({1});
    selection.moveCursor(99);
    EXPECT_EQ(selection.cursor(), 5);
    EXPECT_TRUE(selection.selectedRows().empty());
    EXPECT_EQ(selection.cursorItem()->name, "echo");
    selection.moveCursor(-3);
    EXPECT_EQ(selection.cursor(), 0);
    EXPECT_EQ(moved.count(), 2);
    ASSERT_EQ(reveal.count(), 2);
    EXPECT_EQ(reveal.last().at(0).toInt(), 0);

    // setCursor moves the outline alone.
    selection.selectRows({2});
    selection.setCursor(4);
    EXPECT_EQ(selection.selectedRows(), std::vector<int>{2});

    show({});
    selection.moveCursor(3);
    EXPECT_EQ(selection.cursor(), 0); // names no row
    EXPECT_EQ(selection.cursorItem(), nullptr);
    EXPECT_EQ(reveal.count(), 2);
}

TEST_F(PaneSelectionTest, KeptNamesAreTheSelectionElseTheCursorItem)
{
    selection.setCursor(3);
    PaneSelection::Kept kept = selection.kept();
    EXPECT_EQ(kept.names, std::vector<std::string>{"charlie"});
    EXPECT_TRUE(kept.cursorOnly);
    selection.selectRows({0, 4});
    kept = selection.kept();
    EXPECT_EQ(kept.names, (std::vector<std::string>{"alpha", "delta"}));
    EXPECT_FALSE(kept.cursorOnly);
    selection.clear();
    selection.setCursor(-1);
    kept = selection.kept();
    EXPECT_TRUE(kept.names.empty());
    EXPECT_TRUE(kept.cursorOnly);
}

TEST_F(PaneSelectionTest, PlacementUsesTheHintOnceAndIsNotAnnounced)
{
    selection.renameAfterReload("new");
    selection.cursorAfterReload(2);
    show({"a", "b", "new", "z"});
    QSignalSpy changed(&selection, &PaneSelection::changed);
    const std::optional<int> rename = selection.placeOnRows({"a"}, false);
    ASSERT_TRUE(rename);
    EXPECT_EQ(*rename, 2);
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"new"});
    EXPECT_EQ(selection.cursor(), 2);
    EXPECT_FALSE(selection.hint().rename);
    EXPECT_FALSE(selection.hint().row);
    EXPECT_EQ(changed.count(), 0);

    // Used up: the next placement keeps the names it is given.
    show({"a", "b", "new", "z"});
    EXPECT_FALSE(selection.placeOnRows({"z"}, true));
    EXPECT_TRUE(selection.selectedRows().empty());
    EXPECT_EQ(selection.cursor(), 3);
}

TEST_F(PaneSelectionTest, TypeSelectPrefixesRepeatsAndPauses)
{
    TypeSelect typing(selection);
    struct Step {
        const char* text;
        bool pause;
        bool taken;
        const char* selected; // the one selected name after the step
    };
    // Rows: alpha, beta, Bravo, charlie, delta, echo.
    const Step steps[] = {
        {"b", true, true, "beta"},
        {"b", false, true, "Bravo"},  // the same letter steps past the cursor
        {"B", false, true, "beta"},   // ignoring case, and wraps around
        {"C", true, true, "charlie"}, // a pause starts a new prefix
        {"h", false, true, "charlie"},
        {"x", false, true, "charlie"}, // no match: the selection stays, the key is still taken
        {"e", true, true, "echo"},
        {"\t", false, false, "echo"}, // control characters are not type-select input
        {"", true, false, "echo"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(typing.type(QString::fromUtf8(step.text), step.pause), step.taken) << step.text;
        EXPECT_EQ(selectedNames(), std::vector<std::string>{step.selected}) << step.text;
    }
    EXPECT_EQ(selection.cursor(), 5);
    // A prefix grows while typed quickly: "br" passes "beta" for "Bravo".
    EXPECT_TRUE(typing.type(QStringLiteral("b"), true));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"beta"});
    EXPECT_TRUE(typing.type(QStringLiteral("r"), false));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"Bravo"});
    // An empty list takes the text and selects nothing.
    show({});
    EXPECT_TRUE(typing.type(QStringLiteral("a"), true));
    EXPECT_TRUE(selection.selectedRows().empty());
}

} // namespace
