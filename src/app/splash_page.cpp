#include "app/splash_page.h"

#include "core/widgets/badges.h"

#include <QGridLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace ovra::app {

SplashPage::SplashPage(QWidget* parent)
    : ui::ThemedWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(new ui::BrandMark(44, true, u"Zuzoror de gare"_s), 0, 0, Qt::AlignCenter);
}

void SplashPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppContext(this).colors().bg);
}

} // namespace ovra::app
