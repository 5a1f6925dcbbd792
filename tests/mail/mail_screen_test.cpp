// The mail counter against the stand-in: counters, tabs, the search that opens a code or lists
// names and phones, the list as a table and as blocks, expected coaches and transfer rows.

#include "core/format.h"
#include "core/locations.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/mail/mail_screen.h"
#include "features/mail/transfer_banner.h"
#include "mail/mail_fixture.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Null when there is no panel, and also when the list is shown as blocks without a table, so
// callers check before reading rows.
DataGrid* listGrid(MailScreen* screen) {
    Panel* panel = screen->listPanel();
    return panel ? panel->findChild<DataGrid*>() : nullptr;
}

// Loaded means that the panel exists and its placeholder rows are gone. An empty result counts as
// loaded too.
bool listLoaded(MailScreen* screen) {
    Panel* panel = screen->listPanel();
    return panel && !panel->findChild<LoadingRows*>();
}

// An empty string stands for no panel or no title, so a comparison fails instead of reading
// through null.
QString listTitle(MailScreen* screen) {
    Panel* panel = screen->listPanel();
    return panel && panel->titleLabel() ? panel->titleLabel()->text() : QString();
}

// Puts the counter alone in a window, without the app around it. `office` supplies the scope, the
// calls made and a navigator that records the locations asked for, so opening a parcel is checked
// by its location and no page follows.
class MailCounter : public ::testing::Test {
protected:
    // May be called again within a test, for instance at another width. It replaces the window and
    // `screen`, so widgets found before that are not to be used after it.
    void open(int width = 1280) {
        window = std::make_unique<TestWindow>(width, 1000);
        screen = new MailScreen(office.scope);
        window->setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return listLoaded(screen); }, 8000));
        // Marked once the list is there: the calls looked up later leave out those of the opening,
        // which is what lets the search test expect exactly one read.
        office.mark();
    }
    // Replaces whatever the box holds and confirms with Return, as an agent would, then lets the
    // events run so that the checks can follow directly.
    void search(const QString& text) {
        TextField* box = screen->searchField();
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        box->lineEdit()->insert(text); // keyClicks knows ASCII only
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        drainEvents();
    }
    // Gives back the code that the server chose, which a test cannot know beforehand.
    QString registerFor(const QString& recipient, const QString& phone) {
        NewParcel p;
        p.toStationId = u"st-bke"_s;
        p.size = ParcelSize::petit;
        p.nature = u"Carton"_s;
        p.senderName = u"Aya Konan"_s;
        p.senderPhone = u"0707111222"_s;
        p.recipientName = recipient;
        p.recipientPhone = phone;
        return run(office.repo()->registerParcel(p)).code;
    }

    // Declared before `window`, hence destroyed after it: the screen was built on this object's
    // scope and must go first.
    Office office{u"ADJ-M01"_s, u"5814"_s};
    std::unique_ptr<TestWindow> window;
    // Put into `window` as its content; the fixture never deletes it itself.
    MailScreen* screen = nullptr;
};

// With `opens` the text must lead to that parcel. Without it the text is searched, and an empty
// `expectedRow` then means that nothing may match. The mark {clarisse} stands for the code of the
// parcel registered at the start of the test.
struct SearchCase {
    const char* name;
    QString typed;
    std::optional<QString> opens; // the parcel opened, or a list of results
    QString expectedRow = {};     // a code the results must hold
};

