// The hold page against the stand-in: the owner found by ticket or typed without one, the
// lines with their photos registered online and their tags printed on the serial printer and
// read back, a registration refused, slow or answered unreadably, the hold list with its
// figures, loading and reprints, and the page that picks a departure.

#include "core/api/transfer.h"
#include "core/format.h"
#include "core/printing/printer_settings.h"
#include "core/providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/panel.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/open_cash_dialog.h"
#include "features/hold/hold_widgets.h"
#include "hold/hold_screen_fixture.h"
#include "printing/document_check.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"

#include <QApplication>
#include <QSet>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A passenger of the departure whose ticket holds one seat, and one of a group ticket.
struct Holders {
    // Its code stays empty when no ticket of the departure holds exactly one seat.
    BoardPassenger single;
    // Every holder of one ticket, in boarding order. Empty when no ticket has two seats or more.
    QList<BoardPassenger> group;
};

// Groups the boarding list by ticket code and reads the number of seats from the size of each
// group: codes A, B, A give B as the single and the two A passengers as the group. The hash has no
// fixed order, so which ticket is picked can vary, and the tests compare with the returned
// passengers instead of fixed names.
Holders holdersOf(const Boarding& b) {
    QHash<QString, QList<BoardPassenger>> byCode;
    for (const BoardPassenger& p : b.passengers)
        byCode[p.code].append(p);
    Holders h;
    for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
        // An empty code means none has been taken yet, so the first match is kept and later ones
        // do not replace it.
        if (it->size() == 1 && h.single.code.isEmpty())
            h.single = it->first();
        if (it->size() >= 2 && h.group.isEmpty())
            h.group = *it;
    }
    return h;
}

// Goes through one owner from start to finish: typed without ticket, replaced by a ticket lookup,
// registered, then the page ready for the next owner. What was typed first must reach neither the
// fields nor the request.
TEST_F(HoldScreenTest, ATicketLookupTakesThePassengerAndDropsWhatWasTypedWithoutTicket) {
    signIn();
    const Holders holders = holdersOf(run(repo()->boarding(u"dep-03"_s)));
    ASSERT_FALSE(holders.single.code.isEmpty());
    const BoardPassenger& p = holders.single;
    HoldScreen* screen = show(u"dep-03"_s);
    EXPECT_TRUE(waitUntil([&] { return screen->ticketField()->lineEdit()->hasFocus(); }, 2000));

    // Typed for an owner without ticket, then the agent scans a ticket after all.
    ownerWithoutTicket(screen, u"Fret Koné"_s, u"07 11 22 33 44"_s);
    click(findByName<QWidget>(screen, u"backToTicket"_s));
    type(screen->ticketField(), p.code.toLower());
    EXPECT_EQ(screen->ticketField()->text(), p.code.toLower()) << "kept as typed";
    // Taken just before Enter, so that the count below covers this lookup and leaves out the
    // requests made while the page was loading.
    const qint64 since = lastRequest();
    QTest::keyClick(screen->ticketField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }, 10000));
    drainEvents(5);
    const QList<QJsonObject> lookups = calls(u"POST"_s, u"/passenger"_s, since);
    ASSERT_EQ(lookups.size(), 1);
    // A ticket number typed by hand is looked up as a code, as at the coach door.
    EXPECT_EQ(bodyOf(lookups[0]), (QJsonObject{{u"code"_s, p.code.toUpper()}}));

    EXPECT_EQ(screen->passenger()->name, p.name);
    EXPECT_TRUE(showsText(screen, p.name));
    EXPECT_TRUE(screen->ticketField()->text().isEmpty());
    EXPECT_TRUE(screen->ownerField()->text().isEmpty());
    EXPECT_TRUE(screen->phoneField()->text().isEmpty());
    // The passenger's destination decides the stop, which is why no chips are offered beside them.
    EXPECT_EQ(screen->stop(), p.destination);
    EXPECT_TRUE(screen->stopChips().isEmpty()) << "no stop chips beside a passenger";

    addLine(screen, u"rt-val"_s);
    EXPECT_EQ(screen->registerButton()->text(),
              u"Encaisser "_s + format::money(1000) + u" et imprimer"_s);
    const qint64 before = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s) · "_s + format::money(1000)));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, before);
    ASSERT_EQ(batches.size(), 1);
    const QJsonObject body = bodyOf(batches[0]);
    EXPECT_EQ(body[u"ownerName"_s].toString(), p.name);
    // The seat is joined to the ticket code, so that a bag on a group ticket belongs to one
    // holder: code KEL-ABCDE with seat 12 is sent as KEL-ABCDE-12.
    EXPECT_EQ(body[u"ticketCode"_s].toString(), p.code + u'-' + p.seat);
    // Checked as different from the typed number rather than as absent, because this passenger may
    // have a phone of their own that is rightly sent.
    EXPECT_NE(body[u"ownerPhone"_s].toString(), u"0711223344"_s);
    EXPECT_EQ(body[u"destination"_s].toString(), p.destination);

    // Back to ticket mode for the next owner; the stop stays.
    EXPECT_FALSE(screen->passenger());
    EXPECT_TRUE(screen->lines().isEmpty());
    EXPECT_EQ(screen->stop(), p.destination);
    EXPECT_TRUE(screen->ticketField()->isVisibleTo(window->widget()));
}

