#include "app/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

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

} // namespace
