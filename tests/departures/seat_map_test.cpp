/*
 * Checks the seat map from its rules to its pixels. Tables test the kind and the tooltip of a
 * place without a widget; the other tests build a SeatMapView and check its geometry, taps,
 * keyboard path, updates and colours. A map has two parts joined by number, the rows that place
 * the numbers and the seats that give their status, so a number can stand in the layout without a
 * seat. The helpers below build both parts by hand, and the last test takes a map from the server
 * and lays a queued sale over it.
 */
#include "features/departures/seat_map_view.h"
#include "support/office.h"
#include "support/run.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Without a passenger by default, since a seat can be taken with nobody named on it.
Seat seat(const QString& number, const QString& status,
          std::optional<SeatPassenger> passenger = std::nullopt) {
    return Seat{number, status, std::move(passenger)};
}

// The two flags matter most here: with the status they decide the kind of a sold seat. The code is
// the same for everyone because no check reads it.
SeatPassenger passenger(const QString& name, bool online, bool paid,
                        std::optional<QString> destination = std::nullopt) {
    SeatPassenger p;
    p.name = name;
    p.code = QStringLiteral("KEL-0001");
    p.online = online;
    p.paid = paid;
    p.destination = std::move(destination);
    return p;
}

// Rows and seats are not checked against each other, which lets a test leave a number without a
// seat or leave the seats out altogether.
SeatMap mapOf(QList<QList<std::optional<QString>>> rows, QList<Seat> seats) {
    SeatMap m;
    m.rows = std::move(rows);
    for (const Seat& s : seats)
        m.seats.insert(s.number, s);
    return m;
}

// A null cell becomes an empty optional, a blank that still takes up a column: in {"1", "2",
// nullptr, "3"} the place "3" is in column 3.
QList<std::optional<QString>> row(std::initializer_list<const char*> cells) {
    QList<std::optional<QString>> out;
    for (const char* c : cells)
        out.append(c ? std::optional<QString>(QString::fromUtf8(c)) : std::nullopt);
    return out;
}

// The place asked about is "1" throughout. Selection comes before sale, and a balance due comes
// before online: a passenger who booked online without paying gives unpaid. A status that is not
// known counts as sold, so such a place is not shown as free.
TEST(SeatMapView, KindOfAPlaceFirstMatchWins) {
    const struct {
        std::optional<Seat> seat;
        std::optional<QString> selected;
        SeatKind kind;
        const char* why;
    } cases[] = {
        {std::nullopt, std::nullopt, SeatKind::free, "number without a seat"},
        {seat(u"1"_s, Seat::kFree), std::nullopt, SeatKind::free, "LIBRE"},
        {seat(u"1"_s, Seat::kSold), QStringLiteral("1"), SeatKind::selected, "selected beats sold"},
        {seat(u"1"_s, Seat::kFree), QStringLiteral("2"), SeatKind::free, "another seat selected"},
        {seat(u"1"_s, Seat::kSold), std::nullopt, SeatKind::sold, "taken without passenger"},
        {seat(u"1"_s, QStringLiteral("BLOQUEE")), std::nullopt, SeatKind::sold, "unknown status"},
        {seat(u"1"_s, Seat::kSold, passenger(u"A"_s, false, true)), std::nullopt, SeatKind::sold,
         "sold at the counter"},
        {seat(u"1"_s, Seat::kSold, passenger(u"A"_s, true, true)), std::nullopt, SeatKind::online,
         "paid online"},
        {seat(u"1"_s, Seat::kSold, passenger(u"A"_s, true, false)), std::nullopt, SeatKind::unpaid,
         "online, balance due"},
        {seat(u"1"_s, Seat::kSold, passenger(u"A"_s, false, false)), std::nullopt, SeatKind::unpaid,
         "counter, balance due"},
    };
    // An empty optional is passed as a null pointer, the form in which kindOf receives a number
    // without a seat.
    for (const auto& c : cases)
        EXPECT_EQ(SeatMapView::kindOf(c.seat ? &*c.seat : nullptr, QStringLiteral("1"), c.selected),
                  c.kind)
            << c.why;
}