// A passenger with no phone of its own: the phone typed without ticket must not become theirs.
TEST_F(HoldScreenTest, APhoneTypedWithoutTicketIsNotRegisteredOnAPassengerWithoutPhone) {
    signIn();
    const Holders holders = holdersOf(run(repo()->boarding(u"dep-03"_s)));
    // Needs a group ticket, as the holder without a phone is taken from one. The choice sheet then
    // stands between the lookup and the passenger.
    ASSERT_GE(holders.group.size(), 2);
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Fret Koné"_s, u"07 11 22 33 44"_s);
    click(findByName<QWidget>(screen, u"backToTicket"_s));
    type(screen->ticketField(), holders.group.first().code);
    QTest::keyClick(screen->ticketField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }, 10000));
    QTest::qWait(350);
    // The second holder of a group ticket has no phone on the ticket.
    click(topSheet()->findChildren<TicketHolderRow*>()[1]);
    ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }));
    // A precondition of the test: if this holder had a number, the missing phone in the request
    // would prove nothing about the one typed earlier.
    ASSERT_TRUE(screen->passenger()->phone.value_or(QString()).isEmpty());
    EXPECT_TRUE(screen->phoneField()->text().isEmpty());
    EXPECT_TRUE(screen->ownerField()->text().isEmpty());

    addLine(screen, u"rt-val"_s);
    const qint64 before = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s)"_s));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, before);
    ASSERT_EQ(batches.size(), 1);
    const QJsonObject body = bodyOf(batches[0]);
    EXPECT_EQ(body[u"ownerName"_s].toString(), holders.group[1].name);
    // The key itself has to be missing; an empty string under it would fail.
    EXPECT_FALSE(body.contains(u"ownerPhone"_s)) << body[u"ownerPhone"_s].toString().toStdString();
}

