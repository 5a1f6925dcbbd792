/*
 * Checks how operations kept on the device while offline are told to the agent, in a banner and in
 * a sheet. Builder functions make OutboxState values that go to bannerLookFor or, through
 * showState, into real widgets without a server. The OfflineAgainstStandin tests instead sign in
 * over a server they stop and start: a failed request brings the banner and tick() takes it away.
 * The last tests reprint a ticket from the sheet to recording printers. The theme belongs to the
 * whole process, so tests that change it set it back to light at their end.
 */
#include "app/page_stack.h"
#include "core/offline/offline_banner.h"
#include "core/offline/outbox_sheet.h"
#include "core/printing/escpos.h"
#include "core/theme/icons.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"
#include "printing/fake_powershell.h"
#include "support/frame_fixture.h"
#include "support/print_fixtures.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The identifiers come from the seat: seat 9 gives client id "c-9", key "k-9" and code "TK-9". Two
// sales in one state therefore need different seats, and a test can name a sale by its id. A sale
// with an error counts as refused, one without as waiting.
PendingSale sale(const QString& name, const QString& seat, std::optional<QString> error = {}) {
    PendingSale s;
    s.clientId = u"c-"_s + seat;
    s.key = u"k-"_s + seat;
    s.departureId = u"D1"_s;
    s.departureTitle = u"Adjamé → Bouaké 07:30"_s;
    s.seat = seat;
    s.destination = u"Bouaké"_s;
    s.passengerName = name;
    s.code = u"TK-"_s + seat;
    // A fixed date and time, here and in the other builders, keeps texts and pictures the same
    // from one run to the next.
    s.soldAt = QDateTime(QDate(2026, 12, 15), QTime(7, 5));
    s.amount = 6000;
    s.error = std::move(error);
    return s;
}

// Every call gives the same client id, "cg-1". That is enough where items are just counted, but
// not for a test that has to tell two of them apart.
PendingCargo cargo(std::optional<QString> error = {}) {
    PendingCargo c;
    c.clientId = u"cg-1"_s;
    c.departureTitle = u"Adjamé → Bouaké 07:30"_s;
    c.label = u"Valise"_s;
    c.destination = u"Bouaké"_s;
    c.ownerName = u"Moussa Traoré"_s;
    c.code = u"BG-4821"_s;
    c.unitPrice = 1500;
    c.quantity = 2;
    c.recordedAt = QDateTime(QDate(2026, 12, 15), QTime(7, 12));
    c.error = std::move(error);
    return c;
}

// A ticket whose code changed from KEL-AAAAA to KEL-BBBBB, along with the receipt to print again.
// The receipt carries the new code, so that is the one a reprint must show.
CodeChange recoded(const QString& passenger) {
    Receipt r;
    r.code = u"KEL-BBBBB"_s;
    r.seat = u"9"_s;
    r.passengerName = passenger;
    r.destination = u"Bouaké"_s;
    r.companyName = u"UTB"_s;
    r.amount = 6000;
    r.departureAt = QDateTime(QDate(2026, 12, 15), QTime(7, 30));
    // One hour before departure: 07:30 less 3600 s is 06:30 on the same day.
    r.issuedAt = r.departureAt.addSecs(-3600);
    return CodeChange{u"KEL-AAAAA"_s, passenger, u"KEL-BBBBB"_s, r};
}

// Fills the parts most states here need. Changed codes, unreadable entries, sales waiting for the
// server and the syncing mark keep their defaults, and a test sets them afterwards.
OutboxState stateOf(QList<PendingSale> sales, QList<PendingCargo> items, bool online,
                    QList<SeatMove> moved = {}) {
    OutboxState s;
    s.sales = std::move(sales);
    s.cargo = std::move(items);
    s.online = online;
    s.moved = std::move(moved);
    return s;
}

