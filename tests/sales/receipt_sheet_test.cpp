// The receipt sheet and its ticket pass as the agent sees them, its print button through the
// print flow, and the reprint of a reservation against the loopback stub server.

#include "core/async.h"
#include "core/format.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "features/sales/qr_view.h"
#include "features/sales/receipt_sheet.h"
#include "printing/sample_receipt.h"
#include "sales/sales_fixture.h"
#include "support/screen_checks.h"

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Drives the receipt sheet in a bare window and compares what it shows, returns and prints with
// the receipt it was given. The small builders vary one sample receipt, and the lookup helpers
// read the labels that are visible on the pass. ReceiptSheetTest runs the sheet as a coroutine
// that writes its outcome back into the fixture, so a sheet has to be closed before its window or
// the fixture goes. ReprintTest reuses that window and scope but starts from a stub server's
// answer, which decides between opening the sheet, printing in a row and showing a toast.
Receipt offlineReceipt() {
    Receipt r = sampleReceipt();
    r.offline = true;
    r.qr = r.code;
    r.passengerName = u"Awa Traoré"_s;
    return r;
}

// A free ticket has no payment method and an amount of 0; the sheet is expected to show the reason
// and "Gratuit" in place of a sum.
Receipt freeReceipt() {
    Receipt r = sampleReceipt();
    r.free = true;
    r.amount = 0;
    r.method.reset();
    r.freeReason = u"agent en mission"_s;
    r.passengerName = u"Awa Traoré"_s;
    return r;
}

Receipt cashReceipt() {
    Receipt r = sampleReceipt();
    r.method = PayMethod::cash;
    r.passengerName = u"Awa Traoré"_s;
    return r;
}

QString cellValue(const QWidget* pass, const QString& label) {
    for (QWidget* c : pass->findChildren<QWidget*>(u"cell:"_s + label))
        if (c->isVisibleTo(pass))
            return c->findChild<RichLabel*>(u"value"_s)->text();
    return u"<none>"_s;
}

QString visibleText(const QWidget* pass, const QString& name) {
    for (RichLabel* l : pass->findChildren<RichLabel*>(name))
        if (l->isVisibleTo(pass))
            return l->text();
    return u"<none>"_s;
}

// Owns the window and the fake services for one test, and keeps the outcome of the sheet that was
// opened last. The window is replaced at each opening while the scope stays, so printer settings
// and recorded print jobs carry over from one sheet to the next within a test.
class ReceiptSheetTest : public ::testing::Test {
protected:
    // Opens the sheet in a window of the layout class; the task completes when it closes.
    SheetLayout* open(const Receipt& r, LayoutSize layout = LayoutSize::expanded) {
        return openAt(r, widthOf(layout));
    }
    // Closes the former sheet first, and only then clears result and closed: its task would
    // otherwise write its own outcome over the fresh values.
    SheetLayout* openAt(const Receipt& r, int width, int height = 800) {
        closeOpenSheet();
        window = std::make_unique<Window>(width, height);
        result.reset();
        closed = false;
        // The fixture and the receipt are passed as parameters, not captured: a coroutine keeps
        // its parameters in its own frame, whereas captures would die with this temporary lambda
        // at the first suspension.
        spawn([](ReceiptSheetTest* self, Receipt r) -> QCoro::Task<> {
            self->result = co_await showReceipt(self->window->widget.get(), self->scope.scope, r);
            self->closed = true;
        }(this, r));
        EXPECT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }));
        drainEvents(10);
        QTest::qWait(350); // the entrance animation
        return static_cast<SheetLayout*>(window->topSheet()->content());
    }
    // A sheet left open ends when its window goes, and its task then writes to this fixture:
    // let that happen before the next sheet, and before the fixture is gone.
    void closeOpenSheet() {
        // Does nothing when no window was made or when the sheet is already closed, so it can be
        // called at any time.
        if (window && window->topSheet()) {
            dismissSheet(window->topSheet()->content());
            EXPECT_TRUE(waitUntil([&] { return finished(); }));
        }
    }
    // Done here and not in a destructor: the derived part still exists, so finished() reaches the
    // override of ReprintTest. It also runs after an ASSERT has ended the test early.
    void TearDown() override { closeOpenSheet(); }
    // Tells whether the task behind the open sheet has ended. A fixture that starts another kind
    // of task must override it, or closeOpenSheet would wait for a flag nobody sets.
    virtual bool finished() const { return closed; }
    Button* button(SheetLayout* s, const char* name) {
        return s->findChild<Button*>(QString::fromLatin1(name));
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the widgets may still use the scope until then.
    SalesScope scope;
    std::unique_ptr<Window> window;
    // Empty when the sheet was dismissed, false for "done", true for "newTicket". It is destroyed
    // before the window, which is why no task may still be pending by then.
    std::optional<bool> result;
    bool closed = false;
};