// The cases share one page and run in order, each starting from what the last one left. The
// stopped server comes last because nothing after it could be looked up.
TEST_F(HoldScreenTest, LookupFailuresShowUnderTheFieldAndAGroupTicketAsksWhose) {
    signIn();
    const Holders holders = holdersOf(run(repo()->boarding(u"dep-03"_s)));
    HoldScreen* screen = show(u"dep-03"_s);

    // Blank: nothing is sent.
    qint64 since = lastRequest();
    type(screen->ticketField(), u"   "_s);
    QTest::keyClick(screen->ticketField()->lineEdit(), Qt::Key_Return);
    click(findByName<QWidget>(screen, u"lookup"_s));
    drainEvents(10);
    EXPECT_TRUE(calls(u"POST"_s, u"/passenger"_s, since).isEmpty());

    // An unknown ticket: the server's words under the field, no toast.
    type(screen->ticketField(), u"KEL-ZZZZZ"_s);
    click(findByName<QWidget>(screen, u"lookup"_s));
    ASSERT_TRUE(waitUntil([&] { return screen->lookupError().has_value(); }, 10000));
    EXPECT_EQ(*screen->lookupError(), u"Ticket introuvable."_s);
    EXPECT_TRUE(waitUntil([&] { return showsText(screen, u"Ticket introuvable."_s); }));
    EXPECT_EQ(toastText(), QString());
    EXPECT_FALSE(screen->looking());

    // A group ticket: whose are these bags?
    if (!holders.group.isEmpty()) {
        // Skipped when the departure has no group ticket; the other cases do not depend on it.
        type(screen->ticketField(), holders.group.first().code);
        QTest::keyClick(screen->ticketField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }, 10000));
        QTest::qWait(350);
        EXPECT_EQ(topSheet()->titleLabel()->text(), u"Ticket de groupe"_s);
        EXPECT_EQ(topSheet()->findChildren<TicketHolderRow*>().size(), holders.group.size());
        // Closed without a choice: still ticket mode, no error, no spinner.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !screen->looking(); }));
        EXPECT_FALSE(screen->passenger());
        EXPECT_FALSE(screen->lookupError());
        // Again, and this time the second holder.
        click(findByName<QWidget>(screen, u"lookup"_s));
        ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }, 10000));
        QTest::qWait(350);
        click(topSheet()->findChildren<TicketHolderRow*>()[1]);
        ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }));
        EXPECT_EQ(screen->passenger()->seat, holders.group[1].seat);
        // Dropping the passenger brings the ticket field back, which the next case types into.
        click(findByName<QWidget>(screen, u"changeOwner"_s));
        EXPECT_FALSE(screen->passenger());
    }

    // The server away: the agent is pointed to the mode without ticket.
    office.server().stop();
    type(screen->ticketField(), holders.single.code);
    click(findByName<QWidget>(screen, u"lookup"_s));
    ASSERT_TRUE(waitUntil([&] { return screen->lookupError().has_value(); }, 15000));
    EXPECT_EQ(*screen->lookupError(),
              u"Pas de réseau : tapez le nom du propriétaire (Pas de ticket)."_s);
}

TEST_F(HoldScreenTest, AnOwnerWithoutTicketIsSentAsTyped) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    click(findByName<QWidget>(screen, u"noTicket"_s));
    EXPECT_EQ(screen->registerButton()->text(), u"Indiquez le propriétaire"_s);
    // One letter is not enough for a name, so the button goes on asking for the owner. With a full
    // name it moves on to the next thing missing, a bag.
    type(screen->ownerField(), u"K"_s);
    EXPECT_EQ(screen->registerButton()->text(), u"Indiquez le propriétaire"_s);
    type(screen->ownerField(), u"Kouadio Brou"_s);
    EXPECT_EQ(screen->registerButton()->text(), u"Ajoutez au moins un bagage"_s);
    EXPECT_FALSE(screen->registerButton()->isEnabled());
    // Only digits and spaces, at most 14 of them.
    type(screen->phoneField(), u"07 07-99 88 77 665544"_s);
    EXPECT_EQ(screen->phoneField()->text(), u"07 0799 88 77 "_s);
    type(screen->phoneField(), u"07 07 99 88 77"_s);
    click(findByName<QWidget>(screen, u"stop:Daloa"_s));
    // Two lines that differ in rate, quantity and the last argument, so that the request can be
    // checked item by item. The one added with true must get a code starting with FR-, the other
    // one starting with BG-.
    addLine(screen, u"rt-val"_s, 2);
    addLine(screen, u"rt-riz"_s, 1, std::nullopt, true);
    screen->setMethod(PayMethod::wave);
    EXPECT_EQ(screen->total(), 4000);
    EXPECT_TRUE(showsText(screen, u"2 bagage(s)"_s));

    const qint64 since = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"2 bagage(s) enregistré(s) · "_s + format::money(4000)));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 1);
    const QJsonObject body = bodyOf(batches[0]);
    EXPECT_EQ(body[u"ownerName"_s].toString(), u"Kouadio Brou"_s);
    // The spaces accepted in the field are taken out before sending.
    EXPECT_EQ(body[u"ownerPhone"_s].toString(), u"0707998877"_s);
    EXPECT_FALSE(body.contains(u"ticketCode"_s));
    EXPECT_EQ(body[u"method"_s].toString(), u"WAVE"_s);
    EXPECT_EQ(body[u"destination"_s].toString(), u"Daloa"_s);
    const QJsonArray items = body[u"items"_s].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0][u"rateId"_s].toString(), u"rt-val"_s);
    EXPECT_EQ(items[0][u"quantity"_s].toInt(), 2);
    EXPECT_TRUE(items[0][u"code"_s].toString().startsWith(u"BG-"_s));
    EXPECT_TRUE(items[1][u"code"_s].toString().startsWith(u"FR-"_s));
    // An item names its rate and quantity and carries no price of its own.
    EXPECT_FALSE(items[0].toObject().contains(u"price"_s));
    // The method stays for the next owner.
    EXPECT_EQ(screen->method(), PayMethod::wave);
}

