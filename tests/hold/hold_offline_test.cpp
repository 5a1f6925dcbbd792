// The hold page while the server is away: the lines queued once with their photos and their
// tags printed, replayed once when it returns; typed prices and articles queued as typed; and
// nothing queued while the drawer is known to be closed.

#include "core/direction_repository.h"
#include "core/format.h"
#include "core/models_outbox.h"
#include "core/offline/outbox.h"
#include "core/session.h"
#include "core/ticket_providers.h"
#include "features/hold/hold_item_sheet.h"
#include "hold/hold_screen_fixture.h"
#include "support/office.h"

#include <QSet>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST_F(HoldScreenTest, WhileTheServerIsAwayTheBatchIsQueuedOnceAndReplayedOnceWithItsPhotos) {
    signIn();
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s, u"07 07 99 88 77"_s);
    addLine(screen, u"rt-val"_s, 1, pictureFile(u"green.jpg"_s, cameraFile(QColor(30, 170, 40))));
    addLine(screen, u"rt-sac"_s, 3, pictureFile(u"yellow.jpg"_s, cameraFile(QColor(220, 200, 20))));
    const int printsBefore = int(office.printing->dialogs.size());

    // The server goes away; the agent presses twice.
    office.server().stop();
    doublePress(screen);
    ASSERT_TRUE(waitToast(
        u"Hors ligne : 2 bagage(s) gardé(s) sur l’appareil · "_s + format::money(2500), 20000));
    ASSERT_TRUE(
        waitUntil([&] { return office.printing->dialogs.size() == printsBefore + 2; }, 20000));
    OutboxState queued = office.scope.read(outboxProvider);
    ASSERT_EQ(queued.cargo.size(), 2);
    EXPECT_FALSE(queued.online);
    EXPECT_TRUE(screen->lines().isEmpty());
    const QString green = queued.cargo[0].code;
    const QString yellow = queued.cargo[1].code;
    EXPECT_EQ(queued.cargo[0].ownerPhone, u"0707998877"_s);
    EXPECT_EQ(queued.cargo[1].quantity, 3);
    ASSERT_TRUE(queued.cargo[0].photo && queued.cargo[1].photo);
    // The tags printed from the queued items.
    EXPECT_EQ(office.printing->dialogs[printsBefore].job, u"Étiquette "_s + green);
    EXPECT_EQ(office.printing->dialogs[printsBefore + 1].job, u"Étiquette "_s + yellow);

    // Known to be offline now: the next batch goes straight to the outbox, once too.
    ownerWithoutTicket(screen, u"Issa Bamba"_s);
    addLine(screen, u"rt-mal"_s);
    doublePress(screen);
    ASSERT_TRUE(waitToast(
        u"Hors ligne : 1 bagage(s) gardé(s) sur l’appareil · "_s + format::money(2500), 20000));
    QTest::qWait(500);
    EXPECT_EQ(office.scope.read(outboxProvider).cargo.size(), 3);
    EXPECT_EQ(office.printing->dialogs.size(), printsBefore + 3);

    // The hold lists the queued items first, newest first, without photo on the server.
    ASSERT_TRUE(waitUntil([&] { return findByName<QWidget>(screen, u"cargo:"_s + green); }, 10000));
    EXPECT_EQ(findInRow<QWidget>(screen, u"cargo:"_s + green, u"seePhoto"_s), nullptr);
    EXPECT_NE(findInRow<QWidget>(screen, u"cargo:"_s + green, u"load"_s), nullptr);

    // The server returns: one replay, each photo under its item.
    office.server().start();
    signIn();
    auto outbox = office.outbox();
    if (!office.scope.read(outboxProvider).syncing)
        run(outbox->sync(), 30000);
    ASSERT_TRUE(
        waitUntil([&] { return office.scope.read(outboxProvider).cargo.isEmpty(); }, 30000));
    EXPECT_EQ(run(outbox->sync()), 0);
    // Accepted once each (a call sent with the session the new server does not know is
    // refused, then goes again with the new one).
    QStringList replayed;
    for (const QJsonObject& c : calls(u"POST"_s, u"/ops/cargo"_s))
        if (c[u"status"_s].toInt() == 201)
            replayed.append(bodyOf(c)[u"code"_s].toString());
    replayed.sort();
    EXPECT_EQ(replayed.size(), 3) << replayed.join(u' ').toStdString();
    EXPECT_EQ(QSet<QString>(replayed.begin(), replayed.end()).size(), 3);
    EXPECT_TRUE(replayed.contains(green) && replayed.contains(yellow));
    EXPECT_TRUE(calls(u"POST"_s, u"/ops/cargo/batch"_s).isEmpty());
    int photosTaken = 0;
    for (const QJsonObject& c : calls(u"PUT"_s, u"/photo"_s))
        photosTaken += c[u"status"_s].toInt() < 300 ? 1 : 0;
    EXPECT_EQ(photosTaken, 2);
    const CargoItem g = itemByCode(u"dep-03"_s, green);
    const CargoItem y = itemByCode(u"dep-03"_s, yellow);
    EXPECT_TRUE(sameColour(meanColour(run(repo()->cargoPhoto(g.id))), QColor(30, 170, 40)));
    EXPECT_TRUE(sameColour(meanColour(run(repo()->cargoPhoto(y.id))), QColor(220, 200, 20)));
    EXPECT_EQ(y.quantity, 3);
}

