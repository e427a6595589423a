// The bar above the list on its own: what it reports for the keys and clicks
// a user gives it.
#include "core/PathSetting.h"
#include "core/PathText.h"
#include "core/VisibleText.h"
#include "pane/PaneAddressBar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

std::string entered(const QSignalSpy& spy) { return spy.last().at(0).value<std::string>(); }

TEST(PaneAddressBar, ReturnReportsTheShownBytesUntilTheTextIsEdited)
{
    PaneAddressBar bar;
    QSignalSpy spy(&bar, &PaneAddressBar::addressEntered);
    QComboBox* box = bar.addressBox();
    // A name that is not UTF-8 shows decoded, yet Return means its own bytes.
    const std::string latin = "/data/caf\xE9";
    bar.showPath(latin);
    EXPECT_EQ(box->currentText(), pathText(latin));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(entered(spy), latin);

    struct Case {
        QString typed;
        std::string expected;
    };
    const Case cases[] = {
        {QStringLiteral("/tmp/x"), "/tmp/x"},
        {QStringLiteral("~/docs "), "~/docs "}, // the pane trims and expands
        {QStringLiteral("/données"), "/donn\xC3\xA9" "es"},
    };
    for (const Case& c : cases) {
        box->setEditText(c.typed);
        QTest::keyClick(box, Qt::Key_Enter);
        EXPECT_EQ(entered(spy), c.expected) << c.typed.toStdString();
    }
    // The home screen's name is no path: typed back, it means its text.
    bar.showName(QStringLiteral("Home"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(entered(spy), "Home");
    EXPECT_EQ(spy.count(), 5);
}

// A name that turns the writing direction ("rtl" U+202E "gnp.exe" reads as
// "rtlexe.png") or holds a character without width shows them as symbols; the
// user edits the exact text, and what is entered means the exact bytes.
TEST(PaneAddressBar, ControlsShowVisiblyExceptWhileEditing)
{
    QWidget window;
    auto* bar = new PaneAddressBar(&window);
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->move(0, 80);
    window.resize(600, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    QSignalSpy spy(bar, &PaneAddressBar::addressEntered);
    QComboBox* box = bar->addressBox();
    const std::string spoof = "/data/rtl\u202Egnp.exe\u200B";
    const QString visible = QStringLiteral("/data/rtl\uFFFDgnp.exe\uFFFD");
    bar->showPath(spoof);
    bar->setAddresses({PathSetting::toText(spoof)});
    EXPECT_EQ(box->currentText(), visible);
    EXPECT_EQ(box->itemText(0), visible);
    EXPECT_EQ(VisibleText::path(spoof), visible);

    // A click in the box: the exact path to edit, and Return goes there.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(box->lineEdit()->hasFocus());
    EXPECT_EQ(box->currentText(), pathText(spoof));
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(entered(spy), spoof);
    // Leaving the box untouched shows the visible form again.
    elsewhere->setFocus();
    EXPECT_EQ(box->currentText(), visible);

    // An edit keeps the bytes of what is typed, also once the box is left.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, QStringLiteral("/in"));
    EXPECT_EQ(box->currentText(), pathText(spoof) + QStringLiteral("/in"));
    elsewhere->setFocus();
    EXPECT_EQ(box->currentText(), pathText(spoof) + QStringLiteral("/in"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(entered(spy), spoof + "/in");
    // A path shown while the user is in the box comes exact, to be edited.
    box->setFocus();
    bar->showPath(spoof);
    EXPECT_EQ(box->currentText(), pathText(spoof));
}

TEST(PaneAddressBar, HistoryEntriesKeepTheirBytesAndThePickIsReportedOnce)
{
    PaneAddressBar bar;
    QSignalSpy chosen(&bar, &PaneAddressBar::addressChosen);
    const std::string latin = "/data/caf\xE9";
    bar.showPath("/shown");
    bar.setAddresses({PathSetting::toText(latin), QStringLiteral("/tmp")});
    QComboBox* box = bar.addressBox();
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), pathText(latin));
    // Filling the list leaves the shown path in the box, and picks no entry.
    EXPECT_EQ(box->currentText(), QStringLiteral("/shown"));
    EXPECT_EQ(chosen.count(), 0);

    emit box->activated(0);
    EXPECT_EQ(chosen.count(), 0); // once the box has closed its list
    ASSERT_TRUE(chosen.wait(2000));
    EXPECT_EQ(chosen.last().at(0).value<std::string>(), latin);
}

TEST(PaneAddressBar, FilterFieldKeys)
{
    PaneAddressBar bar;
    QSignalSpy changed(&bar, &PaneAddressBar::filterChanged);
    QSignalSpy closed(&bar, &PaneAddressBar::filterClosed);
    QSignalSpy left(&bar, &PaneAddressBar::filterLeft);
    QLineEdit* field = bar.filterField();
    EXPECT_FALSE(field->isVisibleTo(&bar));
    bar.showFilter();
    EXPECT_TRUE(field->isVisibleTo(&bar));
    QTest::keyClicks(field, QStringLiteral("*.png"));
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(bar.filterText(), QStringLiteral("*.png"));

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab})
        QTest::keyClick(field, key);
    EXPECT_EQ(left.count(), 3);
    EXPECT_TRUE(field->isVisibleTo(&bar));
    EXPECT_EQ(bar.filterText(), QStringLiteral("*.png"));

    // Escape empties and hides the field; the emptying is no filter change of its own.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(field->isVisibleTo(&bar));
    EXPECT_TRUE(bar.filterText().isEmpty());
    EXPECT_EQ(changed.count(), 5);

    bar.showFilter();
    QTest::keyClicks(field, QStringLiteral("a"));
    bar.clearFilter();
    EXPECT_EQ(changed.count(), 6);
    EXPECT_FALSE(field->isVisibleTo(&bar));
    EXPECT_EQ(closed.count(), 1);
}

TEST(PaneAddressBar, ButtonsReportBackForwardAndUp)
{
    PaneAddressBar bar;
    QSignalSpy back(&bar, &PaneAddressBar::backClicked);
    QSignalSpy forward(&bar, &PaneAddressBar::forwardClicked);
    QSignalSpy up(&bar, &PaneAddressBar::upClicked);
    const QList<QToolButton*> buttons = bar.findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 3);
    // In their order on the bar.
    buttons[0]->click();
    buttons[1]->click();
    buttons[1]->click();
    buttons[2]->click();
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(forward.count(), 2);
    EXPECT_EQ(up.count(), 1);
    for (QToolButton* button : buttons)
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus); // the keyboard stays in the list
}

} // namespace
