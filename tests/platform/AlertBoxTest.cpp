// The alert box with texts of any length: it shows at once, fits the screen,
// and holds the whole text in a copyable area that fills while the event loop
// keeps turning.
#include "platform/DialogService.h"
#include "support/EventWait.h"
#include "support/LongTexts.h"
#include "support/TestLanguage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The box's show, layout and first paint together. The box needs a few
// milliseconds; the bound leaves a wide margin for a loaded machine, and a box
// that lays out its whole text takes seconds.
constexpr qint64 kShowBoundMs = 400;
// The longest the event loop may stand still while the details area fills.
constexpr qint64 kGapBoundMs = 400;

QString informativeText(QMessageBox& box)
{
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
            return label->text();
    return box.informativeText();
}

} // namespace

TEST(AlertBox, ATextOfAnyLengthShowsAtOnceFitsTheScreenAndIsWholeInItsDetailsArea)
{
    const QString names = numberedLines(100000, QStringLiteral("fichier-%1.txt : Opération non permise"));
    const QString unbroken(20000, u'x');
    const QString wideLines = numberedLines(100, QStringLiteral("%1") + unbroken);
    struct Case {
        const char* name;
        QString message;
        QString details;
        qsizetype lines; // in the details area
    };
    const Case cases[] = {
        {"100,000 lines of details", QStringLiteral("Suppression impossible"), names, 100000},
        {"100 lines of 20,000 characters", QStringLiteral("Suppression impossible"), wideLines, 100},
        {"a message of 100,000 lines", names, QStringLiteral("Détails"), 100002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::AlertRequest request;
        request.style = Platform::AlertRequest::Style::warning;
        request.message = c.message;
        request.details = c.details;
        request.buttons = {QStringLiteral("OK")};

        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<QMessageBox> box(Platform::makeAlertBox(request));
        box->show();
        box->grab();
        EXPECT_LT(clock.elapsed(), kShowBoundMs);

        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->frameGeometry().height(), screen.height());
        // On a screen this narrow the box takes its whole width (its frame
        // reaches past it by a few pixels, as every message box does here).
        EXPECT_LE(box->geometry().width(), screen.width());
        ASSERT_EQ(box->buttons().size(), 1);
        QAbstractButton* ok = box->buttons().front();
        EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
            << "the button is off the screen";
        // A cut line ends with an ellipsis; none shown holds its whole length.
        for (const QString& line : (box->text() + u'\n' + informativeText(*box)).split(u'\n'))
            EXPECT_LT(line.size(), 1000);

        auto* area = box->findChild<QPlainTextEdit*>(QStringLiteral("alertDetails"));
        ASSERT_TRUE(area);
        EXPECT_TRUE(area->isVisible());
        EXPECT_TRUE(area->isReadOnly());
        const TickGaps gaps;
        ASSERT_TRUE(waitForEvents([&] { return area->document()->blockCount() == c.lines; }, 120000))
            << area->document()->blockCount();
        EXPECT_LT(gaps.longest(), kGapBoundMs) << "the event loop stood still while the details area filled";
        const QStringList shownLines = area->toPlainText().split(u'\n');
        const QStringList given = (c.message == names ? c.message + QStringLiteral("\n\n") + c.details : c.details).split(u'\n');
        ASSERT_EQ(shownLines.size(), given.size());
        for (qsizetype i = 0; i < given.size(); ++i) {
            if (given[i].size() < 1000)
                ASSERT_EQ(shownLines[i], given[i]) << i;
            else
                ASSERT_TRUE(shownLines[i].size() < given[i].size() && given[i].startsWith(shownLines[i].chopped(1)) && shownLines[i].endsWith(QChar(0x2026))) << i;
        }
    }
}

// What the box leaves out is counted, in the interface language, and the area
// gives the whole list to the clipboard.
TEST(AlertBox, TheBoxCountsTheLinesLeftOutAndTheAreaCopiesThemAll)
{
    const QString names = numberedLines(40000, QStringLiteral("f%1 : Operation not permitted"));
    struct Case {
        bool english;
        QRegularExpression more;
    };
    const Case cases[] = {
        {true, QRegularExpression(QStringLiteral("^… and ([0-9,]+) more$"))},
        {false, QRegularExpression(QStringLiteral("^… et ([0-9 ]+) autres$"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "French");
        ScopedLanguage language(c.english);
        Platform::AlertRequest request;
        request.message = QStringLiteral("Couldn't delete");
        request.details = names;
        request.buttons = {QStringLiteral("OK")};
        std::unique_ptr<QMessageBox> box(Platform::makeAlertBox(request));
        box->show();
        QStringList shown = informativeText(*box).split(u'\n');
        ASSERT_GE(shown.size(), 4);
        const QRegularExpressionMatch more = c.more.match(shown.takeLast());
        ASSERT_TRUE(more.hasMatch()) << informativeText(*box).toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], QStringLiteral("f%1 : Operation not permitted").arg(i));
        EXPECT_EQ(more.captured(1).remove(u',').remove(u' ').toLongLong() + shown.size(), 40000);

        auto* area = box->findChild<QPlainTextEdit*>(QStringLiteral("alertDetails"));
        ASSERT_TRUE(area);
        ASSERT_TRUE(waitForEvents([&] { return area->document()->blockCount() == 40000; }, 60000));
        area->setFocus();
        QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), names);
    }
}

// A text that fits is shown as it is, with no area added.
TEST(AlertBox, AShortTextIsShownAsItIs)
{
    Platform::AlertRequest request;
    request.message = QStringLiteral("« photo.jpg » existe déjà");
    request.details = QStringLiteral("/d\n\nExistant : 1,5 Ko — \nNouveau : 2 Ko — ");
    request.buttons = {QStringLiteral("Remplacer"), QStringLiteral("Annuler")};
    std::unique_ptr<QMessageBox> box(Platform::makeAlertBox(request));
    box->show();
    EXPECT_EQ(box->text(), request.message);
    EXPECT_EQ(informativeText(*box), request.details);
    EXPECT_FALSE(box->findChild<QPlainTextEdit*>());
}
