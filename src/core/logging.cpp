#include "core/logging.h"

namespace ovra {

Q_LOGGING_CATEGORY(lcApi, "ovra.api")
Q_LOGGING_CATEGORY(lcSession, "ovra.session")
Q_LOGGING_CATEGORY(lcOutbox, "ovra.outbox")
Q_LOGGING_CATEGORY(lcPrinting, "ovra.printing")
Q_LOGGING_CATEGORY(lcStorage, "ovra.storage")
Q_LOGGING_CATEGORY(lcUi, "ovra.ui")

} // namespace ovra
