/*
 * Drives the shared widgets the way a user would and reads the outcome back through their
 * accessors, their callbacks or their pixels. A test builds its widgets on the heap, places them
 * in a Window whose width selects the layout class, sends synthetic mouse, key or wheel events,
 * and lets the event loop run before checking. Asynchronous parts are held by a Gate, so a loading
 * or refreshing state lasts exactly until the test releases it. Some state is shared by the whole
 * process, namely the theme brightness, the haptics hook and the provider's gate, so tests that
 * change it put it back or set it afresh.
 */
#include "core/api/api_error.h"
#include "core/async.h"
#include "core/platform/haptics.h"
#include "core/state/provider.h"
#include "core/theme/icons.h"
#include "core/widgets/async_body.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/pin_pad.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "support/run.h"
#include "widgets/controls_fixture.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcoro/qcorosignal.h>

using namespace ovra::ui;
using ovra::test::drainEvents;
using ovra::test::Gate;
using ovra::test::waitUntil;
using ovra::test::Window;

namespace {

// ---------------------------------------------------------------------------------------
// PinPad

struct LoginLikeOwner {
    // Null until the test has built the pad, since the pad's callback needs the owner first. It
    // has to be set before a fourth digit is typed, because onChanged then goes through it.
    PinPad* pad = nullptr;
    QStringList changes;
    QStringList submitted;
    // What the login screen does: a full PIN submits at once, then the pad is cleared.
    void onChanged(const QString& pin) {
        changes.append(pin);
        // The pad is cleared from inside its own change callback, so typeDigit must cope with the
        // value being replaced before the callback returns. Clearing through setValue is not
        // reported back, otherwise an empty string would follow 1942 in the list of changes.
        if (pin.size() == 4) {
            submitted.append(pin);
            pad->setValue(QString());
        }
    }
};

// The owner is declared before the window, so the window goes first at the end of the test and the
// callback's reference to the owner stays valid for as long as the window exists.
TEST(PinPad, KeysTypeDigitsAndTheFourthSubmits) {
    LoginLikeOwner owner;
    auto* pad = new PinPad({.onChanged = [&](const QString& s) { owner.onChanged(s); }});
    owner.pad = pad;
    Window w(900, {pad});
    // Indices 0 to 8 hold the digits 1 to 9, index 9 is the empty slot, 10 is zero and 11 is
    // backspace. Typing 9 therefore clicks key 8, and typing 0 clicks key 10.
    const int keyOf[] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8}; // digit → key index
    for (int d : {1, 9, 0}) {
        QTest::mouseClick(pad, Qt::LeftButton, {}, pad->keyRect(keyOf[d]).center());
    }
    EXPECT_EQ(pad->value(), QStringLiteral("190"));
    EXPECT_TRUE(owner.submitted.isEmpty());
    QTest::mouseClick(pad, Qt::LeftButton, {}, pad->keyRect(11).center()); // backspace
    EXPECT_EQ(pad->value(), QStringLiteral("19"));
    QTest::mouseClick(pad, Qt::LeftButton, {}, pad->keyRect(keyOf[4]).center());
    QTest::mouseClick(pad, Qt::LeftButton, {}, pad->keyRect(keyOf[2]).center());
    // Backspace reports a change just as a digit does: 190 becomes 19, then 4 gives 194 and 2
    // gives 1942. Only that last one has four digits, so there is one submission.
    EXPECT_EQ(owner.changes, QStringLiteral("1,19,190,19,194,1942").split(u','));
    EXPECT_EQ(owner.submitted, QStringList{QStringLiteral("1942")});
    EXPECT_EQ(pad->value(), QString()); // cleared by the owner at once
    // The empty slot is not a key.
    QTest::mouseClick(pad, Qt::LeftButton, {}, pad->keyRect(9).center());
    EXPECT_EQ(pad->value(), QString());
}

