/*
 * Sends synthetic keys, clicks, wheel turns and context-menu requests to a file pane and checks
 * the cursor, selection, folder, focus and what the host recorded. A test first sets the cursor or
 * selection, then sends the event, then reads the result from the pane, the other pane or the
 * host. A folder's listing arrives after the event, so steps that open one run inside afterLoad or
 * listedAfter, which are given the folder expected. Where nothing should happen, a waitFor whose
 * condition is never true lets a fixed time pass before the check. Row numbers rest on the
 * fixture's folder "f", which lists two folders before three files.
 */
#include "InteractionFixture.h"
#include "pane/PaneAddressBar.h"

#include "core/Settings.h"
#include "pane/ItemActions.h"
#include "pane/PaneInput.h"
#include "pane/PaneMenus.h"
#include "pane/StatusLabel.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>

namespace {

using KeyMouse = Interaction;

// Rows: d1, d2, a.txt, b.txt, c.txt.
TEST_F(KeyMouse, CursorKeysMoveTheCursorAndClearTheSelection)
{
    // The numbers in the cases below are indexes into this order, so a changed fixture has to stop
    // the test here.
    ASSERT_EQ(names(), (std::vector<std::string>{"d1", "d2", "a.txt", "b.txt", "c.txt"}));
    struct Case {
        int startCursor;
        int key;
        int expected;
    };
    // A start of -1 means no cursor: Down and Up both land on row 0 then. Otherwise the target is
    // held within rows 0 to 4, so Up from 0 stays at 0 and PageDown from 4 stays at 4.
    const Case cases[] = {
        {-1, Qt::Key_Down, 0},    {-1, Qt::Key_Up, 0},   {2, Qt::Key_Down, 3},   {2, Qt::Key_Up, 1},
        {0, Qt::Key_Up, 0},       {3, Qt::Key_Home, 0},  {1, Qt::Key_End, 4},    {4, Qt::Key_PageDown, 4},
        {0, Qt::Key_PageUp, 0},
    };
    for (const Case& c : cases) {
        // Selected afresh for each case, so the empty selection checked below is the work of this
        // key and not of an earlier one. The cursor is placed afterwards, so the case starts from
        // its own row whatever selecting did to it.
        selectNames({"b.txt"});
        pane->table()->setCursorRow(c.startCursor);
        key(c.key);
        EXPECT_EQ(pane->table()->cursorRow(), c.expected) << "key " << c.key << " from " << c.startCursor;
        EXPECT_TRUE(pane->selectedItems().empty()) << "key " << c.key;
    }
}

TEST_F(KeyMouse, PagesMoveByTheVisibleRowsAndAtLeastOne)
{
    // Sixty rows are meant to overflow the viewport, so that a page is shorter than the list and
    // PageDown is not simply stopped by the last row.
    for (int i = 0; i < 60; ++i)
        write("g/n" + std::to_string(100 + i));
    go(path("g"));
    const auto [first, last] = pane->table()->visibleRows();
    // Both ends are visible rows, so a page is one less than the rows in view: with rows 0 to 19
    // showing it is 19, and PageDown from 0 lands on the row that was last in view.
    const int page = last - first;
    ASSERT_GT(page, 3);
    pane->table()->setCursorRow(0);
    key(Qt::Key_PageDown);
    EXPECT_EQ(pane->table()->cursorRow(), page);
    key(Qt::Key_PageUp);
    EXPECT_EQ(pane->table()->cursorRow(), 0);

    // A list that shows two rows moves by one.
    pane->resize(400, pane->height() - pane->table()->viewport()->height() + 2 * pane->table()->rowHeight(0));
    // The new height is what surrounds the viewport plus two rows. The wait gives the resize time
    // to reach the table before the key asks which rows are visible. The cursor is still on 0 from
    // PageUp, so a page of one puts it on 1.
    waitFor([] { return false; }, 20);
    key(Qt::Key_PageDown);
    EXPECT_EQ(pane->table()->cursorRow(), 1);
}

TEST_F(KeyMouse, ShiftArrowsAreLeftToTheTableAndExtendFromTheCursor)
{
    // Row 2 is a.txt. Only the cursor is placed there, yet the row must be part of the result: the
    // two steps extend from it over rows 3 and 4.
    pane->table()->setCursorRow(2);
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(KeyMouse, ReturnOpensTheCursorItemOnlyWithoutModifiers)
{
    pane->table()->setCursorRow(row("d1"));
    // With Ctrl the key must not open d1. The wait after it gives a load started by mistake the
    // time to change the path.
    key(Qt::Key_Return, Qt::ControlModifier);
    waitFor([] { return false; }, 30);
    EXPECT_EQ(pane->path(), path("f"));
    // Qt marks keys of the numeric pad with KeypadModifier, so that flag must not count as a
    // modifier here, or Enter on the pad would open nothing.
    afterLoad([&] { key(Qt::Key_Enter, Qt::KeypadModifier); }, path("f/d1"));
    EXPECT_EQ(pane->path(), path("f/d1"));
    // Backspace goes up; with a modifier it is the table's.
    key(Qt::Key_Backspace, Qt::AltModifier);
    waitFor([] { return false; }, 30);
    EXPECT_EQ(pane->path(), path("f/d1"));
    afterLoad([&] { key(Qt::Key_Backspace); }, path("f"));
    EXPECT_EQ(pane->path(), path("f"));
}

TEST_F(KeyMouse, FunctionKeysIgnoreModifiers)
{
    selectNames({"a.txt"});
    key(Qt::Key_F5);
    key(Qt::Key_F6, Qt::ControlModifier);
    // An assertion that ends the test, because the entries are indexed next. F5 without and F6
    // with Ctrl must both have reached the host.
    ASSERT_EQ(host.transfers.size(), 2u);
    EXPECT_EQ(host.transfers[0].first, JobKind::copy);
    EXPECT_EQ(host.transfers[1].first, JobKind::move);
    EXPECT_EQ(host.transfers[1].second, pane.get());

    key(Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(pane->window()->focusWidget(), pane->addressBar().addressBox());
    // F4 also selects the whole address, so that typing replaces it.
    EXPECT_EQ(pane->addressBar().addressBox()->lineEdit()->selectedText(), pane->addressBar().addressBox()->currentText());
    // F4 left the focus in the address box; the keys that follow are meant for the list.
    pane->table()->setFocus();

    // Looked at before and after F3, so the token is known to come from that key.
    EXPECT_FALSE(pane->sizeToken());
    key(Qt::Key_F3);
    EXPECT_TRUE(pane->sizeToken());

    selectNames({"b.txt"});
    key(Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(pane->actions()->renameField());
    // The extension stays out of the selection: for b.txt only "b" is marked, and typing a new
    // name keeps ".txt".
    EXPECT_EQ(pane->actions()->renameField()->selectedText(), QStringLiteral("b"));
}

TEST_F(KeyMouse, FiveAndSixWithoutAHostAreStillConsumed)
{
    pane->setHost(nullptr);
    selectNames({"a.txt"});
    // Handed straight to handleKey, because the test is about its return value: true means the
    // pane took the key, even when there is no host to act on it.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    EXPECT_TRUE(pane->handleKey(&f5));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_TRUE(pane->handleKey(&tab));
    // Qt usually reports Shift+Tab as Key_Backtab. Without Ctrl the pane does not take it, unlike
    // plain Tab.
    QKeyEvent shiftTab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(pane->handleKey(&shiftTab));
    // The host object still exists and could record a transfer, but the pane was detached from it,
    // so F5 must leave no entry.
    EXPECT_TRUE(host.transfers.empty());
}

TEST_F(KeyMouse, TabGoesToTheOtherSideAndControlTabCyclesTabs)
{
    goOther(path("g"));
    other->show();
    key(Qt::Key_Tab);
    EXPECT_EQ(host.active, other.get());
    EXPECT_EQ(other->window()->focusWidget(), other->table());

    key(Qt::Key_Tab, Qt::ControlModifier);
    // Going backwards can arrive as Tab with Shift or as Backtab, so both forms are sent and each
    // must count as -1.
    key(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.cycles, (std::vector<int>{1, -1, -1}));

    // One side: Tab stays on it.
    host.current = {pane.get()};
    key(Qt::Key_Tab);
    EXPECT_EQ(host.active, pane.get());
}

TEST_F(KeyMouse, TypeSelectPicksTheFirstMatchingName)
{
    key(Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"b.txt"});
    key(Qt::Key_C, Qt::ShiftModifier, QStringLiteral("C"));
    // Waits longer than Qt's interval for typed text, so "b" and "C" are forgotten and a new
    // prefix begins. "d" and "2" then follow within the interval and join to "d2"; "d" alone would
    // match d1 first, which is how the result shows that the letters add up.
    waitFor([] { return false; }, QApplication::keyboardInputInterval() + 50);
    key(Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    key(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"d2"});
}

TEST_F(KeyMouse, ClickRulesFollowTheWholeRowSwitch)
{
    // Whole rows: a click on the size column selects the row.
    mouse(QEvent::MouseButtonPress, cell(row("b.txt"), PaneModel::Size));
    mouse(QEvent::MouseButtonRelease, cell(row("b.txt"), PaneModel::Size));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"b.txt"});

    // Names only: right of the name's text is empty space.
    options->setRowSelect(false);
    // Ten pixels short of the column's right edge: still inside the name column, but past the end
    // of a name as short as a.txt.
    const QPoint right = cell(row("a.txt"), PaneModel::Name, pane->table()->columnWidth(PaneModel::Name) - 10);
    mouse(QEvent::MouseButtonPress, right);
    mouse(QEvent::MouseButtonRelease, right);
    // The click on empty space also drops b.txt, which the first part left selected.
    EXPECT_TRUE(pane->selectedItems().empty());
    // An offset of 30 pixels falls on the text of the name, so here the same row can be selected.
    mouse(QEvent::MouseButtonPress, cell(row("a.txt"), PaneModel::Name, 30));
    mouse(QEvent::MouseButtonRelease, cell(row("a.txt"), PaneModel::Name, 30));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"a.txt"});
    // A double click outside the name goes up.
    afterLoad([&] { mouse(QEvent::MouseButtonDblClick, right); }, root());
    EXPECT_EQ(pane->path(), root());
}

