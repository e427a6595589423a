#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

// One image on black: fitted to the view (never enlarged), or drawn at `zoom`
// between 2 % and 4,000 %, moved by dragging and turned by quarter turns.
// `offset` is the image centre's displacement from the view centre in widget
// coordinates (y grows downward). The pixels drawn may be a reduced decode of the
// image: every measure uses `pixelSize`, the image's own size.
class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double minZoom = 0.02;
    static constexpr double maxZoom = 40.0;

    explicit ImageCanvas(QWidget* parent = nullptr);

    // Sets the image (pixels possibly reduced, `pixelSize` its full size) and
    // resets the view: fitted, zoom 1, centred, unrotated. `onZoomChanged` is not called.
    void setImage(const QImage& pixels, QSize pixelSize);
    void clearImage();
    // A sharper decode of the same image: the view is kept as it is.
    void replacePixels(const QImage& pixels);
    bool hasImage() const { return image_.has_value(); }
    // The image's size in pixels ((0, 0) without an image).
    QSize pixelSize() const;
    // The size of the pixels held now (a reduced decode is smaller than pixelSize).
    QSize heldSize() const;

    // The scale the image is drawn at now.
    double scale() const;
    // Zooms to `z` (limited to 2 % … 4,000 %), keeping the image point under `around` in place.
    void setZoom(double z, std::optional<QPointF> around = std::nullopt);

    bool fit = true;
    double zoom = 1;
    int rotation = 0;
    QPointF offset;
    std::function<void()> onZoomChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public:
    // A drag by `delta` in widget coordinates, as the pointer moved.
    void dragBy(QPointF delta);

protected:
    // A touchpad pinch zooms around the fingers.
    bool event(QEvent* event) override;

private:
    struct Shown {
        QImage pixels;
        QSize size;
    };
    std::optional<Shown> image_;
    QPointF lastDrag_;
};