class MailSearch : public MailCounter, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(MailSearch, OpensAWholeCodeOrListsTheMatches) {
    // Registered before the screen opens, so the call falls before the mark and the parcel is
    // already there for the first list.
    const QString clarisse = registerFor(u"Clarisse Koné"_s, u"0545987654"_s);
    open();
    const SearchCase& c = GetParam();
    // Works on a copy, as replace() changes its string and the parameter is const.
    const QString typed = QString(c.typed).replace(u"{clarisse}"_s, clarisse);
    search(typed);
    if (c.opens) {
        EXPECT_EQ(office.navigator->last(), loc::parcel(*c.opens));
        EXPECT_TRUE(screen->searchField()->text().isEmpty());
        EXPECT_TRUE(screen->searchText().isEmpty());
        // A whole code goes straight to the parcel: the box is emptied, no search is set and the
        // list is not read again.
        EXPECT_TRUE(callsTo(office, u"GET"_s, u"/ops/parcels"_s).isEmpty());
        return;
    }
    // No location at all may have been asked for, not even one left at once.
    EXPECT_TRUE(office.navigator->locations.isEmpty()) << office.navigator->last().toStdString();
    EXPECT_EQ(screen->searchText(), typed.trimmed());
    EXPECT_EQ(screen->searchField()->text(), typed) << "the box keeps what was typed";
    ASSERT_TRUE(waitUntil([&] { return listLoaded(screen); }));
    EXPECT_EQ(listTitle(screen), u"Résultats pour « "_s + typed.trimmed() + u" »"_s);
    EXPECT_EQ(screen->tabs(), nullptr) << "no tabs while searching";
    const QList<QJsonObject> reads = callsTo(office, u"GET"_s, u"/ops/parcels"_s);
    ASSERT_EQ(reads.size(), 1);
    // Only the ends are trimmed: a phone typed as "05 45 98 76 54" is sent with its inner spaces,
    // and finding the number is left to the server.
    EXPECT_EQ(queryValue(reads[0], u"q"_s), typed.trimmed());
    // A search looks through all the parcels, whatever tab was chosen before, so it sends no
    // status.
    EXPECT_EQ(queryValue(reads[0], u"view"_s), u"all"_s);
    EXPECT_EQ(queryValue(reads[0], u"status"_s), QString());
    // Filled in here because the table of cases is built before any parcel is registered.
    const QString row = QString(c.expectedRow).replace(u"{clarisse}"_s, clarisse);
    if (row.isEmpty()) {
        EXPECT_TRUE(showsText(screen, u"Aucun colis ne correspond."_s));
        return;
    }
    DataGrid* grid = listGrid(screen);
    ASSERT_NE(grid, nullptr);
    QStringList codes;
    // The first column holds the code.
    for (const QStringList& r : gridTexts(grid))
        codes << r[0];
    EXPECT_TRUE(codes.contains(row)) << codes.join(u' ').toStdString();
}

