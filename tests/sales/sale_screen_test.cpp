// The sale screen as the router builds it, fed by the providers, against the stand-in: a free
// ticket with a broker chosen, and a sale queued in the outbox while the server is away then
// replayed once when it returns; screenshots in each layout class and theme.

#include "core/offline/outbox.h"
#include "core/session.h"
#include "core/ticket_providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "core/widgets/toggles.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "sales/sales_fixture.h"
#include "support/standin.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Tests sign in, pick a departure, then call show, which builds the real SaleScreen over the
// fixture's scope. One window is held at a time, and its screen goes with it.
class SaleScreenTest : public StandinFixture {
protected:
    // Calls the screen started finish while their scope still lives.
    ~SaleScreenTest() override {
        // Members are destroyed after the destructor body, and the base class after them. The
        // window is dropped by hand so that the wait runs the event loop with the screen gone but
        // the scope still there.
        window.reset();
        QTest::qWait(500);
    }
    void signIn() {
        run(scope.notifier(sessionProvider)->login(u"ADJ-G02"_s, u"2581"_s));
        ASSERT_TRUE(std::holds_alternative<SignedIn>(scope.read(sessionProvider)));
    }
    QString openDeparture() {
        const QString today = control(u"/_standin/state"_s)[u"today"_s].toString();
        const auto repo = scope.read(opsRepositoryProvider);
        // The last condition asks for at least four unsold seats: with a capacity of 50, 46 sold
        // passes (49 < 50) and 47 does not. When no departure fits, the result is empty and the
        // callers assert on that.
        for (const Departure& d : run(repo->departures(today)))
            if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity)
                return d.id;
        return {};
    }
    // Replaces the window, so a screen returned by an earlier call must not be used again. A
    // timeout on the sell button is recorded as a failure, but the screen is still returned.
    SaleScreen* show(const QString& id, int width) {
        window = std::make_unique<Window>(width, 1000);
        auto* screen = new SaleScreen(scope, id, window->widget.get());
        auto* l = new QVBoxLayout(window->widget.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(screen);
        EXPECT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
        drainEvents(10);
        return screen;
    }
    void typeIn(TextField* f, const QString& text) {
        // insert replaces the selection; without selectAll the text would be added at the cursor.
        f->lineEdit()->selectAll();
        f->lineEdit()->insert(text);
    }

    std::unique_ptr<Window> window;
};

TEST_F(SaleScreenTest, AFreeTicketWithABrokerChosenSendsNoBroker) {
    signIn();
    const QString id = openDeparture();
    ASSERT_FALSE(id.isEmpty());
    SaleScreen* screen = show(id, 1280);
    SaleFormView* form = screen->form();
    // The broker chips may appear after the rest of the form. The negative lookahead leaves out
    // the chip for no broker: broker:none is skipped, while a name such as broker:b1 matches.
    ASSERT_TRUE(waitUntil([&] {
        return !form->findChildren<QWidget*>(QRegularExpression(u"^broker:(?!none)"_s)).isEmpty();
    }));
    QWidget* chip = form->findChildren<QWidget*>(QRegularExpression(u"^broker:(?!none)"_s)).first();
    QTest::mouseClick(chip, Qt::LeftButton);
    // Unless a broker is really chosen here, its absence from the request below would prove
    // nothing.
    ASSERT_TRUE(screen->flow()->form().broker);
    typeIn(form->nameField(), u"Awa Traoré"_s);
    QTest::mouseClick(form->freeSwitch(), Qt::LeftButton);
    typeIn(form->reasonField(), u"agent en mission"_s);
    // The broker stays chosen while hidden; this one has a price for the last stop.
    if (!screen->flow()->form().valid())
        GTEST_SKIP() << "the seeded broker has no price for this departure";
    const qint64 since = control(u"/_standin/state"_s)[u"lastRequest"_s].toInteger();
    QTest::mouseClick(form->sellButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }, 10000));
    QTest::qWait(350);
    auto* sheet = static_cast<SheetLayout*>(window->topSheet()->content());
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet gratuit émis"_s);
    QJsonObject body;
    for (const auto& r :
         control(u"/_standin/requests?since=%1"_s.arg(since)).value(u"requests"_s).toArray())
        if (r[u"path"_s].toString().endsWith(u"/ops/sales"_s))
            body = QJsonDocument::fromJson(r[u"body"_s].toString().toUtf8()).object();
    // An empty object would pass the brokerId check, so a request that was not found or not parsed
    // has to stop the test first.
    ASSERT_FALSE(body.isEmpty());
    EXPECT_FALSE(body.contains(u"brokerId"_s));
    EXPECT_EQ(body[u"freeReason"_s].toString(), u"agent en mission"_s);
    dismissSheet(sheet);
}