// One state can hold several things to tell, and the banner has room for one. The cases mix them
// to fix which wins: unreadable entries over a changed code and a moved seat, a refusal over a
// moved seat, a changed code over a moved seat, and a moved seat over being offline.
TEST(OfflineBanner, StateDecidesTextToneAndIconInOrder) {
    const SeatMove move{u"12"_s, u"Awa Koné"_s, u"14"_s};
    struct Case {
        const char* what;
        OutboxState state;
        bool visible;
        QString text;
        Tone tone;
        char16_t icon;
    };
    // The counts in the texts come from the state: one sale and one bag make "Envoi de 2
    // opération(s)". In the refusal case the three waiting bags are left out, and just the one
    // refused sale is counted.
    const Case cases[] = {
        {"online and empty", stateOf({}, {}, true), false, {}, Tone::neutral, 0},
        {"offline and empty", stateOf({}, {}, false), true,
         u"Hors ligne. Vous pouvez continuer : billets et bagages seront envoyés au retour du "
         u"réseau."_s,
         Tone::warning, icons::noNetwork},
        {"refusal wins over waiting items",
         stateOf({sale(u"A"_s, u"3"_s, u"Place déjà vendue"_s)}, {cargo(), cargo(), cargo()}, true,
                 {move}),
         true, u"1 opération(s) hors ligne refusée(s) par le serveur. Voir le détail."_s,
         Tone::danger, icons::errorAlert},
        {"one moved seat", stateOf({sale(u"B"_s, u"4"_s)}, {}, false, {move}), true,
         u"Place changée pour Awa Koné : 12 → 14 (place prise pendant la coupure)."_s,
         Tone::warning, icons::seat},
        {"unreadable stored operations come before the rest",
         [&] {
             // Built in a function called on the spot, because stateOf has no parameters for
             // unreadable entries and changed codes.
             OutboxState st = stateOf({sale(u"B"_s, u"4"_s)}, {}, true, {move});
             st.setAside = {u"outbox_sales_unreadable_1"_s};
             st.recoded = {recoded(u"Awa Koné"_s)};
             return st;
         }(),
         true, u"Des opérations enregistrées n’ont pas pu être lues. Voir le détail."_s,
         Tone::danger, icons::errorAlert},
        {"one changed code before moved seats",
         [&] {
             OutboxState st = stateOf({}, {}, true, {move});
             st.recoded = {recoded(u"Awa Koné"_s)};
             return st;
         }(),
         true, u"Code changé pour Awa Koné : KEL-AAAAA → KEL-BBBBB"_s, Tone::warning,
         icons::printer},
        {"two changed codes",
         [&] {
             OutboxState st = stateOf({}, {}, true);
             st.recoded = {recoded(u"Awa Koné"_s), recoded(u"Koffi Yao"_s)};
             return st;
         }(),
         true, u"2 codes de ticket changés pendant la coupure. Voir le détail."_s, Tone::warning,
         icons::printer},
        {"two moved seats", stateOf({}, {}, true, {move, move}), true,
         u"2 places changées pendant la coupure. Voir le détail."_s, Tone::warning, icons::seat},
        {"sending", stateOf({sale(u"B"_s, u"4"_s)}, {cargo()}, true), true,
         u"Envoi de 2 opération(s) faite(s) hors ligne…"_s, Tone::info, icons::retry},
        {"offline with waiting items", stateOf({sale(u"B"_s, u"4"_s)}, {}, false), true,
         u"Hors ligne · 1 opération(s) gardée(s) sur cet appareil."_s, Tone::warning,
         icons::noNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BannerLook look = bannerLookFor(c.state);
        EXPECT_EQ(look.visible, c.visible);
        EXPECT_EQ(look.text, c.text);
        // A hidden banner has no tone or icon that matters, so the neutral tone and the 0 of the
        // first case are mere fillers.
        if (c.visible) {
            EXPECT_EQ(look.tone, c.tone);
            EXPECT_EQ(look.icon, c.icon);
        }
    }
}

// The pair is the text and whether it is shown as a problem. Fields left out of the braces keep
// their defaults, so each line describes a run in which one thing happened.
TEST(OutboxSheet, RunMessageTellsRefusalsFromTheMissingNetwork) {
    EXPECT_EQ(OutboxSheet::runMessage({.sent = 2, .ran = true}),
              std::make_pair(u"2 opération(s) envoyée(s)"_s, false));
    EXPECT_EQ(OutboxSheet::runMessage({.offline = true, .ran = true}),
              std::make_pair(u"Toujours pas de réseau"_s, true));
    EXPECT_EQ(OutboxSheet::runMessage({.refused = 1, .ran = true}),
              std::make_pair(u"1 opération(s) refusée(s) par le serveur. Voir le détail."_s, true));
}

// The toast says what the run did, whatever mix it met, and never blames the network for
// what it did not do.
TEST(OutboxSheet, RunMessageTellsEachThingTheRunDid) {
    // A default result has ran false: no run took place because there was nothing to send, which
    // is not a problem.
    EXPECT_EQ(OutboxSheet::runMessage({}),
              std::make_pair(u"Rien à envoyer pour votre session."_s, false));
    EXPECT_EQ(OutboxSheet::runMessage({.waitingForServer = 3, .ran = true}),
              std::make_pair(u"Le serveur ne répond pas pour l’instant : 3 opération(s) en "
                             u"attente du serveur, nouvel essai automatique."_s,
                             true));
    // Once something was sent the flag is false, even with a refusal and a wait beside it. With
    // nothing sent, the same refusal alone gives true. The parts are listed in order: sent,
    // refused, waiting.
    EXPECT_EQ(
        OutboxSheet::runMessage({.sent = 2, .refused = 1, .waitingForServer = 1, .ran = true}),
        std::make_pair(u"2 opération(s) envoyée(s) · 1 opération(s) refusée(s) · 1 opération(s) "
                       u"en attente du serveur, nouvel essai automatique"_s,
                       false));
    EXPECT_EQ(OutboxSheet::runMessage({.sent = 1, .offline = true, .ran = true}),
              std::make_pair(u"1 opération(s) envoyée(s) · puis la connexion a coupé"_s, false));
    EXPECT_EQ(OutboxSheet::runMessage({.signedOut = true, .ran = true}),
              std::make_pair(u"Session terminée : reconnectez-vous pour envoyer la suite"_s, true));
}

// A scope of its own with preferences in a temporary folder and tokens in memory.
struct LocalScope {
    // The folder is declared first because members are built in this order and destroyed in
    // reverse: the preferences need it to open their file, and it is removed after the scope and
    // the preferences are gone.
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs = SettingsPrefs::open(dir.filePath(u"p.ini"_s));
    state::ProviderScope scope{{prefsProvider.overrideWithValue(prefs),
                                tokenStoreProvider.overrideWithValue(std::make_shared<TokenStore>(
                                    std::make_shared<MemorySecretStore>()))}};
};

SeatMove movedSeat() {
    return {u"12"_s, u"Awa Koné"_s, u"14"_s};
}

// Offline with a moved seat, a refused sale, a sale waiting for the server, and a hold item.
OutboxState busyState() {
    // The sale on seat 3 carries an error and is the refused one; the sale on seat 9 and the bag
    // are waiting.
    OutboxState s = stateOf({sale(u"Koffi Yao"_s, u"3"_s, u"Place déjà vendue sur ce départ."_s),
                             sale(u"Aya N’Guessan"_s, u"9"_s)},
                            {cargo()}, false, {movedSeat()});
    // Matches the client id that sale() makes for seat 9, so that sale waits for the server while
    // the bag waits without this mark.
    s.waitingForServer = {u"c-9"_s};
    return s;
}

class OfflineAgainstStandin : public ::testing::Test {
protected:
    // The server is started once and shared by the tests of this class. A test that stops it has
    // to start it again, or the next one finds no server to sign in to.
    static void SetUpTestSuite() { standin = new Standin({u"--authorize-all-devices"_s}); }
    static void TearDownTestSuite() {
        delete standin;
        standin = nullptr;
    }
    static Standin* standin;
};
Standin* OfflineAgainstStandin::standin = nullptr;

// An ASSERT in here leaves this function and not the test that called it, so a caller that cannot
// go on without a shell has to check for a fatal failure itself.
void signIn(FrameFixture& f, const QString& matricule, const QString& pin) {
    ASSERT_TRUE(waitUntil([&] { return f.login() != nullptr; }));
    run(f.scope.notifier(sessionProvider)->login(matricule, pin));
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
}

TEST_F(OfflineAgainstStandin, BannerAppearsWhenTheServerStopsAnsweringAndLeavesWhenItAnswers) {
    FrameFixture f(*standin, {1280, 800});
    signIn(f, u"ADJ-G02"_s, u"2581"_s);
    auto* banner = f.window->shell()->findChild<OfflineBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    standin->stop();
    // Stopping the server changes nothing on the screen by itself. It takes a request that fails
    // to show that the link is gone, and this call is made for that failure.
    EXPECT_ANY_THROW(run(f.scope.read(opsRepositoryProvider)->departures(u"2026-12-15"_s)));
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->look().tone, Tone::warning);
    EXPECT_TRUE(banner->look().text.startsWith(u"Hors ligne. "_s));
    f.shoot(f.window.get(), u"banner_offline_expanded_light"_s);

    // The sheet, from a tap on the strip.
    QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
    ASSERT_TRUE(waitUntil([&] { return f.window->findChild<OutboxSheet*>() != nullptr; }));
    auto* sheet = f.window->findChild<OutboxSheet*>();
    // Nothing was recorded while offline, so the sheet shows its empty state, and the send button
    // has nothing to work on.
    EXPECT_TRUE(sheet->findChild<QWidget*>(u"allSent"_s));
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    // Lets the sheet's entrance end, so that the picture shows it at rest.
    QTest::qWait(350);
    f.shoot(f.window.get(), u"outbox_sheet_offline_empty"_s);
    dismissSheet(sheet);

    standin->start();
    run(f.scope.notifier(outboxProvider)->tick()); // the periodic probe, without waiting 15 s
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
}

