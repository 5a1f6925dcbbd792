#include "core/logging.h"

namespace ovra {

Q_LOGGING_CATEGORY(lcApi, "ovra.api")
Q_LOGGING_CATEGORY(lcSession, "ovra.session")
Q_LOGGING_CATEGORY(lcOutbox, "ovra.outbox")
Q_LOGGING_CATEGORY(lcPrinting, "ovra.printing")
Q_LOGGING_CATEGORY(lcStorage, "ovra.storage")
Q_LOGGING_CATEGORY(lcUi, "ovra.ui")
// Its steps are only traced when asked for (QT_LOGGING_RULES="ovra.startup.debug=true").
Q_LOGGING_CATEGORY(lcStartup, "ovra.startup", QtInfoMsg)

} // namespace ovra
