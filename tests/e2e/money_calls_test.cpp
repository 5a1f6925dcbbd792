// Every other call that moves money or cargo, met by each fault that leaves its outcome
// unknown, in the window the route builds against the stand-in: the drawer's opening and
// closing, a parcel's registration, delivery and cancellation, a hold registration. A call
// with a key goes again as it went; one without is checked against what the server holds
// before anything goes again; a hold batch without an answer takes the offline road. Each
// ends in one operation on the server.

#include "core/format.h"
#include "core/locations.h"
#include "core/offline/outbox.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_close.h"
#include "features/cash/cash_screen.h"
#include "features/departures/open_cash_dialog.h"
#include "features/hold/hold_item_sheet.h"
#include "features/hold/hold_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_form.h"
#include "support/attempt_pictures.h"
#include "support/outcome_desk.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// What happens to the call after its unknown outcome.
enum class AfterUnknown {
    resend,  // it has a key: the screen's one action sends it again as it went
    check,   // no key: the screen reads what the server holds first
    offline, // no answer at all: the outbox keeps it and replays it under its keys
};

// Types into a field one character at a time, each through its validator.
void typeIn(TextField* field, const QString& text) {
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    edit->del();
    for (QChar c : text)
        edit->insert(QString(c));
}

template <class T>
T* pageAs(Desk& d) {
    return qobject_cast<T*>(d.f.page());
}

// One money call driven through its screen.
class Drive {
public:
    virtual ~Drive() = default;
    // Opens the screen through the route and fills in the operation; the POST it makes.
    virtual QString open(Desk& d) = 0;
    // The screen's one action.
    virtual void act(Desk& d) = 0;
    // The screen shows the operation the server has not confirmed, or has not recorded.
    virtual bool pending(Desk& d) = 0;
    // The screen shows the operation done.
    virtual bool done(Desk& d) = 0;
    // The notice that shows it while it is pending, if the screen has one.
    virtual AttemptNotice* notice(Desk&) { return nullptr; }
};

struct MoneyCall {
    const char* name;
    DemoAgent agent;
    std::function<std::unique_ptr<Drive>()> make;
    AfterUnknown unanswered; // the road without an answer (drop, hang)
    AfterUnknown answered;   // the road after a 500 or an unreadable success
    QString counter;         // of the stand-in's state
    int grows;
};

void PrintTo(const MoneyCall& c, std::ostream* os) {
    *os << c.name;
}

// ---- The drawer ---------------------------------------------------------------------------

OpenCashForm* openCashForm(Desk& d) {
    SheetLayout* s = d.sheet();
    return s ? s->findChild<OpenCashForm*>() : nullptr;
}

QString cashBadge(Desk& d) {
    auto* cash = pageAs<CashScreen>(d);
    if (!cash || !cash->header())
        return {};
    auto* badge = cash->header()->findChild<StatusBadge*>();
    return badge ? badge->label() : QString();
}

class OpenDrawer : public Drive {
public:
    QString open(Desk& d) override {
        auto* cash = d.f.open<CashScreen>(loc::cash(), 10000);
        EXPECT_TRUE(cash);
        EXPECT_TRUE(waitUntil([&] { return cashBadge(d) == u"Fermée"_s; }, 10000));
        QAbstractButton* button = nullptr;
        EXPECT_TRUE(
            waitUntil([&] { return cash && (button = findButton(cash, u"Ouvrir la caisse"_s)); }));
        click(button);
        EXPECT_TRUE(waitUntil([&] { return openCashForm(d) != nullptr; }));
        QTest::qWait(300);
        if (OpenCashForm* form = openCashForm(d))
            typeIn(form->amountField(), u"15000"_s);
        return u"/v1/ops/cash/open"_s;
    }
    void act(Desk& d) override { click(openCashForm(d)->openButton()); }
    bool pending(Desk& d) override {
        OpenCashForm* form = openCashForm(d);
        return form && !form->isBusy() && form->attemptNotice()->isVisible() &&
               form->attemptNotice()->status() == AttemptNotice::Status::absent;
    }
    bool done(Desk& d) override { return !openCashForm(d) && cashBadge(d) == u"Ouverte"_s; }
    AttemptNotice* notice(Desk& d) override {
        OpenCashForm* form = openCashForm(d);
        return form ? form->attemptNotice() : nullptr;
    }
};