// The link drops and comes back under an agent about to tap a departure: the banner shows in
// a place kept for it, and the page under the pointer stays where it was, in both layouts
// that show it above the pages.
TEST_F(OfflineAgainstStandin, TheBannerComingAndGoingMovesNothingUnderThePointer) {
    for (const QSize size : {QSize(1280, 800), QSize(360, 800)}) {
        SCOPED_TRACE(size.width());
        FrameFixture f(*standin, size);
        signIn(f, u"ADJ-G02"_s, u"2581"_s);
        // Stops here when signing in failed, because the next line uses the shell.
        if (::testing::Test::HasFatalFailure())
            return;
        auto* banner = f.window->shell()->findChild<OfflineBanner*>();
        ASSERT_TRUE(banner);
        QWidget* page = nullptr;
        // The assignment inside the condition is meant: the wait ends when the page on top is not
        // null and leaves it in page.
        ASSERT_TRUE(waitUntil([&] { return (page = f.window->shell()->pages()->top()); }));
        drainEvents(5);
        // Position in the window together with size, so a page that is pushed down and one that is
        // made smaller both count as moved.
        const auto placeOfPage = [&] {
            return QRect(page->mapTo(f.window.get(), QPoint(0, 0)), page->size());
        };
        const QRect before = placeOfPage();

        standin->stop();
        EXPECT_ANY_THROW(run(f.scope.read(opsRepositoryProvider)->departures(u"2026-12-15"_s)));
        ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
        drainEvents(5);
        EXPECT_EQ(placeOfPage(), before) << "the banner moved the page";
        // An unmoved page is not enough, as a banner laid over it would leave it unmoved too. The
        // two rectangles must not meet.
        EXPECT_FALSE(
            QRect(banner->mapTo(f.window.get(), QPoint(0, 0)), banner->size()).intersects(before))
            << "the banner lies over the page";
        EXPECT_EQ(textsCutOff(banner), QStringList());
        f.shoot(f.window.get(), u"banner_slot_offline_%1"_s.arg(size.width()));

        // The server has to answer again both for the banner to go and for the next size to sign
        // in.
        standin->start();
        run(f.scope.notifier(outboxProvider)->tick());
        ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
        drainEvents(5);
        EXPECT_EQ(placeOfPage(), before) << "the banner's going moved the page";
    }
}

