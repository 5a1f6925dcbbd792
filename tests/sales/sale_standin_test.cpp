// The sale from the confirming click to the receipt, through the real form, flow, client and
// receipt sheet against the stand-in central server: chosen and automatic seats with their
// QR codes read back from the screen, a taken seat, a closed drawer, and the server gone.

#include "core/async.h"
#include "core/identifiers.h"
#include "core/session.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/qr_view.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_form.h"
#include "sales/sales_fixture.h"
#include "support/standin.h"
#include "support/window.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

class SaleAgainstStandin : public StandinFixture {
protected:
    std::shared_ptr<OpsRepository> repo() { return scope.read(opsRepositoryProvider); }
    qint64 lastRequest() { return control(u"/_standin/state"_s)[u"lastRequest"_s].toInteger(); }
    // Keeps the order of the server's log, so the first element is the first attempt. Filtering on
    // both method and path leaves out other traffic, such as the call that opens the drawer.
    QList<QJsonObject> salePostsSince(qint64 since) {
        QList<QJsonObject> out;
        for (const auto& r :
             control(u"/_standin/requests?since=%1"_s.arg(since)).value(u"requests"_s).toArray())
            if (r[u"method"_s] == u"POST"_s && r[u"path"_s].toString().endsWith(u"/ops/sales"_s))
                out.append(r.toObject());
        return out;
    }

    // Signs in and opens the form on the first open departure with free seats.
    void openForm(const QString& matricule, const QString& pin) {
        run(scope.notifier(sessionProvider)->login(matricule, pin));
        ASSERT_TRUE(std::holds_alternative<SignedIn>(scope.read(sessionProvider)));
        const QString today = control(u"/_standin/state"_s)[u"today"_s].toString();
        // Needs at least four unsold seats (capacity 50 with 46 sold passes, with 47 it does not),
        // as one test asks for the fourth free seat. If nothing fits, departure keeps its empty id
        // and the assertion after the loop stops the setup.
        for (const Departure& d : run(repo()->departures(today)))
            if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity) {
                departure = d;
                break;
            }
        ASSERT_FALSE(departure.id.isEmpty());
        map = run(repo()->seats(departure.id));

