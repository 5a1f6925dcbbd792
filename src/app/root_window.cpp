/*
 * Shows one top widget at a time, chosen by sync() from the router's current match and the
 * session. Route and session changes both end there: the shell is kept while the agent is the
 * same, a page outside it while its route is the same, and anything else goes through showTop(),
 * which retires the old widget. The window also sets the application's brightness and holds the
 * handler for unexpected errors until it is destroyed.
 */
#include "app/root_window.h"

#include "app/app_shell.h"
#include "app/router.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/messages.h"
#include "core/offline/outbox.h"
#include "core/session.h"
#include "core/theme_mode.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

// What an unknown location shows, outside the shell.
class NotFoundPage : public ui::ThemedWidget {
public:
    NotFoundPage(const QString& location, Router* router)
        : ui::ThemedWidget() {
        setObjectName(u"notFound"_s);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 16, 24, 24);
        col->setSpacing(16);
        col->addWidget(
            new ui::RichLabel(u"Page Not Found"_s, ui::TextLook(ui::TextRole::titleLarge)));
        auto* text = new QLabel(u"Aucune page à l’adresse « "_s + location + u" »."_s);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        col->addWidget(text);
        auto* home = ui::filledButton(u"Home"_s);
        // The connection ends with the page, not with the router, so the router is checked at the
        // click.
        QPointer<Router> r = router;
        connect(home, &QAbstractButton::clicked, this, [r] {
            if (r)
                r->go(u"/"_s);
        });
        col->addWidget(home, 0, Qt::AlignLeft);
        col->addStretch(1);
    }
};

// Empty both while the session is loading and when signed out.
std::optional<Agent> signedInAgent(const SessionState& s) {
    if (const auto* in = std::get_if<SignedIn>(&s))
        return in->agent;
    return std::nullopt;
}

} // namespace

RootWindow::RootWindow(state::ProviderScope& scope, QWidget* parent)
    : ui::ThemedWidget(parent)
    , m_scope(&scope)
    , m_stack(new QStackedLayout(this)) {
    setWindowTitle(u"OVRA Zuzoror"_s);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_scope->watch(this, themeModeProvider, [this](const ThemeMode&) { applyThemeMode(); });
    applyThemeMode();
    m_router = m_scope->read(routerProvider);
    // The outbox hears from the REST client from the first call on (the session's restore).
    m_scope->notifier(outboxProvider);
    connect(m_router.get(), &Router::locationChanged, this, &RootWindow::sync);
    // A new agent gets a new shell (its navigation is the role's).
    m_scope->listen(this, sessionProvider,
                    [this](const std::optional<SessionState>& before, const SessionState& now) {
                        // A sheet of the agent who left (a receipt, a form) closes with the
                        // session.
                        if (before && signedInAgent(*before) && !signedInAgent(now))
                            if (ui::OverlayHost* host = ui::OverlayHost::of(this, false))
                                host->closeAll();
                        // The router emits nothing when its location stays the same, yet a changed
                        // agent still needs a new shell.
                        sync();
                    });
    // The router took its first location in its constructor, before the connection above, so the
    // first page is shown by this call.
    sync();

    // A failure no screen expected is logged and told in plain words, never in the program's.
    QPointer<RootWindow> self(this);
    m_previousHandler = setUnexpectedErrorHandler([self](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qCCritical(lcUi, "unexpected failure: %s", e.what());
        } catch (...) {
            qCCritical(lcUi, "unexpected failure of unknown type");
        }
        if (self)
            ui::toast(self, msg::genericError.toString(), true);
    });
}

RootWindow::~RootWindow() {
    // Puts back the handler found at construction, so windows that overlap must go in reverse
    // order.
    setUnexpectedErrorHandler(std::move(m_previousHandler));
}

AppShell* RootWindow::shell() const {
    return m_shell;
}

QWidget* RootWindow::currentPage() const {
    return m_stack->currentWidget();
}

void RootWindow::applyThemeMode() {
    ui::Brightness b = ui::Brightness::light;
    switch (m_scope->read(themeModeProvider)) {
    case ThemeMode::dark:
        b = ui::Brightness::dark;
        break;
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    case ThemeMode::system:
        // Qt 6.4 has no colour scheme hint: a dark system palette is the sign.
        if (QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
            b = ui::Brightness::dark;
        break;
    case ThemeMode::light:
        break;
    }
    ui::ThemeController::instance().setBrightness(b);
}

// `key` is an identity that is compared and never dereferenced: the shell's address, a route's, or
// null for a page that is not to be reused.
void RootWindow::showTop(QWidget* page, const void* key) {
    QWidget* old = m_top;
    m_top = page;
    m_topKey = key;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (old) {
        // deleteLater() leaves the pointer set until the event loop runs, and sync() would take up
        // the dying shell again. When one shell replaces another, m_shell already holds the new
        // one and stays.
        if (old == m_shell)
            m_shell = nullptr;
        m_stack->removeWidget(old);
        // The call can come from a click inside the old page, as with the Home button of
        // NotFoundPage, so it must outlive this call.
        old->deleteLater();
    }
}

void RootWindow::sync() {
    const RouteMatch& now = m_router->current();
    const std::optional<Agent> agent = signedInAgent(m_scope->read(sessionProvider));
    if (now.inShell() && agent) {
        if (!m_shell || m_shell->agent() != *agent) {
            m_shell = new AppShell(*agent, m_router.get());
            showTop(m_shell, m_shell);
        }
        // A kept shell is told as well, since the location may have moved within it.
        m_shell->sync();
        return;
    }
    if (!now.found()) {
        // Built anew each time, because the page names the location it was made for.
        showTop(new NotFoundPage(now.location, m_router.get()), nullptr);
        return;
    }
    const Route* route = now.route();
    // Routes stay in the router's table, so the address identifies one. Going to the same route
    // with other parameters or another query keeps the page as it was built.
    if (m_top && m_topKey == route)
        return;
    showTop(route->build(*m_scope, now.pages.back().params), route);
}

void RootWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::AppContext(this).colors().bg);
}

} // namespace ovra::app
