/*
 * Turns the dashboard's figures into the sheets of a spreadsheet and builds the names of the
 * exported documents. The totals become a two-column summary, then days, stations, routes, agents
 * and controls each get a sheet with one row per record. Small helpers make the cells, reading
 * many of them straight from a record's raw JSON by key. Cells are matched to headers by position
 * alone, so the keys in a row must follow the order of its header, and an absent value must still
 * fill its cell.
 */
#include "features/direction/dashboard_export.h"

#include "core/format.h"
#include "core/json.h"
#include "core/models.h"
#include "core/reports/management_reports.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

using json::doubleOrZero;
using json::intOrZero;

namespace {

CellValue text(const QString& s) {
    return CellValue(s);
}

CellValue num(qint64 v) {
    return CellValue(v);
}

// Each label is a zero-terminated UTF-16 literal, which is why a bare pointer is enough to build
// the string.
std::vector<CellValue> texts(std::initializer_list<const char16_t*> labels) {
    std::vector<CellValue> out;
    for (const char16_t* l : labels)
        out.push_back(text(QString::fromUtf16(l)));
    return out;
}

// Gives exactly one number cell per key, in the order of the keys. A row therefore keeps its width
// whatever the object holds, and the caller's key order decides the columns.
std::vector<CellValue> ints(const QJsonObject& o, std::initializer_list<const char16_t*> keys) {
    std::vector<CellValue> out;
    for (const char16_t* k : keys)
        out.push_back(num(intOrZero(o, QString::fromUtf16(k))));
    return out;
}

void append(std::vector<CellValue>& row, const std::vector<CellValue>& more) {
    row.insert(row.end(), more.begin(), more.end());
}

// An absent text becomes an empty one, so the cell still exists and those after it do not shift
// left.
QString optText(const QJsonObject& o, const QString& key) {
    return json::optString(o, key).value_or(QString());
}

// "yyyy-MM-dd" of a day given as ISO-8601 text; the text as it came when it is no day.
QString dayText(const QString& iso) {
    // Ten characters are the length of the day part, so a time after it, such as "T08:15:00Z", is
    // cut off before parsing. A text like "n/a" gives an invalid day and is returned unchanged.
    const QDate day = QDate::fromString(iso.left(10), u"yyyy-MM-dd"_s);
    return day.isValid() ? day.toString(u"yyyy-MM-dd"_s) : iso;
}

} // namespace