        window = std::make_unique<Window>(1280, 1000);
        features::SaleFlowHooks h;
        h.online = [this] { return online; };
        h.sell = [this](Attempt s) -> QCoro::Task<Receipt> {
            // The local copy of the shared pointer lives in the coroutine's frame, so the
            // repository stays alive until the answer has come back.
            const auto r = repo();
            co_return co_await r->sell(std::move(s));
        };
        // Takes the place of the outbox: the sale is recorded for the test to inspect and the flow
        // sees itself offline from then on, but nothing is ever sent from this list.
        h.queue = [this](PendingSale s) -> QCoro::Task<> {
            queued.append(s);
            online = false;
            co_return;
        };
        h.cash = [this] { return cash; };
        h.seatMap = [this] { return std::optional<SeatMap>(map); };
        h.agent = [this] { return std::optional<Agent>(scope.read(agentProvider)); };
        h.invalidateAfterSale = [] {};
        // Started without being waited for, so a test that depends on the new map has to wait
        // until it shows the change.
        h.reloadSeatMap = [this] { spawn(reloadMap()); };
        // Opens the drawer on the server at once, with no dialog on the screen, and counts the
        // call. Returning true lets the flow go on with the sale.
        h.openCash = [this]() -> QCoro::Task<bool> {
            ++cashDialogs;
            const auto r = repo();
            co_await r->openCash(15000);
            co_return true;
        };
        h.showReceipt = [this](Receipt r) { return showReceipt(window->widget.get(), scope, r); };
        h.toast = [this](const QString& m, bool e) { toast(window->widget.get(), m, e); };
        h.go = [this](const QString& p) { paths << p; };
        h.now = [] { return QDateTime::currentDateTime(); };
        // Both are given the window's widget as parent, so the raw pointers hold for as long as
        // the window does.
        flow = new features::SaleFlow(h, window->widget.get());
        form = new SaleFormView(flow, {}, window->widget.get());
        auto* l = new QVBoxLayout(window->widget.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(form);
        // The form gets data that is already loaded, so the tests need not wait for providers as
        // they would on the routed screen.
        form->setDeparture(state::AsyncValue<Departure>::data(departure));
        form->setSeatMap(state::AsyncValue<SeatMap>::data(map));
        drainEvents(10);
    }
    QCoro::Task<> reloadMap() {
        const auto r = repo();
        // The member feeds the seatMap hook and the next line feeds the form. Both must change
        // together, or the flow and the seats on the screen would disagree.
        map = co_await r->seats(departure.id);
        form->setSeatMap(state::AsyncValue<SeatMap>::data(map));
    }
    // The counter goes down on free seats alone, because && stops before skip-- on a taken one.
    // With seats 1, 3 and 4 free, 2 taken and skip at 1, seat 1 lowers it to 0, seat 2 leaves it
    // alone and seat 3 is returned. Too few free seats give an empty string.
    QString freeSeat(int skip = 0) const {
        for (const auto& [number, s] : map.seats)
            if (s.isFree() && skip-- == 0)
                return number;
        return {};
    }
    void typeName(const QString& name) {
        form->nameField()->lineEdit()->selectAll();
        form->nameField()->lineEdit()->insert(name);
    }
    // Clicks the confirming button and waits for the receipt sheet.
    SheetLayout* confirm() {
        // The long limit covers everything between the click and the receipt, including a refused
        // first attempt or a server that is gone. The result is null when no sheet comes, so
        // callers assert on it before use.
        QTest::mouseClick(form->sellButton(), Qt::LeftButton);
        if (!waitUntil([&] { return window->topSheet() != nullptr; }, 15000))
            return nullptr;
        // Leaves time for the sheet's entrance, since callers go on to photograph and click it.
        QTest::qWait(350);
        return static_cast<SheetLayout*>(window->topSheet()->content());
    }
    // Reads the codes back from the drawn pixels of the pass, not from the receipt's fields.
    // Comparing the whole list with a single entry also proves that no second code is shown.
    QStringList qrOnScreen(SheetLayout* sheet, const QString& name) {
        auto* pass = sheet->findChild<TicketPass*>();
        saveShot(window->topSheet()->frame(), name);
        return qrCodesIn(pass->grab().toImage());
    }
    void close(SheetLayout* sheet, const char* button) {
        QTest::mouseClick(sheet->findChild<Button*>(QString::fromLatin1(button)), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));
        // Lets the flow carry on after the sheet has closed, so that the tests can look at the
        // paths and the new keys straight away.
        drainEvents();
    }

    Departure departure;
    SeatMap map;
    bool online = true;
    // No test here sets it, so the flow gets an empty outer optional and learns of a closed drawer
    // from the server's refusal.
    std::optional<std::optional<CashSession>> cash;
    int cashDialogs = 0;
    QList<PendingSale> queued;
    QStringList paths;
    std::unique_ptr<Window> window;
    features::SaleFlow* flow = nullptr;
    SaleFormView* form = nullptr;
};

TEST_F(SaleAgainstStandin, ChosenAndAutomaticSeatsEachGetTheirReceiptAndQr) {
    openForm(u"ADJ-G02"_s, u"2581"_s);
    const qint64 before = salesOnServer();

    // Takes the second free seat, not the first, which is the one the server would give by itself.
    // A choice lost on the way would then show up as a different seat on the receipt.
    const QString chosen = freeSeat(1);
    QTest::mouseClick(form->findChild<SeatMapView*>()->cell(chosen), Qt::LeftButton);
    typeName(u"Awa Traoré"_s);
    // Read before confirming, because the flow takes a new code once the sale is done.
    const QString code = flow->keys().code;
    SheetLayout* sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    const Receipt first = sheet->findChild<TicketPass*>()->receipt();
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis"_s);
    EXPECT_EQ(first.code, code);
    EXPECT_EQ(first.seat, chosen);
    ASSERT_TRUE(first.qr);
    EXPECT_EQ(qrOnScreen(sheet, u"standin-receipt-chosen"_s), QStringList{*first.qr});
    close(sheet, "newTicket");
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(flow->form().seat, std::nullopt);
    // A code kept from the first ticket would put the same code on two tickets.
    EXPECT_NE(flow->keys().code, code);

    typeName(u"Koffi Yao"_s);
    sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    const Receipt second = sheet->findChild<TicketPass*>()->receipt();
    ASSERT_TRUE(second.seat); // the server gave the first free seat
    EXPECT_NE(second.seat, chosen);
    ASSERT_TRUE(second.qr);
    EXPECT_EQ(qrOnScreen(sheet, u"standin-receipt-automatic"_s), QStringList{*second.qr});
    close(sheet, "done");
    EXPECT_EQ(paths, QStringList{u"/departures/"_s + departure.id});
    EXPECT_EQ(salesOnServer(), before + 2);
}

