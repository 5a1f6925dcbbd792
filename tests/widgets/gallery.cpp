/*
 * Renders a widget made by a caller's builder once per brightness and layout class, saves each
 * picture as a PNG and returns the images. A brightness scope wraps the three widths of one theme,
 * so each window is built under the theme it shows and destroyed before the previous brightness
 * returns.
 */
#include "gallery.h"

#include "core/widgets/scroll.h"
#include "support/run.h"

#include <QDir>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra::test {

int galleryWidth(ui::LayoutSize layout) {
    switch (layout) {
    case ui::LayoutSize::compact:
        return 400;
    case ui::LayoutSize::medium:
        return 900;
    case ui::LayoutSize::expanded:
        return 1280;
    }
    return 900;
}

QString galleryName(const QString& base, ui::Brightness b, ui::LayoutSize layout) {
    // Indexed by the enum's integer value, so this order must match LayoutSize. Base "badges",
    // dark and medium give "badges-dark-medium.png".
    static const char* names[] = {"compact", "medium", "expanded"};
    return QStringLiteral("%1-%2-%3.png")
        .arg(base, b == ui::Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"),
             QString::fromLatin1(names[int(layout)]));
}

BrightnessScope::BrightnessScope(ui::Brightness b)
    : m_before(ui::ThemeController::instance().brightness()) {
    ui::ThemeController::instance().setBrightness(b);
}

BrightnessScope::~BrightnessScope() {
    ui::ThemeController::instance().setBrightness(m_before);
}

QList<QImage> renderGallery(const QString& base, const std::function<QWidget*()>& build,
                            int minHeight) {
    QList<QImage> out;
    const QDir dir(QStringLiteral(OVRA_TEST_OUTPUT_DIR));
    for (ui::Brightness b : {ui::Brightness::light, ui::Brightness::dark}) {
        BrightnessScope scope(b);
        for (ui::LayoutSize layout :
             {ui::LayoutSize::compact, ui::LayoutSize::medium, ui::LayoutSize::expanded}) {
            QWidget window;
            window.setAutoFillBackground(true);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            // Called anew for each of the six shots, because the stack window owns the widget
            // through its layout and destroys it at the end of the pass.
            QWidget* content = build();
            column->addWidget(content);
            const int w = galleryWidth(layout);
            window.resize(w, minHeight);
            window.show();
            drainEvents(5);
            const int actual = window.width(); // wider when the content needs it
            // Height is worked out only after the first settling, since wrapped content depends on
            // the width really obtained. minHeight is a floor: content needing 150 with a minimum
            // of 200 gives 200.
            const int h =
                std::max(minHeight, content->hasHeightForWidth() ? content->heightForWidth(actual)
                                                                 : content->sizeHint().height());
            window.resize(actual, h);
            drainEvents(5);
            const QImage shot = window.grab().toImage();
            shot.save(dir.filePath(galleryName(base, b, layout)));
            out.append(shot);
        }
    }
    return out;
}

} // namespace ovra::test