TEST_F(KeyMouse, DoubleClickOnARowOpensItAndBelowTheRowsGoesUp)
{
    // Press, release and double click come in the order Qt delivers them for a real double click,
    // so the selection made by the first click is part of what is tested.
    afterLoad([&] {
        mouse(QEvent::MouseButtonPress, cell(row("d2")));
        mouse(QEvent::MouseButtonRelease, cell(row("d2")));
        mouse(QEvent::MouseButtonDblClick, cell(row("d2")));
    }, path("f/d2"));
    EXPECT_EQ(pane->path(), path("f/d2"));
    go(path("f"));
    afterLoad([&] { mouse(QEvent::MouseButtonDblClick, belowRows()); }, root());
    EXPECT_EQ(pane->path(), root());
}

TEST_F(KeyMouse, RubberBandSelectsTheRowsItTouches)
{
    // A move under 4 pixels is a click: it clears the selection.
    selectNames({"a.txt"});
    const QPoint start = belowRows();
    mouse(QEvent::MouseButtonPress, start);
    mouse(QEvent::MouseMove, start + QPoint(3, -3));
    mouse(QEvent::MouseButtonRelease, start + QPoint(3, -3));
    EXPECT_TRUE(pane->selectedItems().empty());

    mouse(QEvent::MouseButtonPress, start);
    // The band runs from below the last row up to b.txt and so touches rows 3 and 4. The selection
    // is checked before the release, since it must follow the band while the button is down.
    mouse(QEvent::MouseMove, cell(row("b.txt")));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"b.txt", "c.txt"}));
    // Pulling the band back to c.txt must take b.txt out again: without Ctrl the selection is what
    // the band touches now, not what it has touched so far.
    mouse(QEvent::MouseMove, cell(row("c.txt")));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"c.txt"});
    mouse(QEvent::MouseButtonRelease, cell(row("c.txt")));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"c.txt"});

    // With Ctrl the band adds to what was selected; shrinking it never drops the base.
    selectNames({"d1"});
    // d1 is the base here. At a.txt the band adds rows 2 to 4; back at c.txt, a.txt and b.txt go
    // again, while d1 stays although the band never reached it.
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, cell(row("a.txt")));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"d1", "a.txt", "b.txt", "c.txt"}));
    mouse(QEvent::MouseMove, cell(row("c.txt")));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"d1", "c.txt"}));
    mouse(QEvent::MouseButtonRelease, cell(row("c.txt")));
}

