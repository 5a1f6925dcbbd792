#pragma once

#include "core/theme/app_context.h"

namespace ovra::app {

// Shown while the stored session is being restored: the brand mark alone, centred.
class SplashPage : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit SplashPage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace ovra::app
