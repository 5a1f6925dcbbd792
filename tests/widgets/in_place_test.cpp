// Kit widgets that screens update in place: a page header whose actions and subtitle change,
// a grid whose new rows keep the widget cells of the old ones, a paged list refilling its page.

#include "core/theme/tone.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <memory>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

using namespace ovra::ui;
using namespace ovra::test;

namespace {

// A window `width` wide holding `widgets` in a column.
struct Shown {
    explicit Shown(int width, const QList<QWidget*>& widgets) {
        widget = std::make_unique<QWidget>();
        auto* col = new QVBoxLayout(widget.get());
        for (QWidget* w : widgets)
            col->addWidget(w);
        col->addStretch(1);
        widget->resize(width, 700);
        widget->show();
        drainEvents();
    }
    std::unique_ptr<QWidget> widget;
};

// A header whose actions are all hidden is laid out as one without actions; a subtitle given
// later sits where one given at once does; shown again, the actions are 16 from the title.
TEST(PageHeader, HiddenActionsAndALaterSubtitleLayOutAsIfMadeSo) {
    const QString title = QStringLiteral("Départ 2 · Korhogo");
    const QString subtitle = QStringLiteral("Abidjan Adjamé → Korhogo · Via Yamoussoukro");
    for (int width : {500, 900}) {
        SCOPED_TRACE(width);
        auto* plain = new PageHeader({.title = title, .subtitle = subtitle});
        auto* shown = new PageHeader({.title = title,
                                      .subtitle = subtitle,
                                      .actions = {filledButton(QStringLiteral("Valider"))}});
        Button* action = filledButton(QStringLiteral("Valider"));
        auto* later = new PageHeader({.title = title, .actions = {action}});
        Shown w(width, {plain, shown, later});
        action->hide();
        later->setSubtitle(subtitle);
        later->actionsChanged();
        drainEvents();
        EXPECT_EQ(later->height(), plain->height());
        EXPECT_FALSE(later->actionsBeside());
        EXPECT_EQ(later->subtitleLabel()->geometry(), plain->subtitleLabel()->geometry());
        action->show();
        later->actionsChanged();
        drainEvents();
        EXPECT_EQ(later->actionsBeside(), shown->actionsBeside());
        EXPECT_EQ(later->height(), shown->height());
        EXPECT_EQ(later->subtitleLabel()->geometry(), shown->subtitleLabel()->geometry());
        EXPECT_EQ(action->geometry(), shown->actionsBox()->findChild<Button*>()->geometry());
    }
}

// New rows may take over the widget cells of the old ones: those stay alive and shown.
TEST(DataGrid, WidgetCellsKeptByTheNewRowsStay) {
    auto* kept = new StatusBadge(QStringLiteral("Payé"), Tone::success);
    auto* gone = new StatusBadge(QStringLiteral("Dû"), Tone::warning);
    QPointer<StatusBadge> keptAlive(kept);
    QPointer<StatusBadge> goneAlive(gone);
    auto* grid = new DataGrid(
        {.columns = {Col{.label = QStringLiteral("N°"), .width = 56},
                     Col{.label = QStringLiteral("Nom"), .flex = 3},
                     Col{.label = QStringLiteral("État"), .flex = 1, .align = Qt::AlignRight}},
         .rows = {
             TRow{.cells = {CellText{QStringLiteral("1")}, CellText{QStringLiteral("Awa")}, kept}},
             TRow{.cells = {CellText{QStringLiteral("2")}, CellText{QStringLiteral("Ali")},
                            gone}}}});
    Shown w(900, {grid});
    grid->setRows(
        {TRow{.cells = {CellText{QStringLiteral("2")}, CellText{QStringLiteral("Ali")}, kept}}});
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(keptAlive.isNull());
    EXPECT_TRUE(kept->isVisible());
    EXPECT_EQ(kept->parentWidget(), grid);
    EXPECT_NEAR(kept->geometry().center().y(), grid->rowRect(0).center().y(), 1);
    EXPECT_TRUE(goneAlive.isNull());
}

} // namespace
