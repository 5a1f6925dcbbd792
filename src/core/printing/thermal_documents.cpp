// The roll documents: ticket and stub, hold tag, parcel label and receipt, route sheet and day
// report, laid out in the frame of thermal_doc.h.

#include "core/format.h"
#include "core/printing/ticket_printer.h"

#include <QDateTime>

namespace ovra {

namespace {

using Style = ThermalDoc::Style;

// Null and empty count alike as missing. Test the raw value before wrapping it: iso adds two
// marks, so even a wrapped empty string is no longer empty.
bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// A value of the data set apart (first strong isolate … pop directional isolate): it keeps its
// own direction, an Arabic name right to left, without carrying the separators and figures
// around it along, so the line keeps the order it is written in (name, " · ", phone).
QString iso(const QString& value) {
    return QChar(0x2068) + value + QChar(0x2069);
}
QString iso(const std::optional<QString>& value) {
    // A missing value becomes an empty isolated run, so a line built from it still prints its
    // label and separators with nothing between them. Callers that want a fallback or no line at
    // all check present first.
    return iso(value.value_or(QString()));
}

// A phone number as `format::phone` writes it, kept on one line: a wrapped value moves it to the
// next line whole instead of splitting its digit pairs.
QString phone(const std::optional<QString>& text) {
    QString out = format::phone(text);
    // Text wraps after an ordinary space, so swapping each one for a no-break space turns the
    // whole number into a single word for the layout.
    out.replace(u' ', QChar::Nbsp);
    return iso(out);
}

Style regular(double size) {
    return Style{size, false, 0};
}
Style bold(double size, double letterSpacing = 0) {
    return Style{size, true, letterSpacing};
}

} // namespace

// ---- Frame -----------------------------------------------------------------------------------

ThermalFonts TicketPrinter::_fonts() {
    return loadThermalFonts();
}

ThermalDoc TicketPrinter::_doc() const {
    // Each call starts an empty document, so nothing carries over from one print to the next. The
    // base size passed last is the floor for shrinking: an overlong word in a large centred text
    // gets no smaller than this.
    return ThermalDoc(_format(), _fonts(), _base());
}

double TicketPrinter::_base() const {
    // The other sizes are offsets from this one, so a change here rescales each document: a
    // heading at b + 4 is 11.5 points on 58 mm paper and 13 on wider paper.
    return m_settings.paper == PaperWidth::mm58 ? 7.5 : 9;
}

// Both texts are isolated here, so callers pass them raw. Upper case is applied to the first one
// only.
void TicketPrinter::_header(ThermalDoc& doc, const QString& first, const QString& second) const {
    const double b = _base();
    doc.text(iso(first.toUpper()), bold(b + 4));
    doc.text(iso(second), regular(b));
}

void TicketPrinter::_title(ThermalDoc& doc, const QString& text) const {
    doc.space(4);
    doc.band(text, bold(_base() + 1, 1), 2, 0.8);
    doc.space(4);
}

// The value is printed as given: a caller passing a name or other free text wraps it in iso first,
// while amounts, dates and fixed words go in plain. Strong enlarges only the value, by 2 points;
// the label keeps the base size.
void TicketPrinter::_row(ThermalDoc& doc, const QString& label, const QString& value,
                         bool strong) const {
    const double b = _base();
    // The label column is fixed so that values start at the same place in row after row. On 58 mm
    // paper the margins of 2 mm leave 54 mm, about 153 points, so a label of 50 leaves the value
    // about 103 before it wraps.
    doc.row(label, regular(b), value, bold(strong ? b + 2 : b),
            m_settings.paper == PaperWidth::mm58 ? 50 : 66, 1.2);
}

// ---- Ticket and stub -------------------------------------------------------------------------

namespace {

// Writes one half of the ticket print and is run twice on the same document. The stub differs in
// its band, in showing the amount of a brokered ticket, and in having neither the QR code nor the
// farewell; a line added here without a test on stub appears on both halves.
void ticketBlock(const TicketPrinter& printer, ThermalDoc& doc, const Receipt& r, bool stub) {
    const double b = printer._base();
    const bool narrow = printer.settings().paper == PaperWidth::mm58;
    const bool broker = present(r.broker);
    // Same shape as _row, with a label column 4 points narrower, which gives the values that much
    // more room.
    auto line = [&](const QString& label, const QString& value, bool strong = false) {
        doc.row(label, regular(b), value, bold(strong ? b + 2 : b), narrow ? 46 : 62, 1.2);
    };

    doc.text(iso(r.companyName.toUpper()), bold(b + 4));
    doc.text(iso(r.stationName), regular(b));
    if (present(r.stationPhone))
        doc.text(QStringLiteral("Tél. ") + phone(r.stationPhone), regular(b));
    doc.space(4);
    QString band = stub ? QStringLiteral("SOUCHE · À GARDER") : QStringLiteral("TICKET DE VOYAGE");
    // Appended after the band text is chosen, so a reprint is marked on the ticket and on the stub
    // alike.
    if (r.duplicate)
        band += QStringLiteral(" · DUPLICATA");
    doc.band(band, bold(b + 1, 1), 2, 0.8);
    doc.space(4);

    line(QStringLiteral("N° ticket"), r.code, true);
    QString departure;
    if (r.number)
        departure = QStringLiteral("Départ ") + QString::number(*r.number);
    // A receipt in fill mode shows no departure time. Number 3 leaving at 14:30 reads "Départ 3 ·
    // 14:30" normally and "Départ 3" in fill mode.
    if (!r.fillMode)
        departure += QStringLiteral(" · ") + format::time(r.departureAt);
    line(QStringLiteral("Départ"), departure);
    line(QStringLiteral("Date"), format::dateTime(r.issuedAt));
    line(QStringLiteral("Car"), iso(r.bus));
    line(QStringLiteral("De"), iso(r.stationName));
    line(QStringLiteral("Pour"), iso(r.destination), true);
    // The test is on the raw seat, so both a null and an empty one print "Libre".
    line(QStringLiteral("Place"), present(r.seat) ? iso(r.seat) : QStringLiteral("Libre"), true);
    if (present(r.passengerName))
        line(QStringLiteral("Passager"), iso(r.passengerName));
    if (present(r.phone))
        line(QStringLiteral("Tél."), phone(r.phone));
    // The order matters: a free ticket shows its reason even if a broker is set, and a broker
    // hides the payment method. A receipt with none of the three keeps the line with an empty
    // value.
    if (r.free)
        line(QStringLiteral("Gratuit"), iso(r.freeReason));
    else if (broker)
        line(QStringLiteral("Payé"), QStringLiteral("via ") + iso(r.broker));
    else
        line(QStringLiteral("Payé"), r.method ? r.method->label() : QString());
    doc.space(3);

    // Follows the same precedence as the line above, except that the broker case applies to the
    // traveller's half only. For a brokered ticket of 5000 the traveller reads "PAYÉ VIA" and the
    // broker's name, while the stub states the 5000 as its total.
    QString total;
    if (r.free)
        total = QStringLiteral("GRATUIT");
    else if (broker && !stub)
        total = QStringLiteral("PAYÉ VIA ") + iso(r.broker->toUpper());
    else
        total = QStringLiteral("TOTAL : ") + format::money(r.amount);
    doc.box(total, bold(b + 4), 1, 3);

    // The caption belongs to the code and is skipped with it, so a receipt without a payload does
    // not ask the traveller to show a QR that is not there.
    if (!stub && present(r.qr)) {
        doc.space(5);
        doc.qr(*r.qr, narrow ? 95 : 120);
        doc.space(2);
        doc.text(QStringLiteral("Montrez ce QR au contrôleur"), regular(b - 0.5));
    }
    doc.space(4);
    QString closing = QStringLiteral("Agent : ") +
                      (present(r.agentName) ? iso(r.agentName) : QStringLiteral("-"));
    if (!stub)
        closing += QStringLiteral("\nBon voyage !");
    doc.text(closing, regular(b - 0.5));
}

} // namespace

// There is no co_await in the body, and a QCoro task starts running when it is called, so the
// document is complete by the time the call returns. The other document builders here work the
// same way.
QCoro::Task<ThermalDoc> TicketPrinter::ticket(Receipt receipt) const {
    ThermalDoc doc = _doc();
    ticketBlock(*this, doc, receipt, false);
    // Blank paper on both sides of the cut line keeps a slightly crooked cut out of the text of
    // either half.
    doc.space(10);
    doc.text(QStringLiteral("- - - - - - - - -  découper ici  - - - - - - - - -"),
             regular(_base() - 1));
    doc.space(10);
    ticketBlock(*this, doc, receipt, true);
    // The page ends where its content ends, so this blank block is what separates the last line
    // from the end of the page.
    doc.space(14);
    co_return doc;
}

// ---- Hold tag, parcel label and receipt ------------------------------------------------------

QCoro::Task<ThermalDoc> TicketPrinter::cargoLabel(CargoItem item, QString companyName) const {
    const double b = _base();
    ThermalDoc doc = _doc();
    _header(doc, companyName, item.freight ? QStringLiteral("FRET") : QStringLiteral("BAGAGE"));
    doc.space(6);
    // The largest text of the tag, 19.5 or 21 points. If one word of the destination is wider than
    // the paper, that word is set smaller, down to the base size, before it is broken.
    doc.text(iso(item.destination.toUpper()), bold(b + 12));
    doc.text(
        QStringLiteral("Départ ") +
            (item.departureNumber ? QString::number(*item.departureNumber) : QStringLiteral("-")) +
            QStringLiteral(" · Car ") + iso(item.departureBus),
        regular(b));
    doc.space(6);
    // The QR code and the large text under it carry the same code, so the tag can still be read by
    // eye if the scan fails.
    doc.qr(item.code, 80);
    doc.space(4);
    doc.text(item.code, bold(b + 5, 1.5));
    doc.space(4);
    // A quantity of 2 reads "2 × " followed by the label. Only the label is isolated, so the
    // figure stays in front of it even when the label is Arabic.
    _row(doc, QStringLiteral("Article"),
         QString::number(item.quantity) + QStringLiteral(" × ") + iso(item.label));
    _row(doc, QStringLiteral("Propriétaire"), iso(item.ownerName));
    if (present(item.ownerPhone))
        _row(doc, QStringLiteral("Tél."), phone(item.ownerPhone));
    if (present(item.ticketCode))
        _row(doc, QStringLiteral("Billet"), iso(item.ticketCode));
    _row(doc, QStringLiteral("Payé"), format::money(item.amount), true);
    doc.space(14);
    co_return doc;
}

namespace {
// Returns the raw name: _header does the upper case and the isolation. Only an empty name falls
// back; one made of spaces would be printed as it is.
QString companyOrOvra(const Parcel& p) {
    return p.company.isEmpty() ? QStringLiteral("OVRA") : p.company;
}
} // namespace

QCoro::Task<ThermalDoc> TicketPrinter::parcelLabel(Parcel parcel) const {
    const double b = _base();
    ThermalDoc doc = _doc();
    _header(doc, companyOrOvra(parcel), QStringLiteral("COURRIER"));
    doc.space(6);
    doc.text(QStringLiteral("POUR"), regular(b));
    doc.text(iso(parcel.to.city.toUpper()), bold(b + 12));
    doc.text(iso(parcel.to.name), regular(b));
    doc.space(6);
    doc.qr(parcel.code, 90);
    doc.space(4);
    doc.text(parcel.code, bold(b + 6, 1.5));
    // The amount is shown only if all three conditions hold: carriage due, not yet paid, and a
    // price of at least 1. A parcel marked as due with a price of 0 is therefore labelled "PORT
    // PAYÉ".
    _title(doc, parcel.portDu && !parcel.paid && parcel.price >= 1
                    ? QStringLiteral("PORT DÛ : ") + format::money(parcel.price)
                    : QStringLiteral("PORT PAYÉ"));
    _row(doc, QStringLiteral("Destinataire"), iso(parcel.recipientName), true);
    _row(doc, QStringLiteral("Tél."), phone(parcel.recipientPhone));
    _row(doc, QStringLiteral("Expéditeur"), iso(parcel.senderName));
    _row(doc, QStringLiteral("Colis"),
         parcel.size.label() + QStringLiteral(" · ") + iso(parcel.nature));
    _row(doc, QStringLiteral("Départ de"), iso(parcel.from.name));
    _row(doc, QStringLiteral("Le"), format::dateTime(parcel.createdAt));
    doc.space(14);
    co_return doc;
}

QCoro::Task<ThermalDoc> TicketPrinter::parcelReceipt(Parcel parcel) const {
    const double b = _base();
    ThermalDoc doc = _doc();
    _header(doc, companyOrOvra(parcel), parcel.from.name);
    _title(doc, QStringLiteral("REÇU COURRIER"));
    _row(doc, QStringLiteral("N° colis"), parcel.code, true);
    // Name and city are isolated separately and the parentheses stay outside, so an Arabic city
    // cannot flip or move them.
    _row(doc, QStringLiteral("Pour"),
         iso(parcel.to.name) + QStringLiteral(" (") + iso(parcel.to.city) + u')');
    _row(doc, QStringLiteral("Destinataire"),
         iso(parcel.recipientName) + QStringLiteral(" · ") + phone(parcel.recipientPhone));
    _row(doc, QStringLiteral("Expéditeur"),
         iso(parcel.senderName) + QStringLiteral(" · ") + phone(parcel.senderPhone));
    _row(doc, QStringLiteral("Colis"),
         parcel.size.label() + QStringLiteral(" · ") + iso(parcel.nature));
    if (present(parcel.description))
        _row(doc, QStringLiteral("Contenu"), iso(parcel.description));
    // A declared value of 0 counts as none given, and the line is left out.
    if (parcel.declaredValue > 0)
        _row(doc, QStringLiteral("Valeur"), format::money(parcel.declaredValue));
    _row(doc, QStringLiteral("Le"), format::dateTime(parcel.createdAt));
    doc.space(4);
    doc.box((parcel.portDu ? QStringLiteral("PORT DÛ AU RETRAIT : ") : QStringLiteral("PAYÉ : ")) +
                format::money(parcel.price),
            bold(b + 3), 1, 3);
    // The code and its instructions appear only when there is a code. The wide letter spacing of 6
    // points sets its characters apart for reading aloud or copying.
    if (present(parcel.withdrawalCode)) {
        doc.space(8);
        doc.text(QStringLiteral("CODE DE RETRAIT"), bold(b));
        doc.text(*parcel.withdrawalCode, bold(b + 16, 6));
        doc.text(QStringLiteral("Envoyé aussi par SMS au destinataire.\n"
                                "À présenter au guichet courrier d’arrivée."),
                 regular(b - 0.5));
    }
    doc.space(14);
    co_return doc;
}

// ---- Route sheet -----------------------------------------------------------------------------

QCoro::Task<ThermalDoc> TicketPrinter::sheet(DepartureSheet sheet, QString agentName,
                                             QString companyName) const {
    const double b = _base();
    // Table cells are half a point smaller on 58 mm paper, 7 instead of 7.5, as up to four columns
    // share the line there.
    const double cell = m_settings.paper == PaperWidth::mm58 ? b - 0.5 : b;
    const Departure& d = sheet.departure;
    ThermalDoc doc = _doc();
    // Every table on the sheet goes through this helper, so headings and body lines share one size
    // and padding and differ only in weight.
    auto lineOf = [&](const QList<ThermalDoc::Cell>& cells, bool heading = false) {
        doc.tableLine(cells, heading ? bold(cell) : regular(cell), 1);
    };
    const auto n = [](qint64 v) { return QString::number(v); };

    _header(doc, companyName, d.fromName);
    _title(doc, QStringLiteral("FICHE DE ROUTE · ") + d.title().toUpper());
    _row(doc, QStringLiteral("Ligne"), iso(d.fromName) + QStringLiteral(" → ") + iso(d.toCity));
    // A sheet printed before the departure is recorded has no departure time yet and shows the
    // time it was generated instead.
    _row(doc, QStringLiteral("Départ"), format::dateTime(d.departedAt.value_or(sheet.generatedAt)));
    _row(doc, QStringLiteral("Car"), iso(d.bus.label()) + QStringLiteral(" · ") + iso(d.bus.plate));
    QString driver = QStringLiteral("—");
    // The phone is looked at only once a driver is known. Without a driver the dash stays, so the
    // row is still printed.
    if (d.driver) {
        driver = iso(d.driver->name);
        if (present(d.driver->phone))
            driver += u' ' + phone(d.driver->phone);
    }
    _row(doc, QStringLiteral("Chauffeur"), driver);
    _row(doc, QStringLiteral("Convoyeur"),
         d.conveyor ? iso(d.conveyor->name) : QStringLiteral("—"));

    _title(doc, QStringLiteral("PAR DESTINATION"));
    // Heading, destination lines and total must keep the weights 3, 1, 1, 1 and follow each other
    // directly: that is what makes them one table with aligned columns. The weights add up to 6,
    // so the first column starts with half the width and each count with a sixth.
    lineOf({{QStringLiteral("Arrêt"), 3},
            {QStringLiteral("Pass."), 1},
            {QStringLiteral("Soute"), 1},
            {QStringLiteral("Colis"), 1}},
           true);
    for (const auto& row : sheet.byDestination)
        lineOf({{iso(row.destination), 3},
                {n(row.passengers), 1},
                {n(row.cargo), 1},
                {n(row.parcels), 1}});
    // The totals come from the sheet's own figures and are not added up from the lines above.
    lineOf({{QStringLiteral("TOTAL"), 3},
            {n(sheet.totals.passengers), 1},
            {n(sheet.totals.cargoItems), 1},
            {n(sheet.totals.parcels), 1}},
           true);

    _title(doc, QStringLiteral("BORDEREAU PASSAGERS"));
    // The passenger list keeps its title and says so when it is empty, whereas the luggage and
    // parcel sections below disappear altogether.
    if (sheet.passengers.isEmpty())
        doc.text(QStringLiteral("Aucun passager"), regular(b), Qt::AlignLeft);
    // With two cells the second is not aligned right; that applies from three cells on, as in the
    // luggage and parcel tables.
    for (const auto& p : sheet.passengers)
        lineOf({{iso(p.seat) + QStringLiteral(". ") + iso(p.name), 3}, {iso(p.destination), 2}});

    if (!sheet.cargo.isEmpty()) {
        _title(doc, QStringLiteral("BAGAGES & FRET"));
        for (const auto& c : sheet.cargo)
            lineOf({{n(c.quantity) + QStringLiteral("× ") + iso(c.label), 3},
                    {iso(c.destination), 2},
                    {iso(c.code), 2}});
    }
    // These lines have the same weights as the luggage lines, 3, 2, 2, but the title between them
    // ends the run, so each table works out its own column widths.
    if (!sheet.parcels.isEmpty()) {
        _title(doc, QStringLiteral("COLIS"));
        for (const auto& p : sheet.parcels)
            lineOf({{iso(p.code) + u' ' + iso(p.recipient), 3},
                    {iso(p.destination), 2},
                    {p.portDu && !p.paid ? QStringLiteral("dû ") + format::money(p.price)
                                         : QStringLiteral("payé"),
                     2}});
    }

    _title(doc, QStringLiteral("RECETTES"));
    _row(doc, QStringLiteral("Billets"), format::money(sheet.totals.tickets));
    _row(doc, QStringLiteral("Bagages/fret"), format::money(sheet.totals.cargo));
    _row(doc, QStringLiteral("Colis payés"), format::money(sheet.totals.parcelsPrepaid));
    _row(doc, QStringLiteral("Colis à encaisser"), format::money(sheet.totals.parcelsDue));
    doc.space(12);
    doc.sides(QStringLiteral("Chef de gare"), QStringLiteral("Chauffeur"), regular(b));
    // Leaves blank paper under the two names, before the closing line.
    doc.space(26);
    doc.text(QStringLiteral("Édité par ") + iso(agentName) + QStringLiteral(" le ") +
                 format::dateTime(sheet.generatedAt),
             regular(b - 1));
    doc.space(14);
    co_return doc;
}

// ---- Day report ------------------------------------------------------------------------------

QCoro::Task<ThermalDoc> TicketPrinter::report(DayReport report, QString agentName,
                                              QString companyName, QString stationName) const {
    const double b = _base();
    ThermalDoc doc = _doc();
    // The amount is bold in both cases; strong also makes the label bold and enlarges the amount
    // by 1.5 points, which sets "Encaissé" and "NET" apart.
    auto value = [&](const QString& label, const QString& amount, bool strong = false) {
        doc.valueLine(label, strong ? bold(b) : regular(b), amount, bold(strong ? b + 1.5 : b),
                      1.2);
    };
    auto section = [&](const QString& title) {
        doc.space(6);
        doc.text(title.toUpper(), bold(b, 0.8), Qt::AlignLeft);
        doc.space(2);
    };
    auto rule = [&] { doc.rule(16, 0.8); };

    doc.text(iso(companyName.toUpper()), bold(b + 4));
    doc.text(iso(stationName), regular(b));
    doc.space(4);
    doc.text(report.stationScope ? QStringLiteral("RAPPORT DE LA GARE")
                                 : QStringLiteral("RAPPORT DU JOUR"),
             bold(b + 2));
    doc.text(report.date, regular(b));
    rule();

    value(QStringLiteral("Tickets vendus"), QString::number(report.ticketCount));
    value(QStringLiteral("Dont gratuits"), QString::number(report.freeTickets));
    value(QStringLiteral("Billets"), format::money(report.ticketAmount));
    if (report.luggageAmount > 0)
        value(QStringLiteral("Bagages"), format::money(report.luggageAmount));
    value(QStringLiteral("Encaissé"), format::money(report.income), true);
    // The minus sign is plain text in front of the amount. The expenses are held as a positive
    // sum, which the next line subtracts.
    value(QStringLiteral("Dépenses"), QStringLiteral("- ") + format::money(report.expensesAmount));
    // Worked out here rather than read from the report: an income of 50000 with expenses of 12000
    // gives 38000. It goes negative when expenses exceed income.
    value(QStringLiteral("NET"), format::money(report.income - report.expensesAmount), true);

    // This title and the one for departures are printed even when their lists are empty; expenses
    // and agents get a title only if there is something to list.
    section(QStringLiteral("Par moyen de paiement"));
    for (const auto& m : report.byMethod)
        value(m.method ? m.method->label() : QStringLiteral("-"), format::money(m.amount));
    section(QStringLiteral("Par départ"));
    // The figure in parentheses is the number of tickets: departure 3 with 12 tickets reads "Dép.
    // 3", the destination, then "(12)", with the amount at the right end.
    for (const auto& d : report.departures)
        value(QStringLiteral("Dép. ") +
                  (d.number ? QString::number(*d.number) : QStringLiteral("-")) + u' ' + iso(d.to) +
                  QStringLiteral(" (") + QString::number(d.tickets) + u')',
              format::money(d.amount));
    if (!report.expenseItems.isEmpty()) {
        section(QStringLiteral("Dépenses"));
        for (const auto& e : report.expenseItems)
            value(iso(e.label), format::money(e.amount));
    }
    if (!report.agents.isEmpty()) {
        section(QStringLiteral("Par agent"));
        // Each agent is shown net of their own expenses: 20000 taken and 5000 spent prints 15000.
        for (const auto& a : report.agents)
            value(iso(a.name), format::money(a.income - a.expenses));
    }
    rule();
    // The clock is read while the document is built, so building the same report again gives a new
    // stamp. The route sheet prints its stored generation time instead.
    doc.text(QStringLiteral("Imprimé par ") + iso(agentName) + QStringLiteral(" le ") +
                 format::dateTime(QDateTime::currentDateTime()),
             regular(b - 1));
    doc.space(14);
    co_return doc;
}

// ---- PDFs -----------------------------------------------------------------------------------

QCoro::Task<QByteArray> pdfOf(QCoro::Task<ThermalDoc> making) {
    ThermalDoc doc = co_await making;
    co_return co_await pdfOf(std::move(doc));
}

// A plain function that hands back the task of pdfOf. The ticket is built during this call, the
// only part that reads the printer's settings; the PDF work that follows uses just the document.
QCoro::Task<QByteArray> TicketPrinter::ticketPdf(Receipt receipt) const {
    return pdfOf(ticket(std::move(receipt)));
}

QCoro::Task<QByteArray> TicketPrinter::cargoLabelPdf(CargoItem item, QString companyName) const {
    return pdfOf(cargoLabel(std::move(item), std::move(companyName)));
}

QCoro::Task<QByteArray> TicketPrinter::parcelLabelPdf(Parcel parcel) const {
    return pdfOf(parcelLabel(std::move(parcel)));
}

QCoro::Task<QByteArray> TicketPrinter::parcelReceiptPdf(Parcel parcel) const {
    return pdfOf(parcelReceipt(std::move(parcel)));
}

QCoro::Task<QByteArray> TicketPrinter::sheetPdf(DepartureSheet sheet, QString agentName,
                                                QString companyName) const {
    // The parameter has the same name as the method and hides it, so this-> is needed to reach the
    // method.
    return pdfOf(this->sheet(std::move(sheet), std::move(agentName), std::move(companyName)));
}

QCoro::Task<QByteArray> TicketPrinter::reportPdf(DayReport report, QString agentName,
                                                 QString companyName, QString stationName) const {
    // Qualified for the same reason as in sheetPdf. The report's printing time is fixed here,
    // before the PDF is painted.
    return pdfOf(this->report(std::move(report), std::move(agentName), std::move(companyName),
                              std::move(stationName)));
}

} // namespace ovra
