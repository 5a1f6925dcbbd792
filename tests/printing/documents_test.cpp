/*
 * Renders sample tickets, labels, receipts, route sheets, day reports and a printer test page to
 * PDF bytes, then reads the PDFs back and compares their text, page width and QR codes with fixed
 * expectations. The usual path is a sample record, altered by some tests, then a TicketPrinter
 * built for one paper width, then run to obtain the bytes, then checkDocument to extract what was
 * printed. The extracted text goes to inOrder with fragments listed in the order they should
 * appear on the roll. Records are obtained afresh for each altered document or modified step by
 * step within one test, and the tests share only the constant list of widths. One test stands
 * apart: it loads fonts from a folder that it fills itself.
 */
#include "core/format.h"
#include "core/printing/test_ticket.h"
#include "core/printing/ticket_printer.h"
#include "printing/document_check.h"
#include "printing/sample_documents.h"
#include "support/run.h"

#include <functional>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace ovra;
using ovra::test::checkDocument;
using ovra::test::inOrder;
using ovra::test::run;
using ovra::test::sampleCargoItem;
using ovra::test::sampleDayReport;
using ovra::test::sampleParcel;
using ovra::test::sampleSheet;

namespace {

// The main layout tests loop over both rolls, because line breaks, margins and shrinking depend on
// the width. The altered records are mostly checked on one roll only, since they are about which
// fields appear.
const PaperWidth kPapers[] = {PaperWidth::mm58, PaperWidth::mm80};

// Sets nothing but the paper and leaves the other settings and the services at their defaults, so
// a difference between two documents comes from the width or the record. Callers use the returned
// printer as a temporary: it lives until the end of the full expression, after run has returned
// the bytes.
TicketPrinter printerFor(PaperWidth paper) {
    PrinterSettings s;
    s.paper = paper;
    return TicketPrinter(s, PrintServices{});
}

// Converts millimetres to PDF points, 72 to the inch of 25.4 mm: 58 mm gives about 164.409 and 80
// mm about 226.772. Dividing by 25.4 makes the result floating point, so the fraction is kept,
// which the 0.001 tolerance of the callers relies on.
double widthPt(PaperWidth paper) {
    return paper.mm() * 72 / 25.4;
}

// Label for failure messages: inside a loop over the rolls, the numbers alone would not say which
// width failed.
std::string mm(PaperWidth paper) {
    return std::to_string(paper.mm()) + " mm";
}

// Returns a new object by value on each call, so a test can change its copy without affecting the
// expected values that another call supplies.
Receipt receipt() {
    return ovra::test::sampleReceipt();
}

// The passenger's ticket and the stub kept by the station come out as one continuous page. The
// expected list therefore names the ticket number, total and agent twice, once before the cut line
// "découper ici" and once after it.
TEST(TicketPdf, TicketAndStubOnOneRollPage) {
    for (PaperWidth paper : kPapers) {
        const auto doc = checkDocument(run(printerFor(paper).ticketPdf(receipt())), paper,
                                       QStringLiteral("ticket"));
        EXPECT_EQ(doc.pages, 1);
        // The tolerance is tight enough to catch a page size rounded to whole points: 58 mm is
        // 164.409, so a page of 164 would fail.
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001) << mm(paper);
        EXPECT_TRUE(inOrder(doc.text, {QStringLiteral("TRANSPORTS ZUZOROR"),
                                       QStringLiteral("Gare d’Adjamé"),
                                       QStringLiteral("Tél. 27 20 21 22 23"),
                                       QStringLiteral("TICKET DE VOYAGE"),
                                       QStringLiteral("N° ticket"),
                                       QStringLiteral("KEL-7Q2MX"),
                                       QStringLiteral("Départ 12 · 07:30"),
                                       QStringLiteral("02/05/2024 06:55"),
                                       QStringLiteral("Bouaké"),
                                       QStringLiteral("Passager"),
                                       QStringLiteral("Tél."),
                                       QStringLiteral("07 08 09 10 11"),
                                       QStringLiteral("Payé"),
                                       QStringLiteral("Wave"),
                                       QStringLiteral("TOTAL : 12"),
                                       QStringLiteral("Montrez ce QR au contrôleur"),
                                       QStringLiteral("Agent : Yao Koffi"),
                                       QStringLiteral("Bon voyage !"),
                                       QStringLiteral("découper ici"),
                                       QStringLiteral("SOUCHE · À GARDER"),
                                       QStringLiteral("KEL-7Q2MX"),
                                       QStringLiteral("TOTAL : 12"),
                                       QStringLiteral("Agent : Yao Koffi")}));
        // The order check says nothing about extra copies, so the count proves that the farewell,
        // and below it the QR instruction, stay on the passenger's part and are not repeated on
        // the stub.
        EXPECT_EQ(doc.text.count(QStringLiteral("Bon voyage")), 1);
        EXPECT_EQ(doc.text.count(QStringLiteral("Montrez ce QR")), 1);
        // Comparing the whole list checks the number of codes as well as the content: a second
        // code on the stub would fail here. The sample must carry a QR value, because the optional
        // is dereferenced without a test.
        EXPECT_EQ(doc.qrPayloads, QStringList{*receipt().qr}) << mm(paper);
        // ASSERT rather than EXPECT, because the next line reads element 0; with an empty list the
        // test has to stop before that access.
        ASSERT_EQ(doc.qrWidths.size(), 1);
        // The ticket's code grows with the roll, 95 on 58 mm and 120 on 80 mm, unlike the labels
        // below, which expect one size on both.
        EXPECT_NEAR(doc.qrWidths[0], paper == PaperWidth::mm58 ? 95 : 120, 1.5) << mm(paper);
    }
}

