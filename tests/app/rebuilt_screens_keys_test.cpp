// The screens built once per layout class and updated in place, each reached as its agent
// reaches it against the stand-in: the main task done from the keyboard alone with the focus in
// view and shown at every step, Escape giving the focus back to a shown control; a double
// click that sends one operation and opens one sheet or page; and, while a money or cargo call
// hangs on the server, nothing typed reaching what went, then a failure the screen shows.
// Run at 200 % too (QT_SCALE_FACTOR=2).

#include "core/locations.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_screen.h"
#include "features/control/boarding_screen.h"
#include "features/control/result_page.h"
#include "features/control/scan_field.h"
#include "features/control/scan_result_page.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/open_cash_dialog.h"
#include "features/departures/seat_map_view.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_scan.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {
namespace keys {

ui::OverlayHost* hostOf(AppFrame& f) {
    return ui::OverlayHost::of(f.window.get());
}

// The sheets and dialogs open over the window.
qsizetype sheetsOpen(AppFrame& f) {
    return hostOf(f)->routes().size();
}

// The shown button of `text` under `root`.
ui::Button* shownButton(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<ui::Button*>())
        if (b->isVisibleTo(root->window()) && b->text() == text)
            return b;
    return nullptr;
}

// The control that paints the keyboard's focus of `focused`: a field paints it around the
// line edit it hands the focus to.
QWidget* ringOf(QWidget* focused) {
    QWidget* w = focused;
    for (QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (up->focusProxy() == w || up->focusProxy() == focused)
            w = up;
    return w;
}

QString nameOf(QWidget* w) {
    if (!w)
        return u"nothing"_s;
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (QWidget* up = w; up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            return name + u':' + up->objectName();
    return name;
}

// Types `text` as keys into `w`; a letter beyond ASCII comes as the text of its key.
void typeInto(QWidget* w, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// What is wrong with where the keyboard is now ("" when nothing): no control has it, or the
// one that has it is hidden, cut by its page, or wears no ring.
QString focusFault() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return u"no control has the keyboard"_s;
    // A sheet or page over the window that has no control on it yet: the keyboard is on the
    // sheet itself, shown whole.
    if (qobject_cast<ui::SheetRoute*>(focused) || qobject_cast<ResultPage*>(focused))
        return focused->isVisible() ? QString() : nameOf(focused) + u" is hidden"_s;
    // A seat map rings the place the arrows are on.
    if (auto* map = qobject_cast<SeatMapView*>(focused))
        focused = map->cell(map->current());
    if (!focused)
        return u"the seat map rings no place"_s;
    QWidget* ring = ringOf(focused);
    if (!ring->isVisible() || !uncut(ring))
        return nameOf(focused) + u" is out of view"_s;
    // A segmented control rings the segment the arrows are on, as tall as itself.
    const qreal ratio = ring->devicePixelRatioF();
    const bool segment = qobject_cast<ui::SegmentedBase*>(ring) &&
                         focusRingPixels(ring) >= int(2 * ring->height() * ratio * ratio);
    if (!segment && !showsFocusRing(ring))
        return nameOf(focused) + u" shows no ring"_s;
    return {};
}

// The agent's keyboard over the whole window; each step checks where the focus is, and what
// went wrong is gathered under the step's name.
struct Keyboard {
    AppFrame& f;
    QStringList faults;

    QWidget* focused() const {
        return QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get();
    }
    void check(const QString& step) {
        drainEvents();
        const QString fault = focusFault();
        if (!fault.isEmpty())
            faults.append(step + u": "_s + fault);
    }
    void press(Qt::Key key, const QString& step, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(focused(), key, mods);
        check(step);
    }
    void type(const QString& text, const QString& step) {
        typeInto(focused(), text);
        check(step);
    }
    // Tab until `target` has the keyboard, checking each stop on the way.
    bool tabTo(QWidget* target, const QString& step, Qt::Key key = Qt::Key_Tab, int limit = 80) {
        if (!target)
            return false;
        QWidget* want = target->focusProxy() ? target->focusProxy() : target;
        for (int i = 0; i < limit; ++i) {
            if (QApplication::focusWidget() == want)
                return true;
            QTest::keyClick(focused(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            check(step + u" (Tab "_s + QString::number(i + 1) + u')');
        }
        faults.append(step + u": Tab never came to "_s + nameOf(want));
        return false;
    }
    // Escape closes the sheet on top and gives the keyboard back to a control in view.
    void escape(const QString& step) {
        const qsizetype before = sheetsOpen(f);
        QTest::keyClick(focused(), Qt::Key_Escape);
        if (!waitUntil([&] { return sheetsOpen(f) < before; }, 3000))
            faults.append(step + u": Escape left the sheet open"_s);
        settle();
        check(step + u" (after Escape)"_s);
    }
    // Past the moment after a sheet opened or closed, when Enter falls on nothing.
    void settle() {
        waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000);
        QTest::qWait(QApplication::doubleClickInterval());
        drainEvents();
    }
};

// The /v1 calls of `method` whose path ends with `pathEnd` since `mark`.
QList<QJsonObject> callsSince(qint64 mark, const QString& method, const QString& pathEnd) {
    return sharedStandin().callsSince(mark, method, pathEnd);
}

// Two clicks at the centre of `w` within a double click's time, as a hurried agent makes them.
void doubleClick(QWidget* w) {
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up))
            area->ensureWidgetVisible(w);
    drainEvents();
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, w->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
    QTest::qWait(80);
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
}

template <class T>
T* opened(AppFrame& f, const QString& location, const std::function<bool(T*)>& ready) {
    T* screen = f.open<T>(location, 10000);
    if (!screen || !waitUntil([&] { return ready(screen); }, 15000))
        return nullptr;
    drainEvents(5);
    return screen;
}

// The screen of each case, ready for its agent.
SaleScreen* openSale(AppFrame& f) {
    return opened<SaleScreen>(f, loc::sell(u"dep-04"_s), [](SaleScreen* s) {
        return s->form()->sellButton() && s->form()->nameField()->isVisible();
    });
}
HoldScreen* openHold(AppFrame& f) {
    return opened<HoldScreen>(f, loc::departureHold(u"dep-03"_s), [](HoldScreen* s) {
        return s->registerButton() && s->holdPanel() && s->scanField()->isVisible();
    });
}
// The cash screen once its drawer is known (its header made for it), showing `action`.
CashScreen* openCash(AppFrame& f, const QString& action) {
    return opened<CashScreen>(f, loc::cash(), [action](CashScreen* s) {
        if (!s->header() || !shownButton(s->header(), action))
            return false;
        if (s->shownSession())
            return action != u"Ouvrir la caisse"_s;
        // A closed drawer: its page offers the opening too, under the header's.
        int offers = 0;
        for (auto* b : s->findChildren<ui::Button*>())
            offers += b->isVisible() && b->text() == action;
        return offers >= 2;
    });
}
ParcelDetailScreen* openParcel(AppFrame& f) {
    return opened<ParcelDetailScreen>(f, loc::parcel(u"CL-W9M3FX"_s), [](ParcelDetailScreen* s) {
        return shownButton(s, u"Remettre au destinataire"_s);
    });
}
BoardingScreen* openBoarding(AppFrame& f) {
    return opened<BoardingScreen>(f, loc::departureControl(u"dep-03"_s), [](BoardingScreen* s) {
        return s->counters() && s->scanField()->isVisible() && !s->rows().isEmpty();
    });
}
DepartureDetailScreen* openDeparture(AppFrame& f) {
    return opened<DepartureDetailScreen>(
        f, loc::departure(u"dep-04"_s),
        [](DepartureDetailScreen* s) { return s->header() && shownButton(s, u"Vendre"_s); });
}

// The withdrawal code the stand-in sent by SMS for `parcel`.
QString withdrawalCode(const QString& parcel) {
    QString code;
    const QJsonArray sms = sharedStandin().sms();
    for (const auto& v : sms) {
        const QString text = v.toObject()[u"text"_s].toString();
        if (text.contains(parcel))
            code = text.section(u"Code de retrait : "_s, 1).left(4);
    }
    return code;
}

// The first passenger of the boarding list that may board without a scan.
PassengerRow* waitingRow(BoardingScreen* s) {
    for (PassengerRow* r : s->rows())
        if (r->isTappable() && r->isVisible())
            return r;
    return nullptr;
}

// The widget on top of the overlays (a sheet's content, a dialog, a full page).
QWidget* topContent(AppFrame& f) {
    ui::SheetRoute* top = hostOf(f)->topRoute();
    return top ? top->content() : nullptr;
}

// The `T` the sheet on top is or holds, if any.
template <class T>
T* inSheet(AppFrame& f) {
    QWidget* content = topContent(f);
    if (!content)
        return nullptr;
    if (auto* self = qobject_cast<T*>(content))
        return self;
    return content->findChild<T*>();
}

// An open sheet whose content is or holds a `T`, found once it is there.
template <class T>
T* sheetWith(AppFrame& f) {
    T* found = nullptr;
    waitUntil([&] {
        found = inSheet<T>(f);
        return found != nullptr;
    });
    return found;
}

// ---- The main task from the keyboard ------------------------------------------------------

struct KeysCase {
    const char* name;
    DemoAgent agent;
    // Opens the screen, does its main task from the keyboard and checks what came of it.
    std::function<void(AppFrame&, Keyboard&)> task;
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

const KeysCase kKeys[] = {
    {"sale", agents::guichetOpen,
     [](AppFrame& f, Keyboard& k) {
         SaleScreen* s = openSale(f);
         ASSERT_NE(s, nullptr);
         SaleFormView* form = s->form();
         ASSERT_TRUE(waitUntil([&] { return form->nameField()->lineEdit()->hasFocus(); }))
             << "on arrival the keyboard is on "
             << nameOf(QApplication::focusWidget()).toStdString();
         k.check(u"arrival"_s);
         k.type(u"Awa Traoré"_s, u"name"_s);
         ASSERT_TRUE(k.tabTo(form->phoneField(), u"to the phone"_s));
         k.type(u"0707080910"_s, u"phone"_s);
         ASSERT_TRUE(k.tabTo(form->sellButton(), u"to the sale"_s));
         const qint64 mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"sell"_s);
         ASSERT_TRUE(waitUntil([&] { return topContent(f) != nullptr; }, 15000));
         const QList<QJsonObject> sales = callsSince(mark, u"POST"_s, u"/ops/sales"_s);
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
         ASSERT_TRUE(k.tabTo(form->sellButton(), u"to the sale"_s));
         k.press(Qt::Key_Return, u"sell"_s);
         ASSERT_TRUE(waitUntil([&] { return topContent(f) != nullptr; }, 15000));
         k.settle();
         // Escape on the receipt leaves for the departure: the keyboard goes with the agent.
         QTest::keyClick(k.focused(), Qt::Key_Escape);
         ASSERT_TRUE(waitUntil(
             [&] { return sheetsOpen(f) == 0 && qobject_cast<DepartureDetailScreen*>(f.page()); }));
         k.settle();
         k.check(u"back on the departure"_s);
         QWidget* focused = QApplication::focusWidget();
         EXPECT_TRUE(focused && f.page()->isAncestorOf(focused))
             << "the keyboard is on " << nameOf(focused).toStdString();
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
         EXPECT_TRUE(s->phoneField()->lineEdit()->hasFocus())
             << nameOf(QApplication::focusWidget()).toStdString();
         k.press(Qt::Key_Return, u"the item sheet again"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         auto* item = inSheet<HoldItemForm>(f);
         ASSERT_NE(item, nullptr);
         auto* rate = item->findChild<ui::ChoiceRow*>(u"rate:rt-val"_s);
         ASSERT_TRUE(k.tabTo(rate, u"to a rate"_s));
         k.press(Qt::Key_Space, u"rate chosen"_s);
         k.press(Qt::Key_Return, u"rate added"_s);
         ASSERT_TRUE(waitUntil([&] { return s->lines().size() == 1 && sheetsOpen(f) == 0; }));
         k.settle();
         k.check(u"back from the item sheet"_s);
         ASSERT_TRUE(k.tabTo(s->registerButton(), u"to the registration"_s));
         const qint64 mark = sharedStandin().lastRequest();
         k.press(Qt::Key_Return, u"register"_s);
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
         s->setFocus(Qt::OtherFocusReason);
         ASSERT_TRUE(k.tabTo(expense, u"to the expense"_s));
         k.press(Qt::Key_Return, u"the expense sheet"_s);
         ASSERT_TRUE(waitUntil([&] { return sheetsOpen(f) == 1; }));
         k.settle();
         k.check(u"the expense sheet"_s);
         k.escape(u"the expense sheet dismissed"_s);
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
         k.press(Qt::Key_Backtab, u"back one"_s, Qt::ShiftModifier);
         EXPECT_NE(QApplication::focusWidget(), sell);
         ASSERT_TRUE(k.tabTo(sell, u"to the sale again"_s));
         // The seats: one stop of Tab, the arrows to a taken one, Enter shows who holds it.
         auto* map = s->findChild<SeatMapView*>();
         ASSERT_NE(map, nullptr);
         ASSERT_TRUE(k.tabTo(map, u"to the seats"_s));
         ASSERT_NE(map->cell(map->current()), nullptr);
         const auto ringedInView = [&] {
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
         ASSERT_TRUE(k.tabTo(sell, u"back to the sale"_s, Qt::Key_Backtab));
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

class RebuiltScreenKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(RebuiltScreenKeys, DoTheirMainTaskFromTheKeyboardWithTheFocusShown) {
    const KeysCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    f.window->activateWindow();
    Keyboard k{f, {}};
    c.task(f, k);
    EXPECT_EQ(k.faults.join(u"\n"_s).toStdString(), "");
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreenKeys, testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Double clicks ------------------------------------------------------------------------

// What a hold page needs to register: an owner without ticket and one line of the item sheet.
bool draftHoldLine(AppFrame& f, HoldScreen* s) {
    s->setNoTicket(true);
    s->ownerField()->setText(u"Kouadio Brou"_s);
    s->phoneField()->setText(u"0708091011"_s);
    spawn(s->editItem(std::nullopt));
    if (!sheetWith<HoldItemForm>(f))
        return false;
    auto* rate = topContent(f)->findChild<ui::ChoiceRow*>(u"rate:rt-val"_s);
    if (!rate)
        return false;
    QTest::qWait(300);
    rate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rate, Qt::Key_Return);
    QTest::keyClick(rate, Qt::Key_Return);
    return waitUntil([&] { return s->lines().size() == 1 && sheetsOpen(f) == 0; }) &&
           waitUntil([&] { return s->registerButton()->isEnabled(); });
}

// Opens the sheet `button` opens, and waits for it to take clicks.
void openWith(AppFrame& f, QWidget* button) {
    if (!button)
        return;
    click(button);
    waitUntil([&] { return sheetsOpen(f) == 1; });
    waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000);
    QTest::qWait(300);
}

// The pages of the shell's stack that are a `T`.
template <class T>
int pagesOf(AppFrame& f) {
    int n = 0;
    for (int i = 0; i < f.window->shell()->pages()->depth(); ++i)
        n += qobject_cast<T*>(f.window->shell()->pages()->page(i)) != nullptr;
    return n;
}

// The verdict pages open over the window.
int verdicts(AppFrame& f) {
    int n = 0;
    for (ui::SheetRoute* r : hostOf(f)->routes())
        n += !r->isClosed() && qobject_cast<ScanResultPage*>(r->content()) != nullptr;
    return n;
}

int printed(AppFrame& f) {
    return int(f.printing->directs.size() + f.printing->dialogs.size());
}

struct ClickCase {
    const char* name;
    DemoAgent agent;
    // Opens the screen, readies it and returns what the agent double clicks.
    std::function<QWidget*(AppFrame&)> prepare;
    // The operation the click sends once, if any.
    QString method = {};
    QString pathEnd = {};
    // What the click opened (sheets, pages, documents): one of it, not two.
    std::function<int(AppFrame&)> opened = {};
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.name;
}

const ClickCase kClicks[] = {
    {"holdAddItem",
     agents::bagagiste,
     [](AppFrame& f) -> QWidget* {
         HoldScreen* s = openHold(f);
         if (!s)
             return nullptr;
         for (QWidget* w : s->findChildren<QWidget*>(u"addItem"_s))
             if (w->isVisible())
                 return w;
         return nullptr;
     },
     {},
     {},
     sheetsOpen},
    {"holdRegister", agents::bagagiste,
     [](AppFrame& f) -> QWidget* {
         HoldScreen* s = openHold(f);
         return s && draftHoldLine(f, s) ? s->registerButton() : nullptr;
     },
     u"POST"_s, u"/ops/cargo/batch"_s, printed},
    {"cashExpense",
     agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Dépense"_s);
         return s ? shownButton(s, u"Dépense"_s) : nullptr;
     },
     {},
     {},
     sheetsOpen},
    {"cashExpenseSave", agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Dépense"_s);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Dépense"_s));
         auto* form = sheetWith<ExpenseForm>(f);
         if (!form)
             return nullptr;
         form->amountField()->setText(u"1500"_s);
         form->reasonField()->setText(u"Péage"_s);
         return form->saveButton();
     },
     u"POST"_s, u"/ops/cash/expenses"_s},
    {"cashOpening",
     agents::guichet,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Ouvrir la caisse"_s);
         return s ? shownButton(s->header(), u"Ouvrir la caisse"_s) : nullptr;
     },
     {},
     {},
     sheetsOpen},
    {"parcelDeliver",
     agents::courrier,
     [](AppFrame& f) -> QWidget* {
         ParcelDetailScreen* s = openParcel(f);
         return s ? shownButton(s, u"Remettre au destinataire"_s) : nullptr;
     },
     {},
     {},
     sheetsOpen},
    {"parcelDeliverConfirm", agents::courrier,
     [](AppFrame& f) -> QWidget* {
         const QString code = withdrawalCode(u"CL-W9M3FX"_s);
         ParcelDetailScreen* s = openParcel(f);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Remettre au destinataire"_s));
         QWidget* sheet = topContent(f);
         auto* field = sheet ? sheet->findChild<ui::TextField*>(u"withdrawalCode"_s) : nullptr;
         if (!field)
             return nullptr;
         field->setText(code);
         return shownButton(sheet, u"Encaisser et remettre"_s);
     },
     u"POST"_s, u"/deliver"_s},
    {"boardingRow",
     agents::controleur,
     [](AppFrame& f) -> QWidget* {
         BoardingScreen* s = openBoarding(f);
         return s ? waitingRow(s) : nullptr;
     },
     {},
     {},
     sheetsOpen},
    {"boardingConfirm", agents::controleur,
     [](AppFrame& f) -> QWidget* {
         BoardingScreen* s = openBoarding(f);
         if (!s)
             return nullptr;
         openWith(f, waitingRow(s));
         return topContent(f) ? shownButton(topContent(f), u"Faire monter"_s) : nullptr;
     },
     u"POST"_s, u"/check-in"_s, verdicts},
    {"departureSell",
     agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         DepartureDetailScreen* s = openDeparture(f);
         return s ? shownButton(s->header(), u"Vendre"_s) : nullptr;
     },
     {},
     {},
     pagesOf<SaleScreen>},
    {"departureSeat",
     agents::guichetOpen,
     [](AppFrame& f) -> QWidget* {
         DepartureDetailScreen* s = openDeparture(f);
         if (!s)
             return nullptr;
         for (SeatCell* cell : s->findChildren<SeatCell*>())
             if (cell->isVisible() && cell->kind() == SeatKind::sold && uncut(cell))
                 return cell;
         return nullptr;
     },
     {},
     {},
     sheetsOpen},
};