// Three kinds of ticket in two layouts make six sheets. Title, subtitle, icon tone and amount must
// all agree with the kind: the offline ticket warns, for instance, while the free and the paid
// ones report success.
TEST_F(ReceiptSheetTest, TheSheetSaysWhatKindOfTicketWasIssued) {
    struct Case {
        const char* name;
        Receipt receipt;
        QString title, subtitle, amount;
        Tone tone;
    };
    const Case cases[] = {
        {"offline", offlineReceipt(), u"Billet émis hors ligne"_s,
         u"Gardé sur cet appareil : il sera envoyé dès le retour du réseau."_s,
         format::money(12500), Tone::warning},
        {"free", freeReceipt(), u"Billet gratuit émis"_s, u"Raison : agent en mission"_s,
         u"Gratuit"_s, Tone::success},
        {"cash", cashReceipt(), u"Billet émis"_s, format::money(12500) + u" encaissés · Espèces"_s,
         format::money(12500), Tone::success},
    };
    for (const Case& c : cases) {
        for (const LayoutSize layout : {LayoutSize::expanded, LayoutSize::compact}) {
            SheetLayout* s = open(c.receipt, layout);
            EXPECT_EQ(s->titleLabel()->text(), c.title) << c.name;
            EXPECT_EQ(s->subtitleLabel()->text(), c.subtitle) << c.name;
            EXPECT_EQ(s->iconTile()->tone(), c.tone) << c.name;
            auto* pass = s->findChild<TicketPass*>();
            ASSERT_NE(pass, nullptr);
            EXPECT_EQ(pass->isCompactPass(), layout == LayoutSize::compact);
            EXPECT_EQ(visibleText(pass, u"amount"_s), c.amount) << c.name;
            // The QR painted on screen reads back as the receipt's payload.
            const QStringList codes = qrCodesIn(pass->grab().toImage());
            // Equality with a one-item list asks for exactly one readable code, so a second or an
            // undecodable QR fails too. Each receipt of the table needs a payload, since it is
            // dereferenced here; for the offline one it is the ticket's code.
            EXPECT_EQ(codes, QStringList{*c.receipt.qr}) << c.name << ' ' << nameOf(layout);
            saveShot(window->topSheet()->frame(),
                     u"receipt-%1-%2"_s.arg(QString::fromLatin1(c.name),
                                            QString::fromLatin1(nameOf(layout))));
            dismissSheet(s);
            EXPECT_TRUE(waitUntil([&] { return closed; }));
            // Closing without a button is no choice: the result stays empty, which differs from
            // the false given by "done".
            EXPECT_EQ(result, std::nullopt);
        }
    }
}

TEST_F(ReceiptSheetTest, ThePassFillsMissingValues) {
    Receipt r = cashReceipt();
    r.seat.reset();
    r.number.reset();
    r.passengerName.reset();
    for (const LayoutSize layout : {LayoutSize::expanded, LayoutSize::compact}) {
        auto* pass = open(r, layout)->findChild<TicketPass*>();
        EXPECT_EQ(cellValue(pass, u"Place"_s), u"Libre"_s);
        EXPECT_EQ(cellValue(pass, u"Départ"_s), u"—"_s);
        // The escape takes exactly four hex digits, so this is a no-break space followed by 12. A
        // plain space in the expected text would not match.
        EXPECT_EQ(cellValue(pass, u"Car"_s), u"Car\u00a012"_s);
        // The full pass shows the phone in pairs, kept on one line; the compact one has none.
        EXPECT_EQ(cellValue(pass, u"Passager"_s),
                  layout == LayoutSize::compact ? u"—"_s : u"07\u00a008\u00a009\u00a010\u00a011"_s);
    }
}

// Finds the same cell as cellValue but returns the label itself, because the wrapping test needs
// its lines and not just its text. Null when no such cell is visible.
RichLabel* cellLabel(const QWidget* pass, const QString& label) {
    for (QWidget* c : pass->findChildren<QWidget*>(u"cell:"_s + label))
        if (c->isVisibleTo(pass))
            return c->findChild<RichLabel*>(u"value"_s);
    return nullptr;
}

