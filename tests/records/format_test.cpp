/*
 * Checks the French texts made for amounts, phone numbers, dates, greetings and names. Most tests
 * walk a table of inputs and expected texts, with a trace that names the failing row. Date tests
 * that depend on the zone set TZ through a LocalZone, which puts the old value back when it goes
 * out of scope. A LocalClock must be made after the LocalZone it should follow, since it takes the
 * zone at its creation. TZ belongs to the whole process, so these tests must not run on parallel
 * threads.
 */
#include "core/format.h"
#include "local_zone.h"

#include <gtest/gtest.h>
#include <limits>

#include <QTimeZone>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

// Spaces in the expected texts below are written "_" and stand for U+00A0.
QString nb(const char16_t* text) {
    // Writing the no-break space as an underscore keeps it visible in the tables, where it would
    // look just like an ordinary space. An expected text can therefore not contain a real
    // underscore.
    return QString::fromUtf16(text).replace(u'_', QChar(0x00A0));
}

TEST(FormatMoney, WholeAmountsGroupWithNoBreakSpaces) {
    struct Case {
        qint64 amount;
        const char16_t* text;
    };
    // The rows sit at the edges of grouping: 999 has no separator and 1000 has one, and -999 must
    // not get one between sign and digits. The lowest qint64 has no positive counterpart, so code
    // that negates the amount before grouping would overflow on that row.
    const Case cases[] = {
        {0, u"0_F"},
        {7, u"7_F"},
        {999, u"999_F"},
        {1000, u"1_000_F"},
        {12500, u"12_500_F"},
        {-1500, u"-1_500_F"},
        {-999, u"-999_F"},
        {1000000, u"1_000_000_F"},
        {123456789012, u"123_456_789_012_F"},
        {std::numeric_limits<qint64>::min(), u"-9_223_372_036_854_775_808_F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const QString text = format::money(c.amount);
        EXPECT_EQ(text, nb(c.text));
        EXPECT_FALSE(text.contains(u' '));
        // U+202F is the narrow no-break space that French locale data uses between groups. These
        // two checks name the wrong character directly, since the texts in a failed comparison
        // would look the same.
        EXPECT_FALSE(text.contains(QChar(0x202F)));
    }
    // An int converts equally well to qint64 and to double, so a choice between just those two
    // overloads would be ambiguous and not compile. This line keeps plain int amounts usable.
    EXPECT_EQ(format::money(12500), nb(u"12_500_F")); // an int argument
}

TEST(FormatMoney, RealAmountsKeepUpToThreeDecimals) {
    struct Case {
        double amount;
        const char16_t* text;
    };
    // Three decimals are kept, rounded, and trailing zeros go: 1234.5678 gives 1 234,568 and
    // 1500.0 shows no decimals. Rounding can carry into the whole part, as 999999.9999 becomes 1
    // 000 000. What rounds to zero also loses its minus sign, so -0.0004 is plain 0.
    const Case cases[] = {
        {2.5, u"2,5_F"},
        {1500.0, u"1_500_F"},
        {1234.5678, u"1_234,568_F"},
        {-2.25, u"-2,25_F"},
        {0.0004, u"0_F"},
        {-0.0004, u"0_F"},
        {0.1, u"0,1_F"},
        {999999.9999, u"1_000_000_F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(format::money(c.amount), nb(c.text));
    }
}

TEST(FormatThousands, GroupsWithoutSuffix) {
    EXPECT_EQ(format::thousands(12500), nb(u"12_500"));
    EXPECT_EQ(format::thousands(0), u"0"_s);
    EXPECT_EQ(format::thousands(-1234567), nb(u"-1_234_567"));
}

TEST(FormatPhone, TenDigitsInPairsElseAsTyped) {
    struct Case {
        std::optional<QString> in;
        QString out;
    };
    // Separators are ignored when counting digits. 2250701020304 has 13 digits and starts with
    // 225; without those three, ten are left and are written in pairs. 225070102030 would leave
    // only nine, so it comes back exactly as typed.
    const Case cases[] = {
        {std::nullopt, u""_s},
        {u""_s, u""_s},
        {u"0701020304"_s, u"07 01 02 03 04"_s},
        {u"07 01 02 03 04"_s, u"07 01 02 03 04"_s},
        {u"+225 07 01 02 03 04"_s, u"07 01 02 03 04"_s},
        {u"2250701020304"_s, u"07 01 02 03 04"_s},
        {u"(+225) 07-01-02-03-04"_s, u"07 01 02 03 04"_s},
        // 13 digits without the prefix, 12 with it, 8 digits: unchanged.
        {u"3310701020304"_s, u"3310701020304"_s},
        {u"+225 0701020304 9"_s, u"+225 0701020304 9"_s},
        {u"225070102030"_s, u"225070102030"_s},
        {u"01 02 03 04"_s, u"01 02 03 04"_s},
        {u"tel 0102"_s, u"tel 0102"_s},
    };
    for (const auto& c : cases) {
        // The marker keeps a missing number apart from an empty one in the trace, as both give an
        // empty text.
        SCOPED_TRACE(c.in.value_or(u"<none>"_s).toStdString());
        EXPECT_EQ(format::phone(c.in), c.out);
    }
}

TEST(FormatDates, IsoDayKeepsTheInstantAsHeld) {
    test::LocalZone zone("WAT-1");
    const QDateTime utc(QDate(2026, 1, 4), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(format::isoDay(utc), u"2026-01-04"_s);
    // The same instant in local time (UTC+1) is already the 5th.
    EXPECT_EQ(format::isoDay(utc.toLocalTime()), u"2026-01-05"_s);
    // The year is padded to four digits, which ISO dates need to sort as text.
    EXPECT_EQ(format::isoDay(QDateTime(QDate(987, 3, 9), QTime(0, 0), Qt::UTC)), u"0987-03-09"_s);
}

TEST(FormatDates, LocalTimeInFrench) {
    test::LocalZone zone("WAT-1");
    // Monday 5 January 2026, 7:05 local, received as 06:05 UTC.
    const QDateTime utc(QDate(2026, 1, 5), QTime(6, 5), Qt::UTC);
    // Unlike isoDay, these functions convert to local time first, so 06:05 UTC reads 07:05.
    EXPECT_EQ(format::time(utc), u"07:05"_s);
    EXPECT_EQ(format::shortDate(utc), u"5 janv."_s);
    EXPECT_EQ(format::longDate(utc), u"lundi 5 janvier"_s);
    EXPECT_EQ(format::dateTime(utc), u"05/01/2026 07:05"_s);
    // An instant that is already local must not be shifted a second time: 23:59 stays 23:59 on the
    // same day.
    const QDateTime local(QDate(2026, 8, 16), QTime(23, 59), Qt::LocalTime);
    EXPECT_EQ(format::time(local), u"23:59"_s);
    EXPECT_EQ(format::shortDate(local), u"16 août"_s);
    EXPECT_EQ(format::longDate(local), u"dimanche 16 août"_s);
    EXPECT_EQ(format::dateTime(local), u"16/08/2026 23:59"_s);
    // The late UTC evening is the next local day.
    EXPECT_EQ(format::dateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC)),
              u"01/01/2026 00:30"_s);
}

TEST(FormatDates, MonthNamesOfTheLocale) {
    const char16_t* shortNames[] = {u"janv.", u"févr.", u"mars",  u"avr.", u"mai",  u"juin",
                                    u"juil.", u"août",  u"sept.", u"oct.", u"nov.", u"déc."};
    const char16_t* longNames[] = {u"janvier",   u"février", u"mars",     u"avril",
                                   u"mai",       u"juin",    u"juillet",  u"août",
                                   u"septembre", u"octobre", u"novembre", u"décembre"};
    for (int m = 1; m <= 12; ++m) {
        // Noon is far from midnight, so no conversion can move the date into a neighbouring day or
        // month.
        const QDateTime t(QDate(2026, m, 1), QTime(12, 0), Qt::LocalTime);
        EXPECT_EQ(format::shortDate(t), u"1 "_s + QString::fromUtf16(shortNames[m - 1]));
        // The space before the 1 makes sure it is the whole day number. The weekday in front is
        // left out, as it differs from month to month.
        EXPECT_TRUE(format::longDate(t).endsWith(u" 1 "_s + QString::fromUtf16(longNames[m - 1])));
    }
}

// A clock made for a document converts as each instant converts by itself: in zones with and
// without summer time, on both sides of its changes, at the ends of 32-bit time and beyond them,
// for UTC, fixed-offset and local instants.
TEST(FormatDates, ALocalClockReadsEachInstantAsToLocalTime) {
    // POSIX texts count westwards, so WAT-1 is one hour ahead of UTC and <-03>3 three hours
    // behind. The CET text starts summer time on the last Sunday of March and ends it on the last
    // Sunday of October. NPT-5:45 covers an offset that is not in whole hours.
    const char* zones[] = {
        "UTC0",         "WAT-1",           "CET-1CEST,M3.5.0,M10.5.0/3", "NPT-5:45", "<-03>3",
        "Europe/Paris", "America/New_York"};
    const auto utc = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    };
    // Pairs one step apart straddle the changes: 01:00 UTC on 29 March and 25 October for central
    // Europe, 07:00 UTC on 8 March for New York. 03:14:07 on 19 January 2038 is the last second
    // that fits in signed 32-bit time.
    const QDateTime instants[] = {
        utc(2026, 1, 5, 6, 5),
        utc(2026, 3, 29, 0, 59, 59),
        utc(2026, 3, 29, 1, 0),
        utc(2026, 10, 25, 0, 59, 59, 999),
        utc(2026, 10, 25, 1, 0),
        utc(2026, 3, 8, 6, 59),
        utc(2026, 3, 8, 7, 0),
        utc(2025, 12, 31, 23, 30),
        utc(1970, 1, 1, 0, 0),
        utc(1969, 12, 31, 23, 59, 59),
        utc(1950, 6, 1, 12, 0),
        utc(2038, 1, 19, 3, 14, 7),
        utc(2038, 1, 19, 3, 14, 8),
        utc(2100, 7, 1, 12, 0),
        QDateTime(QDate(2026, 1, 5), QTime(23, 30), Qt::OffsetFromUTC, 3600),
        QDateTime(QDate(2026, 7, 1), QTime(2, 15), Qt::OffsetFromUTC, -4 * 3600 - 1800),
        QDateTime(QDate(2026, 8, 16), QTime(23, 59), Qt::LocalTime),
    };
    for (const char* tz : zones) {
        const test::LocalZone zone(tz);
        // Made after the zone is set and used for all the instants, so one clock has to cope with
        // both sides of a change.
        const format::LocalClock clock;
        for (const QDateTime& t : instants) {
            SCOPED_TRACE(std::string(tz) + " " + t.toString(Qt::ISODateWithMs).toStdString());
            const QDateTime local = t.toLocalTime();
            const format::LocalClock::Reading read = clock.read(t);
            EXPECT_EQ(read.date, local.date());
            EXPECT_EQ(read.time, local.time());
            EXPECT_EQ(format::dateTime(t, clock), format::dateTime(t));
            EXPECT_EQ(format::shortDate(t, clock), format::shortDate(t));
            EXPECT_EQ(format::time(t, clock), format::time(t));
        }
    }
    const test::LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const format::LocalClock clock;
    // The loop compares two ways of converting; these two lines pin the result itself. One second
    // apart, 00:59:59 UTC is 01:59 at UTC+1 and 01:00 UTC is 03:00 at UTC+2.
    EXPECT_EQ(format::dateTime(utc(2026, 3, 29, 0, 59, 59), clock), u"29/03/2026 01:59"_s);
    EXPECT_EQ(format::dateTime(utc(2026, 3, 29, 1, 0), clock), u"29/03/2026 03:00"_s);
}