// Sends the tags to a raw printer and reads them back from the bytes handed to the fake
// PowerShell, so a test can check what would come out on paper.
class HoldSerialPrinter : public HoldScreenTest {
protected:
    // Has to run before the registration whose tags are to be read, since it is this setting that
    // turns printing to the serial printer.
    void useSerialPrinter() {
        run(office.scope.notifier(printerSettingsProvider)
                ->setRawPrinter(RawPrinter{u"COM5"_s, u"Imprimante (COM5)"_s}));
    }
    // The QR code of each tag the serial printer received whole, in order.
    QStringList tagsPrinted() {
        // Everything is decoded afresh on each call, which lets a test poll it until the expected
        // number of tags is there. The codes found on one tag are joined into one entry, so a tag
        // with two codes reads "A|B" and one with none reads as empty; either fails the comparison
        // without changing the number of tags.
        QStringList out;
        for (const PowerShellRun& r : ps.runs()) {
            if (!r.hasBytes)
                continue;
            // A stream cut short makes the decoder throw. That run is left out of this result and
            // is decoded again at the next poll, when its bytes may be complete.
            try {
                out.append(readQrCodes(paperOf(decodeEscPos(r.bytes), 576)).join(u'|'));
            } catch (const std::runtime_error&) {
                // Still being written by the printer program.
            }
        }
        return out;
    }
    // Belongs to the fixture, so the runs it records stay readable for the whole test.
    FakePowerShell ps;
};

TEST_F(HoldSerialPrinter, ABatchWithPhotosIsRegisteredOnlineAndItsTagsPrintedOnTheSerialPrinter) {
    signIn();
    useSerialPrinter();
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s, 1, pictureFile(u"red.jpg"_s, cameraFile(QColor(200, 30, 30))));
    addLine(screen, u"rt-ctn"_s, 2, pictureFile(u"blue.jpg"_s, cameraFile(QColor(30, 60, 200))));
    // Copied before the button is pressed, because a successful registration clears the lines and
    // the draft's photo with them. The draft's bytes are compared, not the camera file's, as they
    // are what gets uploaded.
    const QByteArray redPhoto = *screen->lines()[0].draft.photo;
    const qint64 since = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"2 bagage(s) enregistré(s) · "_s + format::money(4000), 20000));
    // The toast can come before the tags are out, so the printed tags and the end of the
    // submission are each waited for before anything is counted.
    ASSERT_TRUE(waitUntil([&] { return tagsPrinted().size() == 2; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !screen->submitting(); }, 30000));

    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 1);
    const QJsonArray sent = bodyOf(batches[0])[u"items"_s].toArray();
    // The codes are already in the request, in the order of the lines, so they link each line to
    // its stored item and to its printed tag.
    const QString red = sent[0][u"code"_s].toString();
    const QString blue = sent[1][u"code"_s].toString();
    EXPECT_EQ(calls(u"PUT"_s, u"/photo"_s, since).size(), 2);
    // Each photo on its own item, as uploaded.
    const CargoItem first = itemByCode(u"dep-03"_s, red);
    const CargoItem second = itemByCode(u"dep-03"_s, blue);
    EXPECT_TRUE(first.hasPhoto);
    EXPECT_TRUE(second.hasPhoto);
    EXPECT_EQ(run(repo()->cargoPhoto(first.id)), redPhoto);
    // The mean colour is enough here: it shows that the blue line did not receive the red line's
    // picture.
    EXPECT_TRUE(sameColour(meanColour(run(repo()->cargoPhoto(second.id))), QColor(30, 60, 200)));
    // One tag a line, in the answer's order, each carrying its item's code.
    EXPECT_EQ(tagsPrinted(), (QStringList{red, blue}));
    // The list now holds them, with their photos.
    ASSERT_TRUE(waitUntil([&] { return findByName<QWidget>(screen, u"cargo:"_s + red); }, 10000));
    EXPECT_NE(findInRow<QWidget>(screen, u"cargo:"_s + red, u"seePhoto"_s), nullptr);
}

