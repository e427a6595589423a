#include "PaneFixture.h"

#include "core/VisibleText.h"
#include "pane/PaneAddressBar.h"
#include "pane/PaneModel.h"
#include "pane/PaneTable.h"
#include "pane/StatusLabel.h"

#include <QComboBox>
#include <QTest>
#include <cerrno>

namespace {

// No character that draws a second line, moves the caret, turns the writing
// direction or takes no room may reach the screen.
bool hasHiddenControl(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || u == 0x061C || u == 0x200E
            || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)
            || (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF)
            return true;
    }
    return false;
}

} // namespace

TEST(VisibleText, ControlsAndDirectionChangesBecomeVisible)
{
    struct Case {
        std::string name;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"plain.txt", QStringLiteral("plain.txt")},
        {"two\nlines", QStringLiteral("two\u240Alines")},
        {"tab\there", QStringLiteral("tab\u2409here")},
        {"esc\x1b[31m", QStringLiteral("esc\u241B[31m")},
        {"del\x7f", QStringLiteral("del\u2421")},
        {"rtl\u202Egnp.exe", QStringLiteral("rtl\uFFFDgnp.exe")},
        {"iso\u2067x\u2069", QStringLiteral("iso\uFFFDx\uFFFD")},
        {"mark\u200Fx", QStringLiteral("mark\uFFFDx")},
        {"c1\u0085x", QStringLiteral("c1\uFFFDx")},
        {"line\u2028sep", QStringLiteral("line\uFFFDsep")},
        // Characters without width: "a" U+200B "b" would look like "ab".
        {"a\u200Bb", QStringLiteral("a\uFFFDb")},
        {"non\u200Cjoiner", QStringLiteral("non\uFFFDjoiner")},
        {"joiner\u200D", QStringLiteral("joiner\uFFFD")},
        {"word\u2060joiner", QStringLiteral("word\uFFFDjoiner")},
        {"\uFEFFbom.txt", QStringLiteral("\uFFFDbom.txt")},
        {"café", QStringLiteral("café")},
        {"שלום.txt", QStringLiteral("שלום.txt")},
    };
    for (const Case& c : cases) {
        const QString shown = VisibleText::path(c.name);
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_FALSE(hasHiddenControl(shown)) << c.name;
    }
    // The spoof and the name it imitates look different.
    EXPECT_NE(VisibleText::path("rtl\u202Egnp.exe"), VisibleText::path("rtlexe.png"));
    EXPECT_NE(VisibleText::path("a\u200Bb"), VisibleText::path("ab"));
}

class VisibleNames : public PaneFixture {};

TEST_F(VisibleNames, ListTitleAndStatusLineShowControlsVisibly)
{
    const std::string folder = "dir\nname\u202Eab";
    mkdir(folder);
    write(folder + "/rtl\u202Egnp.exe");
    write(folder + "/two\nlines.txt");
    go(path(folder));
    ASSERT_EQ(pane->shown().size(), 2u);
    for (int row = 0; row < 2; ++row) {
        const QString text = pane->model()->data(pane->model()->index(row, PaneModel::Name), Qt::DisplayRole).toString();
        EXPECT_FALSE(hasHiddenControl(text)) << text.toStdString();
    }
    EXPECT_EQ(pane->displayTitle(), QStringLiteral("dir\u240Aname\uFFFDab"));

    // A failed load names the path in the status line.
    pane->setLister([](const std::string&) -> Result<FileItems> { return SysError::fromErrno(EACCES); });
    const std::string locked = folder + "/locked\x1b";
    mkdir(locked);
    go(path(locked));
    const QString status = pane->statusLabel()->fullText();
    EXPECT_FALSE(hasHiddenControl(status)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral("locked\u241B"))) << status.toStdString();
}

// The address box shows a folder's direction override visibly; in the box the
// user edits the exact path, and an edited path still goes to the exact folder.
TEST_F(VisibleNames, AddressBoxShowsTheOverrideAndGoesToTheExactFolder)
{
    const std::string spoof = "rtl\u202Egnp.exe";
    mkdir(spoof);
    mkdir(spoof + "/in");
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    pane->focusList();
    go(path(spoof));
    QComboBox* box = pane->addressBar().addressBox();
    EXPECT_EQ(box->currentText(), VisibleText::path(path(spoof)));
    EXPECT_FALSE(hasHiddenControl(box->currentText()));

    pane->focusAddress();
    EXPECT_EQ(box->currentText().toStdString(), path(spoof));
    afterLoad([&] {
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClicks(box, QStringLiteral("/in"));
        QTest::keyClick(box, Qt::Key_Return);
    }, path(spoof + "/in"));
    EXPECT_EQ(pane->path(), path(spoof + "/in"));
}