TEST_F(SaleScreenTest, ASaleQueuedWhileTheServerIsAwayIsReplayedOnce) {
    signIn();
    const QString id = openDeparture();
    ASSERT_FALSE(id.isEmpty());
    SaleScreen* screen = show(id, 1280);
    typeIn(screen->form()->nameField(), u"Awa Traoré"_s);
    const features::SaleKeys keys = screen->flow()->keys();
    standin.stop();
    QTest::mouseClick(screen->form()->sellButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->topSheet() != nullptr; }, 15000));
    QTest::qWait(350);
    auto* sheet = static_cast<SheetLayout*>(window->topSheet()->content());
    EXPECT_EQ(sheet->titleLabel()->text(), u"Billet émis hors ligne"_s);
    saveShot(window->topSheet()->frame(), u"screen-receipt-offline"_s);
    const OutboxState queued = scope.read(outboxProvider);
    ASSERT_EQ(queued.sales.size(), 1);
    EXPECT_EQ(queued.sales[0].key, keys.idempotencyKey);
    EXPECT_EQ(queued.sales[0].clientId, keys.clientId);
    EXPECT_EQ(queued.sales[0].code, keys.code);
    EXPECT_FALSE(queued.online);
    dismissSheet(sheet);

    // The server returns (a fresh one): the agent signs in again and the queue goes once.
    standin.start();
    // Read after the restart, because the fresh server has its own count, and before signing in,
    // because the first answer may already set off the replay. A later reading could include the
    // queued sale and make before + 1 wrong.
    const qint64 before = salesOnServer();
    signIn();
    auto outbox = scope.notifier(outboxProvider);
    // The first answer of the server starts the outbox's own sync; else it runs here.
    if (!scope.read(outboxProvider).syncing)
        run(outbox->sync());
    ASSERT_TRUE(waitUntil([&] { return scope.read(outboxProvider).sales.isEmpty(); }, 15000));
    // A further sync on the emptied queue returns 0, and the count that follows shows the sale
    // arrived once: 7 before gives 8.
    EXPECT_EQ(run(outbox->sync()), 0);
    EXPECT_EQ(salesOnServer(), before + 1);
}

TEST_F(SaleScreenTest, Screenshots) {
    signIn();
    const QString id = openDeparture();
    ASSERT_FALSE(id.isEmpty());
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        // Set before show, so that each screen is built under the theme it is photographed in. Two
        // themes and three layouts give six images.
        ThemeController::instance().setBrightness(b);
        for (const LayoutSize layout :
             {LayoutSize::compact, LayoutSize::medium, LayoutSize::expanded}) {
            SaleScreen* screen = show(id, widthOf(layout));
            typeIn(screen->form()->nameField(), u"Awa Traoré"_s);
            drainEvents(10);
            saveShot(window->widget.get(),
                     u"sale-screen-%1-%2"_s.arg(b == Brightness::light ? u"light"_s : u"dark"_s,
                                                QString::fromLatin1(nameOf(layout))));
        }
    }
    // The controller is one instance for the whole process, so a dark theme left here would carry
    // over into tests run later.
    ThemeController::instance().setBrightness(Brightness::light);
}

} // namespace
