// Kit controls that must hold at every window size and from the keyboard: an amount field
// keeps the digits of a pasted text, the switch is seen off and shows its focus, a table gives
// its columns what their cells need, a grid takes fewer columns before cutting a label, a
// drop-down opens within its window, and a toast stays above a page's bottom bar.

#include "core/theme/app_context.h"
#include "core/widgets/badges.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/popup_menu.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>
#include <random>

#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

TEST(MoneyField, KeepsTheDigitsOfWhatIsPastedOrTyped) {
    const struct {
        const char* input;
        const char* kept;
    } cases[] = {
        {"12 500 F", "12500"},    {"12500", "12500"}, {"1 250 000 F CFA", "1250000"},
        {"F 7 000,", "7000"},     {"abc", ""},        {"12345678901", ""}, // 11 digits
        {"12\u202F500", "12500"}, // the narrow no-break space of French amounts
    };
    for (const auto& c : cases) {
        TextField* field = moneyField(9, TextLook(TextRole::bodyLarge), u"Montant"_s);
        field->lineEdit()->insert(QString::fromUtf8(c.input));
        EXPECT_EQ(field->text(), QString::fromUtf8(c.kept)) << c.input;
        delete field;
    }
    TextField* field = moneyField(9, TextLook(TextRole::bodyLarge), u"Montant"_s);
    QTest::keyClicks(field->lineEdit(), u"5x0 0"_s);
    EXPECT_EQ(field->text(), u"500"_s);
    EXPECT_EQ(wholeFrancs(field->text()), 500);
    delete field;
}

TEST(Switch, OffIsSeenOnItsSurfaceAndTheKeyboardFocusShows) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        TestWindow window(400, 300);
        window.widget()->activateWindow();
        auto* box = new QWidget;
        auto* col = new QVBoxLayout(box);
        auto* first = new TextField;
        auto* toggle = new Switch;
        col->addWidget(first);
        col->addWidget(toggle);
        window.setContent(box);
        const AppColors& c = AppContext(toggle).colors();
        // The off track stands out from the surface it sits on.
        const QColor off = toggle->trackColor();
        EXPECT_GT(std::abs(off.lightness() - c.surface.lightness()), 30);
        const QImage shot = toggle->grab().toImage();
        const QPoint trackEnd(toggle->width() / 2 + 20, toggle->height() / 2);
        EXPECT_EQ(shot.pixelColor(trackEnd).rgb(), off.rgb());

        first->lineEdit()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(first->lineEdit(), Qt::Key_Tab);
        ASSERT_TRUE(toggle->hasFocus());
        EXPECT_TRUE(toggle->showsFocus());
        const QImage focused = toggle->grab().toImage();
        EXPECT_EQ(focused.pixelColor(toggle->width() / 2, 1).rgb(), fixed::focusRing().rgb());
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_FALSE(toggle->showsFocus()) << "a click shows no ring";
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

TEST(DataGrid, ShortOfWidthFixedColumnsGiveWhatTheirCellsDoNotNeed) {
    const QString badge = u"En chargement"_s;
    const qreal need = StatusBadge::measure(badge, true).width();
    DataGrid grid({.columns = {Col{.flex = 2, .minWidth = 150}, Col{.flex = 1, .minWidth = 100},
                               Col{.width = 150}, Col{.width = 96, .minWidth = 70}},
                   .rows = {TRow{.cells = {CellText{u"Bouaké"_s}, CellText{u"Car 12"_s},
                                           CellBadge{badge, Tone::success}, CellText{u"5 F"_s}}}}});
    // Wide: fixed columns keep their width, the flex ones share 2 : 1.
    auto spans = grid.columnSpans(1200);
    EXPECT_DOUBLE_EQ(spans[2].second, 150);
    EXPECT_DOUBLE_EQ(spans[3].second, 96);
    EXPECT_NEAR(spans[0].second, 2 * spans[1].second, 0.01);
    // Narrow: the flex columns keep their minimum, the fixed ones give up room down to need.
    for (const int width : {600, 520, 300}) {
        spans = grid.columnSpans(width);
        EXPECT_GE(spans[0].second, 150) << width;
        EXPECT_GE(spans[1].second, 100) << width;
        EXPECT_GE(spans[2].second, std::min<qreal>(150, need)) << width;
        EXPECT_GE(spans[3].second, 70) << width;
    }
    EXPECT_EQ(grid.minimumWidth(),
              int(std::ceil(2 * 20 + 3 * 16 + 150 + 100 + std::min<qreal>(150, need) + 70)));
    EXPECT_EQ(grid.minimumSizeHint().width(), 0) << "no window is held wide by a table";
    DataGrid whole({.columns = grid.columns(), .wholeColumns = true});
    EXPECT_GT(whole.minimumSizeHint().width(), 0);
}