// The shape of the text decides, not whether the parcel exists: CL-2222ZZ is opened though
// unknown, while CL-4K7M2QX, one character too long, and a code inside a sentence are searched.
// Spaces around a code and a missing hyphen do not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, MailSearch,
    ::testing::Values(SearchCase{"scannedCode", u"CL-9TXH3B"_s, u"CL-9TXH3B"_s},
                      SearchCase{"typedCodeLowerWithoutHyphen", u"cl4k7m2q"_s, u"CL-4K7M2Q"_s},
                      SearchCase{"typedCodeWithSpaces", u"  cl-m2p6ze "_s, u"CL-M2P6ZE"_s},
                      SearchCase{"unknownCodeStillOpens", u"CL-2222ZZ"_s, u"CL-2222ZZ"_s},
                      SearchCase{"nameClarisse", u"Clarisse"_s, std::nullopt, u"{clarisse}"_s},
                      SearchCase{"fullName", u"Clarisse Koné"_s, std::nullopt, u"{clarisse}"_s},
                      SearchCase{"phoneWithSpaces", u"05 45 98 76 54"_s, std::nullopt,
                                 u"{clarisse}"_s},
                      SearchCase{"nameOfEightLettersWithoutMatch", u"Claudine"_s, std::nullopt},
                      SearchCase{"codeInsideALongerText", u"colis CL-4K7M2Q"_s, std::nullopt},
                      SearchCase{"longerCode", u"CL-4K7M2QX"_s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailCounter, CountersTabsAndClearingTheSearch) {
    open();
    // The ellipsis holds the place of the counters until they are read.
    ASSERT_TRUE(waitUntil([&] { return !showsText(screen, u"…"_s); }));
    // The expected figures are read from the server and not written down, since other tests add
    // parcels to the same data.
    const MailOverview o = run(office.repo()->mailOverview());
    EXPECT_TRUE(showsText(screen, format::thousands(o.toSend())));
    EXPECT_TRUE(showsText(screen, QString::number(o.readyToSend()) + u" prêt(s) à partir"_s));
    EXPECT_TRUE(showsText(screen, u"Port dû à encaisser : "_s + format::money(o.dueToCollect())));
    // With nothing overdue there would be no badge to look for.
    ASSERT_GT(o.overdue(), 0);
    bool late = false;
    for (StatusBadge* b : screen->findChildren<StatusBadge*>())
        late = late || (b->label() == u"+"_s + QString::number(o.overdueDays()) + u" jours"_s &&
                        b->tone() == Tone::danger);
    EXPECT_TRUE(late);

    SegmentedBase* tabs = screen->tabs();
    ASSERT_NE(tabs, nullptr);
    // "En route" adds the parcels going out and those coming in; "Tous" shows no figure.
    EXPECT_EQ(tabs->labels(),
              (QStringList{u"À expédier · "_s + QString::number(o.toSend()),
                           u"En route · "_s + QString::number(o.inTransitOut() + o.incoming()),
                           u"À remettre · "_s + QString::number(o.toDeliver()),
                           u"En souffrance · "_s + QString::number(o.overdue()), u"Tous"_s}));
    EXPECT_EQ(listTitle(screen), u"À expédier"_s);

    // A tab by the keyboard: the list follows with its filter, from page 1.
    screen->setPage(2);
    tabs->setFocus(Qt::TabFocusReason);
    // Two separate keys: the arrow moves the focus, and only Space chooses the tab, so the list is
    // not read for each tab passed over.
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(screen->tab(), MailTab::send) << "the arrow only moves between the tabs";
    QTest::keyClick(tabs, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screen->tab() == MailTab::transit && listLoaded(screen); }));
    EXPECT_EQ(screen->page(), 1);
    EXPECT_EQ(listTitle(screen), u"En route"_s);
    // The page-2 read of the tab left may reach the server after this one, on another
    // connection: the tab's own read is found by its filter.
    const QList<QJsonObject> reads = callsTo(office, u"GET"_s, u"/ops/parcels"_s);
    // Walks backwards to get the latest read with this filter; rend() means that there was none.
    const auto transit = std::find_if(reads.rbegin(), reads.rend(), [](const QJsonObject& r) {
        return queryValue(r, u"status"_s) == u"CHARGE"_s;
    });
    ASSERT_NE(transit, reads.rend());
    EXPECT_EQ(queryValue(*transit, u"view"_s), u"all"_s);
    EXPECT_EQ(queryValue(*transit, u"page"_s), u"1"_s);

    // A search, then Escape: back to the tab chosen before, at page 1.
    search(u"Koné"_s);
    ASSERT_EQ(screen->searchText(), u"Koné"_s);
    // Escape clears the search in the box, and the tabs, absent during a search, come back.
    QTest::keyClick(screen->searchField()->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(screen->searchText().isEmpty());
    EXPECT_EQ(screen->tab(), MailTab::transit);
    ASSERT_NE(screen->tabs(), nullptr);

    // Page 3 of one page size does not hold the same rows as page 3 of another, so changing the
    // size must go back to page 1.
    screen->setPage(3);
    screen->setPageSize(50);
    EXPECT_EQ(screen->page(), 1);
    EXPECT_EQ(screen->query().pageSize, 50);
}

// A counter the server sends in another type reads "—", and the screen and its tabs as usual.
TEST_F(MailCounter, AMistypedCounterShowsADashAndTheRestAsUsual) {
    // Three counters have the wrong type: `toSend` and `overdueDays` are strings and
    // `dueToCollect` is a boolean. The others are proper numbers and must still be shown.
    const QByteArray counters =
        R"({"toSend": "7", "readyToSend": 3, "incoming": 1, "inTransitOut": 2, "toDeliver": 4,
            "dueToCollect": true, "overdue": 2, "overdueDays": "9", "sentToday": 5,
            "deliveredToday": 6})";
    // Armed before the screen opens, and for many requests, so that a second read of the counters
    // does not bring the right ones back.
    office.control(u"/_standin/arm"_s,
                   QJsonDocument(QJsonObject{{u"method"_s, u"GET"_s},
                                             {u"path"_s, u"/v1/ops/parcels/overview"_s},
                                             {u"fault"_s, u"answer"_s},
                                             {u"times"_s, 50},
                                             {u"status"_s, 200},
                                             {u"body"_s, QString::fromUtf8(counters)}})
                       .toJson());
    open();
    ASSERT_TRUE(waitUntil([&] { return !showsText(screen, u"…"_s); }));
    EXPECT_TRUE(showsText(screen, u"—"_s));
    EXPECT_TRUE(showsText(screen, u"3 prêt(s) à partir"_s));
    EXPECT_TRUE(showsText(screen, u"Port dû à encaisser : —"_s));
    EXPECT_TRUE(showsText(screen, u"Aujourd’hui : 5 envoyé(s), 6 remis"_s));
    // The badge stays because `overdue` itself is readable; only its number of days turns into a
    // dash.
    bool late = false;
    for (StatusBadge* b : screen->findChildren<StatusBadge*>())
        late = late || b->label() == u"+— jours"_s;
    EXPECT_TRUE(late);
    ASSERT_NE(screen->tabs(), nullptr);
    // The first tab drops its figure altogether instead of showing a dash, and "En route" still
    // adds up to 3, from 2 going out and 1 coming in.
    EXPECT_EQ(screen->tabs()->labels(),
              (QStringList{u"À expédier"_s, u"En route · 3"_s, u"À remettre · 4"_s,
                           u"En souffrance · 2"_s, u"Tous"_s}));
    EXPECT_TRUE(listLoaded(screen));
}

