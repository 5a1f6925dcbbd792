/*
 * Checks how departures are drawn, first the small pieces (badge, texts, number tile, fill cell)
 * and then the whole DeparturesPanel. The departure() helper makes the data for these tests
 * without a server, and each test changes only the fields it is about. The panel tests put a panel
 * in a TestWindow of a chosen width, which decides between tiles and the board. They act on it by
 * clicks or setDepartures(), then read back the widgets or the ids collected by the callbacks.
 * Where a change is applied later, events are drained before the result is read.
 */
#include "core/format.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "features/departures/departure_visuals.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// A fixed day in local time keeps expected texts such as "10:30" the same whenever the tests run.
QDateTime localAt(int h, int m) {
    return QDateTime(QDate(2026, 12, 15), QTime(h, m), Qt::LocalTime);
}

// The defaults leave 50 - 20 = 30 free seats. The last destination equals toCity, so Divo is the
// only stop on the way, which the route test relies on. The revenue matches 20 seats at the full
// 9000 fare: 20 × 9000 = 180000.
Departure departure(const QString& id, DepartureStatus status, qint64 capacity = 50,
                    qint64 sold = 20) {
    Departure d;
    d.id = id;
    d.number = 4;
    d.status = status;
    d.departureAt = localAt(10, 30);
    d.toCity = u"San-Pédro"_s;
    d.destinations = {{u"Divo"_s, 4000}, {u"San-Pédro"_s, 9000}};
    d.bus = {u"bus-04"_s, u"AB-4521-CI"_s, u"04"_s, capacity, false};
    d.capacity = capacity;
    d.sold = sold;
    d.revenue = 180000;
    return d;
}

TEST(DepartureVisuals, BadgeByStatus) {
    // The same status gives two texts: without departedAt the badge says only "Parti", and with it
    // the real leaving time, 10:42, is shown rather than the planned 10:30.
    Departure parti = departure(u"d"_s, DepartureStatus::parti);
    Departure partiAt = parti;
    partiAt.departedAt = localAt(10, 42);
    // Fill mode leaves the badge alone: it still gives the planned time, whereas departureWhen()
    // below switches to "Au remplissage".
    Departure fill = departure(u"d"_s, DepartureStatus::programme);
    fill.fillMode = true;
    const struct {
        Departure d;
        QString text;
        Tone tone;
    } cases[] = {
        {departure(u"d"_s, DepartureStatus::programme), u"Prévu 10:30"_s, Tone::info},
        {fill, u"Prévu 10:30"_s, Tone::info},
        {departure(u"d"_s, DepartureStatus::embarquement), u"En chargement"_s, Tone::success},
        {departure(u"d"_s, DepartureStatus::retarde), u"Retardé"_s, Tone::warning},
        {parti, u"Parti"_s, Tone::neutral},
        {partiAt, u"Parti 10:42"_s, Tone::neutral},
        {departure(u"d"_s, DepartureStatus::arrive), u"Arrivé"_s, Tone::neutral},
        {departure(u"d"_s, DepartureStatus::annule), u"Annulé"_s, Tone::danger},
    };
    for (const auto& c : cases) {
        // The badge comes back as a bare pointer with no parent given, so the unique_ptr deletes
        // it at the end of each turn.
        std::unique_ptr<StatusBadge> badge(departureBadge(c.d));
        EXPECT_EQ(badge->label(), c.text);
        EXPECT_EQ(badge->tone(), c.tone) << c.text.toStdString();
        EXPECT_TRUE(badge->hasDot());
    }
}

TEST(DepartureVisuals, WhenAndRouteTexts) {
    Departure fixed = departure(u"d"_s, DepartureStatus::programme);
    Departure fill = fixed;
    fill.fillMode = true;
    // The route text names the stops before the last destination, in list order. With the terminus
    // alone nothing is left to name, hence "Direct"; with three entries the first two are joined
    // by a dot.
    Departure direct = fixed;
    direct.destinations = {{u"San-Pédro"_s, 9000}};
    Departure longer = fixed;
    longer.destinations = {{u"Dabou"_s, 1500}, {u"Divo"_s, 4000}, {u"San-Pédro"_s, 9000}};
    EXPECT_EQ(departureWhen(fixed), u"À 10:30"_s);
    EXPECT_EQ(departureWhen(fill), u"Au remplissage"_s);
    EXPECT_EQ(departureRoute(fixed), u"Via Divo"_s);
    EXPECT_EQ(departureRoute(direct), u"Direct"_s);
    EXPECT_EQ(departureRoute(longer), u"Via Dabou · Divo"_s);
}