// A server free to answer a batch in another order.
class HoldReordering : public HoldScreenTest {
protected:
    // The reversed answers are an option of the whole server, so this fixture starts one of its
    // own and leaves the shared one as it is.
    HoldReordering()
        : HoldScreenTest({.ownServer = true, .serverOptions = {u"--reverse-cargo-batch"_s}}) {}
};

// With three lines answered in reverse, the first line's item comes back at index 2. Photos
// matched by position would put red on the third item and blue on the first, with the middle one
// still right; matching by the item's own key gives each line its colour.
TEST_F(HoldReordering, EachPhotoGoesToItsOwnItemWhateverTheAnswersOrder) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    const QList<std::pair<QString, QColor>> lines = {{u"rt-val"_s, QColor(200, 30, 30)},
                                                     {u"rt-sac"_s, QColor(30, 180, 40)},
                                                     {u"rt-ctn"_s, QColor(30, 60, 200)}};
    for (const auto& [rate, colour] : lines)
        addLine(screen, rate, 1, pictureFile(rate + u".jpg"_s, cameraFile(colour)));
    const qint64 since = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"3 bagage(s) enregistré(s)"_s, 20000));
    // A photo that failed to upload is mentioned in the success toast, so the text after the count
    // is checked too.
    EXPECT_FALSE(toastText().contains(u"non envoyée"_s));

    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 1);
    const QJsonArray sent = bodyOf(batches[0])[u"items"_s].toArray();
    ASSERT_EQ(sent.size(), 3);
    // The request keeps the order of the lines, so index i stands for the same bag in both lists,
    // whatever order the answer had.
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const CargoItem item = itemByCode(u"dep-03"_s, sent[i][u"code"_s].toString());
        ASSERT_TRUE(item.hasPhoto) << i;
        EXPECT_TRUE(sameColour(meanColour(run(repo()->cargoPhoto(item.id))), lines[i].second))
            << "line " << i << " got another line's photo";
    }
}

