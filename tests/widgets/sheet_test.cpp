#include "core/async.h"
#include "core/theme/icons.h"
#include "core/widgets/action.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/scroll.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "support/run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace ovra::ui;
using ovra::test::drainEvents;
using ovra::test::run;
using ovra::test::waitUntil;

namespace {

// A window with a page in it, at a width.
struct Window {
    explicit Window(int width, int height = 700) {
        widget = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget.get());
        page = new RichLabel(QStringLiteral("Page"));
        layout->addWidget(page);
        widget->resize(width, height);
        widget->show();
        drainEvents();
    }
    OverlayHost* host() const { return OverlayHost::of(widget.get()); }
    std::unique_ptr<QWidget> widget;
    QWidget* page;
};

// Sheet content with an "OK" button closing the sheet with "ok".
QWidget* okSheet(qreal bodyHeight = 40) {
    auto* body = new QWidget;
    body->setFixedHeight(int(bodyHeight));
    Button* ok = filledButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    auto* sheet = new SheetLayout(
        {.title = QStringLiteral("Titre"), .body = body, .footer = buttonRow({ok})});
    QObject::connect(ok, &QAbstractButton::clicked, sheet,
                     [sheet] { closeSheet(sheet, QStringLiteral("ok")); });
    return sheet;
}

void settle(SheetRoute* route) {
    waitUntil([route] { return route->frame()->geometry() == route->targetFrameGeometry(); }, 1000);
}

TEST(Sheet, BottomSheetBelow720DialogFrom720) {
    const struct {
        int width;
        qreal maxWidth;
        bool bottom;
        int expectedWidth;
    } cases[] = {
        {719, 560, true, 719},                           // the bottom sheet ignores maxWidth
        {400, 440, true, 400},   {720, 560, false, 560}, // a dialog at most maxWidth wide
        {720, 700, false, 672},                          // and 24 clear of the window on each side
        {1280, 440, false, 440},
    };
    for (const auto& c : cases) {
        Window w(c.width);
        SheetRoute* route = openAppSheet(
            w.widget.get(), [] { return okSheet(); }, c.maxWidth);
        settle(route);
        EXPECT_EQ(route->isBottomSheet(), c.bottom) << c.width;
        const QRect g = route->frame()->geometry();
        EXPECT_EQ(g.width(), c.expectedWidth) << c.width;
        if (c.bottom) {
            EXPECT_EQ(g.bottom(), w.widget->height() - 1); // resting on the window's bottom
        } else {
            EXPECT_EQ(g.left(), (w.widget->width() - g.width()) / 2);
            EXPECT_GE(g.top(), 24);
        }
        // As short as its content.
        EXPECT_EQ(g.height(), route->content()->heightForWidth(g.width()));
        route->finish(std::nullopt);
    }
}

TEST(Sheet, TallBodyScrollsWhileHeaderAndFooterStay) {
    for (int width : {400, 900}) {
        Window w(width, 600);
        SheetRoute* route = openAppSheet(w.widget.get(), [] { return okSheet(2000); });
        settle(route);
        drainEvents();
        const QRect g = route->frame()->geometry();
        if (route->isBottomSheet())
            EXPECT_EQ(g.height(), int(600 * 0.94));
        else
            EXPECT_EQ(g.height(), int(600 * 0.90));
        auto* sheet = static_cast<SheetLayout*>(route->content());
        EXPECT_GT(sheet->bodyArea()->verticalScrollBar()->maximum(), 0);
        const QRect footer = sheet->footer()->geometry();
        const QPoint footerBottom =
            sheet->footer()->mapTo(sheet, footer.bottomLeft() - footer.topLeft());
        EXPECT_LE(footerBottom.y(), sheet->height());
        EXPECT_EQ(sheet->header()->y(), 0);
        route->finish(std::nullopt);
    }
}

