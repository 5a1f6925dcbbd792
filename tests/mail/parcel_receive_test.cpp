// Receiving an arriving coach by wedge-typed scans against the stand-in (each answer's message,
// including one that comes without its parcel, and the lists that follow), and its reception
// acknowledgement: the document built from the sheet, printed through the dialog, and saved as
// one file per coach that is never replaced unasked.

#include "core/format.h"
#include "core/reports/report_doc.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_scan.h"
#include "features/mail/reception_ack.h"
#include "mail/scan_fixture.h"
#include "support/downloads.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// ---- The document ----

Parcel makeParcel(const QString& code, ParcelStatus status, bool portDu = false, bool paid = true) {
    // By default a parcel paid in advance; the names, phone and price are the same for each, so
    // tests tell parcels apart by code, status and payment.
    Parcel p;
    p.code = code;
    p.status = status;
    p.size = ParcelSize::petit;
    p.nature = u"Carton"_s;
    p.price = 2500;
    p.portDu = portDu;
    p.paid = paid;
    p.recipientName = u"Issa Bamba"_s;
    p.recipientPhone = u"0707111222"_s;
    p.senderName = u"Aya Konan"_s;
    // A parcel still in status charge has not arrived and keeps a null arrival time; each other
    // status gets 07:30 UTC.
    if (status != ParcelStatus::charge)
        p.arrivedAt = QDateTime(QDate(2026, 3, 4), QTime(7, 30), Qt::UTC);
    return p;
}

// Calls the document builder directly, with no window or office. googletest makes a new fixture
// object for each test, so a test may fill sheet.parcels or clear sheet.number without touching
// the next one.
class Acknowledgement : public ::testing::Test {
protected:
    ArrivalSheet sheet = [] {
        ArrivalSheet s;
        s.number = 12;
        s.departureAt = QDateTime(QDate(2026, 3, 4), QTime(5, 0), Qt::UTC);
        s.bus = u"Car 08"_s;
        s.from = u"Bouaké"_s;
        s.station = u"Abidjan Adjamé"_s;
        return s;
    }();
    Agent agent = [] {
        Agent a;
        a.matricule = u"ADJ-M01"_s;
        a.name = u"Awa Touré"_s;
        a.companyName = u"OVRA"_s;
        return a;
    }();
    // Local time, unlike the sheet's UTC times: now.date() is then 4 March 2026 in whatever zone
    // the test runs, as the file names checked below need.
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 15), Qt::LocalTime);

    // A missing tone reads as an empty string, so the comparison fails plainly. The index is not
    // checked: tests that rely on the number of figures assert it first.
    static QString kpiTone(const ReportDoc& d, int i) { return d.kpis[i].tone.value_or(QString()); }
    // std::get throws if the figure holds another type than qint64, which fails the test.
    static qint64 kpi(const ReportDoc& d, int i) { return std::get<qint64>(d.kpis[i].value); }
};

