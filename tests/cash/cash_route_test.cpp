// The cash screen as the ticket agent reaches it through the route table, driven from the
// keyboard: one opening of the drawer is one sheet and one call, however often Enter goes.

#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/theme_mode.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_close.h"
#include "features/cash/cash_screen.h"
#include "features/departures/open_cash_dialog.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;
using ovra::ui::SheetLayout;
using ovra::ui::SheetRoute;

namespace {

OpenCashForm* shownForm(AppFrame& f) {
    SheetRoute* route = ui::OverlayHost::of(f.window.get())->topRoute();
    return route ? route->findChild<OpenCashForm*>() : nullptr;
}

int openSheets(AppFrame& f) {
    int n = 0;
    for (SheetRoute* route : ui::OverlayHost::of(f.window.get())->routes())
        if (!route->isClosed() && route->findChild<OpenCashForm*>())
            ++n;
    return n;
}

// Enter where the keyboard is, as the agent presses it.
void pressEnter() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Return);
}

// The agent opens the drawer with its button, types nothing and presses Enter twice: the
// drawer opens once, and no second "Ouvrir avec 0 F" comes over the open drawer.
TEST(CashRoute, EnterPressedTwiceInTheOpeningOpensTheDrawerOnceWithOneSheet) {
    AppFrame f(sharedStandin(), {1280, 800});
    // Before anyone signs in: the demo drawers as they start (this agent's closed).
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichet));
    auto* screen = f.open<CashScreen>(loc::cash());
    ASSERT_NE(screen, nullptr);
    ui::Button* open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : screen->findChildren<ui::Button*>())
            if (b->isVisible() && b->text() == u"Ouvrir la caisse"_s)
                open = b;
        return open != nullptr;
    }));
    const qint64 since = sharedStandin().lastRequest();
    // From the keyboard: the button takes the focus, Enter presses it.
    open->setFocus(Qt::TabFocusReason);
    pressEnter();
    ASSERT_TRUE(waitUntil([&] { return shownForm(f) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus == shownForm(f)->amountField()->lineEdit();
    }));
    EXPECT_EQ(shownForm(f)->openButton()->text(), u"Ouvrir avec 0\u00a0F"_s);

    // The drawer's reload takes a while, as on a busy line: the screen still offers to open
    // it when the sheet has gone.
    f.control(u"/_standin/arm"_s, QJsonObject{{u"method"_s, u"GET"_s},
                                              {u"path"_s, u"/v1/ops/cash"_s},
                                              {u"fault"_s, u"slow"_s},
                                              {u"holdMs"_s, 1500}});
    pressEnter();
    pressEnter();
    ASSERT_TRUE(waitUntil([&] { return openSheets(f) == 0; }));
    // Enter again, where the closed sheet put the keyboard back.
    pressEnter();
    QTest::qWait(200);
    EXPECT_EQ(openSheets(f), 0) << "a second opening sheet came up";
    ASSERT_TRUE(waitUntil([&] { return screen->shownSession().has_value(); }, 10000));
    drainEvents();
    EXPECT_EQ(openSheets(f), 0) << "a second opening sheet came up";
    EXPECT_EQ(sharedStandin().callsSince(since, u"POST"_s, u"/v1/ops/cash/open"_s).size(), 1);
}

int expenseSheets(AppFrame& f) {
    int n = 0;
    for (SheetRoute* route : ui::OverlayHost::of(f.window.get())->routes())
        if (!route->isClosed() && route->findChild<ExpenseForm*>())
            ++n;
    return n;
}

// The agent records an expense from the keyboard and presses Enter twice: one expense, and the
// second Enter, landing on the header's "Dépense" the closed sheet gave the focus back to,
// opens no second, empty sheet.
TEST(CashRoute, EnterPressedTwiceInAnExpenseRecordsItOnceWithOneSheet) {
    AppFrame f(sharedStandin(), {1280, 800});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<CashScreen>(loc::cash());
    ASSERT_NE(screen, nullptr);
    ui::Button* expense = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : screen->findChildren<ui::Button*>())
            if (b->isVisible() && b->text() == u"Dépense"_s)
                expense = b;
        return expense != nullptr;
    }));
    expense->setFocus(Qt::TabFocusReason);
    pressEnter();
    ExpenseForm* form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        SheetRoute* route = ui::OverlayHost::of(f.window.get())->topRoute();
        form = route ? route->findChild<ExpenseForm*>() : nullptr;
        return form && QApplication::focusWidget() == form->amountField()->lineEdit();
    }));
    QTest::keyClicks(form->amountField()->lineEdit(), u"1500"_s);
    form->reasonField()->lineEdit()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form->reasonField()->lineEdit(), u"Ration chauffeur"_s);
    const qint64 since = sharedStandin().lastRequest();
    pressEnter();
    ASSERT_TRUE(waitUntil([&] { return expenseSheets(f) == 0; }));
    // The second Enter of the two, where the keyboard went back.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    pressEnter();
    QTest::qWait(150);
    drainEvents();
    EXPECT_EQ(expenseSheets(f), 0) << "a second expense sheet came up";
    EXPECT_EQ(sharedStandin().callsSince(since, u"POST"_s, u"/v1/ops/cash/expenses"_s).size(), 1);
    // Later, Enter on "Dépense" opens the sheet as ever.
    QTest::qWait(QApplication::doubleClickInterval());
    expense->setFocus(Qt::TabFocusReason);
    pressEnter();
    EXPECT_TRUE(waitUntil([&] { return expenseSheets(f) == 1; }));
    f.control(u"/_standin/reset"_s, {});
}

