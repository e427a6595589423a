/*
 * Checks how the canvas places an image in its view: the fitted scale, quarter turns, zoom limits,
 * zooming around a point and dragging. The tests give the canvas a view size and an image size,
 * act on it, then read its public fields and scale(). Two helpers rebuild the drawing transform
 * from those same fields, so what they return holds for the canvas's state at the moment of the
 * call.
 */
#include "ViewerFixture.h"

#include "viewer/ImageCanvas.h"
#include "viewer/ImageDecode.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTransform>
#include <cmath>

namespace {

class ImageCanvasTest : public ViewerFixture {
protected:
    ImageCanvas canvas;

    // The pixels are 8 × 8 whatever `image` says, so the scales expected below come from the full
    // size passed beside them.
    void show(QSize image, QSize view)
    {
        canvas.resize(view);
        canvas.setImage(QImage(QSize(8, 8), QImage::Format_RGB32), image);
    }
    // Where the image point `imagePoint` (from the image centre, in image pixels) is drawn.
    QPointF drawnAt(QPointF imagePoint) const
    {
        // QTransform applies the last call first: a point is scaled, then turned, then moved to
        // the view centre plus offset. In an 800 × 600 view at scale 0.2, one quarter turn and no
        // offset, (100, 0) becomes (20, 0), then (0, 20), then (400, 320).
        QTransform t;
        t.translate(canvas.width() / 2.0 + canvas.offset.x(), canvas.height() / 2.0 + canvas.offset.y());
        t.rotate(canvas.rotation * 90.0);
        t.scale(canvas.scale(), canvas.scale());
        return t.map(imagePoint);
    }
    QPointF imagePointUnder(QPointF p) const
    {
        // Has to build the same matrix as drawnAt(). The scale must not be 0, as inverted() then
        // returns the identity.
        QTransform t;
        t.translate(canvas.width() / 2.0 + canvas.offset.x(), canvas.height() / 2.0 + canvas.offset.y());
        t.rotate(canvas.rotation * 90.0);
        t.scale(canvas.scale(), canvas.scale());
        return t.inverted().map(p);
    }
    void drag(QPoint from, QPoint to)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, canvas.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &press);
        QMouseEvent move(QEvent::MouseMove, to, canvas.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, canvas.mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &release);
    }
};

TEST_F(ImageCanvasTest, FitsWithoutEnlarging)
{
    struct Case {
        QSize image, view;
        int rotation;
        double scale;
    };
    // An odd number of quarter turns swaps the sides: 1000 × 4000 at rotation 3 is 4000 × 1000, so
    // min(800 / 4000, 600 / 1000) = 0.2, while rotation 2 gives min(800 / 1000, 600 / 4000) =
    // 0.15.
    const Case cases[] = {
        {{4000, 3000}, {800, 600}, 0, 0.2},
        {{100, 50}, {800, 600}, 0, 1.0},
        {{3000, 1000}, {1000, 1000}, 1, 1.0 / 3},
        {{3000, 1000}, {1000, 1000}, 0, 1.0 / 3},
        {{1000, 4000}, {800, 600}, 3, 0.2},
        {{1000, 4000}, {800, 600}, 2, 0.15},
    };
    for (const Case& c : cases) {
        show(c.image, c.view);
        canvas.rotation = c.rotation;
        EXPECT_NEAR(canvas.scale(), c.scale, 1e-9) << c.image.width() << "x" << c.image.height() << " r" << c.rotation;
    }
    canvas.clearImage();
    EXPECT_EQ(canvas.scale(), 1.0);
}

TEST_F(ImageCanvasTest, SettingAnImageResetsTheView)
{
    show({4000, 3000}, {800, 600});
    int calls = 0;
    canvas.onZoomChanged = [&] { ++calls; };
    canvas.setZoom(3, QPointF(10, 10));
    canvas.rotation = 3;
    EXPECT_EQ(calls, 1);
    // The full size is the same as before, so the reset has to come from the call itself, and it
    // does not count as a zoom change.
    canvas.setImage(QImage(QSize(4, 4), QImage::Format_RGB32), {4000, 3000});
    EXPECT_TRUE(canvas.fit);
    EXPECT_EQ(canvas.zoom, 1.0);
    EXPECT_EQ(canvas.rotation, 0);
    EXPECT_EQ(canvas.offset, QPointF());
    EXPECT_EQ(calls, 1);
}