TEST(PinPad, FifthDigitAndEmptyBackspaceDoNothing) {
    int clicks = 0;
    // The hook is global and the call returns the one it replaces. The lambda refers to a local
    // counter, so the old hook must be back in place before this test returns; the checks in
    // between are EXPECTs, which do not leave the function early.
    auto previous = ovra::haptics::setSelectionHook([&] { ++clicks; });
    int changes = 0;
    auto* pad = new PinPad(
        {.value = QStringLiteral("1234"), .onChanged = [&](const QString&) { ++changes; }});
    Window w(900, {pad});
    // The pad already holds four digits, so this one is dropped before any effect: the value
    // stays, there is no haptic click and the owner is not called.
    pad->typeDigit(QLatin1Char('5'));
    EXPECT_EQ(pad->value(), QStringLiteral("1234"));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(changes, 0);
    // Neither this call nor the backspace on the empty value that follows may count as a change.
    // setValue is the owner's own doing, and onChanged reports only what the user does.
    pad->setValue(QString());
    pad->backspace();
    EXPECT_EQ(changes, 0);
    pad->typeDigit(QLatin1Char('7'));
    EXPECT_EQ(clicks, 1); // a digit added clicks once
    pad->backspace();
    EXPECT_EQ(clicks, 1); // backspace does not
    // One change for the 7 that was typed and one for the backspace that removed it.
    EXPECT_EQ(changes, 2);
    ovra::haptics::setSelectionHook(previous);
}

// A focusable widget that records the keys that reach it.
class KeyRecorder : public QWidget {
public:
    KeyRecorder() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;
    QSize sizeHint() const override { return QSize(100, 20); }

protected:
    // The base class is not called and the event stays accepted, so a recorded key stops here. A
    // key missing from the list was taken before it reached this widget.
    void keyPressEvent(QKeyEvent* e) override { keys.append(e->key()); }
};

// The pad takes digits that are addressed to other widgets. The recorder shows which keys still
// arrive at their target, and the pad's value shows which ones were diverted.
TEST(PinPad, PhysicalKeyboardFeedsThePadUnlessATextFieldHasFocus) {
    auto* field = new TextField(QStringLiteral("Matricule"));
    auto* other = new KeyRecorder;
    QString last;
    auto* pad = new PinPad({.onChanged = [&](const QString& s) { last = s; }});
    Window w(900, {field, other, pad});
    ASSERT_TRUE(pad->isListening());

    // Typing the matricule never feeds the PIN.
    field->lineEdit()->setFocus();
    drainEvents();
    // Sent to whichever widget really holds the focus, as a real key press would be, instead of
    // assuming that it is the line edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    EXPECT_EQ(pad->value(), QString());

    // Focus elsewhere: digits and Backspace go to the pad and no further.
    other->setFocus();
    drainEvents();
    ASSERT_EQ(QApplication::focusWidget(), other);
    QTest::keyClick(other, Qt::Key_5);
    QTest::keyClick(other, Qt::Key_8);
    EXPECT_EQ(pad->value(), QStringLiteral("58"));
    QTest::keyClick(other, Qt::Key_Backspace);
    EXPECT_EQ(last, QStringLiteral("5"));
    EXPECT_TRUE(other->keys.isEmpty());

    // Enter, letters and key repeats are left to the rest of the application.
    QTest::keyClick(other, Qt::Key_Return);
    QTest::keyClick(other, Qt::Key_A);
    // Built by hand because keyClick sends a plain press. The last argument marks the event as an
    // automatic repeat, so holding a key down does not fill the PIN.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"), true);
    QCoreApplication::sendEvent(other, &repeat);
    EXPECT_EQ(other->keys, (QList<int>{Qt::Key_Return, Qt::Key_A, Qt::Key_3}));
    EXPECT_EQ(pad->value(), QStringLiteral("5"));

    // Disabled: the digit is still taken (it goes nowhere else) but not typed.
    pad->setEnabled(false);
    // The recorder still has three keys afterwards, which shows that the digit was swallowed.
    // Letting it through would make a digit act elsewhere while the pad is only disabled for a
    // moment.
    QTest::keyClick(other, Qt::Key_6);
    EXPECT_EQ(pad->value(), QStringLiteral("5"));
    EXPECT_EQ(other->keys.size(), 3);

    // Gone from the screen: the keyboard is no longer listened to.
    pad->hide();
    EXPECT_FALSE(pad->isListening());
    // The same key as before now reaches the recorder, which goes from three keys to four.
    QTest::keyClick(other, Qt::Key_6);
    EXPECT_EQ(other->keys.size(), 4);
}