TEST(DepartureVisuals, NumberTileShowsADashWithoutNumberAndBrandWhenOpen) {
    // A late departure still counts as open, so its tile takes the brand look. The arrived one is
    // closed and also has its number removed, which covers the dash and the plain look together.
    Departure open = departure(u"d"_s, DepartureStatus::retarde);
    Departure none = departure(u"d"_s, DepartureStatus::arrive);
    none.number.reset();
    EXPECT_EQ(DepartureNo(open).text(), u"4"_s);
    EXPECT_TRUE(DepartureNo(open).isBrand());
    EXPECT_EQ(DepartureNo(none).text(), u"–"_s);
    EXPECT_FALSE(DepartureNo(none).isBrand());
    EXPECT_EQ(DepartureNo(open, 36).sizeHint(), QSize(36, 36));
}

// A number of four or five digits shows whole in its tile, set smaller; a short one keeps the
// tile's own size.
TEST(DepartureVisuals, NumberTileHoldsALongNumberWhole) {
    // The usual text size is 0.4 of the tile: 17.6 in a 44 tile and 14.4 in a 36 one. 4 and 12
    // must keep exactly that size, while 1024 and 98765 must come out strictly smaller and still
    // fit in numberRoom().
    for (const qreal size : {44.0, 36.0})
        for (const qint64 number : {4, 12, 1024, 98765}) {
            SCOPED_TRACE(std::to_string(number) + " in " + std::to_string(int(size)));
            Departure d = departure(u"d"_s, DepartureStatus::programme);
            d.number = number;
            TestWindow window(900);
            auto* tile = new DepartureNo(d, size);
            window.setContent(tile);
            const TextStyle style = tile->numberStyle();
            EXPECT_LE(textWidth(tile->text(), style), tile->numberRoom());
            if (number < 100)
                EXPECT_DOUBLE_EQ(style.size, 0.4 * size);
            else
                EXPECT_LT(style.size, 0.4 * size);
        }
}

TEST(DepartureVisuals, FillPercentRoundsHalvesUpAndMeterFollows) {
    // 1 of 8 is 12.5 % and must give 13, where rounding halves to even would give 12. A capacity
    // of zero gives 0 % instead of a division by zero. Overselling shows in the text, 60 of 50
    // being 120 %, but the meter stops at 1.
    const struct {
        qint64 sold, capacity, percent;
        qreal meter;
    } cases[] = {
        {0, 0, 0, 0},        {5, 0, 0, 0},     {1, 8, 13, 0.125}, {3, 8, 38, 0.375},
        {1, 3, 33, 1 / 3.0}, {50, 50, 100, 1}, {60, 50, 120, 1}, // the meter stays full
    };
    for (const auto& c : cases) {
        // The meter is compared with the exact ratio, 0.125 for 1 of 8, not with the rounded 13 %.
        FillCell cell(departure(u"d"_s, DepartureStatus::programme, c.capacity, c.sold), 140);
        EXPECT_EQ(FillCell::percent(c.sold, c.capacity), c.percent) << c.sold << "/" << c.capacity;
        EXPECT_EQ(cell.percentText(), QString::number(c.percent) + u" %"_s);
        EXPECT_NEAR(cell.meter()->fillRatio(), c.meter, 1e-9) << c.sold << "/" << c.capacity;
    }
}

