// The sale form as the agent uses it: defaults, validity and labels, the phone filter, free
// tickets, brokers, closed departures and drawers; screenshots of its three layouts.

#include "core/theme/app_context.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/departures/seat_map_view.h"
#include "features/sales/sale_form.h"
#include "sales/sales_fixture.h"
#include "support/screen_checks.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Puts the sale form's view over a SaleFlow in a test window and works it through its widgets:
// typing and clicking change the flow's form, and the tests read back that form together with the
// labels and buttons. The departure, seat map, brokers and cash drawer are handed to the view
// through its setters, as loading or loaded values, so no server is involved. Events are drained
// after typing so that the labels have caught up before they are read. The closing test draws the
// form in three layouts, light and dark, and measures it as well as saving pictures.
Departure threeStops(DepartureStatus status = DepartureStatus::embarquement) {
    Departure d = Departure::fromJson(QJsonDocument::fromJson(kDepartureJson).object());
    d.destinations = {{u"Toumodi"_s, 3000}, {u"Yamoussoukro"_s, 4500}, {u"Bouaké"_s, 6000}};
    d.status = status;
    return d;
}

// The flow and the view get the window's widget as their parent and are held here as plain
// pointers. The window is therefore declared first and must exist before either is made.
struct Form {
    explicit Form(LayoutSize layout, DepartureStatus status = DepartureStatus::embarquement)
        : window(widthOf(layout), 900) {
        features::SaleFlowHooks h;
        h.online = [] { return true; };
        // The body has no co_ keyword, so this is an ordinary function and the error leaves the
        // call itself rather than the returned task. Apart from online no other hook is set, so a
        // test that takes a sale further has to supply the ones it reaches.
        h.sell = [](Attempt) -> QCoro::Task<Receipt> { throw ApiError(u"NETWORK"_s); };
        flow = new features::SaleFlow(h, window.widget.get());
        view = new SaleFormView(flow, {}, window.widget.get());
        auto* l = new QVBoxLayout(window.widget.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(view);
        view->setDeparture(state::AsyncValue<Departure>::data(threeStops(status)));
        // The map is left loading, so tests that don't replace it also show that the form works
        // without one.
        view->setSeatMap(state::AsyncValue<SeatMap>::loading());
        drainEvents(10);
    }
    void type(TextField* f, const QString& text) {
        // With the old text selected, the insert replaces it; otherwise a second call would add to
        // the first.
        f->lineEdit()->selectAll();
        f->lineEdit()->insert(text); // as typed or pasted
        drainEvents();
    }
    QString total() const { return view->findChild<RichLabel*>(u"total"_s)->text(); }
    Window window;
    features::SaleFlow* flow;
    SaleFormView* view;
};

TEST(SaleForm, TheLastStopIsChosenAndTheNameDecidesTheButton) {
    Form f(LayoutSize::expanded);
    ASSERT_TRUE(f.flow->form().destination);
    EXPECT_EQ(f.flow->form().destination->name, u"Bouaké"_s);
    EXPECT_EQ(f.total(), format::money(6000));
    // " A " has one letter once trimmed, so the button stays off and its label says what is
    // missing; "Aw" has the two letters needed.
    for (const auto& [name, label, enabled] :
         {std::tuple{u" A "_s, u"Saisissez le nom du passager"_s, false},
          std::tuple{u"Aw"_s, u"Encaisser et imprimer"_s, true}}) {
        f.type(f.view->nameField(), name);
        EXPECT_EQ(f.view->sellButton()->text(), label);
        EXPECT_EQ(f.view->sellButton()->isEnabled(), enabled);
    }
    QTest::mouseClick(f.view->findChild<QWidget*>(u"destination:Toumodi"_s), Qt::LeftButton);
    EXPECT_EQ(f.total(), format::money(3000));
}

TEST(SaleForm, ThePhoneKeepsDigitsSpacesAndPlusUpTo14) {
    Form f(LayoutSize::compact);
    f.view->phoneField()->lineEdit()->insert(u"07a 07-12+34 56 789 999"_s);
    drainEvents();
    // The letter and the hyphen go first, which leaves "07 0712+34 56 789 999"; the cut to 14
    // characters comes after and ends on the space behind 56.
    EXPECT_EQ(f.view->phoneField()->text(), u"07 0712+34 56 "_s);
    EXPECT_EQ(f.flow->form().phone, u"07 0712+34 56 "_s);
}

TEST(SaleForm, AFreeTicketNeedsItsReasonAndDimsThePayment) {
    Form f(LayoutSize::medium);
    f.type(f.view->nameField(), u"Awa"_s);
    QTest::mouseClick(f.view->freeSwitch(), Qt::LeftButton);
    EXPECT_TRUE(f.flow->form().free);
    EXPECT_EQ(f.view->sellButton()->text(), u"Valider le billet gratuit"_s);
    f.type(f.view->reasonField(), u"ab"_s);
    EXPECT_FALSE(f.view->sellButton()->isEnabled());
    f.type(f.view->reasonField(), u"abc"_s);
    EXPECT_TRUE(f.view->sellButton()->isEnabled());
    EXPECT_EQ(f.total(), format::money(0));
    // The payment options are found by their "pay:" name prefix, so a new one under that prefix is
    // checked too.
    for (auto* option : f.view->findChildren<QAbstractButton*>()) {
        if (option->objectName().startsWith(u"pay:"_s)) {
            EXPECT_FALSE(option->isEnabled()) << option->objectName().toStdString();
        }
    }
}

TEST(SaleForm, ABrokerWithoutPriceKeepsTheFormInvalid) {
    Form f(LayoutSize::expanded);
    Broker b = Broker::fromJson(QJsonDocument::fromJson(kBrokerJson).object());
    Broker noRate = b;
    noRate.id = u"br_4"_s;
    noRate.name = u"Gare Sud"_s;
    noRate.rates = {};
    // The second broker copies the first but has its own id and no rates, so the missing price is
    // the only reason for the refusal below.
    f.view->setBrokers({b, noRate});
    f.type(f.view->nameField(), u"Awa"_s);
    QTest::mouseClick(f.view->findChild<QWidget*>(u"broker:br_4"_s), Qt::LeftButton);
    auto* line = f.view->findChild<RichLabel*>(u"brokerLine"_s);
    EXPECT_EQ(line->text(),
              u"Pas de prix Gare Sud pour Bouaké : à ajouter par la direction (Apporteurs)."_s);
    EXPECT_FALSE(f.view->sellButton()->isEnabled());
    QTest::mouseClick(f.view->findChild<QWidget*>(u"broker:br_3"_s), Qt::LeftButton);
    EXPECT_EQ(line->text(), u"Chez Bamba reverse "_s + format::money(5500) + u" (prix normal "_s +
                                format::money(6000) + u")."_s);
    EXPECT_EQ(f.total(), format::money(5500));
    QTest::mouseClick(f.view->findChild<QWidget*>(u"broker:none"_s), Qt::LeftButton);
    // Taking the broker away brings back the normal price and a form that can be sold.
    EXPECT_TRUE(f.view->sellButton()->isEnabled());
    EXPECT_EQ(f.total(), format::money(6000));
}

TEST(SaleForm, AClosedDepartureSellsNothingAndAClosedDrawerIsOnlyANotice) {
    for (const auto status :
         {DepartureStatus::parti, DepartureStatus::arrive, DepartureStatus::annule}) {
        Form f(LayoutSize::compact, status);
        f.type(f.view->nameField(), u"Awa"_s);
        EXPECT_FALSE(f.view->sellButton()->isEnabled());
        // Return in a field is a second way to confirm, so it too has to respect the closed
        // departure and not just the disabled button.
        QTest::keyClick(f.view->phoneField()->lineEdit(), Qt::Key_Return);
        EXPECT_FALSE(f.flow->busy());
    }
    Form f(LayoutSize::expanded);
    auto* notice = f.view->findChild<QWidget*>(u"cashNotice"_s);
    // Until the drawer's state has arrived nothing is shown: unknown is not the same as closed.
    EXPECT_FALSE(notice->isVisibleTo(f.view));
    // A loaded value that holds no session means the drawer is known to be closed.
    f.view->setCash(state::AsyncValue<std::optional<CashSession>>::data(std::nullopt));
    EXPECT_TRUE(notice->isVisibleTo(f.view));
    f.type(f.view->nameField(), u"Awa"_s);
    // The button stays on because the flow itself deals with a closed drawer, by offering to open
    // it during the sale.
    EXPECT_TRUE(f.view->sellButton()->isEnabled());
}

// Two rows of four seats with a null for the gap in the middle; seat 3 alone is sold.
SeatMap coachMap() {
    return SeatMap::fromJson(QJsonDocument::fromJson(R"({
      "layout": {"rows": [["1", "2", null, "3", "4"], ["5", "6", null, "7", "8"]]},
      "seats": [{"number": "1", "status": "LIBRE"}, {"number": "2", "status": "LIBRE"},
                {"number": "3", "status": "VENDUE"}, {"number": "4", "status": "LIBRE"},
                {"number": "5", "status": "LIBRE"}, {"number": "6", "status": "LIBRE"},
                {"number": "7", "status": "LIBRE"}, {"number": "8", "status": "LIBRE"}]})")
                                 .object());
}

