#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPixmap>

// A one-colour symbol drawn in the application palette's text colour of the
// moment, so the same symbol reads on the light and on the dark palette. The
// source icon gives the shape (its alpha); its own colours are ignored.
//
// The colour is looked up at every paint, so a palette switch shows at the
// next repaint; rendered pixmaps are kept per size, mode, state, pixel ratio
// and colour, so repaints do not render the source again.
class TintedIcon : public QIconEngine {
public:
    explicit TintedIcon(const QIcon& source);

    // The colour a mode draws in with the current application palette:
    // button text, its disabled form, or the highlighted text of a selected item.
    static QColor colour(QIcon::Mode mode);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    // `size` is in device pixels.
    QPixmap render(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale);

    QIcon source_;
    QHash<QString, QPixmap> cache_;
};
