#pragma once

// The French texts of amounts, phone numbers, instants and names, shared by every screen and
// document so that an amount or a date reads the same everywhere. Pure functions: only
// greeting() reads the clock, and a LocalClock the device's zone when it is made.

#include "core/json.h"

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include <QDateTime>
#include <QString>
#include <QTime>

namespace ovra::format {

// 12500 → "12 500 F" and -1500 → "-1 500 F", every space a no-break space (U+00A0).
QString money(qint64 amount);
// A real amount keeps at most three decimals after a comma, without trailing zeros: "2,5 F".
QString money(double amount);
template <std::integral T>
QString money(T amount) {
    return money(static_cast<qint64>(amount));
}

// Digits grouped by threes with no-break spaces, no suffix: "12 500".
QString thousands(qint64 n);
template <std::integral T>
QString thousands(T n) {
    return thousands(static_cast<qint64>(n));
}

// Ten digits (after dropping a "225" country prefix from thirteen) in five pairs separated by
// spaces; any other input comes back as typed; absent or empty gives "".
QString phone(const std::optional<QString>& text);

// "yyyy-MM-dd" of the instant as held: a UTC instant gives its UTC day, a local one its local day.
QString isoDay(const QDateTime& instant);

// These convert to the device's local time first.
QString time(const QDateTime& instant);      // "07:05"
QString shortDate(const QDateTime& instant); // "5 janv."
QString longDate(const QDateTime& instant);  // "lundi 5 janvier"
// The day itself, with no conversion: the service day as shown.
QString longDate(const QDate& day);         // "lundi 5 janvier"
QString dateTime(const QDateTime& instant); // "05/01/2026 07:05"

// The device's local time of many instants, for a document that shows many of them. Each
// conversion above looks the zone up again (on Linux, a look at the zone file each time); a clock
// looks it up once, when it is made, and then converts as toLocalTime() does. Make one per
// document, never one for the process: a zone changed since shows in the next clock.
class LocalClock {
public:
    struct Reading {
        QDate date;
        QTime time;
    };

    LocalClock();
    // The local day and time of the instant, as toLocalTime() gives them.
    Reading read(const QDateTime& instant) const;
};

// As above, converted by `clock`.
QString time(const QDateTime& instant, const LocalClock& clock);
QString shortDate(const QDateTime& instant, const LocalClock& clock);
QString dateTime(const QDateTime& instant, const LocalClock& clock);

// "Bonjour" before noon, "Bon après-midi" until 18:00, then "Bonsoir".
QString greeting();
QString greeting(const QTime& localTime);

// A figure of the server's answer as `show` writes it, or "—" when the answer holds it in
// another type: one mistyped figure leaves the rest of a screen readable.
template <class Read, class Show>
QString figure(Read&& read, Show&& show) {
    // A text built of pieces would outlive them: `show` gives the text itself.
    static_assert(std::is_same_v<std::invoke_result_t<Show, std::invoke_result_t<Read>>, QString>,
                  "show must return a QString");
    try {
        return std::forward<Show>(show)(std::forward<Read>(read)());
    } catch (const FormatError&) {
        return QStringLiteral("—");
    }
}

// First letters of the first and last words, upper-cased; "?" for a blank name.
QString initials(const QString& name);
// The first word of the trimmed name ("" for a blank one).
QString firstName(const QString& name);

} // namespace ovra::format
