// The hold page as its agent reaches it through the route table, built once per layout class:
// what the agent does with an owner, a line or an item of the hold changes the widgets in
// place, and the rows of the lists stay the widgets they were while their record stays; a new
// layout class builds the page again and keeps what was typed. Its pictures, in both themes
// across the layout classes, in the states an agent goes through with one owner: after a
// failed lookup, with the passenger found and a line drafted, without ticket, and once an item
// of the hold is loaded.

#include "core/cargo_control_providers.h"
#include "core/locations.h"
#include "core/theme_mode.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/hold/hold_widgets.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kWidths[] = {360, 720, 1100, 1440};

QWidget* shown(QWidget* root, const QString& name) {
    for (QWidget* w : root->findChildren<QWidget*>(name))
        if (w->isVisibleTo(root->window()))
            return w;
    return nullptr;
}

qsizetype shownCount(QWidget* root, const QString& name) {
    qsizetype n = 0;
    for (QWidget* w : root->findChildren<QWidget*>(name))
        n += w->isVisibleTo(root->window()) ? 1 : 0;
    return n;
}

// Drafts a line of `rateId` through the item sheet.
void addLine(AppFrame& f, HoldScreen* screen, const QString& rateId, int quantity = 1) {
    const qsizetype before = screen->lines().size();
    click(shown(screen, u"addItem"_s));
    OverlayHost* host = OverlayHost::of(f.window.get());
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
    QTest::qWait(300);
    auto* form = host->topRoute()->findChild<HoldItemForm*>();
    ASSERT_NE(form, nullptr);
    click(form->findChild<QWidget*>(u"rate:"_s + rateId));
    for (int i = 1; i < quantity; ++i)
        click(form->plusButton());
    click(form->doneButton());
    ASSERT_TRUE(waitUntil([&] { return screen->lines().size() == before + 1; }));
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() == nullptr; }));
}

// Shoots the window and the whole page at each width, in `state`.
void shootWidths(AppFrame& f, HoldScreen* screen, const QString& theme, const QString& state,
                 const QList<int>& widths = {std::begin(kWidths), std::end(kWidths)}) {
    for (const int width : widths) {
        f.resizeTo({width, 900});
        drainEvents(10);
        screen->page()->verticalScrollBar()->setValue(0);
        const QString name =
            u"hold-%1-%2-%3%4"_s.arg(state, theme, QString::number(width), pixelRatioSuffix());
        f.shoot(f.window.get(), name);
        f.shoot(screen->page()->widget(), name + u"-page"_s);
        EXPECT_TRUE(textsCutOff(screen).isEmpty()) << name.toStdString();
        EXPECT_TRUE(screen->registerButton()->isVisibleTo(f.window.get())) << name.toStdString();
    }
}

// Every widget under `root`, held so that a deleted one shows.
QList<QPointer<QWidget>> widgetsUnder(QWidget* root) {
    QList<QPointer<QWidget>> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        out.append(w);
    return out;
}

qsizetype deadIn(const QList<QPointer<QWidget>>& held) {
    return std::count_if(held.begin(), held.end(), [](const QPointer<QWidget>& w) { return !w; });
}

QList<QWidget*> cargoRows(HoldScreen* screen) {
    auto* list = screen->findChild<CargoList*>(u"holdList"_s);
    return list ? list->rows()->rows() : QList<QWidget*>();
}

class HoldPage : public ::testing::Test {
protected:
    HoldPage()
        : f(sharedStandin(), {1280, 900}) {
        f.control(u"/_standin/reset"_s, {});
        EXPECT_TRUE(f.signIn(agents::bagagiste));
        screen = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(screen && waitUntil([&] { return !cargoRows(screen).isEmpty(); }, 15000));
        drainEvents(10);
    }
    AppFrame f;
    HoldScreen* screen = nullptr;
};

