#pragma once

// The application as an agent reaches it: the whole window against a stand-in, signed in with
// a role, moved through the route table. A screen a test gets from here is the one the route
// built, with its slots, banners and parameters.

#include "app/page_stack.h"
#include "core/printing/ticket_printer.h"
#include "support/frame_fixture.h"
#include "support/print_fixtures.h"

#include <memory>

#include <QString>
#include <QStringList>

namespace ovra::test {

// The stand-in's demo agents, one per role.
struct DemoAgent {
    QString matricule;
    QString pin;
};

namespace agents {
inline const DemoAgent guichet{QStringLiteral("ADJ-G01"), QStringLiteral("1470")};
// A ticket agent whose drawer the stand-in holds open.
inline const DemoAgent guichetOpen{QStringLiteral("ADJ-G02"), QStringLiteral("2581")};
inline const DemoAgent controleur{QStringLiteral("ADJ-C01"), QStringLiteral("3692")};
inline const DemoAgent bagagiste{QStringLiteral("ADJ-S01"), QStringLiteral("4703")};
inline const DemoAgent courrier{QStringLiteral("ADJ-M01"), QStringLiteral("5814")};
inline const DemoAgent chefGare{QStringLiteral("ADJ-CG1"), QStringLiteral("6925")};
inline const DemoAgent direction{QStringLiteral("DIR-001"), QStringLiteral("7036")};
} // namespace agents

class AppFrame : public FrameFixture {
public:
    // Documents go to a recording printing service instead of the system's printers.
    explicit AppFrame(const Standin& standin, QSize size = {1280, 800},
                      std::vector<state::Override> extra = {})
        : AppFrame(standin.baseUrl(), standin.origin(), size,
                   std::make_shared<FakePrintingService>(), std::move(extra)) {}
    // Any server answering under `baseUrl` (the stub server of a test), without a control
    // surface.
    explicit AppFrame(const QString& baseUrl, QSize size = {1280, 800},
                      std::vector<state::Override> extra = {})
        : AppFrame(baseUrl, QString(), size, std::make_shared<FakePrintingService>(),
                   std::move(extra)) {}

    // Signs `agent` in through the session and waits for the shell's first page.
    bool signIn(const DemoAgent& agent) {
        if (!waitUntil([&] { return login() != nullptr; }))
            return false;
        run(scope.notifier(sessionProvider)->login(agent.matricule, agent.pin));
        return waitUntil([&] { return page() != nullptr; });
    }

    // The page on top of the shell's stack (null before sign-in).
    QWidget* page() const { return window->shell() ? window->shell()->pages()->top() : nullptr; }

    // Goes to `location` through the router and returns the page the route put on top once it
    // is a `T` (null when none came in time).
    template <class T>
    T* open(const QString& location, int timeoutMs = 5000) {
        router().go(location);
        T* found = nullptr;
        waitUntil(
            [&] {
                found = qobject_cast<T*>(page());
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    // The locations of the sidebar entries marked as the current one.
    QStringList activeEntries() const {
        QStringList out;
        if (window->shell())
            for (QWidget* w : window->shell()->sideLinks())
                if (w->property("active").toBool())
                    out << w->objectName().mid(4); // "nav:" and the location
        return out;
    }

    // Resizes the window and lets the layout and any rebuild it starts settle.
    void resizeTo(QSize size) {
        window->resize(size);
        drainEvents();
    }

    std::shared_ptr<FakePrintingService> printing;

private:
    // The test's own overrides come first, so that one of its printing services wins too.
    AppFrame(const QString& baseUrl, const QString& origin, QSize size,
             std::shared_ptr<FakePrintingService> fake, std::vector<state::Override> extra)
        : FrameFixture(baseUrl, origin, size,
                       withExtra({printingServiceProvider.overrideWithValue(
                                     std::shared_ptr<PrintingService>(fake))},
                                 std::move(extra)))
        , printing(std::move(fake)) {}
};

} // namespace ovra::test