TEST_F(SaleAgainstStandin, ATakenSeatIsClearedAndTheNextTryHasNewKeys) {
    openForm(u"ADJ-G02"_s, u"2581"_s);
    const QString seat = freeSeat();
    // Another counter sells the seat first; this screen's map still shows it free.
    SaleRequest other;
    other.departureId = departure.id;
    other.seat = seat;
    other.destination = departure.destinations.last().name;
    other.passengerName = u"Autre guichet"_s;
    // Keys of its own make this a separate sale for the server, not a repeat of the one the form
    // is about to send.
    other.clientId = newClientId();
    other.code = newCode();
    other.idempotencyKey = newIdempotencyKey();
    run(repo()->sell(other));

    QTest::mouseClick(form->findChild<SeatMapView*>()->cell(seat), Qt::LeftButton);
    typeName(u"Awa Traoré"_s);
    const features::SaleKeys keys = flow->keys();
    // Clicked directly, because confirm would wait for a receipt sheet and this sale is expected
    // to end in a toast.
    QTest::mouseClick(form->sellButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->toast() != nullptr; }, 10000));
    EXPECT_EQ(window->toast()->message(),
              u"Cette place vient d’être prise. Choisissez-en une autre."_s);
    EXPECT_EQ(flow->form().seat, std::nullopt);
    // The next try will be for another seat, so it is a different sale and must not go under the
    // key of the refused one. The passenger's name is kept, which spares the agent typing it
    // again.
    EXPECT_NE(flow->keys().idempotencyKey, keys.idempotencyKey);
    EXPECT_NE(flow->keys().code, keys.code);
    EXPECT_EQ(flow->form().passengerName, u"Awa Traoré"_s);
    // The map reloads and shows the seat taken.
    EXPECT_TRUE(waitUntil([&] { return map.seats.find(seat) && !map.seats.find(seat)->isFree(); }));
    EXPECT_EQ(window->topSheet(), nullptr);
}

TEST_F(SaleAgainstStandin, AClosedDrawerOpensThenTheSameKeySellsOnce) {
    openForm(u"ADJ-G01"_s, u"1470"_s); // drawer closed at the start of the day
    typeName(u"Awa Traoré"_s);
    const features::SaleKeys keys = flow->keys();
    const qint64 since = lastRequest();
    SheetLayout* sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(cashDialogs, 1);
    const QList<QJsonObject> posts = salePostsSince(since);
    // The first post is refused with 409, the openCash hook runs once, and the second post goes
    // through. Both carry one key, so the server can tell that they are the same sale.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0][u"status"_s].toInt(), 409);
    for (const QJsonObject& p : posts)
        EXPECT_EQ(p[u"idempotencyKey"_s].toString(), keys.idempotencyKey);
    EXPECT_EQ(sheet->findChild<TicketPass*>()->receipt().code, keys.code);
    close(sheet, "done");
}

TEST_F(SaleAgainstStandin, TheServerGoneMidSaleQueuesTheSameSaleWithAnOfflineReceipt) {
    openForm(u"ADJ-G02"_s, u"2581"_s);
    const QString seat = freeSeat(2);
    QTest::mouseClick(form->findChild<SeatMapView*>()->cell(seat), Qt::LeftButton);
    typeName(u"Awa Traoré"_s);
    const features::SaleKeys keys = flow->keys();
    // Has to be read while the server still answers.
    const qint64 before = salesOnServer();
    standin.stop();
    SheetLayout* sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis hors ligne"_s);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].key, keys.idempotencyKey);
    EXPECT_EQ(queued[0].clientId, keys.clientId);
    EXPECT_EQ(queued[0].code, keys.code);
    EXPECT_EQ(queued[0].seat, seat);
    // With no answer from the server, the QR holds the bare ticket code that the flow made itself.
    EXPECT_EQ(qrOnScreen(sheet, u"standin-receipt-offline"_s), QStringList{keys.code});
    close(sheet, "done");
    standin.start();
    // The queue hook just stores the sale, so the server's return replays nothing and the count
    // stays as it was.
    EXPECT_EQ(salesOnServer(), before);
}

