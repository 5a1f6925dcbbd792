/*
 * Checks how a report's JSON becomes a ReportDoc and how its cells become the French text shown to
 * the reader. The first half feeds whole documents to ReportDoc::fromJson, both complete ones and
 * broken ones whose FormatError must name the bad member. The second half formats single values by
 * kind, directly and through a CellFormatter, and checks the plain text of numbers. Dates depend
 * on the process time zone, so those tests hold a TimeZone guard for as long as they format.
 */
#include "core/json.h"
#include "core/reports/report_doc.h"

#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

#include <QByteArray>

using namespace ovra;
using namespace Qt::StringLiterals;

namespace {

// Runs a test body in another time zone and puts the previous one back.
class TimeZone {
public:
    // Saves the old value before changing it. An unset TZ is remembered as nullopt, because an
    // empty TZ is not the same as none at all. The zone belongs to the whole process, so nothing
    // else may be formatting dates on another thread meanwhile.
    explicit TimeZone(const char* tz)
        : m_previous(qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ"))
                                                     : std::nullopt) {
        qputenv("TZ", tz);
        // The C library keeps the zone it last read; without tzset() it could go on using the old
        // one after TZ has changed.
        tzset();
    }
    // Guards in one scope are destroyed in reverse order, so a nested one first restores the outer
    // test zone and the outer one then restores the original.
    ~TimeZone() {
        if (m_previous)
            qputenv("TZ", *m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    std::optional<QByteArray> m_previous;
};

QJsonObject obj(const char* text) {
    return json::parseObject(QByteArray(text));
}

QString nb(const char16_t* s) {
    // Tests write "_" for the no-break space of amounts.
    return QString::fromUtf16(s).replace(u'_', QChar(0xA0));
}

// One document with the irregular shapes a server may send: a null KPI value, the unknown kind
// "percent", a column without a kind, and rows of four, two and no cells under four columns.
constexpr const char* kFull = R"({
  "type": "summary", "title": "Synthèse de la gare", "subtitle": "Gare routière",
  "company": "OVRA Transports", "station": "Adjamé", "from": "2026-01-01", "to": "2026-01-07",
  "generatedAt": "2026-01-08T09:30:00Z", "generatedBy": "Awa K.",
  "kpis": [{"label": "Recette", "value": 1250000, "kind": "money", "note": "7 jours", "tone": "success"},
           {"label": "Remplissage", "value": 73.5, "kind": "pct"},
           {"label": "Vide", "value": null}],
  "sections": [{"title": "Par jour", "note": null,
                "columns": [{"label": "Jour", "kind": "date"}, {"label": "Recette", "kind": "money"},
                            {"label": "Taux", "kind": "percent"}, {"label": "Sans"}],
                "rows": [["2026-01-01", 1000, 12.5, true], ["2026-01-02", null], []],
                "total": [null, 1000]}],
  "alerts": [{"level": "danger", "text": "Écart de caisse"}, {"level": "info", "text": "Réimpression"}]
})";

TEST(ReportDoc, ReadsEveryFieldInOrder) {
    const ReportDoc d = ReportDoc::fromJson(obj(kFull));
    EXPECT_EQ(d.title, u"Synthèse de la gare"_s);
    EXPECT_EQ(d.subtitle, u"Gare routière"_s);
    EXPECT_EQ(d.company, u"OVRA Transports"_s);
    EXPECT_EQ(d.station, u"Adjamé"_s);
    EXPECT_EQ(d.from, u"2026-01-01"_s);
    EXPECT_EQ(d.to, u"2026-01-07"_s);
    EXPECT_EQ(d.generatedBy, u"Awa K."_s);
    // The trailing Z makes this an instant in UTC, so the comparison holds whatever zone the
    // machine is in.
    EXPECT_EQ(d.generatedAt, QDateTime(QDate(2026, 1, 8), QTime(9, 30), Qt::UTC));

    ASSERT_EQ(d.kpis.size(), 3u);
    // The qint64 cast matters: whole numbers and reals are kept as different kinds of value, so
    // 1250000 read as a double would not match.
    EXPECT_EQ(d.kpis[0].value, CellValue(qint64(1250000)));
    EXPECT_EQ(d.kpis[0].kind, CellKind::money);
    EXPECT_EQ(d.kpis[0].note, u"7 jours"_s);
    EXPECT_EQ(d.kpis[0].tone, u"success"_s);
    EXPECT_EQ(d.kpis[1].value, CellValue(73.5));
    // An absent tone or note stays distinguishable as nullopt, unlike the subtitle or company,
    // which read as empty text.
    EXPECT_EQ(d.kpis[1].tone, std::nullopt);
    EXPECT_EQ(d.kpis[2].value, CellValue(qint64(0))); // null value reads 0
    EXPECT_EQ(d.kpis[2].kind, CellKind::text);

    ASSERT_EQ(d.sections.size(), 1u);
    const ReportSection& s = d.sections[0];
    EXPECT_EQ(s.note, std::nullopt);
    ASSERT_EQ(s.columns.size(), 4u);
    EXPECT_EQ(s.columns[0].kind, CellKind::date);
    EXPECT_EQ(s.columns[2].kind, CellKind::text); // "percent" is no kind
    EXPECT_EQ(s.columns[3].kind, CellKind::text);
    ASSERT_EQ(s.rows.size(), 3u);
    // Rows keep the length they came with and are not padded to the four columns. A null inside a
    // row stays null, where a null KPI value reads 0.
    EXPECT_EQ(s.rows[0], (ReportRow{u"2026-01-01"_s, qint64(1000), 12.5, true}));
    EXPECT_EQ(s.rows[1], (ReportRow{u"2026-01-02"_s, std::monostate{}}));
    EXPECT_TRUE(s.rows[2].empty());
    EXPECT_EQ(s.total, (ReportRow{std::monostate{}, qint64(1000)}));

    ASSERT_EQ(d.alerts.size(), 2u);
    EXPECT_EQ(d.alerts[0].level, u"danger"_s);
    EXPECT_EQ(d.alerts[1].text, u"Réimpression"_s);
}

// The first text leaves the optional members out and the second sets them to null; both must read
// alike. Company and station are covered just by the document reading without an exception.
TEST(ReportDoc, AbsentOrNullListsAndTextsReadEmpty) {
    for (
        const char* text :
        {R"({"type":"x","title":"T","from":"2026-01-01","to":"2026-01-01","generatedAt":"2026-01-01T08:00:00Z"})",
         R"({"type":"x","title":"T","from":"2026-01-01","to":"2026-01-01","generatedAt":"2026-01-01T08:00:00Z",
              "subtitle":null,"company":null,"station":null,"generatedBy":null,"kpis":null,"sections":null,"alerts":null})"}) {
        SCOPED_TRACE(text);
        const ReportDoc d = ReportDoc::fromJson(obj(text));
        EXPECT_TRUE(d.kpis.empty());
        EXPECT_TRUE(d.sections.empty());
        EXPECT_TRUE(d.alerts.empty());
        EXPECT_TRUE(d.subtitle.isEmpty());
        EXPECT_TRUE(d.generatedBy.isEmpty());
    }
}

