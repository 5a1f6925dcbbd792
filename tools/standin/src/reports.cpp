// Management reports: one document shape (figures, tables, alerts) per report type.
#include "aggregate.h"
#include "server.h"
#include "util.h"
#include "views.h"

namespace standin {

namespace {

// Every figure is stored as a double, counts and money included, which stays exact for whole
// numbers up to 2^53. The kind is what tells 50 as a percentage from 50 as an amount, so it must
// match the value passed.
QJsonObject kpi(const QString& label, double value, const char* kind, const QString& note = {},
                const char* tone = nullptr) {
    QJsonObject o{{QStringLiteral("label"), label},
                  {QStringLiteral("value"), value},
                  {QStringLiteral("kind"), QLatin1String(kind)},
                  {QStringLiteral("note"), textOrNull(note)}};
    // A missing tone is written as JSON null instead of being left out, so the object carries the
    // same five keys whichever optional arguments the caller gives.
    o.insert(QStringLiteral("tone"), tone ? QJsonValue(QLatin1String(tone)) : QJsonValue());
    return o;
}

// A table being built. Nothing ties columns to rows: the cells of a row, and of the total, must
// follow the order of the column() calls, so adding a column also means editing both of them.
struct Section {
    QString title, note;
    QJsonArray columns, rows;
    QJsonValue total;

