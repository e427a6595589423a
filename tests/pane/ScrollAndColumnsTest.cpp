/*
 * Checks that loading a folder leaves the cursor row in view and that no column gets narrower than
 * its own minimum, whether the width is set by code, by a drag or by a stored layout. Both depend
 * on real geometry, so the fixture shows the window and waits for it before any test measures.
 * Each test first creates the bad state, a view scrolled away or a layout that is too narrow, and
 * then checks that the pane corrects it.
 */
#include "PaneFixture.h"

#include "core/Settings.h"
#include "pane/ColumnMinimums.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

namespace {

class ScrollAndColumns : public PaneFixture {
protected:
    void SetUp() override
    {
        PaneFixture::SetUp();
        for (const char* folder : {"long", "other"}) {
            mkdir(folder);
            // Starting at 1000 gives every name four digits, so row n is f(1000 + n), and 300 rows
            // are too many to fit in the view.
            for (int i = 0; i < 300; ++i)
                write(std::string(folder) + "/f" + std::to_string(1000 + i));
        }
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }
    bool cursorRowVisible() const
    {
        // The centre of the cell decides, so a row cut off by less than half still counts as
        // visible. Without a cursor row the answer is false.
        const int row = pane->table()->cursorRow();
        const QRect cell = pane->table()->visualRect(pane->model()->index(row, 0));
        return row >= 0 && pane->table()->viewport()->rect().contains(cell.center());
    }
};

} // namespace

TEST_F(ScrollAndColumns, EveryLoadShowsTheCursorRow)
{
    go(path("long"));
    pane->table()->scrollToBottom();
    ASSERT_GT(pane->table()->verticalScrollBar()->value(), 0);
    // Makes sure the cursor row is out of view beforehand; otherwise the checks after loading
    // would pass without any scrolling.
    ASSERT_FALSE(cursorRowVisible());
    // A new folder: the cursor on its first row, and that row in view.
    go(path("other"));
    EXPECT_EQ(pane->table()->cursorRow(), 0);
    EXPECT_TRUE(cursorRowVisible());
    EXPECT_EQ(pane->table()->verticalScrollBar()->value(), 0);
    // Back, with the cursor on the folder left: also in view.
    pane->table()->scrollToBottom();
    afterLoad([&] { pane->goBack(); }, path("long"));
    EXPECT_TRUE(cursorRowVisible());
    // A reload of the same folder keeps the cursor item in view too.
    pane->moveCursor(250);
    // Scrolling does not move the cursor, so row 250 is now out of view and the reload has to
    // bring it back.
    pane->table()->scrollToTop();
    afterLoad([&] { pane->reload(); });
    EXPECT_EQ(pane->table()->cursorRow(), 250);
    EXPECT_TRUE(cursorRowVisible());
}

TEST_F(ScrollAndColumns, EachColumnKeepsItsOwnMinimumWidth)
{
    struct Case {
        int column;
        int minimum;
    };
    const std::vector<Case> cases = {{PaneModel::Name, 100}, {PaneModel::Size, 50},  {PaneModel::Date, 80},
                                     {PaneModel::Kind, 50},  {PaneModel::Media, 60}, {PaneModel::Checksum, 60}};
    QHeaderView* header = pane->table()->horizontalHeader();
    // A stretched last column would take up the spare width and ignore the sizes set below.
    header->setStretchLastSection(false);
    for (const Case& c : cases)
        pane->table()->setColumnHidden(c.column, false);
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnMinimums::minimum(c.column), c.minimum);
        // 5 is below every minimum, so the column must stop there; 7 above the minimum must be
        // kept as asked.
        header->resizeSection(c.column, 5);
        EXPECT_EQ(header->sectionSize(c.column), c.minimum) << c.column;
        header->resizeSection(c.column, c.minimum + 7);
        EXPECT_EQ(header->sectionSize(c.column), c.minimum + 7) << c.column;
    }
    // A drag on the header stops at the column's own minimum.
    const int sizeEdge = header->sectionViewportPosition(PaneModel::Size) + header->sectionSize(PaneModel::Size) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(sizeEdge, y));
    // The column is 57 wide here, so 40 to the left would leave 17, and the minimum of 50 stops
    // it.
    QTest::mouseMove(header->viewport(), QPoint(sizeEdge - 40, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(sizeEdge - 40, y));
    EXPECT_EQ(header->sectionSize(PaneModel::Size), 50);

    // A stored layout with narrower columns comes back widened to the minimums;
    // a hidden column stays hidden.
    for (const Case& c : cases)
        header->resizeSection(c.column, 200);
    pane->table()->setColumnHidden(PaneModel::Media, true);
    QByteArray state = header->saveState();
    // A plain header without the per-column minimums, so it accepts widths of 10 and can produce
    // the narrow layout to store.
    QHeaderView probe(Qt::Horizontal);
    probe.setModel(pane->model());
    probe.setMinimumSectionSize(1);
    probe.restoreState(state);
    for (const Case& c : cases)
        probe.resizeSection(c.column, 10);
    // Stored before the autosave name is set, since setting the name is what loads the layout.
    Settings::set(QStringLiteral("TarveloPaneMinimumsTest"), QString::fromLatin1(probe.saveState().toBase64()));
    pane->table()->setAutosaveName(QStringLiteral("TarveloPaneMinimumsTest"));
    for (const Case& c : cases)
        if (c.column != PaneModel::Media) {
            EXPECT_EQ(header->sectionSize(c.column), c.minimum) << c.column;
        }
    EXPECT_TRUE(header->isSectionHidden(PaneModel::Media));
    Settings::set(QStringLiteral("TarveloPaneMinimumsTest"), QVariant());
}
