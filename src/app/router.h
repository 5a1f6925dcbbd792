#pragma once

// Which page the window shows. Every move goes to a location of the route table, which
// replaces the current one; the session state decides whether the splash, the login page or
// the signed-in pages (inside the one shell) are shown.

#include "core/navigator.h"
#include "core/state/provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrlQuery>

class QWidget;

namespace ovra::app {

// The path parameters of a location, by name without the colon ("id" for ":id").
using RouteParams = QHash<QString, QString>;
// Builds a route's screen in the scope; the widget is handed to its page holder, which owns it.
using ScreenFactory = std::function<QWidget*(state::ProviderScope&, const RouteParams&)>;

enum class RouteFrame {
    top,   // a page of its own: splash, login
    shell, // a page inside the navigation shell
};

struct Route {
    RouteFrame frame;
    QString path;   // the full location it answers, parameters as ":name"
    QString parent; // the full path of the route whose page it stacks above; empty if none
    ScreenFactory build;
};

// One page of a matched location: the route and the parameters its own path holds.
struct RoutePage {
    const Route* route = nullptr;
    RouteParams params;
    bool operator==(const RoutePage&) const = default;
};

struct RouteMatch {
    QString location; // as asked: path with query
    QString path;     // normalised, without query
    QUrlQuery query;
    RouteParams params;
    // Pages from the bottom of the stack to the matched route; empty when nothing matches.
    std::vector<RoutePage> pages;

    bool found() const { return !pages.empty(); }
    bool inShell() const { return found() && pages.back().route->frame == RouteFrame::shell; }
    const Route* route() const { return found() ? pages.back().route : nullptr; }
};

class Router : public QObject, public Navigator {
    Q_OBJECT
public:
    // Reads the session once and follows its changes. `initial` empty counts as "/".
    Router(state::ProviderScope& scope, std::vector<Route> routes, QString initial = {},
           QObject* parent = nullptr);
    ~Router() override;

    // Replaces the current location (after the redirect) and tells the views.
    void go(const QString& location) override;
    // Runs the redirect again at the current location (the session changed).
    void refresh();

    state::ProviderScope& scope() const { return *m_scope; }
    const RouteMatch& current() const { return m_current; }
    const QString& location() const { return m_current.location; }
    const QString& path() const { return m_current.path; }
    const RouteParams& params() const { return m_current.params; }
    QString param(const QString& name) const { return m_current.params.value(name); }

    // The location asked for while nobody was signed in, opened at the next sign-in.
    const std::optional<QString>& pendingLocation() const { return m_pending; }

    // The match of `location` in the table, without redirect (first match in table order).
    RouteMatch match(const QString& location) const;
    const std::vector<Route>& routes() const { return m_routes; }

    static constexpr int kRedirectLimit = 5;

Q_SIGNALS:
    // The shown location changed (also when only its query or parameters did).
    void locationChanged();

private:
    std::optional<QString> redirect(const RouteMatch& asked);

    state::ProviderScope* m_scope;
    std::vector<Route> m_routes;
    RouteMatch m_current;
    std::optional<QString> m_pending;
    bool m_started = false;
};

// Normalises a location: "/" when empty, a leading slash, no trailing slash.
QString normalisePath(const QString& path);

// The application's route table, in declaration order (routes.cpp).
std::vector<Route> routeTable();

// The router of the application, built once and kept.
inline const state::Provider<std::shared_ptr<Router>>
    routerProvider("routerProvider", [](state::Ref ref) {
        return std::make_shared<Router>(ref.scope(), routeTable());
    });

} // namespace ovra::app