// With a sheet on top, the pad is still visible and has not been told anything, yet it must leave
// digits alone. Once the sheet is closed, the same key feeds it again without the pad having been
// clicked.
TEST(PinPad, KeysGoToASheetOpenOverThePad) {
    auto* pad = new PinPad({});
    Window w(900, {pad});
    SheetRoute* route = openAppSheet(
        w.widget.get(), [] { return new SheetLayout({.title = QStringLiteral("Cet appareil")}); });
    drainEvents();
    QTest::keyClick(route, Qt::Key_4);
    EXPECT_EQ(pad->value(), QString());
    route->finish(std::nullopt);
    drainEvents();
    // The key goes to the window itself and not to the pad, so the pad can only get it by
    // listening.
    QTest::keyClick(w.widget.get(), Qt::Key_4);
    EXPECT_EQ(pad->value(), QStringLiteral("4"));
}

TEST(PinPad, OutlinesTellTheNextBoxAndTheError) {
    // Two digits fill boxes 0 and 1, which makes box 2 the next one to fill. That box has the
    // focus colour and the thicker outline, while a filled box keeps the ordinary one.
    auto* pad = new PinPad({.value = QStringLiteral("12")});
    Window w(900, {pad});
    const QColor focus = QColor::fromRgba(0xFFC5568F);
    const QColor strong = QColor::fromRgba(0xFFD0D5DD);
    const QColor danger = QColor::fromRgba(0xFFD92D20);
    // Polled with a time limit, so the check holds whether the colour is there at once or is
    // reached gradually.
    EXPECT_TRUE(waitUntil([&] { return pad->boxOutline(2) == focus; }, 500));
    EXPECT_EQ(pad->boxOutlineWidth(2), 1.5);
    EXPECT_EQ(pad->boxOutline(0), strong);
    EXPECT_EQ(pad->boxOutlineWidth(0), 1.0);
    pad->setError(true);
    // The error colours all four boxes, including the current one, but leaves the widths alone:
    // colour tells the error and width tells the position.
    EXPECT_TRUE(waitUntil([&] { return pad->boxOutline(0) == danger; }, 500));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pad->boxOutline(i), danger);
    EXPECT_EQ(pad->boxOutlineWidth(2), 1.5); // the current one, while enabled
    pad->setEnabled(false);
    // A disabled pad has no box waiting for input, so box 2 goes back to the ordinary width of
    // 1.0.
    EXPECT_TRUE(waitUntil([&] { return pad->boxOutlineWidth(2) == 1.0; }, 500));
    // Box height by class.
    EXPECT_EQ(pad->boxRect(0).height(), 56);
    EXPECT_EQ(pad->keyRect(0).height(), 52);
}

// ---------------------------------------------------------------------------------------
// AsyncBody with a real future provider

// Each computation of the provider below waits for the test to release it with an outcome.
Gate* gate() {
    // Allocated once and left alive until the process ends, so a computation still suspended on it
    // cannot be left with a destroyed sender. The tests that use namesProvider share it, and each
    // sets its own outcomes first.
    static Gate* g = new Gate;
    return g;
}

// The provider plays back a script. Each run waits for a release, then consumes the front entry of
// the outcomes: a list becomes data, and nullopt becomes a thrown error. The queue must hold an
// entry for each run that is released, because front() on an empty deque is undefined.
inline const ovra::state::FutureProvider<QStringList>
    namesProvider("names", [](ovra::state::Ref) -> QCoro::Task<QStringList> {
        ++gate()->started;
        co_await qCoro(gate(), &Gate::released);
        // Read after the wait and not before, so an entry is used up only by a run that was
        // actually released.
        std::optional<QStringList> next = gate()->outcomes.front();
        gate()->outcomes.pop_front();
        if (!next)
            throw std::runtime_error("server said no");
        co_return *next;
    });