TEST_F(MailCounter, AParcelHeldUntilAnotherDayShowsTheDay) {
    open();
    const QDateTime tomorrow6 = QDateTime(
        QDate::fromString(office.standinState()[u"today"_s].toString(), Qt::ISODate).addDays(1),
        QTime(6, 0), Qt::UTC);
    const QString mark =
        u"Pas avant "_s + format::shortDate(tomorrow6) + u' ' + format::time(tomorrow6);
    DataGrid* grid = listGrid(screen);
    ASSERT_NE(grid, nullptr);
    bool found = false;
    for (const QStringList& r : gridTexts(grid))
        if (r[0] == u"CL-R5N8WD"_s) {
            found = true;
            EXPECT_EQ(r[5], mark);
        } else {
            // The other rows are checked too: the mark belongs to the held parcel alone.
            EXPECT_FALSE(r[5].startsWith(u"Pas avant"_s)) << r[0].toStdString();
        }
    EXPECT_TRUE(found);
    // The table's status column widens for the date instead of cutting the mark.
    const qreal needed = StatusBadge::measure(mark, true).width();
    // The width is optional and must be set for this column; compared with the measured badge, it
    // shows that the mark fits.
    EXPECT_GE(*grid->columns()[5].width, needed);

    // The compact list shows it beside the payment badge.
    open(400);
    bool badge = false;
    for (StatusBadge* b : screen->findChildren<StatusBadge*>())
        badge = badge || (b->label() == mark && b->tone() == Tone::info);
    EXPECT_TRUE(badge);
}

TEST_F(MailCounter, ACompactBlockOpensOnceFromTheKeyboard) {
    open(400);
    Panel* panel = screen->listPanel();
    ASSERT_NE(panel, nullptr);
    const QList<CodeChip*> chips = panel->findChildren<CodeChip*>();
    ASSERT_FALSE(chips.isEmpty());
    // The block is the direct parent of its code chip, and it is the widget that takes the focus
    // and the keys.
    QWidget* block = chips.front()->parentWidget();
    block->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(block->hasFocus());
    QTest::keyClick(block, Qt::Key_Return);
    // The whole list is compared, so a single key press that opened the parcel twice would fail
    // here.
    ASSERT_EQ(office.navigator->locations, QStringList{loc::parcel(chips.front()->code())});
    // A held key repeats: the parcel is not opened again for each repeat.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // The last argument marks the event as an automatic repeat, which keyClick does not offer.
        // sendEvent delivers it at once, so nothing has to be waited for.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(block, &repeat);
    }
    QTest::keyClick(block, Qt::Key_Space);
    // One opening from Return and one from Space; the two repeats in between added none.
    EXPECT_EQ(office.navigator->locations.size(), 2);
}