TEST_F(Acknowledgement, ListsWhatCameWithWhatIsOwedAndWhatIsMissing) {
    // Four parcels expected: two arrived, one already delivered and one still in status charge.
    // That gives 4 expected, 3 received and 1 missing in the figures below.
    sheet.parcels = {makeParcel(u"CL-AAAAA1"_s, ParcelStatus::arrive),
                     makeParcel(u"CL-BBBBB2"_s, ParcelStatus::charge),
                     makeParcel(u"CL-CCCCC3"_s, ParcelStatus::arrive, true, false),
                     makeParcel(u"CL-DDDDD4"_s, ParcelStatus::retire)};
    const ReportDoc d = receptionAcknowledgement(sheet, agent, now);
    EXPECT_EQ(d.title, u"Accusé de réception courrier"_s);
    // The time goes through the same formatter as the document's, so the expected text follows the
    // machine's zone.
    EXPECT_EQ(d.subtitle, u"Départ 12 de Bouaké · car Car 08 · parti le "_s +
                              format::dateTime(sheet.departureAt));
    EXPECT_EQ(d.company, u"OVRA"_s);
    EXPECT_EQ(d.station, u"Abidjan Adjamé"_s);
    EXPECT_EQ(d.from, u"2026-03-04"_s);
    EXPECT_EQ(d.to, u"2026-03-04"_s);
    EXPECT_EQ(d.generatedBy, u"Awa Touré (ADJ-M01)"_s);
    ASSERT_EQ(d.kpis.size(), 3u);
    EXPECT_EQ(kpi(d, 0), 4);
    EXPECT_EQ(kpi(d, 1), 3); // the delivered one counts as received
    EXPECT_EQ(kpi(d, 2), 1);
    EXPECT_EQ(kpiTone(d, 1), u"success"_s);
    EXPECT_EQ(kpiTone(d, 2), u"danger"_s);

    // ASSERT rather than EXPECT, since the sections are indexed next; the same holds for the row
    // and alert counts below.
    ASSERT_EQ(d.sections.size(), 2u);
    const ReportSection& in = d.sections[0];
    EXPECT_EQ(in.title, u"Colis reçus"_s);
    // Received rows keep the sheet's order with the missing parcel left out: CL-AAAAA1, CL-CCCCC3,
    // CL-DDDDD4.
    ASSERT_EQ(in.rows.size(), 3u);
    EXPECT_EQ(std::get<QString>(in.rows[0][0]), u"CL-AAAAA1"_s);
    EXPECT_EQ(std::get<QString>(in.rows[0][2]), format::phone(u"0707111222"_s));
    EXPECT_EQ(std::get<QString>(in.rows[0][3]), u"Petit · Carton"_s);
    // The cell's value becomes text according to its column's kind, so the arrival time is
    // compared as a reader sees it.
    EXPECT_EQ(formatCell(in.rows[0][4], in.columns[4].kind),
              format::dateTime(QDateTime(QDate(2026, 3, 4), QTime(7, 30), Qt::UTC)));
    // Prepaid: nothing owed; port dû not yet paid: its price.
    EXPECT_EQ(std::get<qint64>(in.rows[0][5]), 0);
    // Row 1 is CL-CCCCC3, third on the sheet but second among those received. Row 0 has the same
    // price of 2500 and still owes 0, so the amount comes from portDu and paid, not from the price
    // alone.
    EXPECT_EQ(std::get<qint64>(in.rows[1][5]), 2500);
    const ReportSection& out = d.sections[1];
    EXPECT_EQ(out.title, u"Colis manquants"_s);
    ASSERT_EQ(out.rows.size(), 1u);
    // The columns differ between the sections: index 2 is the sender here, but the recipient's
    // phone among the received.
    EXPECT_EQ(std::get<QString>(out.rows[0][2]), u"Aya Konan"_s);
    ASSERT_EQ(d.alerts.size(), 1u);
    EXPECT_EQ(d.alerts[0].level, u"danger"_s);
    EXPECT_EQ(d.alerts[0].text, u"Colis CL-BBBBB2 pour Issa Bamba attendu mais pas reçu."_s);
}

TEST_F(Acknowledgement, AllReceivedHasNoMissingSectionNorAlert) {
    sheet.parcels = {makeParcel(u"CL-AAAAA1"_s, ParcelStatus::arrive)};
    const ReportDoc d = receptionAcknowledgement(sheet, agent, now);
    // The missing figure stays in the document at zero, and its tone turns from danger to success.
    EXPECT_EQ(kpi(d, 2), 0);
    EXPECT_EQ(kpiTone(d, 2), u"success"_s);
    EXPECT_EQ(d.sections.size(), 1u);
    EXPECT_TRUE(d.alerts.empty());
}

TEST_F(Acknowledgement, NothingScannedListsEveryParcelAsMissing) {
    sheet.parcels = {makeParcel(u"CL-AAAAA1"_s, ParcelStatus::charge),
                     makeParcel(u"CL-BBBBB2"_s, ParcelStatus::charge)};
    const ReportDoc d = receptionAcknowledgement(sheet, agent, now);
    ASSERT_EQ(d.sections.size(), 2u);
    // The received section stays even without rows, so it is still index 0 and the missing section
    // index 1.
    EXPECT_TRUE(d.sections[0].rows.empty());
    // One alert for each missing parcel, not one for them all.
    EXPECT_EQ(d.alerts.size(), 2u);
    EXPECT_EQ(kpiTone(d, 2), u"danger"_s);
}

TEST_F(Acknowledgement, TwoCoachesWithoutNumberOfOneDayGetTwoNames) {
    // Without a number the subtitle shows a dash, while the file name leaves its place empty:
    // "depart-" followed by "-2026-03-04" gives the double hyphen below. The departure's id at the
    // end is then what keeps the two names apart.
    sheet.number.reset();
    const ReportDoc d = receptionAcknowledgement(sheet, agent, now);
    EXPECT_TRUE(d.subtitle.startsWith(u"Départ — de Bouaké"_s)) << d.subtitle.toStdString();
    const QString first = receptionAcknowledgementName(sheet, u"dep-31"_s, now.date());
    const QString second = receptionAcknowledgementName(sheet, u"dep-32"_s, now.date());
    EXPECT_EQ(first, u"OVRA-accuse-reception-depart--2026-03-04-dep-31"_s);
    EXPECT_NE(first, second);
    sheet.number = 12;
    EXPECT_EQ(receptionAcknowledgementName(sheet, u"dep-31"_s, now.date()),
              u"OVRA-accuse-reception-depart-12-2026-03-04-dep-31"_s);
}

