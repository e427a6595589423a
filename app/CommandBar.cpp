/*
 * Lays out the row of command buttons from a fixed table and turns clicks into calls on Commands,
 * by command id. The constructor creates the buttons through make(), then measures the row once
 * with and once without titles. From then on each resize compares the bar's width with the full
 * width and switches the titled buttons between symbol with text and symbol alone. The theme
 * button is the one whose symbol and tooltip change later, through updateThemeButton().
 */
#include "app/CommandBar.h"

#include "app/Appearance.h"
#include "core/CommandTable.h"
#include "app/Commands.h"
#include "app/Symbols.h"
#include "core/Lang.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QMenu>
#include <QToolButton>

namespace {

// One button as plain data. The English and French titles go together: both set, or both null.
struct BarButton {
    const char* symbol;
    const char* titleEnglish; // nullptr: symbol only
    const char* titleFrench;
    // Tooltips; "%1" is replaced by the command's key from the command table,
    // "%2" by the key the list answers for it.
    const char* tipEnglish;
    const char* tipFrench;
    // The id given to Commands, also used as the button's object name. An id that begins with
    // "show" opens a menu under the button; other ids run directly.
    const char* command;
};

// The order here is the order on screen. "%1" and "%2" may stand in either order or be absent:
// "New folder (%2 / %1)" puts the list's key first, while "Invert selection" names no key.
const BarButton barButtons[] = {
    {"sidebar.left", nullptr, nullptr, "Navigation pane (%1)", "Volet de navigation (%1)", "toggleNav"},
    {"house", nullptr, nullptr, "Home (%1)", "Accueil (%1)", "goHomePage"},
    {"folder.badge.plus", "New folder", "Nouveau dossier", "New folder (%2 / %1)", "Nouveau dossier (%2 / %1)", "newFolder"},
    {"pencil", nullptr, nullptr, "Rename (%2)", "Renommer (%2)", "rename"},
    {"trash", nullptr, nullptr, "Move to Trash (%1 / %2) — ⇧ to delete permanently",
     "Mettre à la corbeille (%1 / %2) — ⇧ pour supprimer définitivement", "trash"},
    {"doc.on.doc", "Copy to", "Copier vers", "Copy to the other pane (%2 / %1)", "Copier vers l'autre panneau (%2 / %1)",
     "copyToOther"},
    {"arrow.right.doc.on.clipboard", "Move to", "Déplacer vers", "Move to the other pane (%2 / %1)",
     "Déplacer vers l'autre panneau (%2 / %1)", "moveToOther"},
    {"sum", "Sizes", "Tailles", "Folder sizes (%2 / %1)", "Taille des dossiers (%2 / %1)", "computeSizes"},
    {"arrow.left.arrow.right", nullptr, nullptr, "Swap panes (%1)", "Échanger les panneaux (%1)", "swapPanes"},
    {"equal", nullptr, nullptr, "Same folder in the other pane (%1)", "Même dossier dans l'autre panneau (%1)", "syncOther"},
    {"terminal", nullptr, nullptr, "Open a terminal here", "Ouvrir un terminal ici", "openTerminal"},
    {"folder", nullptr, nullptr, "Show in File Manager", "Afficher dans le gestionnaire de fichiers", "revealFolder"},
    {"checkmark.seal", "Checksum", "Sommes", "MD5 / SHA-256 checksums of the selected files",
     "Sommes de contrôle MD5 / SHA-256 des fichiers sélectionnés", "showChecksumMenu"},
    {"wrench.and.screwdriver", "Tools", "Outils", "Batch rename, search, duplicates, compare, network",
     "Renommage en masse, recherche, doublons, comparaison, réseau", "showToolsMenu"},
    {"network", nullptr, nullptr, "Network: shares, SSH, SFTP, remote desktop (%1)",
     "Réseau : partages, SSH, SFTP, bureau à distance (%1)", "network"},
    {"externaldrive", nullptr, nullptr, "Mounted disks and volumes", "Disques et volumes montés", "showVolumesMenu"},
    {"checklist", nullptr, nullptr, "Select all (%1)", "Tout sélectionner (%1)", "selectAllRows"},
    {"circle.lefthalf.filled", nullptr, nullptr, "Invert selection", "Inverser la sélection", "invertSelection"},
    {"arrow.clockwise", nullptr, nullptr, "Refresh (%1)", "Actualiser (%1)", "reload"},
    {"eye", nullptr, nullptr, "Preview in the pane (%1)", "Aperçu dans le panneau (%1)", "togglePreview"},
    {"clock.arrow.circlepath", nullptr, nullptr, "Smart favorites: the 10 most opened folders",
     "Favoris automatiques : les 10 dossiers les plus ouverts", "showSmartFavorites"},
    {"star", nullptr, nullptr, "Favorites", "Favoris", "showFavorites"},
};

// The key a tooltip names: the bar's select-all button selects the rows, with
// the Edit menu's key.
std::string_view keyCommand(std::string_view command)
{
    // Only the key looked up for "%1" is swapped; the click still runs "selectAllRows".
    return command == "selectAllRows" ? std::string_view("selectAll") : command;
}

} // namespace