// A missing seat and a free one read alike. A passenger's name replaces "indisponible", and the
// arrow appears only with a destination; neither payment nor the way of booking is told.
TEST(SeatMapView, TooltipTellsTheSeatAndItsPassenger) {
    const struct {
        std::optional<Seat> seat;
        QString text;
    } cases[] = {
        {std::nullopt, QStringLiteral("Place 7 · libre")},
        {seat(u"7"_s, Seat::kFree), QStringLiteral("Place 7 · libre")},
        {seat(u"7"_s, Seat::kSold), QStringLiteral("Place 7 · indisponible")},
        {seat(u"7"_s, Seat::kSold, passenger(u"Awa Traoré"_s, false, true)),
         QStringLiteral("Place 7 · Awa Traoré")},
        {seat(u"7"_s, Seat::kSold,
              passenger(u"Awa Traoré"_s, true, true, QStringLiteral("Bouaké"))),
         QStringLiteral("Place 7 · Awa Traoré → Bouaké")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SeatMapView::tooltipOf(c.seat ? &*c.seat : nullptr, QStringLiteral("7")), c.text);
}

// The widest row sets the columns and the shorter ones are filled with blanks at their end. With
// cells of 46 the gap is 7.36 and the grid 5 × 46 + 4 × 7.36 = 259.44; the margins add 36.8, and
// 296.24 is rounded up to a width of 297.
TEST(SeatMapView, ShortRowsEndWithBlankPlacesAndTheGridSpansItsWidth) {
    const qreal c = 46;
    SeatMapView view({.map = mapOf({row({"1", "2", nullptr, "3"}), row({"4", "5", "6", "7", "8"}),
                                    row({"9", "10", nullptr, "11"})},
                                   {}),
                      .cellSize = c});
    EXPECT_EQ(view.columnCount(), 5);
    const qreal gap = 0.16 * c;
    const qreal grid = 5 * c + 4 * gap;
    EXPECT_EQ(view.sizeHint().width(), int(std::ceil(grid + 0.8 * c)));

    const qreal left = 0.4 * c;
    // The distance between the left edges of two columns, (259.44 - 46) / 4 = 53.36, which is one
    // cell and one gap. "3" in column 3 is thus expected at 18.4 + 160.08 = 178.48.
    const qreal step = (grid - c) / 4;
    const struct {
        const char* number;
        int column;
        int row;
    } places[] = {{"1", 0, 0}, {"3", 3, 0}, {"8", 4, 1}, {"11", 3, 2}};
    for (const auto& p : places) {
        SeatCell* cell = view.cell(QString::fromUtf8(p.number));
        ASSERT_TRUE(cell) << p.number;
        // Widgets sit on whole pixels while the sums are fractional, hence the tolerance of one.
        EXPECT_NEAR(cell->x(), left + p.column * step, 1) << p.number;
        EXPECT_EQ(cell->width(), int(c));
    }
    // The last place of the full row touches the right edge of the grid.
    EXPECT_NEAR(view.cell(QStringLiteral("8"))->geometry().right() + 1, left + grid, 1);
    // Rows are one cell and one gap apart.
    EXPECT_NEAR(view.cell(QStringLiteral("4"))->y() - view.cell(QStringLiteral("1"))->y(), c + gap,
                1);
    // 3 + 5 + 3 numbers: neither the aisles nor the blanks added to short rows become cells.
    EXPECT_EQ(view.cells().size(), 11);
}

// Without rows the view still takes the width of five columns. With cells of 44 that is 248.16 +
// 35.2, rounded up to 284, and the height is 1.85 × 44 = 81.4, rounded up to 82.
TEST(SeatMapView, EmptyLayoutIsTheOutlineAndFrontRowFiveColumnsWide) {
    const qreal c = 44;
    SeatMapView view({.cellSize = c});
    EXPECT_EQ(view.columnCount(), 5);
    EXPECT_TRUE(view.cells().isEmpty());
    const qreal grid = 5 * c + 4 * 0.16 * c;
    EXPECT_EQ(view.sizeHint(), QSize(int(std::ceil(grid + 0.8 * c)),
                                     int(std::ceil(0.35 * c + 0.7 * c + 0.4 * c + 0.4 * c))));
}

TEST(SeatMapView, TapsReportTheSeatAndIgnorePlacesWithoutOne) {
    // Declared before the window so that it outlives the view whose callback writes to it.
    QList<QString> tapped;
    TestWindow window(500, 400);
    auto* view = new SeatMapView(
        {.map =
             mapOf({row({"1", "2", "3"})}, {seat(u"1"_s, Seat::kFree), seat(u"2"_s, Seat::kSold)}),
         .onTap = [&](const Seat& s) { tapped.append(s.number + u':' + s.status); }});
    window.setContent(view);

    click(view->cell(QStringLiteral("1")));
    click(view->cell(QStringLiteral("2"))); // sold seats report too: the page shows who holds them
    click(view->cell(QStringLiteral("3"))); // in the layout, missing from the seats
    // The status is recorded along with the number, which shows that the callback receives the
    // whole seat. "3" adds nothing: it looks free but has no seat to report.
    EXPECT_EQ(tapped, (QList<QString>{QStringLiteral("1:LIBRE"), QStringLiteral("2:VENDUE")}));
    EXPECT_EQ(view->cell(QStringLiteral("3"))->kind(), SeatKind::free);
    EXPECT_FALSE(view->cell(QStringLiteral("3"))->isTappable());
}

TEST(SeatMapView, TheKeyboardGoesFromPlaceToPlaceAndTapsTheOneRinged) {
    QList<QString> tapped;
    TestWindow window(500, 500);
    auto* content = new QWidget;
    auto* l = new QVBoxLayout(content);
    auto* name = new QLineEdit;
    l->addWidget(name);
    // "5" has no seat: the arrows pass it by; the blanks are no places at all.
    auto* view =
        new SeatMapView({.map = mapOf({row({"1", "2", nullptr, "3"}), row({"4", "5", nullptr, "6"}),
                                       row({"7", nullptr, nullptr, "8"})},
                                      {seat(u"1"_s, Seat::kSold), seat(u"2"_s, Seat::kFree),
                                       seat(u"3"_s, Seat::kFree), seat(u"4"_s, Seat::kFree),
                                       seat(u"6"_s, Seat::kSold), seat(u"7"_s, Seat::kFree),
                                       seat(u"8"_s, Seat::kFree)}),
                         .onTap = [&](const Seat& s) { tapped.append(s.number); }});
    l->addWidget(view);
    window.setContent(content);
    name->setFocus();

    // A tap leaves the keyboard in the field the agent types in.
    click(view->cell(u"2"_s));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(tapped, QList<QString>{u"2"_s});

    // Tab enters the map from the field before it. "1" is sold, so the keyboard starts on "2".
    QTest::keyClick(name, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(view->current(), u"2"_s) << "the first free place";
    // Each key, and the place it leads to.
    const std::pair<Qt::Key, const char*> steps[] = {
        {Qt::Key_Right, "3"},                      // over the aisle
        {Qt::Key_Right, "4"},                      // on to the next row, in reading order
        {Qt::Key_Right, "6"},                      // "5" has no seat
        {Qt::Key_Up, "3"},    {Qt::Key_Up, "3"},   // no row above
        {Qt::Key_Down, "6"},  {Qt::Key_Down, "8"}, // the nearest place across
        {Qt::Key_Left, "7"},  {Qt::Key_Home, "1"}, {Qt::Key_End, "8"},
        {Qt::Key_Up, "6"},    {Qt::Key_Left, "4"},
    };
    QStringList expected;
    QStringList reached;
    // Each key starts from where the last one led. Sold places are stops as well as free ones, as
    // "1" and "6" show. Up from the first row stays put, and Down from "6" reaches "8", straight
    // below it.
    for (const auto& [key, place] : steps) {
        QTest::keyClick(view, key);
        expected << QString::fromLatin1(place);
        reached << view->current();
    }
    // Both paths are compared as one string, so a failure shows the whole route and where it
    // parted.
    EXPECT_EQ(reached.join(u' ').toStdString(), expected.join(u' ').toStdString());
    for (SeatCell* c : view->cells())
        EXPECT_EQ(c->hasRing(), c->number() == u"4"_s) << c->number().toStdString();
    SeatCell* ringed = view->cell(u"4"_s);
    const qreal ratio = ringed->devicePixelRatioF();
    // A line one pixel thick around the cell covers about twice its width plus height; half of
    // that is required. The ratio is squared because the count is in device pixels: a 40 by 40
    // cell at ratio 2 needs 320.
    EXPECT_GE(focusRingPixels(ringed), int((ringed->width() + ringed->height()) * ratio * ratio));

    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    // "2" comes from the mouse, "4" from Return and "6" from Space, after Right has again passed
    // over "5".
    EXPECT_EQ(tapped, (QList<QString>{u"2"_s, u"4"_s, u"6"_s}));

    // Drawn again at another size, the same place keeps the ring.
    view->setCellSize(30);
    EXPECT_TRUE(view->cell(u"6"_s)->hasRing());
    name->setFocus();
    // The ring goes with the focus: once the name field has it, no place may keep one.
    for (SeatCell* c : view->cells())
        EXPECT_FALSE(c->hasRing()) << c->number().toStdString();
}

// The view is given no onTap, so it refuses focus and Tab does not stop on a map that could do
// nothing with it, even though its seat is free.
TEST(SeatMapView, AMapNothingCanBeTappedOnTakesNoKeyboard) {
    const SeatMapView view({.map = mapOf({row({"1"})}, {seat(u"1"_s, Seat::kFree)})});
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST(SeatMapView, ANewMapOfTheSameLayoutRecoloursThePlacesItHas) {
    const auto rows = QList{row({"1", "2"}), row({"3", "4"})};
    SeatMapView view({.map = mapOf(rows, {seat(u"1"_s, Seat::kFree), seat(u"2"_s, Seat::kFree)})});
    // The pointers are kept to be compared after the update: equal lists mean the same widgets in
    // the same order, not merely places with equal numbers.
    const QList<SeatCell*> before = view.cells();

    SeatMap next = mapOf(rows, {seat(u"1"_s, Seat::kFree), seat(u"2"_s, Seat::kFree)});
    // A sale queued on this device for seat 2, and one for a seat the server has taken.
    QHash<QString, SeatPassenger> queued{
        {QStringLiteral("2"), passenger(u"Koffi"_s, false, true)},
        {QStringLiteral("9"), passenger(u"Nobody"_s, false, true)}};
    // withSold turns seat 2 into a sale to Koffi before the view sees the map. "9" is neither in
    // these rows nor among these seats, and the unchanged cells show that it adds no place.
    view.setMap(next.withSold(queued));
    EXPECT_EQ(view.cells(), before); // nothing rebuilt
    EXPECT_EQ(view.cell(QStringLiteral("2"))->kind(), SeatKind::sold);
    EXPECT_EQ(view.cell(QStringLiteral("2"))->toolTip(), QStringLiteral("Place 2 · Koffi"));
    EXPECT_EQ(view.cell(QStringLiteral("1"))->kind(), SeatKind::free);

    // Selection changes the kind of a place without a new map being set.
    view.setSelected(QStringLiteral("1"));
    EXPECT_EQ(view.cell(QStringLiteral("1"))->kind(), SeatKind::selected);

    // The rows differ here, so the places are rebuilt; the pointers in before must not be used
    // after this.
    view.setMap(mapOf({row({"1", "2", "5"})}, {}));
    EXPECT_EQ(view.cells().size(), 3); // another layout: places made afresh
    EXPECT_TRUE(view.cell(QStringLiteral("5")));
}

// The chosen entry goes in second, after "Libre", and not at the end; the order of the others does
// not change.
TEST(SeatLegend, EntriesInOrderWithChosenOnlyOnRequest) {
    EXPECT_EQ(SeatLegend(false).labels(),
              (QStringList{QStringLiteral("Libre"), QStringLiteral("Vendue"),
                           QStringLiteral("En ligne"), QStringLiteral("À payer")}));
    EXPECT_EQ(
        SeatLegend(true).labels(),
        (QStringList{QStringLiteral("Libre"), QStringLiteral("Choisie"), QStringLiteral("Vendue"),
                     QStringLiteral("En ligne"), QStringLiteral("À payer")}));
}

TEST(SeatMapView, PaintsEachKindInItsColours) {
    TestWindow window(600, 400);
    // One seat for each kind: free, sold, online, unpaid and selected. "5" is free in the map and
    // takes the brand colour only because it is selected.
    auto* view =
        new SeatMapView({.map = mapOf({row({"1", "2", "3", "4", "5"})},
                                      {seat(u"1"_s, Seat::kFree), seat(u"2"_s, Seat::kSold),
                                       seat(u"3"_s, Seat::kSold, passenger(u"A"_s, true, true)),
                                       seat(u"4"_s, Seat::kSold, passenger(u"B"_s, true, false)),
                                       seat(u"5"_s, Seat::kFree)}),
                         .selected = QStringLiteral("5")});
    window.setContent(view);
    const AppColors& c = AppContext(view).colors();
    const struct {
        const char* number;
        QColor fill;
    } expected[] = {
        {"1", c.seatFree}, {"2", c.seatSold}, {"3", c.infoBg}, {"4", c.warningBg}, {"5", c.brand}};
    for (const auto& e : expected) {
        SeatCell* cell = view->cell(QString::fromUtf8(e.number));
        // The fill may take a moment to reach its colour, so it is waited for before the picture
        // is grabbed; an earlier grab could catch another shade.
        ASSERT_TRUE(waitUntil([&] { return cell->currentColors().fill == e.fill; }, 1000));
        // A point inside the seat away from its number and its border.
        const QImage shot = cell->grab().toImage();
        // Halfway across and four pixels down. rgb() leaves transparency out of the comparison.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, 4).rgb(), e.fill.rgb()) << e.number;
    }
}

// The stand-in's loading departure with online bookings paid and unpaid, a sale of this
// device's outbox shown on a free seat.
TEST(SeatMapView, StandinSeatMapShowsFreeSoldOnlineUnpaidAndQueuedSeats) {
    Office office(QStringLiteral("ADJ-G02"), QStringLiteral("2581"));
    const SeatMap served = run(office.repo()->seats(QStringLiteral("dep-03")));
    ASSERT_FALSE(served.rows.isEmpty());

    QString freeSeat;
    // Takes the first free seat met, whichever it is, so the test does not depend on a given
    // number being free.
    for (const auto& [number, s] : served.seats)
        if (s.isFree()) {
            freeSeat = s.number;
            break;
        }
    ASSERT_FALSE(freeSeat.isEmpty());
    // The served map is const and stays as it came; the sale exists only in the copy that is
    // shown.
    const SeatMap shown = served.withSold({{freeSeat, passenger(u"Koffi Yao"_s, false, true)}});

    TestWindow window(700, 900);
    auto* view = new SeatMapView({.map = shown, .cellSize = 44});
    window.setContent(view);

    QSet<SeatKind> kinds;
    for (SeatCell* cell : view->cells())
        kinds.insert(cell->kind());
    // Needs one place at least of each of these kinds. Selected is not among them because nothing
    // is chosen in this view.
    for (SeatKind k : {SeatKind::free, SeatKind::sold, SeatKind::online, SeatKind::unpaid})
        EXPECT_TRUE(kinds.contains(k)) << int(k);
    EXPECT_EQ(view->cell(freeSeat)->kind(), SeatKind::sold);
    // The queued passenger has no destination, so the tooltip ends with the name.
    EXPECT_EQ(view->cell(freeSeat)->toolTip(),
              QStringLiteral("Place ") + freeSeat + QStringLiteral(" · Koffi Yao"));

    // Pictures to look at: the map with its legend in each theme and layout class.
    shootEach(
        u"seat-map"_s,
        [&] {
            auto* box = new QWidget;
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(24, 24, 24, 24);
            col->setSpacing(16);
            // The chosen place must not be the queued one, since selection would hide its sold
            // colour: when the free seat is "1", "2" is selected instead. The legend below
            // includes "Choisie" because this map has a chosen place.
            col->addWidget(new SeatMapView({.map = shown,
                                            .selected = freeSeat == u"1"_s ? u"2"_s : u"1"_s,
                                            .cellSize = 46}),
                           0, Qt::AlignHCenter);
            col->addWidget(new SeatLegend(true));
            col->addStretch(1);
            return box;
        },
        900);
}

} // namespace
