// The banner over the pages of a signed-in agent counts and shows as being sent only what this
// session sends: a sale queued by another agent on this device goes out under that agent, and
// only the outbox sheet lists it.

#include "core/identifiers.h"
#include "core/locations.h"
#include "core/offline/offline_banner.h"
#include "core/offline/outbox.h"
#include "core/offline/outbox_sheet.h"
#include "core/printing/ticket_printer.h"
#include "core/session.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

using namespace ovra;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

PendingSale queuedBy(const QString& agentId, const QString& passenger, const QString& seat) {
    PendingSale s;
    s.clientId = newClientId();
    s.key = newKey();
    s.departureId = u"dep-04"_s;
    s.departureTitle = u"Adjamé → Bouaké 10:00"_s;
    s.seat = seat;
    s.destination = u"Bouaké"_s;
    s.passengerName = passenger;
    s.code = newCode();
    s.soldAt = QDateTime::currentDateTime();
    s.amount = 6500;
    s.agentId = agentId;
    return s;
}

TEST(OutboxBanner, CountsAndSendsOnlyWhatThisSessionSendsWhileTheSheetListsAll) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    ASSERT_NE(f.open<QWidget>(loc::departures()), nullptr);
    auto* banner = f.window->shell()->findChild<OfflineBanner*>();
    ASSERT_NE(banner, nullptr);
    const QString me = f.scope.read(agentProvider).id;
    const std::shared_ptr<Outbox> outbox = f.scope.notifier(outboxProvider);

    // Another agent's sale, kept on this device.
    run(outbox->add(queuedBy(u"ag-another-agent"_s, u"Koffi Yao"_s, u"31"_s)));
    outbox->reachable(false);
    drainEvents();
    // Whatever the line, nothing of this session is counted.
    EXPECT_FALSE(banner->look().text.contains(u"1 opération(s)"_s))
        << banner->look().text.toStdString();

    // The server answers again: nothing of this session to send, nothing said to be sent.
    outbox->reachable(true);
    drainEvents();
    EXPECT_FALSE(banner->isVisible()) << banner->look().text.toStdString();
    EXPECT_FALSE(banner->showsProgress());
    EXPECT_FALSE(f.scope.read(outboxProvider).syncing);
    ASSERT_EQ(f.scope.read(outboxProvider).sales.size(), 1) << "it waits for its agent";

    // Offline again, the sheet behind the banner still lists the other agent's sale. A load the
    // screen started may still answer meanwhile and say the server is back: said again then.
    ASSERT_TRUE(waitUntil([&] {
        outbox->reachable(false);
        return banner->isVisible();
    }));
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
    OutboxSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        SheetRoute* top = OverlayHost::of(f.window.get())->topRoute();
        sheet = top ? top->findChild<OutboxSheet*>() : nullptr;
        return sheet != nullptr;
    }));
    drainEvents();
    EXPECT_EQ(sheet->findChildren<QWidget*>(u"waitingCard"_s).size(), 1);
    f.shoot(f.window.get(), u"outbox-another-agents-sale"_s);
    QTest::keyClick(OverlayHost::of(f.window.get())->topRoute(), Qt::Key_Escape);
    drainEvents();

    // A sale of this agent counts.
    run(outbox->add(queuedBy(me, u"Aya Kouassi"_s, u"32"_s)));
    outbox->reachable(false);
    drainEvents();
    // Kept, or being sent as the server answers meanwhile: one operation of this session.
    EXPECT_TRUE(banner->look().text.contains(u" 1 opération(s)"_s))
        << banner->look().text.toStdString();
}