// Codes are measured without shaping: the column must still hold the widest chip whole, and
// not ask for much more than it.
TEST(DataGrid, ACodeColumnHoldsItsWidestChipWhole) {
    std::mt19937 random(7);
    const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"_s;
    QStringList codes = {u"KEL-7Q2MX"_s, u"WWW-MMMM"_s, u"LT-AV-TY"_s, u"A-1"_s, u"Çà-1"_s};
    for (int i = 0; i < 300; ++i) {
        QString code;
        const int length = 3 + int(random() % 12);
        for (int k = 0; k < length; ++k)
            code += alphabet[int(random() % alphabet.size())];
        codes << code;
    }
    for (const QString& code : codes) {
        DataGrid grid({.columns = {Col{.flex = 1, .minWidth = 50}, Col{.width = 400}},
                       .rows = {TRow{.cells = {CellText{u"Bouaké"_s}, CellCode{code}}}}});
        const qreal chip = CodeChip::measure(code, AppContext(&grid)).width();
        const qreal column = grid.columnSpans(0)[1].second;
        EXPECT_GE(column, chip) << code.toStdString();
        EXPECT_LE(column, chip + 6) << code.toStdString();
    }
}

// A cell that wants `width` to show its label whole.
class WideCell : public QWidget {
public:
    explicit WideCell(int width)
        : m_width(width) {}
    QSize sizeHint() const override { return {m_width, 40}; }

private:
    int m_width;
};

TEST(Grid, FittingChildrenTakesFewerColumnsRatherThanCuttingThem) {
    const struct {
        int width;
        int columns;
    } cases[] = {{1000, 3}, {440, 3}, {400, 2}, {260, 1}};
    for (const auto& c : cases) {
        TestWindow window(1280, 400);
        auto* grid = new Grid({.columns = {3, 3, 3}, .spacing = 8, .fitChildren = true});
        for (int i = 0; i < 5; ++i)
            grid->addWidget(new WideCell(140));
        auto* holder = new QWidget;
        holder->setFixedWidth(c.width);
        auto* col = new QVBoxLayout(holder);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(grid);
        window.setContent(holder);
        EXPECT_EQ(grid->columnsFor(grid->width()), c.columns) << c.width;
        for (QWidget* cell : grid->findChildren<WideCell*>())
            EXPECT_GE(cell->width(), c.columns == 1 ? 0 : 140) << c.width;
    }
}

TEST(DropDown, TheListOpensWithinTheWindow) {
    // Below the box when there is room; above it near the window's foot; scrolling on the
    // roomier side when neither holds it. (The offscreen screen is 800 × 600.)
    const struct {
        int items;
        int windowHeight;
        int boxTop;
        bool upwards;
        const char* why;
    } cases[] = {{5, 560, 40, false, "room below"},
                 {5, 560, 480, true, "opens upwards"},
                 {12, 400, 150, false, "scrolls below"}};
    for (const auto& c : cases) {
        TestWindow window(600, c.windowHeight);
        auto* page = new QWidget;
        auto* dd = new DropDown(DropDown::Look::field, page);
        QStringList names;
        for (int i = 1; i <= c.items; ++i)
            names.append(u"Chauffeur %1"_s.arg(i));
        dd->setItems(names);
        dd->setGeometry(20, c.boxTop, 300, dd->sizeHint().height());
        window.setContent(page);
        click(dd);
        PopupMenu* menu = dd->menu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 1000)) << c.why;
        const QRect area(window.widget()->mapToGlobal(QPoint(0, 0)), window.widget()->size());
        EXPECT_TRUE(area.contains(menu->geometry())) << c.why;
        const int boxTop = dd->mapToGlobal(QPoint(0, 0)).y();
        if (c.upwards)
            EXPECT_LT(menu->geometry().bottom(), boxTop) << c.why;
        else
            EXPECT_GT(menu->geometry().top(), boxTop) << c.why;
        menu->hide();
        drainEvents();
    }
}

// A page with a bottom bar whose button a toast must not cover.
TEST(Toast, StaysAboveAPagesBottomBar) {
    for (const int width : {360, 900}) {
        TestWindow window(width, 640);
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        col->setContentsMargins(0, 0, 0, 0);
        col->addStretch(1);
        auto* bar = new QWidget;
        bar->setFixedHeight(72);
        col->addWidget(bar);
        window.setContent(page);
        OverlayHost::of(window.widget())->keepToastsAbove(bar);
        toast(page, u"Une erreur est survenue, réessayez dans un instant."_s, true);
        drainEvents(3);
        SnackBar* snack = window.toast();
        ASSERT_TRUE(snack);
        const int barTop = bar->mapTo(window.widget(), QPoint(0, 0)).y();
        EXPECT_LE(snack->mapTo(window.widget(), QPoint(0, snack->height())).y(), barTop) << width;
        bar->hide();
        toast(page, u"Vente enregistrée"_s);
        drainEvents(3);
        EXPECT_GT(window.toast()->mapTo(window.widget(), QPoint(0, window.toast()->height())).y(),
                  barTop)
            << "without the bar the toast goes back down";
    }
}

} // namespace