TEST(Sheet, AwaitsTheValueTheContentClosesWith) {
    Window w(900);
    QTimer::singleShot(50, [&] {
        auto* ok = w.host()->topRoute()->findChild<QAbstractButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const std::optional<QString> r =
        run(showAppSheet<QString>(w.widget.get(), [] { return okSheet(); }));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringLiteral("ok"));
    drainEvents();
    EXPECT_TRUE(w.host()->routes().isEmpty());
    // With no sheet left, clicks reach the page again once a double click's time is over.
    EXPECT_TRUE(waitUntil([&] { return !w.host()->isShielding(); }, 2000));
    EXPECT_TRUE(w.host()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A page whose whole surface is one button, counting its clicks.
struct PageButton {
    explicit PageButton(int width) {
        widget = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget.get());
        button = new QPushButton(QStringLiteral("Caisse"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
        layout->addWidget(button);
        widget->resize(width, 700);
        widget->show();
        drainEvents();
    }
    // A click as the window system delivers it: to whatever is under the pointer.
    void clickAt(QWidget* target) const {
        const QPoint at = target->mapTo(widget.get(), target->rect().center());
        QTest::mouseClick(widget->windowHandle(), Qt::LeftButton, {}, at);
    }
    void doubleClickAt(QWidget* target) const {
        const QPoint at = target->mapTo(widget.get(), target->rect().center());
        QTest::mouseDClick(widget->windowHandle(), Qt::LeftButton, {}, at);
    }
    std::unique_ptr<QWidget> widget;
    QPushButton* button;
    int clicks = 0;
};

// The button that closes a sheet at the first click of a double click: the second click falls
// on nothing, neither on the page nor on a sheet beneath, as a bottom sheet and as a dialog.
TEST(Sheet, TheSecondClickOfADoubleClickThatClosedTheSheetDoesNothingBeneath) {
    for (int width : {400, 900}) {
        SCOPED_TRACE(width);
        PageButton page(width);
        OverlayHost* host = OverlayHost::of(page.widget.get());
        SheetRoute* lower = openAppSheet(page.widget.get(), [] { return okSheet(); });
        SheetRoute* upper = openAppSheet(lower->content(), [] { return okSheet(); });
        settle(lower);
        settle(upper);
        auto lowerState = lower->state();
        auto upperState = upper->state();
        auto* ok = upper->findChild<QAbstractButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        page.doubleClickAt(ok);
        drainEvents();
        EXPECT_TRUE(upperState->done);
        EXPECT_FALSE(lowerState->done) << "the second click reached the sheet beneath";
        lower->finish(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));

        // The same on the last sheet: the page's button under it is not clicked.
        SheetRoute* only = openAppSheet(page.widget.get(), [] { return okSheet(); });
        settle(only);
        auto onlyState = only->state();
        page.doubleClickAt(only->findChild<QAbstractButton*>(QStringLiteral("ok")));
        drainEvents();
        EXPECT_TRUE(onlyState->done);
        EXPECT_EQ(page.clicks, 0);

        // Past the double-click time, a click reaches the page again.
        ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));
        page.clickAt(page.button);
        EXPECT_EQ(page.clicks, 1);
    }
}

// A switch in a sheet is never rebuilt by its form: it must show what a click, the keys or
// the code chose, as what the form sends.
TEST(Sheet, ASwitchInASheetShowsTheValueItSends) {
    for (int width : {400, 900}) {
        SCOPED_TRACE(width);
        Window w(width);
        QString sent = QStringLiteral("CASH");
        Segmented<QString>* methods = nullptr;
        SheetRoute* route = openAppSheet(w.widget.get(), [&] {
            methods = new Segmented<QString>(
                {.options = {{QStringLiteral("CASH"), QStringLiteral("Espèces")},
                             {QStringLiteral("WAVE"), QStringLiteral("Wave")},
                             {QStringLiteral("OM"), QStringLiteral("Orange")}},
                 .value = QStringLiteral("CASH"),
                 .onChanged = [&](const QString& m) { sent = m; },
                 .expand = true});
            return new SheetLayout({.title = QStringLiteral("Remettre"), .body = methods});
        });
        settle(route);
        drainEvents();
        QTest::mouseClick(methods, Qt::LeftButton, {}, methods->segmentRect(1).center());
        EXPECT_EQ(sent, QStringLiteral("WAVE"));
        EXPECT_EQ(methods->selectedIndex(), 1)
            << "the click sent Wave but the switch shows another";
        methods->setFocus(Qt::TabFocusReason);
        QTest::keyClick(methods, Qt::Key_Right);
        QTest::keyClick(methods, Qt::Key_Return);
        EXPECT_EQ(sent, QStringLiteral("OM"));
        EXPECT_EQ(methods->selectedIndex(), 2);
        methods->setValue(QStringLiteral("CASH"));
        EXPECT_EQ(methods->selectedIndex(), 0);
        route->finish(std::nullopt);
    }
}

// A page button that opens a sheet: the second click of a double click on it falls, 80 or
// 150 ms after the first, on the new sheet (its backdrop or one of its buttons) and must not
// close it. The sheet is dismissed as usual once a double click's time is over.
TEST(Sheet, TheSecondClickOfTheDoubleClickThatOpenedASheetLeavesItOpen) {
    ASSERT_GT(QApplication::doubleClickInterval(), 150);
    enum class Lands { backdrop, button };
    for (int width : {400, 900})
        for (int gapMs : {80, 150})
            for (Lands lands : {Lands::backdrop, Lands::button}) {
                SCOPED_TRACE(testing::Message()
                             << width << " px, " << gapMs << " ms, "
                             << (lands == Lands::backdrop ? "backdrop" : "button"));
                PageButton page(width);
                OverlayHost* host = OverlayHost::of(page.widget.get());
                ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));
                SheetRoute* opened = nullptr;
                QObject::connect(page.button, &QAbstractButton::clicked, [&] {
                    if (!opened)
                        opened = openAppSheet(page.widget.get(), [] { return okSheet(); });
                });
                const QPoint corner(20, 20); // on the button, then on the sheet's backdrop
                QElapsedTimer since;
                since.start();
                QTest::mouseClick(page.widget->windowHandle(), Qt::LeftButton, {}, corner);
                ASSERT_NE(opened, nullptr);
                auto state = opened->state();
                QPoint second = corner;
                if (lands == Lands::button) {
                    // Where the sheet's button is at that moment, rising in.
                    QCoreApplication::sendPostedEvents();
                    auto* ok = opened->findChild<QAbstractButton*>(QStringLiteral("ok"));
                    second = ok->mapTo(page.widget.get(), ok->rect().center());
                }
                // A second click that comes while the first is still handled waits in the queue,
                // as it would from the window system: still within a double click's time.
                QTest::qWait(int(std::max<qint64>(0, gapMs - since.elapsed())));
                ASSERT_LT(since.elapsed(), QApplication::doubleClickInterval())
                    << "the machine was too slow to time the second click";
                QTest::mouseClick(page.widget->windowHandle(), Qt::LeftButton, {}, second);
                drainEvents();
                EXPECT_FALSE(state->done) << "the second click closed the sheet the first opened";
                EXPECT_EQ(host->topRoute(), opened);
                // A later click outside is the agent's own: it dismisses.
                ASSERT_TRUE(waitUntil([&] { return !host->isShielding(); }, 2000));
                QTest::mouseClick(page.widget->windowHandle(), Qt::LeftButton, {}, corner);
                drainEvents();
                EXPECT_TRUE(state->done);
                EXPECT_FALSE(state->result.has_value());
            }
}