// The sheet takes the height of what it lists, again after each change: the empty state and
// a changed seat are whole, and nothing scrolls while the window has room.
TEST(OutboxSheet, TakesTheHeightOfItsListsAfterEachChange) {
    LocalScope local;
    state::ProviderScope& scope = local.scope;
    const SeatMove move = movedSeat();
    const OutboxState empty = stateOf({}, {}, true);
    const OutboxState moved = stateOf({}, {}, false, {move});
    const OutboxState busy = busyState();
    // Text wraps differently at each width, so the heights are checked again for every width in
    // both themes.
    for (const auto brightness : {Brightness::light, Brightness::dark})
        for (int width : kCheckedWidths) {
            ThemeController::instance().setBrightness(brightness);
            const QString theme = brightness == Brightness::light ? u"light"_s : u"dark"_s;
            for (const auto& [first, name] :
                 {std::pair{busy, "busy first"}, std::pair{empty, "empty first"},
                  std::pair{moved, "moved first"}}) {
                SCOPED_TRACE(std::to_string(width) + ' ' + name + ' ' + theme.toStdString());
                QWidget host;
                host.resize(width, 800);
                host.show();
                auto* sheet = new OutboxSheet(scope);
                // The sheet is made beforehand and handed over by the builder, so the test keeps a
                // pointer to it, while the route gives the frame whose size is checked.
                SheetRoute* route = openAppSheet(&host, [sheet] { return sheet; });
                // The first state varies because a sheet may size itself differently when it opens
                // than when it changes. From "busy first" it goes busy, empty, moved, busy, empty,
                // so the sheet has to shrink and grow again.
                for (const OutboxState& st : {first, empty, moved, busy, empty}) {
                    sheet->showState(st);
                    ASSERT_TRUE(waitUntil(
                        [&] {
                            drainEvents();
                            // The frame may take several rounds of events to reach its new height.
                            // Comparing it with its target tells when it has arrived, without a
                            // fixed pause.
                            return route->frame()->geometry() == route->targetFrameGeometry();
                        },
                        2000));
                    drainEvents(5);
                    VScroll* area = sheet->layoutFrame()->bodyArea();
                    // A scroll range of 0 means the whole content fits, which it must in a window
                    // 800 high.
                    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "scrolls with room left";
                    if (auto* all = sheet->findChild<QWidget*>(u"allSent"_s)) {
                        EXPECT_TRUE(uncut(all, all->rect())) << "Tout est envoyé cut";
                    }
                    for (QWidget* row : sheet->findChildren<QWidget*>(u"movedSeat"_s)) {
                        // A text that wraps needs more height at a small width, so the row is held
                        // to the height it asks for at the width it has.
                        EXPECT_GE(row->height(), row->heightForWidth(row->width()));
                        EXPECT_TRUE(uncut(row, row->rect())) << "moved seat cut";
                    }
                    EXPECT_TRUE(uncut(sheet->sendButton(), sheet->sendButton()->rect()));
                    // The name holds width, theme and kind of state, not the starting state or the
                    // step. Later rounds overwrite the earlier pictures, and three remain for each
                    // width and theme.
                    host.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                         .filePath(u"outbox_sheet_%1_%2_%3%4.png"_s.arg(
                                             QString::number(width), theme,
                                             st.isEmpty() && st.moved.isEmpty() ? u"empty"_s
                                             : st.isEmpty()                     ? u"moved"_s
                                                                                : u"busy"_s,
                                             pixelRatioSuffix())));
                }
                // The sheet is dismissed while its host still exists; the host is destroyed at the
                // end of this round.
                dismissSheet(sheet);
                drainEvents();
            }
        }
    ThemeController::instance().setBrightness(Brightness::light);
}