CommandBar::CommandBar(Commands& commands, QWidget* parent) : QWidget(parent), commands_(commands)
{
    setObjectName(QStringLiteral("commandBar"));
    // With the height fixed, minimumSizeHint() can give the current height as the least one.
    setFixedHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    // The bar's least width is its own (symbols alone), not its row's.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    const bool en = Lang::en();
    for (const BarButton& b : barButtons) {
        const char* title = en ? b.titleEnglish : b.titleFrench;
        QString tip = QString::fromUtf8(en ? b.tipEnglish : b.tipFrench);
        // A tip without these marks passes through unchanged.
        tip.replace(QLatin1String("%1"), CommandTable::keyText(keyCommand(b.command)))
            .replace(QLatin1String("%2"), CommandTable::listKeyText(b.command));
        QToolButton* button = make(QString::fromLatin1(b.symbol), title ? QString::fromUtf8(title) : QString(), tip);
        button->setObjectName(QString::fromLatin1(b.command));
        // A copy of its own, held by the click handler for as long as the connection lasts.
        const std::string command = b.command;
        // "showToolsMenu" goes to showPopup() with the button, so the menu knows what to open
        // under; "revealFolder" goes to run(). A new command named "show..." takes the first way.
        if (command.starts_with("show"))
            connect(button, &QToolButton::clicked, this,
                    [this, button, command] { commands_.showPopup(command, button); });
        else
            connect(button, &QToolButton::clicked, this, [this, command] { commands_.run(command); });
        buttons_.push_back(button);
        row->addWidget(button);
    }
    // At least 8 pixels between the two groups.
    row->addSpacing(8);
    // Takes up the spare width, which pushes the language and theme buttons to the right end.
    row->addStretch(1);

    // Title and tooltip are in the language a click leads to: an English run shows "FR" and a
    // French tooltip. The button is not added to `buttons_`, so it keeps its title in the compact
    // form.
    language_ = make(QStringLiteral("globe"), en ? QStringLiteral("FR") : QStringLiteral("EN"),
                     en ? QStringLiteral("Passer en français") : QStringLiteral("Switch to English"));
    language_->setObjectName(QStringLiteral("toggleLanguage"));
    connect(language_, &QToolButton::clicked, this, [this] { commands_.run("toggleLanguage"); });
    row->addWidget(language_);

    // The symbol is a placeholder until updateThemeButton() below sets the one for the current
    // look, with its tooltip.
    theme_ = make(QStringLiteral("moon"), QString(), QString());
    theme_->setObjectName(QStringLiteral("toggleTheme"));
    connect(theme_, &QToolButton::clicked, this, [this] { commands_.run("toggleTheme"); });
    row->addWidget(theme_);
    updateThemeButton();

    // Measured once: the titles are those of the run's language.
    fullWidth_ = row->sizeHint().width();
    compactWidth_ = fullWidth_;
    for (QToolButton* button : buttons_)
        if (button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
            titled_.push_back(button);
            // The theme button shows a symbol alone, so it serves as the measure for a button
            // without its title. If a titled button is 90 wide and the theme button 26, the
            // compact width drops by 64.
            compactWidth_ -= button->sizeHint().width() - theme_->sizeHint().width();
        }
}

// Lets the window shrink below the full width; fit() has then already dropped the titles.
QSize CommandBar::minimumSizeHint() const
{
    return QSize(compactWidth_, height());
}

void CommandBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void CommandBar::fit()
{
    // Compared with the width measured at the start, not the row's current one, so dropping the
    // titles can't make them fit again and flip the bar back. With a full width of 900, 899 is
    // compact and 900 is not.
    const bool compact = width() < fullWidth_;
    // Resize events come in quick succession; the buttons are touched only when the limit is
    // crossed.
    if (compact == compact_)
        return;
    compact_ = compact;
    for (QToolButton* button : titled_)
        button->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

QToolButton* CommandBar::make(const QString& symbol, const QString& title, const QString& tip)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    // A click must not take the focus: cut, copy, paste and select all act on the widget that has
    // it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(Symbols::icon(symbol));
    button->setIconSize(QSize(16, 16));
    button->setText(title);
    button->setToolTip(tip.toHtmlEscaped());
    button->setAccessibleName(tip);
    // The style follows from the title, and the constructor later finds the titled buttons by this
    // style.
    button->setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // Keeps the symbol's name readable on the button, since an icon can't be asked for it;
    // updateThemeButton() keeps it up to date.
    button->setProperty("symbol", symbol);
    return button;
}

void CommandBar::updateThemeButton()
{
    if (!theme_)
        return;
    const bool dark = Appearance::isDark();
    themeSymbol_ = dark ? QStringLiteral("sun.max") : QStringLiteral("moon");
    theme_->setIcon(Symbols::icon(themeSymbol_));
    theme_->setProperty("symbol", themeSymbol_);
    theme_->setToolTip(dark ? Lang::text("Light mode", "Mode clair") : Lang::text("Dark mode", "Mode sombre"));
}

void CommandBar::popUp(QMenu* menu, QObject* sender)
{
    // The cast also gives null for a null sender, so both cases end in the return below.
    auto* view = qobject_cast<QWidget*>(sender);
    if (!menu || !view)
        return;
    // popup() returns at once, without waiting for a choice, so the menu must outlive this call;
    // it stays the caller's.
    menu->popup(view->mapToGlobal(QPoint(0, view->height() + 2)));
}