TEST(AsyncBody, LoadingDataReloadAndErrorsFromAFutureProvider) {
    ovra::state::ProviderScope scope;
    // The script in order: the first load fails, the retry gives one name, the first refresh gives
    // two names, and the second refresh fails. Each release below moves one step along it.
    gate()->outcomes = {std::nullopt, QStringList{QStringLiteral("Awa")},
                        QStringList{QStringLiteral("Awa"), QStringLiteral("Yao")}, std::nullopt};
    int builds = 0;
    auto* body = new AsyncBody<QStringList>({.data =
                                                 [&](const QStringList& names) {
                                                     ++builds;
                                                     return new RichLabel(names.join(u','));
                                                 },
                                             .onRetry = [&] { scope.invalidate(namesProvider); }});
    Window w(900, {body});
    // Binding starts the first computation, which stops at the gate. The placeholder can therefore
    // be checked without racing the result.
    body->bind(scope, namesProvider);
    // First load: placeholder rows.
    EXPECT_EQ(body->shown(), AsyncBodyBase::Shown::loading);
    auto* rows = qobject_cast<LoadingRows*>(body->current());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->count(), 4);

    // An error during the first load: the error state, with its retry.
    gate()->release();
    ASSERT_TRUE(waitUntil([&] { return body->shown() == AsyncBodyBase::Shown::error; }));
    auto* error = qobject_cast<ErrorState*>(body->current());
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->retryButton(), nullptr);
    // The click calls onRetry, which invalidates the provider. That starts the second run, and the
    // error state gives way to the placeholder because there is no earlier data to keep.
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    drainEvents();
    // Reloading without earlier data: placeholder again.
    EXPECT_EQ(body->shown(), AsyncBodyBase::Shown::loading);
    gate()->release();
    ASSERT_TRUE(waitUntil([&] { return body->shown() == AsyncBodyBase::Shown::data; }));
    // Kept so that the refresh below can be checked by identity: the same pointer means that the
    // list was not rebuilt, and a scroll position or selection in it would survive.
    QWidget* shown = body->current();
    EXPECT_EQ(static_cast<RichLabel*>(shown)->text(), QStringLiteral("Awa"));
    EXPECT_EQ(builds, 1);

    // A refresh keeps the list on screen, untouched, while it loads.
    scope.invalidate(namesProvider);
    drainEvents();
    EXPECT_EQ(body->shown(), AsyncBodyBase::Shown::data);
    EXPECT_EQ(body->current(), shown);
    EXPECT_EQ(builds, 1);
    gate()->release();
    // Waits on the build count, because the state reads as data both before and after the refresh.
    // The widget is then fetched again, since the pointer saved earlier belongs to the previous
    // build.
    ASSERT_TRUE(waitUntil([&] { return builds == 2; }));
    EXPECT_EQ(static_cast<RichLabel*>(body->current())->text(), QStringLiteral("Awa,Yao"));

    // An error after data, once the reload ended: the error state.
    scope.invalidate(namesProvider);
    drainEvents();
    EXPECT_EQ(body->shown(), AsyncBodyBase::Shown::data);
    // The fourth outcome is the error. The old list stays while the reload is pending and is
    // replaced only once the reload has failed.
    gate()->release();
    ASSERT_TRUE(waitUntil([&] { return body->shown() == AsyncBodyBase::Shown::error; }));
}

TEST(AsyncBody, CustomLoadingPlaceholder) {
    ovra::state::ProviderScope scope;
    // Assigning the whole queue drops anything an earlier test left in the shared gate.
    gate()->outcomes = {QStringList{QStringLiteral("x")}};
    auto* body = new AsyncBody<QStringList>(
        {.data = [](const QStringList&) { return new QWidget; },
         .loading = [] { return new RichLabel(QStringLiteral("Chargement")); }});
    Window w(900, {body});
    body->bind(scope, namesProvider);
    EXPECT_NE(qobject_cast<RichLabel*>(body->current()), nullptr);
    gate()->release();
    EXPECT_TRUE(waitUntil([&] { return body->shown() == AsyncBodyBase::Shown::data; }));
}

// ---------------------------------------------------------------------------------------
// States

TEST(ErrorState, AnyOtherErrorReadsAsUnknownAndRetryIsOptional) {
    // The exception is wrapped without being thrown. Passing a callback, even an empty one, is
    // what makes the retry button exist; without one, both retryButton() and action() are null.
    ErrorState withRetry(std::make_exception_ptr(std::logic_error("bug")), [] {});
    EXPECT_EQ(withRetry.titleLabel()->text(), QStringLiteral("Une erreur est survenue"));
    EXPECT_EQ(withRetry.iconTile()->icon(), ovra::icons::errorAlert);
    ASSERT_NE(withRetry.retryButton(), nullptr);
    EXPECT_EQ(withRetry.retryButton()->text(), QStringLiteral("Réessayer"));
    ErrorState without(std::make_exception_ptr(std::logic_error("bug")));
    EXPECT_EQ(without.retryButton(), nullptr);
    EXPECT_EQ(without.action(), nullptr);
    // A failure of the program itself never shows its own text to the agent.
    EXPECT_EQ(withRetry.messageLabel()->text(),
              QStringLiteral("Une erreur est survenue. Réessayez."));
    // A different exception type with a different text must give the same message, which shows
    // that the wording does not come from what().
    ErrorState thrownText(std::make_exception_ptr(std::runtime_error("index out of range")));
    EXPECT_EQ(thrownText.messageLabel()->text(), withRetry.messageLabel()->text());
}

