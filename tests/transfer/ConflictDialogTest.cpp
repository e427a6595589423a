// The conflict question: its texts, its answers and the real message box.
#include "transfer/ConflictDialog.h"
#include "core/Fmt.h"
#include "support/ScopedServices.h"
#include "support/TestLanguage.h"
#include "transfer/TransferJob.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// One clash shared by the tests below. The sizes are picked for their texts: 1536 / 1024 gives
// "1.5 KB" and 2048 / 1024 gives "2 KB", so a fraction and a whole number are both covered.
ConflictInfo photo()
{
    ConflictInfo info;
    info.source = "/s/photo.jpg";
    info.destination = "/d/photo.jpg";
    info.destSize = 1536;
    // A destination without a date leaves nothing after its dash, hence the expected line
    // "Existing: 1.5 KB — " that ends in a space.
    info.destDate = Timestamp::none();
    info.sourceSize = 2048;
    info.sourceDate = Timestamp::fromSeconds(1772373900);
    return info;
}
} // namespace

TEST(ConflictDialog, TextsInBothLanguages)
{
    const ConflictInfo info = photo();
    {
        // English holds only inside this block. The second half of the test expects French again,
        // so it relies on the language being put back when this object goes away.
        ScopedLanguage english(true);
        const Platform::AlertRequest r = Dialogs::conflictRequest(info);
        EXPECT_EQ(r.message, QStringLiteral("“photo.jpg” already exists"));
        EXPECT_EQ(r.details, QStringLiteral("/d\n\nExisting: 1.5 KB — \nNew: 2 KB — ") + Fmt::date(info.sourceDate));
        // The order matters beyond the looks: an answer comes back as an index into this list, so
        // 0 is Replace and 4 is Cancel transfer.
        EXPECT_EQ(r.buttons, (QStringList{QStringLiteral("Replace"), QStringLiteral("Keep both"), QStringLiteral("Skip"),
                                          QStringLiteral("Replace if newer"), QStringLiteral("Cancel transfer")}));
        EXPECT_EQ(r.checkBox, QStringLiteral("Apply to all"));
        EXPECT_EQ(r.style, Platform::AlertRequest::Style::warning);
    }
    const Platform::AlertRequest r = Dialogs::conflictRequest(info);
    EXPECT_EQ(r.message, QStringLiteral("« photo.jpg » existe déjà"));
    // Only the start is compared here, which leaves out the date of the new file that ends the
    // text.
    EXPECT_TRUE(r.details.startsWith(QStringLiteral("/d\n\nExistant : 1,5 Ko — \nNouveau : 2 Ko — ")));
    EXPECT_EQ(r.buttons, (QStringList{QStringLiteral("Remplacer"), QStringLiteral("Conserver les deux"),
                                      QStringLiteral("Ignorer"), QStringLiteral("Remplacer si plus récent"),
                                      QStringLiteral("Annuler le transfert")}));
    EXPECT_EQ(r.checkBox, QStringLiteral("Appliquer à tous"));
}

TEST(ConflictDialog, AnswersThroughTheDialogService)
{
    ScriptedDialogs service;
    // Each pair is a button index and the state of the check box, used up in order. Both 4 and -1,
    // which matches no button, must end as cancelJob.
    service->answers = {{1, true}, {4, true}, {0, false}, {-1, false}, {3, false}, {2, false}};
    const std::vector<std::pair<ConflictChoice, bool>> expected = {
        {ConflictChoice::keepBoth, true},  {ConflictChoice::cancelJob, true}, {ConflictChoice::replace, false},
        {ConflictChoice::cancelJob, false}, {ConflictChoice::replaceIfNewer, false}, {ConflictChoice::skip, false}};
    TransferJob job(JobKind::copy, {"/s/photo.jpg"}, "/d");
    for (const auto& [choice, all] : expected) {
        // A fresh info for each round, so that an applyToAll set by the previous answer cannot
        // make this one pass.
        ConflictInfo info = photo();
        EXPECT_EQ(Dialogs::conflict(job, info), choice);
        EXPECT_EQ(info.applyToAll, all);
    }
    EXPECT_EQ(service->requests.size(), expected.size());
}

TEST(ConflictDialog, MessageBoxKeepsTheOrderReturnIsReplaceEscapeCancels)
{
    const Platform::AlertRequest request = Dialogs::conflictRequest(photo());
    // Each key closes its box, so a new one is built for the second round.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        std::unique_ptr<QMessageBox> box(Platform::makeAlertBox(request));
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(buttons[i]->text(), request.buttons[i]);
        EXPECT_EQ(box->defaultButton(), buttons[0]);
        ASSERT_TRUE(box->checkBox());
        EXPECT_FALSE(box->checkBox()->isChecked());
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // The box is ticked for Return only. The two rounds thus differ in button and in tick, and
        // a fixed answer would fail one of them.
        box->checkBox()->setChecked(key == Qt::Key_Return);
        // Unlike exec(), open() returns at once, so the test itself can send the key.
        box->open();
        QTest::keyClick(box.get(), Qt::Key(key));
        const Platform::AlertAnswer answer = Platform::answerOf(*box);
        EXPECT_EQ(Dialogs::conflictChoiceForButton(answer.button),
                  key == Qt::Key_Return ? ConflictChoice::replace : ConflictChoice::cancelJob);
        EXPECT_EQ(answer.checked, key == Qt::Key_Return);
    }
}

TEST(ConflictDialog, NamesAndFoldersShowAsPlainTextWithoutLinks)
{
    // A folder and a file named like markup: shown as they are, no live link.
    ConflictInfo info = photo();
    // The slashes of the closing tags split the path as well: the folder part ends at the last of
    // them and so holds the whole link.
    info.destination = "/d/<a href=\"http://example.com\">x</a>/<b>bold</b>.jpg";
    const Platform::AlertRequest request = Dialogs::conflictRequest(info);
    std::unique_ptr<QMessageBox> box(Platform::makeAlertBox(request));
    int shown = 0;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        ++shown;
        // A QLabel left at its default guesses the format and would render such a name as rich
        // text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
    }
    // Without this count the loop would also pass if it had found no label with text.
    EXPECT_EQ(shown, 2) << "the message and the details";
}