// The sheet names the agent whose items wait for a sign-in on this device (so that a chief
// can call them back), offers to send only what this session may send, and says what it did.
TEST(OutboxBanner, TheSheetSaysWhoseItemsWaitAndSendsOnlyThisSessionsOnes) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    const QString me = f.scope.read(agentProvider).id;
    const std::shared_ptr<Outbox> outbox = f.scope.notifier(outboxProvider);
    const QString koffi = u"Koffi Kouamé (ADJ-G07)"_s;
    PendingSale theirs = queuedBy(u"ag-another-agent"_s, u"Awa Koné"_s, u"31"_s);
    theirs.agentLabel = koffi;
    PendingSale theirsRefused = queuedBy(u"ag-another-agent"_s, u"Yao Kan"_s, u"30"_s);
    theirsRefused.agentLabel = koffi;
    theirsRefused.error = u"Place déjà vendue sur ce départ."_s;
    run(outbox->add(theirs));
    run(outbox->add(theirsRefused));

    auto* sheet = new OutboxSheet(f.scope);
    openAppSheet(f.window.get(), [sheet] { return sheet; });
    drainEvents();
    const auto others = sheet->findChildren<RichLabel*>(u"othersWaiting"_s);
    ASSERT_EQ(others.size(), 1);
    EXPECT_EQ(others[0]->text(), u"2 opération(s) de "_s + koffi +
                                     u" attendent sa connexion sur ce poste : seule sa session "
                                     u"les envoie (sa caisse)."_s);
    const auto notes = sheet->findChildren<RichLabel*>(u"itemNote"_s);
    ASSERT_EQ(notes.size(), 2);
    for (RichLabel* note : notes)
        EXPECT_EQ(note->text(), u"À envoyer par "_s + koffi +
                                    u" : part à sa prochaine connexion sur ce poste."_s);
    EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "nothing of this session's to send";
    f.shoot(f.window.get(), u"outbox-sheet-another-agents-items"_s);

    // One of this session's, refused earlier: the button sends it, and says so.
    PendingSale mine = queuedBy(me, u"Aya Kouassi"_s, u"46"_s);
    mine.departureId = u"dep-03"_s; // boarding, seats from 36 free
    mine.destination = u"Daloa"_s;
    mine.error = u"Une erreur est survenue. Réessayez."_s;
    run(outbox->add(mine));
    drainEvents();
    ASSERT_TRUE(sheet->sendButton()->isEnabled());
    sheet->sendButton()->click();
    const QPointer<OutboxSheet> open = sheet;
    QString told;
    ASSERT_TRUE(waitUntil([&] {
        SnackBar* bar = open ? OverlayHost::of(open)->currentToast() : nullptr;
        told = bar ? bar->message() : QString();
        return told == u"1 opération(s) envoyée(s)"_s;
    })) << told.toStdString()
        << (open ? "" : " (the sheet is gone)");
    const OutboxState after = f.scope.read(outboxProvider);
    ASSERT_EQ(after.sales.size(), 2) << "the other agent's wait for their agent";
    EXPECT_EQ(after.sales[0].clientId, theirs.clientId);
    EXPECT_FALSE(after.sales[0].error);
    EXPECT_EQ(after.sales[1].error, theirsRefused.error);
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
}

// The share of a session: its agent's items and those stored before agents were recorded;
// outside a session, all of them.
TEST(OutboxBanner, TheShareOfASessionIsItsAgentsItemsAndTheUnownedOnes) {
    OutboxState s;
    s.sales = {queuedBy(u"a"_s, u"A"_s, u"1"_s), queuedBy(u"b"_s, u"B"_s, u"2"_s),
               queuedBy(u"a"_s, u"C"_s, u"3"_s)};
    s.sales[2].agentId.reset();
    PendingCargo mine;
    mine.agentId = u"a"_s;
    PendingCargo theirs;
    theirs.agentId = u"b"_s;
    s.cargo = {theirs, mine};
    const OutboxState a = sessionShare(s, u"a"_s);
    ASSERT_EQ(a.sales.size(), 2);
    EXPECT_EQ(a.sales[0].passengerName, u"A"_s);
    EXPECT_EQ(a.sales[1].passengerName, u"C"_s);
    ASSERT_EQ(a.cargo.size(), 1);
    EXPECT_EQ(a.cargo[0].agentId, u"a"_s);
    EXPECT_EQ(sessionShare(s, u"b"_s).waiting(), 3);
    EXPECT_EQ(sessionShare(s, std::nullopt), s);
}

} // namespace
