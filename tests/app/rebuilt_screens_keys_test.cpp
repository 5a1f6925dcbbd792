// The screens built once per layout class and updated in place, each reached as its agent
// reaches it against the stand-in: the main task done from the keyboard alone with the focus in
// view and shown at every step, Escape giving the focus back to a shown control; and the
// sidebar's entries ringed when Tab reaches them. Run at 200 % too (QT_SCALE_FACTOR=2).

#include "rebuilt_screens_keys.h"

namespace ovra::test::keys {
namespace {

// ---- The main task from the keyboard ------------------------------------------------------

struct KeysCase {
    // Also becomes the last part of the test's name through the generator at the end of the
    // table's instantiation, so it must be unique in the table and hold just letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    // Signed in before the task runs, so a task starts with a session already open and goes
    // straight to its screen.
    DemoAgent agent;
    // Opens the screen, does its main task from the keyboard and checks what came of it.
    std::function<void(AppFrame&, Keyboard&)> task;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeysCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

const KeysCase kKeys[] = {
    {"sale", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         SaleScreen* s = openSale(f);
         ASSERT_NE(s, nullptr);
         SaleFormView* form = s->form();
         // The focus is given as the page settles in, not at the moment openSale returns, so it is
         // waited for. Typing goes to whatever holds the keyboard, and an early keystroke would
         // land elsewhere.
         ASSERT_TRUE(waitUntil([&] { return form->nameField()->lineEdit()->hasFocus(); }))
             << "on arrival the keyboard is on "
             << nameOf(QApplication::focusWidget()).toStdString();
         k.check(u"arrival"_s);
         k.type(u"Awa Traoré"_s, u"name"_s);
         ASSERT_TRUE(k.tabTo(form->phoneField(), u"to the phone"_s));
         k.type(u"0707080910"_s, u"phone"_s);
         ASSERT_TRUE(k.tabTo(form->sellButton(), u"to the sale"_s));
         // Taken before Enter, so that the list below holds the requests this press caused. Taken
         // after it, the mark could already lie past the sale's own request.
         const qint64 mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"sell"_s);
         ASSERT_TRUE(waitUntil([&] { return topContent(f) != nullptr; }, 15000));
         const QList<QJsonObject> sales = callsSince(mark, u"POST"_s, u"/ops/sales"_s);
         // Exactly one request: a sale sent twice by one Enter fails here. It is an ASSERT because
         // sales[0] is read next and an empty list would have no such element.
         ASSERT_EQ(sales.size(), 1);
         EXPECT_TRUE(sales[0][u"body"_s].toString().contains(u"Awa Traoré"_s));
         EXPECT_TRUE(sales[0][u"body"_s].toString().contains(u"0707080910"_s));
         k.settle();
         k.check(u"the receipt"_s);
         // "Nouveau billet" from the keyboard: the next passenger's name has the keyboard.
         ASSERT_TRUE(k.tabTo(shownButton(topContent(f), u"Nouveau billet"_s), u"to the next"_s));
         k.press(Qt::Key_Return, u"the next ticket"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 0; }));
         EXPECT_TRUE(waitUntil([&] { return form->nameField()->lineEdit()->hasFocus(); }))
             << nameOf(QApplication::focusWidget()).toStdString();
         // The form pointer taken on arrival is still used here, so the case also relies on the
         // screen keeping its form after a sale and emptying it in place.
         EXPECT_EQ(form->nameField()->text(), QString());
         k.check(u"the next ticket"_s);
     }},
    {"sale_left_by_escape", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         SaleScreen* s = openSale(f);
         ASSERT_NE(s, nullptr);
         SaleFormView* form = s->form();
         ASSERT_TRUE(waitUntil([&] { return form->nameField()->lineEdit()->hasFocus(); }));
         k.type(u"Awa Traoré"_s, u"name"_s);
         // The phone is skipped on purpose of the case: a name is enough for the form to sell, so
         // the shortest path to a receipt is name, button, Enter.
         ASSERT_TRUE(k.tabTo(form->sellButton(), u"to the sale"_s));
         k.press(Qt::Key_Return, u"sell"_s);
         ASSERT_TRUE(waitUntil([&] { return topContent(f) != nullptr; }, 15000));
         k.settle();
         // Escape on the receipt leaves for the departure: the keyboard goes with the agent.
         QTest::keyClick(k.focused(), Qt::Key_Escape);
         // Both conditions are polled together because the sheet and the page need not change in
         // the same turn of the event loop. From here on s and form are left alone, as their page
         // is no longer the one shown.
         ASSERT_TRUE(waitUntil(
             [&] { return sheetsOpen(f) == 0 && qobject_cast<DepartureDetailScreen*>(f.page()); }));
         k.settle();
         k.check(u"back on the departure"_s);
         // May be null when nothing holds the keyboard, hence the test before isAncestorOf. Focus
         // left on the sidebar would fail too, since it must be inside the page.
         QWidget* focused = QApplication::focusWidget();
         EXPECT_TRUE(focused && f.page()->isAncestorOf(focused))
             << "the keyboard is on " << nameOf(focused).toStdString();
     }},
    {"sale_seat_in_a_phone_sheet", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         // Below the expanded layout the seat is chosen in a sheet: from the keyboard too.
         f.resizeTo({360, 740});
         // Opened after the resize, so the screen is built for the phone's width from the start
         // and the pointers taken below do not have to outlive a change of layout.
         SaleScreen* s = openSale(f);
         ASSERT_NE(s, nullptr);
         SaleFormView* form = s->form();
         ASSERT_TRUE(waitUntil([&] { return form->nameField()->lineEdit()->hasFocus(); }));
         // The name field is below the fold of a phone's page as it opens (noticed, not checked).
         typeInto(k.focused(), u"Awa Traoré"_s);
         // The phone's field comes whole into view, its ring included.
         ASSERT_TRUE(k.tabTo(form->phoneField(), u"to the phone"_s));
         // The seat's button comes before the phone in the Tab order, so it is approached
         // backwards from there.
         QAbstractButton* choose = shownButton(s, u"Choisir"_s);
         ASSERT_TRUE(k.tabTo(choose, u"back to the seat's button"_s, Qt::Key_Backtab));
         k.press(Qt::Key_Return, u"the seat picker"_s);
         // Filled in by the wait: each poll looks up the top sheet again, because neither the
         // sheet nor its map exists yet when Enter is pressed.
         SeatMapView* map = nullptr;
         ASSERT_TRUE(waitUntil([&] {
             map = topContent(f) ? topContent(f)->findChild<SeatMapView*>() : nullptr;
             return map != nullptr;
         }));
         k.settle();
         ASSERT_TRUE(k.tabTo(map, u"to the places in the sheet"_s));
         // Guards the unchecked cell(...) calls further down, which read the kind of the current
         // place.
         ASSERT_NE(map->cell(map->current()), nullptr);
         const QString first = map->current();
         k.press(Qt::Key_Right, u"the next place"_s);
         ASSERT_NE(map->current(), first) << "the arrows move in the sheet's map";
         // Walks right past taken places. If the first Right lands on a taken place and the next
         // one is free, the loop presses once and stops. The limit of ten ends the walk on a coach
         // with no free place nearby.
         for (int i = 0; i < 10 && map->cell(map->current())->kind() != SeatKind::free; ++i)
             QTest::keyClick(map, Qt::Key_Right);
         // The loop can also end on its limit, so the kind is tested again before Enter is pressed
         // on the place.
         ASSERT_EQ(map->cell(map->current())->kind(), SeatKind::free);
         // Copied before Enter because taking the place closes the sheet that holds the map; map
         // is not read again after that.
         const QString chosen = map->current();
         k.press(Qt::Key_Return, u"take the place"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 0; }));
         // The expected value is wrapped in an optional so that a form with no seat at all
         // compares unequal, rather than needing to be unwrapped first.
         EXPECT_EQ(s->flow()->form().seat, std::optional<QString>(chosen));
         k.settle();
         k.check(u"back on the form"_s);
         // On through the payment and the brokers to the sale, each stop whole in view.
         ASSERT_TRUE(k.tabTo(form->sellButton(), u"on to the sale"_s));
     }},
    {"hold", agents::bagagiste,
     [](AppFrame& f, Keyboard& k) {
         HoldScreen* s = openHold(f);
         ASSERT_NE(s, nullptr);
         ASSERT_TRUE(waitUntil([&] { return s->ticketField()->lineEdit()->hasFocus(); }));
         k.check(u"arrival"_s);
         ASSERT_TRUE(k.tabTo(shownButton(s, u"Pas de ticket (fret, expéditeur)"_s),
                             u"to the owner without ticket"_s));
         k.press(Qt::Key_Return, u"owner without ticket"_s);
         ASSERT_TRUE(waitUntil([&] { return s->ownerField()->lineEdit()->hasFocus(); }));
         k.type(u"Kouadio Brou"_s, u"owner"_s);
         ASSERT_TRUE(k.tabTo(s->phoneField(), u"to the owner's phone"_s));
         k.type(u"0708091011"_s, u"owner's phone"_s);
         // Enter after the owner opens the item sheet; Escape gives the phone back.
         k.press(Qt::Key_Return, u"to the item sheet"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.check(u"the item sheet"_s);
         k.escape(u"the item sheet dismissed"_s);
         // Enter goes to the widget in focus, so the second opening just below works without any
         // Tab only if the phone field got the keyboard back.
         EXPECT_TRUE(s->phoneField()->lineEdit()->hasFocus())
             << nameOf(QApplication::focusWidget()).toStdString();
         k.press(Qt::Key_Return, u"the item sheet again"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         // Looked up after the second opening; nothing from the dismissed sheet is carried over.
         auto* item = inSheet<HoldItemForm>(f);
         ASSERT_NE(item, nullptr);
         auto* rate = item->findChild<ui::ChoiceRow*>(u"rate:rt-val"_s);
         ASSERT_TRUE(k.tabTo(rate, u"to a rate"_s));
         // The two keys do different work on the same row: Space picks the rate and the sheet
         // stays, Enter then adds the line and closes it.
         k.press(Qt::Key_Space, u"rate chosen"_s);
         k.press(Qt::Key_Return, u"rate added"_s);
         ASSERT_TRUE(waitUntil([&] { return s->lines().size() == 1 && sheetsOpen(f) == 0; }));
         k.settle();
         k.check(u"back from the item sheet"_s);
         ASSERT_TRUE(k.tabTo(s->registerButton(), u"to the registration"_s));
         const qint64 mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"register"_s);
         // Not submitting is also true just before the request starts, so it cannot end the wait
         // alone. At that moment the list still has its one line; it is empty once the
         // registration went through.
         ASSERT_TRUE(waitUntil([&] { return !s->submitting() && s->lines().isEmpty(); }, 15000));
         const QList<QJsonObject> batches = callsSince(mark, u"POST"_s, u"/ops/cargo/batch"_s);
         ASSERT_EQ(batches.size(), 1);
         EXPECT_TRUE(batches[0][u"body"_s].toString().contains(u"Kouadio Brou"_s));
         EXPECT_TRUE(waitUntil([&] { return s->ticketField()->lineEdit()->hasFocus(); }));
         k.check(u"registered"_s);
     }},
    {"cash", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         CashScreen* s = openCash(f, u"Dépense"_s);
         ASSERT_NE(s, nullptr);
         ui::Button* expense = shownButton(s, u"Dépense"_s);
         // Puts the keyboard on the page itself, so that the walk by Tab starts from a known place
         // and not from whatever sign-in or the sidebar left focused.
         s->setFocus(Qt::OtherFocusReason);
         ASSERT_TRUE(k.tabTo(expense, u"to the expense"_s));
         k.press(Qt::Key_Return, u"the expense sheet"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.check(u"the expense sheet"_s);
         k.escape(u"the expense sheet dismissed"_s);
         // Compared by identity: the same button must hold the keyboard again, as the next Enter
         // reopens the sheet from it.
         EXPECT_EQ(QApplication::focusWidget(), expense);
         k.press(Qt::Key_Return, u"the expense sheet again"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         auto* form = inSheet<ExpenseForm>(f);
         ASSERT_NE(form, nullptr);
         ASSERT_TRUE(waitUntil([&] { return form->amountField()->lineEdit()->hasFocus(); }));
         k.type(u"2500"_s, u"amount"_s);
         ASSERT_TRUE(k.tabTo(form->reasonField(), u"to the reason"_s));
         k.type(u"Ration chauffeur"_s, u"reason"_s);
         // Enter in the last field sends the form, so the walk does not go on to a button and the
         // mark is taken right here.
         const qint64 mark = sharedStandin().lastRequest();
         QTest::keyClick(k.focused(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 0; }, 15000));
         const QList<QJsonObject> sent = callsSince(mark, u"POST"_s, u"/ops/cash/expenses"_s);
         ASSERT_EQ(sent.size(), 1);
         EXPECT_TRUE(sent[0][u"body"_s].toString().contains(u"2500"_s));
         EXPECT_TRUE(sent[0][u"body"_s].toString().contains(u"Ration chauffeur"_s));
         k.settle();
         k.check(u"the expense recorded"_s);
     }},
    {"parcel", agents::courrier,
     [](AppFrame& f, Keyboard& k) {
         // Fetched before the screen opens, so that a missing code stops the case at once instead
         // of failing later as a refused delivery.
         const QString code = withdrawalCode(u"CL-W9M3FX"_s);
         ASSERT_EQ(code.size(), 4);
         ParcelDetailScreen* s = openParcel(f);
         ASSERT_NE(s, nullptr);
         ui::Button* deliver = shownButton(s, u"Remettre au destinataire"_s);
         s->setFocus(Qt::OtherFocusReason);
         ASSERT_TRUE(k.tabTo(deliver, u"to the delivery"_s));
         k.press(Qt::Key_Return, u"the delivery sheet"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.check(u"the delivery sheet"_s);
         k.escape(u"the delivery sheet dismissed"_s);
         EXPECT_EQ(QApplication::focusWidget(), deliver);
         k.press(Qt::Key_Return, u"the delivery sheet again"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         auto* field = topContent(f)->findChild<ui::TextField*>(u"withdrawalCode"_s);
         ASSERT_NE(field, nullptr);
         ASSERT_TRUE(field->lineEdit()->hasFocus());
         k.type(code, u"withdrawal code"_s);
         const qint64 mark = sharedStandin().lastRequest();
         QTest::keyClick(k.focused(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 0; }, 15000));
         EXPECT_EQ(callsSince(mark, u"POST"_s, u"/deliver"_s).size(), 1);
         // The button is searched for again at each poll rather than through deliver, which may
         // not outlive the screen's update once the parcel is handed over.
         EXPECT_TRUE(
             waitUntil([&] { return shownButton(s, u"Remettre au destinataire"_s) == nullptr; }));
         k.settle();
         k.check(u"delivered"_s);
     }},
    {"boarding", agents::controleur,
     [](AppFrame& f, Keyboard& k) {
         BoardingScreen* s = openBoarding(f);
         ASSERT_NE(s, nullptr);
         ASSERT_TRUE(waitUntil([&] { return s->scanField()->field()->lineEdit()->hasFocus(); }));
         k.check(u"arrival"_s);
         PassengerRow* row = waitingRow(s);
         ASSERT_NE(row, nullptr);
         // A copy, not a reference into the row: the list changes after the check, and the
         // ticket's id is still needed to tell the next waiting passenger from this one.
         const BoardPassenger scanned = row->passenger();
         k.type(scanned.code, u"ticket code"_s);
         qint64 mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"check"_s);
         ASSERT_TRUE(waitUntil([&] { return topContent(f) != nullptr; }, 15000));
         EXPECT_EQ(callsSince(mark, u"POST"_s, u"/check-in"_s).size(), 1);
         k.settle();
         k.check(u"the verdict"_s);
         k.escape(u"the verdict closed"_s);
         EXPECT_TRUE(s->scanField()->field()->lineEdit()->hasFocus());

         // A passenger boarded without a scan: Tab to the row, Enter, the confirmation.
         ASSERT_TRUE(waitUntil([&] {
             // The list may show the scanned passenger for a while after the verdict, so the wait
             // goes on until the waiting row is someone else's.
             row = waitingRow(s);
             return row && row->passenger().ticketId != scanned.ticketId;
         }));
         ASSERT_TRUE(k.tabTo(row, u"to a passenger"_s));
         k.press(Qt::Key_Return, u"the confirmation"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.check(u"the confirmation"_s);
         // The door's scan field takes the keyboard back, ready for the reader's next code.
         k.escape(u"the confirmation dismissed"_s);
         EXPECT_TRUE(s->scanField()->field()->lineEdit()->hasFocus())
             << nameOf(QApplication::focusWidget()).toStdString();
         ASSERT_TRUE(k.tabTo(row, u"to the passenger again"_s));
         // The mark must be renewed. With the one taken before the scan, the scan's own check-in
         // would already make the count 1, and the last wait would pass before this passenger was
         // boarded.
         mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"the confirmation again"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         ui::Button* yes = shownButton(topContent(f), u"Faire monter"_s);
         ASSERT_NE(yes, nullptr);
         ASSERT_TRUE(k.tabTo(yes, u"to the boarding"_s));
         k.press(Qt::Key_Return, u"boarded"_s);
         ASSERT_TRUE(waitUntil(
             [&] { return callsSince(mark, u"POST"_s, u"/check-in"_s).size() == 1; }, 15000));
     }},
    {"departure", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         DepartureDetailScreen* s = openDeparture(f);
         ASSERT_NE(s, nullptr);
         s->setFocus(Qt::OtherFocusReason);
         ASSERT_TRUE(k.tabTo(shownButton(s->header(), u"Vendre"_s), u"to the sale"_s));
         // Shift+Tab goes back the way it came.
         QWidget* sell = QApplication::focusWidget();
         // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
         k.press(Qt::Key_Backtab, u"back one"_s, Qt::ShiftModifier);
         EXPECT_NE(QApplication::focusWidget(), sell);
         ASSERT_TRUE(k.tabTo(sell, u"to the sale again"_s));
         // The seats: one stop of Tab, the arrows to a taken one, Enter shows who holds it.
         auto* map = s->findChild<SeatMapView*>();
         ASSERT_NE(map, nullptr);
         ASSERT_TRUE(k.tabTo(map, u"to the seats"_s));
         ASSERT_NE(map->cell(map->current()), nullptr);
         // The map is a single widget for the focus, so the ring has to be asked of its current
         // cell. The cell is fetched on every call because the arrows and Home change it.
         const auto ringedInView = [&] {
             drainEvents(); // the scroll follows from the event loop
             SeatCell* c = map->cell(map->current());
             return c && c->hasRing() && uncut(c);
         };
         EXPECT_TRUE(ringedInView()) << "place " << map->current().toStdString();
         // It starts on the first free place; the first places of the coach are taken.
         EXPECT_EQ(map->cell(map->current())->kind(), SeatKind::free);
         QTest::keyClick(map, Qt::Key_Home);
         ASSERT_NE(map->cell(map->current())->kind(), SeatKind::free);
         EXPECT_TRUE(ringedInView()) << "place " << map->current().toStdString();
         QTest::keyClick(map, Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.escape(u"the seat's sheet"_s);
         EXPECT_TRUE(map->hasFocus() && ringedInView())
             << nameOf(QApplication::focusWidget()).toStdString();
         // On round the whole window, the passengers' pages and the sidebar, to the sale.
         ASSERT_TRUE(k.tabTo(sell, u"round to the sale"_s));
         k.press(Qt::Key_Return, u"sell"_s);
         SaleScreen* sale = nullptr;
         ASSERT_TRUE(waitUntil([&] {
             sale = qobject_cast<SaleScreen*>(f.page());
             return sale != nullptr;
         }));
         EXPECT_TRUE(waitUntil([&] { return sale->form()->nameField()->lineEdit()->hasFocus(); }));
         k.check(u"the sale page"_s);
     }},
};

// Empty because the cases share no state through the fixture; it gives the suite its name and its
// parameter type.
class RebuiltScreenKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(RebuiltScreenKeys, DoTheirMainTaskFromTheKeyboardWithTheFocusShown) {
    const KeysCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    // QApplication::focusWidget() is null while the application has no active window, and the
    // tasks lean on it throughout.
    f.window->activateWindow();
    Keyboard k{f, {}};
    c.task(f, k);
    // Compared as text so that a failure prints the faults themselves, one to a line, instead of a
    // bare count.
    EXPECT_EQ(k.faults.join(u"\n"_s).toStdString(), "");
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreenKeys, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// The sidebar's entries, reached by Tab, wear the ring the other controls wear; a click gives
// none.
TEST(SidebarKeys, AnEntryReachedByTabShowsTheRing) {
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    f.window->activateWindow();
    auto* entry = f.window->findChild<QWidget*>(u"nav:/departures"_s);
    ASSERT_NE(entry, nullptr);
    // A hidden widget does not take the focus when asked, so the entry has to be visible first.
    ASSERT_TRUE(waitUntil([&] { return entry->isVisible(); }));
    // The reason is what matters: the same entry holds the focus in both halves of this test, and
    // the ring must follow from how it came.
    entry->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_TRUE(showsFocusRing(entry)) << focusRingPixels(entry) << " ring pixels";
    // Setting the focus on a widget that already has it sends no new focus event, so the mouse's
    // reason would go unseen without this.
    entry->clearFocus();
    entry->setFocus(Qt::MouseFocusReason);
    drainEvents();
    // Stricter than showsFocusRing being false: a few stray pixels of the ring fail too.
    EXPECT_EQ(focusRingPixels(entry), 0);
}

} // namespace
} // namespace ovra::test::keys
