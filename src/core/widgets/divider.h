#pragma once

#include "core/theme/app_context.h"

namespace ovra::ui {

// A 1 px hairline in `border`, horizontal (default) or vertical.
class Divider : public ThemedWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Orientation m_orientation;
};

} // namespace ovra::ui