// "\n" in a message starts a new line in a confirmation, a toast and a sheet's subtitle.
TEST(Sheet, LineBreaksInConfirmationsToastsAndSheetTextsAreKept) {
    const QString text = QStringLiteral("Recette 0 F.\nAprès validation, plus de vente.");
    const QStringList lines{QStringLiteral("Recette 0 F."),
                            QStringLiteral("Après validation, plus de vente.")};
    for (int width : {400, 900}) {
        SCOPED_TRACE(width);
        Window w(width);
        ovra::spawn([](QWidget* ctx, QString message) -> QCoro::Task<> {
            co_await confirm(ctx, QStringLiteral("Le car part"), ovra::icons::done, message,
                             QStringLiteral("Le car part ?"));
        }(w.widget.get(), text));
        SheetRoute* r = w.host()->topRoute();
        ASSERT_NE(r, nullptr);
        settle(r);
        drainEvents();
        auto* message = qobject_cast<RichLabel*>(static_cast<SheetLayout*>(r->content())->body());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->shownLines(), lines);
        r->finish(std::nullopt);

        SheetRoute* sheet = openAppSheet(w.widget.get(), [&] {
            return new SheetLayout({.title = QStringLiteral("Colis"), .subtitle = text});
        });
        settle(sheet);
        drainEvents();
        EXPECT_EQ(static_cast<SheetLayout*>(sheet->content())->subtitleLabel()->shownLines(),
                  lines);
        sheet->finish(std::nullopt);

        toast(w.widget.get(), text);
        drainEvents();
        auto* label = w.host()->currentToast()->findChild<RichLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->shownLines(), lines);
        // Two lines tall, not one.
        EXPECT_GE(label->height(), 2 * int(label->style().lineHeight));
    }
}

