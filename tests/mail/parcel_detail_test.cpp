// The parcel detail screen against the stand-in: what each status shows and offers, delivery
// against the withdrawal code (a wrong one, then the one the recipient got by SMS), and
// cancellation with its refund reaching the drawer's figures and the day report.

#include "core/format.h"
#include "core/ticket_providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/page.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_detail.h"
#include "mail/mail_fixture.h"

#include <optional>

#include <QBuffer>
#include <QPointer>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Follows a parcel's screen from the words it shows to the server calls behind them. The first
// test needs no more than a Parcel; the rest share the Detail fixture, whose open() puts a screen
// in a test window and waits for its parcel. A test then clicks or spawns an action, takes the
// sheet it raises from sheet(), fills it with type() and waits for a toast or a new badge. Calls
// are looked up with callsTo() after office.mark(), so the mark has to be set before the action
// being measured.
TEST(CancelSubtitle, ChosenByThePaymentModeNotTheAmount) {
    Parcel p;
    p.portDu = false;
    p.paid = true;
    // A paid parcel priced at zero still gets the refund sentence, with a zero amount, so a test
    // on the price would choose the wrong words.
    p.price = 0;
    EXPECT_EQ(cancelSubtitle(p),
              format::money(0) + u" seront rendus au client depuis votre caisse."_s);
    p.price = 2500;
    EXPECT_EQ(cancelSubtitle(p),
              format::money(2500) + u" seront rendus au client depuis votre caisse."_s);
    // The price stays at 2500 here: the payment flags alone switch the sentence.
    p.portDu = true;
    p.paid = false;
    EXPECT_EQ(cancelSubtitle(p), u"Port dû : rien à rembourser."_s);
}

// Holds one signed-in office, one window and one screen per test. Members are destroyed in reverse
// order, so the window goes before the office whose scope the screen was built on.
class Detail : public ::testing::Test {
protected:
    Office office{{.matricule = u"ADJ-M01"_s, .pin = u"5814"_s}};
    std::unique_ptr<TestWindow> window;
    ParcelDetailScreen* screen = nullptr;

    // Returns once the parcel is there, so callers may dereference screen->parcel(). The parcel
    // code goes into the failure message because many tests come through here.
    void open(const QString& code, int width = 1280) {
        window = std::make_unique<TestWindow>(width, 1000);
        screen = new ParcelDetailScreen(office.scope, code);
        window->setContent(screen);
        ASSERT_TRUE(waitUntil([&] { return screen->parcel().has_value(); })) << code.toStdString();
        QTest::qWait(50);
    }
    // Gives null when no sheet comes up or its content is no SheetLayout. A function that returns
    // a value cannot use ASSERT, so callers check the pointer themselves.
    SheetLayout* sheet() {
        if (!waitUntil([&] { return window->topSheet() != nullptr; }))
            return nullptr;
        // Runs the event loop a little longer, so the sheet has settled before a test types,
        // clicks or takes a picture.
        QTest::qWait(300);
        return qobject_cast<SheetLayout*>(window->topSheet()->content());
    }
    // Goes through the real line edit so that the validator has its say. Typing "12a" into the
    // code field leaves "12": the digits go in one by one and the letter alone is refused.
    void type(QWidget* root, const QString& name, const QString& text) {
        auto* f = root->findChild<TextField*>(name);
        ASSERT_NE(f, nullptr) << name.toStdString();
        f->lineEdit()->setFocus();
        f->lineEdit()->selectAll();
        // Clears the selection by itself, so the typing starts from an empty field, even when the
        // text to type is empty.
        f->lineEdit()->del();
        // One character at a time, each through the field's validator.
        for (QChar c : text)
            f->lineEdit()->insert(QString(c));
    }
    // A toast on its way out counts as none. Otherwise a wait could be satisfied by the message of
    // the step before.
    QString toastText() {
        SnackBar* t = window->toast();
        return t && !t->isLeaving() ? t->message() : QString();
    }
    // Takes the first badge inside the page header, or an empty text when the header has none. The
    // header is looked up on each call because the page can be rebuilt when the parcel changes.
    QString badge() {
        auto* header = screen->findChild<PageHeader*>();
        for (StatusBadge* b : header->findChildren<StatusBadge*>())
            return b->label();
        return {};
    }
};

