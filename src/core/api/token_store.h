#pragma once

#include "core/platform/secrets.h"

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The session tokens, kept in the protected storage for secrets, never in the preferences.
// This process is the store's only writer, so each token is read from the storage once and
// then served from memory: a request costs no trip to the keychain.
class TokenStore {
public:
    explicit TokenStore(std::shared_ptr<SecretStore> secrets);

    QCoro::Task<std::optional<QString>> access();
    QCoro::Task<std::optional<QString>> refresh();
    // Stores "access_token", then "refresh_token"; completes when both are stored.
    QCoro::Task<> save(QString access, QString refresh);
    // Removes "access_token", then "refresh_token".
    QCoro::Task<> clear();

private:
    // A token as known in memory: unset until first read or written.
    using Cached = std::optional<std::optional<QString>>;
    QCoro::Task<std::optional<QString>> get(QString key, Cached& cached);

    std::shared_ptr<SecretStore> m_secrets;
    Cached m_access;
    Cached m_refresh;
};

} // namespace ovra