// Searches the raw PDF bytes instead of the extracted text, since font names and the key
// /FontFile2, under which PDF stores an embedded TrueType program, are part of the file structure.
// This works only while those entries are written outside compressed streams.
TEST(TicketPdf, TheBundledFontsAreEmbeddedAsTrueType) {
    const QByteArray pdf = run(printerFor(PaperWidth::mm80).ticketPdf(receipt()));
    EXPECT_TRUE(pdf.contains("/FontFile2"));
    EXPECT_TRUE(pdf.contains("Inter-Regular"));
    EXPECT_TRUE(pdf.contains("Inter-Bold"));
    EXPECT_FALSE(pdf.contains("InterTnum"));
}

// Table-driven: each case makes one kind of change to the sample receipt and lists what must
// appear, what must not, and how many QR codes remain. Expected strings often run across
// neighbouring fields, so that something printed between them breaks the match.
TEST(TicketPdf, Variants) {
    struct Case {
        // Appended to each failure message, the only clue to which row of the table failed.
        const char* what;
        std::function<void(Receipt&)> change;
        // Shares its name with the helper function but hides it only inside the struct; in the
        // loop, c.inOrder is this list and the plain call is the function.
        QStringList inOrder;
        // Searched for in the whole text, ticket and stub together, so a string listed here may
        // not occur on either part.
        QStringList absent;
        int qrCodes;
    };
    // Several cases end on the next label to pin down where a value stops. In fill mode "Départ
    // Départ 12 Date" leaves no room for the hour 07:30 before "Date", while a receipt without a
    // number keeps the hour and loses the 12. For a broker's client, "via" and the name take the
    // place of the payment method, so "Wave" must vanish although the receipt still holds it.
    const Case cases[] = {
        {"duplicate",
         [](Receipt& r) { r.duplicate = true; },
         {QStringLiteral("TICKET DE VOYAGE · DUPLICATA"),
          QStringLiteral("SOUCHE · À GARDER · DUPLICATA")},
         {},
         1},
        {"no seat",
         [](Receipt& r) { r.seat.reset(); },
         {QStringLiteral("Place Libre"), QStringLiteral("découper"), QStringLiteral("Place Libre")},
         {},
         1},
        {"free ticket",
         [](Receipt& r) {
             // The method and the amount stay set on the receipt. The case shows that the free
             // flag alone replaces the total with "GRATUIT" and suppresses "Wave", with the reason
             // printed beside it.
             r.free = true;
             r.freeReason = QStringLiteral("Enfant de moins de 5 ans");
         },
         {QStringLiteral("Gratuit Enfant de moins de 5 ans"), QStringLiteral("GRATUIT"),
          QStringLiteral("découper"), QStringLiteral("Gratuit Enfant"), QStringLiteral("GRATUIT")},
         {QStringLiteral("TOTAL"), QStringLiteral("Wave")},
         1},
        {"broker's client",
         [](Receipt& r) { r.broker = QStringLiteral("Koné Moussa"); },
         {QStringLiteral("Payé via Koné Moussa"), QStringLiteral("PAYÉ VIA KONÉ MOUSSA"),
          QStringLiteral("découper"), QStringLiteral("Payé via Koné Moussa"),
          QStringLiteral("TOTAL : 12 500 F")},
         {QStringLiteral("Wave")},
         1},
        {"fill mode",
         [](Receipt& r) { r.fillMode = true; },
         {QStringLiteral("Départ Départ 12 Date")},
         {QStringLiteral("07:30")},
         1},
        {"no number, fixed time",
         [](Receipt& r) { r.number.reset(); },
         {QStringLiteral("Départ · 07:30 Date")},
         {QStringLiteral("Départ 12")},
         1},
        {"no QR, no station phone, no passenger, no agent, no method",
         [](Receipt& r) {
             // Both phones have to be cleared for "Tél." to be absent, because the station's and
             // the passenger's numbers carry the same label. Passenger, phone and method disappear
             // together with their labels, which is why "Place 14 Payé TOTAL" reads as one run,
             // whereas a missing agent leaves a "-". The instruction to show the QR goes away with
             // the code.
             r.qr.reset();
             r.stationPhone.reset();
             r.passengerName.reset();
             r.phone.reset();
             r.agentName.reset();
             r.method.reset();
         },
         {QStringLiteral("Place 14 Payé TOTAL"), QStringLiteral("Agent : - Bon voyage !"),
          QStringLiteral("Agent : -")},
         {QStringLiteral("Montrez ce QR"), QStringLiteral("Tél."), QStringLiteral("Passager")},
         0},
    };
    for (const Case& c : cases) {
        // A new receipt for each case, so that changes do not pile up from one row to the next.
        Receipt r = receipt();
        c.change(r);
        const auto doc = checkDocument(run(printerFor(PaperWidth::mm80).ticketPdf(r)),
                                       PaperWidth::mm80, QStringLiteral("ticket-variant"));
        EXPECT_TRUE(inOrder(doc.text, c.inOrder)) << c.what;
        // These checks use EXPECT, so one failing case still lets the remaining rows run.
        for (const QString& a : c.absent)
            EXPECT_FALSE(doc.text.contains(a)) << c.what << ": " << a.toStdString();
        EXPECT_EQ(doc.qrPayloads.size(), c.qrCodes) << c.what;
    }
}