// At every width the coach's name and plate break only at their dot (never on three lines),
// the phone is never cut inside, and in the compact layout "Imprimer" fills the footer.
TEST_F(ReceiptSheetTest, TheCoachAndThePhoneStayWholeAndPrintFillsTheCompactFooter) {
    // The coach is given with plain spaces, while the expected parts below hold no-break ones: the
    // pass has to bind "Car 21" and "1192 FD 01" itself, leaving the dot as the one place to
    // break.
    Receipt r = cashReceipt();
    r.bus = u"Car 21 · 1192 FD 01"_s;
    r.passengerName = u"Kouassi Amenan Marie-Josée"_s;
    const QString car = u"Car\u00a021"_s, plate = u"1192\u00a0FD\u00a001"_s;
    const QString phone = u"07\u00a008\u00a009\u00a010\u00a011"_s;
    for (const Brightness b : {Brightness::light, Brightness::dark})
        for (const int width : kCheckedWidths) {
            // Set before the sheet opens, so that it is built in the theme under test.
            ThemeController::instance().setBrightness(b);
            const QString theme = b == Brightness::dark ? u"dark"_s : u"light"_s;
            SCOPED_TRACE(std::to_string(width) + ' ' + theme.toStdString());
            SheetLayout* s = openAt(r, width);
            auto* pass = s->findChild<TicketPass*>();
            ASSERT_NE(pass, nullptr);
            RichLabel* bus = cellLabel(pass, u"Car"_s);
            ASSERT_NE(bus, nullptr);
            const QStringList lines = bus->shownLines();
            EXPECT_LE(lines.size(), 2) << lines.join(u'|').toStdString();
            // One line may hold the whole text; on two, the first is "Car 21 ·" or "Car 21" and
            // the second the plate. Anything else, such as "1192 FD" alone, means a break inside a
            // part.
            for (const QString& line : lines)
                EXPECT_TRUE(line == car + u" · "_s + plate || line == car + u" ·"_s ||
                            line == plate || line == car)
                    << line.toStdString();
            if (!pass->isCompactPass()) {
                const QStringList who = cellLabel(pass, u"Passager"_s)->shownLines();
                // A phone broken across lines would be split between two entries, and neither
                // would contain it whole. The name may wrap freely around it.
                EXPECT_TRUE(std::any_of(who.begin(), who.end(), [&](const QString& l) {
                    return l.contains(phone);
                })) << who.join(u'|').toStdString();
            }
            Button* print = button(s, "print");
            QWidget* footer = s->footer();
            // The point just past the button's last pixel, in the footer's coordinates. It equals
            // the footer's width when nothing is left to the right of the button.
            const int right = print->mapTo(footer, QPoint(print->width(), 0)).x();
            if (width < 720) {
                EXPECT_EQ(right, footer->width()) << "the print button fills the row";
            }
            EXPECT_TRUE(wholeInView(print));
            saveShot(window->widget.get(),
                     u"receipt-%1-%2%3"_s.arg(QString::number(width), theme, pixelRatioSuffix()));
        }
    // The controller is a single instance shared with other tests, and the last round left it
    // dark.
    ThemeController::instance().setBrightness(Brightness::light);
}

TEST_F(ReceiptSheetTest, ThePassOutlineHasItsNotchesAtTheTear) {
    const QPainterPath path = TicketPass::passPath(QSizeF(500, 200));
    // The tear lies at 0.62 of the width, here x = 310. The factor repeats the one the pass is
    // drawn with, so a change of that proportion must be made here as well.
    const qreal tear = 0.62 * 500;
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 500, 200));
    EXPECT_FALSE(path.contains(QPointF(tear, 5)));   // top notch
    EXPECT_FALSE(path.contains(QPointF(tear, 195))); // bottom notch
    EXPECT_TRUE(path.contains(QPointF(tear, 100)));
    // At x = 298, only 12 to the left of the tear, the outline is whole again near the top edge:
    // the notch must stay narrow.
    EXPECT_TRUE(path.contains(QPointF(tear - 12, 3)));
    EXPECT_FALSE(path.contains(QPointF(1, 1))); // rounded corners
    EXPECT_FALSE(path.contains(QPointF(499, 199)));
}

