// The sale form reached through the route table keeps its widgets across the values it is
// given (a new departure, the seat map, the drawer, the brokers, a failure and back): what a
// caller holds stays the same live widget. Only another layout class builds a new page, and
// what the agent typed and the focus go over to it.

#include "core/api/api_error.h"
#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSet>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

QSet<QObject*> objectsOf(QWidget* root) {
    const QList<QObject*> all = root->findChildren<QObject*>();
    return {all.begin(), all.end()};
}

struct Opened {
    AppFrame frame;
    SaleScreen* screen = nullptr;
    SaleFormView* form = nullptr;

    explicit Opened(QSize size)
        : frame(sharedStandin(), size) {
        if (!frame.signIn(agents::guichetOpen))
            return;
        screen = frame.open<SaleScreen>(loc::sell(u"dep-03"_s));
        if (screen && waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000))
            form = screen->form();
        // The seat map and the brokers at hand, so that what follows is only their new values.
        waitUntil([&] { return !form || !form->findChildren<SeatMapView*>().isEmpty(); }, 10000);
        drainEvents(10);
    }
};

TEST(SaleFormUpdate, NewValuesReachTheSameWidgetsAndMakeNone) {
    Opened o({1280, 800});
    ASSERT_NE(o.form, nullptr);
    SaleFormView* form = o.form;
    auto* header = form->findChild<ui::PageHeader*>();
    ASSERT_NE(header, nullptr);
    auto* seatMap = form->findChild<SeatMapView*>();
    ASSERT_NE(seatMap, nullptr);
    const QList<QPointer<QWidget>> held = {form->sellButton(),
                                           form->findChild<QWidget*>(u"ticketForm"_s),
                                           form->findChild<QWidget*>(u"seatPanel"_s),
                                           form->findChild<QWidget*>(u"total"_s),
                                           form->findChild<QWidget*>(u"cashNotice"_s),
                                           header,
                                           seatMap};
    for (const QPointer<QWidget>& w : held)
        ASSERT_FALSE(w.isNull());
    const QSet<QObject*> before = objectsOf(form);

    // The same departure with one seat more sold: the header says so in place.
    Departure d = run(o.frame.scope.read(opsRepositoryProvider)->departure(u"dep-03"_s));
    d.sold += 1;
    form->setDeparture(state::AsyncValue<Departure>::data(d));
    const SeatMap map = seatMap->map();
    form->setSeatMap(state::AsyncValue<SeatMap>::data(map));
    form->setCash(state::AsyncValue<std::optional<CashSession>>::data(std::nullopt));
    drainEvents(5);
    EXPECT_TRUE(header->subtitleLabel()->text().contains(
        QString::number(std::max<qint64>(0, d.capacity - d.sold)) + u" place(s) libre(s)"_s))
        << header->subtitleLabel()->text().toStdString();
    EXPECT_TRUE(form->findChild<QWidget*>(u"cashNotice"_s)->isVisible());
    EXPECT_EQ(objectsOf(form), before) << "a new value made or deleted widgets";

    // The departure fails, then comes back: the page is the same one, shown again.
    form->setDeparture(
        state::AsyncValue<Departure>::failure(std::make_exception_ptr(ApiError(u"NETWORK"_s))));
    drainEvents(5);
    EXPECT_FALSE(form->sellButton()->isVisibleTo(form));
    form->setDeparture(state::AsyncValue<Departure>::data(d));
    drainEvents(5);
    for (const QPointer<QWidget>& w : held)
        EXPECT_FALSE(w.isNull());
    EXPECT_EQ(form->sellButton(), held[0].data());
    EXPECT_TRUE(form->sellButton()->isVisible());
    EXPECT_EQ(form->findChild<SeatMapView*>(), seatMap);
}

TEST(SaleFormUpdate, AnotherLayoutClassBuildsAPageAndKeepsWhatWasTyped) {
    Opened o({1280, 800});
    ASSERT_NE(o.form, nullptr);
    SaleFormView* form = o.form;
    const QPointer<QWidget> oldButton = form->sellButton();
    ui::TextField* name = form->nameField();
    ui::TextField* phone = form->phoneField();
    name->lineEdit()->insert(u"Awa Traoré"_s);
    phone->lineEdit()->setFocus(Qt::OtherFocusReason);
    phone->lineEdit()->insert(u"07 07"_s);
    drainEvents(5);
    ASSERT_TRUE(phone->lineEdit()->hasFocus());

    o.frame.resizeTo({720, 800});
    drainEvents(10);
    EXPECT_TRUE(oldButton.isNull()) << "the old page is gone";
    ASSERT_NE(form->sellButton(), nullptr);
    EXPECT_EQ(form->findChild<QWidget*>(u"seatPanel"_s), nullptr);
    EXPECT_EQ(form->nameField(), name);
    EXPECT_EQ(name->text(), u"Awa Traoré"_s);
    EXPECT_EQ(phone->text(), u"07 07"_s);
    EXPECT_TRUE(phone->lineEdit()->hasFocus());
    EXPECT_TRUE(phone->isVisible());
}

} // namespace