// Which departures offer a sale: open with a free seat, and only when the panel sells.
TEST(DeparturesPanel, SellOfferedOnlyForOpenDeparturesWithFreeSeats) {
    // Each entry isolates one condition: "open" has its last seat left, "full" is open without a
    // seat, and "gone" and "off" have seats but are closed. That leaves "open" and "late" to sell.
    const QList<Departure> list = {
        departure(u"open"_s, DepartureStatus::embarquement, 50, 49),
        departure(u"full"_s, DepartureStatus::programme, 50, 50),
        departure(u"late"_s, DepartureStatus::retarde, 50, 10),
        departure(u"gone"_s, DepartureStatus::parti, 50, 10),
        departure(u"off"_s, DepartureStatus::annule, 50, 0),
    };
    const QStringList selling = {u"open"_s, u"late"_s};
    for (int width : {400, 900, 1280}) {
        for (bool sells : {true, false}) {
            TestWindow window(width);
            QStringList sold;
            auto* panel = new DeparturesPanel(
                {.title = u"À quai"_s,
                 .subtitle = u"5 départ(s)"_s,
                 .departures = list,
                 .onOpen = [](const Departure&) {},
                 .onSell = sells ? DepartureAction([&](const Departure& d) { sold.append(d.id); })
                                 : DepartureAction()});
            window.setContent(panel);
            // 720 separates the widths here: 400 gives tiles, 900 and 1280 give the board. The two
            // forms exclude each other, so the one not in use is checked to be missing.
            if (width < 720) {
                ASSERT_EQ(panel->tiles().size(), 5);
                EXPECT_FALSE(panel->board());
                for (int i = 0; i < list.size(); ++i)
                    if (QWidget* b = panel->tiles()[i]->sellButton())
                        click(b);
                if (sells) {
                    EXPECT_EQ(panel->tiles()[0]->sellButton()->property("text").toString(),
                              u"Vendre · 1 places libres"_s);
                }
            } else {
                ASSERT_TRUE(panel->board());
                EXPECT_TRUE(panel->tiles().isEmpty());
                const QList<Col> cols = panel->board()->grid()->columns();
                // The sale column is the seventh; without a sale action the board has six.
                EXPECT_EQ(cols.size(), sells ? 7 : 6);
                for (QAbstractButton* b : panel->board()->grid()->findChildren<QAbstractButton*>())
                    if (b->text() == u"Vendre"_s)
                        click(b);
            }
            // The ids are compared in list order, so a missing button, an extra one or one tied to
            // the wrong departure all fail here.
            EXPECT_EQ(sold, sells ? selling : QStringList()) << width;
        }
    }
}

TEST(DeparturesPanel, RowsAndTilesOpenTheirDeparture) {
    // The second departure has arrived, so opening it shows that a closed departure can still be
    // opened, unlike a sale.
    const QList<Departure> list = {departure(u"a"_s, DepartureStatus::programme),
                                   departure(u"b"_s, DepartureStatus::arrive)};
    for (int width : {400, 1280}) {
        TestWindow window(width);
        QStringList opened;
        auto* panel = new DeparturesPanel(
            {.title = u"Tous"_s, .departures = list, .onOpen = [&](const Departure& d) {
                 opened.append(d.id);
             }});
        window.setContent(panel);
        if (width < 720) {
            click(panel->tiles()[1]);
        } else {
            DataGrid* grid = panel->board()->grid();
            const QRect row = grid->rowRect(1);
            QTest::mouseClick(grid, Qt::LeftButton, {},
                              QPoint(row.center().x() - 100, row.center().y()));
            drainEvents();
        }
        EXPECT_EQ(opened, QStringList{u"b"_s}) << width;
    }
}

TEST(DeparturesPanel, BoardPagesLongListsTilesNever) {
    QList<Departure> many;
    // A page holds 20 rows, so 25 departures give 20 and then 5.
    for (int i = 0; i < 25; ++i)
        many.append(departure(u"d%1"_s.arg(i), DepartureStatus::programme));
    {
        TestWindow window(1280);
        auto* panel = new DeparturesPanel({.title = u"Tous"_s, .departures = many.mid(0, 10)});
        window.setContent(panel);
        EXPECT_FALSE(panel->board()->pager()->paginator());
        EXPECT_EQ(panel->board()->grid()->rowCount(), 10);
        // The same panel receives the longer list, so the paginator has to appear on a live board
        // and not only at construction.
        panel->setDepartures(many);
        drainEvents();
        ASSERT_TRUE(panel->board()->pager()->paginator());
        EXPECT_EQ(panel->board()->grid()->rowCount(), 20);
        click(panel->board()->pager()->paginator()->navButton(u"Page suivante"_s));
        drainEvents();
        EXPECT_EQ(panel->board()->grid()->rowCount(), 5);
    }
    {
        TestWindow window(400);
        auto* panel = new DeparturesPanel({.title = u"Tous"_s, .departures = many});
        window.setContent(panel);
        // In tiles the whole list of 25 is there at once, with no paginator anywhere in the panel.
        EXPECT_EQ(panel->tiles().size(), 25);
        EXPECT_TRUE(panel->findChildren<Paginator*>().isEmpty());
    }
}

