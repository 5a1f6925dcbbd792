// The transfer banner against the stand-in: who sees it, on which departures, its two looks,
// and how it follows the loading of the coach.

#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "features/mail/transfer_banner.h"
#include "mail/mail_fixture.h"

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

Departure departureOf(Office& office, const QString& id) {
    return run(office.repo()->departure(id));
}

// The banner in a window, once its proposal has had time to load.
struct Shown {
    // The result of the wait is dropped on purpose: a banner that stays empty uses up the whole of
    // waitMs and the test goes on, so the hidden cases can share this helper with the shown ones.
    Shown(Office& office, const Departure& d, int waitMs = 3000)
        : window(1100, 300) {
        banner = new TransferBanner(office.scope, d);
        window.setContent(banner);
        waitUntil([&] { return !banner->title().isEmpty(); }, waitMs);
    }
    TestWindow window;
    TransferBanner* banner;
};

TEST(TransferBanner, ReadyParcelsLaterOnesAndTheLoadButton) {
    Office office(u"ADJ-M01"_s, u"5814"_s);
    const Departure d7 = departureOf(office, u"dep-07"_s); // Korhogo, via Bouaké, loading
    const ParcelProposal p = run(office.repo()->parcelProposal(d7.id));
    // These sizes must hold before going on, as ready[0] and ready[1] are indexed further down.
    ASSERT_EQ(p.ready.size(), 2);
    ASSERT_EQ(p.later.size(), 1);
    ASSERT_EQ(p.loaded, 0);
    Shown shown(office, d7);
    EXPECT_EQ(shown.banner->title(), u"2 colis prêt(s) pour ce car"_s);
    EXPECT_EQ(shown.banner->line(),
              u"1 à envoyer plus tard · destination sur la ligne, heure de départ atteinte"_s);
    shown.window.shoot(u"transfer-banner-ready.png"_s);
    ASSERT_NE(shown.banner->loadButton(), nullptr);
    click(shown.banner->loadButton());
    EXPECT_EQ(office.navigator->last(), u"/departures/dep-07/mail-load"_s);

    // Loaded by a scan elsewhere: the banner follows its proposal.
    run(office.repo()->scanLoad(d7.id, p.ready[0].code));
    // The scan went through the repository and not through the banner, so the proposal is
    // invalidated here to have it read again.
    office.scope.invalidate(parcelProposalProvider(d7.id));
    // Waiting for a non-empty title would pass at once on the old "2 colis" text, so the wait is
    // for the new count.
    ASSERT_TRUE(waitUntil([&] { return shown.banner->title().startsWith(u"1 colis"_s); }));
    EXPECT_EQ(shown.banner->line(), u"1 déjà chargé(s) · 1 à envoyer plus tard · destination sur "
                                    u"la ligne, heure de départ atteinte"_s);

    // Everything ready is loaded: only the held-back parcel is left, without a button.
    run(office.repo()->scanLoad(d7.id, p.ready[1].code));
    office.scope.invalidate(parcelProposalProvider(d7.id));
    ASSERT_TRUE(
        waitUntil([&] { return shown.banner->title() == u"Aucun colis prêt pour l’instant"_s; }));
    // With no parcel ready, the line keeps its counts but drops the ending about the destination
    // and the departure time.
    EXPECT_EQ(shown.banner->line(), u"2 déjà chargé(s) · 1 à envoyer plus tard"_s);
    EXPECT_EQ(shown.banner->loadButton(), nullptr);
    shown.window.shoot(u"transfer-banner-later.png"_s);
}

TEST(TransferBanner, NothingLeftButLoadedParcelsShowsNothing) {
    Office office(u"ADJ-M01"_s, u"5814"_s);
    const Departure d3 = departureOf(office, u"dep-03"_s); // Man
    const ParcelProposal p = run(office.repo()->parcelProposal(d3.id));
    ASSERT_EQ(p.ready.size(), 1);
    ASSERT_TRUE(p.later.isEmpty());
    // Loaded before the banner exists, so the first proposal it reads already has nothing ready
    // and nothing for later.
    run(office.repo()->scanLoad(d3.id, p.ready[0].code));
    Shown shown(office, d3);
    EXPECT_TRUE(shown.banner->isHidden());
    EXPECT_TRUE(shown.banner->title().isEmpty());
}

TEST(TransferBanner, ClosedDeparturesAndOtherRolesAskNothing) {
    struct Case {
        const char* who;
        QString matricule, pin, departure;
    };
    // The first two cases change the agent on dep-07, which does show a banner to ADJ-M01; the
    // last two keep that agent and change the departure.
    for (const Case& c : {Case{"controller", u"ADJ-C01"_s, u"3692"_s, u"dep-07"_s},
                          Case{"direction", u"DIR-001"_s, u"7036"_s, u"dep-07"_s},
                          Case{"departed coach", u"ADJ-M01"_s, u"5814"_s, u"dep-02"_s},
                          Case{"cancelled coach", u"ADJ-M01"_s, u"5814"_s, u"dep-06"_s}}) {
        SCOPED_TRACE(c.who);
        Office office(c.matricule, c.pin);
        const Departure d = departureOf(office, c.departure);
        // Set after the departure is read and before the banner is built, so that read is not
        // taken for one of the banner's.
        office.mark();
        // No title is expected, so each case waits its full 500 ms, about two seconds for the
        // four.
        Shown shown(office, d, 500);
        EXPECT_TRUE(shown.banner->isHidden());
        // A hidden banner could also come from an empty proposal; the absence of calls shows that
        // none was requested.
        EXPECT_TRUE(callsTo(office, u"GET"_s, u"/parcels/proposal"_s).isEmpty());
    }
}

TEST(TransferBanner, FollowsItsDepartureByIdAndHidesWhenItLeaves) {
    Office office(u"ADJ-CG1"_s, u"6925"_s);
    TestWindow window(1100, 300);
    auto* banner = new TransferBanner(office.scope, u"dep-07"_s);
    window.setContent(banner);
    ASSERT_TRUE(waitUntil([&] { return !banner->title().isEmpty(); }));
    // Only this local copy changes status; the server still has dep-07 as it was, so the banner
    // can learn of it from setDeparture alone.
    Departure gone = departureOf(office, u"dep-07"_s);
    gone.status = DepartureStatus::parti;
    banner->setDeparture(gone);
    // Checked without a wait: setDeparture has to hide the banner before it returns.
    EXPECT_TRUE(banner->isHidden());
}

TEST(TransferBanner, LooksInEachLayoutAndTheme) {
    Office office(u"ADJ-M01"_s, u"5814"_s);
    const Departure d7 = departureOf(office, u"dep-07"_s);
    shootEach(
        u"transfer-banner"_s,
        [&]() -> QWidget* {
            auto* b = new TransferBanner(office.scope, d7);
            // Waits inside the builder, so the banner is handed over with its text loaded and not
            // while still empty.
            waitUntil([&] { return !b->title().isEmpty(); }, 3000);
            return b;
        },
        240);
}

} // namespace
