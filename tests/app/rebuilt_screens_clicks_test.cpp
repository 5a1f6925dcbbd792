// The rebuilt screens under a hurried agent's double click: one operation sent to the stand-in,
// one sheet or page opened.

#include "rebuilt_screens_keys.h"

namespace ovra::test::keys {
namespace {

// ---- Double clicks ------------------------------------------------------------------------

// The pages of the shell's stack that are a `T`.
template <class T>
int pagesOf(AppFrame& f) {
    int n = 0;
    // The cast gives a bool that adds 0 or 1, and it matches subclasses of `T` too. The pages are
    // asked for afresh on each call, so the count can be polled while the stack changes.
    for (int i = 0; i < f.window->shell()->pages()->depth(); ++i)
        n += qobject_cast<T*>(f.window->shell()->pages()->page(i)) != nullptr;
    return n;
}

// The verdict pages open over the window.
int verdicts(AppFrame& f) {
    int n = 0;
    // A closed route that is still listed does not count, so a verdict on its way out is not taken
    // for a second one.
    for (ui::SheetRoute* r : hostOf(f)->routes())
        n += !r->isClosed() && qobject_cast<ScanResultPage*>(r->content()) != nullptr;
    return n;
}

// Direct prints and print dialogs are added up, so a document counts whichever way it went out.
int printed(AppFrame& f) {
    return int(f.printing->directs.size() + f.printing->dialogs.size());
}

// A case gives a request to look for, something to count, or both, as "holdRegister" does. An
// empty `pathEnd` skips the request checks and an empty `opened` skips the counting, so a case
// with neither would check nothing but its own preparation.
struct ClickCase {
    const char* name;
    DemoAgent agent;
    // Opens the screen, readies it and returns what the agent double clicks.
    std::function<QWidget*(AppFrame&)> prepare;
    // The operation the click sends once, if any.
    QString method = {};
    // Compared with the end of the path, so "/deliver" matches without the parcel's code in it.
    QString pathEnd = {};
    // What the click opened (sheets, pages, documents): one of it, not two.
    std::function<int(AppFrame&)> opened = {};
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of `ClickCase`;
// without it a failure would print the case as raw bytes.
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
         // The draft comes first: `draftHoldLine` returns true only once the line is in and the
         // button is enabled.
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
         // A missing button is let through here, as `openWith` returns at once on null;
         // `sheetWith` then finds no form and the case ends as not ready.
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
         // Searched in the header only, because with the drawer closed the page under it offers a
         // button of the same text.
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
         // The confirming sheet is already open at this point, so the case counts verdict pages:
         // if that sheet closed as the verdict opened, a count of all sheets would stay at 1 and
         // show no change.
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
         // The seat has to be in view whole, since the clicks are sent to the window at the cell's
         // centre.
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
    // Taken after `prepare`, as is the request mark, so sheets opened and calls sent while getting
    // ready are left out.
    const int before = c.opened ? c.opened(f) : 0;
    const qint64 mark = sharedStandin().lastRequest();
    doubleClick(target);
    if (c.opened) {
        // This wait ends at the first thing opened and would pass with two; the exact count comes
        // after the pause.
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
        // With one sheet open before, 2 now passes and 3 means the second click opened another.
        EXPECT_EQ(c.opened(f) - before, 1);
    }
    if (!c.pathEnd.isEmpty()) {
        EXPECT_EQ(callsSince(mark, c.method, c.pathEnd).size(), 1);
    }
    hostOf(f)->closeAll();
    f.control(u"/_standin/reset"_s, {});
}

// The case's name ends the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, RebuiltScreenDoubleClick, testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovra::test::keys