// One seeded parcel and what its screen must offer. The name ends up in both the test's name and
// the screenshot's, so it has to be unique and made of letters, digits or underscores.
struct StatusCase {
    const char* name;
    QString code;
    QString badge;
    QStringList buttons; // shown besides "Étiquette"
    QStringList menu;    // entries; empty and no menu button when `!hasMenu`
    bool hasMenu;
    QStringList texts; // shown somewhere on the page
};

// Detail derives from the plain Test class, so the parameter comes in through WithParamInterface
// rather than TestWithParam.
class DetailByStatus : public Detail, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DetailByStatus, BadgeActionsAndRows) {
    const StatusCase& c = GetParam();
    open(c.code);
    EXPECT_EQ(badge(), c.badge);
    EXPECT_NE(findButton(screen, u"Étiquette"_s), nullptr);
    for (const QString& b : c.buttons)
        EXPECT_NE(findButton(screen, b), nullptr) << b.toStdString();
    // The two main actions are checked both ways. For onTheRoadHere, "Réceptionner (scan)" must be
    // there and "Remettre au destinataire" must not; for delivered, neither may appear.
    for (const QString& b : {u"Réceptionner (scan)"_s, u"Remettre au destinataire"_s})
        if (!c.buttons.contains(b)) {
            EXPECT_EQ(findButton(screen, b), nullptr) << b.toStdString();
        }
    EXPECT_EQ(screen->menuButton() != nullptr, c.hasMenu);
    QStringList entries;
    for (const auto& [value, text] : screen->menuEntries())
        entries << text;
    // Compares the whole list, so an extra entry or a changed order fails as well.
    EXPECT_EQ(entries, c.menu);
    const QStringList shown = shownTexts(screen);
    for (const QString& t : c.texts)
        EXPECT_TRUE(shown.contains(t)) << t.toStdString() << "\n"
                                       << shown.join(u" | "_s).toStdString();
    window->shoot(u"parcel-detail-%1.png"_s.arg(QString::fromLatin1(c.name)));
}

