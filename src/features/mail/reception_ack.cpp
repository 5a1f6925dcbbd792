/*
 * Builds the reception report of an arriving coach from its arrival sheet, the agent and the
 * current time. The sheet's split into received and missing parcels drives the whole document:
 * first the counts, then a table of what arrived, then a table and alerts for what did not. It
 * only fills a data structure, leaving layout and saving to the caller, and a companion function
 * composes the matching file name.
 */
#include "features/mail/reception_ack.h"

#include "core/format.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

namespace {

QString sizeAndNature(const Parcel& p) {
    return p.size.label() + u" · "_s + p.nature;
}

// Empty without a number; the subtitle replaces that with a dash, whereas the file name leaves the
// place blank.
QString numberText(const ArrivalSheet& sheet) {
    return sheet.number ? QString::number(*sheet.number) : QString();
}

} // namespace

ReportDoc receptionAcknowledgement(const ArrivalSheet& sheet, const Agent& agent,
                                   const QDateTime& now) {
    const QList<Parcel> received = sheet.received();
    const QList<Parcel> missing = sheet.missing();
    // The day is taken in local time and used as both ends of the report's period, so the report
    // covers the single day on which it is made, not the day of departure.
    const QString day = format::isoDay(now.toLocalTime());

    ReportDoc doc;
    doc.title = u"Accusé de réception courrier"_s;
    doc.subtitle = u"Départ "_s + (sheet.number ? numberText(sheet) : u"—"_s) + u" de "_s +
                   sheet.from + u" · car "_s + sheet.bus + u" · parti le "_s +
                   format::dateTime(sheet.departureAt);
    doc.company = agent.companyName;
    doc.station = sheet.station;
    doc.from = day;
    doc.to = day;
    doc.generatedBy = agent.name + u" ("_s + agent.matricule + u")"_s;
    doc.generatedAt = now.toLocalTime();
    // Counts arrive as qsizetype and are converted to qint64 for the integer cell; a null tone
    // leaves the figure without emphasis.
    const auto kpi = [](QString label, qsizetype value, std::optional<QString> tone) {
        ReportKpi k;
        k.label = std::move(label);
        k.value = qint64(value);
        k.kind = CellKind::integer;
        k.tone = std::move(tone);
        return k;
    };
    // With 12 parcels on the sheet, 10 received and 2 missing, the last figure is 2 in the danger
    // tone; with none missing it is 0 in the success tone.
    doc.kpis = {
        kpi(u"Colis attendus"_s, sheet.parcels.size(), std::nullopt),
        kpi(u"Reçus"_s, received.size(), u"success"_s),
        kpi(u"Manquants"_s, missing.size(), missing.isEmpty() ? u"success"_s : u"danger"_s)};

    ReportSection in;
    in.title = u"Colis reçus"_s;
    in.columns = {{u"Code"_s, CellKind::text},        {u"Destinataire"_s, CellKind::text},
                  {u"Téléphone"_s, CellKind::text},   {u"Colis"_s, CellKind::text},
                  {u"Reçu le"_s, CellKind::datetime}, {u"Port dû"_s, CellKind::money}};
    // Values follow the column order above, one per column. Without an arrival time the cell is
    // empty, and the amount is the price only while carriage is owed, otherwise 0.
    for (const Parcel& p : received)
        in.rows.push_back(
            {p.code, p.recipientName, format::phone(p.recipientPhone), sizeAndNature(p),
             p.arrivedAt ? CellValue(p.arrivedAt->toString(Qt::ISODateWithMs)) : CellValue(),
             qint64(p.owesCarriage() ? p.price : 0)});
    doc.sections.push_back(std::move(in));

    // A complete reception gets no second table and no alert. Otherwise each missing parcel adds
    // both a row, with the sender to contact, and an alert naming the parcel.
    if (!missing.isEmpty()) {
        ReportSection out;
        out.title = u"Colis manquants"_s;
        out.columns = {{u"Code"_s, CellKind::text},
                       {u"Destinataire"_s, CellKind::text},
                       {u"Expéditeur"_s, CellKind::text},
                       {u"Colis"_s, CellKind::text}};
        for (const Parcel& p : missing) {
            out.rows.push_back({p.code, p.recipientName, p.senderName, sizeAndNature(p)});
            doc.alerts.push_back({u"danger"_s, u"Colis "_s + p.code + u" pour "_s +
                                                   p.recipientName + u" attendu mais pas reçu."_s});
        }
        doc.sections.push_back(std::move(out));
    }
    return doc;
}

// Without a number two hyphens stand side by side before the day, and the departure's identifier
// at the end still tells the files apart.
QString receptionAcknowledgementName(const ArrivalSheet& sheet, const QString& departureId,
                                     const QDate& day) {
    return u"OVRA-accuse-reception-depart-"_s + numberText(sheet) + u'-' +
           day.toString(u"yyyy-MM-dd"_s) + u'-' + departureId;
}

} // namespace ovra::features