// A sheet and a banner shown on chosen states, in both themes and two layout classes.
TEST(OutboxSheet, ListsMovedSeatsItemsAndRefusals) {
    LocalScope local;
    state::ProviderScope& scope = local.scope;
    const SeatMove move = movedSeat();
    const OutboxState busy = busyState();
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(brightness);
        const QString theme = brightness == Brightness::light ? u"light"_s : u"dark"_s;
        for (int width : {1100, 400}) {
            QWidget host;
            host.resize(width, 760);
            host.show();
            auto* sheet = new OutboxSheet(scope);
            openAppSheet(&host, [sheet] { return sheet; });
            sheet->showState(busy);
            drainEvents();
            EXPECT_EQ(sheet->findChildren<QWidget*>(u"movedSeat"_s).size(), 1);
            EXPECT_EQ(sheet->findChildren<QWidget*>(u"refusedCard"_s).size(), 1);
            // Two waiting cards: the sale on seat 9 and the bag. The refused sale has a card of
            // another kind and is not counted among them.
            EXPECT_EQ(sheet->findChildren<QWidget*>(u"waitingCard"_s).size(), 2);
            const auto notes = sheet->findChildren<RichLabel*>(u"itemNote"_s);
            // Just one of the two waiting cards has the note, the sale whose id is listed as
            // waiting for the server.
            ASSERT_EQ(notes.size(), 1);
            EXPECT_EQ(notes[0]->text(), u"En attente du serveur : nouvel essai automatique."_s);
            EXPECT_FALSE(sheet->findChild<QWidget*>(u"allSent"_s));
            EXPECT_TRUE(sheet->seenButton()->isVisible());
            // Nobody is signed in here: nothing this session could send.
            EXPECT_FALSE(sheet->sendButton()->isEnabled());
            QTest::qWait(350);
            host.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                 .filePath(u"outbox_sheet_"_s + QString::number(width) + u'_' +
                                           theme + u".png"_s));

            // Only moved seats: no empty state, no card, nothing to send.
            sheet->showState(stateOf({}, {}, true, {move}));
            drainEvents();
            // A moved seat is news the agent has not seen yet, so the sheet must not claim that
            // everything is done, although nothing is left to send.
            EXPECT_FALSE(sheet->findChild<QWidget*>(u"allSent"_s));
            EXPECT_TRUE(sheet->findChildren<QWidget*>(u"waitingCard"_s).isEmpty());
            EXPECT_FALSE(sheet->sendButton()->isEnabled());
            // A separate state for the banner part below. The syncing mark is set by hand because
            // no real run takes place in this test.
            OutboxState syncing = stateOf({sale(u"B"_s, u"4"_s)}, {}, true);
            syncing.syncing = true;
            dismissSheet(sheet);
            drainEvents();

            // The banner on the same states.
            QWidget strip;
            strip.resize(width, 60);
            // Made as a child of strip, which destroys it at the end of the round.
            auto* banner = new OfflineBanner(scope, &strip);
            banner->resize(width, 40);
            strip.show();
            for (const auto& [name, st] : {std::pair{u"refused"_s, busy},
                                           std::pair{u"moved"_s, stateOf({}, {}, true, {move})},
                                           std::pair{u"sending"_s, syncing}}) {
                banner->showState(st);
                // Of the three states just "sending" has the syncing mark, so the progress sign
                // must appear for it and stay away for the other two.
                EXPECT_EQ(banner->showsProgress(), st.syncing);
                // Leaves the strip time to settle on its new look before the picture is taken.
                QTest::qWait(250);
                banner->grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                        .filePath(u"banner_"_s + name + u'_' +
                                                  QString::number(width) + u'_' + theme +
                                                  u".png"_s));
            }
        }
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