CloseCashForm* closeCashForm(Desk& d) {
    SheetLayout* s = d.sheet();
    return s ? qobject_cast<CloseCashForm*>(s->body()) : nullptr;
}

class CloseDrawer : public Drive {
public:
    QString open(Desk& d) override {
        const auto session = run(d.repo()->cash(OpsRepository::Offline::fail));
        EXPECT_TRUE(session);
        auto* cash = d.f.open<CashScreen>(loc::cash(), 10000);
        EXPECT_TRUE(cash);
        EXPECT_TRUE(waitUntil([&] { return cashBadge(d) == u"Ouverte"_s; }, 10000));
        QAbstractButton* button = nullptr;
        EXPECT_TRUE(waitUntil([&] { return cash && (button = findButton(cash, u"Clôturer"_s)); }));
        click(button);
        EXPECT_TRUE(waitUntil([&] { return closeCashForm(d) != nullptr; }));
        QTest::qWait(300);
        if (CloseCashForm* form = closeCashForm(d)) {
            QLineEdit* edit = form->stepper(10000)->edit();
            edit->setFocus();
            edit->selectAll();
            edit->insert(u"1"_s);
            drainEvents();
            if (form->reasonShown())
                typeIn(form->reasonField(), u"Compté à la main"_s);
        }
        return session ? u"/v1/ops/cash/"_s + session->id + u"/close"_s : QString();
    }
    void act(Desk& d) override { click(closeCashForm(d)->closeButton()); }
    bool pending(Desk& d) override {
        CloseCashForm* form = closeCashForm(d);
        return form && !form->isBusy() && form->attemptNotice()->isVisible() &&
               form->attemptNotice()->status() == AttemptNotice::Status::absent;
    }
    bool done(Desk& d) override { return cashBadge(d) == u"Fermée"_s; }
    AttemptNotice* notice(Desk& d) override {
        CloseCashForm* form = closeCashForm(d);
        return form ? form->attemptNotice() : nullptr;
    }
};

// ---- Parcels ------------------------------------------------------------------------------

class RegisterParcel : public Drive {
public:
    QString open(Desk& d) override {
        form = d.f.open<ParcelFormScreen>(loc::mailNew(), 10000);
        EXPECT_TRUE(form);
        if (!form)
            return {};
        EXPECT_TRUE(waitUntil([&] { return !form->destinationRows().isEmpty(); }, 10000));
        for (ChoiceRow* r : form->destinationRows())
            if (r->titleLabel()->text() == u"Bouaké"_s)
                click(r);
        typeIn(form->field(u"senderName"_s), u"Aya Konan"_s);
        typeIn(form->field(u"senderPhone"_s), u"0707111222"_s);
        typeIn(form->field(u"recipientName"_s), u"Issa Bamba"_s);
        typeIn(form->field(u"recipientPhone"_s), u"0505334455"_s);
        EXPECT_TRUE(form->submitButton()->isEnabled());
        return u"/v1/ops/parcels"_s;
    }
    void act(Desk&) override { click(form->submitButton()); }
    bool pending(Desk&) override {
        return !form->busy() && form->attempt().mayResend() && form->attemptNotice()->isVisible();
    }
    bool done(Desk& d) override {
        SheetLayout* s = d.sheet();
        return s && s->findChild<RichLabel*>(u"withdrawalCode"_s);
    }
    AttemptNotice* notice(Desk&) override { return form->attemptNotice(); }

    ParcelFormScreen* form = nullptr;
};

