#include "core/api/token_store.h"

namespace ovra {

namespace {
const QString accessKey = QStringLiteral("access_token");
const QString refreshKey = QStringLiteral("refresh_token");
} // namespace

TokenStore::TokenStore(std::shared_ptr<SecretStore> secrets)
    : m_secrets(std::move(secrets)) {}

QCoro::Task<std::optional<QString>> TokenStore::get(QString key, Cached& cached) {
    if (!cached) {
        std::optional<QString> stored = co_await m_secrets->read(key);
        // A write or removal made while we read is newer than what we read.
        if (!cached)
            cached = std::move(stored);
    }
    // QCoro 0.8 moves from a non-const lvalue given to co_return: hand it a copy.
    std::optional<QString> value = *cached;
    co_return value;
}

QCoro::Task<std::optional<QString>> TokenStore::access() {
    return get(accessKey, m_access);
}

QCoro::Task<std::optional<QString>> TokenStore::refresh() {
    return get(refreshKey, m_refresh);
}

QCoro::Task<> TokenStore::save(QString access, QString refresh) {
    // Memory follows each write once it is stored: until then the old token is the stored one.
    co_await m_secrets->write(accessKey, access);
    m_access = std::optional<QString>(std::move(access));
    co_await m_secrets->write(refreshKey, refresh);
    m_refresh = std::optional<QString>(std::move(refresh));
}

QCoro::Task<> TokenStore::clear() {
    // A token being removed is never sent again, even while the storage works.
    m_access = std::optional<QString>();
    co_await m_secrets->remove(accessKey);
    m_refresh = std::optional<QString>();
    co_await m_secrets->remove(refreshKey);
}

} // namespace ovra