// A scope of preferences in a temporary file that prints through a recording service.
struct PrintingScope {
    // Members are built in the order they are declared, not in the order of this list. printing
    // therefore exists before scope takes it, although it is not named as an initialiser here.
    PrintingScope()
        : prefs(SettingsPrefs::open(dir.filePath(u"p.ini"_s)))
        , scope({prefsProvider.overrideWithValue(prefs),
                 tokenStoreProvider.overrideWithValue(
                     std::make_shared<TokenStore>(std::make_shared<MemorySecretStore>())),
                 printingServiceProvider.overrideWithValue(printing)}) {}
    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    // Kept as a member so that tests can read the recorded jobs from the same object the scope
    // prints through.
    std::shared_ptr<FakePrintingService> printing = std::make_shared<FakePrintingService>();
    state::ProviderScope scope;
};

// Stored operations that could not be read and a changed ticket code are told in the sheet until
// seen; the ticket under its new code prints from there.
TEST(OutboxSheet, TellsUnreadableStoredOperationsAndPrintsAChangedCodesTicket) {
    PrintingScope local;
    state::ProviderScope& scope = local.scope;
    const auto& printing = local.printing;
    QWidget host;
    host.resize(900, 760);
    host.show();
    auto* sheet = new OutboxSheet(scope);
    openAppSheet(&host, [sheet] { return sheet; });
    OutboxState st = stateOf({}, {}, true);
    // The entry is a name and not an operation: what could not be read cannot be listed, so the
    // sheet just tells that it is there.
    st.setAside = {u"outbox_sales_unreadable_1"_s};
    st.recoded = {recoded(u"Awa Koné"_s)};
    sheet->showState(st);
    drainEvents();
    EXPECT_TRUE(sheet->findChild<QWidget*>(u"unreadableStored"_s));
    const QList<QWidget*> rows = sheet->findChildren<QWidget*>(u"recodedTicket"_s);
    ASSERT_EQ(rows.size(), 1);
    auto* value = rows[0]->findChild<KeyValue*>();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->valueLabel()->text(), u"Awa Koné : KEL-AAAAA → KEL-BBBBB"_s);
    // Nothing waits to be sent, yet the empty state must stay away as long as there is something
    // the agent has to see.
    EXPECT_FALSE(sheet->findChild<QWidget*>(u"allSent"_s));
    EXPECT_TRUE(sheet->seenButton()->isVisible());
    QTest::qWait(350);
    host.grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                         .filePath(u"outbox_sheet_recoded_unreadable.png"_s));

    auto* reprint = rows[0]->findChild<QAbstractButton*>(u"reprintRecoded"_s);
    ASSERT_TRUE(reprint);
    QTest::mouseClick(reprint, Qt::LeftButton);
    // No printer is chosen, and this test does not mind which road the job takes. It counts both
    // lists together and expects one job in all.
    ASSERT_TRUE(
        waitUntil([&] { return printing->dialogs.size() + printing->directs.size() == 1; }));
    const QString job =
        printing->dialogs.isEmpty() ? printing->directs[0].job : printing->dialogs[0].job;
    // The job is named after the new code; a ticket printed under the old one would no longer
    // match the sale.
    EXPECT_EQ(job, u"Billet KEL-BBBBB"_s);

    // Seen: nothing is left to tell.
    sheet->showState(stateOf({}, {}, true));
    drainEvents();
    EXPECT_FALSE(sheet->findChild<QWidget*>(u"unreadableStored"_s));
    EXPECT_TRUE(sheet->findChildren<QWidget*>(u"recodedTicket"_s).isEmpty());
    EXPECT_TRUE(sheet->findChild<QWidget*>(u"allSent"_s));
    dismissSheet(sheet);
    drainEvents();
}