// A port-dû parcel waiting at the courier's station, and the code its recipient got anew.
class DeliverParcel : public Drive {
public:
    QString open(Desk& d) override {
        screen = d.f.open<ParcelDetailScreen>(loc::parcel(u"CL-W9M3FX"_s), 10000);
        EXPECT_TRUE(screen);
        if (!screen)
            return {};
        EXPECT_TRUE(waitUntil([&] { return screen->parcel().has_value(); }, 10000));
        spawn(screen->_resendCode());
        EXPECT_TRUE(waitUntil([&] { return d.sheet() != nullptr; }));
        QTest::qWait(300);
        click(findButton(d.sheet(), u"Envoyer"_s));
        EXPECT_TRUE(waitUntil([&] { return d.toast().startsWith(u"Nouveau code envoyé à "_s); }));
        const QJsonArray sms = d.standin.sms();
        const QString code =
            sms.isEmpty()
                ? QString()
                : sms.last()[u"text"_s].toString().section(u"Code de retrait : "_s, 1).left(4);
        EXPECT_EQ(code.size(), 4);
        EXPECT_TRUE(waitUntil([&] { return d.sheet() == nullptr; }));
        click(findButton(screen, u"Remettre au destinataire"_s));
        EXPECT_TRUE(waitUntil([&] { return d.sheet() != nullptr; }));
        QTest::qWait(300);
        sheet = d.sheet();
        if (sheet) {
            typeIn(sheet->findChild<TextField*>(u"withdrawalCode"_s), code);
            if (auto* name = sheet->findChild<TextField*>(u"receiverName"_s))
                typeIn(name, u"Issa Bamba"_s);
        }
        return u"/v1/ops/parcels/"_s + screen->parcel()->code + u"/deliver"_s;
    }
    void act(Desk&) override { click(findButton(sheet, u"Encaisser et remettre"_s)); }
    bool pending(Desk&) override {
        auto* error = sheet ? sheet->findChild<RichLabel*>(u"deliverError"_s) : nullptr;
        return error && error->isVisible() &&
               error->text() ==
                   u"Le serveur n’a pas enregistré la remise : vous pouvez la faire à nouveau."_s &&
               findButton(sheet, u"Encaisser et remettre"_s)->isEnabled();
    }
    bool done(Desk& d) override {
        return d.sheet() == nullptr && screen->parcel() &&
               screen->parcel()->status == ParcelStatus::retire;
    }

    ParcelDetailScreen* screen = nullptr;
    QPointer<SheetLayout> sheet;
};

// A parcel paid at the counter, cancelled with its refund out of the drawer.
class CancelParcel : public Drive {
public:
    QString open(Desk& d) override {
        screen = d.f.open<ParcelDetailScreen>(loc::parcel(u"CL-4K7M2Q"_s), 10000);
        EXPECT_TRUE(screen);
        if (!screen)
            return {};
        EXPECT_TRUE(waitUntil([&] { return screen->parcel().has_value(); }, 10000));
        return u"/v1/ops/parcels/"_s + screen->parcel()->id + u"/cancel"_s;
    }
    // From the menu: the sheet, its reason, its confirmation.
    void act(Desk& d) override {
        spawn(screen->_cancel());
        ASSERT_TRUE(waitUntil([&] { return d.sheet() != nullptr; }));
        QTest::qWait(300);
        SheetLayout* s = d.sheet();
        typeIn(s->findChild<TextField*>(u"cancelReason"_s), u"Erreur de destination"_s);
        for (QAbstractButton* b : s->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().startsWith(u"Annuler et rembourser"_s))
                click(b);
    }
    bool pending(Desk& d) override {
        return d.toast() ==
               u"Le serveur n’a pas enregistré l’annulation : vous pouvez la refaire."_s;
    }
    bool done(Desk& d) override {
        return d.toast().startsWith(u"Envoi annulé · "_s) && screen->parcel() &&
               screen->parcel()->status == ParcelStatus::annule;
    }

    ParcelDetailScreen* screen = nullptr;
};

// ---- The hold -----------------------------------------------------------------------------

