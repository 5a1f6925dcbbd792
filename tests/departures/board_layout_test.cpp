// The departures board in the real window at the widths of the medium and expanded classes, in
// both themes: every column keeps what its cells need (the destination and its time before the
// coach), the sell buttons read whole, the header's action is in view; and pictures of the
// list and of the counter-sale list at each width.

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
                return screen && screen->panel() && screen->panel()->board() &&
                       screen->panel()->board()->grid() &&
                       screen->panel()->board()->grid()->rowCount() > 0;
            },
            10000))
            << where;
        drainEvents(10);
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
        for (QWidget* action : screen->header()->actionsBox()->findChildren<Button*>())
            EXPECT_TRUE(wholeInView(action)) << where;
        EXPECT_EQ(textsCutOff(screen->header()), QStringList()) << where;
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

TEST(BoardPictures, TheListAndTheCounterSaleInTheShell) {
    const auto ready = [](QWidget* root) {
        auto* screen = root->findChild<DeparturesScreen*>();
        return screen && screen->panel() && !screen->panel()->departures().isEmpty();
    };
    shootInShell(u"ADJ-G02"_s, u"2581"_s, u"/departures"_s, u"departures"_s, ready);
    shootInShell(u"ADJ-G02"_s, u"2581"_s, u"/sell"_s, u"departures-sell"_s, ready);
}

} // namespace