TEST(FormatDates, DateTimeWritesEachFieldPadded) {
    const test::LocalZone zone("UTC0");
    const format::LocalClock clock;
    // Seconds are dropped, not rounded, so 23:59:59 stays 23:59 on 31 December. A short year is
    // padded to four digits and a five-digit year is written in full.
    const std::pair<QDateTime, QString> cases[] = {
        {QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC), u"05/01/2026 00:00"_s},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC), u"31/12/2026 23:59"_s},
        {QDateTime(QDate(987, 3, 9), QTime(4, 7), Qt::UTC), u"09/03/0987 04:07"_s},
        {QDateTime(QDate(12345, 10, 20), QTime(10, 30), Qt::UTC), u"20/10/12345 10:30"_s},
    };
    for (const auto& [instant, text] : cases) {
        EXPECT_EQ(format::dateTime(instant), text);
        EXPECT_EQ(format::dateTime(instant, clock), text);
    }
    EXPECT_EQ(format::time(cases[1].first, clock), u"23:59"_s);
}

// The zone is read when a clock is made: a clock made after the zone changed shows the new one.
TEST(FormatDates, EachClockReadsTheZoneAsItIsThen) {
    const QDateTime utc(QDate(2026, 1, 5), QTime(6, 5), Qt::UTC);
    {
        const test::LocalZone zone("WAT-1");
        EXPECT_EQ(format::time(utc, format::LocalClock()), u"07:05"_s);
    }
    {
        const test::LocalZone zone("EAT-3");
        EXPECT_EQ(format::time(utc, format::LocalClock()), u"09:05"_s);
        // 06:05 plus 15 hours is 21:05 UTC, which at UTC+3 is 00:05 on the 6th.
        EXPECT_EQ(format::shortDate(utc.addSecs(15 * 3600), format::LocalClock()), u"6 janv."_s);
    }
}

