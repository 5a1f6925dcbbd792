#pragma once

// Pictures of a location as the application shows it: the real window with its navigation
// shell, signed in against the stand-in, at the widths and in the themes an agent meets.
// Run under QT_SCALE_FACTOR=2 the files get "-x2" in their names.

#include "app/app_shell.h"
#include "app/page_stack.h"
#include "app/root_window.h"
#include "app/router.h"
#include "core/navigator.h"
#include "core/theme/app_context.h"
#include "support/office.h"
#include "support/run.h"
#include "support/screen_checks.h"

#include <functional>
#include <gtest/gtest.h>
#include <iterator>

#include <QDir>

namespace ovra::test {

inline constexpr int kShotWidths[] = {360, 720, 900, 1280, 1440};

// What the page must hold at a width, beside what every page is checked for (the layout class
// of its window, no text cut): its main action in view, say.
using ShotCheck = std::function<void(QWidget* root, int width)>;

// `prepare` acts on the page once per width (it waits for it itself); `ready` tells when the
// page shows what is to be seen; `check` looks at it before the picture is taken.
inline void
shootInShell(const QString& matricule, const QString& pin, const QString& location,
             const QString& base, const std::function<bool(QWidget*)>& ready,
             const std::function<void(QWidget*)>& prepare = {}, const ShotCheck& check = {},
             const QList<int>& widths = {std::begin(kShotWidths), std::end(kShotWidths)}) {
    const QString scale =
        qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR") ? QString() : QStringLiteral("-x2");
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Office office({.matricule = matricule,
                       .pin = pin,
                       .extra = {navigatorProvider.overrideWith(
                           [](state::Ref ref) -> std::shared_ptr<Navigator> {
                               return ref.read(app::routerProvider);
                           })}});
        run(office.prefs->setString(QStringLiteral("theme"), theme));
        app::RootWindow root(office.scope);
        root.resize(widths.first(), 900);
        root.show();
        drainEvents();
        office.scope.read(app::routerProvider)->go(location);
        for (int width : widths) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(base, theme).arg(width).toStdString());
            root.resize(width, 900);
            drainEvents(5);
            if (prepare)
                prepare(&root);
            EXPECT_TRUE(waitUntil([&] { return ready(&root); }, 10000));
            drainEvents(10);
            QWidget* page = root.shell() ? root.shell()->pages()->top() : nullptr;
            EXPECT_NE(page, nullptr);
            if (page) {
                EXPECT_EQ(ui::AppContext(page).layout(), ui::layoutSizeFor(width));
                EXPECT_EQ(textsCutOff(page), QStringList());
            }
            if (check)
                check(&root, width);
            root.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                 .filePath(QStringLiteral("%1-%2-%3%4.png")
                                               .arg(base, theme, QString::number(width), scale)));
        }
    }
}

} // namespace ovra::test