// The badge alone does not settle the actions: loadedFromHere and onTheRoadHere both read "En
// route", yet just the second can be received here. Cancelling is offered in registeredHere and in
// no other case, and the two finished states have no menu at all.
INSTANTIATE_TEST_SUITE_P(
    Seeded, DetailByStatus,
    ::testing::Values(StatusCase{"registeredHere",
                                 u"CL-4K7M2Q"_s,
                                 u"À expédier"_s,
                                 {},
                                 {u"Envoyer un nouveau code"_s, u"Annuler l’envoi"_s},
                                 true,
                                 {u"Vêtements et chaussures"_s, u"Enregistré à Abidjan Adjamé"_s}},
                      StatusCase{"loadedFromHere",
                                 u"CL-H3V7KA"_s,
                                 u"En route"_s,
                                 {},
                                 {u"Envoyer un nouveau code"_s},
                                 true,
                                 {u"Pas encore scanné par le contrôleur"_s}},
                      StatusCase{"onTheRoadHere",
                                 u"CL-7GW3PK"_s,
                                 u"En route"_s,
                                 {u"Réceptionner (scan)"_s},
                                 {u"Envoyer un nouveau code"_s},
                                 true,
                                 {}},
                      StatusCase{"arrivedHere",
                                 u"CL-B4T6QS"_s,
                                 u"À remettre"_s,
                                 {u"Remettre au destinataire"_s},
                                 {u"Envoyer un nouveau code"_s},
                                 true,
                                 {u"Destinataire prévenu par SMS"_s}},
                      StatusCase{"delivered", u"CL-6HV4TB"_s, u"Remis"_s, {}, {}, false, {}},
                      StatusCase{"cancelled", u"CL-Z6D4NY"_s, u"Annulé"_s, {}, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Detail, TheLoadedPageReplacesTheLoadingOneAtOnce) {
    window = std::make_unique<TestWindow>(1280, 1000);
    // Built by hand instead of through open(), which would return after the switch this test has
    // to catch.
    screen = new ParcelDetailScreen(office.scope, u"CL-4K7M2Q"_s);
    ASSERT_TRUE(screen->findChild<LoadingRows*>());
    // A QPointer turns null when the page is deleted, so the listener below can test it whether
    // the page was hidden or already destroyed.
    const QPointer<PageScroll> loadingPage = screen->findChild<PageScroll*>();
    ASSERT_TRUE(loadingPage);
    // Heard right after the screen's own listener has drawn the parcel, before the event loop
    // comes round to delete the loading page.
    std::optional<bool> stillShown;
    office.scope.listen(screen, parcelProvider(u"CL-4K7M2Q"_s),
                        [&](const auto&, const state::AsyncValue<Parcel>& v) {
                            // Keeps the first loaded value's answer; a later event would see the
                            // old page gone anyway and hide a late switch. isVisibleTo() asks
                            // about the page relative to the screen, so it does not depend on the
                            // window being shown.
                            if (v.hasValue() && !stillShown)
                                stillShown = loadingPage && loadingPage->isVisibleTo(screen);
                        });
    window->setContent(screen);
    ASSERT_TRUE(waitUntil([&] { return stillShown.has_value(); }));
    EXPECT_FALSE(*stillShown);
}

TEST_F(Detail, OverdueParcelShowsItsBanner) {
    open(u"CL-N8X2GD"_s);
    // Matches the opening words alone, since the banner's text may go on after them.
    bool seen = false;
    for (const QString& t : shownTexts(screen))
        seen = seen || t.startsWith(u"Colis en souffrance : arrivé depuis plus de 7 jours."_s);
    EXPECT_TRUE(seen);
}

TEST_F(Detail, DeliveryRefusesAWrongCodeThenHandsOverAgainstTheSmsOne) {
    // A port-dû parcel at the destination: a new code is sent first, so the test knows it.
    open(u"CL-W9M3FX"_s);
    // The sheet's wording and the payment sent further down both depend on carriage being owed.
    ASSERT_TRUE(screen->parcel()->dueOnDelivery());
    spawn(screen->_resendCode());
    SheetLayout* ask = sheet();
    ASSERT_NE(ask, nullptr);
    click(findButton(ask, u"Envoyer"_s));
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(u"Nouveau code envoyé à "_s); }));
    const QJsonArray sms = office.control(u"/_standin/sms"_s)[u"sms"_s].toArray();
    const QString text = sms.last().toObject()[u"text"_s].toString();
    // Takes what follows the marker and keeps four characters: "Code de retrait : 4821. Merci"
    // gives "4821". Without the marker the result is empty, and the next check fails showing the
    // message.
    const QString code = text.section(u"Code de retrait : "_s, 1).left(4);
    ASSERT_EQ(code.size(), 4) << text.toStdString();
    // The resend sheet must be gone first, or sheet() would hand it back in place of the delivery
    // sheet.
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() == nullptr; }));

    // The drawer's movements, watched as the cash screen does.
    QObject watcher;
    office.scope.watch(&watcher, cashEntriesProvider,
                       [](const state::AsyncValue<QList<CashEntry>>&) {});
    ASSERT_TRUE(waitUntil([&] { return office.scope.read(cashEntriesProvider).hasValue(); }));
    // Set after the first reading of the movements has finished, so a GET found at the end of the
    // test is a second reading, caused by the delivery.
    office.mark();
    click(findButton(screen, u"Remettre au destinataire"_s));
    SheetLayout* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(showsText(s, u"Port dû : encaisser "_s + format::money(screen->parcel()->price) +
                                 u" avant la remise."_s));
    QAbstractButton* ok = findButton(s, u"Encaisser et remettre"_s);
    ASSERT_NE(ok, nullptr);
    type(s, u"withdrawalCode"_s, u"12a"_s);
    EXPECT_EQ(s->findChild<TextField*>(u"withdrawalCode"_s)->text(), u"12"_s);
    // Two digits are too few to submit.
    EXPECT_FALSE(ok->isEnabled());
    // Picks a code sure to differ from the real one: "0000", or "1111" when the real one is
    // "0000".
    const QString wrong = code == u"0000"_s ? u"1111"_s : u"0000"_s;
    type(s, u"withdrawalCode"_s, wrong);
    // Any four digits enable the button here, even wrong ones; it is the server's answer that
    // refuses them.
    EXPECT_TRUE(ok->isEnabled());
    window->shoot(u"parcel-deliver-sheet.png"_s);
    click(ok);
    auto* error = s->findChild<RichLabel*>(u"deliverError"_s);
    ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
    EXPECT_FALSE(error->text().isEmpty());
    // A refusal keeps the same sheet up, so the agent can correct the code in place.
    EXPECT_EQ(window->topSheet()->content(), s);
    type(s, u"withdrawalCode"_s, code);
    // Typing again hides the error before anything is sent.
    EXPECT_FALSE(error->isVisible());
    click(ok);
    ASSERT_TRUE(waitUntil([&] { return toastText() == u"Colis remis à son destinataire."_s; }));
    ASSERT_TRUE(waitUntil([&] { return badge() == u"Remis"_s; }));
    const QList<QJsonObject> posts = callsTo(office, u"POST"_s, u"/deliver"_s);
    // One call for the refused code and one for the accepted code, so posts[1] is the delivery
    // that went through.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_TRUE(posts[1][u"body"_s].toString().contains(uR"("method":"CASH")"_s));
    EXPECT_EQ(screen->menuButton(), nullptr);
    // The carriage collected is a movement of the drawer: they are read again.
    EXPECT_TRUE(
        waitUntil([&] { return !callsTo(office, u"GET"_s, u"/ops/cash/entries"_s).isEmpty(); }));
}