class RebuiltScreenDoubleClick : public testing::TestWithParam<ClickCase> {};

TEST_P(RebuiltScreenDoubleClick, SendsOneOperationAndOpensOneThing) {
    const ClickCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    QWidget* target = c.prepare(f);
    ASSERT_NE(target, nullptr) << "not ready";
    ASSERT_TRUE(waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000));
    const int before = c.opened ? c.opened(f) : 0;
    const qint64 mark = sharedStandin().lastRequest();
    doubleClick(target);
    if (c.opened) {
        EXPECT_TRUE(waitUntil([&] { return c.opened(f) > before; }, 15000)) << "nothing opened";
    }
    if (!c.pathEnd.isEmpty()) {
        EXPECT_TRUE(
            waitUntil([&] { return !callsSince(mark, c.method, c.pathEnd).isEmpty(); }, 15000));
    }
    // Past a double click's time, and the answers in.
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    drainEvents(10);
    if (c.opened) {
        EXPECT_EQ(c.opened(f) - before, 1);
    }
    if (!c.pathEnd.isEmpty()) {
        EXPECT_EQ(callsSince(mark, c.method, c.pathEnd).size(), 1);
    }
    hostOf(f)->closeAll();
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreenDoubleClick, testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- While a money or cargo call hangs ----------------------------------------------------