// Loads from a folder with one font file missing, then adds the file and loads from the same path
// again. The second call succeeds only if the first failure was not remembered for that path.
TEST(ThermalFonts, AFontThatCannotBeLoadedRaisesAndIsTriedAgainNextTime) {
    QTemporaryDir dir;
    // Copies out of the Qt resources compiled into the program, so the test does not depend on the
    // working directory. QFile::copy does not overwrite, which suits a fresh folder where each
    // file is copied once; QTemporaryDir deletes the folder at the end.
    const auto copy = [&](const QString& file) {
        QFile::copy(QStringLiteral(":/assets/fonts/") + file, dir.filePath(file));
    };
    copy(QStringLiteral("Inter-Regular.ttf"));
    copy(QStringLiteral("Inter-Bold.ttf"));
    copy(QString::fromLatin1(kArabicRegularFile));
    // Three of the four files are present, so the missing Arabic bold is enough to make the load
    // raise: a partial set is not accepted.
    EXPECT_THROW(loadThermalFonts(dir.path()), FontLoadError);
    copy(QString::fromLatin1(kArabicBoldFile));
    const ThermalFonts fonts = loadThermalFonts(dir.path());
    // Regular and bold are expected under one family name; the family name therefore does not tell
    // the two weights apart.
    EXPECT_EQ(fonts.regular, QStringLiteral("Inter PDF"));
    EXPECT_EQ(fonts.bold, QStringLiteral("Inter PDF"));
    EXPECT_EQ(fonts.arabic, QStringLiteral("Noto Sans Arabic UI"));
}

