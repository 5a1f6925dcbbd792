/*
 * Turns amounts, phone numbers, instants and names into the French text shown to users. Amounts
 * pass through grouped or groupedReal, which share appendGrouped for the digit groups. Instants
 * are first brought to local time, then handed to small builders that write the date and time
 * fields; isoDay is the exception and keeps the instant's own date. The overloads taking a
 * LocalClock give the same layouts, but the clock prepares the time zone once in its constructor
 * so that one clock can serve a long run of values.
 */
#include "core/format.h"

#include "core/phone.h"

#include <array>
#include <cmath>
#include <ctime>
#include <limits>

#include <QList>
#include <QStringView>

namespace ovra::format {

namespace {

// No-break, so that a line wrap cannot split an amount between its groups or before its unit.
constexpr char16_t kNbsp = u'\u00A0';

// The month and weekday names of French (France), lower case, as the locale data gives them.
constexpr std::array<const char16_t*, 12> kMonths = {
    u"janvier", u"février", u"mars",      u"avril",   u"mai",      u"juin",
    u"juillet", u"août",    u"septembre", u"octobre", u"novembre", u"décembre"};
constexpr std::array<const char16_t*, 12> kShortMonths = {u"janv.", u"févr.", u"mars",  u"avr.",
                                                          u"mai",   u"juin",  u"juil.", u"août",
                                                          u"sept.", u"oct.",  u"nov.",  u"déc."};
// Monday comes first because QDate::dayOfWeek() runs from 1 for Monday to 7 for Sunday; lookups
// subtract 1.
constexpr std::array<const char16_t*, 7> kWeekdays = {u"lundi",    u"mardi",  u"mercredi", u"jeudi",
                                                      u"vendredi", u"samedi", u"dimanche"};

// Inserts a no-break space between groups of three digits of a run of ASCII digits.
void appendGrouped(QString& out, QStringView digits) {
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes where the digits still to write are a multiple of three: for 1234567
        // that is before i = 1 and i = 4, giving 1 234 567. The test on i keeps 123456 from
        // starting with a separator.
        if (i > 0 && (n - i) % 3 == 0)
            out += kNbsp;
        out += digits[i];
    }
}

QString grouped(qint64 n) {
    QString out;
    out.reserve(32);
    // The magnitude through unsigned arithmetic, so the lowest qint64 has one too.
    quint64 magnitude = static_cast<quint64>(n);
    if (n < 0) {
        out += u'-';
        // Two's complement negation: -5 is held as 2^64 - 5, its complement is 4, and adding 1
        // gives 5. Negating n itself would overflow for the lowest value.
        magnitude = ~magnitude + 1;
    }
    appendGrouped(out, QString::number(magnitude));
    return out;
}

QString groupedReal(double d) {
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    // Rounded to three decimals; trailing zeros (and a bare comma) dropped.
    const QString fixed = QString::number(std::fabs(d), 'f', 3);
    // The 'f' format writes a point and three decimals whatever the locale, so the point is found
    // for any finite value. 1234.5 becomes "1234.500", split into "1234" and "500", and ends as 1
    // 234,5. Both views look into fixed, which must outlive them.
    const qsizetype point = fixed.indexOf(u'.');
    QStringView whole = QStringView(fixed).left(point);
    QStringView fraction = QStringView(fixed).mid(point + 1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    QString out;
    out.reserve(fixed.size() + 8);
    // A negative amount that rounds to zero shows as 0, not "-0".
    if (d < 0 && (fraction.size() > 0 || whole != u"0"))
        out += u'-';
    appendGrouped(out, whole);
    if (!fraction.isEmpty()) {
        out += u',';
        out += fraction;
    }
    return out;
}

// Appends `n` as QString::number(n).rightJustified(width, u'0') writes it; the usual day, month,
// year, hour and minute without a text of their own each (a long table writes many).
void appendPadded(QString& out, int n, qsizetype width) {
    // The digit buffer holds four digits, and n % 10 would be negative for a negative n, so those
    // values take the general route.
    if (n < 0 || n > 9999) {
        out += QString::number(n).rightJustified(width, u'0');
        return;
    }
    std::array<char16_t, 4> digits{};
    qsizetype count = 0;
    // Digits come out lowest first and are read back in reverse below. The body runs at least once
    // so that 0 yields a digit: with width 2 it gives "00", and 7 gives "07". A number longer than
    // the width is written whole.
    do {
        digits[static_cast<size_t>(count++)] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (qsizetype i = count; i < width; ++i)
        out += u'0';
    while (count > 0)
        out += QChar(digits[static_cast<size_t>(--count)]);
}

QString twoDigits(int n) {
    QString out;
    appendPadded(out, n, 2);
    return out;
}

QString hoursMinutes(const QTime& t) {
    QString out;
    out.reserve(5);
    appendPadded(out, t.hour(), 2);
    out += u':';
    appendPadded(out, t.minute(), 2);
    return out;
}

QString dayAndShortMonth(const QDate& d) {
    return QString::number(d.day()) + u' ' + QString::fromUtf16(kShortMonths[d.month() - 1]);
}

QString dayMonthYearTime(const QDate& d, const QTime& t) {
    QString out;
    out.reserve(16);
    appendPadded(out, d.day(), 2);
    out += u'/';
    appendPadded(out, d.month(), 2);
    out += u'/';
    appendPadded(out, d.year(), 4);
    out += u' ';
    appendPadded(out, t.hour(), 2);
    out += u':';
    appendPadded(out, t.minute(), 2);
    return out;
}

} // namespace

QString money(qint64 amount) {
    return grouped(amount) + kNbsp + u'F';
}

QString money(double amount) {
    return groupedReal(amount) + kNbsp + u'F';
}

QString thousands(qint64 n) {
    return grouped(n);
}

// Text from which no Phone can be read is returned unchanged rather than dropped.
QString phone(const std::optional<QString>& text) {
    if (!text || text->isEmpty())
        return QString();
    const std::optional<Phone> number = Phone::fromDigitsIn(*text);
    return number ? number->pairs() : *text;
}

// No conversion to local time here: 23:30 UTC on 31 May stays 31 May, while shortDate on a machine
// two hours ahead shows 1 June.
QString isoDay(const QDateTime& instant) {
    const QDate d = instant.date();
    return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' +
           twoDigits(d.day());
}

QString time(const QDateTime& instant) {
    return hoursMinutes(instant.toLocalTime().time());
}

QString shortDate(const QDateTime& instant) {
    return dayAndShortMonth(instant.toLocalTime().date());
}

QString longDate(const QDateTime& instant) {
    return longDate(instant.toLocalTime().date());
}

QString longDate(const QDate& d) {
    return QString::fromUtf16(kWeekdays[d.dayOfWeek() - 1]) + u' ' + QString::number(d.day()) +
           u' ' + QString::fromUtf16(kMonths[d.month() - 1]);
}

QString dateTime(const QDateTime& instant) {
    const QDateTime local = instant.toLocalTime();
    return dayMonthYearTime(local.date(), local.time());
}

LocalClock::LocalClock() {
#ifdef Q_OS_UNIX
    // localtime_r() is not required to load the zone settings itself, so they are loaded here,
    // before any read().
    tzset();
#endif
}

LocalClock::Reading LocalClock::read(const QDateTime& instant) const {
#ifdef Q_OS_UNIX
    // Within 32-bit time_t, Qt converts a UTC or fixed-offset instant by tzset() then
    // localtime_r() and takes the fields as they come: the same here, less the tzset().
    const Qt::TimeSpec held = instant.timeSpec();
    if (instant.isValid() && (held == Qt::UTC || held == Qt::OffsetFromUTC)) {
        const qint64 ms = instant.toMSecsSinceEpoch();
        // Widened to 64 bits before multiplying, since the product in milliseconds does not fit in
        // 32.
        constexpr qint64 kLast = qint64(std::numeric_limits<qint32>::max()) * 1000;
        const auto secs = static_cast<time_t>(ms / 1000);
        tm local{};
        // The division above truncates toward zero, which would be the wrong second before 1970,
        // hence the lower bound. A leap second, reported as 60, would make an invalid QTime, so it
        // goes to the conversion below.
        if (ms >= 0 && ms <= kLast && localtime_r(&secs, &local) && local.tm_sec < 60)
            return {QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                    QTime(local.tm_hour, local.tm_min, local.tm_sec, int(ms % 1000))};
    }
#endif
    const QDateTime local = instant.toLocalTime();
    return {local.date(), local.time()};
}

QString time(const QDateTime& instant, const LocalClock& clock) {
    return hoursMinutes(clock.read(instant).time);
}

QString shortDate(const QDateTime& instant, const LocalClock& clock) {
    return dayAndShortMonth(clock.read(instant).date);
}

QString dateTime(const QDateTime& instant, const LocalClock& clock) {
    const LocalClock::Reading local = clock.read(instant);
    return dayMonthYearTime(local.date, local.time);
}

QString greeting() {
    return greeting(QTime::currentTime());
}

// The limits belong to the later greeting: 12:00 is already afternoon and 18:00 already evening.
// The hours after midnight count as morning.
QString greeting(const QTime& localTime) {
    const int hour = localTime.hour();
    if (hour < 12)
        return QStringLiteral("Bonjour");
    if (hour < 18)
        return QStringLiteral("Bon après-midi");
    return QStringLiteral("Bonsoir");
}

namespace {

// The non-empty words of a text split at runs of white space.
QList<QStringView> words(const QString& text) {
    // The views point into the caller's text, which must stay alive and unchanged while they are
    // used.
    QList<QStringView> out;
    const QStringView s(text);
    qsizetype start = -1;
    // Runs one step past the end, which counts as a space, so that a word reaching the end of the
    // text is closed too.
    for (qsizetype i = 0; i <= s.size(); ++i) {
        const bool space = i == s.size() || s[i].isSpace();
        if (space && start >= 0) {
            out.append(s.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

// The first character of a word, a surrogate pair counting as one.
QString firstCharacter(QStringView word) {
    const qsizetype n = word.size() > 1 && word[0].isHighSurrogate() ? 2 : 1;
    return word.left(n).toString();
}

} // namespace

QString initials(const QString& name) {
    const QList<QStringView> w = words(name);
    if (w.isEmpty())
        return QStringLiteral("?");
    QString out = firstCharacter(w.first());
    // Middle words are skipped: "jean paul dupont" gives "JD". A single word gives one initial,
    // not the same one twice.
    if (w.size() >= 2)
        out += firstCharacter(w.last());
    return out.toUpper();
}

QString firstName(const QString& name) {
    const QList<QStringView> w = words(name);
    return w.isEmpty() ? QString() : w.first().toString();
}

} // namespace ovra::format
