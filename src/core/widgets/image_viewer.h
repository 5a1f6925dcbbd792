#pragma once

// A picture shown whole and then zoomed and panned: the wheel (or + and -) zooms about the
// pointer, a drag (or the arrow keys) pans, a double click or 0 goes back to the whole picture.
// showImageViewer opens one in a dialog over the window.

#include "core/theme/app_context.h"

#include <optional>

#include <QImage>
#include <QPointF>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class ImageViewer : public ThemedWidget {
    Q_OBJECT
public:
    explicit ImageViewer(QImage image, QWidget* parent = nullptr);

    // 1 shows the whole picture in the widget; at most kMaxZoom.
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom, QPointF about);
    // How far the picture's centre is moved from the widget's, in widget pixels.
    QPointF offset() const { return m_offset; }
    void panBy(QPointF delta);
    void reset();
    // Where the picture is drawn now.
    QRectF imageRect() const;

    static constexpr qreal kMaxZoom = 8;

    QSize sizeHint() const override { return {720, 540}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRectF fitted() const;
    void clampOffset();

    QImage m_image;
    qreal m_zoom = 1;
    QPointF m_offset;
    std::optional<QPointF> m_dragFrom;
};

// Opens the picture in a dialog titled `title` and completes when it closes.
QCoro::Task<> showImageViewer(QWidget* context, QImage image, QString title);

} // namespace ovra::ui