TEST_F(HoldScreenTest, TheHoldListsItsFiguresLoadsByScanAndReprints) {
    signIn();
    const QList<CargoItem> seeded = run(repo()->departureCargo(u"dep-03"_s));
    ASSERT_FALSE(seeded.isEmpty());
    // The expected figures are added up from the server's own list, so they hold whatever items it
    // contains. Pieces are the sum of the quantities, not the number of items: quantities 2 and 3
    // make 5.
    qint64 pieces = 0, amount = 0;
    for (const CargoItem& c : seeded) {
        pieces += c.quantity;
        amount += c.amount;
    }
    HoldScreen* screen = show(u"dep-03"_s);
    EXPECT_EQ(screen->holdPanel()->titleLabel()->text(), u"Soute · Départ 3"_s);
    EXPECT_EQ(screen->holdPanel()->subtitleLabel()->text(),
              QString::number(pieces) + u" article(s) · "_s + format::money(amount));

    // The button of an item not yet loaded.
    const auto waiting =
        std::find_if(seeded.begin(), seeded.end(), [](const CargoItem& c) { return !c.loaded; });
    // The loading step needs an item not yet loaded; without one the iterator could not be read.
    ASSERT_NE(waiting, seeded.end());
    QWidget* load = findInRow<QWidget>(screen, u"cargo:"_s + waiting->code, u"load"_s);
    ASSERT_NE(load, nullptr);
    click(load);
    ASSERT_TRUE(waitToast(waiting->code + u" chargé en soute"_s));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The list rebuilds its rows on each answer: the row is read at once, never held.
            QWidget* r = findByName<QWidget>(screen, u"cargo:"_s + waiting->code);
            // Both halves are needed: the button gone and the badge shown. A row missing for a
            // moment during a rebuild counts as not ready and is looked for again.
            if (!r || shownChild<QWidget>(r, u"load"_s))
                return false;
            for (StatusBadge* b : r->findChildren<StatusBadge*>())
                if (b->label() == u"Chargé"_s)
                    return true;
            return false;
        },
        10000));

    // The scan field empties at once; an unknown tag is the server's refusal.
    qint64 since = lastRequest();
    type(screen->scanField(), u"BG-ZZZZZZ"_s);
    QTest::keyClick(screen->scanField()->lineEdit(), Qt::Key_Return);
    // Checked with no wait, before the answer can arrive. Were the field cleared only on the
    // answer, the next tag read would be added to the end of this one.
    EXPECT_TRUE(screen->scanField()->text().isEmpty());
    ASSERT_TRUE(waitToast(u"Bagage introuvable."_s));
    EXPECT_TRUE(window->toast()->isError());
    EXPECT_EQ(calls(u"POST"_s, u"/load"_s, since).size(), 1);
    // Enter on a blank field sends nothing.
    since = lastRequest();
    QTest::keyClick(screen->scanField()->lineEdit(), Qt::Key_Return);
    drainEvents(10);
    EXPECT_TRUE(calls(u"POST"_s, u"/load"_s, since).isEmpty());

    // A reprint goes to the printer under the item's job name.
    const int before = int(office.printing->dialogs.size());
    QWidget* reprint = findInRow<QWidget>(screen, u"cargo:"_s + seeded.first().code, u"reprint"_s);
    ASSERT_NE(reprint, nullptr);
    click(reprint);
    ASSERT_TRUE(waitUntil([&] { return office.printing->dialogs.size() == before + 1; }, 15000));
    EXPECT_EQ(office.printing->dialogs.last().job, u"Étiquette "_s + seeded.first().code);

    // An item with a photo shows it in its sheet.
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s, 1, pictureFile(u"red.jpg"_s, cameraFile(QColor(200, 30, 30))));
    click(screen->registerButton());
    ASSERT_TRUE(waitUntil([&] { return screen->lines().isEmpty(); }, 20000));
    QWidget* see = nullptr;
    // The registration empties the lines before the refreshed list necessarily shows the new item,
    // so its photo button is waited for and kept by the same expression.
    ASSERT_TRUE(
        waitUntil([&] { return (see = findByName<QWidget>(screen, u"seePhoto"_s)); }, 15000));
    click(see);
    // The sheet may open before its picture has arrived, so the wait asks for the photo view
    // inside it and not just for the sheet.
    ASSERT_TRUE(
        waitUntil([&] { return topSheet() && topSheet()->findChild<PhotoView*>(); }, 15000));
    EXPECT_EQ(topSheet()->titleLabel()->text(), u"1 × Valise"_s);
    QTest::qWait(350);
    window->shoot(u"hold-photo-sheet.png"_s);
}

// Every answer of the server comes late.
class HoldSlowServer : public HoldScreenTest {
protected:
    // A delay of 400 ms on each answer keeps the registration running long enough for the test to
    // act in the middle of it. The server is the fixture's own, so other tests are not slowed.
    HoldSlowServer()
        : HoldScreenTest({.ownServer = true, .serverOptions = {u"--latency-ms"_s, u"400"_s}}) {}
};

TEST_F(HoldSlowServer, EditsAndPressesWhileTheRegistrationRunsChangeNothing) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s);
    addLine(screen, u"rt-sac"_s);
    const qint64 since = lastRequest();
    click(screen->registerButton());
    // Read straight after the click: the page must lock before it returns to the event loop, or a
    // second press could start another registration.
    ASSERT_TRUE(screen->submitting());
    EXPECT_FALSE(screen->itemsPanel()->child()->isEnabled());
    EXPECT_FALSE(screen->ownerPanel()->isEnabled());
    EXPECT_TRUE(screen->registerButton()->isBusy());
    click(findByName<QWidget>(screen, u"removeLine"_s));
    // Called directly, so the disabled panel does not stand in its way. The CASH found in the
    // request below shows that the change did not reach the running registration.
    screen->setMethod(PayMethod::mtn);
    click(screen->registerButton());
    QTest::mouseDClick(screen->registerButton(), Qt::LeftButton);
    EXPECT_EQ(screen->lines().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return !screen->submitting(); }, 20000));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    // One batch in spite of the extra click and the double click, and it still has the line whose
    // removal was tried.
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(bodyOf(batches[0])[u"method"_s].toString(), u"CASH"_s);
    EXPECT_EQ(bodyOf(batches[0])[u"items"_s].toArray().size(), 2);
    EXPECT_TRUE(screen->lines().isEmpty());
}

