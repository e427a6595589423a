#include "pane/BlockMenuItem.h"

BlockMenuItem::BlockMenuItem(const QString& title, std::function<void()> block, QObject* parent)
    : QAction(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")), parent), block_(std::move(block))
{
    connect(this, &QAction::triggered, this, &BlockMenuItem::run);
}

void BlockMenuItem::run()
{
    // A copy: the action may end the menu (and this item) while it runs.
    const std::function<void()> block = block_;
    if (block)
        block();
}
