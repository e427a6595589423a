#pragma once

#include <QAction>
#include <functional>

// A menu entry that carries its own action. Its title is outside text as far as
// the menu is concerned: "&" is doubled, so it never becomes a mnemonic.
class BlockMenuItem : public QAction {
    Q_OBJECT
public:
    BlockMenuItem(const QString& title, std::function<void()> block, QObject* parent = nullptr);

private:
    void run();
    std::function<void()> block_;
};