// Only a network failure gets the connection title and icon. An answer from the server, such as
// the 409 here, keeps the general title, but both show the message carried by the ApiError, unlike
// other exceptions.
TEST(ErrorState, NetworkFailureReadsConnexionImpossible) {
    const ovra::ApiError network = ovra::ApiError::network();
    ErrorState offline(std::make_exception_ptr(network), [] {});
    EXPECT_EQ(offline.titleLabel()->text(), QStringLiteral("Connexion impossible"));
    EXPECT_EQ(offline.iconTile()->icon(), ovra::icons::connectionLost);
    EXPECT_EQ(offline.messageLabel()->text(), network.message());
    const ovra::ApiError refused(QStringLiteral("SEAT_UNAVAILABLE"), 409,
                                 QStringLiteral("Seat taken"));
    ErrorState other(std::make_exception_ptr(refused));
    EXPECT_EQ(other.titleLabel()->text(), QStringLiteral("Une erreur est survenue"));
    EXPECT_EQ(other.messageLabel()->text(), refused.message());
}

// A probe counting its paints.
class PaintCounter : public QWidget {
public:
    int paints = 0;
    // The height of 40 is used by the Grid test, where the second row starts at 40 plus the
    // spacing.
    QSize sizeHint() const override { return QSize(200, 40); }

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// The pulse is shared by all skeleton blocks. It must not cause repaints outside them, and it must
// stop with the last one, or an idle screen would keep waking up.
TEST(LoadingRows, PulseRepaintsOnlyTheBlocks) {
    auto* rows = new LoadingRows(3);
    auto* other = new PaintCounter;
    Window w(900, {other, rows});
    EXPECT_TRUE(Skeleton::isPulsing());
    // Three rows with four blocks in each.
    EXPECT_EQ(rows->findChildren<Skeleton*>().size(), 3 * 4);
    drainEvents();
    // Reset after the first paints have been handled, so that only paints caused by the pulse are
    // counted.
    other->paints = 0;
    const qreal before = Skeleton::pulseOpacity();
    // The condition is false on purpose, so the event loop runs for the full 300 and the pulse has
    // time to move.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(other->paints, 0);
    EXPECT_NE(Skeleton::pulseOpacity(), before);
    EXPECT_GE(Skeleton::pulseOpacity(), 0.45);
    EXPECT_LE(Skeleton::pulseOpacity(), 1.0);
    // Destroys the blocks at once instead of through a queued deletion. No skeleton is left after
    // that, so the shared pulse has to end.
    delete rows;
    drainEvents();
    EXPECT_FALSE(Skeleton::isPulsing());
}

TEST(EmptyState, CentredAndAtMost380Wide) {
    // The message is 200 characters with each run of five replaced by a short word and a space,
    // which makes 40 words. It has to contain spaces, since wrapping happens between words.
    auto* empty =
        new EmptyState({.icon = ovra::icons::parcel,
                        .title = QStringLiteral("Aucun colis"),
                        .message = QString(200, QLatin1Char('x'))
                                       .replace(QStringLiteral("xxxxx"), QStringLiteral("mots ")),
                        .padding = 32});
    Window w(1200, {empty});
    QWidget* column = empty->titleLabel()->parentWidget();
    EXPECT_LE(column->width(), 380);
    // With an even width, QRect::center() falls half a pixel before the true middle, and centring
    // rounds as well; hence the tolerance of 1.
    const int middle = empty->width() / 2; // in whole pixels, as QRect::center() gives it
    EXPECT_NEAR(column->geometry().center().x(), middle, 1);
    EXPECT_EQ(empty->iconTile()->tone(), Tone::neutral);
    EXPECT_EQ(empty->iconTile()->side(), 48);
    // The message wraps in the narrow column, and the column is as tall as its lines need:
    // nothing is squeezed or cut.
    RichLabel* message = empty->messageLabel();
    // A width of 10000 puts the text on a single line, so its height there is one line's height.
    // The message needs at least three of those in the column, less one pixel for rounding.
    EXPECT_GE(message->heightForWidth(message->width()), 3 * message->heightForWidth(10000) - 1);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
    EXPECT_EQ(empty->iconTile()->height(), empty->iconTile()->sizeHint().height());
}

// ---------------------------------------------------------------------------------------
// Marks

TEST(Meter, ToneAndFillFollowTheValue) {
    // The values sit on the edges of the tones: 0.84 is still brand, 0.85 is already warning, and
    // 1.0 is already danger. The fill is held between 0 and 1, so 1.3 fills the bar and -0.2
    // leaves it empty, while the tone still follows the value.
    const struct {
        qreal value;
        Tone tone;
        qreal fill;
    } cases[] = {{0.84, Tone::brand, 0.84},
                 {0.85, Tone::warning, 0.85},
                 {1.0, Tone::danger, 1.0},
                 {1.3, Tone::danger, 1.0},
                 {-0.2, Tone::brand, 0.0}};
    for (const auto& c : cases) {
        Meter m(c.value, 8);
        EXPECT_EQ(m.effectiveTone(), c.tone) << c.value;
        EXPECT_DOUBLE_EQ(m.fillRatio(), c.fill) << c.value;
    }
    Meter brand(0.5);
    EXPECT_EQ(brand.fillColor(), AppContext(&brand).colors().brand);
    // A tone given explicitly wins over the one that the value would choose: 0.5 alone would be
    // brand.
    Meter toned(0.5, 6, Tone::success);
    EXPECT_EQ(toned.fillColor(), AppContext(&toned).colors().successFg);
}

TEST(StatusBadge, PillMetrics) {
    // Both measures use the same text, so its width cancels out and the difference is the dot and
    // its gap, whatever the font.
    const QSizeF withDot = StatusBadge::measure(QStringLiteral("Payé"), true);
    const QSizeF without = StatusBadge::measure(QStringLiteral("Payé"), false);
    EXPECT_EQ(withDot.height(), 22);                         // 2 + 18 + 2
    EXPECT_DOUBLE_EQ(withDot.width() - without.width(), 12); // dot 6 and its gap 6
}

// ---------------------------------------------------------------------------------------
// Painted colours, read back from the pixels

TEST(Painting, ButtonsPanelsAndBadgesUseTheirPaletteColours) {
    auto* filled = filledButton(QStringLiteral("Encaisser"));
    auto* disabled = filledButton(QStringLiteral("Encaisser"));
    disabled->setEnabled(false);
    auto* outlined = outlinedButton(QStringLiteral("Annuler"));
    auto* panel = new Panel({.child = new QWidget});
    panel->setFixedSize(200, 80);
    auto* badge = new StatusBadge(QStringLiteral("Payé"), Tone::success, false);
    Window w(900, {filled, disabled, outlined, panel, badge});
    // The same widgets are checked in both themes without being rebuilt, so a colour cached at
    // construction would fail on the second pass.
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ThemeController::instance().setBrightness(b);
        drainEvents();
        const AppColors& c = b == Brightness::dark ? AppColors::dark() : AppColors::light();
        // Renders the widget into an image and reads one pixel. The point is in image pixels,
        // which match widget coordinates only at a device pixel ratio of 1.
        auto at = [](QWidget* widget, QPoint p) { return widget->grab().toImage().pixelColor(p); };
        EXPECT_EQ(filled->height(), 40);
        EXPECT_EQ(at(filled, QPoint(12, 20)), c.brand);
        EXPECT_EQ(at(disabled, QPoint(12, 20)), c.surfaceMuted);
        // Column 0 at mid height lies on the outline, and column 6 on the fill inside it. The
        // panel and the badge are sampled in the same way, once on the edge and once within.
        EXPECT_EQ(at(outlined, QPoint(0, 20)), c.borderStrong);
        EXPECT_EQ(at(outlined, QPoint(6, 20)), c.surface);
        EXPECT_EQ(at(panel, QPoint(0, 40)), c.border);
        EXPECT_EQ(at(panel, QPoint(100, 40)), c.surface);
        EXPECT_EQ(at(badge, QPoint(4, badge->height() / 2)), c.successBg);
        EXPECT_EQ(at(badge, QPoint(badge->width() / 2, 0)), c.successLine);
    }
    // The controller is shared by the process, so the light theme is put back for the tests that
    // follow.
    ThemeController::instance().setBrightness(Brightness::light);
}