TEST_F(ReceiptSheetTest, TheButtonsCloseWithTheAgentsChoice) {
    struct Case {
        LayoutSize layout;
        const char* button;
        std::optional<bool> result;
    };
    // The medium layout is tried with "newTicket" to show that it keeps the button, as the
    // expanded one does; only the compact one drops it.
    for (const Case& c :
         {Case{LayoutSize::expanded, "done", false}, Case{LayoutSize::expanded, "newTicket", true},
          Case{LayoutSize::medium, "newTicket", true}, Case{LayoutSize::compact, "done", false}}) {
        SheetLayout* s = open(cashReceipt(), c.layout);
        if (c.layout == LayoutSize::compact) {
            EXPECT_EQ(button(s, "newTicket"), nullptr); // a sale always goes back from here
        }
        QTest::mouseClick(button(s, c.button), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return closed; }));
        // Compares optionals, so an empty result does not pass for false: "done" has to deliver a
        // real answer.
        EXPECT_EQ(result, c.result) << c.button;
    }
}

TEST_F(ReceiptSheetTest, ThePrintButtonSaysReprintOnlyAfterAPrintWentOut) {
    struct Case {
        const char* name;
        bool dialogPrints;
        bool driverFails;
        QString label;
        bool errorToast;
    };
    // The order matters: the failing case chooses a system printer, and that choice stays in the
    // shared scope. The first two cases must run before it to go through the print dialog.
    for (const Case& c : {Case{"printed", true, false, u"Réimprimer"_s, false},
                          Case{"dialog cancelled", false, false, u"Imprimer"_s, false},
                          Case{"printer failed", true, true, u"Imprimer"_s, true}}) {
        scope.printing->dialogAnswer = c.dialogPrints;
        scope.printing->directThrows = c.driverFails;
        if (c.driverFails)
            run(scope.scope.notifier(printerSettingsProvider)
                    ->setPrinter(SystemPrinter{u"ipp://guichet"_s, u"Guichet"_s}));
        SheetLayout* s = open(cashReceipt());
        Button* print = button(s, "print");
        EXPECT_EQ(print->text(), u"Imprimer"_s);
        // The recorded jobs add up over the cases, so the count is taken before each click: 0,
        // then 1, then 2. Both lists are summed because a job goes to the dialog or directly to
        // the printer, depending on the settings.
        const qsizetype jobs = scope.printing->dialogs.size() + scope.printing->directs.size();
        QTest::mouseClick(print, Qt::LeftButton);
        if (!c.driverFails) { // the dialog keeps the print running while it is open
            EXPECT_TRUE(print->isBusy());
            EXPECT_FALSE(print->isEnabled());
        }
        EXPECT_TRUE(waitUntil([&] { return !print->isBusy(); }, 10000)) << c.name;
        EXPECT_EQ(scope.printing->dialogs.size() + scope.printing->directs.size(), jobs + 1);
        EXPECT_EQ(print->text(), c.label) << c.name;
        EXPECT_TRUE(print->isEnabled());
        // Each case has a new window, so a toast found here belongs to this print. A cancelled
        // dialog is no error and must leave none.
        SnackBar* t = window->toast();
        EXPECT_EQ(t != nullptr, c.errorToast) << c.name;
        if (t) {
            EXPECT_EQ(t->message(),
                      u"Impression impossible. Vérifiez l’imprimante dans Réglages."_s);
        }
        EXPECT_FALSE(closed); // the sheet stays open after printing
    }
    // The first dialog is that of the "printed" case. Its job is named after the ticket's code,
    // and the bytes handed over are a PDF document.
    const auto& job = scope.printing->dialogs.first();
    EXPECT_EQ(job.job, u"Billet KEL-7Q2MX"_s);
    EXPECT_TRUE(job.bytes.startsWith("%PDF"));
}

// Runs the reprint of a reservation in place of a given receipt. Whatever the server answers, the
// end of the task is marked by done; closed and result are not used here.
class ReprintTest : public ReceiptSheetTest {
protected:
    // Starts the reprint and returns at once. The new window drops the toast of an earlier call,
    // and replacing it requires that the earlier task has ended, so callers wait for done between
    // two calls.
    void reprint(std::optional<QString> seat = std::nullopt) {
        window = std::make_unique<Window>(1280);
        done = false;
        spawn([](ReprintTest* self, std::optional<QString> seat) -> QCoro::Task<> {
            co_await reprintTicket(self->window->widget.get(), self->scope.scope, u"res_8812"_s,
                                   seat);
            self->done = true;
        }(this, seat));
    }
    // Makes a duplicate by replacing text in the sample JSON. The patterns must match its spelling
    // and spacing exactly, as a pattern that is not found changes nothing and raises no error.
    // With "KEL-AAAAA" and "3", the seat "14" becomes "3" and a true duplicate flag is added.
    static QByteArray duplicate(const char* code, const char* seat) {
        QByteArray json = kReceiptJson;
        const QByteArray seatJson = QByteArray("\"seat\": \"") + seat + "\"";
        json.replace("KEL-7K2QP", code).replace("\"seat\": \"14\"", seatJson);
        json.replace("\"free\": false", "\"free\": false, \"duplicate\": true");
        return json;
    }
    // The sheet opened by a reprint ends the reprint's own task, so closeOpenSheet has to watch
    // this flag.
    bool finished() const override { return done; }
    bool done = false;
};