std::vector<XlsxSheet> dashboardSheets(const Dashboard& d) {
    const DashTotals& t = d.totals;
    XlsxSheet summary{.name = u"Résumé"_s,
                      .header = texts({u"Indicateur", u"Valeur"}),
                      .rows = {},
                      .widths = {30, 22}};
    // Writes into summary by reference, so every call has to come before summary is moved out at
    // the end.
    const auto line = [&](const QString& label, CellValue value) {
        summary.rows.push_back({text(label), std::move(value)});
    };
    line(u"Période"_s, text(format::isoDay(d.from) + u" au "_s + format::isoDay(d.to)));
    line(u"Recette totale (F)"_s, num(t.income()));
    line(u"Billets (F)"_s, num(t.tickets()));
    line(u"Bagages (F)"_s, num(t.luggage()));
    line(u"Fret (F)"_s, num(t.freight()));
    line(u"Courrier (F)"_s, num(t.parcels()));
    line(u"Dépenses (F)"_s, num(t.expenses()));
    line(u"Net (F)"_s, num(t.net()));
    line(u"Espèces (F)"_s, num(t.cash()));
    line(u"Mobile Money (F)"_s, num(t.mobileMoney()));
    line(u"Départs"_s, num(t.departures()));
    line(u"Passagers"_s, num(t.passengers()));
    line(u"Billets gratuits"_s, num(t.freeTickets()));
    // Kept as the value fillRate() returns instead of going through num(), which would force it to
    // a whole number.
    line(u"Remplissage moyen (%)"_s, CellValue(t.fillRate()));
    line(u"Colis envoyés"_s, num(t.parcelsSent()));
    line(u"Colis remis"_s, num(t.parcelsDelivered()));

    XlsxSheet days{.name = u"Par jour"_s,
                   .header = texts({u"Jour", u"Recette (F)", u"Billets (F)", u"Autres (F)",
                                    u"Dépenses (F)", u"Passagers", u"Départs"}),
                   .rows = {},
                   .widths = {}};
    // The day is written as text in year-month-day form, which also sorts correctly as plain text.
    for (const DashDay& day : d.byDay)
        days.rows.push_back({text(day.day.date().toString(u"yyyy-MM-dd"_s)), num(day.income),
                             num(day.tickets), num(day.other), num(day.expenses),
                             num(day.passengers), num(day.departures)});

    XlsxSheet stations{.name = u"Par gare"_s,
                       .header = texts({u"Gare", u"Recette (F)", u"Billets (F)",
                                        u"Bagages et fret (F)", u"Courrier (F)", u"Dépenses (F)",
                                        u"Départs", u"Passagers", u"Remplissage (%)"}),
                       .rows = {},
                       .widths = {}};
    for (const DashStation& s : d.byStation) {
        std::vector<CellValue> row{text(s.name())};
        // Seven keys for the seven columns between the station's name and its fill rate, nine
        // cells in all. The "luggage" key fills the column titled for both luggage and freight.
        append(row, ints(s.raw, {u"income", u"tickets", u"luggage", u"parcels", u"expenses",
                                 u"departures", u"passengers"}));
        row.push_back(CellValue(doubleOrZero(s.raw, u"fillRate"_s)));
        stations.rows.push_back(std::move(row));
    }

    XlsxSheet routes{.name = u"Par ligne"_s,
                     .header = texts({u"Ligne", u"Départs", u"Passagers", u"Recette billets (F)",
                                      u"Remplissage (%)"}),
                     .rows = {},
                     .widths = {40}};
    for (const DashRoute& r : d.byRoute) {
        // The label is read as a required text, unlike the optional ones elsewhere, since it is
        // what identifies the row.
        std::vector<CellValue> row{text(json::reqString(r.raw, u"label"_s))};
        append(row, ints(r.raw, {u"departures", u"passengers", u"revenue"}));
        row.push_back(CellValue(doubleOrZero(r.raw, u"fillRate"_s)));
        routes.rows.push_back(std::move(row));
    }

    XlsxSheet agents{.name = u"Par agent"_s,
                     .header = texts({u"Agent", u"Matricule", u"Rôle", u"Gare", u"Opérations",
                                      u"Encaissé (F)", u"Dépenses (F)"}),
                     .rows = {},
                     .widths = {}};
    for (const DashAgent& a : d.byAgent) {
        // Four text cells come first, then three numbers, to match the seven headers. The role is
        // stored as a code, so it is parsed and replaced by its readable label; the other texts
        // are copied as they are.
        std::vector<CellValue> row{text(a.name()), text(optText(a.raw, u"matricule"_s)),
                                   text(AgentRole::parse(optText(a.raw, u"role"_s)).label()),
                                   text(optText(a.raw, u"station"_s))};
        append(row, ints(a.raw, {u"operations", u"income", u"expenses"}));
        agents.rows.push_back(std::move(row));
    }

    XlsxSheet controls{.name = u"Écarts contrôle"_s,
                       .header = texts({u"Jour", u"Gare", u"Départ", u"Vers", u"Vendus", u"Scannés",
                                        u"Comptés", u"Écart", u"Explication"}),
                       .rows = {},
                       .widths = {}};
    for (const DashControl& c : d.controls) {
        // Read as optional so that a control without a departure number gets an empty cell. Going
        // through ints() would show 0, which reads like a real number.
        const std::optional<qint64> number = json::optInt(c.raw, u"number"_s);
        std::vector<CellValue> row{
            text(dayText(optText(c.raw, u"day"_s))), text(optText(c.raw, u"station"_s)),
            number ? num(*number) : CellValue(), text(optText(c.raw, u"to"_s))};
        // These four follow the day, station, departure and destination cells, and the note closes
        // the row as the ninth.
        append(row, ints(c.raw, {u"sold", u"boarded", u"headcount", u"gap"}));
        row.push_back(text(optText(c.raw, u"note"_s)));
        controls.rows.push_back(std::move(row));
    }
    // The sheets are returned in this order, summary first. Nothing may use the local ones after
    // this point, as their contents have been moved away.
    return {std::move(summary), std::move(days),   std::move(stations),
            std::move(routes),  std::move(agents), std::move(controls)};
}

QString workbookName(const Dashboard& d) {
    // Both ends of the period are in the name, so exports of different periods do not share one.
    // No file extension is added here.
    return u"OVRA-rapport-"_s + format::isoDay(d.from) + u"-au-"_s + format::isoDay(d.to);
}

QString analysisName(const ReportDoc& doc) {
    // Uses the period stored in the report itself, not the dashboard's.
    return datedName(u"OVRA-analyse"_s, doc.from, doc.to);
}

} // namespace ovra::features