TEST_F(MailCounter, ExpectedCoachesLeadToTheirReception) {
    open();
    // The expected coach is read from the same server, so the texts below follow its data.
    const QList<ParcelArrival> arrivals = run(office.repo()->parcelArrivals());
    ASSERT_FALSE(arrivals.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return showsText(screen, u"Cars attendus avec du courrier"_s); }));
    const ParcelArrival& a = arrivals.first();
    // These three are optional, and the lines below read them without asking again.
    ASSERT_TRUE(a.departureId && a.number && a.bus);
    EXPECT_TRUE(showsText(screen, u"Départ "_s + QString::number(*a.number) + u" de "_s +
                                      a.fromName + u" · car "_s + *a.bus));
    QAbstractButton* scan = findButton(screen, u"Scanner et réceptionner ("_s +
                                                   QString::number(a.parcels.size()) + u')');
    ASSERT_NE(scan, nullptr);
    click(scan);
    // The button leads to the reception page of that very coach, found by its departure.
    EXPECT_EQ(office.navigator->last(), loc::mailArrival(*a.departureId));
}

// Works out by its own calls which banners should show, then compares the titles with those on
// screen, in the order of the day's departures.
TEST_F(MailCounter, OpenDeparturesWithReadyParcelsShowTheirBanner) {
    open();
    const QList<Departure> day =
        run(office.repo()->departures(office.scope.read(serviceDayProvider)));
    QStringList expected;
    for (const Departure& d : day) {
        // A departure that is no longer open takes no more parcels, so no banner is expected for
        // it.
        if (!d.status.isOpen())
            continue;
        const ParcelProposal p = run(office.repo()->parcelProposal(d.id));
        if (!p.ready.isEmpty())
            expected << QString::number(p.ready.size()) + u" colis prêt(s) pour ce car"_s;
    }
    // With no banner expected, the comparison would pass on an empty screen.
    ASSERT_FALSE(expected.isEmpty());
    // The titles are gathered afresh at each poll, as the banners may come in one after another.
    ASSERT_TRUE(waitUntil([&] {
        QStringList shown;
        for (TransferBanner* b : screen->findChildren<TransferBanner*>())
            if (b->isVisibleTo(window->widget()))
                shown << b->title();
        return shown == expected;
    }));
    TransferBanner* first = nullptr;
    for (TransferBanner* b : screen->findChildren<TransferBanner*>())
        if (b->isVisibleTo(window->widget()) && !first)
            first = b;
    ASSERT_NE(first, nullptr);
    click(first->loadButton());
    // Which departure comes first depends on the data, so only the end of the location is
    // compared.
    EXPECT_TRUE(office.navigator->last().endsWith(u"/mail-load"_s));
}

// The first part takes pictures of a newly built screen for each layout and theme; the second
// measures the main button and the search box at five widths.
TEST_F(MailCounter, ScreensInEachLayoutAndTheme) {
    registerFor(u"Clarisse Koné"_s, u"0545987654"_s);
    shootEach(
        u"mail-counter"_s,
        [&]() -> QWidget* {
            auto* s = new MailScreen(office.scope);
            waitUntil(
                [&] {
                    // Only banners with a title count. The picture waits for two of them, for the
                    // list and for the counters, so that it does not show a page half loaded.
                    int banners = 0;
                    for (TransferBanner* b : s->findChildren<TransferBanner*>())
                        banners += b->title().isEmpty() ? 0 : 1;
                    return listLoaded(s) && banners >= 2 && !showsText(s, u"…"_s);
                },
                8000);
            return s;
        },
        1400);
    // The main action in view, at each width.
    for (int width : {360, 720, 900, 1280, 1440}) {
        // A window for each width, gone at the end of the turn, so that no layout carries over to
        // the next.
        TestWindow w(width, 800);
        auto* s = new MailScreen(office.scope);
        w.setContent(s);
        ASSERT_TRUE(waitUntil([&] { return listLoaded(s); }));
        QAbstractButton* create = findButton(s, u"Nouvel envoi"_s);
        ASSERT_NE(create, nullptr);
        // The button's rectangle in the coordinates of the window. It must lie wholly inside, so a
        // button partly off the edge fails as well.
        const QRect inWindow(create->mapTo(w.widget(), QPoint()), create->size());
        EXPECT_TRUE(w.widget()->rect().contains(inWindow)) << width;
        EXPECT_GE(s->searchField()->width(), 160) << width;
        // The box has the focus as soon as the page is open, so a code can be read without a click
        // first.
        EXPECT_TRUE(s->searchField()->lineEdit()->hasFocus()) << width;
        w.shoot(u"mail-counter-%1.png"_s.arg(width));
    }
}

} // namespace
