#include "core/session.h"

#include "core/async.h"
#include "core/logging.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

// The client's failed renewal expires the session of its own scope, read at that moment.
const bool kExpireOnUnauthorized = [] {
    apiHooks().unauthorized = [](state::ProviderScope& scope) {
        scope.notifier(sessionProvider)->expire();
    };
    return true;
}();

} // namespace

SessionState SessionController::build(state::Ref) {
    // Started once build has returned: its first state must follow SessionLoading, even when
    // the token store answers at once.
    std::weak_ptr<SessionController> weak = weak_from_this();
    QTimer::singleShot(0, [weak] {
        if (auto self = weak.lock())
            spawn(self->restore());
    });
    return SessionLoading{};
}

QCoro::Task<> SessionController::restore() {
    auto self = shared_from_this(); // the scope may let go of us while we wait
    auto store = tokens();
    auto repository = repo();
    const std::optional<QString> access = co_await store->access();
    qCDebug(lcStartup) << "stored session read";
    if (!access) {
        setState(SignedOut{});
        co_return;
    }
    std::optional<SessionState> outcome;
    try {
        Agent agent = co_await repository->me();
        outcome = SignedIn{std::move(agent)};
    } catch (const ApiError& e) {
        outcome = e.isNetwork() ? SignedOut{e.message()} : SignedOut{};
    } catch (...) {
        // An answer that is no agent: nobody can be signed in with it.
        outcome = SignedOut{};
    }
    setState(std::move(*outcome));
}

QCoro::Task<> SessionController::login(QString matricule, QString pin) {
    auto self = shared_from_this();
    auto repository = repo();
    auto credentials = json::Ordered::object();
    credentials.add(u"matricule"_s, matricule.trimmed().toUpper()).add(u"pin"_s, pin);
    auto pending = repository->api->post<QJsonObject>(u"/auth/agents/login"_s, credentials);
    const QJsonObject answer = co_await std::move(pending);
    const QString access = json::reqString(answer, u"accessToken"_s);
    const QString refresh = json::reqString(answer, u"refreshToken"_s);
    auto store = tokens();
    co_await store->save(access, refresh);

    std::optional<Agent> agent;
    std::exception_ptr failure;
    try {
        // Never the cached agent: that is whoever signed in last on this device, and the new
        // tokens would then work under someone else's name.
        agent = co_await repository->me(OpsRepository::Offline::fail);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Tokens left behind would sign the next person in on this machine without a PIN.
        co_await store->clear();
        std::rethrow_exception(failure);
    }
    setState(SignedIn{std::move(*agent)});
}

QCoro::Task<> SessionController::logout() {
    auto self = shared_from_this();
    auto store = tokens();
    std::optional<QString> refresh;
    try {
        refresh = co_await store->refresh();
    } catch (...) {
    }
    if (refresh) {
        try {
            auto body = json::Ordered::object();
            body.add(u"refreshToken"_s, *refresh);
            auto pending = repo()->api->post<void>(u"/auth/logout"_s, body);
            co_await std::move(pending);
        } catch (...) {
            // The server forgets the token on its own; signing out here must not wait on it.
        }
    }
    try {
        co_await store->clear();
    } catch (...) {
        reportUnexpected(std::current_exception());
    }
    setState(SignedOut{});
}

SessionState SessionController::expire() {
    setState(SignedOut{expiredMessage()});
    return state();
}

} // namespace ovra