struct CallCase {
    const char* name;
    DemoAgent agent;
    // The call, as the stand-in is armed for it.
    QString method;
    QString path;
    // Opens the screen, fills in what the call carries and returns what sends it.
    std::function<QWidget*(AppFrame&)> prepare;
    // The fields whose values the call carries, and those values as typed first.
    std::function<QList<QLineEdit*>(AppFrame&)> fields;
    QStringList typed;
    // The screen says how the call ended once the server let it fall: what went, a message, a
    // retry, or what the server was found to hold.
    std::function<bool(AppFrame&)> ended;
    // The fields are held as they went while it runs; a scan field is free at once for the
    // next code instead, and only what was read before the Enter goes.
    bool held = true;
    // Enter in the returned widget sends, rather than a click on it.
    bool byEnter = false;
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

QString toastText(AppFrame& f) {
    ui::SnackBar* t = hostOf(f)->currentToast();
    return t && !t->isLeaving() ? t->message() : QString();
}

template <class T>
T* pageAs(AppFrame& f) {
    return qobject_cast<T*>(f.page());
}

bool noticeShown(ui::AttemptNotice* n) {
    return n && n->isVisible();
}

const CallCase kCalls[] = {
    {"sale",
     agents::guichetOpen,
     u"POST"_s,
     u"/v1/ops/sales"_s,
     [](AppFrame& f) -> QWidget* {
         SaleScreen* s = openSale(f);
         if (!s)
             return nullptr;
         s->form()->nameField()->setText(u"Awa Traoré"_s);
         s->form()->phoneField()->setText(u"0707080910"_s);
         return waitUntil([&] { return s->form()->canSell(); }) ? s->form()->sellButton() : nullptr;
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         SaleFormView* form = pageAs<SaleScreen>(f)->form();
         return {form->nameField()->lineEdit(), form->phoneField()->lineEdit()};
     },
     {u"Awa Traoré"_s, u"0707080910"_s},
     [](AppFrame& f) {
         SaleScreen* s = pageAs<SaleScreen>(f);
         return s && !s->flow()->busy() &&
                (noticeShown(s->form()->attemptNotice()) || topContent(f) != nullptr);
     }},
    {"cashExpense",
     agents::guichetOpen,
     u"POST"_s,
     u"/v1/ops/cash/expenses"_s,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Dépense"_s);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Dépense"_s));
         auto* form = sheetWith<ExpenseForm>(f);
         if (!form)
             return nullptr;
         form->amountField()->setText(u"3500"_s);
         form->reasonField()->setText(u"Péage de Singrobo"_s);
         return form->saveButton();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         auto* form = inSheet<ExpenseForm>(f);
         if (!form)
             return {};
         return {form->amountField()->lineEdit(), form->reasonField()->lineEdit()};
     },
     {u"3500"_s, u"Péage de Singrobo"_s},
     [](AppFrame& f) {
         auto* form = inSheet<ExpenseForm>(f);
         if (form)
             return !form->isBusy() && noticeShown(form->attemptNotice());
         // Found recorded: the sheet ended as for a success.
         return toastText(f).startsWith(u"Dépense de "_s);
     }},
    {"cashOpening",
     agents::guichet,
     u"POST"_s,
     u"/v1/ops/cash/open"_s,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Ouvrir la caisse"_s);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s->header(), u"Ouvrir la caisse"_s));
         auto* form = sheetWith<OpenCashForm>(f);
         if (!form)
             return nullptr;
         form->amountField()->setText(u"25000"_s);
         return form->openButton();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         auto* form = inSheet<OpenCashForm>(f);
         if (!form)
             return {};
         return {form->amountField()->lineEdit()};
     },
     {u"25000"_s},
     [](AppFrame& f) {
         auto* form = inSheet<OpenCashForm>(f);
         if (form)
             return !form->isBusy() && noticeShown(form->attemptNotice());
         // Found open: the dialog ended and the screen shows the drawer open.
         CashScreen* s = pageAs<CashScreen>(f);
         return s && s->shownSession().has_value();
     }},
    {"parcelDelivery",
     agents::courrier,
     u"POST"_s,
     u"/v1/ops/parcels/CL-W9M3FX/deliver"_s,
     [](AppFrame& f) -> QWidget* {
         const QString code = withdrawalCode(u"CL-W9M3FX"_s);
         ParcelDetailScreen* s = openParcel(f);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Remettre au destinataire"_s));
         QWidget* sheet = topContent(f);
         if (!sheet)
             return nullptr;
         sheet->findChild<ui::TextField*>(u"withdrawalCode"_s)->setText(code);
         sheet->findChild<ui::TextField*>(u"receiverName"_s)->setText(u"Yao Konan"_s);
         sheet->findChild<ui::TextField*>(u"idNumber"_s)->setText(u"CI0012345"_s);
         return shownButton(sheet, u"Encaisser et remettre"_s);
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         QList<QLineEdit*> out;
         if (QWidget* sheet = topContent(f))
             for (const QString& name : {u"withdrawalCode"_s, u"receiverName"_s, u"idNumber"_s})
                 if (auto* field = sheet->findChild<ui::TextField*>(name))
                     out.append(field->lineEdit());
         return out;
     },
     {u"Yao Konan"_s, u"CI0012345"_s},
     [](AppFrame& f) {
         QWidget* sheet = topContent(f);
         if (sheet && sheet->findChild<ui::TextField*>(u"withdrawalCode"_s)) {
             auto* error = sheet->findChild<QWidget*>(u"deliverError"_s);
             return (error && error->isVisible()) ||
                    noticeShown(sheet->findChild<ui::AttemptNotice*>());
         }
         return toastText(f) == u"Colis remis à son destinataire."_s;
     }},
    {"holdRegistration",
     agents::bagagiste,
     u"POST"_s,
     u"/v1/ops/cargo/batch"_s,
     [](AppFrame& f) -> QWidget* {
         HoldScreen* s = openHold(f);
         return s && draftHoldLine(f, s) ? s->registerButton() : nullptr;
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         HoldScreen* s = pageAs<HoldScreen>(f);
         return {s->ownerField()->lineEdit(), s->phoneField()->lineEdit()};
     },
     {u"Kouadio Brou"_s, u"0708091011"_s},
     [](AppFrame& f) {
         HoldScreen* s = pageAs<HoldScreen>(f);
         if (!s || s->submitting())
             return false;
         // Unanswered, it went to the outbox under its keys; else it shows as it went.
         return noticeShown(s->attemptNotice()) || toastText(f).startsWith(u"Hors ligne"_s);
     }},
    // A coach's parcel received at the counter it comes to, from its page.
    {"parcelReceiving",
     agents::courrier,
     u"POST"_s,
     u"/v1/ops/parcels/receive"_s,
     [](AppFrame& f) -> QWidget* {
         auto* detail =
             opened<ParcelDetailScreen>(f, loc::parcel(u"CL-7GW3PK"_s), [](ParcelDetailScreen* s) {
                 return shownButton(s, u"Réceptionner (scan)"_s);
             });
         if (!detail)
             return nullptr;
         click(shownButton(detail, u"Réceptionner (scan)"_s));
         ParcelReceiveScreen* s = nullptr;
         if (!waitUntil([&] {
                 s = pageAs<ParcelReceiveScreen>(f);
                 return s && s->scanBar()->isVisible();
             }))
             return nullptr;
         drainEvents(5);
         s->scanBar()->field()->setText(u"CL-7GW3PK"_s);
         return s->scanBar()->field()->lineEdit();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         return {pageAs<ParcelReceiveScreen>(f)->scanBar()->field()->lineEdit()};
     },
     {u"CL-7GW3PK"_s},
     [](AppFrame& f) {
         ParcelReceiveScreen* s = pageAs<ParcelReceiveScreen>(f);
         return s && !s->busy() && hostOf(f)->currentToast() &&
                hostOf(f)->currentToast()->isError();
     },
     false,
     true},
};