TEST(SaleForm, TappingTheMapTogglesAFreeSeatAndRefusesATakenOne) {
    Form f(LayoutSize::expanded);
    f.view->setSeatMap(state::AsyncValue<SeatMap>::data(coachMap()));
    drainEvents();
    auto* map = f.view->findChild<SeatMapView*>();
    ASSERT_NE(map, nullptr);
    auto* detail = f.view->findChild<RichLabel*>(u"totalDetail"_s);
    QTest::mouseClick(map->cell(u"2"_s), Qt::LeftButton);
    EXPECT_EQ(f.flow->form().seat, u"2"_s);
    EXPECT_EQ(map->selected(), u"2"_s);
    EXPECT_EQ(detail->text(), u"Bouaké · place 2 · Espèces"_s);
    // A second click at once is the end of a double click: the seat stays chosen.
    QTest::mouseClick(map->cell(u"2"_s), Qt::LeftButton);
    EXPECT_EQ(f.flow->form().seat, u"2"_s);
    QTest::mouseDClick(map->cell(u"2"_s), Qt::LeftButton);
    EXPECT_EQ(f.flow->form().seat, u"2"_s);
    // Once the double click time is over, the next click counts as a new tap and gives the seat
    // back.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(map->cell(u"2"_s), Qt::LeftButton);
    EXPECT_EQ(f.flow->form().seat, std::nullopt);
    EXPECT_EQ(detail->text(), u"Bouaké · place auto · Espèces"_s);
    QTest::mouseClick(map->cell(u"3"_s), Qt::LeftButton);
    // A taken seat leaves the choice as it was, here empty, and explains itself in an error toast.
    EXPECT_EQ(f.flow->form().seat, std::nullopt);
    ASSERT_NE(f.window.toast(), nullptr);
    EXPECT_EQ(f.window.toast()->message(), u"Place 3 déjà prise"_s);
    EXPECT_TRUE(f.window.toast()->isError());
}

