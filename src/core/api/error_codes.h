#pragma once

// The error codes the client steers by, as the server (or the client itself) spells them.

#include <QStringView>

namespace ovra::errc {

// Made by the client.
inline constexpr QStringView network = u"NETWORK";              // no answer came
inline constexpr QStringView internalError = u"INTERNAL_ERROR"; // a 5xx answer
inline constexpr QStringView unknown = u"UNKNOWN";              // anything else
inline constexpr QStringView httpPrefix = u"HTTP_";             // "HTTP_404" below 500

// Sent by the server.
inline constexpr QStringView forbidden = u"FORBIDDEN";
inline constexpr QStringView idempotencyInProgress = u"IDEMPOTENCY_IN_PROGRESS";
inline constexpr QStringView deviceUnknown = u"AUTH_DEVICE_UNKNOWN";
inline constexpr QStringView deviceRevoked = u"DEVICE_REVOKED";
inline constexpr QStringView noOpenCashSession = u"NO_OPEN_CASH_SESSION";
inline constexpr QStringView cashSessionAlreadyOpen = u"CASH_SESSION_ALREADY_OPEN";
inline constexpr QStringView cashGapReasonRequired = u"CASH_GAP_REASON_REQUIRED";
inline constexpr QStringView seatUnavailable = u"SEAT_UNAVAILABLE";
inline constexpr QStringView ticketCodeTaken = u"TICKET_CODE_TAKEN";
inline constexpr QStringView controlNoteRequired = u"CONTROL_NOTE_REQUIRED";

} // namespace ovra::errc
