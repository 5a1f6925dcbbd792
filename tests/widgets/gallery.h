#pragma once

// Renders a set of controls in both brightnesses and each layout class, to PNG files under
// the test output folder, for a person to look at.

#include "core/theme/app_context.h"

#include <functional>

#include <QImage>
#include <QString>
#include <QWidget>

namespace ovra::test {

struct GalleryShot {
    ui::Brightness brightness;
    ui::LayoutSize layout;
    int width;
};

// The three window widths the gallery uses: 400 (compact), 900 (medium), 1280 (expanded).
int galleryWidth(ui::LayoutSize layout);
QString galleryName(const QString& base, ui::Brightness b, ui::LayoutSize layout);

// Puts `build()` in a window of the width of each class, in light and dark, lets it settle,
// grabs it and saves "<base>-<light|dark>-<class>.png". Returns the shots' images in order.
QList<QImage> renderGallery(const QString& base, const std::function<QWidget*()>& build,
                            int minHeight = 200);

// Brightness set for the scope of a test.
class BrightnessScope {
public:
    explicit BrightnessScope(ui::Brightness b);
    ~BrightnessScope();

private:
    ui::Brightness m_before;
};

} // namespace ovra::test
