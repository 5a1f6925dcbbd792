#include "core/api/api_error.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigation_bar.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/pin_pad.h"
#include "core/widgets/text_field.h"
#include "features/home/home_screen.h"
#include "support/frame_fixture.h"
#include "support/stub_server.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

void typeMatricule(features::LoginScreen* s, const QString& keys) {
    QLineEdit* edit = s->matriculeField()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, keys);
}

// Presses a digit on the pad with the mouse.
void tapDigit(features::LoginScreen* s, QChar digit) {
    const int index = digit == u'0' ? 10 : digit.digitValue() - 1;
    ui::PinPad* pad = s->pinPad();
    const QPoint at = pad->keyRect(index).center();
    QTest::mousePress(pad, Qt::LeftButton, {}, at);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, at);
}

bool atLogin(const FrameFixture& f) {
    return f.login() != nullptr;
}

bool settled(const FrameFixture& f) {
    return f.login() && !f.login()->isBusy();
}

class LoginAgainstStandin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin = new Standin(); }
    static void TearDownTestSuite() {
        delete standin;
        standin = nullptr;
    }
    static Standin* standin;
};
Standin* LoginAgainstStandin::standin = nullptr;

TEST_F(LoginAgainstStandin, SignsInThroughTheScreenAndLandsHomeInsideTheShell) {
    FrameFixture f(*standin);
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    EXPECT_EQ(f.router().location(), u"/login"_s);
    features::LoginScreen* s = f.login();
    f.shoot(f.window.get(), u"login_expanded_light"_s);

    // An unknown device is refused with its message; the PIN is emptied for the next try.
    typeMatricule(s, u"adj-g01"_s);
    EXPECT_EQ(s->matriculeField()->text(), u"ADJ-G01"_s);
    for (QChar d : u"1470"_s)
        tapDigit(s, d);
    EXPECT_TRUE(s->isBusy());
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(s->errorText(), ApiError::messageFor(u"AUTH_DEVICE_UNKNOWN"_s, std::nullopt));
    EXPECT_EQ(s->pinPad()->value(), QString());
    EXPECT_TRUE(s->pinPad()->hasError());
    EXPECT_EQ(s->matriculeField()->text(), u"ADJ-G01"_s);

    // Authorised, a wrong PIN gets its own message.
    f.authorizeDevice();
    for (QChar d : u"9999"_s)
        tapDigit(s, d);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(s->errorText(), ApiError::messageFor(u"AUTH_INVALID_CREDENTIALS"_s, std::nullopt));
    f.shoot(f.window.get(), u"login_refused"_s);

    // Two digits on the pad, two on the keyboard: the fourth signs in.
    tapDigit(s, u'1');
    tapDigit(s, u'4');
    s->window()->setFocus();
    QTest::keyClick(s->window(), Qt::Key_7);
    QTest::keyClick(s->window(), Qt::Key_0);
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
    EXPECT_EQ(f.router().location(), u"/"_s);
    EXPECT_TRUE(qobject_cast<features::HomeScreen*>(f.window->shell()->pages()->top()));
}

TEST_F(LoginAgainstStandin, RevokedDeviceAndExpiredSessionShowTheirMessages) {
    FrameFixture f(*standin);
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    f.authorizeDevice();
    typeMatricule(f.login(), u"ADJ-G02"_s);
    for (QChar d : u"2581"_s)
        tapDigit(f.login(), d);
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
    f.router().go(u"/departures/DEP-1/sell?seat=3"_s);

    // The access token runs out and the renewal token is no longer valid: the renewal fails.
    auto tokens = f.scope.read(tokenStoreProvider);
    const std::optional<QString> access = run(tokens->access());
    ASSERT_TRUE(access);
    run(tokens->save(*access, u"not-a-valid-refresh-token"_s));
    f.control(u"/_standin/expire-access"_s, {});
    try {
        run(f.scope.read(opsRepositoryProvider)->me());
    } catch (const ApiError&) {
    }
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    EXPECT_EQ(f.login()->infoText(), SessionController::expiredMessage());
    EXPECT_EQ(f.router().pendingLocation(), u"/departures/DEP-1/sell?seat=3"_s);
    f.shoot(f.window.get(), u"login_expired"_s);

    // Meanwhile the direction withdrew the device.
    f.control(u"/_standin/revoke-device"_s, QJsonObject{{u"deviceId"_s, f.deviceId()}});
    typeMatricule(f.login(), u"ADJ-G02"_s);
    for (QChar d : u"2581"_s)
        tapDigit(f.login(), d);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(f.login()->errorText(), ApiError::messageFor(u"DEVICE_REVOKED"_s, std::nullopt));
    // Both alerts together: the session's message above, the refusal below.
    EXPECT_EQ(f.login()->infoText(), SessionController::expiredMessage());

    // Authorised again, the same agent returns where they were.
    f.authorizeDevice();
    for (QChar d : u"2581"_s)
        tapDigit(f.login(), d);
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
    EXPECT_EQ(f.router().location(), u"/departures/DEP-1/sell?seat=3"_s);
    EXPECT_EQ(f.window->shell()->pages()->depth(), 3);
}