TEST_F(HoldPage, OwnerStatesAndALoadKeepEveryWidgetOfThePage) {
    ASSERT_NE(screen, nullptr);
    const QList<QPointer<QWidget>> before = widgetsUnder(screen);
    const QList<QWidget*> rows = cargoRows(screen);
    ui::Button* registerButton = screen->registerButton();

    // Without ticket and back, a failed lookup, another stop.
    click(shown(screen, u"noTicket"_s));
    screen->ownerField()->setText(u"Awa Traoré"_s);
    click(shown(screen, u"backToTicket"_s));
    screen->ticketField()->setText(u"ZZZ999"_s);
    click(shown(screen, u"lookup"_s));
    ASSERT_TRUE(waitUntil([&] { return screen->lookupError().has_value(); }, 10000));
    ASSERT_GE(screen->stopChips().size(), 2);
    click(screen->stopChips().first());
    drainEvents(10);
    EXPECT_EQ(deadIn(before), 0);
    EXPECT_EQ(widgetsUnder(screen).size(), before.size()) << "widgets made for a state";
    EXPECT_EQ(screen->registerButton(), registerButton);

    // "Charger": the row of the item shows "Chargé"; every row is the widget it was.
    QWidget* waiting = nullptr;
    for (QWidget* r : rows)
        if (!waiting && shown(r, u"load"_s))
            waiting = r;
    ASSERT_NE(waiting, nullptr);
    const QPointer<QWidget> charger = shown(waiting, u"load"_s);
    QList<QPointer<QWidget>> others;
    for (const QPointer<QWidget>& w : widgetsUnder(screen))
        if (w != charger && !charger->isAncestorOf(w))
            others.append(w);
    click(charger);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto* b : waiting->findChildren<StatusBadge*>())
                if (b->label() == u"Chargé"_s && b->isVisibleTo(waiting))
                    return !shown(waiting, u"load"_s);
            return false;
        },
        10000));
    drainEvents(10);
    EXPECT_EQ(cargoRows(screen), rows);
    EXPECT_FALSE(charger) << "a loaded item keeps a Charger";
    EXPECT_EQ(deadIn(others), 0) << "only the item's Charger goes";
    const QList<QPointer<QWidget>> loaded = widgetsUnder(screen);
    // A pull to refresh with nothing changed changes nothing either.
    screen->refreshData();
    ASSERT_TRUE(
        waitUntil([&] { return !f.scope.read(departureCargoProvider(u"dep-03"_s)).isLoading(); }));
    drainEvents(10);
    EXPECT_EQ(deadIn(loaded), 0);
    EXPECT_EQ(widgetsUnder(screen).size(), loaded.size());
}

TEST_F(HoldPage, ALineKeepsItsRowWhenAnotherGoes) {
    ASSERT_NE(screen, nullptr);
    click(shown(screen, u"noTicket"_s));
    screen->ownerField()->setText(u"Awa Traoré"_s);
    addLine(f, screen, u"rt-val"_s);
    addLine(f, screen, u"rt-sac"_s);
    const QPointer<QWidget> second = shown(screen, u"line:1"_s);
    ASSERT_NE(second, nullptr);
    const QPointer<QWidget> first = shown(screen, u"line:0"_s);
    click(shown(first, u"removeLine"_s));
    drainEvents(10);
    ASSERT_EQ(screen->lines().size(), 1);
    EXPECT_EQ(shown(screen, u"line:0"_s), second.data()) << "the kept line was made again";
    EXPECT_TRUE(showsText(second, u"1 × Sac de voyage"_s));
    EXPECT_EQ(shown(screen, u"line:1"_s), nullptr);
}