TEST(ReportDoc, MissingOrMistypedMembersFailTheWholeDocument) {
    // The members shared by the broken cases, without braces or type, so that each case can add
    // its own start and end and be wrong in one place.
    const char* base =
        R"("title":"T","from":"2026-01-01","to":"2026-01-01","generatedAt":"2026-01-01T08:00:00Z")";
    const QString good = QString::fromLatin1(base);
    struct Case {
        QString text;
        const char* key;
    };
    // Each key is the path of the offending member, with indexes from 0. Inside a section, columns
    // and rows are required, although the top-level lists may be absent. A KPI value must be a
    // number, so "3" in quotes fails, and an object in place of the kpis list fails where null
    // would pass.
    const Case cases[] = {
        {u"{"_s + good + u"}"_s, "type"},
        {u"{\"type\":3,"_s + good + u"}"_s, "type"},
        {uR"({"type":"x","from":"2026-01-01","to":"2026-01-01","generatedAt":"2026-01-01T08:00:00Z"})"_s,
         "title"},
        {uR"({"type":"x","title":"T","to":"2026-01-01","generatedAt":"2026-01-01T08:00:00Z"})"_s,
         "from"},
        {uR"({"type":"x","title":"T","from":"2026-01-01","to":"2026-01-01","generatedAt":"hier"})"_s,
         "generatedAt"},
        {u"{\"type\":\"x\","_s + good + uR"(,"alerts":[{"level":"danger"}]})"_s, "alerts[0].text"},
        {u"{\"type\":\"x\","_s + good + uR"(,"kpis":[{"value":3}]})"_s, "kpis[0].label"},
        {u"{\"type\":\"x\","_s + good + uR"(,"kpis":[{"label":"L","value":"3"}]})"_s,
         "kpis[0].value"},
        {u"{\"type\":\"x\","_s + good + uR"(,"sections":[{"title":"S","rows":[]}]})"_s,
         "sections[0].columns"},
        {u"{\"type\":\"x\","_s + good + uR"(,"sections":[{"title":"S","columns":[]}]})"_s,
         "sections[0].rows"},
        {u"{\"type\":\"x\","_s + good +
             uR"(,"sections":[{"title":"S","columns":[],"rows":[3]}]})"_s,
         "sections[0].rows[0]"},
        {u"{\"type\":\"x\","_s + good +
             uR"(,"sections":[{"title":"S","columns":[{"kind":"int"}],"rows":[]}]})"_s,
         "sections[0].columns[0].label"},
        {u"{\"type\":\"x\","_s + good + uR"(,"kpis":{}})"_s, "kpis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Reading without an exception is recorded as a failure and the loop goes on to the next
        // case. An exception of another type is not caught here and fails the whole test.
        try {
            ReportDoc::fromJson(json::parseObject(c.text.toUtf8()));
            ADD_FAILURE() << "read without error";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.key(), QString::fromLatin1(c.key));
        }
    }
}

