#pragma once

// A session whose state the test sets by hand, for the router and the shell without a server.

#include "core/session.h"

namespace ovra::test {

class SessionDouble : public SessionController {
public:
    explicit SessionDouble(SessionState initial)
        : m_initial(std::move(initial)) {}
    void set(SessionState next) { setState(std::move(next)); }

protected:
    SessionState build(state::Ref) override { return m_initial; }

private:
    SessionState m_initial;
};

inline Agent agentWithRole(AgentRole role, QString name = QStringLiteral("Awa Koné")) {
    Agent a;
    a.id = QStringLiteral("agent-1");
    a.matricule = QStringLiteral("ADJ-X01");
    a.name = std::move(name);
    a.companyName = QStringLiteral("OVRA Transports");
    a.role = role;
    return a;
}

// Overrides the session of a scope with a double that starts in `initial`.
inline state::Override sessionStartingIn(SessionState initial) {
    return sessionProvider.overrideWith(
        [initial] { return std::make_shared<SessionDouble>(initial); });
}

inline void setSession(state::ProviderScope& scope, SessionState next) {
    std::static_pointer_cast<SessionDouble>(scope.notifier(sessionProvider))->set(std::move(next));
}

} // namespace ovra::test
