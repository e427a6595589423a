/*
 * Draws one image on a black widget and turns drags, pinches and zoom calls into a new view of it.
 * The common measure is scale(): while `fit` is set it derives the factor from the widget's size,
 * otherwise it returns `zoom`. The setters change the view's fields and ask for a repaint, and
 * paintEvent then places the image from `offset`, `rotation` and that factor.
 */
#include "viewer/ImageCanvas.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background, so paintEvent must cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageCanvas::setImage(const QImage& pixels, QSize pixelSize)
{
    image_ = Shown{pixels, pixelSize.isValid() && !pixelSize.isEmpty() ? pixelSize : pixels.size()};
    fit = true;
    zoom = 1;
    offset = {};
    rotation = 0;
    update();
}

void ImageCanvas::clearImage()
{
    image_.reset();
    fit = true;
    zoom = 1;
    offset = {};
    rotation = 0;
    update();
}

void ImageCanvas::replacePixels(const QImage& pixels)
{
    if (image_) {
        image_->pixels = pixels;
        update();
    }
}

QSize ImageCanvas::pixelSize() const { return image_ ? image_->size : QSize(0, 0); }

QSize ImageCanvas::heldSize() const { return image_ ? image_->pixels.size() : QSize(0, 0); }

double ImageCanvas::scale() const
{
    if (!image_)
        return 1;
    double w = image_->size.width();
    double h = image_->size.height();
    // An odd number of quarter turns swaps the sides to fit: 4000 × 3000 in an 800 × 600 view
    // gives 0.2 upright, but min(800/3000, 600/4000) = 0.15 turned.
    if (rotation % 2 != 0)
        std::swap(w, h);
    if (w <= 0 || h <= 0)
        return 1;
    if (!fit)
        return zoom;
    return std::min({width() / w, height() / h, 1.0});
}

void ImageCanvas::setZoom(double z, std::optional<QPointF> around)
{
    // Read before `fit` and `zoom` change: the offset below needs the ratio of the new scale to
    // the old.
    const double s0 = scale();
    const double z1 = std::clamp(z, minZoom, maxZoom);
    // A view of no size fits the image at scale 0: there is no image point under
    // the pointer to keep, and dividing by it would make the offset NaN.
    if (around && s0 > 0 && std::isfinite(s0)) {
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Zooming from 1 to 2 around a point 100 right of the centre, with no offset, adds (1 - 2)
        // * 100 = -100: the point is now 200 from the image's centre and still 100 from the
        // view's.
        offset += (1 - z1 / s0) * (*around - centre - offset);
    }
    fit = false;
    zoom = z1;
    update();
    if (onZoomChanged)
        onZoomChanged();
}

void ImageCanvas::dragBy(QPointF delta)
{
    if (fit) {
        const double s = scale();
        // At scale 1 the fitted image is already whole at its own size, so there is nothing to
        // drag. Below 1, the fitted scale becomes `zoom`, so the image keeps its size when the
        // drag begins.
        if (s == 1)
            return;
        zoom = s;
        fit = false;
    }
    offset += delta;
    update();
}

void ImageCanvas::mousePressEvent(QMouseEvent* event)
{
    lastDrag_ = event->position();
    QWidget::mousePressEvent(event);
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF now = event->position();
    dragBy(now - lastDrag_);
    lastDrag_ = now;
}

bool ImageCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative step: 0.1 at scale 0.5 asks for 0.55.
            setZoom((gesture->value() + 1) * scale(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void ImageCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void ImageCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!image_ || image_->pixels.isNull())
        return;
    const double w = image_->size.width();
    const double h = image_->size.height();
    const double s = scale();
    const QSize held = image_->pixels.size();
    // The tolerance of one pixel absorbs the rounding of a fitted decode: a side of 333 at scale
    // 0.5 is 166.5, held as 167.
    if (rotation == 0 && std::abs(w * s - held.width()) < 1 && std::abs(h * s - held.height()) < 1) {
        // The pixels held are the size drawn (a decode fitted to the view): copied
        // one to one, without the cost of a scaled draw.
        const QPointF topLeft(width() / 2.0 + offset.x() - held.width() / 2.0,
                              height() / 2.0 + offset.y() - held.height() / 2.0);
        painter.drawImage(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))), image_->pixels);
        return;
    }
    painter.translate(width() / 2.0 + offset.x(), height() / 2.0 + offset.y());
    // Positive angles turn clockwise on screen (y grows downward).
    painter.rotate(rotation * 90.0);
    // Smooth when reducing or slightly enlarging; from 3× on, sharp pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, s < 3);
    painter.drawImage(QRectF(-w * s / 2, -h * s / 2, w * s, h * s), image_->pixels);
}