TEST_F(LoginAgainstStandin, SubmitRules) {
    FrameFixture f(*standin);
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    f.authorizeDevice();
    features::LoginScreen* s = f.login();

    // No matricule: the fourth digit asks for it and keeps the digits.
    for (QChar d : u"1470"_s)
        tapDigit(s, d);
    EXPECT_EQ(s->errorText(), u"Saisissez votre matricule."_s);
    EXPECT_FALSE(s->isBusy());
    EXPECT_EQ(s->pinPad()->value(), u"1470"_s);

    // Three digits: neither the button nor Enter sends anything.
    s->pinPad()->setValue({});
    s->pinPad()->typeDigit(u'1');
    s->pinPad()->typeDigit(u'4');
    s->pinPad()->typeDigit(u'7');
    typeMatricule(s, u"a b-1 2c"_s);
    EXPECT_EQ(s->matriculeField()->text(), u"AB-12C"_s);
    QTest::mouseClick(s->submitButton(), Qt::LeftButton);
    QTest::keyClick(s->matriculeField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(s->isBusy());
    EXPECT_EQ(s->errorText(), u"Saisissez votre matricule."_s); // unchanged: nothing ran

    // Four digits and Enter: one attempt, and more keys do not start another.
    s->matriculeField()->lineEdit()->setText(u"ADJ-G01"_s);
    s->pinPad()->typeDigit(u'0');
    EXPECT_TRUE(s->isBusy());
    EXPECT_EQ(s->errorText(), std::nullopt);
    EXPECT_FALSE(s->submitButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return f.window->shell() != nullptr; }));
}

TEST_F(LoginAgainstStandin, DeviceSheetCopiesTheNumberShown) {
    FrameFixture f(*standin, {900, 700});
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    f.shoot(f.window.get(), u"login_medium_light"_s);
    QTest::mouseClick(f.login()->deviceButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.window->findChild<QWidget*>(u"deviceSheet"_s); }));
    auto* id = f.window->findChild<QLabel*>(u"deviceId"_s);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), f.deviceId());
    QTest::mouseClick(f.window->findChild<QAbstractButton*>(u"copyDeviceId"_s), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), f.deviceId());
    ASSERT_TRUE(waitUntil([&] { return ui::OverlayHost::of(f.window.get())->currentToast(); }));
    EXPECT_EQ(ui::OverlayHost::of(f.window.get())->currentToast()->message(), u"Numéro copié"_s);
    QTest::qWait(350);
    f.shoot(f.window.get(), u"device_sheet_medium"_s);
}

TEST(LoginFailure, AFailureOtherThanARefusalShowsTheGenericMessageAndKeepsTheScreenUsable) {
    StubServer server;
    // A login answer without its renewal token cannot be used: a failure of the answer's form,
    // not an error of the server.
    server.route("POST", u"/auth/agents/login"_s, StubReply::json(200, R"({"accessToken":"a"})"));
    FrameFixture f(server.baseUrl(), server.origin());
    ASSERT_TRUE(waitUntil([&] { return atLogin(f); }));
    typeMatricule(f.login(), u"ADJ-G01"_s);
    for (QChar d : u"1470"_s)
        tapDigit(f.login(), d);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(f.login()->errorText(), u"Une erreur est survenue. Réessayez."_s);
    EXPECT_EQ(f.login()->pinPad()->value(), QString());
    EXPECT_TRUE(f.login()->matriculeField()->isEnabled());
    EXPECT_TRUE(f.login()->pinPad()->isPadEnabled());

    // The next attempt goes out as usual.
    for (QChar d : u"1470"_s)
        tapDigit(f.login(), d);
    ASSERT_TRUE(waitUntil([&] { return settled(f); }));
    EXPECT_EQ(server.count("POST", u"/auth/agents/login"_s), 2);
}

} // namespace
