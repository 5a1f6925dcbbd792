#pragma once

// Who is signed in on this device: restored at start-up from the stored tokens, signed in with
// matricule and PIN, signed out, or expired when the tokens could not be renewed.

#include "core/models.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <memory>
#include <optional>
#include <variant>

#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The stored session is being restored (start-up only).
struct SessionLoading {
    bool operator==(const SessionLoading&) const = default;
};
struct SignedIn {
    Agent agent;
    bool operator==(const SignedIn&) const = default;
};
struct SignedOut {
    std::optional<QString> message; // why, when the agent should know
    bool operator==(const SignedOut&) const = default;
};
using SessionState = std::variant<SessionLoading, SignedIn, SignedOut>;

class SessionController : public state::Notifier<SessionState>,
                          public std::enable_shared_from_this<SessionController> {
public:
    // Completes once the agent is signed in; fails with the first failure, state unchanged.
    QCoro::Task<> login(QString matricule, QString pin);
    // Never fails; removes the tokens and nothing else.
    QCoro::Task<> logout();
    // The tokens could not be renewed: signed out with the expiry message.
    SessionState expire();

    static QString expiredMessage() {
        return QStringLiteral("Session terminée. Reconnectez-vous.");
    }

protected:
    SessionState build(state::Ref ref) override;

private:
    QCoro::Task<> restore();
    std::shared_ptr<OpsRepository> repo() const { return ref().read(opsRepositoryProvider); }
    std::shared_ptr<TokenStore> tokens() const { return ref().read(tokenStoreProvider); }
};

inline const state::NotifierProvider<SessionController> sessionProvider("sessionProvider");

// The signed-in agent; reading it while nobody is signed in fails with "No agent signed in".
inline const state::Provider<Agent> agentProvider("agentProvider", [](state::Ref ref) -> Agent {
    const SessionState session = ref.watch(sessionProvider);
    if (const auto* in = std::get_if<SignedIn>(&session))
        return in->agent;
    throw std::logic_error("No agent signed in");
});

} // namespace ovra
