#pragma once

// Identifiers the device makes itself, so that the server recognises a replayed sale or hold
// item. All of them come from the system's cryptographically secure generator.

#include <QString>

namespace ovra {

// A time-ordered UUID (version 7): 48 bits of Unix time in milliseconds, then version, variant
// and random bits, in its 36-character lower-case text form. Later identifiers sort after
// earlier ones as text, except within one millisecond.
QString newClientId();

// A random UUID (version 4), lower case: idempotency keys.
QString newKey();

// "KEL-" and five characters of the code alphabet.
QString newCode();

// "FR-" (freight) or "BG-" (baggage) and six characters of the code alphabet.
QString newLabelCode(bool freight);

// The 30 characters codes are drawn from: digits 2 to 9, upper-case letters without I, L, O, U.
inline constexpr char16_t kCodeAlphabet[] = u"23456789ABCDEFGHJKMNPQRSTVWXYZ";

} // namespace ovra