TEST_F(KeyMouse, NamesOnlyBandMustTouchTheNameText)
{
    options->setRowSelect(false);
    // Five pixels left of the size column, in the part of the name column that short names leave
    // empty.
    const int nameRight = pane->table()->columnViewportPosition(PaneModel::Size) - 5;
    // The press is at the height of d1 but beside its text, which counts as empty space when only
    // names select. A band can therefore start there.
    const QPoint start(nameRight, pane->table()->rowViewportPosition(row("d1")) + 2);
    mouse(QEvent::MouseButtonPress, start);
    // The band now spans the height of all five rows but is only 20 pixels wide and stays right of
    // the names, so height alone must select nothing.
    mouse(QEvent::MouseMove, QPoint(nameRight - 20, pane->table()->rowViewportPosition(row("c.txt")) + 5));
    EXPECT_TRUE(pane->selectedItems().empty());
    // Moving left to x = 40 brings the names into the band, and the five rows from d1 to c.txt are
    // selected at once.
    mouse(QEvent::MouseMove, QPoint(40, pane->table()->rowViewportPosition(row("c.txt")) + 5));
    EXPECT_EQ(pane->selectedItems().size(), 5u);
    mouse(QEvent::MouseButtonRelease, QPoint(40, pane->table()->rowViewportPosition(row("c.txt")) + 5));
}