// ---- Hold tag, parcel label, parcel receipt ----------------------------------------------------

TEST(CargoLabelPdf, TheHoldTag) {
    for (PaperWidth paper : kPapers) {
        const auto doc = checkDocument(
            run(printerFor(paper).cargoLabelPdf(sampleCargoItem(), QStringLiteral("UTB"))), paper,
            QStringLiteral("cargo-label"));
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        EXPECT_TRUE(inOrder(
            doc.text,
            {QStringLiteral("UTB"), QStringLiteral("BAGAGE"), QStringLiteral("YAMOUSSOUKRO"),
             QStringLiteral("Départ 12 · Car 12"), QStringLiteral("BG-7QX2MA"),
             QStringLiteral("Article 2 × Valise moyenne"),
             QStringLiteral("Propriétaire Traoré Aminata"), QStringLiteral("Tél. 01 02 03 04 05"),
             QStringLiteral("Billet KEL-7Q2MX"), QStringLiteral("Payé 2 000 F")}));
        // The headline town is too wide for 58 mm at its size: it shrinks, whole.
        EXPECT_TRUE(doc.text.contains(QStringLiteral("YAMOUSSOUKRO"))) << mm(paper);
        // The tag's QR holds the bare item code, the same text that is printed on it.
        EXPECT_EQ(doc.qrPayloads, QStringList{QStringLiteral("BG-7QX2MA")});
        ASSERT_EQ(doc.qrWidths.size(), 1);
        EXPECT_NEAR(doc.qrWidths[0], 80, 1.5) << mm(paper);
    }
    // The same layout with the freight flag and the optional fields emptied. The heading becomes
    // "FRET", a missing departure number prints as "-" while the bus stays, and the phone and
    // ticket lines drop out entirely, so the owner is followed directly by the amount paid.
    CargoItem freight = sampleCargoItem();
    freight.freight = true;
    freight.code = QStringLiteral("FR-ABC234");
    freight.departureNumber.reset();
    freight.ownerPhone.reset();
    freight.ticketCode.reset();
    const auto doc = checkDocument(
        run(printerFor(PaperWidth::mm58).cargoLabelPdf(freight, QStringLiteral("UTB"))),
        PaperWidth::mm58, QStringLiteral("cargo-label-freight"));
    EXPECT_TRUE(inOrder(doc.text, {QStringLiteral("FRET"), QStringLiteral("Départ - · Car 12"),
                                   QStringLiteral("Propriétaire Traoré Aminata Payé 2 000 F")}));
    EXPECT_EQ(doc.qrPayloads, QStringList{QStringLiteral("FR-ABC234")});
}

// The sample is unpaid, priced at 3 000 F and payable on arrival, so the label shows the amount
// due. The second loop changes one of these three conditions at a time, which shows that all three
// are needed for "PORT DÛ".
TEST(ParcelLabelPdf, TheParcelLabel) {
    for (PaperWidth paper : kPapers) {
        const auto doc = checkDocument(run(printerFor(paper).parcelLabelPdf(sampleParcel())), paper,
                                       QStringLiteral("parcel-label"));
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        EXPECT_TRUE(inOrder(
            doc.text,
            {QStringLiteral("TRANSPORTS ZUZOROR"), QStringLiteral("COURRIER"),
             QStringLiteral("POUR"), QStringLiteral("KORHOGO"),
             QStringLiteral("Gare routière de Korhogo Nord"), QStringLiteral("CL-4KQ7ZB"),
             QStringLiteral("PORT DÛ : 3 000 F"), QStringLiteral("Destinataire Coulibaly Mariam"),
             QStringLiteral("Tél. 07 07 07 07 07"), QStringLiteral("Expéditeur Bamba Issouf"),
             QStringLiteral("Colis Grand · Carton"), QStringLiteral("Départ de Gare d’Adjamé"),
             QStringLiteral("Le 02/05/2024 09:15")}));
        EXPECT_EQ(doc.qrPayloads, QStringList{QStringLiteral("CL-4KQ7ZB")});
        ASSERT_EQ(doc.qrWidths.size(), 1);
        // One expected size for both rolls, so the same code width must fit the narrower paper.
        EXPECT_NEAR(doc.qrWidths[0], 90, 1.5) << mm(paper);
    }
    // Paid since, free of charge, or prepaid: "PORT PAYÉ"; no company: "OVRA".
    for (const auto& change : {std::function<void(Parcel&)>([](Parcel& p) { p.paid = true; }),
                               std::function<void(Parcel&)>([](Parcel& p) { p.price = 0; }),
                               std::function<void(Parcel&)>([](Parcel& p) { p.portDu = false; })}) {
        // Starts from the unpaid sample each time, so each change has to turn the wording by
        // itself. The changes are wrapped in std::function because every lambda has its own type
        // and a braced list needs a single one.
        Parcel p = sampleParcel();
        change(p);
        p.company.clear();
        const QString text =
            ovra::test::checkDocument(run(printerFor(PaperWidth::mm80).parcelLabelPdf(p)),
                                      PaperWidth::mm80, QStringLiteral("parcel-label-paid"))
                .text;
        EXPECT_TRUE(inOrder(text, {QStringLiteral("OVRA COURRIER"), QStringLiteral("PORT PAYÉ")}));
        EXPECT_FALSE(text.contains(QStringLiteral("PORT DÛ")));
    }
}