// The server takes the sale and then says nothing: while it is being sent the form cannot
// change, and the sale queued when the answer never comes is the one the server holds.
TEST_F(SaleAgainstStandin, ASaleEditedWhileItIsSentIsQueuedAsItWasSent) {
    openForm(u"ADJ-G02"_s, u"2581"_s);
    const QString seat = freeSeat(1);
    const QString other = freeSeat(3);
    QTest::mouseClick(form->findChild<SeatMapView*>()->cell(seat), Qt::LeftButton);
    typeName(u"Ouattara Seydou"_s);
    // Armed once the form is open, so the fault meets the sale this test sends. The hold of 2000
    // ms leaves time for the edits below.
    office.control(u"/_standin/arm"_s,
                   R"({"method":"POST","path":"/v1/ops/sales","fault":"hang","holdMs":2000})");
    const qint64 since = lastRequest();
    QTest::mouseClick(form->sellButton(), Qt::LeftButton);
    // Two separate conditions: the flow has locked itself, and the server has logged the request.
    // Edits made before the second could not show that the sale sent and the sale queued stay the
    // same.
    ASSERT_TRUE(waitUntil([&] { return flow->busy(); }));
    ASSERT_TRUE(waitUntil([&] { return !salePostsSince(since).isEmpty(); }));

    // The agent tries another seat, another name, a free ticket and another payment.
    QTest::mouseClick(form->findChild<SeatMapView*>()->cell(other), Qt::LeftButton);
    // Writes to the line edit by a call, not by key presses, so disabling the widget alone does
    // not stop it.
    typeName(u"Autre Passager"_s);
    QTest::mouseClick(form->freeSwitch(), Qt::LeftButton);
    // Goes past the widgets straight to the flow, which has to refuse the change itself while it
    // is busy.
    flow->edit([](SaleForm& f) { f.method = PayMethod::wave; });
    drainEvents();
    EXPECT_FALSE(form->findChild<QWidget*>(u"ticketForm"_s)->isEnabled());
    EXPECT_EQ(form->nameField()->text(), u"Ouattara Seydou"_s);
    EXPECT_EQ(flow->form().seat, seat);
    EXPECT_FALSE(flow->form().free);
    EXPECT_EQ(flow->form().method, PayMethod::cash);

    SheetLayout* sheet = [&]() -> SheetLayout* {
        if (!waitUntil([&] { return window->topSheet() != nullptr; }, 15000))
            return nullptr;
        return static_cast<SheetLayout*>(window->topSheet()->content());
    }();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis hors ligne"_s);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].seat, seat);
    EXPECT_EQ(queued[0].passengerName, u"Ouattara Seydou"_s);
    EXPECT_EQ(queued[0].method, PayMethod::cash);
    EXPECT_FALSE(queued[0].freeReason.has_value());
    const QList<QJsonObject> posts = salePostsSince(since);
    ASSERT_EQ(posts.size(), 1);
    // With the same key on both, a later replay of the queued sale can be matched to the one the
    // server already holds.
    EXPECT_EQ(posts[0][u"idempotencyKey"_s].toString(), queued[0].key);
    const QJsonObject sent =
        QJsonDocument::fromJson(posts[0][u"body"_s].toString().toUtf8()).object();
    EXPECT_EQ(sent[u"seat"_s].toString(), queued[0].seat);
    EXPECT_EQ(sent[u"passengerName"_s].toString(), queued[0].passengerName);
    EXPECT_EQ(sent[u"code"_s].toString(), queued[0].code);
}

// A phone the server would refuse is said in the field and sells nothing, online or queued.
TEST_F(SaleAgainstStandin, APhoneTheServerWouldRefuseIsSaidInTheFieldAndNothingIsSent) {
    openForm(u"ADJ-G02"_s, u"2581"_s);
    typeName(u"Awa Traoré"_s);
    const qint64 since = lastRequest();
    // Runs online first, then offline, because the offline path could otherwise queue a number
    // that the server refuses later.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        online = !offline;
        // Six digits where ten are needed.
        form->phoneField()->lineEdit()->setText(u"07 07 07"_s);
        QTest::keyClick(form->phoneField()->lineEdit(), Qt::Key_Return);
        drainEvents();
        EXPECT_FALSE(form->canSell());
        EXPECT_TRUE(showsText(form, u"Numéro de téléphone invalide (10 chiffres)."_s));
        EXPECT_EQ(window->topSheet(), nullptr);
    }
    EXPECT_TRUE(salePostsSince(since).isEmpty());
    EXPECT_TRUE(queued.isEmpty());

    // With the country prefix, the same ten digits sell.
    online = true;
    // After the prefix +225 come 0707070707, which are the ten digits required.
    form->phoneField()->lineEdit()->setText(u"+2250707070707"_s);
    drainEvents();
    EXPECT_TRUE(form->canSell());
    EXPECT_FALSE(showsText(form, u"Numéro de téléphone invalide (10 chiffres)."_s));
    SheetLayout* sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    // The mark dates from before the refused tries, so a single post also confirms that they sent
    // nothing.
    ASSERT_EQ(salePostsSince(since).size(), 1);
    EXPECT_EQ(salePostsSince(since)[0][u"status"_s].toInt(), 201);
}

} // namespace