// On a window of 900 px height the closing shows what decides its button (the summary and the
// justification) with the button; the result that follows ends with Enter.
TEST(CashRoute, TheClosingKeepsItsSummaryInViewAndItsResultEndsWithEnter) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<CashScreen>(loc::cash());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->shownSession().has_value(); }, 10000));
    ui::Button* close = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : screen->findChildren<ui::Button*>())
            if (b->isVisible() && b->text() == u"Clôturer"_s)
                close = b;
        return close != nullptr;
    }));
    close->click();
    CloseCashForm* form = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        SheetRoute* route = ui::OverlayHost::of(f.window.get())->topRoute();
        form = route ? route->findChild<CloseCashForm*>() : nullptr;
        return form != nullptr;
    }));
    QTest::qWait(400); // the sheet's entrance
    drainEvents();
    f.shoot(f.window.get(), u"cash-closing-1280x900"_s);
    // Nothing counted against a drawer that holds cash: a gap, to be justified.
    EXPECT_FALSE(form->closeButton()->isEnabled());
    EXPECT_TRUE(uncut(form->closeButton()));
    EXPECT_TRUE(uncut(form->reasonField())) << "the justification is below the fold";
    QWidget* summary = nullptr;
    for (ui::RichLabel* l : form->footer()->findChildren<ui::RichLabel*>())
        if (l->text() == u"Attendu"_s)
            summary = l->parentWidget();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(uncut(summary)) << "Attendu, Compté, Écart below the fold";

    QTest::keyClicks(form->reasonField()->lineEdit(), u"Fonds remis au chef de gare"_s);
    EXPECT_TRUE(form->closeButton()->isEnabled());
    QTest::keyClick(form->reasonField()->lineEdit(), Qt::Key_Return);
    SheetLayout* result = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            SheetRoute* route = ui::OverlayHost::of(f.window.get())->topRoute();
            result = route && !route->findChild<CloseCashForm*>() ? route->findChild<SheetLayout*>()
                                                                  : nullptr;
            return result != nullptr;
        },
        10000));
    QTest::qWait(300);
    drainEvents();
    EXPECT_EQ(result->titleLabel()->text(), u"Caisse clôturée avec écart"_s);
    pressEnter();
    EXPECT_TRUE(waitUntil([&] {
        return ui::OverlayHost::of(f.window.get())->topRoute() == nullptr;
    })) << "Enter left the result up";
    f.control(u"/_standin/reset"_s, {});
}

// The movements as the agent sees them in the window, beside the rail or the sidebar: the
// kind's badge, the method and the amount read whole at each width, in both themes, while the
// label gives way; a phone gets the list.
TEST(CashRoute, TheMovementsReadTheirKindMethodAndAmountWhole) {
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<CashScreen>(loc::cash());
    ASSERT_NE(screen, nullptr);
    for (const ThemeMode theme : {ThemeMode::light, ThemeMode::dark}) {
        run(f.scope.notifier(themeModeProvider)->set(theme));
        const QString themeName = theme == ThemeMode::dark ? u"dark"_s : u"light"_s;
        for (int width : {720, 900, 1280, 1440}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(themeName).arg(width).toStdString());
            f.resizeTo({width, 900});
            ui::DataGrid* grid = nullptr;
            ASSERT_TRUE(waitUntil(
                [&] {
                    QWidget* body = screen->movements() ? screen->movements()->current() : nullptr;
                    grid = body ? body->findChild<ui::DataGrid*>() : nullptr;
                    return grid && grid->isVisible() && grid->rowCount() > 0;
                },
                10000));
            drainEvents(5);
            // Type, Moyen, Montant.
            EXPECT_EQ(cellsCut(grid, {2, 3, 4}), QStringList());
            f.shoot(f.window.get(), u"cash-route-movements-%1-%2%3"_s.arg(themeName).arg(width).arg(
                                        pixelRatioSuffix()));
        }
        f.resizeTo({360, 900});
        ASSERT_TRUE(waitUntil([&] {
            QWidget* body = screen->movements() ? screen->movements()->current() : nullptr;
            return body && body->isVisible() && !body->findChild<ui::DataGrid*>();
        }));
        f.shoot(f.window.get(),
                u"cash-route-movements-%1-360%2"_s.arg(themeName, pixelRatioSuffix()));
    }
    f.control(u"/_standin/reset"_s, {});
}

} // namespace