TEST_F(KeyMouse, ControlWheelZoomsWithRoundingAndLimits)
{
    // Qt reports one notch of a common wheel as 120, and that changes the size by one point, so an
    // angle of 60 asks for half a point.
    auto wheel = [&](int angle) {
        const QPoint at = cell(0);
        QWheelEvent event(at, pane->table()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pane->table()->viewport(), &event);
    };
    // The side's name is the prefix of the settings key: "Left" gives the "LeftFontSize" read back
    // below.
    pane->setSide(QStringLiteral("Left"));
    ASSERT_EQ(pane->fontSize(), 13);
    wheel(-60); // -0.5: 12.5 rounds to 13
    EXPECT_EQ(pane->fontSize(), 13);
    EXPECT_EQ(pane->table()->verticalHeader()->defaultSectionSize(), 20);
    // 13 plus 0.5 is 13.5, which rounds up to 14. The row height follows the font, from 20 to 22.
    wheel(60);
    EXPECT_EQ(pane->fontSize(), 14);
    EXPECT_EQ(pane->table()->verticalHeader()->defaultSectionSize(), 22);
    // Settings are synced first, so that the value read next is the one the zoom stored.
    Settings::sync();
    EXPECT_EQ(Settings::getInt(QStringLiteral("LeftFontSize"), 0), 14);
    // Each turn asks for 2 points. From 14, nine turns reach 32, and the remaining three must
    // leave it there.
    for (int i = 0; i < 12; ++i)
        wheel(240);
    EXPECT_EQ(pane->fontSize(), 32);
    EXPECT_EQ(pane->table()->verticalHeader()->defaultSectionSize(), 50);
    wheel(120 * 10); // clamped to a step of 2, and the size to 32
    EXPECT_EQ(pane->fontSize(), 32);
    // Without Ctrl the list scrolls and the size stays.
    const QPoint at = cell(0);
    QWheelEvent plain(at, pane->table()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->table()->viewport(), &plain);
    EXPECT_EQ(pane->fontSize(), 32);
    // Called directly, a change of -100 goes from 32 to the lower limit of 9 in one go, so the
    // step limit of 2 belongs to the wheel and not to zoomFont.
    pane->zoomFont(-100);
    EXPECT_EQ(pane->fontSize(), 9);
    // 9.4 rounds back to 9: a change below half a point has no effect.
    pane->zoomFont(0.4);
    EXPECT_EQ(pane->fontSize(), 9);
}

TEST_F(KeyMouse, RightClickFixesTheSelectionAndOpensTheRowMenu)
{
    auto rightClick = [&](const QPoint& at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, pane->table()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(pane->table()->viewport(), &event);
        // A failed assertion in a lambda leaves only the lambda, so the test would go on with its
        // next checks. The menu is closed after each click so that it is not still open for the
        // next one.
        ASSERT_TRUE(pane->menus()->shown());
        pane->menus()->shown()->close();
    };
    // The other pane is made active first, so that the right click has something to change.
    host.setActive(other.get());
    rightClick(cell(row("a.txt")));
    EXPECT_EQ(host.active, pane.get());
    EXPECT_EQ(selectedNames(), std::vector<std::string>{"a.txt"});
    // A right click on a row that is already selected keeps the whole selection, so the menu can
    // act on both files. On an unselected row, as above, it selects just that row.
    selectNames({"a.txt", "c.txt"});
    rightClick(cell(row("c.txt")));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{"a.txt", "c.txt"}));
    rightClick(belowRows());
    EXPECT_TRUE(pane->selectedItems().empty());
}

