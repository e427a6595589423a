#include "app/FunctionKeyBar.h"

#include "app/CommandTable.h"
#include "app/Commands.h"
#include "core/Lang.h"

#include <QHBoxLayout>
#include <QPushButton>

FunctionKeyBar::FunctionKeyBar(Commands& commands, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("functionKeyBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(6);

    struct Key {
        QString key;
        const char* english;
        const char* french;
        const char* command;
    };
    const Key keys[] = {
        {QStringLiteral("F2"), "Rename", "Renommer", "rename"},
        {QStringLiteral("F3"), "Sizes", "Tailles", "computeSizes"},
        {QStringLiteral("F5"), "Copy →", "Copier →", "copyToOther"},
        {QStringLiteral("F6"), "Move →", "Déplacer →", "moveToOther"},
        {QStringLiteral("F7"), "New folder", "Nouveau dossier", "newFolder"},
        {QStringLiteral("F8"), "Trash", "Corbeille", "trash"},
        {QStringLiteral("Tab"), "Other pane", "Autre panneau", "switchPaneAction"},
        {CommandTable::keyText("toggleQueue"), "Transfer queue", "File de transferts", "toggleQueue"},
    };
    auto fk = [&](const Key& k) {
        auto* button = new QPushButton(k.key + QStringLiteral("  ") + Lang::text(k.english, k.french), this);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(QString::fromLatin1(k.command));
        QFont font = button->font();
        font.setPixelSize(11);
        button->setFont(font);
        const std::string command = k.command;
        connect(button, &QPushButton::clicked, this, [&commands, command] { commands.run(command); });
        return button;
    };
    for (const Key& k : keys) {
        QPushButton* button = fk(k);
        buttons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
}