// Unlike the label, the receipt gives the destination station with its town in brackets, both
// phone numbers, the contents, the declared value and the withdrawal code.
TEST(ParcelReceiptPdf, TheSendersReceipt) {
    for (PaperWidth paper : kPapers) {
        const auto doc = checkDocument(run(printerFor(paper).parcelReceiptPdf(sampleParcel())),
                                       paper, QStringLiteral("parcel-receipt"));
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        EXPECT_TRUE(inOrder(
            doc.text,
            {QStringLiteral("TRANSPORTS ZUZOROR"), QStringLiteral("Gare d’Adjamé"),
             QStringLiteral("REÇU COURRIER"), QStringLiteral("N° colis CL-4KQ7ZB"),
             QStringLiteral("Pour Gare routière de Korhogo Nord (Korhogo)"),
             QStringLiteral("Destinataire Coulibaly Mariam · 07 07 07 07 07"),
             QStringLiteral("Expéditeur Bamba Issouf · 05 05 05 05 05"),
             QStringLiteral("Colis Grand · Carton"),
             QStringLiteral("Contenu Pièces détachées de moto, deux cartons scotchés"),
             QStringLiteral("Valeur 150 000 F"), QStringLiteral("Le 02/05/2024 09:15"),
             QStringLiteral("PORT DÛ AU RETRAIT : 3 000 F"), QStringLiteral("CODE DE RETRAIT"),
             QStringLiteral("482913"), QStringLiteral("Envoyé aussi par SMS au destinataire."),
             QStringLiteral("À présenter au guichet courrier d’arrivée.")}));
        // The code and the withdrawal number appear as text only; this document carries no QR.
        EXPECT_TRUE(doc.qrPayloads.isEmpty());
    }
    Parcel p = sampleParcel();
    p.paid = true; // paid since: the receipt still tells what was due at withdrawal
    // Without a withdrawal code the heading, the digits and the SMS notice must all go. A missing
    // description and a declared value of 0 each remove their line, so "Colis Grand · Carton" is
    // followed at once by the date line "Le".
    p.withdrawalCode.reset();
    p.description.reset();
    p.declaredValue = 0;
    p.company.clear();
    QString text = checkDocument(run(printerFor(PaperWidth::mm58).parcelReceiptPdf(p)),
                                 PaperWidth::mm58, QStringLiteral("parcel-receipt-bare"))
                       .text;
    EXPECT_TRUE(inOrder(text, {QStringLiteral("OVRA"), QStringLiteral("Colis Grand · Carton Le"),
                               QStringLiteral("PORT DÛ AU RETRAIT : 3 000 F")}));
    for (const char* absent : {"Contenu", "Valeur", "CODE DE RETRAIT", "SMS"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    // Continues with the same bare parcel, still marked as paid. Only this flag changes, and the
    // wording moves from "PORT DÛ AU RETRAIT" to "PAYÉ": on the receipt the flag decides, not the
    // paid state.
    p.portDu = false;
    text = checkDocument(run(printerFor(PaperWidth::mm58).parcelReceiptPdf(p)), PaperWidth::mm58,
                         QStringLiteral("parcel-receipt-prepaid"))
               .text;
    EXPECT_TRUE(inOrder(text, {QStringLiteral("PAYÉ : 3 000 F")}));
}

// ---- Route sheet -------------------------------------------------------------------------------

TEST(SheetPdf, TheRouteSheet) {
    for (PaperWidth paper : kPapers) {
        // The bytes are kept in a variable because they are read twice, once for the text and once
        // more to measure positions on the page.
        const QByteArray pdf = run(printerFor(paper).sheetPdf(
            sampleSheet(), QStringLiteral("Yao Koffi"), QStringLiteral("Transports Zuzoror")));
        const auto doc = checkDocument(pdf, paper, QStringLiteral("route-sheet"));
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        EXPECT_TRUE(
            inOrder(doc.text, {QStringLiteral("TRANSPORTS ZUZOROR"),
                               QStringLiteral("Gare d’Adjamé"),
                               QStringLiteral("FICHE DE ROUTE · DÉPART 12"),
                               QStringLiteral("Ligne Gare d’Adjamé → Korhogo"),
                               QStringLiteral("Départ 02/05/2024 07:42"),
                               QStringLiteral("Car Car 7 · AB-1234-CI"),
                               QStringLiteral("Chauffeur Ouattara Seydou 01 01 01 01 01"),
                               QStringLiteral("Convoyeur Konan Jules"),
                               QStringLiteral("PAR DESTINATION"),
                               QStringLiteral("Arrêt Pass. Soute Colis"),
                               QStringLiteral("Bouaké 1 2 0"),
                               QStringLiteral("Korhogo 1 0 2"),
                               QStringLiteral("TOTAL 2 2 47"),
                               QStringLiteral("BORDEREAU PASSAGERS"),
                               QStringLiteral("1. Kouadio Brou Emmanuel-Désiré Junior"),
                               QStringLiteral("Bouaké"),
                               QStringLiteral("14. Diallo Fatou Korhogo"),
                               QStringLiteral("BAGAGES & FRET"),
                               QStringLiteral("2× Sac Bouaké BG-7QX2MA"),
                               QStringLiteral("COLIS"),
                               QStringLiteral("CL-4KQ7ZB Coulibaly Mariam Korhogo dû 3 000 F"),
                               QStringLiteral("CL-9ZZ2AA Coulibaly Mariam Korhogo payé"),
                               QStringLiteral("RECETTES"),
                               QStringLiteral("Billets 25 000 F"),
                               QStringLiteral("Bagages/fret 2 000 F"),
                               QStringLiteral("Colis payés 3 000 F"),
                               QStringLiteral("Colis à encaisser 3 000 F"),
                               QStringLiteral("Chef de gare"),
                               QStringLiteral("Chauffeur"),
                               QStringLiteral("Édité par Yao Koffi le 02/05/2024 07:50")}));
        EXPECT_TRUE(doc.qrPayloads.isEmpty());

        // The last of four cells is aligned right, the cells of two-cell lines left.
        auto pages = run(PdfPages::open(pdf));
        // Measures one cell of each kind: "47" is the last column of the total row, and "Korhogo
        // dû" is the second cell of a parcel line. The 47 also differs from the 0 and 2 in the two
        // destination rows above, so adding up those rows would not produce it.
        const QRectF total = pages->textBounds(0, QStringLiteral("47"));
        const QRectF seat = pages->textBounds(0, QStringLiteral("Korhogo dû"));
        // The side margin depends on the roll: 5.669 points is 2 mm and 11.339 is 4 mm. The right
        // edge of the text area is then about 158.74 on 58 mm and 215.43 on 80 mm.
        const double right = widthPt(paper) - (paper == PaperWidth::mm58 ? 5.669 : 11.339);
        EXPECT_NEAR(total.right(), right, 1.0) << mm(paper);
        // A right-aligned cell of this length could still end at the margin, so it is the left
        // edge that is tested: it must lie in the left half, below about 82.2 points on the narrow
        // roll.
        EXPECT_LT(seat.left(), widthPt(paper) / 2) << mm(paper);
    }
}

// Empties what a departure may lack and checks which parts keep a placeholder and which vanish.
// The destination table keeps its header and total row, and the passenger list says "Aucun
// passager", but the luggage and parcel sections are left out, so "RECETTES" follows immediately.
TEST(SheetPdf, ADepartureNotYetLeftWithoutCrewPassengersCargoOrParcels) {
    DepartureSheet s = sampleSheet();
    // With no actual departure time the line shows 07:50 instead of the 07:42 of the full sheet.
    s.departure.departedAt.reset();
    s.departure.number.reset();
    s.departure.driver.reset();
    s.departure.conveyor.reset();
    // The registration takes the place of the missing bus number, hence "AB-1234-CI" twice on the
    // bus line.
    s.departure.bus.number.reset();
    s.passengers.clear();
    s.cargo.clear();
    s.parcels.clear();
    s.byDestination.clear();
    // The totals are held separately from the lists, so clearing the lists alone would not bring
    // them to zero. Resetting them gives the "TOTAL 0 0 0" and "0 F" amounts expected below.
    s.totals = {};
    const auto doc =
        checkDocument(run(printerFor(PaperWidth::mm58)
                              .sheetPdf(s, QStringLiteral("Yao Koffi"), QStringLiteral("UTB"))),
                      PaperWidth::mm58, QStringLiteral("route-sheet-empty"));
    EXPECT_TRUE(inOrder(doc.text,
                        {QStringLiteral("FICHE DE ROUTE · DÉPART"),
                         QStringLiteral("Départ 02/05/2024 07:50"),
                         QStringLiteral("Car AB-1234-CI · AB-1234-CI"),
                         QStringLiteral("Chauffeur —"), QStringLiteral("Convoyeur —"),
                         QStringLiteral("PAR DESTINATION Arrêt Pass. Soute Colis TOTAL 0 0 0"),
                         QStringLiteral("BORDEREAU PASSAGERS Aucun passager RECETTES"),
                         QStringLiteral("Billets 0 F"), QStringLiteral("Colis à encaisser 0 F")}));
    EXPECT_FALSE(doc.text.contains(QStringLiteral("BAGAGES")));
    EXPECT_FALSE(doc.text.contains(QStringLiteral("COLIS\r")));
}

// ---- Day report and test page ------------------------------------------------------------------

TEST(ReportPdf, TheDayReportRoll) {
    // The sample figures agree with each other: expenses of 25 000 and 10 000 make 35 000,
    // payments of 400 000 and 120 000 make 520 000, and the net is 520 000 - 35 000 = 485 000. A
    // payment method without a name and a departure without a number both print as "-". The last
    // fragment stops at "le", leaving the print time unchecked.
    for (PaperWidth paper : kPapers) {
        const auto doc = checkDocument(
            run(printerFor(paper).reportPdf(sampleDayReport(), QStringLiteral("Yao Koffi"),
                                            QStringLiteral("Transports Zuzoror"),
                                            QStringLiteral("Gare d’Adjamé"))),
            paper, QStringLiteral("day-report"));
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        EXPECT_TRUE(inOrder(doc.text, {QStringLiteral("TRANSPORTS ZUZOROR"),
                                       QStringLiteral("Gare d’Adjamé"),
                                       QStringLiteral("RAPPORT DU JOUR"),
                                       QStringLiteral("2024-05-02"),
                                       QStringLiteral("Tickets vendus 42"),
                                       QStringLiteral("Dont gratuits 2"),
                                       QStringLiteral("Billets 480 000 F"),
                                       QStringLiteral("Bagages 12 000 F"),
                                       QStringLiteral("Encaissé 520 000 F"),
                                       QStringLiteral("Dépenses - 35 000 F"),
                                       QStringLiteral("NET 485 000 F"),
                                       QStringLiteral("PAR MOYEN DE PAIEMENT"),
                                       QStringLiteral("Espèces 400 000 F"),
                                       QStringLiteral("Orange Money 120 000 F"),
                                       QStringLiteral("- 0 F"),
                                       QStringLiteral("PAR DÉPART"),
                                       QStringLiteral("Dép. 12 Bouaké (25) 300 000 F"),
                                       QStringLiteral("Dép. - Korhogo (3) 36 000 F"),
                                       QStringLiteral("DÉPENSES"),
                                       QStringLiteral("Carburant groupe électrogène 25 000 F"),
                                       QStringLiteral("Eau 10 000 F"),
                                       QStringLiteral("PAR AGENT"),
                                       QStringLiteral("Yao Koffi 255 000 F"),
                                       QStringLiteral("Imprimé par Yao Koffi le")}));
    }
}

TEST(ReportPdf, AStationReportWithoutLuggageItemsOrAgentsAndANegativeNet) {
    DayReport r = sampleDayReport();
    // Changes the title from "RAPPORT DU JOUR" to "RAPPORT DE LA GARE".
    r.stationScope = true;
    // A zero amount removes the luggage line altogether, so "Encaissé" comes right after the
    // ticket amount.
    r.luggageAmount = 0;
    // Less income than expenses: 20 000 - 21 500 gives "NET -1 500 F", with the sign attached to
    // the number. The ticket amount stays at 480 000 F and the expense items are cleared below, so
    // the net can come from neither.
    r.income = 20000;
    r.expensesAmount = 21500;
    // Empty lists are not treated alike: the headings for payment methods and departures stay with
    // nothing under them, while the expense and agent sections disappear with their headings.
    r.expenseItems.clear();
    r.agents.clear();
    r.byMethod.clear();
    r.departures.clear();
    const QString text = checkDocument(run(printerFor(PaperWidth::mm58)
                                               .reportPdf(r, QStringLiteral("Yao Koffi"),
                                                          QStringLiteral("UTB"), QString())),
                                       PaperWidth::mm58, QStringLiteral("day-report-station"))
                             .text;
    EXPECT_TRUE(
        inOrder(text, {QStringLiteral("UTB"), QStringLiteral("RAPPORT DE LA GARE"),
                       QStringLiteral("Billets 480 000 F Encaissé"), QStringLiteral("NET -1 500 F"),
                       QStringLiteral("PAR MOYEN DE PAIEMENT PAR DÉPART Imprimé par")}));
    EXPECT_FALSE(text.contains(QStringLiteral("Bagages")));
    EXPECT_FALSE(text.contains(QStringLiteral("DÉPENSES")));
    EXPECT_FALSE(text.contains(QStringLiteral("PAR AGENT")));
}

TEST(TestTicket, TheTestPageIsAsWideAsThePaperWithItsOwnMargins) {
    for (PaperWidth paper : kPapers) {
        // The page is built by TestTicket and takes only the printer, with no record. Its text and
        // QR content are therefore fixed, apart from the date.
        const QByteArray pdf = run(TestTicket::testPdf(printerFor(paper)));
        const auto doc = checkDocument(pdf, paper, QStringLiteral("test-page"), false);
        EXPECT_NEAR(doc.pagePt.width(), widthPt(paper), 0.001);
        // Only the first ten characters of the current time are compared, the length of a date
        // such as 02/05/2024, because the minute may change between printing and checking.
        EXPECT_TRUE(
            inOrder(doc.text, {QStringLiteral("OVRA ZUZOROR"), QStringLiteral("Test imprimante OK"),
                               format::dateTime(QDateTime::currentDateTime()).left(10)}));
        // The opposite of the ticket, whose raw bytes must contain the Inter font names: this page
        // has to print without that font.
        EXPECT_FALSE(pdf.contains("Inter"));
        EXPECT_EQ(doc.qrPayloads, QStringList{QStringLiteral("OVRA")});
        ASSERT_EQ(doc.qrWidths.size(), 1);
        EXPECT_NEAR(doc.qrWidths[0], 60, 1.5);
        // 3 mm margins whatever the width: the title's ink starts just below the top margin.
        auto pages = run(PdfPages::open(pdf));
        const QRectF title = pages->textBounds(0, QStringLiteral("OVRA ZUZOROR"));
        // 8.504 points is 3 mm. The top of the title must lie between about 8.494 and 12.504: the
        // small allowance below absorbs rounding, and the 4 points above leave room for the gap
        // between the top of the line and the ink of the letters.
        EXPECT_GT(title.top(), 8.504 - 0.01);
        EXPECT_LT(title.top(), 8.504 + 4);
    }
}

} // namespace