// Watches a provider the way a screen does and keeps its last value.
template <class T>
struct Watched {
    // The object the watch is registered under, one for each provider watched.
    QObject owner;
    // Empty until a settled value arrives. With a type that is itself optional, as for the cash
    // session, the outer level says whether it was read and the inner one whether a session
    // exists.
    std::optional<T> value;
};

TEST_F(Detail, CancellationRefundsAndTheCashFiguresFollow) {
    // The cash screen's providers, watched as it would.
    Watched<QList<CashEntry>> entries;
    office.scope.watch(&entries.owner, cashEntriesProvider,
                       [&](const state::AsyncValue<QList<CashEntry>>& v) {
                           // During a new reading a provider can still carry its old value.
                           // Skipping the loading states means the value kept here comes from a
                           // finished reading.
                           if (v.hasValue() && !v.isLoading())
                               entries.value = v.value();
                       });
    Watched<std::optional<CashSession>> cash;
    office.scope.watch(&cash.owner, cashProvider,
                       [&](const state::AsyncValue<std::optional<CashSession>>& v) {
                           if (v.hasValue() && !v.isLoading())
                               cash.value = v.value();
                       });
    Watched<DayReport> report;
    // The day comes from the server, whose date need not be that of the machine running the test.
    const QString today = office.standinState()[u"today"_s].toString();
    office.scope.watch(&report.owner, reportProvider(ReportQuery{today, false}),
                       [&](const state::AsyncValue<DayReport>& v) {
                           if (v.hasValue() && !v.isLoading())
                               report.value = v.value();
                       });
    // The extra *cash.value asks for a session that exists, since expectedCash is read through it
    // just below.
    ASSERT_TRUE(
        waitUntil([&] { return entries.value && cash.value && *cash.value && report.value; }));
    const qsizetype entriesBefore = entries.value->size();
    const qint64 expectedBefore = (*cash.value)->expectedCash;

    open(u"CL-4K7M2Q"_s);
    // The report has already been read once for the watch, so the mark keeps that first GET out of
    // the final check.
    office.mark();
    const qint64 refund = screen->parcel()->price;
    // With a price of zero the check on expected cash would pass without any refund.
    ASSERT_GT(refund, 0);
    spawn(screen->_cancel());
    SheetLayout* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->subtitleLabel()->text(),
              format::money(refund) + u" seront rendus au client depuis votre caisse."_s);
    QAbstractButton* ok = findButton(s, u"Annuler et rembourser "_s + format::money(refund));
    ASSERT_NE(ok, nullptr);
    // Two letters once the spaces are trimmed: too short to count as a reason.
    type(s, u"cancelReason"_s, u"  Ab "_s);
    EXPECT_FALSE(ok->isEnabled());
    type(s, u"cancelReason"_s, u"Erreur de destination"_s);
    EXPECT_TRUE(ok->isEnabled());
    window->shoot(u"parcel-cancel-sheet.png"_s);
    click(ok);
    ASSERT_TRUE(waitUntil([&] {
        return toastText() == u"Envoi annulé · "_s + format::money(refund) + u" remboursés"_s;
    }));
    ASSERT_TRUE(waitUntil([&] { return badge() == u"Annulé"_s; }));
    // The drawer gave the refund back, and what shows it was read again.
    ASSERT_TRUE(waitUntil([&] { return entries.value->size() == entriesBefore + 1; }));
    // The drawer loses exactly the parcel's price: 50000 expected before a refund of 2500 becomes
    // 47500. It is waited for because the reading follows the toast.
    ASSERT_TRUE(waitUntil([&] { return (*cash.value)->expectedCash == expectedBefore - refund; }));
    // The day report was read again too.
    EXPECT_TRUE(
        waitUntil([&] { return !callsTo(office, u"GET"_s, u"/ops/reports/day"_s).isEmpty(); }));
}

