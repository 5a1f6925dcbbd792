#pragma once

#include "core/theme/app_context.h"

#include <QPainterPath>

namespace ovra::features {

// A QR code painted on a white rounded box (radius 6, 6 px padding) whatever the theme, so a
// reader can always scan it from the screen. `side` is the width of the whole box.
class QrView : public ui::ThemedWidget {
    Q_OBJECT
public:
    QrView(const QString& payload, qreal side, QWidget* parent = nullptr);
    const QString& payload() const { return m_payload; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal kPadding = 6;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_payload;
    QPainterPath m_modules; // unit square, encoded once
    qreal m_side;
};

} // namespace ovra::features
