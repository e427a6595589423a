/*
 * Builds the message box that names the program, lists its shortcuts and tells where the settings
 * are stored. show() gets the box from make(), runs it modally and deletes it. make() fills it
 * from the three text functions and places the settings line last, since that step works on the
 * box's finished layout. Most key names are looked up in the command table while the text is
 * built, so a key changed there shows here without an edit.
 */
#include "app/AboutBox.h"

#include "core/CommandTable.h"
#include "core/Lang.h"
#include "core/Settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

namespace {

// The line goes across the whole box, between the texts and the buttons: in
// the box's first free cell it would sit in the icon's narrow column and wrap
// at every "/" of the path.
void placeAboveButtons(QMessageBox* box, QLabel* label)
{
    // The box hands out its layout as a plain QLayout. The cast gives null if it is not a grid, so
    // the code does not depend on how the box is arranged inside.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* buttons = box->findChild<QDialogButtonBox*>();
    // -1 stands for "no known place": no grid, no button row, or a button row that does not sit
    // directly in the grid.
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at < 0) {
        // The label still joins the box here, so the path is shown even when its position can't be
        // chosen.
        box->layout()->addWidget(label);
        return;
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    // Taken out first, so that its row is free for the label. Only the layout lets go of the
    // buttons; the widget stays a child of the box.
    grid->removeWidget(buttons);
    // With the buttons in row 3, the label takes row 3 over all columns and the buttons go to row
    // 4, keeping their column and spans.
    grid->addWidget(label, row, 0, 1, grid->columnCount());
    grid->addWidget(buttons, row + 1, column, rows, columns);
}

} // namespace

namespace AboutBox {

QString versionLine()
{
    return QStringLiteral("Tarvelo 1.0.96 — 2026-12-08");
}

QString helpText()
{
    using CommandTable::keyText;
    using CommandTable::listKeyText;
    const bool en = Lang::en();
    // The language is read once above, so the whole text is in one language. fromUtf8 is needed
    // for the accents of the French strings.
    auto t = [en](const char* english, const char* french) { return QString::fromUtf8(en ? english : french); };
    const QString sep = QStringLiteral("      ");
    auto pair = [](const QString& key, const QString& what) { return key + QStringLiteral("  ") + what; };
    // This key and Ctrl+Tab are named here, not looked up in the command table: if either changes,
    // this text must be changed by hand.
    const QString backspace = QKeySequence(Qt::Key_Backspace).toString(QKeySequence::NativeText);
    const QString ctrlTab = QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Tab)).toString(QKeySequence::NativeText);
    // "Ctrl+C / X / V": the copy key, then the last character of the cut and paste keys.
    const QString clipboardKeys =
        keyText("copy") + QStringLiteral(" / ") + keyText("cut").right(1) + QStringLiteral(" / ") + keyText("paste").right(1);
    // One entry is one line of the box; the empty string gives the blank line. Two shortcuts on a
    // line are held apart by `sep`, a key and its meaning by the two spaces of `pair`.
    QStringList lines = {
        t("Lightweight dual-pane file manager (native Linux).", "Explorateur de fichiers léger à deux panneaux (natif Linux)."),
        QString(),
        t("Shortcuts:", "Raccourcis :"),
        QStringLiteral("  ") + pair(listKeyText("switchPaneAction"), t("switch pane", "changer de panneau")),
        QStringLiteral("  ") + pair(listKeyText("rename"), t("rename", "renommer")) + sep
            + pair(listKeyText("computeSizes"), t("folder sizes", "taille des dossiers")),
        QStringLiteral("  ") + pair(listKeyText("copyToOther"), t("copy to the other pane", "copier vers l'autre panneau")) + sep
            + pair(listKeyText("moveToOther"), t("move", "déplacer")),
        QStringLiteral("  ") + pair(listKeyText("newFolder"), t("new folder", "nouveau dossier")) + sep
            + pair(listKeyText("trash") + QStringLiteral(" / ") + keyText("trash"),
                   t("trash (⇧: delete permanently)", "corbeille (⇧ : supprimer définitivement)")),
        QStringLiteral("  ") + pair(keyText("toggleQueue"), t("transfer queue", "file de transferts")) + sep
            + pair(keyText("toggleHidden"), t("hidden items", "éléments masqués")),
        QStringLiteral("  ") + pair(keyText("focusAddress"), t("address bar", "barre d'adresse")) + sep
            + pair(keyText("focusFilter"), t("filter", "filtrer")),
        QStringLiteral("  ") + pair(keyText("swapPanes"), t("swap panes", "échanger les panneaux")) + sep
            + pair(keyText("syncOther"), t("same folder", "même dossier")),
        QStringLiteral("  ") + pair(clipboardKeys, t("clipboard (text or image: pasted as a file)",
                                                     "presse-papiers (texte ou image : collé comme fichier)")),
        QStringLiteral("  ") + pair(keyText("newTab") + QStringLiteral(" / ") + keyText("closeTab"),
                                    t("new / close tab", "nouvel onglet / fermer")) + sep
            + pair(ctrlTab, t("next tab", "onglet suivant")),
        QStringLiteral("  ") + pair(backspace, t("parent folder", "dossier parent")),
        QStringLiteral("  ") + pair(t("Arrows", "Flèches"), t("move the cursor (⇧ to select)", "déplacer le curseur (⇧ pour sélectionner)")),
        QStringLiteral("  ") + pair(t("Middle-click a folder", "Clic molette sur un dossier"),
                                    t("open it in the other pane", "l'ouvrir dans l'autre panneau")),
    };
    return lines.join(QLatin1Char('\n'));
}

QString settingsLine()
{
    return Lang::text("Settings: ", "Réglages : ") + Settings::storePathForUser();
}

// The box is a child of `parent`, which deletes it at the latest; a caller may delete it sooner,
// as show() does.
QMessageBox* make(QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    // A notice, not a warning: nothing went wrong.
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Tarvelo"));
    box->setText(versionLine());
    box->setInformativeText(helpText());
    box->setTextFormat(Qt::PlainText);
    box->addButton(QMessageBox::Ok);

    // Made without a parent: the layout it is added to makes it a child of the box, which then
    // frees it.
    auto* label = new QLabel(settingsLine());
    label->setObjectName(QStringLiteral("settingsLine"));
    // Plain text, so that a path with "<" or "&" in it is shown as it is.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    // The label gets its own copy of the palette, with the fainter placeholder colour as its text
    // colour, so it stays legible in both the light and the dark look.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
    placeAboveButtons(box, label);
    return box;
}

void show(QWidget* parent)
{
    // Built anew for each showing, so the language, keys and path are those of the moment.
    QMessageBox* box = make(parent);
    box->exec();
    delete box;
}

} // namespace AboutBox
