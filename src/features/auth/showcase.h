#pragma once

#include "core/theme/app_context.h"

#include <QPixmap>

namespace ovra::features {

// The decorative right half of the login page: the brand on a gradient, a headline and a
// sample of the departures panel. Fixed texts, no data, no actions.
class Showcase : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit Showcase(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPixmap m_banner;
};

} // namespace ovra::features