TEST(SaleForm, Screenshots) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        // The theme controller is one shared instance, so the light setting is put back after the
        // loops; otherwise later tests in this process would run dark.
        ThemeController::instance().setBrightness(b);
        for (const LayoutSize layout :
             {LayoutSize::compact, LayoutSize::medium, LayoutSize::expanded}) {
            Form f(layout);
            // The closed drawer's notice, the brokers and the loaded map all take up room, so the
            // layout checks run on a well-filled form.
            f.view->setCash(state::AsyncValue<std::optional<CashSession>>::data(std::nullopt));
            f.view->setSeatMap(state::AsyncValue<SeatMap>::data(coachMap()));
            f.view->setBrokers({Broker::fromJson(QJsonDocument::fromJson(kBrokerJson).object())});
            f.type(f.view->nameField(), u"Awa Traoré"_s);
            f.type(f.view->phoneField(), u"07 07 12 34 56"_s);
            drainEvents(10);
            // What the pictures are for: the form in its window's class, its button in view
            // and whole, the seat map whole across beside the form, no text cut.
            const std::string where = nameOf(layout);
            EXPECT_EQ(AppContext(f.view).layout(), layout) << where;
            Button* sell = f.view->sellButton();
            ASSERT_NE(sell, nullptr) << where;
            EXPECT_TRUE(wholeInView(sell)) << where;
            // Narrower than its size hint, the button could cut its own label.
            EXPECT_GE(sell->width(), sell->sizeHint().width()) << where;
            EXPECT_EQ(textsCutOff(f.view), QStringList()) << where;
            if (layout == LayoutSize::expanded) {
                auto* map = f.view->findChild<SeatMapView*>();
                ASSERT_NE(map, nullptr) << where;
                EXPECT_TRUE(inViewAcross(map)) << where;
            }
            saveShot(f.window.widget.get(),
                     u"sale-form-%1-%2"_s.arg(b == Brightness::light ? u"light"_s : u"dark"_s,
                                              QString::fromLatin1(nameOf(layout))));
        }
    }
    ThemeController::instance().setBrightness(Brightness::light);
}

} // namespace
