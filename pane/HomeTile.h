#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QMenu;

// One clickable element of the home screen: a grid tile (a 40-point icon over a
// centred title and a small subtitle) or, in list style, a full-width row (a
// 16-point icon, the title and the subtitle side by side). It highlights under
// the mouse, runs `onClick` on a release inside it and offers `menuItems` as its
// context menu. Texts are drawn as plain text, shortened in the middle.
class HomeTile : public QWidget {
    Q_OBJECT
public:
    HomeTile(const QString& title, const QString& sub, const QIcon& icon, QWidget* parent = nullptr);

    std::function<void()> onClick;
    std::vector<std::pair<QString, std::function<void()>>> menuItems;

    bool listStyle() const { return listStyle_; }
    void setListStyle(bool list);
    bool hover() const { return hover_; }
    // The keyboard's place on the home screen: the tile is framed in the accent colour.
    void setKeyFocus(bool on);
    bool keyFocus() const { return keyFocus_; }

    const QString& title() const { return title_; }
    const QString& subtitle() const { return sub_; }
    // Frames of the parts for the current size (exposed for tests).
    QRect iconRect() const;
    QRect titleRect() const;
    QRect subRect() const;
    // The texts as drawn in their frames.
    QString shownTitle() const;
    QString shownSubtitle() const;

    // The context menu, or none without entries; the caller owns it.
    QMenu* makeMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QFont titleFont() const;
    QFont subFont() const;

    QString title_;
    QString sub_;
    QIcon icon_;
    bool listStyle_ = false;
    bool hover_ = false;
    bool keyFocus_ = false;
    bool pressed_ = false;
};