// ---- The receive screen ----

class Receiving : public ScanScreenTest<ParcelReceiveScreen, TempDownloads> {
protected:
    // The fixture's `before` under a clearer name. Being made before the office, the folder is
    // there for as long as the office is.
    TempDownloads& downloads = before;

    void open(const QString& departure, int width = 1280) {
        openScreen(departure, u"Reçus"_s, width);
    }
    // Clicks and gives the message of the toast that follows. A new toast is told from the old one
    // by its pointer, so the same text twice in a row still counts as new. If none comes within 15
    // seconds the result is empty, where toastAfter() would give the old toast's message.
    QString toastAfterClick(QAbstractButton* button) {
        SnackBar* before = window->toast();
        click(button);
        waitUntil([&] { return window->toast() && window->toast() != before; }, 15000);
        return window->toast() && window->toast() != before ? window->toast()->message()
                                                            : QString();
    }
    QString today() const { return QDate::currentDate().toString(u"yyyy-MM-dd"_s); }
    // Takes the name without its extension, the form in which receptionAcknowledgementName() gives
    // it.
    QString savedFile(const QString& name) const {
        return QDir(downloads.folder()).filePath(name + u".pdf"_s);
    }
    // A file that can't be opened reads as empty, so the "%PDF" checks fail on it.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(Receiving, ScansByWedgeWithTheirMessagesAndLists) {
    open(u"dep-08"_s);
    // Three parcels awaited and none received; the counts after the scans still add up to 3.
    EXPECT_EQ(listed(u"Pas encore reçus"_s), 3);
    EXPECT_EQ(listed(u"Reçus"_s), 0);
    auto* header = screen->findChild<PageHeader*>();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->subtitleLabel(), nullptr);
    EXPECT_TRUE(header->subtitleLabel()->text().startsWith(u"Départ 2 de Bouaké · car "_s))
        << header->subtitleLabel()->text().toStdString();
    // Saving is offered before the first scan, when the whole coach would be listed as missing.
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    window->shoot(u"parcel-receive-before.png"_s);

    office.mark();
    // As when loading, the spaces around the code are dropped: the body below holds the bare code.
    EXPECT_EQ(toastAfter(u" CL-7GW3PK  "_s), u"Reçu : CL-7GW3PK de Bouaké"_s);
    EXPECT_FALSE(window->toast()->isError());
    ASSERT_TRUE(waitUntil([&] { return listed(u"Reçus"_s) == 1; }));
    EXPECT_EQ(listed(u"Pas encore reçus"_s), 2);
    const QList<QJsonObject> calls = callsTo(office, u"POST"_s, u"/parcels/receive"_s);
    ASSERT_EQ(calls.size(), 1);
    // The departure of the screen is not sent: the parcel arrives here whatever coach it was on.
    EXPECT_EQ(calls[0][u"body"_s].toString(), uR"({"code":"CL-7GW3PK"})"_s);

    EXPECT_EQ(toastAfter(u"CL-7GW3PK"_s), u"CL-7GW3PK est déjà enregistré"_s);
    EXPECT_FALSE(window->toast()->isError());
    // Another station's parcel: the answer names no parcel, the message names the code read.
    EXPECT_EQ(toastAfter(u"CL-4K7M2Q"_s), u"CL-4K7M2Q n’est pas pour cette gare"_s);
    EXPECT_TRUE(window->toast()->isError());
    EXPECT_EQ(toastAfter(u"CL-ZZZZZZ"_s), u"Étiquette inconnue ou colis annulé"_s);
    EXPECT_TRUE(window->toast()->isError());
    // Time for a wrong change to show: the repeated, misdirected and unknown codes must leave the
    // lists at 1 and 2.
    QTest::qWait(200);
    EXPECT_TRUE(waitUntil([&] { return listed(u"Reçus"_s) == 1; }));
    EXPECT_EQ(listed(u"Pas encore reçus"_s), 2);
    window->shoot(u"parcel-receive-after.png"_s);
}

