// The picture viewer: the whole picture at first, zoom about the pointer by the wheel and the
// keys, a drag that pans without ever leaving a gap, and back to the whole picture.

#include "core/widgets/image_viewer.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

using namespace ovra::ui;
using namespace ovra::test;

namespace {

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        QImage picture(800, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        window = std::make_unique<TestWindow>(600, 600);
        viewer = new ImageViewer(picture);
        window->setContent(viewer);
        QTest::qWait(50);
    }
    void wheel(QPointF at, int delta) {
        QWheelEvent e(at, viewer->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer, &e);
    }
    // The picture's own coordinates (0..1) under a point of the widget.
    QPointF under(QPointF at) const {
        const QRectF r = viewer->imageRect();
        return {(at.x() - r.left()) / r.width(), (at.y() - r.top()) / r.height()};
    }
    std::unique_ptr<TestWindow> window;
    ImageViewer* viewer = nullptr;
};

TEST_F(Viewer, ShowsTheWholePictureFirst) {
    const QRectF r = viewer->imageRect();
    EXPECT_NEAR(r.width(), viewer->width(), 1);
    EXPECT_NEAR(r.height(), viewer->width() / 2.0, 1);
    EXPECT_NEAR(r.center().y(), viewer->height() / 2.0, 1);
}

TEST_F(Viewer, TheWheelZoomsAboutThePointer) {
    const QPointF at(viewer->width() * 0.7, viewer->height() * 0.5);
    const QPointF before = under(at);
    wheel(at, 240);
    EXPECT_GT(viewer->zoom(), 1.5);
    const QPointF after = under(at);
    EXPECT_NEAR(after.x(), before.x(), 0.01);
    EXPECT_NEAR(after.y(), before.y(), 0.01);
    // Never below the whole picture, never past the largest zoom.
    wheel(at, -2400);
    EXPECT_EQ(viewer->zoom(), 1);
    wheel(at, 24000);
    EXPECT_EQ(viewer->zoom(), ImageViewer::kMaxZoom);
}

TEST_F(Viewer, ADragPansWithoutLeavingAGap) {
    viewer->setZoom(3, QRectF(viewer->rect()).center());
    const QPoint from = viewer->rect().center();
    QTest::mousePress(viewer, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewer, from + QPoint(100, 0));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, from + QPoint(100, 0));
    EXPECT_NEAR(viewer->offset().x(), 100, 1);
    // Far past the picture's edge: it stops at the edge.
    viewer->panBy({5000, 5000});
    const QRectF r = viewer->imageRect();
    EXPECT_NEAR(r.left(), 0, 0.5);
    EXPECT_NEAR(r.top(), 0, 0.5);
}

TEST_F(Viewer, WorksFromTheKeyboard) {
    viewer->setFocus();
    QTest::keyClick(viewer, Qt::Key_Plus);
    QTest::keyClick(viewer, Qt::Key_Plus);
    EXPECT_NEAR(viewer->zoom(), 1.5625, 0.001);
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_GT(viewer->offset().x(), 0);
    QTest::keyClick(viewer, Qt::Key_0);
    EXPECT_EQ(viewer->zoom(), 1);
    EXPECT_EQ(viewer->offset(), QPointF());
    QTest::mouseDClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
    EXPECT_GT(viewer->zoom(), 1);
    QTest::mouseDClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
    EXPECT_EQ(viewer->zoom(), 1);
}

} // namespace
