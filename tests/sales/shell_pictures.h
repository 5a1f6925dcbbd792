#pragma once

// Pictures of a location as the application shows it: the real window with its navigation
// shell, signed in against the stand-in, at the widths and in the themes an agent meets.
// Run under QT_SCALE_FACTOR=2 the files get "-x2" in their names.

#include "app/root_window.h"
#include "app/router.h"
#include "core/navigator.h"
#include "support/office.h"
#include "support/run.h"

#include <functional>

#include <QDir>

namespace ovra::test {

inline constexpr int kShotWidths[] = {360, 720, 900, 1280, 1440};

// `prepare` acts on the page once per width (it waits for it itself); `ready` tells when the
// page shows what is to be seen.
inline void shootInShell(const QString& matricule, const QString& pin, const QString& location,
                         const QString& base, const std::function<bool(QWidget*)>& ready,
                         const std::function<void(QWidget*)>& prepare = {}) {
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
        root.resize(kShotWidths[0], 900);
        root.show();
        drainEvents();
        office.scope.read(app::routerProvider)->go(location);
        for (int width : kShotWidths) {
            root.resize(width, 900);
            drainEvents(5);
            if (prepare)
                prepare(&root);
            EXPECT_TRUE(waitUntil([&] { return ready(&root); }, 10000))
                << base.toStdString() << " " << width;
            drainEvents(10);
            root.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                 .filePath(QStringLiteral("%1-%2-%3%4.png")
                                               .arg(base, theme, QString::number(width), scale)));
        }
    }
}

} // namespace ovra::test