TEST(ReportDoc, KindsMatchTheirWireNamesExactly) {
    const std::pair<std::optional<QString>, CellKind> cases[] = {
        {u"text"_s, CellKind::text},         {u"money"_s, CellKind::money},
        {u"int"_s, CellKind::integer},       {u"pct"_s, CellKind::pct},
        {u"datetime"_s, CellKind::datetime}, {u"date"_s, CellKind::date},
        {u"time"_s, CellKind::time},         {u"MONEY"_s, CellKind::text},
        {u"percent"_s, CellKind::text},      {std::nullopt, CellKind::text},
    };
    for (const auto& [wire, kind] : cases) {
        EXPECT_EQ(cellKindFromWire(wire), kind) << wire.value_or(u"null"_s).toStdString();
        // The way back is checked for the other kinds only: several wire names fall back to text,
        // so wireName(text) could not give back "MONEY" or "percent".
        if (wire && kind != CellKind::text) {
            EXPECT_EQ(wireName(kind), *wire);
        }
    }
}

// A single day is written with its weekday and no year. A range carries the year once, at its end,
// even when it starts in the year before: 2025-12-28 to 2026-01-03 shows no 2025.
TEST(ReportDoc, PeriodIsOneLongDateOrARangeWithTheLastYear) {
    ReportDoc d;
    const struct {
        const char* from;
        const char* to;
        const char16_t* period;
    } cases[] = {
        {"2026-01-05", "2026-01-05", u"lundi 5 janvier"},
        {"2025-12-28", "2026-01-03", u"du 28 déc. au 3 janv. 2026"},
        {"2026-03-01", "2026-03-31", u"du 1 mars au 31 mars 2026"},
        // Days that do not read stay as they came instead of failing the screen or the PDF.
        {"hier", "hier", u"hier"},
        {"2026-01-01", "bientôt", u"du 2026-01-01 au bientôt"},
    };
    for (const auto& c : cases) {
        d.from = QString::fromUtf8(c.from);
        d.to = QString::fromUtf8(c.to);
        EXPECT_EQ(d.period(), QString::fromUtf16(c.period)) << c.from << " " << c.to;
    }
    // Eleven hours either side of UTC: a bare day treated as midnight UTC and then shown in local
    // time would slip to Sunday 4 January in the first zone.
    for (const char* tz : {"Etc/GMT+11", "Etc/GMT-11"}) {
        const TimeZone zone(tz);
        d.from = d.to = u"2026-01-05"_s;
        EXPECT_EQ(d.period(), u"lundi 5 janvier"_s) << tz;
    }
}