TEST_F(HoldPage, ANewLayoutClassRebuildsThePageAndKeepsWhatWasTyped) {
    ASSERT_NE(screen, nullptr);
    click(shown(screen, u"noTicket"_s));
    screen->ownerField()->lineEdit()->setFocus();
    screen->ownerField()->lineEdit()->insert(u"Kouadio Brou"_s);
    const QPointer<ui::Panel> wide = screen->ownerPanel();
    const QPointer<QWidget> row = cargoRows(screen).value(0);
    const QString stop = screen->stop().value_or(QString());

    f.resizeTo({360, 800});
    drainEvents(10);
    EXPECT_TRUE(!wide || wide != screen->ownerPanel()) << "not built again for the compact class";
    EXPECT_TRUE(waitUntil([&] { return !wide && !row; })) << "the wide page was kept";
    EXPECT_EQ(screen->ownerField()->text(), u"Kouadio Brou"_s);
    EXPECT_TRUE(screen->ownerField()->isVisibleTo(f.window.get()));
    // The window's own focus (the offscreen window may lose its activation meanwhile).
    EXPECT_EQ(f.window->focusWidget(), screen->ownerField()->lineEdit());
    EXPECT_EQ(screen->stop().value_or(QString()), stop);
    EXPECT_FALSE(cargoRows(screen).isEmpty());

    // Within the class, a resize builds nothing.
    const QList<QPointer<QWidget>> compact = widgetsUnder(screen);
    f.resizeTo({600, 800});
    drainEvents(10);
    EXPECT_EQ(deadIn(compact), 0);
}

TEST(HoldRoute, Pictures) {
    AppFrame f(sharedStandin(), {1440, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::bagagiste));
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        const QString theme = mode == ThemeMode::dark ? u"dark"_s : u"light"_s;
        run(f.scope.notifier(themeModeProvider)->set(mode));
        f.resizeTo({1440, 900});
        f.router().go(loc::hold());
        drainEvents(5);
        HoldScreen* screen = f.open<HoldScreen>(loc::departureHold(u"dep-03"_s));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return screen->registerButton() && screen->holdPanel() &&
                       shown(screen, u"reprint"_s);
            },
            15000));
        QTest::qWait(300);

        // A ticket the server does not know.
        screen->ticketField()->setText(u"ZZZ999"_s);
        click(shown(screen, u"lookup"_s));
        ASSERT_TRUE(waitUntil([&] { return screen->lookupError().has_value(); }, 10000));
        shootWidths(f, screen, theme, u"error"_s);

        // The passenger found, and one line drafted through the sheet.
        const Boarding boarding = run(f.scope.read(opsRepositoryProvider)->boarding(u"dep-03"_s));
        ASSERT_FALSE(boarding.passengers.isEmpty());
        screen->ticketField()->setText(boarding.passengers.first().code);
        click(shown(screen, u"lookup"_s));
        ASSERT_TRUE(waitUntil([&] { return screen->passenger().has_value(); }, 10000));
        addLine(f, screen, u"rt-val"_s, 2);
        QTest::qWait(300);
        shootWidths(f, screen, theme, u"passenger"_s);

        // Back to ticket mode, then an owner without ticket; the line stays.
        click(shown(screen, u"changeOwner"_s));
        click(shown(screen, u"noTicket"_s));
        screen->ownerField()->setText(u"Kouadio Brou"_s);
        screen->phoneField()->setText(u"07 07 99 88 77"_s);
        shootWidths(f, screen, theme, u"noticket"_s);

        // An item of the hold loaded (in the first theme; the second one finds it so).
        if (const qsizetype loads = shownCount(screen, u"load"_s); loads > 0) {
            click(shown(screen, u"load"_s));
            ASSERT_TRUE(waitUntil([&] { return shownCount(screen, u"load"_s) < loads; }, 10000));
            // Its toast goes before the pictures, and before the next theme's.
            ASSERT_TRUE(
                waitUntil([&] { return !OverlayHost::of(f.window.get())->currentToast(); }, 10000));
        }
        shootWidths(f, screen, theme, u"loaded"_s, {360, 1440});
    }
    run(f.scope.notifier(themeModeProvider)->set(ThemeMode::light));
}

} // namespace