// An entry of a pick list: a kit button that paints its name.
class PickEntry : public InkButton<> {
public:
    explicit PickEntry(const QString& name) {
        setText(name);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(200, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {}
};

// In a pick list, Enter on the focused entry does what a click on it does; on a chosen row of
// a form, Enter runs the form's action.
TEST(Sheet, EnterChoosesInAListSheet) {
    Window w(900);
    // A list of people: Enter on the second picks it and closes the sheet with it.
    QList<PickEntry*> entries;
    SheetRoute* list = openAppSheet(w.widget.get(), [&] {
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        for (const QString& name : {QStringLiteral("Awa"), QStringLiteral("Koffi")}) {
            auto* entry = new PickEntry(name);
            QObject::connect(entry, &QAbstractButton::clicked, body,
                             [body, name] { closeSheet(body, name); });
            col->addWidget(entry);
            entries.append(entry);
        }
        return new SheetLayout({.title = QStringLiteral("Ticket de groupe"), .body = body});
    });
    settle(list);
    auto state = list->state();
    ASSERT_EQ(entries.size(), 2);
    entries[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(entries[1], Qt::Key_Return);
    ASSERT_TRUE(state->done) << "Enter on the focused entry chose nothing";
    ASSERT_TRUE(state->result.has_value());
    EXPECT_EQ(std::any_cast<QString>(*state->result), QStringLiteral("Koffi"));
    drainEvents();

    // A list of rates: Enter chooses the focused one, Enter on the chosen one adds it.
    int added = 0;
    QString picked;
    ChoiceRow* rows[2] = {};
    SheetRoute* rates = openAppSheet(w.widget.get(), [&] {
        auto* body = new QWidget;
        auto* col = new QVBoxLayout(body);
        const QString names[2] = {QStringLiteral("Valise"), QStringLiteral("Sac")};
        for (int i = 0; i < 2; ++i) {
            const QString name = names[i];
            rows[i] = new ChoiceRow({.title = name,
                                     .onTap =
                                         [&, i, name] {
                                             picked = name;
                                             rows[i]->setSelected(true);
                                             rows[1 - i]->setSelected(false);
                                         },
                                     .onSubmit = [&] { ++added; }});
            col->addWidget(rows[i]);
        }
        return new SheetLayout({.title = QStringLiteral("Ajouter un bagage"), .body = body});
    });
    settle(rates);
    rows[1]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rows[1], Qt::Key_Return);
    EXPECT_EQ(picked, QStringLiteral("Sac"));
    EXPECT_EQ(added, 0) << "Enter on a row not chosen yet chooses it";
    QTest::keyClick(rows[1], Qt::Key_Space);
    EXPECT_EQ(added, 0) << "Space only chooses";
    QTest::keyClick(rows[1], Qt::Key_Enter);
    EXPECT_EQ(added, 1);
    rates->finish(std::nullopt);
}

// A window's overlay layer taken away while a sheet holds the keyboard: the sheet's going moves
// the focus, which must not reach back into the layer being destroyed.
TEST(OverlayHost, GoesWithItsWindowWhileAFocusedSheetIsOpen) {
    for (bool wholeWindow : {false, true}) {
        SCOPED_TRACE(wholeWindow ? "window" : "layer");
        auto w = std::make_unique<Window>(900);
        auto* pageField = new TextField(QStringLiteral("Page"));
        w->widget->layout()->addWidget(pageField);
        drainEvents();
        SheetRoute* route = openAppSheet(w->widget.get(), [] {
            auto* field = new TextField(QStringLiteral("Nom"));
            field->setObjectName(QStringLiteral("sheetField"));
            return new SheetLayout({.title = QStringLiteral("Titre"), .body = field});
        });
        auto state = route->state();
        auto* field = route->findChild<TextField*>(QStringLiteral("sheetField"));
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        drainEvents();
        ASSERT_TRUE(field->lineEdit()->hasFocus());
        if (wholeWindow)
            w.reset();
        else
            delete w->host();
        drainEvents();
        EXPECT_TRUE(state->done);
        EXPECT_FALSE(state->result.has_value());
        if (!wholeWindow) {
            // A new layer serves the window again.
            SheetRoute* again = openAppSheet(w->widget.get(), [] { return okSheet(); });
            EXPECT_EQ(w->host()->topRoute(), again);
            again->finish(std::nullopt);
        }
    }
}

// A page whose job is scanning: its scan field, a second field and a button running an action.
struct ScanPage {
    ScanPage() {
        widget = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget.get());
        page = new QWidget;
        auto* col = new QVBoxLayout(page);
        scan = new TextField(QStringLiteral("Scanner"));
        other = new TextField(QStringLiteral("Autre"));
        act = new QPushButton(QStringLiteral("Agir"));
        col->addWidget(scan);
        col->addWidget(other);
        col->addWidget(act);
        layout->addWidget(page);
        ScanFocus::attach(page, scan);
        widget->resize(900, 700);
        widget->show();
        drainEvents();
    }
    bool scanHasFocus() const {
        return waitUntil([&] { return scan->lineEdit()->hasFocus(); }, 500);
    }
    std::unique_ptr<QWidget> widget;
    QWidget* page;
    TextField* scan;
    TextField* other;
    QPushButton* act;
    ovra::ui::Busy busy;
};

TEST(ScanFocus, TheScanFieldTakesTheFocusBackAfterSheetsActionsAndReturns) {
    ScanPage p;
    // After a sheet closes over the page.
    p.act->setFocus();
    SheetRoute* route = openAppSheet(p.act, [] { return okSheet(); });
    EXPECT_FALSE(p.scan->lineEdit()->hasFocus());
    route->finish(std::nullopt);
    EXPECT_TRUE(p.scanHasFocus()) << "after a sheet";

    // A sheet opened while the agent typed in another field gives that field the focus back.
    p.other->lineEdit()->setFocus();
    SheetRoute* typed = openAppSheet(p.other, [] { return okSheet(); });
    typed->finish(std::nullopt);
    drainEvents();
    EXPECT_TRUE(p.other->lineEdit()->hasFocus());

    // After an action of the page, whatever had the focus.
    p.other->lineEdit()->setFocus();
    ovra::ui::ActionBody body = [](const ovra::ui::Guard&) -> QCoro::Task<> { co_return; };
    run(runAction(p.act, p.busy, body));
    EXPECT_TRUE(p.scanHasFocus()) << "after an action";

    // On a return to the page.
    p.other->lineEdit()->setFocus();
    p.page->hide();
    drainEvents();
    p.page->show();
    EXPECT_TRUE(p.scanHasFocus()) << "after a return";

    // Never while a sheet covers it, nor into a hidden field.
    p.act->setFocus();
    SheetRoute* upper = openAppSheet(p.act, [] { return okSheet(); });
    SheetRoute* top = openAppSheet(upper->content(), [] { return okSheet(); });
    top->finish(std::nullopt);
    drainEvents();
    EXPECT_FALSE(p.scan->lineEdit()->hasFocus()) << "taken from the sheet still open";
    p.scan->hide();
    upper->finish(std::nullopt);
    drainEvents();
    EXPECT_FALSE(p.scan->lineEdit()->hasFocus());
    EXPECT_TRUE(p.act->hasFocus());
}

TEST(Sheet, EveryDismissalGivesNoValue) {
    using Dismiss = std::function<void(SheetRoute*)>;
    const std::pair<const char*, Dismiss> ways[] = {
        {"tap outside",
         [](SheetRoute* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"close button",
         [](SheetRoute* r) {
             QTest::mouseClick(static_cast<SheetLayout*>(r->content())->closeButton(),
                               Qt::LeftButton);
         }},
        {"escape", [](SheetRoute* r) { QTest::keyClick(r, Qt::Key_Escape); }},
    };
    for (int width : {400, 900}) {
        for (const auto& [name, dismiss] : ways) {
            Window w(width);
            QTimer::singleShot(50, [&, d = dismiss] {
                SheetRoute* r = w.host()->topRoute();
                settle(r);
                d(r);
            });
            const auto r = run(showAppSheet<QString>(w.widget.get(), [] { return okSheet(); }));
            EXPECT_FALSE(r.has_value()) << name << " at " << width;
        }
    }
}

TEST(Sheet, BottomSheetClosesWhenDraggedDownFarEnough) {
    Window w(400);
    SheetRoute* route = openAppSheet(w.widget.get(), [] { return okSheet(200); });
    settle(route);
    auto state = route->state();
    route->dragBy(20);
    route->endDrag(50); // a small slow drag springs back
    EXPECT_FALSE(state->done);
    EXPECT_EQ(route->frame()->geometry(), route->targetFrameGeometry());
    // Dragged by the mouse from the frame itself.
    QWidget* frame = route->frame();
    const QPoint start(frame->width() / 2, 30);
    QTest::mousePress(frame, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, frame->height())),
                     frame->mapToGlobal(QPointF(start + QPoint(0, frame->height()))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame, &move);
    QTest::mouseRelease(frame, Qt::LeftButton, {}, start + QPoint(0, frame->height()));
    EXPECT_TRUE(state->done);
    EXPECT_FALSE(state->result.has_value());
}

TEST(Sheet, KeepsItsKindWhenTheWindowCrosses720) {
    Window w(900);
    SheetRoute* route = openAppSheet(
        w.widget.get(), [] { return okSheet(); }, 560);
    settle(route);
    w.widget->resize(600, 700);
    drainEvents();
    EXPECT_FALSE(route->isBottomSheet());
    // Still a dialog kept inside the window, 24 from its sides.
    EXPECT_EQ(route->targetFrameGeometry().width(), 600 - 48);
    route->finish(std::nullopt);
}

TEST(Sheet, StackedSheetsCloseTopFirst) {
    Window w(900);
    SheetRoute* first = openAppSheet(w.widget.get(), [] { return okSheet(); });
    SheetRoute* second = openAppSheet(first->content(), [] { return okSheet(); });
    EXPECT_EQ(w.host()->routes().size(), 2);
    EXPECT_EQ(w.host()->topRoute(), second);
    EXPECT_TRUE(OverlayHost::isCovered(first->content()));
    EXPECT_TRUE(OverlayHost::isCovered(w.page));
    EXPECT_FALSE(OverlayHost::isCovered(second->content()));
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(second->isClosed());
    EXPECT_FALSE(first->isClosed());
    EXPECT_EQ(w.host()->topRoute(), first);
    first->finish(std::nullopt);
}

TEST(Sheet, WindowClosedUnderAnOpenSheetEndsTheWaitWithoutValue) {
    auto w = std::make_unique<Window>(900);
    QTimer::singleShot(50, [&] { w.reset(); });
    const auto r = run(showAppSheet<int>(w->widget.get(), [] { return okSheet(); }), 2000);
    EXPECT_FALSE(r.has_value());
}

TEST(Confirm, TrueOnlyFromTheConfirmingButton) {
    using Answer = std::function<void(SheetRoute*)>;
    auto buttonNamed = [](SheetRoute* r, const QString& label) {
        for (auto* b : r->findChildren<QAbstractButton*>())
            if (b->text() == label)
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    const struct {
        const char* name;
        Answer answer;
        bool expected;
    } cases[] = {
        {"confirm",
         [&](SheetRoute* r) {
             QTest::mouseClick(buttonNamed(r, QStringLiteral("Supprimer")), Qt::LeftButton);
         },
         true},
        {"cancel",
         [&](SheetRoute* r) {
             QTest::mouseClick(buttonNamed(r, QStringLiteral("Annuler")), Qt::LeftButton);
         },
         false},
        {"close",
         [](SheetRoute* r) {
             QTest::mouseClick(static_cast<SheetLayout*>(r->content())->closeButton(),
                               Qt::LeftButton);
         },
         false},
        {"outside", [](SheetRoute* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(3, 3)); },
         false},
    };
    for (const auto& c : cases) {
        Window w(900);
        QTimer::singleShot(50, [&] {
            SheetRoute* r = w.host()->topRoute();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->maxWidth(), 440);
            settle(r);
            c.answer(r);
        });
        const bool answer = run(
            confirm(w.widget.get(), QStringLiteral("Supprimer"), ovra::icons::remove,
                    QStringLiteral("Cette action est définitive."), QStringLiteral("Supprimer ?")));
        EXPECT_EQ(answer, c.expected) << c.name;
    }
}