class RegisterBaggage : public Drive {
public:
    QString open(Desk& d) override {
        screen = d.f.open<HoldScreen>(loc::departureHold(u"dep-03"_s), 15000);
        EXPECT_TRUE(screen);
        if (!screen)
            return {};
        EXPECT_TRUE(waitUntil([&] { return screen->registerButton() != nullptr; }, 15000));
        drainEvents(10);
        for (QWidget* w : screen->findChildren<QWidget*>(u"noTicket"_s))
            if (w->isVisible()) {
                click(w);
                break;
            }
        typeIn(screen->ownerField(), u"Awa Traoré"_s);
        QWidget* add = nullptr;
        for (QWidget* w : screen->findChildren<QWidget*>(u"addItem"_s))
            if (w->isVisible())
                add = w;
        EXPECT_TRUE(add);
        click(add);
        EXPECT_TRUE(waitUntil([&] { return d.sheet() != nullptr; }));
        QTest::qWait(300);
        auto* item = d.sheet() ? d.sheet()->findChild<HoldItemForm*>() : nullptr;
        EXPECT_TRUE(item);
        if (!item)
            return {};
        click(item->findChild<QWidget*>(u"rate:rt-val"_s));
        click(item->doneButton());
        EXPECT_TRUE(waitUntil([&] { return screen->lines().size() == 1 && !d.sheet(); }));
        drainEvents(5);
        return u"/v1/ops/cargo/batch"_s;
    }
    void act(Desk&) override { click(screen->registerButton()); }
    bool pending(Desk&) override {
        return !screen->submitting() && screen->attemptNotice() &&
               screen->attemptNotice()->isVisible() &&
               screen->attemptNotice()->status() == AttemptNotice::Status::unknown;
    }
    bool done(Desk& d) override {
        return !screen->submitting() && screen->lines().isEmpty() &&
               d.toast().contains(u"bagage(s)"_s);
    }
    AttemptNotice* notice(Desk&) override { return screen->attemptNotice(); }

    HoldScreen* screen = nullptr;
};

const MoneyCall kCalls[] = {
    {"openDrawer", agents::guichet, [] { return std::make_unique<OpenDrawer>(); },
     AfterUnknown::check, AfterUnknown::check, u"openCashSessions"_s, 1},
    {"closeDrawer", agents::guichetOpen, [] { return std::make_unique<CloseDrawer>(); },
     AfterUnknown::check, AfterUnknown::check, u"openCashSessions"_s, -1},
    {"registerParcel", agents::courrier, [] { return std::make_unique<RegisterParcel>(); },
     AfterUnknown::resend, AfterUnknown::resend, u"parcels"_s, 1},
    {"deliverParcel", agents::courrier, [] { return std::make_unique<DeliverParcel>(); },
     AfterUnknown::check, AfterUnknown::check, u"cashEntries"_s, 1},
    {"cancelParcel", agents::courrier, [] { return std::make_unique<CancelParcel>(); },
     AfterUnknown::check, AfterUnknown::check, u"cashEntries"_s, 1},
    {"registerBaggage", agents::bagagiste, [] { return std::make_unique<RegisterBaggage>(); },
     AfterUnknown::offline, AfterUnknown::resend, u"cargoItems"_s, 1},
};

class MoneyCallOfUnknownOutcome
    : public testing::TestWithParam<std::tuple<MoneyCall, UnknownOutcome>> {};