// ---------------------------------------------------------------------------------------
// Page frame

TEST(Panel, AReplacedChildIsGoneAtOnce) {
    auto* before = new QLabel(QStringLiteral("Aucun passager"));
    auto* panel = new Panel({.title = QStringLiteral("Passagers"), .child = before});
    Window w(900, {panel});
    // A QPointer turns null when the label is destroyed, so it can still be asked about after the
    // deletion, where the plain pointer would dangle.
    QPointer<QLabel> old(before);
    ASSERT_TRUE(before->isVisible());
    auto* after = new QLabel(QStringLiteral("12 passagers"));
    panel->setChild(after);
    // Not shown, painted or read between the change and the next turn of the event loop.
    EXPECT_FALSE(old->isVisible());
    drainEvents();
    EXPECT_TRUE(after->isVisible());
    // Delivers the queued deletions by type, since processing events outside a running event loop
    // can leave them pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "and then deleted";
}

// The layout depends both on the width class and on having actions. At 900 they sit to the right
// of the title, and at 500 they go below it.
TEST(PageHeader, ActionsBesideTheTitleExceptWhenCompact) {
    auto make = [] {
        return new PageHeader({.title = QStringLiteral("Départs"),
                               .actions = {filledButton(QStringLiteral("Nouveau départ"))}});
    };
    {
        auto* h = make();
        Window w(900, {h});
        EXPECT_TRUE(h->actionsBeside());
        EXPECT_EQ(h->titleLabel()->look().role(), TextRole::headlineMedium);
        EXPECT_GT(h->actionsBox()->x(), h->titleLabel()->x());
    }
    {
        auto* h = make();
        Window w(500, {h});
        EXPECT_FALSE(h->actionsBeside());
        EXPECT_GT(h->actionsBox()->y(), h->titleLabel()->y());
        // Crossing to the expanded class re-arranges the same widgets.
        w.widget->resize(1200, 700);
        drainEvents();
        EXPECT_TRUE(h->actionsBeside());
        EXPECT_EQ(h->titleLabel()->look().role(), TextRole::displaySmall);
    }
    {
        bool back = false;
        auto* h =
            new PageHeader({.title = QStringLiteral("Colis"), .onBack = [&] { back = true; }});
        Window w(900, {h});
        ASSERT_NE(h->backLink(), nullptr);
        QTest::mouseClick(h->backLink(), Qt::LeftButton);
        EXPECT_TRUE(back);
        // The window is as wide as in the first case, but there are no actions to place.
        EXPECT_FALSE(h->actionsBeside());
    }
}

