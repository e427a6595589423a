#include "pane/ChipLayout.h"
#include "pane/TabItemView.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A row of chips the way a side lays them out, `width` pixels wide.
struct ChipRow {
    std::unique_ptr<QWidget> row = std::make_unique<QWidget>();
    ChipLayout* layout = new ChipLayout(row.get());
    std::vector<TabItemView*> chips;

    ChipRow(int count, int width)
    {
        for (int i = 0; i < count; ++i) {
            auto* chip = new TabItemView(row.get());
            chip->setTitle(QStringLiteral("folder with a long name %1").arg(i));
            layout->addWidget(chip);
            chips.push_back(chip);
        }
        row->resize(width, 26);
        row->show();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        layout->activate();
    }
    bool whole(int i) const { return chips[size_t(i)]->visibleRegion() == QRegion(chips[size_t(i)]->rect()); }
    bool hidden(int i) const { return chips[size_t(i)]->visibleRegion().isEmpty(); }
};

} // namespace

TEST(ChipLayout, WidestChipsShrinkFirstDownToTheirMinimum)
{
    // Room for all: every chip keeps its width.
    EXPECT_EQ(ChipLayout::widths({80, 120, 60}, {40, 40, 40}, 300), (std::vector<int>{80, 120, 60}));
    // Short of room: the widest give way first, the narrow one keeps its width.
    EXPECT_EQ(ChipLayout::widths({80, 120, 60}, {40, 40, 40}, 220), (std::vector<int>{80, 80, 60}));
    // Far short: nobody goes below their own minimum.
    EXPECT_EQ(ChipLayout::widths({80, 120, 60}, {50, 70, 40}, 100), (std::vector<int>{50, 70, 40}));
}

TEST(ChipLayout, TheRunOfShownChipsHoldsTheCurrentOneWhole)
{
    // Ten chips of 40 pixels, 2 apart: three fit in 130 pixels.
    struct Case {
        const char* name;
        int current;
        int width;
        int before; // the first chip of the run shown before, -1 for none
        int first;
    } cases[] = {
        {"all fit: the run starts at the first chip", 4, 500, -1, 0},
        {"current first", 0, 100, -1, 0},
        {"current within the first chips that fit", 2, 130, -1, 0},
        {"current past the edge: it ends the run", 6, 130, -1, 4},
        {"current last", 9, 130, -1, 7},
        {"current wider than the row: it starts the run", 5, 30, -1, 5},
        {"no current chip", -1, 100, -1, 0},
        {"current whole in the run: the run stays", 5, 130, 4, 4},
        {"current past the run's end: the run moves just enough", 8, 130, 4, 6},
        {"current before the run: it opens the run", 1, 130, 4, 1},
        {"row wide enough for all: the run starts at the first chip", 8, 500, 4, 0},
        {"row wider at the end: no room is left empty", 9, 214, 7, 5},
        {"the run shown before is gone", 6, 130, 12, 4},
    };
    const std::vector<int> given(10, 40);
    for (const Case& c : cases)
        EXPECT_EQ(ChipLayout::firstShown(given, 2, c.width, c.current, c.before), c.first) << c.name;
}

TEST(ChipLayout, ThirtyChipsInANarrowRowShowTheCurrentOneWhole)
{
    struct Case {
        const char* name;
        int current;
    } cases[] = {{"first", 0}, {"middle", 15}, {"last", 29}};
    for (const Case& c : cases) {
        ChipRow r(30, 400);
        r.layout->setCurrent(r.chips[size_t(c.current)]);
        r.settle();
        // The row still asks for no width of its own.
        EXPECT_EQ(r.layout->minimumSize().width(), 0) << c.name;

        TabItemView* current = r.chips[size_t(c.current)];
        const QRect inRow(current->mapTo(r.row.get(), QPoint(0, 0)), current->size());
        EXPECT_TRUE(r.row->rect().contains(inRow)) << c.name << ": x " << inRow.x() << " width " << inRow.width();
        EXPECT_TRUE(current->isVisible()) << c.name;
        EXPECT_TRUE(r.whole(c.current)) << c.name;
        // Chips stay at their minimum, not below it.
        EXPECT_GE(current->width(), current->minimumSizeHint().width()) << c.name;

        // The chips shown whole are one run in tab order around the current one.
        int first = c.current;
        while (first > 0 && r.whole(first - 1))
            --first;
        for (int i = 0; i < first; ++i)
            EXPECT_TRUE(r.hidden(i)) << c.name << ": chip " << i << " before the run is seen";
        for (int i = first; i < c.current; ++i)
            EXPECT_LT(r.chips[size_t(i)]->x(), r.chips[size_t(i + 1)]->x()) << c.name << ": chip " << i;
        // As many chips before the current one as fit: one more would not.
        if (first > 0) {
            const QMargins m = r.layout->contentsMargins();
            const int run = current->geometry().right() + 1 - r.chips[size_t(first)]->x();
            const int room = r.row->width() - m.left() - m.right();
            EXPECT_GT(run + r.layout->spacing() + r.chips[size_t(first - 1)]->width(), room) << c.name;
        }
        if (c.current > 0) {
            EXPECT_GT(c.current - first, 0) << c.name;
        }
        // Narrow row: some chips do not show at all.
        EXPECT_TRUE(r.hidden(c.current == 0 ? 29 : 0)) << c.name;
    }
}

TEST(ChipLayout, ANewCurrentChipComesIntoViewAndAShownOneMovesNothing)
{
    ChipRow r(30, 400);
    r.layout->setCurrent(r.chips.front());
    r.settle();
    ASSERT_TRUE(r.hidden(20));
    r.layout->setCurrent(r.chips[20]);
    r.settle();
    EXPECT_TRUE(r.whole(20));
    EXPECT_TRUE(r.hidden(0));
    ASSERT_TRUE(r.whole(16));

    // A chip already shown whole becomes current (a click on it): the row stays put.
    std::vector<int> xs;
    for (TabItemView* chip : r.chips)
        xs.push_back(chip->x());
    r.layout->setCurrent(r.chips[16]);
    r.settle();
    for (size_t i = 0; i < r.chips.size(); ++i)
        EXPECT_EQ(r.chips[i]->x(), xs[i]) << "chip " << i;

    // Back past the run: the current chip opens it.
    r.layout->setCurrent(r.chips[3]);
    r.settle();
    EXPECT_TRUE(r.whole(3));
    EXPECT_EQ(r.chips[3]->x(), r.layout->contentsMargins().left());
    EXPECT_TRUE(r.whole(4));

    // A closed chip leaves the run to the others.
    delete r.chips[3];
    r.chips.erase(r.chips.begin() + 3);
    r.settle();
    EXPECT_EQ(r.layout->current(), nullptr);
    EXPECT_TRUE(r.whole(0));
}