class RebuiltScreenHangingCall : public testing::TestWithParam<CallCase> {};

TEST_P(RebuiltScreenHangingCall, KeepsWhatWentThenShowsHowItEnded) {
    const CallCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    QWidget* send = c.prepare(f);
    ASSERT_NE(send, nullptr) << "not ready";
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000));
    f.control(u"/_standin/arm"_s, {{u"method"_s, c.method},
                                   {u"path"_s, c.path},
                                   {u"fault"_s, u"hang"_s},
                                   {u"holdMs"_s, 1500}});
    const qint64 mark = sharedStandin().lastRequest();
    const QString pathEnd = c.path.mid(3);
    if (c.byEnter)
        QTest::keyClick(send, Qt::Key_Return);
    else
        click(send);
    ASSERT_TRUE(waitUntil([&] { return !callsSince(mark, c.method, pathEnd).isEmpty(); }));

    // The agent goes on typing while the server is silent.
    const QList<QLineEdit*> fields = c.fields(f);
    ASSERT_FALSE(fields.isEmpty());
    QStringList before;
    QStringList edited;
    for (QLineEdit* e : fields) {
        before.append(e->text());
        edited.append(e->text().mid(1) + u"77"_s);
        e->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(e, Qt::Key_End);
        QTest::keyClicks(e, u"77"_s);
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClick(e, Qt::Key_Delete);
    }
    drainEvents();
    QStringList after;
    for (QLineEdit* e : fields)
        after.append(e->text());
    if (c.held) {
        EXPECT_EQ(after.join(u" | "_s).toStdString(), before.join(u" | "_s).toStdString())
            << "a field the call carries took an edit while it ran";
    }

    EXPECT_TRUE(waitUntil([&] { return c.ended(f); }, 15000)) << "no end shown";
    drainEvents(10);
    const QList<QJsonObject> sent = callsSince(mark, c.method, pathEnd);
    ASSERT_FALSE(sent.isEmpty());
    // Nothing typed meanwhile reached what went (nor what may go again under its keys).
    for (const QJsonObject& call : sent) {
        const QString body = call[u"body"_s].toString();
        for (const QString& t : c.typed)
            EXPECT_TRUE(body.contains(t)) << body.toStdString();
        for (const QString& t : edited)
            EXPECT_FALSE(body.contains(t)) << body.toStdString();
    }
    // Sent again only as that same attempt, under its key (the outbox's replay of a sale).
    for (const QJsonObject& call : sent) {
        const QString key = call[u"idempotencyKey"_s].toString();
        EXPECT_TRUE(sent.size() == 1 ||
                    (!key.isEmpty() && key == sent[0][u"idempotencyKey"_s].toString()))
            << "sent again behind the agent's back";
    }
    hostOf(f)->closeAll();
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreenHangingCall, testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace keys
} // namespace

namespace keys {

// The sidebar's entries, reached by Tab, wear the ring the other controls wear; a click gives
// none.
TEST(SidebarKeys, AnEntryReachedByTabShowsTheRing) {
    AppFrame f(sharedStandin(), {1280, 900});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    f.window->activateWindow();
    auto* entry = f.window->findChild<QWidget*>(u"nav:/departures"_s);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(waitUntil([&] { return entry->isVisible(); }));
    entry->setFocus(Qt::TabFocusReason);
    drainEvents();
    EXPECT_TRUE(showsFocusRing(entry)) << focusRingPixels(entry) << " ring pixels";
    entry->clearFocus();
    entry->setFocus(Qt::MouseFocusReason);
    drainEvents();
    EXPECT_EQ(focusRingPixels(entry), 0);
}

} // namespace keys