TEST_F(KeyMouse, MiddleButtonOpensAFolderInTheOtherPane)
{
    goOther(path("g"));
    // Created after goOther, so the listing of "g" is not counted. The middle button on a file or
    // on empty space must start no listing.
    QSignalSpy spy(other.get(), &FilePane::listingApplied);
    mouse(QEvent::MouseButtonPress, cell(row("a.txt")), Qt::MiddleButton);
    mouse(QEvent::MouseButtonPress, belowRows(), Qt::MiddleButton);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(listedAfter(other.get(), path("f/d2"),
                            [&] { mouse(QEvent::MouseButtonPress, cell(row("d2")), Qt::MiddleButton); }, 30000));
    EXPECT_EQ(other->path(), path("f/d2"));
    // The folder opens on the other side, but the pane that was clicked stays active and keeps its
    // own folder.
    EXPECT_EQ(host.active, pane.get());
    EXPECT_EQ(pane->path(), path("f"));
    // Back and forward buttons walk the history.
    go(path("g"));
    // The history is "f" then "g", so Back returns to "f" and Forward goes to "g" again. Pressing
    // below the rows shows that no row is needed for this.
    afterLoad([&] { mouse(QEvent::MouseButtonPress, belowRows(), Qt::BackButton); }, path("f"));
    EXPECT_EQ(pane->path(), path("f"));
    afterLoad([&] { mouse(QEvent::MouseButtonPress, belowRows(), Qt::ForwardButton); }, path("g"));
    EXPECT_EQ(pane->path(), path("g"));
}

TEST_F(KeyMouse, FoldersNamedLikeBundlesAreListedAndEnteredAsFolders)
{
    for (const char* name : {"gst.plugin", "Proj.framework", "notes.bundle"})
        mkdir(std::string("f/") + name);
    // Leaving "f" and coming back lists it anew, so the test need not wait for the pane to notice
    // the added folders.
    go(path("g"));
    go(path("f"));
    // Letter case does not count in the order: "notes.bundle" comes before "Proj.framework",
    // although a capital P precedes n in ASCII.
    EXPECT_EQ(names(), (std::vector<std::string>{"d1", "d2", "gst.plugin", "notes.bundle", "Proj.framework", "a.txt",
                                                 "b.txt", "c.txt"}));
    EXPECT_EQ(pane->statusLabel()->fullText(), QStringLiteral("5 dossiers, 3 fichiers"));

    pane->table()->setCursorRow(row("gst.plugin"));
    afterLoad([&] { key(Qt::Key_Return); }, path("f/gst.plugin"));
    EXPECT_EQ(pane->path(), path("f/gst.plugin"));

    go(path("f"));
    afterLoad([&] {
        mouse(QEvent::MouseButtonPress, cell(row("Proj.framework")));
        mouse(QEvent::MouseButtonRelease, cell(row("Proj.framework")));
        mouse(QEvent::MouseButtonDblClick, cell(row("Proj.framework")));
    }, path("f/Proj.framework"));
    EXPECT_EQ(pane->path(), path("f/Proj.framework"));

    go(path("f"));
    goOther(path("g"));
    ASSERT_TRUE(listedAfter(other.get(), path("f/notes.bundle"),
                            [&] { mouse(QEvent::MouseButtonPress, cell(row("notes.bundle")), Qt::MiddleButton); },
                            30000));
    EXPECT_EQ(other->path(), path("f/notes.bundle"));
    EXPECT_TRUE(desktop().opened.empty()); // nothing went to a default application
}

TEST_F(KeyMouse, FocusingOrClickingAListMakesItsPaneActive)
{
    goOther(path("g"));
    other->show();
    other->activateWindow();
    (void)QTest::qWaitForWindowActive(other.get());
    // Focus alone must be enough here, without a click.
    other->table()->setFocus();
    EXPECT_EQ(host.active, other.get());
    pane->activateWindow();
    (void)QTest::qWaitForWindowActive(pane.get());
    // Activating the pane's window may already have made the pane active, so the host is set back
    // first. Only then does the check below prove that the click does it, even on empty space.
    host.setActive(other.get());
    mouse(QEvent::MouseButtonPress, belowRows());
    mouse(QEvent::MouseButtonRelease, belowRows());
    EXPECT_EQ(host.active, pane.get());
}

} // namespace