TEST_F(HoldScreenTest, OfflineWithTheDrawerKnownClosedNothingIsQueued) {
    signIn(u"ADJ-CG1"_s, u"6925"_s); // a station chief whose drawer is closed
    HoldScreen* screen = show(u"dep-03"_s);
    ASSERT_TRUE(waitUntil([&] {
        const auto cash = office.scope.read(cashProvider);
        return cash.hasValue() && !cash.isLoading();
    }));
    ownerWithoutTicket(screen, u"Awa Traoré"_s);
    addLine(screen, u"rt-val"_s);
    office.server().stop();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"Votre caisse est fermée. Ouvrez-la quand le réseau revient."_s));
    EXPECT_TRUE(window->toast()->isError());
    EXPECT_TRUE(office.scope.read(outboxProvider).cargo.isEmpty());
    ASSERT_EQ(screen->lines().size(), 1);
    ASSERT_TRUE(screen->lines()[0].keys) << "the keys stay for the next attempt";
    EXPECT_EQ(screen->ownerName(), u"Awa Traoré"_s);
}

TEST_F(HoldScreenTest, TypedPricesAndArticlesAreQueuedWithTheirLabelAndPrice) {
    signIn(u"DIR-001"_s, u"7036"_s);
    run(office.scope.read(directionRepositoryProvider)->setCargoFreePrice(true));
    signIn();
    ASSERT_TRUE(office.scope.read(agentProvider).cargoFreePrice);
    HoldScreen* screen = show(u"dep-03"_s);
    ownerWithoutTicket(screen, u"Awa Traoré"_s, u"  "_s);
    addLine(screen, u"rt-sac"_s); // the grid's price
    // The grid's rate at a price of the agent's.
    click(findByName<QWidget>(screen, u"addItem"_s));
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
    QTest::qWait(300);
    auto* form = topSheet()->findChild<HoldItemForm*>();
    click(form->findChild<QWidget*>(u"rate:rt-val"_s));
    type(form->priceField(), u"1200"_s);
    click(form->doneButton());
    ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));
    // An article the grid does not have.
    click(findByName<QWidget>(screen, u"addItem"_s));
    ASSERT_TRUE(waitUntil([&] { return topSheet() != nullptr; }));
    QTest::qWait(300);
    form = topSheet()->findChild<HoldItemForm*>();
    click(form->otherRow());
    type(form->labelField(), u"Glacière"_s);
    type(form->priceField(), u"3000"_s);
    click(form->doneButton());
    ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));
    EXPECT_TRUE(findByName<QWidget>(screen, u"line:1"_s) &&
                showsText(findByName<QWidget>(screen, u"line:1"_s), u"1 × Valise"_s));

    office.server().stop();
    click(screen->registerButton());
    ASSERT_TRUE(waitToast(u"Hors ligne : 3 bagage(s)"_s, 20000));
    const QList<PendingCargo> q = office.scope.read(outboxProvider).cargo;
    ASSERT_EQ(q.size(), 3);
    EXPECT_FALSE(q[0].free);
    EXPECT_EQ(q[0].rateId, u"rt-sac"_s);
    EXPECT_TRUE(q[1].free);
    EXPECT_EQ(q[1].rateId, u"rt-val"_s);
    EXPECT_EQ(q[1].unitPrice, 1200);
    EXPECT_TRUE(q[2].free);
    EXPECT_EQ(q[2].rateId, std::nullopt);
    EXPECT_EQ(q[2].label, u"Glacière"_s);
    EXPECT_EQ(q[2].unitPrice, 3000);
    EXPECT_EQ(q[0].ownerPhone, std::nullopt) << "a blank phone is queued as none";
    EXPECT_EQ(q[0].ticketCode, std::nullopt);
}

} // namespace