TEST(Grid, CellsShareTheWidthByClass) {
    QList<QWidget*> kids;
    // With three columns, five children make two rows: indices 0 to 2 in the first, 3 and 4 in the
    // second.
    for (int i = 0; i < 5; ++i)
        kids.append(new PaintCounter);
    auto* grid = new Grid({.children = kids, .columns = {2, 3, 3}, .spacing = 16});
    Window w(1000 + 22, {grid}); // the window's layout margins leave the grid 1000 wide
    // An ASSERT, because the positions below are worked out from exactly this width.
    ASSERT_EQ(grid->width(), 1000);
    EXPECT_EQ(grid->columnCount(), 3);
    // Three columns have two gaps of 16 between them, so 968 is shared by three cells of about
    // 322.67 each. The second cell then starts at 338.67, which is rounded to 339.
    EXPECT_DOUBLE_EQ(grid->cellWidth(1000), (1000 - 32) / 3.0);
    EXPECT_EQ(kids[3]->y(), 40 + 16); // second row
    EXPECT_EQ(kids[1]->x(), int(std::round((1000 - 32) / 3.0 + 16)));
    w.widget->resize(600, 700);
    drainEvents();
    EXPECT_EQ(grid->columnCount(), 2);
}

TEST(Metric, LabelLinesAndIconByClass) {
    // Long enough to overflow even two lines at a width of 220, so the label is elided in both
    // classes and only the number of lines differs.
    const QString longLabel =
        QStringLiteral("Montant total encaissé aujourd’hui sur toutes les caisses ouvertes de la "
                       "gare routière principale du centre");
    auto make = [&] {
        return new Metric(
            {.label = longLabel, .value = QStringLiteral("12"), .icon = ovra::icons::income});
    };
    {
        auto* m = make();
        // The card has the same width in both cases, so the differences come from the window's
        // class and not from the room the card has.
        m->setFixedWidth(220);
        Window w(500, {m});
        EXPECT_EQ(m->labelLabel()->maxLines(), 2);
        EXPECT_EQ(m->labelLabel()->lineCount(m->labelLabel()->width()), 2);
        EXPECT_TRUE(m->labelLabel()->isElided());
        EXPECT_FALSE(m->iconWidget()->isVisible());
        EXPECT_EQ(m->valueLabel()->look().role(), TextRole::headlineSmall);
    }
    {
        auto* m = make();
        m->setFixedWidth(220);
        Window w(900, {m});
        EXPECT_EQ(m->labelLabel()->maxLines(), 1);
        EXPECT_TRUE(m->labelLabel()->isElided());
        EXPECT_TRUE(m->iconWidget()->isVisible());
        EXPECT_EQ(m->valueLabel()->look().role(), TextRole::headlineMedium);
        // A value wider than the card is scaled down, never up.
        m->setValue(QStringLiteral("1 234 567 890 123 F"));
        drainEvents();
        EXPECT_LT(m->valueLabel()->fitScale(), 1.0);
        m->setValue(QStringLiteral("1"));
        drainEvents();
        // The scale returns to exactly 1.0: a short value is drawn at its normal size instead of
        // growing to fill the card.
        EXPECT_EQ(m->valueLabel()->fitScale(), 1.0);
    }
}

