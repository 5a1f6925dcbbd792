/*
 * Offers the catalogue of management reports, turns a preset range into calendar days, fetches one
 * report from the server and builds the name of its saved file. A report's type is both its key in
 * the catalogue and the end of the request's path, and the query's two days bound the request. The
 * answer becomes a ReportDoc, whose title and days then feed reportFileName; those days pass
 * calendarDayOrEmpty first, so a text that is not a date stays out of the name.
 */
#include "core/reports/management_reports.h"

#include "core/api/api_path.h"
#include "core/providers.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ovra {

// The icons are the glyphs of the UI kit's icon font (radar, layout, wallet, ticket, bus,
// luggage, package, receipt, shield, users).
const QList<ReportKind>& reportKinds() {
    // Built once, on the first call; the references that reportKind hands out point into it and
    // stay good for the run. The order matters, since an unknown type falls back to the first
    // entry.
    static const QList<ReportKind> kinds = {
        {u"insights"_s, u"Analyse et contrôle"_s,
         u"Fuites estimées, agents à surveiller, comparaisons, conseils (direction)"_s, 0xE497},
        {u"summary"_s, u"Synthèse de la gare"_s,
         u"Recettes, dépenses, net, départs, passagers, courrier"_s, 0xE1C1},
        {u"cash"_s, u"Caisses"_s, u"Chaque session : encaissé, attendu, déclaré, écart"_s, 0xE204},
        {u"sales"_s, u"Journal des billets"_s, u"Tous les billets vendus, ticket par ticket"_s,
         0xE20F},
        {u"departures"_s, u"Départs"_s, u"Remplissage, montés, comptés, recettes par car"_s,
         0xE4FB},
        {u"cargo"_s, u"Bagages et fret"_s, u"Articles, prix, prix libres, propriétaires"_s, 0xE2CA},
        {u"mail"_s, u"Courrier"_s, u"Envoyés, reçus, remis, en souffrance"_s, 0xE129},
        {u"expenses"_s, u"Dépenses"_s, u"Sorties de caisse par motif et par agent"_s, 0xE3D3},
        {u"anomalies"_s, u"Contrôle interne"_s,
         u"Écarts, réimpressions, gratuits, prix libres, annulations"_s, 0xE1FE, true},
        {u"agents"_s, u"Activité par agent"_s, u"Encaissements et opérations sensibles par agent"_s,
         0xE1A4},
    };
    return kinds;
}

const ReportKind& reportKind(const QString& type) {
    for (const ReportKind& k : reportKinds())
        if (k.type == type)
            return k;
    return reportKinds().front();
}

QString ReportRange::label() const {
    switch (m_value) {
    case today:
        return u"Aujourd’hui"_s;
    case yesterday:
        return u"Hier"_s;
    case week:
        return u"7 jours"_s;
    case month:
        return u"30 jours"_s;
    case thisMonth:
        return u"Ce mois"_s;
    }
    return {};
}

std::pair<QDate, QDate> ReportRange::dates(const QDateTime& now) const {
    const QDate d = now.toLocalTime().date();
    switch (m_value) {
    case today:
        return {d, d};
    case yesterday:
        return {d.addDays(-1), d.addDays(-1)};
    case week:
        // Both ends count: on 10 January, six days back gives 4 to 10 January, seven days in all.
        return {d.addDays(-6), d};
    case month:
        return {d.addDays(-29), d};
    case thisMonth:
        return {QDate(d.year(), d.month(), 1), d};
    }
    return {d, d};
}

namespace reports_detail {
QCoro::Task<ReportDoc> fetchReport(state::Ref ref, ReportDocQuery q) {
    // The client travels into the frame, so the call outlives a rebuilt repository.
    const std::shared_ptr<ApiClient> api = ref.watch(opsRepositoryProvider)->api;
    // Without a station the parameter is left out altogether, not sent empty.
    Query query{{u"from"_s, q.from}, {u"to"_s, q.to}};
    if (q.stationId)
        query.append({u"stationId"_s, *q.stationId});
    const QJsonObject answer =
        co_await api->get<QJsonObject>(apiPath(u"/ops/management-reports/{}", q.type), query);
    co_return ReportDoc::fromJson(answer);
}
} // namespace reports_detail

QString calendarDayOrEmpty(const QString& text) {
    if (text.size() != 10)
        return {};
    const QDate day = QDate::fromString(text, u"yyyy-MM-dd"_s);
    // Writing the parsed day back and comparing keeps out a text that the parser reads but would
    // write otherwise.
    return day.isValid() && day.toString(u"yyyy-MM-dd"_s) == text ? text : QString();
}

QString datedName(const QString& prefix, const QString& from, const QString& to) {
    const QString first = calendarDayOrEmpty(from);
    const QString last = calendarDayOrEmpty(to);
    QString name = prefix;
    if (!first.isEmpty())
        name += u'-' + first;
    // With the prefix OVRA-X, 2026-01-05 and 2026-01-11 give OVRA-X-2026-01-05-au-2026-01-11;
    // equal days appear once, and a last day alone follows a plain dash.
    if (!last.isEmpty() && last != first)
        name += (first.isEmpty() ? u"-"_s : u"-au-"_s) + last;
    return name;
}

QString reportFileName(const ReportDoc& doc) {
    static const QRegularExpression others(u"[^A-Za-zÀ-ÿ0-9]+"_s);
    QString title = doc.title;
    title.replace(others, u"-"_s);
    return datedName(u"OVRA-"_s + title, doc.from, doc.to);
}

} // namespace ovra
