#pragma once

#include "core/platform/prefs.h"

#include <memory>

#include <QString>

namespace ovra {

// The installation's device identifier, kept in the preferences under "device_id": made once
// on first use and never removed.
class DeviceStore {
public:
    explicit DeviceStore(std::shared_ptr<Prefs> prefs);

    // The stored identifier; on first use a new random UUID (version 4), whose write is started
    // and not waited for.
    QString ownId();
    // The identifier presented when the tokens are renewed.
    QString effectiveId() { return ownId(); }

private:
    std::shared_ptr<Prefs> m_prefs;
    QString m_id;
};

} // namespace ovra
