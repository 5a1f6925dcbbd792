#include "app/splash_page.h"

#include "core/widgets/badges.h"

#include <QGridLayout>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace ovra::app {

SplashPage::SplashPage(QWidget* parent)
    : ui::ThemedWidget(parent) {
    // Laid out once the event loop runs, so that a session restored before then (a keychain
    // that answers at once) replaces the page before its brand (two font sizes of its own) is
    // measured for nothing; the window's background stands meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (isHidden())
            return; // replaced already
        auto* layout = new QGridLayout(this);
        layout->addWidget(new ui::BrandMark(44, true, u"Zuzoror de gare"_s), 0, 0, Qt::AlignCenter);
    });
}

void SplashPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppContext(this).colors().bg);
}

} // namespace ovra::app