// Halves round away from zero, as 2.5 gives 3 and -2.5 gives -3. A percentage shows one decimal
// unless it is whole. The kind applies only to values it suits: a boolean, a text under money or a
// number under a date kind comes out as plain text, and null is a dash under the kinds tried here.
TEST(FormatCell, FormatsEachKind) {
    // Pinned to UTC so that 07:05Z is expected as 07:05 on any machine.
    const TimeZone zone("UTC");
    const struct {
        CellValue value;
        CellKind kind;
        const char16_t* text;
    } cases[] = {
        {std::monostate{}, CellKind::text, u"—"},
        {std::monostate{}, CellKind::money, u"—"},
        {std::monostate{}, CellKind::date, u"—"},
        {1234.6, CellKind::money, u"1_235_F"},
        {-2.5, CellKind::money, u"-3_F"},
        {2.5, CellKind::money, u"3_F"},
        {qint64(12500), CellKind::money, u"12_500_F"},
        {qint64(0), CellKind::money, u"0_F"},
        {qint64(1234567), CellKind::integer, u"1_234_567"},
        {999.5, CellKind::integer, u"1_000"},
        {12.0, CellKind::pct, u"12 %"},
        {qint64(5), CellKind::pct, u"5 %"},
        {33.333, CellKind::pct, u"33.3 %"},
        {33.35, CellKind::pct, u"33.4 %"},
        {0.25, CellKind::pct, u"0.3 %"},
        {-0.25, CellKind::pct, u"-0.3 %"},
        {u"2026-01-05T07:05:00Z"_s, CellKind::datetime, u"05/01/2026 07:05"},
        {u"2026-01-05"_s, CellKind::datetime, u"2026-01-05"},
        {u"2026-01-05"_s, CellKind::date, u"5 janv."},
        {u"2026-08-15T10:00:00Z"_s, CellKind::date, u"15 août"},
        {u"2026-01-05T07:05:00Z"_s, CellKind::time, u"07:05"},
        {qint64(12), CellKind::date, u"12"},
        {12.0, CellKind::text, u"12.0"},
        {1234.5, CellKind::text, u"1234.5"},
        {true, CellKind::text, u"true"},
        {false, CellKind::money, u"false"},
        {u"12"_s, CellKind::money, u"12"},
        {u"libre"_s, CellKind::text, u"libre"},
        {std::numeric_limits<double>::quiet_NaN(), CellKind::money, u"NaN"},
        // Texts under a date kind that are not ISO-8601 show as they came.
        {u"pas une date du tout"_s, CellKind::datetime, u"pas une date du tout"},
        {u"2026-13-45"_s, CellKind::date, u"2026-13-45"},
        {u"12:30"_s, CellKind::time, u"12:30"},
        {u""_s, CellKind::date, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plainText(c.value).toStdString() + " as " + wireName(c.kind).toStdString());
        EXPECT_EQ(formatCell(c.value, c.kind), nb(c.text));
    }
}

// One hour east of UTC, 23:30 on the 5th is 00:30 on the 6th, so the date has to move along with
// the time.
TEST(FormatCell, DatesAndTimesShowInLocalTime) {
    const TimeZone zone("Etc/GMT-1"); // UTC+1
    EXPECT_EQ(formatCell(u"2026-01-05T23:30:00Z"_s, CellKind::datetime), u"06/01/2026 00:30"_s);
    EXPECT_EQ(formatCell(u"2026-01-05T23:30:00Z"_s, CellKind::time), u"00:30"_s);
    EXPECT_EQ(formatCell(u"2026-01-05T23:30:00Z"_s, CellKind::date), u"6 janv."_s);
}

