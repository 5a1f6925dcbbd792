#pragma once

// What the tests of the rebuilt screens from the keyboard share: the agent's keyboard over the
// whole window (each step checks that the control with the focus is shown, in view and ringed),
// the screens opened through the route table against the stand-in, and the sheets over them.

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

namespace ovra::test::keys {

using namespace ovra::features;
using namespace Qt::StringLiterals;

inline ui::OverlayHost* hostOf(AppFrame& f) {
    return ui::OverlayHost::of(f.window.get());
}

// The sheets and dialogs open over the window.
inline qsizetype sheetsOpen(AppFrame& f) {
    return hostOf(f)->routes().size();
}

// The shown button of `text` under `root`.
inline ui::Button* shownButton(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<ui::Button*>())
        if (b->isVisibleTo(root->window()) && b->text() == text)
            return b;
    return nullptr;
}

// The control that paints the keyboard's focus of `focused`: a field paints it around the
// line edit it hands the focus to.
inline QWidget* ringOf(QWidget* focused) {
    QWidget* w = focused;
    for (QWidget* up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (up->focusProxy() == w || up->focusProxy() == focused)
            w = up;
    return w;
}

inline QString nameOf(QWidget* w) {
    if (!w)
        return u"nothing"_s;
    QString name = QString::fromLatin1(w->metaObject()->className());
    for (QWidget* up = w; up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            return name + u':' + up->objectName();
    return name;
}

// Types `text` as keys into `w`; a letter beyond ASCII comes as the text of its key.
inline void typeInto(QWidget* w, const QString& text) {
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// What is wrong with where the keyboard is now ("" when nothing): no control has it, or the
// one that has it is hidden, cut by its page, or wears no ring.
inline QString focusFault() {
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
inline QList<QJsonObject> callsSince(qint64 mark, const QString& method, const QString& pathEnd) {
    return sharedStandin().callsSince(mark, method, pathEnd);
}

// Two clicks at the centre of `w` within a double click's time, as a hurried agent makes them.
inline void doubleClick(QWidget* w) {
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
inline T* opened(AppFrame& f, const QString& location, const std::function<bool(T*)>& ready) {
    T* screen = f.open<T>(location, 10000);
    if (!screen || !waitUntil([&] { return ready(screen); }, 15000))
        return nullptr;
    drainEvents(5);
    return screen;
}

// The screen of each case, ready for its agent.
inline SaleScreen* openSale(AppFrame& f) {
    return opened<SaleScreen>(f, loc::sell(u"dep-04"_s), [](SaleScreen* s) {
        return s->form()->sellButton() && s->form()->nameField()->isVisible();
    });
}
inline HoldScreen* openHold(AppFrame& f) {
    return opened<HoldScreen>(f, loc::departureHold(u"dep-03"_s), [](HoldScreen* s) {
        return s->registerButton() && s->holdPanel() && s->scanField()->isVisible();
    });
}
// The cash screen once its drawer is known (its header made for it), showing `action`.
inline CashScreen* openCash(AppFrame& f, const QString& action) {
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
inline ParcelDetailScreen* openParcel(AppFrame& f) {
    return opened<ParcelDetailScreen>(f, loc::parcel(u"CL-W9M3FX"_s), [](ParcelDetailScreen* s) {
        return shownButton(s, u"Remettre au destinataire"_s);
    });
}
inline BoardingScreen* openBoarding(AppFrame& f) {
    return opened<BoardingScreen>(f, loc::departureControl(u"dep-03"_s), [](BoardingScreen* s) {
        return s->counters() && s->scanField()->isVisible() && !s->rows().isEmpty();
    });
}
inline DepartureDetailScreen* openDeparture(AppFrame& f) {
    return opened<DepartureDetailScreen>(
        f, loc::departure(u"dep-04"_s),
        [](DepartureDetailScreen* s) { return s->header() && shownButton(s, u"Vendre"_s); });
}

// The withdrawal code the stand-in sent by SMS for `parcel`.
inline QString withdrawalCode(const QString& parcel) {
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
inline PassengerRow* waitingRow(BoardingScreen* s) {
    for (PassengerRow* r : s->rows())
        if (r->isTappable() && r->isVisible())
            return r;
    return nullptr;
}

// The widget on top of the overlays (a sheet's content, a dialog, a full page).
inline QWidget* topContent(AppFrame& f) {
    ui::SheetRoute* top = hostOf(f)->topRoute();
    return top ? top->content() : nullptr;
}

// The `T` the sheet on top is or holds, if any.
template <class T>
inline T* inSheet(AppFrame& f) {
    QWidget* content = topContent(f);
    if (!content)
        return nullptr;
    if (auto* self = qobject_cast<T*>(content))
        return self;
    return content->findChild<T*>();
}

// An open sheet whose content is or holds a `T`, found once it is there.
template <class T>
inline T* sheetWith(AppFrame& f) {
    T* found = nullptr;
    waitUntil([&] {
        found = inSheet<T>(f);
        return found != nullptr;
    });
    return found;
}

// What a hold page needs to register: an owner without ticket and one line of the item sheet.
inline bool draftHoldLine(AppFrame& f, HoldScreen* s) {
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
inline void openWith(AppFrame& f, QWidget* button) {
    if (!button)
        return;
    click(button);
    waitUntil([&] { return sheetsOpen(f) == 1; });
    waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000);
    QTest::qWait(300);
}

} // namespace ovra::test::keys
