// The sign-in page at every window size: the PIN pad whole, its main action in view, the
// banner inside the window, and the keyboard starting in the matricule.

#include "../app/session_double.h"
#include "core/widgets/buttons.h"
#include "core/widgets/pin_pad.h"
#include "core/widgets/text_field.h"
#include "support/frame_fixture.h"
#include "support/screen_checks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// The sign-in page of a whole window, signed out with `message` (or none): at once, or only
// once the window is on screen (`restoredAfterShow`), as when the keychain answers late.
struct LoginWindow {
    LoginWindow(QSize size, std::optional<QString> message = std::nullopt,
                const QString& theme = u"light"_s, bool restoredAfterShow = false)
        : prefs(SettingsPrefs::open(dir.filePath(u"p.ini"_s))) {
        run(prefs->setString(u"theme"_s, theme));
        // Nothing reaches a server here: a closed port.
        std::vector<state::Override> all =
            FrameFixture::overrides(u"http://127.0.0.1:9/v1"_s, prefs);
        if (restoredAfterShow)
            all.push_back(sessionStartingIn(SessionLoading{}));
        else
            all.push_back(sessionStartingIn(SignedOut{message}));
        scope = std::make_unique<state::ProviderScope>(std::move(all));
        window = std::make_unique<app::RootWindow>(*scope);
        window->resize(size);
        window->show();
        drainEvents(10);
        if (restoredAfterShow) {
            setSession(*scope, SignedOut{message});
            drainEvents(10);
        }
    }
    ~LoginWindow() {
        window.reset();
        scope.reset();
    }
    features::LoginScreen* login() const {
        return qobject_cast<features::LoginScreen*>(window->currentPage());
    }
    void shoot(const QString& name) const {
        drainEvents(5);
        window->grab().save(QDir(QStringLiteral(OVRA_TEST_OUTPUT_DIR))
                                .filePath(name + pixelRatioSuffix() + u".png"));
    }

    QTemporaryDir dir;
    std::shared_ptr<SettingsPrefs> prefs;
    std::unique_ptr<state::ProviderScope> scope;
    std::unique_ptr<app::RootWindow> window;
};

QScrollArea* scrollOf(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    return nullptr;
}

// Scrolls the page, if it scrolls, so that `r` of `w` comes into view.
void scrollTo(QWidget* w, const QRect& r) {
    if (QScrollArea* area = scrollOf(w)) {
        const QPoint c = w->mapTo(area->widget(), r.center());
        area->ensureVisible(c.x(), c.y(), r.width() / 2 + 4, r.height() / 2 + 4);
        drainEvents();
    }
}

QRect lastRow(const ui::PinPad* pad) {
    return pad->keyRect(9).united(pad->keyRect(11));
}

struct Size {
    const char* name;
    QSize size;
    bool alert;
    // What lies in view without scrolling (else only after scrolling).
    bool submitAtOnce;
    bool deviceAtOnce;
};

std::string nameOf(const ::testing::TestParamInfo<Size>& info) {
    return info.param.name;
}

class LoginAtSize : public ::testing::TestWithParam<Size> {};