    // Returns the section itself so that calls can be chained; the columns then appear from left
    // to right in call order.
    Section& column(const QString& label, const char* kind) {
        columns.append(QJsonObject{{QStringLiteral("label"), label},
                                   {QStringLiteral("kind"), QLatin1String(kind)}});
        return *this;
    }
    // A branch that never assigns total still emits the key, with the null a default QJsonValue
    // holds. The per-route and per-agent tables rely on this to show no total line.
    QJsonObject json() const {
        return {{QStringLiteral("title"), title},
                {QStringLiteral("note"), textOrNull(note)},
                {QStringLiteral("columns"), columns},
                {QStringLiteral("rows"), rows},
                {QStringLiteral("total"), total}};
    }
};

QJsonObject alert(const char* level, const QString& text) {
    return {{QStringLiteral("level"), QLatin1String(level)}, {QStringLiteral("text"), text}};
}

// Gathers the parts of a report as plain JSON values. Nothing in it points back to the Aggregate,
// which is gone by the time report() reads these arrays.
struct Doc {
    QString title;
    QJsonArray kpis, sections, alerts;
};

// Sets the tones by threshold. Income of 100000 against expenses of 120000 gives a net of -20000
// in "danger", while a net of exactly 0 counts as "success". A fill rate of 49.9 is a "warning"
// and 50.0 has no tone.
void headline(Doc& doc, const Aggregate& a) {
    const Figures& t = a.totals;
    doc.kpis.append(kpi(QStringLiteral("Encaissé"), double(t.income), "money"));
    doc.kpis.append(kpi(QStringLiteral("Dépenses"), double(t.expenses), "money"));
    doc.kpis.append(kpi(QStringLiteral("Net"), double(t.income - t.expenses), "money", {},
                        t.income - t.expenses < 0 ? "danger" : "success"));
    doc.kpis.append(kpi(QStringLiteral("Passagers"), double(t.passengers), "int"));
    doc.kpis.append(kpi(QStringLiteral("Remplissage"), t.fillRate(), "pct", {},
                        t.fillRate() < 50.0 ? "warning" : nullptr));
}

// Adds one alert per control gap, in either direction. With 66 counted for 65 scanned the
// difference is 1, a "warning"; with 68 for 65 it is 3, which passes the limit of 2 and becomes
// "danger".
void controlAlerts(Doc& doc, const Aggregate& a) {
    for (const ControlGap& c : a.controls)
        doc.alerts.append(
            alert(std::abs(c.headcount - c.boarded) > 2 ? "danger" : "warning",
                  QStringLiteral("%1 · départ %2 vers %3 : %4 comptés pour %5 scannés.")
                      .arg(c.station)
                      .arg(c.number)
                      .arg(c.to)
                      .arg(c.headcount)
                      .arg(c.boarded)));
}

// Picks the document by type name. Some names share a branch and differ in the title alone, such
// as "cash" and "sales", so a change made there shows up in both reports.
Doc build(Store& s, const QString& type, const Aggregate& a) {
    Doc doc;
    if (type == u"summary" || type == u"insights") {
        doc.title =
            type == u"summary" ? QStringLiteral("Synthèse d’activité") : QStringLiteral("Analyse");
        headline(doc, a);
        Section sec{QStringLiteral("Par gare"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Gare"), "text")
            .column(QStringLiteral("Encaissé"), "money")
            .column(QStringLiteral("Dépenses"), "money")
            .column(QStringLiteral("Départs"), "int")
            .column(QStringLiteral("Remplissage"), "pct");
        // A station that can't be found is listed under its raw id instead of being skipped, so
        // its amounts stay visible beside the total, which is taken from a.totals and not summed
        // from the rows.
        for (const auto& [id, f] : a.byStation) {
            const Station* st = s.station(id);
            sec.rows.append(
                QJsonArray{st ? st->name : id, f.income, f.expenses, f.departures, f.fillRate()});
        }
        sec.total = QJsonArray{QStringLiteral("Total"), a.totals.income, a.totals.expenses,
                               a.totals.departures, a.totals.fillRate()};
        doc.sections.append(sec.json());
        controlAlerts(doc, a);
        // The departures test keeps a period without departures from raising a low fill alert. A
        // rate of exactly 50 raises none either.
        if (a.totals.departures > 0 && a.totals.fillRate() < 50.0)
            doc.alerts.append(
                alert("warning", QStringLiteral("Remplissage moyen sous 50 % sur la période.")));
    } else if (type == u"cash" || type == u"sales") {
        doc.title =
            type == u"cash" ? QStringLiteral("Caisse") : QStringLiteral("Ventes de billets");
        doc.kpis.append(kpi(QStringLiteral("Espèces"), double(a.totals.cash), "money"));
        doc.kpis.append(kpi(QStringLiteral("Mobile Money"), double(a.totals.mobileMoney), "money"));
        doc.kpis.append(kpi(QStringLiteral("Billets"), double(a.totals.tickets), "money"));
        doc.kpis.append(
            kpi(QStringLiteral("Billets gratuits"), double(a.totals.freeTickets), "int"));
        Section sec{QStringLiteral("Par jour"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Jour"), "date")
            .column(QStringLiteral("Billets"), "money")
            .column(QStringLiteral("Autres"), "money")
            .column(QStringLiteral("Dépenses"), "money")
            .column(QStringLiteral("Passagers"), "int");
        // The third column is whatever income did not come from tickets: 100000 of income with
        // 80000 of tickets shows 20000. The total line uses the same subtraction, so the columns
        // stay comparable.
        for (const auto& [day, f] : a.byDay)
            sec.rows.append(
                QJsonArray{isoDay(day), f.tickets, f.income - f.tickets, f.expenses, f.passengers});
        sec.total =
            QJsonArray{QStringLiteral("Total"), a.totals.tickets,
                       a.totals.income - a.totals.tickets, a.totals.expenses, a.totals.passengers};
        doc.sections.append(sec.json());
    } else if (type == u"departures") {
        doc.title = QStringLiteral("Départs");
        doc.kpis.append(kpi(QStringLiteral("Départs"), double(a.totals.departures), "int"));
        doc.kpis.append(kpi(QStringLiteral("Partis"), double(a.totals.departed), "int"));
        doc.kpis.append(kpi(QStringLiteral("Remplissage"), a.totals.fillRate(), "pct"));
        Section sec{QStringLiteral("Par ligne"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Ligne"), "text")
            .column(QStringLiteral("Départs"), "int")
            .column(QStringLiteral("Passagers"), "int")
            .column(QStringLiteral("Recette"), "money")
            .column(QStringLiteral("Remplissage"), "pct");
        // Here a route that no longer resolves drops its row, because routeLabel() needs the Route
        // itself.
        for (const auto& [id, f] : a.byRoute)
            if (const Route* r = s.route(id))
                sec.rows.append(QJsonArray{routeLabel(s, *r), f.departures, f.passengers, f.income,
                                           f.fillRate()});
        doc.sections.append(sec.json());
    } else if (type == u"cargo" || type == u"mail") {
        const bool mail = type == u"mail";
        doc.title = mail ? QStringLiteral("Courrier") : QStringLiteral("Bagages et fret");
        if (mail) {
            doc.kpis.append(
                kpi(QStringLiteral("Colis encaissés"), double(a.totals.parcels), "money"));
            doc.kpis.append(kpi(QStringLiteral("Envoyés"), double(a.parcelsSent), "int"));
            doc.kpis.append(kpi(QStringLiteral("Remis"), double(a.parcelsDelivered), "int"));
            doc.kpis.append(
                kpi(QStringLiteral("En attente de retrait"), double(a.parcelsWaiting), "int"));
        } else {
            doc.kpis.append(kpi(QStringLiteral("Bagages"), double(a.totals.luggage), "money"));
            doc.kpis.append(kpi(QStringLiteral("Fret"), double(a.totals.freight), "money"));
        }
        Section sec{QStringLiteral("Par jour"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Jour"), "date");
        // The columns chosen here and the row shape chosen in the loop below depend on the same
        // flag and must change together: two cells for mail, three for cargo.
        if (mail)
            sec.column(QStringLiteral("Colis"), "money");
        else
            sec.column(QStringLiteral("Bagages"), "money").column(QStringLiteral("Fret"), "money");
        for (const auto& [day, f] : a.byDay)
            sec.rows.append(mail ? QJsonArray{isoDay(day), f.parcels}
                                 : QJsonArray{isoDay(day), f.luggage, f.freight});
        doc.sections.append(sec.json());
    } else if (type == u"expenses") {
        doc.title = QStringLiteral("Dépenses");
        doc.kpis.append(kpi(QStringLiteral("Dépenses"), double(a.totals.expenses), "money"));
        Section sec{QStringLiteral("Détail"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Heure"), "datetime")
            .column(QStringLiteral("Agent"), "text")
            .column(QStringLiteral("Motif"), "text")
            .column(QStringLiteral("Montant"), "money");
        // An unknown agent leaves an empty name but keeps the line, since its amount is part of
        // the total underneath.
        for (const auto& [e, agentId] : a.expenseLines) {
            const Agent* ag = s.agent(agentId);
            sec.rows.append(
                QJsonArray{isoUtc(e->createdAt), ag ? ag->name : QString(), e->label, e->amount});
        }
        // The two nulls fill the agent and reason columns so that the amount lands under the
        // fourth column.
        sec.total =
            QJsonArray{QStringLiteral("Total"), QJsonValue(), QJsonValue(), a.totals.expenses};
        doc.sections.append(sec.json());
    } else if (type == u"anomalies") {
        doc.title = QStringLiteral("Anomalies");
        doc.kpis.append(kpi(QStringLiteral("Écarts au contrôle"), double(a.controls.size()), "int",
                            {}, a.controls.empty() ? "success" : "warning"));
        Section sec{QStringLiteral("Écarts au contrôle"),
                    QStringLiteral("Passagers comptés à bord ≠ tickets scannés"),
                    {},
                    {},
                    {}};
        sec.column(QStringLiteral("Jour"), "date")
            .column(QStringLiteral("Gare"), "text")
            .column(QStringLiteral("Départ"), "int")
            .column(QStringLiteral("Vers"), "text")
            .column(QStringLiteral("Scannés"), "int")
            .column(QStringLiteral("Comptés"), "int")
            .column(QStringLiteral("Explication"), "text");
        for (const ControlGap& c : a.controls)
            sec.rows.append(QJsonArray{isoDay(c.day), c.station, c.number, c.to, c.boarded,
                                       c.headcount, textOrNull(c.note)});
        doc.sections.append(sec.json());
        controlAlerts(doc, a);
    } else if (type == u"agents") {
        doc.title = QStringLiteral("Agents");
        Section sec{QStringLiteral("Activité par agent"), {}, {}, {}, {}};
        sec.column(QStringLiteral("Agent"), "text")
            .column(QStringLiteral("Matricule"), "text")
            .column(QStringLiteral("Opérations"), "int")
            .column(QStringLiteral("Encaissé"), "money")
            .column(QStringLiteral("Dépenses"), "money");
        // Agents are read by id from the store, and an id without a record gives no row. This
        // report adds neither figures nor alerts, so those arrays stay empty.
        for (const auto& [id, f] : a.byAgent)
            if (const Agent* ag = s.agent(id))
                sec.rows.append(
                    QJsonArray{ag->name, ag->matricule, f.operations, f.income, f.expenses});
        doc.sections.append(sec.json());
    } else {
        // The type is checked last, after report() has already run aggregate() for the period, so
        // an unknown name costs a full aggregation.
        notFound(QStringLiteral("REPORT_UNKNOWN"), QStringLiteral("Rapport inconnu."));
    }
    return doc;
}

Reply report(Ctx& ctx) {
    Store& s = ctx.store;
    // The type is the path segment captured by the pattern in registerReports().
    const QString type = ctx.arg(1);
    const auto [from, to] = requirePeriod(ctx);
    QString stationId = requireStationFilter(ctx);
    // The station filter has been read by now, but for a role other than Direction its value is
    // replaced, so a requested station has no effect on the scope.
    if (ctx.agent->role != Role::Direction)
        stationId = ctx.requireStation().id; // a station chief sees their own station only
    // The Aggregate is a temporary that ends with this statement; build() must copy what it needs
    // into the document.
    const Doc doc = build(s, type, aggregate(s, from, to, stationId));
    // An empty id means all stations: the subtitle becomes "Toutes les gares" and "station" an
    // empty string.
    const Station* st = stationId.isEmpty() ? nullptr : s.station(stationId);
    return Reply(QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("title"), doc.title},
        {QStringLiteral("subtitle"), st ? st->name : QStringLiteral("Toutes les gares")},
        {QStringLiteral("company"), s.company.name},
        {QStringLiteral("station"), st ? st->name : QString()},
        {QStringLiteral("from"), isoDay(from)},
        {QStringLiteral("to"), isoDay(to)},
        {QStringLiteral("generatedAt"), isoUtc(ctx.now)},
        {QStringLiteral("generatedBy"), ctx.agent->name},
        {QStringLiteral("kpis"), doc.kpis},
        {QStringLiteral("sections"), doc.sections},
        {QStringLiteral("alerts"), doc.alerts},
    });
}

} // namespace

void registerReports(Api& api) {
    // The mask admits two roles. A role added here would fall under the own-station rule in
    // report(), which exempts Direction alone.
    api.get("/ops/management-reports/([^/]+)",
            forRoles(roleBit(Role::Direction) | roleBit(Role::ChefGare)), report);
}

} // namespace standin