TEST_F(ImageCanvasTest, ZoomIsClamped)
{
    show({4000, 3000}, {800, 600});
    canvas.setZoom(100);
    EXPECT_EQ(canvas.zoom, 40.0);
    EXPECT_FALSE(canvas.fit);
    canvas.setZoom(0.001);
    EXPECT_EQ(canvas.zoom, 0.02);
    EXPECT_EQ(canvas.scale(), 0.02);
}

TEST_F(ImageCanvasTest, ZoomAroundAPointKeepsTheImagePointUnderIt)
{
    for (int rotation : {0, 1}) {
        show({4000, 3000}, {800, 600});
        canvas.rotation = rotation;
        canvas.offset = QPointF(30, -20);
        const QPointF p(610, 150);
        // Taken before the zoom, which changes scale and offset together. At rotation 0, p lies
        // (210, -150) from the view centre and (180, -130) from the image centre; three times that
        // is (540, -390), so the offset has to become (-330, 240).
        const QPointF under = imagePointUnder(p);
        const double s0 = canvas.scale();
        canvas.setZoom(s0 * 3, p);
        const QPointF again = drawnAt(under);
        EXPECT_NEAR(again.x(), p.x(), 1e-6) << "rotation " << rotation;
        EXPECT_NEAR(again.y(), p.y(), 1e-6) << "rotation " << rotation;
        EXPECT_NEAR(canvas.scale(), rotation == 0 ? 0.6 : 0.45, 1e-9);
    }
}

TEST_F(ImageCanvasTest, ZoomOnAViewOfNoSizeGivesNoNaN)
{
    show({4000, 3000}, {0, 0});
    EXPECT_EQ(canvas.scale(), 0.0);
    // The old scale is 0, so an offset worked out from new scale / old scale would not be finite.
    canvas.setZoom(2, QPointF(5, 5));
    EXPECT_TRUE(std::isfinite(canvas.offset.x()));
    EXPECT_TRUE(std::isfinite(canvas.offset.y()));
    EXPECT_EQ(canvas.zoom, 2.0);
    canvas.resize(800, 600);
    canvas.setZoom(3, QPointF(100, 100));
    EXPECT_TRUE(std::isfinite(canvas.offset.x()) && std::isfinite(canvas.offset.y()));
}

TEST_F(ImageCanvasTest, DragRules)
{
    // Fitted and shown at full size: a drag does nothing.
    show({100, 50}, {800, 600});
    drag({100, 100}, {160, 130});
    EXPECT_TRUE(canvas.fit);
    EXPECT_EQ(canvas.offset, QPointF());

    // Fitted at 20 %: the size stays, the image follows the pointer.
    show({4000, 3000}, {800, 600});
    drag({100, 100}, {160, 130});
    EXPECT_FALSE(canvas.fit);
    // Leaving the fit takes over the fitted scale as the zoom, so the image does not jump in size.
    EXPECT_NEAR(canvas.zoom, 0.2, 1e-9);
    EXPECT_EQ(canvas.offset, QPointF(60, 30));
    // A second drag adds to the first: (60, 30) + (-10, 20) = (50, 50).
    drag({160, 130}, {150, 150});
    EXPECT_EQ(canvas.offset, QPointF(50, 50));
}

TEST_F(ImageCanvasTest, AnOrientationTaggedPhotoFitsUpright)
{
    // Stored 1200 × 600, tagged to be turned a quarter: upright it is 600 × 1200.
    const std::string file = writeTurnedJpeg("turned.jpg", {1200, 600});
    const ImageDecode::Result decoded = ImageDecode::decode(file, {800, 600});
    ASSERT_FALSE(decoded.pixels.isNull());
    EXPECT_EQ(decoded.fullSize, QSize(600, 1200));
    EXPECT_EQ(decoded.pixels.size(), QSize(300, 600));
    canvas.resize(800, 600);
    canvas.setImage(decoded.pixels, decoded.fullSize);
    EXPECT_NEAR(canvas.scale(), 0.5, 1e-9);
    // The red quarter (top left as stored) is at the top right once upright.
    const QColor topRight = decoded.pixels.pixelColor(decoded.pixels.width() - 20, 20);
    // JPEG is lossy, so the colour is tested against wide limits, 20 pixels in from the edges.
    EXPECT_GT(topRight.red(), 200);
    EXPECT_LT(topRight.green(), 60);
}

} // namespace