TEST_F(HoldScreenTest, AClosedDrawerOpensOnTheSpotAndTheRetryKeepsTheKeys) {
    signIn(u"ADJ-CG1"_s, u"6925"_s); // a station chief whose drawer is closed
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s);
    const qint64 since = lastRequest();
    click(screen->registerButton());
    // The refusal brings up the form that opens the drawer instead of an error toast, and the
    // lines wait behind it.
    ASSERT_TRUE(
        waitUntil([&] { return topSheet() && topSheet()->findChild<OpenCashForm*>(); }, 15000));
    QTest::qWait(350);
    auto* form = topSheet()->findChild<OpenCashForm*>();
    click(form->openButton());
    // The register button is not pressed again: opening the drawer is enough for the page to send
    // the batch a second time.
    ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s)"_s, 20000));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_GE(batches[0][u"status"_s].toInt(), 400);
    // The items are compared whole, keys included. This refusal is settled within the same
    // registration, so the second attempt has to be the same batch, unlike a refusal that hands
    // the lines back to the agent.
    EXPECT_EQ(bodyOf(batches[0])[u"items"_s], bodyOf(batches[1])[u"items"_s]);
}

TEST_F(HoldScreenTest, ARefusalKeepsTheLinesAndRenewsTheirKeys) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s);
    // A stop the line does not serve is refused by the server.
    screen->chooseStop(u"Nulle part"_s);
    const qint64 since = lastRequest();
    click(screen->registerButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->submitting() && !toastText().isEmpty(); }, 15000));
    EXPECT_EQ(toastText(), u"Cette destination n’existe pas sur la ligne."_s);
    EXPECT_EQ(screen->lines().size(), 1);
    EXPECT_EQ(screen->ownerName(), u"Awa Traoré"_s);
    // After a clear refusal nothing was registered under the old keys, so they are dropped and the
    // next press makes new ones. The two requests below must therefore carry different client ids.
    EXPECT_FALSE(screen->lines()[0].keys);
    click(findByName<QWidget>(screen, u"stop:Man"_s));
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s)"_s));
    const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
    ASSERT_EQ(batches.size(), 2);
    EXPECT_NE(bodyOf(batches[0])[u"items"_s][0][u"clientId"_s],
              bodyOf(batches[1])[u"items"_s][0][u"clientId"_s]);
}

// Registered, but the answer is a proxy's page or over the size cap: the lines keep their keys
// and the retry, which the server recognises by them, registers each item once.
TEST_F(HoldScreenTest, AnUnreadableAnswerKeepsTheKeysAndTheRetryRegistersOnce) {
    signIn();
    // Zero leaves the size out of the fault, giving an answer that is merely unreadable; the
    // second value goes 100 bytes over the accepted maximum. Both have to end in the same message
    // and keep the same keys.
    for (const qint64 bytes : {qint64(0), qint64(kMaxAnswerBytes + 100)}) {
        SCOPED_TRACE(bytes);
        HoldScreen* screen = show(u"dep-03"_s);
        ownerWithoutTicket(screen, u"Awa Traoré"_s);
        addLine(screen, u"rt-val"_s);
        const qint64 items = office.standinState()[u"cargoItems"_s].toInteger();
        QJsonObject fault{{u"method"_s, u"POST"_s},
                          {u"path"_s, u"/v1/ops/cargo/batch"_s},
                          {u"fault"_s, u"garble"_s}};
        if (bytes > 0)
            fault.insert(u"bytes"_s, bytes);
        // Armed after the line is ready and right before the press, so the fault meets the
        // registration itself. The retry then gets a readable answer.
        office.control(u"/_standin/arm"_s, QJsonDocument(fault).toJson(QJsonDocument::Compact));
        const qint64 since = lastRequest();
        click(screen->registerButton());
        ASSERT_TRUE(
            waitUntil([&] { return !screen->submitting() && !toastText().isEmpty(); }, 20000));
        EXPECT_EQ(toastText(), u"Réponse illisible du serveur."_s);
        ASSERT_EQ(screen->lines().size(), 1);
        ASSERT_TRUE(screen->lines()[0].keys);
        // Copied because the successful retry clears the lines, while the keys are still needed to
        // check both requests.
        const HoldKeys keys = *screen->lines()[0].keys;
        // One more item than before although the page reported a failure: the batch was carried
        // out and the answer alone was lost.
        EXPECT_EQ(office.standinState()[u"cargoItems"_s].toInteger(), items + 1);
        // The old message is sent away and given time to go, so the wait after the retry reads a
        // new toast.
        window->toast()->leave();
        QTest::qWait(400);

        click(screen->registerButton());
        ASSERT_TRUE(waitToast(u"1 bagage(s) enregistré(s)"_s, 20000));
        const QList<QJsonObject> batches = calls(u"POST"_s, u"/ops/cargo/batch"_s, since);
        ASSERT_EQ(batches.size(), 2);
        for (const QJsonObject& b : batches) {
            EXPECT_EQ(bodyOf(b)[u"items"_s][0][u"clientId"_s].toString(), keys.clientId);
            EXPECT_EQ(bodyOf(b)[u"items"_s][0][u"code"_s].toString(), keys.code);
        }
        // Still one more than at the start, not two: the retry was recognised by its keys and
        // added nothing.
        EXPECT_EQ(office.standinState()[u"cargoItems"_s].toInteger(), items + 1);
        QTest::qWait(500);
    }
}