TEST_F(KeyMouse, FoldersWithSpacesOrTabsAtTheirEdgesAreEnteredAsTheyAreNamed)
{
    const std::vector<std::string> edged = {"trail ", "  two  spaces ", " lead", "tab\t", "\ttab"};
    for (const std::string& name : edged) {
        mkdir("g/" + name);
        // The file carries the length of the folder's name, so "trail " holds "inside-6". The
        // trimmed folders created below stay empty, and the check of names() would show if one of
        // them had been entered.
        write("g/" + name + "/inside-" + std::to_string(name.size()));
    }
    // The trimmed names exist too, and must not be taken instead.
    mkdir("g/trail");
    mkdir("g/two  spaces");
    for (const std::string& name : edged) {
        // The brackets make spaces at the edges visible in a failure message.
        SCOPED_TRACE("[" + name + "]");
        go(path("g"));
        pane->table()->setCursorRow(row(name));
        afterLoad([&] { key(Qt::Key_Return); }, path("g/" + name));
        EXPECT_EQ(pane->path(), path("g/" + name));
        EXPECT_EQ(names(), std::vector<std::string>{"inside-" + std::to_string(name.size())});

        go(path("g"));
        afterLoad([&] {
            mouse(QEvent::MouseButtonPress, cell(row(name)));
            mouse(QEvent::MouseButtonRelease, cell(row(name)));
            mouse(QEvent::MouseButtonDblClick, cell(row(name)));
        }, path("g/" + name));
        EXPECT_EQ(pane->path(), path("g/" + name));

        // Up from it puts the cursor back on it, and Back returns into it.
        afterLoad([&] { key(Qt::Key_Backspace); }, path("g"));
        EXPECT_EQ(pane->path(), path("g"));
        // The row is used as an index next; a cursor of -1 cast to size_t would be far out of
        // range.
        ASSERT_GE(pane->table()->cursorRow(), 0);
        EXPECT_EQ(pane->shown()[size_t(pane->table()->cursorRow())]->name, name);
        afterLoad([&] { pane->goBack(); }, path("g/" + name));
        EXPECT_EQ(pane->path(), path("g/" + name));
    }
}

TEST_F(KeyMouse, TypedAddressesKeepEdgeSpacesOfANameThatHasThemAndTrimStrayOnes)
{
    mkdir("g/trail ");
    mkdir("g/plain");
    auto* box = pane->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    // Spaces at the end are kept when a folder has that very name, as with "trail ", and dropped
    // otherwise, as with "plain". In the third case both happen: the stray tab and space in front
    // go, the one at the end stays.
    const struct {
        std::string typed;
        std::string entered;
    } cases[] = {
        {path("g/trail "), path("g/trail ")},
        {"  " + path("g/plain") + " \t", path("g/plain")},
        {"\t " + path("g/trail "), path("g/trail ")},
        {path("g/plain") + "  ", path("g/plain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.typed + "]");
        // Starts from "f" each time, so that entering the folder is a real change of path and not
        // what an earlier case left.
        go(path("f"));
        box->lineEdit()->setFocus();
        box->setEditText(QString::fromStdString(c.typed));
        afterLoad([&] { QTest::keyClick(box->lineEdit(), Qt::Key_Return); }, c.entered);
        EXPECT_EQ(pane->path(), c.entered);
    }
}

TEST_F(KeyMouse, TheListsInputGoesBeforeTheListWithThePane)
{
    // The input watches the list and acts on the pane: tearing the list down
    // still sends it events (its focus goes), which must never reach an input
    // left behind.
    auto going = std::make_unique<FilePane>(options);
    going->show();
    // Gives the list the focus, so that there is a focus to lose when it is torn down.
    going->focusList();
    auto* input = going->findChild<PaneInput*>();
    ASSERT_NE(input, nullptr);
    std::vector<std::string> gone;
    QObject::connect(input, &QObject::destroyed, [&gone] { gone.push_back("input"); });
    QObject::connect(going->table(), &QObject::destroyed, [&gone] { gone.push_back("list"); });
    going->shutdown();
    // Destroyed here and not at the end of the scope: the lambdas hold a reference to gone, which
    // is declared after going and would be destroyed before it.
    going.reset();
    EXPECT_EQ(gone, (std::vector<std::string>{"input", "list"}));
}