// With no printer chosen, each ticket goes through the print dialog, in the order of the server's
// list. The job names carry the seat to tell the tickets apart, and no sheet opens.
TEST_F(ReprintTest, SeveralDuplicatesPrintInOrderAndToastTheirCount) {
    scope.server.route("POST", u"/ops/reservations/res_8812/reprint"_s,
                       StubReply::json(200, '[' + duplicate("KEL-AAAAA", "3") + ',' +
                                                duplicate("KEL-BBBBB", "4") + ',' +
                                                duplicate("KEL-CCCCC", "5") + ']'));
    reprint();
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    QStringList jobs;
    for (const auto& d : scope.printing->dialogs)
        jobs << d.job;
    EXPECT_EQ(jobs, (QStringList{u"Billet KEL-AAAAA place 3"_s, u"Billet KEL-BBBBB place 4"_s,
                                 u"Billet KEL-CCCCC place 5"_s}));
    ASSERT_NE(window->toast(), nullptr);
    EXPECT_EQ(window->toast()->message(), u"3 tickets réimprimés (DUPLICATA)"_s);
    EXPECT_FALSE(window->toast()->isError());
    EXPECT_EQ(window->topSheet(), nullptr);
}

// Goes through three answers in one test: a single ticket, an error and an empty list. Each new
// route for the same address takes the place of the one before.
TEST_F(ReprintTest, OneDuplicateOpensTheSheetAndErrorsAreToasted) {
    scope.server.route("POST", u"/ops/reservations/res_8812/reprint"_s,
                       StubReply::json(200, '[' + duplicate("KEL-AAAAA", "3") + ']'));
    reprint(u"3"_s);
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }));
    // A single duplicate is only shown: nothing is printed until the agent asks for it on the
    // sheet.
    EXPECT_TRUE(scope.printing->dialogs.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(scope.server.requests().back().body).object()[u"seat"_s],
              u"3"_s);
    auto* pass = window->topSheet()->content()->findChild<TicketPass*>();
    EXPECT_EQ(pass->receipt().code, u"KEL-AAAAA"_s);
    // The reprint ends only when its sheet is closed, so done would not come without this.
    dismissSheet(window->topSheet()->content());
    ASSERT_TRUE(waitUntil([&] { return done; }));

    scope.server.route("POST", u"/ops/reservations/res_8812/reprint"_s,
                       StubReply::error(404, "RESERVATION_NOT_FOUND", "Réservation introuvable"));
    reprint();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_NE(window->toast(), nullptr);
    EXPECT_EQ(window->toast()->message(),
              ApiError::messageFor(u"RESERVATION_NOT_FOUND"_s, u"Réservation introuvable"_s));
    EXPECT_TRUE(window->toast()->isError());

    scope.server.route("POST", u"/ops/reservations/res_8812/reprint"_s, StubReply::json(200, "[]"));
    reprint();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // An empty list is neither an error nor a success to announce: the reprint ends with no toast
    // and no sheet.
    EXPECT_EQ(window->toast(), nullptr);
    EXPECT_EQ(window->topSheet(), nullptr);
}

TEST_F(ReprintTest, APrintFailureStopsTheRemainingTickets) {
    scope.server.route("POST", u"/ops/reservations/res_8812/reprint"_s,
                       StubReply::json(200, '[' + duplicate("KEL-AAAAA", "3") + ',' +
                                                duplicate("KEL-BBBBB", "4") + ']'));
    run(scope.scope.notifier(printerSettingsProvider)
            ->setPrinter(SystemPrinter{u"ipp://guichet"_s, u"Guichet"_s}));
    scope.printing->directThrows = true;
    reprint();
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    // The failed attempt is recorded too, so 1 means the first ticket was tried and the second
    // never reached the printer. Without the stop there would be 2.
    EXPECT_EQ(scope.printing->directs.size(), 1);
    ASSERT_NE(window->toast(), nullptr);
    EXPECT_EQ(window->toast()->message(),
              u"Impression impossible. Vérifiez l’imprimante dans Réglages."_s);
}

} // namespace