// The changed code's ticket reprints as a sold ticket prints: painted straight to a serial
// printer's dots, as its PDF to a system printer.
TEST(OutboxSheet, AChangedCodesTicketGoesPaintedToASerialPrinterAndAsItsPdfToASystemPrinter) {
    // Declared before the scope, so the test's program is first on the search path before anything
    // can start PowerShell.
    FakePowerShell ps;
    PrintingScope local;
    const auto settings = local.scope.notifier(printerSettingsProvider);
    run(settings->setRawPrinter({u"COM5"_s, u"MPT-II (COM5)"_s}));
    QWidget host;
    host.resize(900, 760);
    host.show();
    auto* sheet = new OutboxSheet(local.scope);
    openAppSheet(&host, [sheet] { return sheet; });
    OutboxState st = stateOf({}, {}, true);
    const CodeChange change = recoded(u"Awa Koné"_s);
    st.recoded = {change};
    sheet->showState(st);
    drainEvents();
    // The button is looked up at each call, since the sheet may have rebuilt its rows in between.
    // It must be enabled before the click, because a disabled button would ignore it and the test
    // would wait in vain.
    const auto reprint = [&] {
        auto* button = sheet->findChild<QAbstractButton*>(u"reprintRecoded"_s);
        EXPECT_TRUE(waitUntil([&] { return button->isEnabled(); }));
        QTest::mouseClick(button, Qt::LeftButton);
    };
    // Makes the expected ticket anew from the same receipt, with the printer settings in force at
    // the time of the call.
    const auto ticketOf = [&] {
        return run(local.scope.read(ticketPrinterProvider).ticket(*change.receipt));
    };

    reprint();
    ASSERT_TRUE(waitUntil([&] {
        const QList<PowerShellRun> runs = ps.runs();
        qsizetype written = 0;
        for (int n : runs.isEmpty() ? QList<int>() : runs[0].chunks)
            written += n;
        // A run can be seen while its bytes are still being written. The sizes of the chunks must
        // add up to the length of the recorded bytes before these are compared; with no run yet
        // the sum is 0 and the wait goes on.
        return runs.size() == 1 && !runs[0].bytes.isEmpty() && written == runs[0].bytes.size();
    }));
    const QByteArray sent = ps.runs()[0].bytes;
    EXPECT_EQ(ps.runs()[0].port, u"COM5"_s);
    // 576 dots and 80 mm are the measures of the roll the settings start with.
    EXPECT_EQ(sent, rollToEscPos(ticketOf(), 576, 80));
    // The same ticket turned into a PDF and then into dots gives other bytes. This rules out that
    // the serial printer got the ticket by way of a PDF.
    EXPECT_NE(sent, run(pdfToEscPos(ticketOf().toPdf(), 576, 80)));
    EXPECT_TRUE(local.printing->directs.isEmpty() && local.printing->dialogs.isEmpty());

    // Choosing a system printer takes the place of the serial one, so the next reprint has to go
    // the other way with the same sheet still open.
    run(settings->setPrinter(SystemPrinter{u"ipp://guichet/tm20"_s, u"TM-20"_s}));
    reprint();
    ASSERT_TRUE(waitUntil([&] { return local.printing->directs.size() == 1; }));
    EXPECT_EQ(local.printing->directs[0].job, u"Billet KEL-BBBBB"_s);
    const QByteArray pdf = local.printing->directs[0].bytes;
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // Both files are turned into dots before they are compared, because two PDFs of the same page
    // can differ in their bytes, for instance in the creation time.
    EXPECT_EQ(run(pdfToEscPos(pdf, 576, 80)), run(pdfToEscPos(ticketOf().toPdf(), 576, 80)))
        << "the ticket's own PDF";
    // Still the one run from the first reprint: the second did not reach the serial printer as
    // well.
    EXPECT_EQ(ps.runs().size(), 1);
    dismissSheet(sheet);
    drainEvents();
}

} // namespace