TEST_F(Receiving, PrintsTheAcknowledgementThroughTheDialog) {
    open(u"dep-08"_s);
    // Kept to be compared by pointer after printing; it may well be null, and must then still be
    // null.
    SnackBar* before = window->toast();
    click(screen->printButton());
    ASSERT_TRUE(waitUntil([&] { return !office.printing->dialogs.isEmpty(); }, 15000));
    // The print job bears the same name as the saved file would, without ".pdf".
    EXPECT_EQ(office.printing->dialogs[0].job,
              u"OVRA-accuse-reception-depart-2-"_s + today() + u"-dep-08"_s);
    EXPECT_TRUE(office.printing->dialogs[0].bytes.startsWith("%PDF"));
    QTest::qWait(100);
    EXPECT_EQ(window->toast(), before); // a print says nothing
    // Printing leaves nothing in the downloads folder.
    EXPECT_TRUE(QDir(downloads.folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(Receiving, TwoCoachesOfOneDayAreTwoFilesAndNoneIsReplacedUnasked) {
    // Both coaches carry the number 2: the number alone would give them one name.
    open(u"dep-08"_s);
    // One parcel is received before the first save and a second before the replacement, so the two
    // acknowledgements of this coach differ in content.
    wedge(u"CL-7GW3PK"_s);
    ASSERT_TRUE(waitUntil([&] { return listed(u"Reçus"_s) == 1; }));
    EXPECT_EQ(toastAfterClick(screen->saveButton()), u"Accusé de réception enregistré"_s);
    const QString first = savedFile(u"OVRA-accuse-reception-depart-2-"_s + today() + u"-dep-08"_s);
    // The bytes as first saved, compared again after the other coach's save, after the refusal and
    // after the replacement.
    const QByteArray firstBytes = read(first);
    ASSERT_TRUE(firstBytes.startsWith("%PDF")) << first.toStdString();
    const QString kept =
        QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR)).filePath(u"reception-acknowledgement.pdf"_s);
    // QFile::copy() does not overwrite, so the copy of an earlier run has to go first.
    QFile::remove(kept);
    QFile::copy(first, kept);

    // open() makes a new window and screen; the office stays, and so do the parcels already
    // received.
    open(u"dep-02"_s);
    EXPECT_EQ(toastAfterClick(screen->saveButton()), u"Accusé de réception enregistré"_s);
    const QString second = savedFile(u"OVRA-accuse-reception-depart-2-"_s + today() + u"-dep-02"_s);
    EXPECT_TRUE(read(second).startsWith("%PDF"));
    EXPECT_EQ(read(first), firstBytes);
    EXPECT_EQ(QDir(downloads.folder()).entryList(QDir::Files).size(), 2);

    // The same coach once more: asked first; "Annuler" keeps the saved one.
    open(u"dep-08"_s);
    wedge(u"CL-K2C9VM"_s);
    // Two, with one scan on this screen: the parcel received on the earlier screen is counted too.
    ASSERT_TRUE(waitUntil([&] { return listed(u"Reçus"_s) == 2; }));
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }, 15000));
    QTest::qWait(300);
    // The cast gives null if the sheet holds something else, hence the assertion before its title
    // is read.
    auto* ask = qobject_cast<SheetLayout*>(window->topSheet()->content());
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->titleLabel()->text(), u"Remplacer l’accusé enregistré ?"_s);
    click(findButton(ask, u"Annuler"_s));
    // A refusal gives no message to wait for, so the save button being enabled again is taken as
    // the end of the attempt.
    ASSERT_TRUE(waitUntil([&] { return screen->saveButton()->isEnabled(); }));
    EXPECT_EQ(read(first), firstBytes);

    // "Remplacer" puts the new one in its place.
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }, 15000));
    QTest::qWait(300);
    // Fetched anew: the second save asks with a sheet of its own, and the pointer to the first one
    // must not be used again.
    ask = qobject_cast<SheetLayout*>(window->topSheet()->content());
    ASSERT_NE(ask, nullptr);
    // The toast is awaited before the file is read, so that the comparison below sees the finished
    // save.
    EXPECT_EQ(toastAfterClick(findButton(ask, u"Remplacer"_s)),
              u"Accusé de réception enregistré"_s);
    EXPECT_NE(read(first), firstBytes);
    EXPECT_TRUE(read(first).startsWith("%PDF"));
    // Still two files: the new acknowledgement took the old one's name instead of adding a third.
    EXPECT_EQ(QDir(downloads.folder()).entryList(QDir::Files).size(), 2);
}

TEST_F(Receiving, ScreensInEachLayoutAndTheme) {
    shootEach(
        u"parcel-receive"_s,
        [&]() -> QWidget* {
            // Built directly instead of through open(), since the window here is not the fixture's
            // own; the text awaited is the title of the received list.
            auto* s = new ParcelReceiveScreen(office.scope, u"dep-08"_s);
            waitUntil([&] { return showsText(s, u"Reçus"_s); });
            QTest::qWait(200);
            return s;
        },
        1200);
}

} // namespace