TEST(Confirm, SheetHoldsTitleIconToneAndMessage) {
    Window w(900);
    ovra::spawn([](QWidget* ctx) -> QCoro::Task<> {
        co_await confirm(ctx, QStringLiteral("Valider"), ovra::icons::done,
                         QStringLiteral("Le départ sera clos."), QStringLiteral("Valider ?"),
                         Tone::danger);
    }(w.widget.get()));
    SheetRoute* r = w.host()->topRoute();
    ASSERT_NE(r, nullptr);
    auto* sheet = static_cast<SheetLayout*>(r->content());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Valider ?"));
    EXPECT_EQ(sheet->subtitleLabel(), nullptr);
    ASSERT_NE(sheet->iconTile(), nullptr);
    EXPECT_EQ(sheet->iconTile()->tone(), Tone::danger);
    EXPECT_EQ(sheet->iconTile()->side(), 48);
    auto* message = qobject_cast<RichLabel*>(sheet->body());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Le départ sera clos."));
    EXPECT_EQ(message->style().color, QColor::fromRgba(0xFF475467)); // textSecondary
    r->finish(std::nullopt);
    drainEvents();
}

TEST(Toast, SecondToastReplacesTheFirstAtOnce) {
    Window w(900);
    toast(w.widget.get(), QStringLiteral("Premier"));
    QPointer<SnackBar> first = w.host()->currentToast();
    ASSERT_TRUE(first);
    toast(w.widget.get(), QStringLiteral("Second"), true);
    QPointer<SnackBar> second = w.host()->currentToast();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->message(), QStringLiteral("Second"));
    EXPECT_TRUE(second->isError());
    EXPECT_TRUE(first->isLeaving());
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }, 1000)); // gone after its fade
    EXPECT_TRUE(second && second->isVisible() && !second->isLeaving());
}