TEST(FormatGreeting, ByLocalHour) {
    // Each bound belongs to the later greeting: 12:00 is already afternoon and 18:00 already
    // evening.
    EXPECT_EQ(format::greeting(QTime(0, 0)), u"Bonjour"_s);
    EXPECT_EQ(format::greeting(QTime(11, 59)), u"Bonjour"_s);
    EXPECT_EQ(format::greeting(QTime(12, 0)), u"Bon après-midi"_s);
    EXPECT_EQ(format::greeting(QTime(17, 59)), u"Bon après-midi"_s);
    EXPECT_EQ(format::greeting(QTime(18, 0)), u"Bonsoir"_s);
    EXPECT_EQ(format::greeting(QTime(23, 59)), u"Bonsoir"_s);
}

TEST(FormatNames, InitialsAndFirstName) {
    struct Case {
        QString name;
        QString initials;
        QString first;
    };
    // Initials come from the first two words at most, in capitals, so the third word of Yao Konan
    // Jean-Marc is left out. Runs of spaces and tabs count as one break. A blank name gives a
    // question mark as initials but an empty first name, which otherwise keeps its case.
    const Case cases[] = {
        {u"Kouassi"_s, u"K"_s, u"Kouassi"_s},
        {u"awa traoré"_s, u"AT"_s, u"awa"_s},
        {u"  Yao  Konan\tJean-Marc "_s, u"YJ"_s, u"Yao"_s},
        {u"élodie"_s, u"É"_s, u"élodie"_s},
        {u""_s, u"?"_s, u""_s},
        {u"  \t "_s, u"?"_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(format::initials(c.name), c.initials);
        EXPECT_EQ(format::firstName(c.name), c.first);
    }
}

} // namespace
