// The departures board in the real window at the widths of the medium and expanded classes, in
// both themes: every column keeps what its cells need (the destination and its time before the
// coach), the sell buttons read whole, the header's action is in view; where the selling board
// does not fit, its tiles with each "Vendre" in view; and pictures of the home, the list and the
// counter-sale list at each width, each "Vendre" checked in view.

#include "app/root_window.h"
#include "app/router.h"
#include "core/navigator.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "features/departures/departure_visuals.h"
#include "features/departures/departures_screen.h"
#include "sales/shell_pictures.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

struct Case {
    int width;
    bool sellMode;
};

std::string nameOf(const testing::TestParamInfo<Case>& info) {
    return std::to_string(info.param.width) + (info.param.sellMode ? "_sell" : "_list");
}

class BoardWidths : public testing::TestWithParam<Case> {};

TEST_P(BoardWidths, EveryColumnKeepsWhatItsCellsNeed) {
    const Case c = GetParam();
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        Office office({.matricule = u"ADJ-G02"_s,
                       .pin = u"2581"_s,
                       .extra = {navigatorProvider.overrideWith(
                           [](state::Ref ref) -> std::shared_ptr<Navigator> {
                               return ref.read(app::routerProvider);
                           })}});
        run(office.prefs->setString(u"theme"_s, theme));
        app::RootWindow root(office.scope);
        root.resize(c.width, 900);
        root.show();
        drainEvents();
        office.scope.read(app::routerProvider)->go(c.sellMode ? u"/sell"_s : u"/departures"_s);
        const std::string where = nameOf({c, 0}) + " " + theme.toStdString();
        DeparturesScreen* screen = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                screen = root.findChild<DeparturesScreen*>();
                return screen && screen->panel() && !screen->panel()->departures().isEmpty() &&
                       (screen->panel()->tileList() ||
                        (screen->panel()->board() && screen->panel()->board()->grid() &&
                         screen->panel()->board()->grid()->rowCount() > 0));
            },
            10000))
            << where;
        drainEvents(10);
        for (QWidget* action : screen->header()->actionsBox()->findChildren<Button*>())
            EXPECT_TRUE(wholeInView(action)) << where;
        EXPECT_EQ(textsCutOff(screen->header()), QStringList()) << where;
        // Where the selling board's columns do not fit beside the navigation, the tiles: a
        // sideways scroll would hide each row's "Vendre". A desk keeps the board.
        if (!screen->panel()->board()) {
            EXPECT_LT(c.width, 1280) << where << ": tiles on a desk";
            int sells = 0;
            for (DepartureTile* tile : screen->panel()->tiles())
                if (QWidget* sell = tile->sellButton()) {
                    ++sells;
                    EXPECT_TRUE(inViewAcross(sell)) << where;
                    EXPECT_GE(sell->width(), sell->sizeHint().width()) << where;
                }
            EXPECT_GT(sells, 0) << where;
            continue;
        }
        DataGrid* grid = screen->panel()->board()->grid();
        const QList<Col> cols = grid->columns();
        const auto spans = grid->columnSpans(grid->width());
        for (int i = 0; i < cols.size(); ++i)
            EXPECT_GT(spans[i].second, 0) << where << ": column " << i;
        // The destination before the coach, neither down to an ellipsis.
        EXPECT_GE(spans[1].second, 150) << where;
        EXPECT_GE(spans[2].second, 110) << where;
        EXPECT_GE(spans[1].second, spans[2].second) << where;
        // The grid is laid out whole, scrolled sideways when the window is short of width.
        EXPECT_GE(grid->width(), grid->minimumWidth()) << where;

        const QList<Departure> shown = screen->panel()->departures();
        for (int r = 0; r < grid->rowCount() && r < shown.size(); ++r) {
            const CellBadge badge = departureBadgeCell(shown[r]);
            EXPECT_GE(spans[3].second, StatusBadge::measure(badge.label, badge.dot).width())
                << where << ": " << badge.label.toStdString();
        }
        for (FillCell* fill : grid->findChildren<FillCell*>())
            EXPECT_GE(fill->width(), fill->minimumSizeHint().width()) << where;
        int sellButtons = 0;
        for (QAbstractButton* b : grid->findChildren<QAbstractButton*>()) {
            if (b->text() != u"Vendre"_s)
                continue;
            ++sellButtons;
            EXPECT_GE(b->width(), b->sizeHint().width()) << where << ": \"Vendre\" is cut";
        }
        EXPECT_GT(sellButtons, 0) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, BoardWidths,
                         testing::Values(Case{720, false}, Case{800, false}, Case{900, false},
                                         Case{1280, false}, Case{1440, false}, Case{720, true},
                                         Case{1280, true}),
                         nameOf);

TEST(BoardCells, TheTimeComesBeforeTheStops) {
    Departure d;
    d.toCity = u"Daloa"_s;
    d.destinations = {{u"Yamoussoukro"_s, 4500}, {u"Bouaflé"_s, 5500}, {u"Daloa"_s, 7000}};
    d.departureAt = QDateTime(QDate(2026, 12, 16), QTime(9, 7), Qt::LocalTime);
    const CellText cell = DepartureBoard::destinationCell(d);
    EXPECT_EQ(cell.text, u"Daloa"_s);
    EXPECT_EQ(cell.sub, u"À 09:07 · "_s + departureRoute(d));
    d.fillMode = true;
    EXPECT_TRUE(DepartureBoard::destinationCell(d).sub.startsWith(u"Au remplissage · "_s));
}

// The boards that sell, on the home, the departures and the counter sale, at each width and in
// both themes: each row's "Vendre" reads whole inside the window, on the board or on its tiles,
// never behind a sideways scroll or past the panel's edge.
TEST(BoardPictures, TheListAndTheCounterSaleInTheShell) {
    const auto ready = [](QWidget* root) {
        auto* panel = root->findChild<DeparturesPanel*>();
        return panel && !panel->departures().isEmpty() && panel->isVisible();
    };
    const ShotCheck sellsInView = [](QWidget* root, int) {
        auto* panel = root->findChild<DeparturesPanel*>();
        ASSERT_NE(panel, nullptr);
        int shown = 0;
        for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) {
            if (!b->text().startsWith(u"Vendre"_s) || !b->isVisibleTo(root))
                continue;
            ++shown;
            EXPECT_TRUE(inViewAcross(b)) << b->text().toStdString() << " out of view";
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString() << " cut";
        }
        EXPECT_GT(shown, 0) << "no \"Vendre\" on the board";
    };
    const QList<int> widths{360, 720, 900, 1100, 1280, 1440};
    for (const auto& [location, base] :
         {std::pair{u"/"_s, u"home-sell"_s}, std::pair{u"/departures"_s, u"departures"_s},
          std::pair{u"/sell"_s, u"departures-sell"_s}})
        shootInShell(u"ADJ-G02"_s, u"2581"_s, location, base, ready, {}, sellsInView, widths);
}

} // namespace
