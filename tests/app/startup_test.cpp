#include "app/splash_page.h"
#include "app/startup.h"
#include "core/widgets/badges.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

namespace {

// The print and file dialogs are Qt's own: their texts come from Qt's French catalogue, which
// the start-up loads from Qt's translations folder.
TEST(Startup, QtsOwnDialogsSpeakFrench) {
    ovra::app::prepareApplication();
    EXPECT_EQ(QLocale().language(), QLocale::French);
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), u"Imprimer"_s)
        << "qtbase_fr missing from "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
}

// The splash stands while the session is restored. A keychain that answers at once restores it
// before the event loop first runs: the page replaced by then never lays out its brand.
TEST(Startup, TheSplashLaysOutItsBrandOnlyWhenItIsStillShownOnceTheLoopRuns) {
    ovra::app::prepareApplication();
    QWidget window;
    auto* stack = new QStackedLayout(&window);
    auto* replaced = new ovra::app::SplashPage;
    auto* shown = new ovra::app::SplashPage;
    stack->addWidget(replaced);
    stack->addWidget(shown);
    stack->setCurrentWidget(shown);
    window.resize(720, 560);
    window.show();
    EXPECT_EQ(shown->findChild<ovra::ui::BrandMark*>(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_NE(shown->findChild<ovra::ui::BrandMark*>(), nullptr);
    EXPECT_EQ(replaced->findChild<ovra::ui::BrandMark*>(), nullptr);
}

} // namespace
