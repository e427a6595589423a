/*
 * Builds a row of flat buttons that run commands by name, and switches all of them between full
 * titles and bare keys. The constructor fills the buttons, keys and titles in step, so one index
 * means the same command in each. Every resize compares the bar's width with the measured width of
 * the titles, and the same measurement, made with the keys, gives the least width.
 */
#include "app/FunctionKeyBar.h"

#include "core/CommandTable.h"
#include "app/Commands.h"
#include "core/Lang.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>

FunctionKeyBar::FunctionKeyBar(Commands& commands, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("functionKeyBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(6);
    // The bar's least width is its own (the keys alone), not its row's.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    struct Key {
        QString key;
        const char* english;
        const char* french;
        const char* command;
    };
    const Key keys[] = {
        {CommandTable::listKeyText("rename"), "Rename", "Renommer", "rename"},
        {CommandTable::listKeyText("computeSizes"), "Sizes", "Tailles", "computeSizes"},
        {CommandTable::listKeyText("copyToOther"), "Copy →", "Copier →", "copyToOther"},
        {CommandTable::listKeyText("moveToOther"), "Move →", "Déplacer →", "moveToOther"},
        {CommandTable::listKeyText("newFolder"), "New folder", "Nouveau dossier", "newFolder"},
        {CommandTable::listKeyText("trash"), "Trash", "Corbeille", "trash"},
        {CommandTable::listKeyText("switchPaneAction"), "Other pane", "Autre panneau", "switchPaneAction"},
        {CommandTable::keyText("toggleQueue"), "Transfer queue", "File de transferts", "toggleQueue"},
    };
    auto fk = [&](const Key& k) {
        auto* button = new QPushButton(k.key + QStringLiteral("  ") + Lang::text(k.english, k.french), this);
        button->setFlat(true);
        // A click leaves the keyboard focus where it was, so the command does not find it moved to
        // the button.
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QString::fromLatin1(k.command));
        QFont font = button->font();
        font.setPixelSize(11);
        button->setFont(font);
        // The lambda owns this copy of the name but holds the command table by reference, so the
        // table must outlive any click.
        const std::string command = k.command;
        connect(button, &QPushButton::clicked, this, [&commands, command] { commands.run(command); });
        return button;
    };
    for (const Key& k : keys) {
        QPushButton* button = fk(k);
        buttons_.push_back(button);
        keys_.push_back(k.key);
        titles_.push_back(button->text());
        row->addWidget(button);
    }
    row->addStretch(1);
}

int FunctionKeyBar::rowWidth(const std::vector<QString>& texts) const
{
    // Sums the margins, each button's styled width and the gaps between them. The margins and
    // seven gaps of the eight buttons alone take 12 + 42 = 54 pixels.
    const QMargins m = layout()->contentsMargins();
    int width = m.left() + m.right();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // As QPushButton measures itself.
        QPushButton* button = buttons_[i];
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = QStyleOptionButton::Flat;
        option.text = texts[i];
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, texts[i]);
        width += button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button).width();
        if (i > 0)
            width += layout()->spacing();
    }
    return width;
}

QSize FunctionKeyBar::minimumSizeHint() const
{
    // Based on the keys, so that a layout may shrink the bar below its titles' width and fit() can
    // go compact.
    return QSize(rowWidth(keys_), sizeHint().height());
}

void FunctionKeyBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void FunctionKeyBar::fit()
{
    // Measured with the full titles, not the texts now shown, so the answer does not depend on the
    // current mode and cannot flip back and forth at one width.
    const bool compact = width() < rowWidth(titles_);
    if (compact == compact_)
        return;
    compact_ = compact;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setText(compact ? keys_[i] : titles_[i]);
        buttons_[i]->setToolTip(compact ? titles_[i] : QString());
    }
}
