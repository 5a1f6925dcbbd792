#pragma once

#include "core/theme/app_context.h"

#include <optional>

#include <QElapsedTimer>
#include <QTimer>

namespace ovra::ui {

// The circular progress indicator: a turning arc in the brand colour (or a given colour) on
// a transparent track. It animates only while shown.
class Spinner : public ThemedWidget {
    Q_OBJECT
public:
    explicit Spinner(qreal size = 24, qreal stroke = 2.5, QWidget* parent = nullptr);

    void setColor(const QColor& color); // an invalid colour means the brand colour
    void setDiameter(qreal size);
    qreal diameter() const { return m_size; }
    bool isAnimating() const { return m_timer.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal m_size;
    qreal m_stroke;
    QColor m_color;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// The linear progress indicator: a bar on the muted track, filled to a value, or sweeping
// while the value is unknown.
class LinearProgress : public ThemedWidget {
    Q_OBJECT
public:
    explicit LinearProgress(QWidget* parent = nullptr);
    // A value in 0..1, or none for an indeterminate bar.
    void setValue(std::optional<qreal> value);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    std::optional<qreal> m_value;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace ovra::ui
