/*
 * Reads the server's report JSON into a ReportDoc and turns its typed cells into display text.
 * Reading goes from ReportDoc::fromJson down through the key figures and sections to cellFromJson,
 * which settles the type of each value; a cell's value and its column's CellKind stay apart until
 * display. formatCell and CellFormatter then join them in cellText, which falls back to the plain
 * text of a value that does not suit its kind. Bad structure is thus thrown while reading, whereas
 * an odd cell is still shown.
 */
#include "core/reports/report_doc.h"

#include "core/format.h"
#include "core/json.h"

#include <array>
#include <cmath>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

namespace ovra {

namespace {

// Indexed by CellKind in both directions, so the order must be that of the enumerators: a name
// inserted in one list alone would shift the kinds after it.
constexpr std::array<const char16_t*, 7> kWireNames = {u"text",     u"money", u"int", u"pct",
                                                       u"datetime", u"date",  u"time"};

// Tries the form with milliseconds first, then the one without; the result is invalid when neither
// reads.
QDateTime parseIso(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

// Halves away from zero; nothing for a number no whole number can hold.
std::optional<qint64> rounded(const CellValue& v) {
    if (const auto* n = std::get_if<qint64>(&v))
        return *n;
    const double d = std::get<double>(v);
    // The bound lies just under 2^63, about 9.22e18, beyond which llround has no defined result
    // for a qint64.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return std::llround(d);
}

// One decimal with a decimal point, ties away from zero.
QString oneDecimal(double d) {
    // Only multiples of 0.25 can sit exactly half-way between two tenths.
    const double quarters = d * 4;
    // A tie has an odd number of quarters: 12.25 gives 49 and becomes 12.30, written 12.3, whereas
    // 12.5 gives 50 and needs no push. The push takes the tie past half-way, so the result does
    // not hang on how the number formatter breaks ties.
    if (quarters == std::trunc(quarters) && std::fmod(quarters, 2) != 0)
        d += d < 0 ? -0.05 : 0.05;
    return QString::number(d, 'f', 1);
}

QString percent(const CellValue& v) {
    if (const auto* n = std::get_if<qint64>(&v))
        return QString::number(*n) + u" %";
    const double d = std::get<double>(v);
    if (!std::isfinite(d))
        return plainText(v);
    // A real without a fraction is written like a whole number, 50.0 as 50 %, while 33.333 goes on
    // to 33.3 %. From 9.2e18 on the cast to qint64 could overflow, so the real itself is
    // formatted.
    if (std::fmod(d, 1.0) == 0)
        return (std::fabs(d) < 9.2e18 ? QString::number(static_cast<qint64>(d))
                                      : QString::number(d, 'f', 0)) +
               u" %";
    return oneDecimal(d) + u" %";
}

ReportRow readRow(const QJsonArray& cells) {
    ReportRow row;
    row.reserve(static_cast<size_t>(cells.size()));
    for (const auto& c : cells)
        row.push_back(cellFromJson(c));
    return row;
}

// The key serves the error alone: a third row that is not an array is reported as rows[2].
std::vector<ReportRow> readRows(const QJsonArray& array, const QString& key) {
    std::vector<ReportRow> rows;
    rows.reserve(static_cast<size_t>(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        if (!v.isArray())
            throw FormatError(key + u'[' + QString::number(i) + u']',
                              QStringLiteral("not an array"));
        rows.push_back(readRow(v.toArray()));
    }
    return rows;
}

} // namespace

CellKind cellKindFromWire(const std::optional<QString>& wire) {
    if (wire)
        for (size_t i = 0; i < kWireNames.size(); ++i)
            if (*wire == QStringView(kWireNames[i]))
                return static_cast<CellKind>(i);
    return CellKind::text;
}

QString wireName(CellKind kind) {
    return QString::fromUtf16(kWireNames[static_cast<size_t>(kind)]);
}

CellValue cellFromJson(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 i = v.toInteger(); // exact for whole numbers beyond 2^53 too
        // toInteger gives 0 for a number with a fraction, so 2.5 fails the comparison and stays a
        // real, while 3.0 becomes the whole number 3.
        if (static_cast<double>(i) == d)
            return i;
        return d;
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::monostate{};
}

ReportKpi ReportKpi::fromJson(const QJsonObject& o) {
    ReportKpi k;
    k.label = json::reqString(o, QStringLiteral("label"));
    const QJsonValue value = o.value(QStringLiteral("value"));
    // A missing or null figure counts as zero, not as an empty cell; a value of another type than
    // number rejects the whole document.
    if (value.isNull() || value.isUndefined())
        k.value = qint64(0);
    else if (value.isDouble())
        k.value = cellFromJson(value);
    else
        throw FormatError(QStringLiteral("value"), QStringLiteral("expected a number"));
    k.kind = cellKindFromWire(json::optString(o, QStringLiteral("kind")));
    k.note = json::optString(o, QStringLiteral("note"));
    k.tone = json::optString(o, QStringLiteral("tone"));
    return k;
}

ReportSection ReportSection::fromJson(const QJsonObject& o) {
    ReportSection s;
    s.title = json::reqString(o, QStringLiteral("title"));
    s.note = json::optString(o, QStringLiteral("note"));
    s.columns = json::mapObjects(
        json::reqArray(o, QStringLiteral("columns")), QStringLiteral("columns"),
        [](const QJsonObject& c) {
            return ReportColumn{json::reqString(c, QStringLiteral("label")),
                                cellKindFromWire(json::optString(c, QStringLiteral("kind")))};
        });
    s.rows = readRows(json::reqArray(o, QStringLiteral("rows")), QStringLiteral("rows"));
    if (const auto total = json::optArray(o, QStringLiteral("total")))
        s.total = readRow(*total);
    return s;
}

ReportDoc ReportDoc::fromJson(const QJsonObject& o) {
    // The type has no field in ReportDoc; it is read for the check alone.
    json::reqString(o, QStringLiteral("type"));
    ReportDoc d;
    d.title = json::reqString(o, QStringLiteral("title"));
    d.subtitle = json::optString(o, QStringLiteral("subtitle")).value_or(QString());
    d.company = json::optString(o, QStringLiteral("company")).value_or(QString());
    d.station = json::optString(o, QStringLiteral("station")).value_or(QString());
    d.from = json::reqString(o, QStringLiteral("from"));
    d.to = json::reqString(o, QStringLiteral("to"));
    d.generatedAt = json::reqInstant(o, QStringLiteral("generatedAt"));
    d.generatedBy = json::optString(o, QStringLiteral("generatedBy")).value_or(QString());
    if (const auto kpis = json::optArray(o, QStringLiteral("kpis")))
        d.kpis = json::mapObjects(*kpis, QStringLiteral("kpis"), &ReportKpi::fromJson);
    if (const auto sections = json::optArray(o, QStringLiteral("sections")))
        d.sections =
            json::mapObjects(*sections, QStringLiteral("sections"), &ReportSection::fromJson);
    if (const auto alerts = json::optArray(o, QStringLiteral("alerts")))
        d.alerts = json::mapObjects(*alerts, QStringLiteral("alerts"), [](const QJsonObject& a) {
            return ReportAlert{json::reqString(a, QStringLiteral("level")),
                               json::reqString(a, QStringLiteral("text"))};
        });
    return d;
}

QString ReportDoc::period() const {
    // Noon keeps the calendar day whatever the local offset.
    const auto day = [](const QString& text) {
        const QDate d = QDate::fromString(text, u"yyyy-MM-dd");
        return d.isValid() ? std::optional(QDateTime(d, QTime(12, 0))) : std::nullopt;
    };
    const auto a = day(from);
    const auto b = day(to);
    if (from == to)
        return a ? format::longDate(*a) : from;
    // One unreadable day is enough to show both as they came, so the two do not mix formats.
    if (!a || !b)
        return u"du " + from + u" au " + to;
    return u"du " + format::shortDate(*a) + u" au " + format::shortDate(*b) + u' ' +
           QString::number(b->date().year());
}

namespace {

// The text of a cell; dates convert by `clock` if given, else each by itself.
QString cellText(const CellValue& value, CellKind kind, const format::LocalClock* clock) {
    // Tested before the kind, so a missing cell shows the dash in a text column too.
    if (isNull(value))
        return QStringLiteral("—");
    const auto* text = std::get_if<QString>(&value);
    switch (kind) {
    case CellKind::money:
    case CellKind::integer:
        // A number too large for rounded() leaves the switch as a text would, and plainText shows
        // it.
        if (isNumber(value))
            if (const auto n = rounded(value))
                return kind == CellKind::money ? format::money(*n) : format::thousands(*n);
        break;
    case CellKind::pct:
        if (isNumber(value))
            return percent(value);
        break;
    case CellKind::datetime:
        // Ten characters or fewer can hold no full date and time, so a bare date is shown as it
        // came instead of gaining a midnight.
        if (text && text->size() > 10)
            if (const QDateTime t = parseIso(*text); t.isValid())
                return clock ? format::dateTime(t, *clock) : format::dateTime(t);
        break;
    case CellKind::date:
        if (text) {
            // A bare day is placed at noon UTC: local conversion then keeps the date for offsets
            // under twelve hours, where midnight UTC would fall on the day before west of
            // Greenwich.
            const QDateTime t = parseIso(text->size() == 10 ? *text + u"T12:00:00Z" : *text);
            if (t.isValid())
                return clock ? format::shortDate(t, *clock) : format::shortDate(t);
        }
        break;
    case CellKind::time:
        if (text)
            if (const QDateTime t = parseIso(*text); t.isValid())
                return clock ? format::time(t, *clock) : format::time(t);
        break;
    case CellKind::text:
        break;
    }
    return plainText(value);
}

} // namespace

QString formatCell(const CellValue& value, CellKind kind) {
    return cellText(value, kind, nullptr);
}

QString CellFormatter::operator()(const CellValue& value, CellKind kind) const {
    return cellText(value, kind, &m_clock);
}

} // namespace ovra