TEST(Toast, FloatsAt420AndFullWidthWhenCompact) {
    {
        Window w(900);
        toast(w.widget.get(), QStringLiteral("Numéro copié"));
        SnackBar* bar = w.host()->currentToast();
        EXPECT_EQ(bar->width(), 420);
        EXPECT_EQ(bar->x(), (900 - 420) / 2);
        EXPECT_EQ(bar->geometry().bottom(), 700 - 10 - 1);
    }
    {
        Window w(400);
        toast(w.widget.get(), QStringLiteral("Numéro copié"));
        EXPECT_EQ(w.host()->currentToast()->width(), 400 - 30);
    }
}

TEST(Toast, SurvivesTheNavigationThatFollows) {
    Window w(900);
    toast(w.widget.get(), QStringLiteral("Départ créé"));
    QPointer<SnackBar> bar = w.host()->currentToast();
    // The page is replaced by another one, as the router does.
    delete w.page;
    auto* next = new RichLabel(QStringLiteral("Nouvelle page"), TextLook(), w.widget.get());
    w.widget->layout()->addWidget(next);
    next->show();
    drainEvents();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    // Still above the new page: the overlay layer is the topmost child of the window.
    QWidget* topmost = nullptr;
    for (QObject* o : w.widget->children())
        if (o->isWidgetType())
            topmost = static_cast<QWidget*>(o);
    EXPECT_EQ(topmost, w.host());
    EXPECT_TRUE(
        waitUntil([&] { return bar.isNull() || bar->isLeaving(); }, OverlayHost::kToastMs + 1000));
}

} // namespace