// ---- The pick page ----------------------------------------------------------------------------

TEST_F(HoldScreenTest, ThePickPageListsTheOpenDeparturesAndOpensTheirHold) {
    signIn();
    // A narrow window, so that the page lays out tiles, which the click further down needs.
    window = std::make_unique<TestWindow>(400, 800);
    auto* pick = new HoldPickScreen(office.scope);
    window->setContent(pick);
    ASSERT_TRUE(
        waitUntil([&] { return pick->panel() && !pick->panel()->departures().isEmpty(); }, 10000));
    QSet<QString> shown;
    // The two loops cover both directions: no closed departure is listed, and no open one of the
    // service day is left out.
    for (const Departure& d : pick->panel()->departures()) {
        EXPECT_TRUE(d.status.isOpen()) << d.id.toStdString();
        shown.insert(d.id);
    }
    for (const Departure& d : run(repo()->departures(office.scope.read(serviceDayProvider))))
        EXPECT_EQ(shown.contains(d.id), d.status.isOpen()) << d.id.toStdString();
    EXPECT_EQ(pick->panel()->panel()->subtitleLabel()->text(),
              QString::number(shown.size()) + u" départ(s)"_s);
    // Read before the click. The first tile is expected to stand for the first departure, and the
    // navigator records where the page asked to go without opening it.
    const QString first = pick->panel()->departures().first().id;
    click(pick->panel()->tiles().first());
    EXPECT_EQ(office.navigator->last(), u"/departures/"_s + first + u"/hold"_s);
}

TEST_F(HoldScreenTest, APickPageThatCannotLoadSaysWhyAndRetries) {
    // Signing in needs the server, so it comes before the stop; the page is then built with
    // nothing to answer it.
    signIn();
    office.server().stop();
    window = std::make_unique<TestWindow>(900, 800);
    auto* pick = new HoldPickScreen(office.scope);
    window->setContent(pick);
    // A guarded pointer, because a successful reload may delete the error widget while the test
    // still refers to it; it then reads as null instead of dangling.
    QPointer<ErrorState> error;
    ASSERT_TRUE(waitUntil([&] { return (error = pick->findChild<ErrorState*>()); }, 15000));
    // A failed load must not look like a day without coaches, so the text of the empty list has to
    // be absent.
    EXPECT_FALSE(showsText(pick, u"Aucun car à quai"_s));
    ASSERT_NE(error->retryButton(), nullptr);
    QTest::qWait(400); // laid out and faded in
    window->shoot(u"hold-pick-error.png"_s);
    office.server().start();
    // Signing in again keeps the retry from depending on the earlier session having outlived the
    // restart.
    signIn();
    // The page may already have reloaded by itself after the sign-in, in which case there is no
    // error left to click.
    if (error)
        click(error->retryButton());
    ASSERT_TRUE(
        waitUntil([&] { return pick->panel() && !pick->panel()->departures().isEmpty(); }, 15000));
    // The error may be deleted or just hidden once the list is back, and both count as gone.
    EXPECT_TRUE(waitUntil([&] { return !error || !error->isVisibleTo(window->widget()); }));
}

} // namespace
