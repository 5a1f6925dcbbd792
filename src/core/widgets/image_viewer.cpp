/*
 * Shows a picture scaled to fit its widget, then magnified and shifted by the user. The zoom
 * factor and the offset of the picture's centre decide where it is drawn: mouse, wheel and keys
 * change them through setZoom, panBy and reset, and paintEvent turns them into a rectangle through
 * imageRect. A change of zoom, pan or widget size ends in clampOffset, which keeps the offset
 * within what the present zoom and size allow.
 */
#include "core/widgets/image_viewer.h"

#include "core/theme/icons.h"
#include "core/widgets/sheet.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace ovra::ui {

ImageViewer::ImageViewer(QImage image, QWidget* parent)
    : ThemedWidget(parent)
    , m_image(std::move(image)) {
    setObjectName(QStringLiteral("imageViewer"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setMinimumSize(240, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Scales smaller pictures up as well as larger ones down: 1000x500 in a 500x500 widget gives
// 500x250 placed at (0, 125). A null picture or an empty widget gives an empty rectangle, which
// stays empty at any zoom.
QRectF ImageViewer::fitted() const {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown};
}

QRectF ImageViewer::imageRect() const {
    const QSizeF shown = fitted().size() * m_zoom;
    const QPointF centre = QRectF(rect()).center() + m_offset;
    return {centre - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void ImageViewer::clampOffset() {
    // The picture never leaves a gap on a side it covers, and stays centred on a side it
    // does not fill.
    const QSizeF shown = fitted().size() * m_zoom;
    // Half of what sticks out may be shifted each way: a picture 1000 wide in a widget 600 wide
    // moves up to 200 left or right, one 400 wide not at all.
    const qreal maxX = std::max<qreal>(0, (shown.width() - width()) / 2);
    const qreal maxY = std::max<qreal>(0, (shown.height() - height()) / 2);
    m_offset.setX(std::clamp(m_offset.x(), -maxX, maxX));
    m_offset.setY(std::clamp(m_offset.y(), -maxY, maxY));
}

void ImageViewer::setZoom(qreal zoom, QPointF about) {
    const qreal next = std::clamp<qreal>(zoom, 1, kMaxZoom);
    // At either limit further zooming in that direction ends here, with no shift and no repaint.
    if (qFuzzyCompare(next, m_zoom))
        return;
    // The point of the picture under `about` stays under it.
    const QPointF centre = QRectF(rect()).center();
    // With the widget's centre at 300, `about` at 400 and no offset, going from zoom 1 to 2 gives
    // an offset of -100: the picture's centre lands at 200 and the point, now 200 from it, is
    // still at 400. The ratio needs the old zoom, so m_zoom changes after the offset; clampOffset
    // reads the new one, so it comes last and may move the point near an edge.
    const QPointF fromCentre = about - centre - m_offset;
    m_offset = about - centre - fromCentre * (next / m_zoom);
    m_zoom = next;
    clampOffset();
    update();
}

void ImageViewer::panBy(QPointF delta) {
    m_offset += delta;
    clampOffset();
    update();
}

void ImageViewer::reset() {
    m_zoom = 1;
    m_offset = {};
    update();
}

void ImageViewer::paintEvent(QPaintEvent*) {
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.drawImage(imageRect(), m_image);
}

void ImageViewer::wheelEvent(QWheelEvent* e) {
    // One notch of a plain wheel is 120, a factor of 1.25; finer devices send fractions, so 60
    // gives about 1.12. A purely sideways scroll is left to the parent.
    const qreal steps = e->angleDelta().y() / 120.0;
    if (steps == 0) {
        e->ignore();
        return;
    }
    setZoom(m_zoom * std::pow(1.25, steps), e->position());
    e->accept();
}

void ImageViewer::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return ThemedWidget::mousePressEvent(e);
    m_dragFrom = e->position();
    setCursor(Qt::ClosedHandCursor);
}

void ImageViewer::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragFrom)
        return ThemedWidget::mouseMoveEvent(e);
    panBy(e->position() - *m_dragFrom);
    // Each move pans by the step since the last one, so the start point follows the pointer.
    m_dragFrom = e->position();
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* e) {
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
    ThemedWidget::mouseReleaseEvent(e);
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent* e) {
    if (m_zoom > 1)
        reset();
    else
        setZoom(2.5, e->position());
}

void ImageViewer::keyPressEvent(QKeyEvent* e) {
    const QPointF centre = QRectF(rect()).center();
    constexpr qreal kStep = 40;
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(m_zoom * 1.25, centre);
        break;
    case Qt::Key_Minus:
        setZoom(m_zoom / 1.25, centre);
        break;
    case Qt::Key_0:
        reset();
        break;
    // The arrows move the view, so the picture goes the other way: Left shifts it right to show
    // more of its left side.
    case Qt::Key_Left:
        panBy({kStep, 0});
        break;
    case Qt::Key_Right:
        panBy({-kStep, 0});
        break;
    case Qt::Key_Up:
        panBy({0, kStep});
        break;
    case Qt::Key_Down:
        panBy({0, -kStep});
        break;
    default:
        ThemedWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void ImageViewer::resizeEvent(QResizeEvent* e) {
    ThemedWidget::resizeEvent(e);
    // The zoom is kept while the fitted size changes, so an offset allowed before may now leave a
    // gap.
    clampOffset();
}

QCoro::Task<> showImageViewer(QWidget* context, QImage image, QString title) {
    // Named first: GCC 12 frees the captures of a lambda written inside a co_await twice.
    const SheetBuilder build = [image, title]() -> QWidget* {
        auto* viewer = new ImageViewer(image);
        viewer->setMinimumHeight(360);
        auto* sheet = new SheetLayout(
            {.title = title,
             .subtitle = QStringLiteral("Molette ou + et − pour zoomer, glisser pour déplacer"),
             .icon = icons::parcel,
             .body = viewer});
        // The keys zoom and pan only while the viewer has the focus, so it asks for it before any
        // click.
        viewer->setFocus();
        return sheet;
    };
    co_await showAppSheet<bool>(context, build, 900);
}

} // namespace ovra::ui
