// Reports kept at a quit for the next start: small in the store however long
// they were and however often the program quit, shown at the next start in a
// box that fits the screen without holding the event loop, and a stored value
// of another type dropped.
#include "app/LateReports.h"
#include "core/Settings.h"
#include "support/EventWait.h"
#include "support/LongTexts.h"
#include "support/ScopedServices.h"
#include "support/ScopedSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString kKey = QString::fromLatin1(LateReports::kKey);
// The longest the event loop may stand still from the start of the show until
// the box is answered: a wide margin for a loaded machine, where a box that lays
// out its whole text holds it for seconds.
constexpr qint64 kGapBoundMs = 400;

QMessageBox* shownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(LateReports, AKeptReportOfAnyLengthShowsAtTheNextStartWithoutHoldingTheEventLoopAndFits)
{
    // The real box, answered with a click as a user does.
    ScopedService<Platform::DialogService, Platform::DialogService> realBoxes;
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"100,000 lines", numberedLines(100000, QStringLiteral("fichier-%1.txt : Opération non permise"))},
        {"10 MB", numberedLines(100000, QStringLiteral("%1 ") + QString(96, u'y'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSetting stored(kKey, QStringList{QStringLiteral("Extraction arrêtée\n/d/partie"), c.text});
        bool ended = false;
        bool fits = false, buttonOnScreen = false;
        QTimer answer;
        answer.setInterval(20);
        QElapsedTimer seen;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QMessageBox* box = shownBox();
            if (!box)
                return;
            if (!seen.isValid())
                seen.start();
            // Answered once the area holds the whole text (the short report,
            // a blank line, the long one's first lines and their count), so
            // the filling is measured too; a box without one after a while.
            auto* area = box->findChild<QPlainTextEdit*>(QStringLiteral("alertDetails"));
            if (area ? area->document()->blockCount() < 2 + 1 + 31 : seen.elapsed() < 2000)
                return;
            answer.stop();
            const QRect screen = box->screen()->availableGeometry();
            fits = box->frameGeometry().height() <= screen.height() && box->frameGeometry().width() <= screen.width();
            QAbstractButton* ok = box->buttons().front();
            buttonOnScreen = screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        answer.start();
        const TickGaps gaps;
        QTimer::singleShot(0, [&] {
            LateReports::showKept();
            ended = true;
        });
        ASSERT_TRUE(waitForEvents([&] { return ended; }, 300000));
        EXPECT_LT(gaps.longest(), kGapBoundMs) << "the event loop stood still";
        EXPECT_TRUE(fits);
        EXPECT_TRUE(buttonOnScreen);
        EXPECT_FALSE(Settings::contains(kKey)) << "the answered report is still kept";
    }
}

// Every quit that cuts a deletion of 42,000 items keeps its report: the store
// keeps the latest texts, each its first lines and how many were left out, and
// a short report kept before is read back as it was written.
TEST(LateReports, KeptReportsStayBoundedHoweverOftenTheProgramQuits)
{
    QTemporaryDir folder;
    ScopedStore store(folder.filePath(QStringLiteral("settings.json")));
    const QString shortReport = QStringLiteral("Extraction arrêtée\n/d/tarvelo-extracting-1A2B3C4D-arch");
    Settings::set(kKey, QStringList{shortReport});
    Settings::waitUntilWritten();
    const qint64 before = QFileInfo(Settings::storePath()).size();

    Platform::AlertRequest cut;
    cut.style = Platform::AlertRequest::Style::warning;
    cut.details = numberedLines(42000, QStringLiteral("fichier-%1.txt : Opération non permise"));
    cut.buttons = {QStringLiteral("OK")};
    cut.message = QStringLiteral("Suppression impossible 0");
    LateReports::keep({cut});
    ASSERT_GE(LateReports::kept().size(), 2);
    EXPECT_EQ(LateReports::kept().front(), shortReport);

    const int quits = 12;
    for (int quit = 1; quit < quits; ++quit) {
        cut.message = QStringLiteral("Suppression impossible %1").arg(quit);
        LateReports::keep({cut});
    }
    Settings::waitUntilWritten();
    const qint64 grown = QFileInfo(Settings::storePath()).size() - before;
    EXPECT_LT(grown, 300 * 1024) << "the store grew by " << grown << " bytes";

    const QStringList kept = LateReports::kept();
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_LE(kept.size(), 20);
    const QRegularExpression more(QStringLiteral("^… et ([0-9 ]+) autres$"));
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // The latest, in the order the quits came.
        const int quit = quits - int(kept.size()) + int(i);
        QStringList lines = kept[i].split(u'\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines.front(), QStringLiteral("Suppression impossible %1").arg(quit));
        const QRegularExpressionMatch count = more.match(lines.takeLast());
        ASSERT_TRUE(count.hasMatch()) << kept[i].toStdString();
        for (qsizetype line = 1; line < lines.size(); ++line)
            EXPECT_EQ(lines[line], QStringLiteral("fichier-%1.txt : Opération non permise").arg(line - 1));
        EXPECT_EQ(count.captured(1).remove(u' ').toLongLong() + lines.size(), 42001);
    }
    Settings::set(kKey, QVariant());
    Settings::waitUntilWritten();
}

// A value under the reports' key that is not a list of texts (edited by hand,
// or written by another version) is neither shown nor left in the store.
TEST(LateReports, AStoredValueOfAnotherTypeIsDroppedUnshown)
{
    ScriptedDialogs dialogs;
    const QVariant values[] = {
        QVariant(42),
        QVariant(true),
        QVariant(QStringLiteral("a single text")),
        QVariant(QVariantMap{{QStringLiteral("a"), QStringLiteral("b")}}),
        QVariant(QVariantList{QStringLiteral("a text"), 7}),
    };
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.typeName());
        ScopedSetting stored(kKey, value);
        LateReports::showKept();
        EXPECT_TRUE(dialogs->requests.empty());
        EXPECT_FALSE(Settings::contains(kKey)) << "the value stays in the store";
    }
}

// A kept text edited by hand to any length is read as its first lines, each
// cut, and stored so: the next read costs no more than a short one.
TEST(LateReports, AKeptTextOfAnyLengthIsReadAsItsFirstLinesAndStoredSo)
{
    const QString oneLine(10 * 1024 * 1024, u'z');
    const QString manyLines = numberedLines(100000, QStringLiteral("ligne %1"));
    for (const QString& text : {oneLine, manyLines}) {
        ScopedSetting stored(kKey, QStringList{text});
        const QStringList kept = LateReports::kept();
        ASSERT_EQ(kept.size(), 1);
        const QStringList lines = kept.front().split(u'\n');
        EXPECT_LE(lines.size(), 100);
        for (const QString& line : lines)
            EXPECT_LE(line.size(), 1000);
        EXPECT_TRUE(text.startsWith(lines.front().chopped(lines.size() == 1 ? 1 : 0)));
        EXPECT_EQ(Settings::stringList(kKey), kept);
    }
}
