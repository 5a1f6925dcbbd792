#pragma once

// One logging category per subsystem, so a run can be narrowed with QT_LOGGING_RULES
// ("ovra.outbox.debug=true"). Tokens, PINs and refresh tokens never go into a log line.

#include <QLoggingCategory>

namespace ovra {

Q_DECLARE_LOGGING_CATEGORY(lcApi)      // "ovra.api": calls, failures, renewals
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // "ovra.session": sign-in, restore, expiry
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)   // "ovra.outbox": queueing and replays
Q_DECLARE_LOGGING_CATEGORY(lcPrinting) // "ovra.printing": documents and printers
Q_DECLARE_LOGGING_CATEGORY(lcStorage)  // "ovra.storage": preferences on disk
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // "ovra.ui": screen actions and their failures
Q_DECLARE_LOGGING_CATEGORY(lcStartup)  // "ovra.startup": the steps of the start (debug: off)

} // namespace ovra
