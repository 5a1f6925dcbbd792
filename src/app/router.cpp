#include "app/router.h"

#include "app/navigation.h"
#include "core/session.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ovra::app {

namespace {

QStringList segments(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

// Matches the still escaped segments of a path against a route's pattern, filling the
// parameters it holds: each decoded once, here and nowhere else.
bool matchPattern(const QString& pattern, const QStringList& parts, RouteParams& params) {
    const QStringList want = segments(pattern);
    if (want.size() != parts.size())
        return false;
    RouteParams found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':'))
            found.insert(want[i].mid(1), QUrl::fromPercentEncoding(parts[i].toUtf8()));
        else if (want[i] != parts[i])
            return false;
    }
    params = std::move(found);
    return true;
}

// The parameters of `pattern` taken from the full set.
RouteParams paramsOf(const QString& pattern, const RouteParams& all) {
    RouteParams own;
    for (const QString& seg : segments(pattern))
        if (seg.startsWith(u':'))
            own.insert(seg.mid(1), all.value(seg.mid(1)));
    return own;
}

} // namespace

QString normalisePath(const QString& path) {
    const QStringList parts = segments(path);
    return u"/"_s + parts.join(u'/');
}

Router::Router(state::ProviderScope& scope, std::vector<Route> routes, QString initial,
               QObject* parent)
    : QObject(parent)
    , m_scope(&scope)
    , m_routes(std::move(routes)) {
    m_scope->listen(this, sessionProvider,
                    [this](const std::optional<SessionState>&, const SessionState&) { refresh(); });
    go(initial.isEmpty() ? u"/"_s : initial);
}

Router::~Router() = default;

RouteMatch Router::match(const QString& location) const {
    RouteMatch m;
    const qsizetype q = location.indexOf(u'?');
    const QString rawPath = q < 0 ? location : location.left(q);
    m.query = QUrlQuery(q < 0 ? QString() : location.mid(q + 1));
    // The path and the location keep their escapes, so matching them again (after a redirect,
    // from the remembered location) finds the same page with the same parameters.
    const QStringList parts = segments(rawPath);
    m.path = u"/"_s + parts.join(u'/');
    m.location = q < 0 ? m.path : m.path + u'?' + location.mid(q + 1);

    for (const Route& route : m_routes) {
        if (!matchPattern(route.path, parts, m.params))
            continue;
        // Stack the pages of the routes it is declared under, outermost first.
        std::vector<RoutePage> pages;
        for (const Route* r = &route; r;) {
            pages.insert(pages.begin(), RoutePage{r, paramsOf(r->path, m.params)});
            const Route* up = nullptr;
            if (!r->parent.isEmpty())
                for (const Route& p : m_routes)
                    if (p.path == r->parent) {
                        up = &p;
                        break;
                    }
            r = up;
        }
        m.pages = std::move(pages);
        return m;
    }
    m.params.clear();
    return m;
}

std::optional<QString> Router::redirect(const RouteMatch& asked) {
    const SessionState session = m_scope->read(sessionProvider);
    const bool atLogin = asked.path == u"/login"_s;
    const bool atSplash = asked.path == u"/splash"_s;
    const auto* in = std::get_if<SignedIn>(&session);
    if (!atLogin && !atSplash && !in)
        m_pending = asked.location;
    if (std::holds_alternative<SessionLoading>(session))
        return atSplash ? std::nullopt : std::optional(u"/splash"_s);
    if (std::holds_alternative<SignedOut>(session))
        return atLogin ? std::nullopt : std::optional(u"/login"_s);
    if (atLogin || atSplash) {
        std::optional<QString> target = std::exchange(m_pending, std::nullopt);
        // A location remembered from someone else's session is opened only when this
        // agent's navigation leads there.
        if (target && navOffers(in->agent.role, match(*target).path))
            return target;
        return u"/"_s;
    }
    return std::nullopt;
}

void Router::go(const QString& location) {
    QString next = location.isEmpty() ? u"/"_s : location;
    RouteMatch m = match(next);
    for (int hop = 0; hop < kRedirectLimit; ++hop) {
        std::optional<QString> to = redirect(m);
        if (!to)
            break;
        m = match(*to);
    }
    const bool changed = !m_started || m.location != m_current.location;
    m_started = true;
    m_current = std::move(m);
    if (changed)
        Q_EMIT locationChanged();
}

void Router::refresh() {
    go(m_current.location);
}

} // namespace ovra::app