// With nothing paid, neither the button nor the toast names an amount, and the sheet says why.
TEST_F(Detail, CancellingAnOwedParcelRefundsNothing) {
    open(u"CL-9TXH3B"_s);
    spawn(screen->_cancel());
    SheetLayout* s = sheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->subtitleLabel()->text(), u"Port dû : rien à rembourser."_s);
    type(s, u"cancelReason"_s, u"Le client a renoncé"_s);
    click(findButton(s, u"Annuler l’envoi"_s));
    ASSERT_TRUE(waitUntil([&] { return toastText() == u"Envoi annulé"_s; }));
}

TEST_F(Detail, ThePhotoTakenAtRegistrationIsShown) {
    NewParcel n;
    n.toStationId = u"st-bke"_s;
    n.size = ParcelSize::petit;
    n.nature = u"Carton"_s;
    n.senderName = u"Aya Konan"_s;
    n.senderPhone = u"0707111222"_s;
    n.recipientName = u"Issa Bamba"_s;
    n.recipientPhone = u"0505334455"_s;
    // Registers straight through the repository, as the form is not what is tested here.
    const Parcel registered = run(office.repo()->registerParcel(n));
    QImage picture(640, 480, QImage::Format_RGB32);
    // A single flat colour survives JPEG compression and scaling nearly unchanged, so one pixel is
    // enough to recognise the picture.
    picture.fill(QColor(200, 120, 40));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG"));
    run(office.repo()->uploadParcelPhoto(registered.id, jpeg));
    open(registered.code);
    EXPECT_TRUE(showsText(screen, u"Photo du colis"_s));
    QWidget* photo = screen->findChild<QWidget*>(u"parcelPhoto"_s);
    ASSERT_NE(photo, nullptr);
    // The parcel can be on screen before its picture, so the test waits for the photo to reach its
    // full height.
    ASSERT_TRUE(waitUntil([&] { return photo->height() == 220; }));
    const QImage shot = window->shoot(u"parcel-detail-photo.png"_s);
    const QPoint centre = photo->mapTo(window->widget(), photo->rect().center());
    // Widget positions are in logical pixels and the screenshot in device pixels. At a ratio of 2,
    // the point (400, 300) is pixel (800, 600).
    const QColor seen = shot.pixelColor(centre * shot.devicePixelRatio());
    // Compression may shift the colour a little: red passes from 188 to 212.
    EXPECT_NEAR(seen.red(), 200, 12);
    EXPECT_NEAR(seen.green(), 120, 12);
}

TEST_F(Detail, ScreensInEachLayoutAndTheme) {
    shootEach(
        u"parcel-detail"_s,
        [&]() -> QWidget* {
            auto* s = new ParcelDetailScreen(office.scope, u"CL-B4T6QS"_s);
            // Loads the parcel before handing the screen over, so the pictures show the parcel and
            // not the loading rows.
            waitUntil([&] { return s->parcel().has_value(); });
            return s;
        },
        1100);
}

} // namespace