TEST(PageScroll, PullingPastTheTopRefreshesOnce) {
    int calls = 0;
    // Holds the refresh open for as long as the test needs. It is deleted only after the refresh
    // has ended, because the coroutine waits on its signal.
    auto* release = new Gate;
    auto* page = new PageScroll({.children = {new RichLabel(QStringLiteral("Contenu"))},
                                 .onRefresh = [&]() -> QCoro::Task<> {
                                     // The captures of a coroutine lambda live in the closure and
                                     // not in the coroutine's frame, so the page has to keep its
                                     // callback alive for as long as a refresh is running.
                                     ++calls;
                                     co_await qCoro(release, &Gate::released);
                                 }});
    Window w(900, {page});
    auto wheelUp = [&](int dy) {
        // A positive delta scrolls up, and as the content is already at the top this pulls past
        // it. The event has no scroll phase, so nothing in it tells the page when the gesture
        // ends.
        QWheelEvent e(QPointF(50, 50), page->mapToGlobal(QPointF(50, 50)), QPoint(0, dy),
                      QPoint(0, dy * 3), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page->viewport(), &e);
    };
    wheelUp(30); // a small pull falls back
    ASSERT_TRUE(waitUntil([&] { return page->pullProgress() == 0; }, 1000));
    EXPECT_EQ(calls, 0);
    // The events are delivered synchronously, one straight after the other, so the pulls add up to
    // 150 before any timed fall back can run. A single 30 was not enough.
    for (int i = 0; i < 5; ++i)
        wheelUp(30);
    ASSERT_TRUE(waitUntil([&] { return page->isRefreshing(); }, 1000));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(page->refreshIndicator()->isVisible());
    for (int i = 0; i < 5; ++i)
        wheelUp(30); // pulling again while it runs starts nothing
    // Waits the full time, so that a second refresh starting late would be counted too.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(calls, 1);
    release->release();
    ASSERT_TRUE(waitUntil([&] { return !page->isRefreshing(); }, 1000));
    EXPECT_FALSE(page->refreshIndicator()->isVisible());
    delete release;
}

// The content is capped at 880 in a wide window and the outer margin goes from 32 to 16 in a
// narrow one. Without onRefresh there is no refresh indicator at all.
TEST(PageScroll, MarginsAndWidthLimitByClass) {
    auto* content = new PaintCounter;
    auto* page = new PageScroll({.children = {content}, .maxWidth = 880});
    Window w(1400, {page});
    EXPECT_EQ(page->refreshIndicator(), nullptr);
    EXPECT_EQ(page->column()->width(), 880);
    EXPECT_EQ(page->column()->y(), 32);
    w.widget->resize(500, 700);
    drainEvents();
    EXPECT_EQ(page->column()->y(), 16);
    EXPECT_EQ(page->column()->x(), 16);
}

} // namespace