TEST_P(LoginAtSize, ThePadIsWholeAndTheMainActionInView) {
    const Size& c = GetParam();
    for (const QString& theme : {u"light"_s, u"dark"_s}) {
        LoginWindow w(c.size,
                      c.alert ? std::optional(SessionController::expiredMessage()) : std::nullopt,
                      theme);
        features::LoginScreen* s = w.login();
        ASSERT_NE(s, nullptr);
        w.shoot(u"login-size-%1-%2"_s.arg(QString::fromLatin1(c.name), theme));
        if (c.submitAtOnce) {
            EXPECT_TRUE(uncut(s->submitButton()));
        }
        if (c.deviceAtOnce) {
            EXPECT_TRUE(uncut(s->deviceButton()));
        }
        EXPECT_TRUE(textsCutOff(s).isEmpty()) << textsCutOff(s).join(u" | "_s).toStdString();
        if (QWidget* banner = s->findChild<QWidget*>(u"banner"_s); banner && banner->isVisible()) {
            EXPECT_LE(banner->mapTo(w.window.get(), QPoint(banner->width(), 0)).x(),
                      w.window->width());
        }

        // The last row of the pad, then the button, come into view whole.
        ui::PinPad* pad = s->pinPad();
        EXPECT_GE(pad->height(), lastRow(pad).bottom() + 1) << "the pad is shorter than its keys";
        scrollTo(pad, lastRow(pad));
        EXPECT_TRUE(uncut(pad, lastRow(pad)));
        scrollTo(s->submitButton(), s->submitButton()->rect());
        EXPECT_TRUE(uncut(s->submitButton()));
        scrollTo(s->deviceButton(), s->deviceButton()->rect());
        EXPECT_TRUE(uncut(s->deviceButton()));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LoginAtSize,
                         ::testing::Values(Size{"w1440x900", {1440, 900}, false, true, true},
                                           Size{"w1440x900_alert", {1440, 900}, true, true, true},
                                           Size{"w1280x800", {1280, 800}, false, true, true},
                                           Size{"w1280x800_alert", {1280, 800}, true, true, false},
                                           Size{"w1280x700", {1280, 700}, false, true, false},
                                           Size{"w1000x700", {1000, 700}, false, false, false},
                                           Size{"w900x800", {900, 800}, false, false, false},
                                           Size{"w720x900", {720, 900}, false, false, false},
                                           Size{"w400x800", {400, 800}, false, false, false},
                                           Size{"w360x640", {360, 640}, true, false, false}),
                         nameOf);

// The page is built after the window took its width: it is laid out for that width, not for
// the narrow class of a page that has no window yet.
TEST(LoginLate, AShownWindowGetsTheSameLoginAsOneBuiltWithIt) {
    const LoginWindow early(QSize(1280, 800));
    const LoginWindow late(QSize(1280, 800), std::nullopt, u"light"_s, true);
    features::LoginScreen* a = early.login();
    features::LoginScreen* b = late.login();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->findChild<ui::TextField*>()->height(), a->findChild<ui::TextField*>()->height());
    EXPECT_EQ(b->submitButton()->geometry(), a->submitButton()->geometry());
    EXPECT_TRUE(uncut(b->submitButton()));
    EXPECT_TRUE(uncut(b->deviceButton()));
}

// A window made narrow after it opened wide: the banner follows the width it is given.
TEST(LoginResize, TheBannerFitsTheWindowAfterAResize) {
    LoginWindow w({1280, 800});
    for (QSize size : {QSize(600, 800), QSize(360, 700), QSize(700, 700), QSize(320, 600)}) {
        SCOPED_TRACE(size.width());
        w.window->resize(size);
        drainEvents(10);
        auto* banner = w.login()->findChild<QWidget*>(u"banner"_s);
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(banner->isVisible());
        for (QWidget* image : banner->findChildren<QWidget*>()) {
            const QRect r(image->mapTo(w.window.get(), QPoint()), image->size());
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), size.width());
            EXPECT_GT(r.height(), 0);
        }
        w.shoot(u"login-resized-%1"_s.arg(size.width()));
    }
}

// The keyboard starts in the matricule: digits typed there are not the PIN; Tab leads on to
// the pad, which then takes them.
TEST(LoginKeyboard, TheMatriculeHasTheFocusAndTabLeadsToThePad) {
    LoginWindow w({1280, 800});
    features::LoginScreen* s = w.login();
    ASSERT_NE(s, nullptr);
    QLineEdit* edit = s->matriculeField()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; }, 2000));
    QWindow* handle = w.window->windowHandle();
    for (char key : std::string("ADJ-G01"))
        QTest::keyClick(handle, key);
    drainEvents();
    EXPECT_EQ(s->matriculeField()->text(), u"ADJ-G01"_s);
    EXPECT_EQ(s->pinPad()->value(), QString());

    QTest::keyClick(handle, Qt::Key_Tab);
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), s->pinPad());
    QTest::keyClick(handle, '1');
    QTest::keyClick(handle, '4');
    drainEvents();
    EXPECT_EQ(s->pinPad()->value(), u"14"_s);
    EXPECT_EQ(s->matriculeField()->text(), u"ADJ-G01"_s);
}

} // namespace