TEST_P(MoneyCallOfUnknownOutcome, EndsInOneOperationOnTheServer) {
    const auto& [call, c] = GetParam();
    Desk d;
    ASSERT_TRUE(d.f.signIn(call.agent));
    std::unique_ptr<Drive> drive = call.make();
    const QString path = drive->open(d);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(testing::Test::HasFailure());
    const qint64 before = d.count(call.counter);
    d.arm(path, c);
    d.mark();
    drive->act(d);
    const bool answered = c.fault == u"fail500"_s || c.fault == u"garble"_s;
    const AfterUnknown road = answered ? call.answered : call.unanswered;
    // Read out of `c` first: a lambda cannot capture a structured binding with clang 14.
    const bool hangs = c.fault == u"hang"_s;
    const auto pastTheHang = [hangs] {
        if (hangs)
            QTest::qWait(kHangMs);
    };
    const QString picture = u"pending-"_s + QString::fromLatin1(call.name);
    qsizetype posts = 0;
    switch (road) {
    case AfterUnknown::resend:
        ASSERT_TRUE(waitUntil([&] { return drive->pending(d); }, 15000));
        if (AttemptNotice* n = drive->notice(d); n && c.fault == u"garble"_s)
            shootPending(d.f.window.get(), picture);
        pastTheHang();
        drive->act(d);
        ASSERT_TRUE(waitUntil([&] { return drive->done(d); }, 15000));
        posts = 2;
        break;
    case AfterUnknown::check:
        if (c.commits) {
            // Found on the server: done, and nothing went again.
            ASSERT_TRUE(waitUntil([&] { return drive->done(d); }, 15000));
            posts = 1;
        } else {
            ASSERT_TRUE(waitUntil([&] { return drive->pending(d); }, 15000));
            if (drive->notice(d))
                shootPending(d.f.window.get(), picture + u"-absent"_s);
            drive->act(d);
            ASSERT_TRUE(waitUntil([&] { return drive->done(d); }, 15000));
            posts = 2;
        }
        break;
    case AfterUnknown::offline:
        // Kept on the device and replayed under its keys (unless the client's transport sent
        // the dropped call again by itself, under the same keys, and heard the answer).
        ASSERT_TRUE(waitUntil([&] { return drive->done(d); }, 15000));
        pastTheHang();
        if (!d.f.scope.read(outboxProvider).isEmpty())
            run(d.f.scope.notifier(outboxProvider)->sync(), 30000);
        ASSERT_TRUE(waitUntil([&] { return d.f.scope.read(outboxProvider).isEmpty(); }, 20000));
        break;
    }
    drainEvents(10);
    const QList<QJsonObject> sent = d.postsTo(path);
    if (road == AfterUnknown::offline)
        ASSERT_GE(sent.size(), 1);
    else
        ASSERT_EQ(sent.size(), posts) << "nothing goes again that the agent did not send";
    // Sent again, it is the very same call.
    if (road != AfterUnknown::check)
        for (const QJsonObject& p : sent) {
            EXPECT_EQ(p[u"body"_s].toString(), sent[0][u"body"_s].toString());
            EXPECT_EQ(p[u"idempotencyKey"_s].toString(), sent[0][u"idempotencyKey"_s].toString());
        }
    EXPECT_EQ(d.count(call.counter), before + call.grows) << "one operation";
}

INSTANTIATE_TEST_SUITE_P(, MoneyCallOfUnknownOutcome,
                         testing::Combine(testing::ValuesIn(kCalls), kUnknownOutcomes),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A registration refused for the closed drawer goes again, once the agent has opened it, as
// the same call under the same key.
TEST(ParcelRegistration, RetriedAfterTheDrawerOpensGoesUnderItsKey) {
    Desk d;
    ASSERT_TRUE(d.f.signIn(agents::courrier));
    const auto session = run(d.repo()->cash(OpsRepository::Offline::fail));
    ASSERT_TRUE(session);
    run(d.repo()->closeCash(session->id, session->expectedCash, std::nullopt));
    RegisterParcel drive;
    const QString path = drive.open(d);
    ASSERT_FALSE(testing::Test::HasFailure());
    const qint64 before = d.count(u"parcels"_s);
    d.mark();
    drive.act(d);
    ASSERT_TRUE(waitUntil([&] { return openCashForm(d) != nullptr; }, 10000));
    QTest::qWait(300);
    typeIn(openCashForm(d)->amountField(), u"10000"_s);
    click(openCashForm(d)->openButton());
    ASSERT_TRUE(waitUntil([&] { return drive.done(d); }, 15000));
    const QList<QJsonObject> sent = d.postsTo(path);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0][u"status"_s].toInt(), 409);
    EXPECT_FALSE(sent[0][u"idempotencyKey"_s].toString().isEmpty());
    EXPECT_EQ(sent[1][u"idempotencyKey"_s].toString(), sent[0][u"idempotencyKey"_s].toString());
    EXPECT_EQ(sent[1][u"body"_s].toString(), sent[0][u"body"_s].toString());
    EXPECT_EQ(d.count(u"parcels"_s), before + 1);
}

} // namespace