// The formatter a document makes writes every cell as formatCell does, summer time included, and
// a formatter made after the zone changed shows the new zone.
TEST(FormatCell, ADocumentsFormatterWritesEachCellAsFormatCell) {
    // UTC+1 in winter and UTC+2 in summer, changing on the last Sundays of March and October. In
    // 2026 the clocks go forward at 01:00Z on 29 March and back at 01:00Z on 25 October, which the
    // first four cases straddle: 00:30Z and 01:30Z in October both read 02:30.
    const TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Built after the zone is set, since a formatter is only expected to show the zone in force
    // when it was made.
    const CellFormatter cells;
    const struct {
        CellValue value;
        CellKind kind;
    } cases[] = {
        {u"2026-03-29T00:59:59Z"_s, CellKind::datetime},
        {u"2026-03-29T01:00:00Z"_s, CellKind::datetime},
        {u"2026-10-25T00:30:00.250Z"_s, CellKind::time},
        {u"2026-10-25T01:30:00Z"_s, CellKind::time},
        {u"2026-01-05T23:30:00+01:00"_s, CellKind::datetime},
        {u"2026-07-01T22:30:00-04:00"_s, CellKind::date},
        {u"2026-12-31"_s, CellKind::date},
        {u"2026-08-15T10:00:00"_s, CellKind::datetime},
        {u"1969-12-31T23:59:59Z"_s, CellKind::datetime},
        {u"2040-06-01T12:00:00Z"_s, CellKind::datetime},
        {u"2026-13-45"_s, CellKind::date},
        {u"pas une date"_s, CellKind::time},
        {qint64(12500), CellKind::money},
        {33.35, CellKind::pct},
        {std::monostate{}, CellKind::datetime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plainText(c.value).toStdString() + " as " + wireName(c.kind).toStdString());
        EXPECT_EQ(cells(c.value, c.kind), formatCell(c.value, c.kind));
    }
    // The loop would pass if both ways were wrong together, so one result is fixed by hand: 01:00Z
    // is the very moment 02:00 becomes 03:00.
    EXPECT_EQ(cells(u"2026-03-29T01:00:00Z"_s, CellKind::datetime), u"29/03/2026 03:00"_s);

    // A second guard over the first: three hours east, 06:05Z reads 09:05. It needs a new
    // formatter, as `cells` was made under the earlier zone.
    const TimeZone later("EAT-3");
    EXPECT_EQ(CellFormatter()(u"2026-01-05T06:05:00Z"_s, CellKind::time), u"09:05"_s);
}

TEST(FormatCell, BareDayKeepsItsDateInEveryZoneFromMinus11ToPlus11) {
    // An offset of -11 builds "Etc/GMT+11" and 3 builds "Etc/GMT-3"; 0 takes the plus sign and
    // gives "Etc/GMT+0".
    for (int offset = -11; offset <= 11; ++offset) {
        // POSIX zone names count the other way round: Etc/GMT+11 is UTC−11.
        const QByteArray tz =
            "Etc/GMT" + QByteArray(offset <= 0 ? "+" : "-") + QByteArray::number(std::abs(offset));
        const TimeZone zone(tz.constData());
        EXPECT_EQ(formatCell(u"2026-01-05"_s, CellKind::date), u"5 janv."_s) << tz.constData();
    }
}

// Whole reals keep a ".0", which tells them from integers. The samples also fix where exponents
// begin: 1e20 is written out in full and 1e21 is not, and at the small end 0.000001 is written out
// but 1.5e-7 is not.
TEST(CellValue, RealsPrintInShortestRoundTripForm) {
    const std::pair<double, const char*> cases[] = {
        {28.0, "28.0"},
        {22.5, "22.5"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {1e20, "100000000000000000000.0"},
        {123456.789, "123456.789"},
    };
    for (const auto& [d, text] : cases)
        EXPECT_EQ(realText(d), QLatin1String(text));
    EXPECT_EQ(realText(std::numeric_limits<double>::infinity()), u"Infinity"_s);
    EXPECT_EQ(plainText(qint64(-42)), u"-42"_s);
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one would end in 992.
// 1e300 is whole too but does not fit 64 bits, so it stays real. Nested arrays and objects become
// their compact JSON text.
TEST(CellValue, JsonNumbersKeepWholeNumbersWhole) {
    const QJsonArray a = json::parseArray(
        "[3, 9007199254740993, 2.5, -0.5, 1e300, \"x\", null, true, [1], {\"a\":1}]");
    EXPECT_EQ(cellFromJson(a[0]), CellValue(qint64(3)));
    EXPECT_EQ(cellFromJson(a[1]), CellValue(qint64(9007199254740993)));
    EXPECT_EQ(cellFromJson(a[2]), CellValue(2.5));
    EXPECT_EQ(cellFromJson(a[3]), CellValue(-0.5));
    EXPECT_EQ(cellFromJson(a[4]), CellValue(1e300));
    EXPECT_EQ(cellFromJson(a[5]), CellValue(u"x"_s));
    EXPECT_TRUE(isNull(cellFromJson(a[6])));
    EXPECT_EQ(cellFromJson(a[7]), CellValue(true));
    EXPECT_EQ(cellFromJson(a[8]), CellValue(u"[1]"_s));
    EXPECT_EQ(cellFromJson(a[9]), CellValue(u"{\"a\":1}"_s));
}

} // namespace
