#include "core/api/device_store.h"

#include "core/async.h"

#include <QUuid>

namespace ovra {

namespace {
const QString deviceKey = QStringLiteral("device_id");
} // namespace

DeviceStore::DeviceStore(std::shared_ptr<Prefs> prefs)
    : m_prefs(std::move(prefs)) {}

QString DeviceStore::ownId() {
    if (!m_id.isEmpty())
        return m_id;
    // An empty text is no identifier: the server could not tell this device from another.
    if (std::optional<QString> stored = m_prefs->getString(deviceKey);
        stored && !stored->isEmpty()) {
        m_id = *stored;
        return m_id;
    }
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    spawn(m_prefs->setString(deviceKey, m_id));
    return m_id;
}

} // namespace ovra