// The day again with one departure sold further: on the board and in the tiles, that
// departure's row is made again and every other keeps its widgets, the very same objects.
TEST(DeparturesPanel, ADayWithOneChangedDepartureRemakesItsRowAlone) {
    QList<Departure> day;
    for (int i = 0; i < 8; ++i)
        day.append(departure(u"d%1"_s.arg(i), DepartureStatus::embarquement));
    QList<Departure> later = day;
    // Only index 2 changes, and its revenue follows the seats: 35 × 9000 = 315000. The other seven
    // departures stay equal, which is what lets their rows be kept.
    later[2].sold = 35;
    later[2].revenue = 315000;
    for (int width : {400, 1280}) {
        SCOPED_TRACE(width);
        TestWindow window(width);
        auto* panel = new DeparturesPanel(
            {.title = u"Tous"_s, .departures = day, .onSell = [](const Departure&) {}});
        window.setContent(panel);
        // Each row's widgets: the board's controls, or the tile.
        auto widgets = [&] {
            // QPointer turns null when its widget is deleted. A plain pointer could match a new
            // widget made at the same address and pass it off as the old one.
            std::map<int, QList<QPointer<QWidget>>> out;
            if (DepartureBoard* board = panel->board()) {
                DataGrid* grid = board->grid();
                for (int row : grid->madeRows())
                    for (QWidget* w : grid->madeControls(row))
                        out[row].append(w);
            } else if (DepartureTiles* tiles = panel->tileList()) {
                for (int row : tiles->builtRows())
                    out[row].append(tiles->builtWidget(row));
            }
            return out;
        };
        const auto before = widgets();
        // All eight rows must have widgets at both widths, otherwise a row left unbuilt would
        // escape the comparison.
        ASSERT_EQ(before.size(), 8u);
        // The grid or tile list itself must survive the update too, not just the rows in it.
        QPointer<QWidget> list =
            panel->board() ? static_cast<QWidget*>(panel->board()->grid()) : panel->tileList();
        panel->setDepartures(later);
        drainEvents();
        EXPECT_EQ(panel->board() ? static_cast<QWidget*>(panel->board()->grid())
                                 : panel->tileList(),
                  list.data());
        const auto after = widgets();
        ASSERT_EQ(after.size(), 8u);
        for (const auto& [row, was] : before) {
            if (row == 2) {
                // If the old widget is gone its QPointer reads null, so this also fails when the
                // row was left without a new widget.
                EXPECT_NE(after.at(row).value(0), was.value(0).data());
                continue;
            }
            ASSERT_EQ(after.at(row).size(), was.size());
            for (qsizetype i = 0; i < was.size(); ++i) {
                // The old widget must still be alive and sit at the same position in its row.
                EXPECT_TRUE(was[i]) << row;
                EXPECT_EQ(after.at(row)[i], was[i].data()) << row;
            }
        }
        // The changed departure shows its new revenue.
        if (DepartureBoard* board = panel->board()) {
            // The revenue label is the third control made for a row. value(2) gives null when the
            // row has fewer, so the assertion below fails instead of the read running past the
            // end.
            auto* revenue = qobject_cast<RichLabel*>(board->grid()->madeControls(2).value(2));
            ASSERT_TRUE(revenue);
            EXPECT_EQ(revenue->text(), format::money(315000));
        } else {
            EXPECT_TRUE(showsText(panel->tileList()->builtWidget(2), format::money(315000)));
        }
    }
}

TEST(DeparturesPanel, EmptyListShowsTheEmptyControlAndFollowsTheWindowClass) {
    TestWindow window(1280);
    auto* panel = new DeparturesPanel(
        {.title = u"À quai"_s, .empty = new EmptyState({.title = u"Aucun car à quai"_s})});
    window.setContent(panel);
    // With nothing to list there is no board at all, only the empty control.
    EXPECT_TRUE(panel->emptyControl()->isVisible());
    EXPECT_FALSE(panel->board());

    panel->setDepartures({departure(u"a"_s, DepartureStatus::programme)});
    drainEvents();
    // The empty control is hidden, not removed: the panel still returns it once there are
    // departures.
    EXPECT_FALSE(panel->emptyControl()->isVisible());
    EXPECT_TRUE(panel->board());

    window.widget()->resize(400, 800); // the window becomes compact: tiles instead of the table
    drainEvents(5);
    // The departure given while the window was wide carries over to the tiles without another
    // setDepartures().
    EXPECT_EQ(panel->tiles().size(), 1);
    EXPECT_FALSE(panel->board());
}

} // namespace
