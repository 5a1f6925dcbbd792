// A sale the server took but whose answer cannot be read (a proxy's page, an answer over the
// size cap): the agent is told, and the retry goes under the same keys, so the seat is sold
// once. The screen is the one the route builds, in the whole window, against the stand-in.

#include "core/api/transfer.h"
#include "core/locations.h"
#include "core/offline/outbox.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/buttons.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/sales/receipt_sheet.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

struct Garble {
    const char* name;
    qint64 bytes; // of the garbled answer; 0: a short page
};

class SaleUnreadableAnswer : public testing::TestWithParam<Garble> {};

TEST_P(SaleUnreadableAnswer, IsToldAndTheRetrySellsOnceUnderTheSameKeys) {
    Standin& standin = sharedStandin();
    AppFrame f(standin);
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    const QString today = standin.state()[u"today"_s].toString();
    QString id;
    for (const Departure& d : run(f.scope.read(opsRepositoryProvider)->departures(today)))
        if (d.status.isOpen() && !d.destinations.isEmpty() && d.sold + 3 < d.capacity) {
            id = d.id;
            break;
        }
    ASSERT_FALSE(id.isEmpty());
    auto* screen = f.open<SaleScreen>(loc::sell(id), 10000);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->form()->sellButton() != nullptr; }, 10000));
    drainEvents(10);
    QLineEdit* name = screen->form()->nameField()->lineEdit();
    name->selectAll();
    name->insert(u"Awa Traoré"_s);
    ASSERT_TRUE(screen->flow()->form().valid());
    const SaleKeys keys = screen->flow()->keys();
    const QJsonObject before = standin.state();

    QJsonObject fault{
        {u"method"_s, u"POST"_s}, {u"path"_s, u"/v1/ops/sales"_s}, {u"fault"_s, u"garble"_s}};
    if (GetParam().bytes > 0)
        fault.insert(u"bytes"_s, GetParam().bytes);
    f.control(u"/_standin/arm"_s, fault);
    QTest::mouseClick(screen->form()->sellButton(), Qt::LeftButton);
    ui::SnackBar* toast = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            toast = f.window->findChild<ui::SnackBar*>();
            return toast != nullptr;
        },
        20000));
    EXPECT_EQ(toast->message(), u"Réponse illisible du serveur."_s);
    EXPECT_TRUE(toast->isError());
    EXPECT_FALSE(screen->flow()->busy());
    EXPECT_EQ(screen->flow()->keys().idempotencyKey, keys.idempotencyKey);
    EXPECT_EQ(screen->flow()->keys().clientId, keys.clientId);
    EXPECT_EQ(screen->flow()->keys().code, keys.code);
    // Not taken for the server's answer: the application is not counted offline either.
    EXPECT_TRUE(f.scope.read(outboxProvider).online);
    EXPECT_TRUE(f.scope.read(outboxProvider).sales.isEmpty());
    f.shoot(f.window.get(),
            u"sale-unreadable-answer-%1"_s.arg(QString::fromLatin1(GetParam().name)));

    // The agent tries again: the server answers with the sale it made the first time.
    QTest::mouseClick(screen->form()->sellButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.window->findChild<TicketPass*>() != nullptr; }, 20000));
    EXPECT_EQ(f.window->findChild<TicketPass*>()->receipt().code, keys.code);
    const QJsonObject after = standin.state();
    EXPECT_EQ(after[u"sales"_s].toInteger(), before[u"sales"_s].toInteger() + 1);
    QList<QJsonObject> posts;
    for (const QJsonObject& r : standin.requestsSince(before[u"lastRequest"_s].toInteger()))
        if (r[u"method"_s] == u"POST"_s && r[u"path"_s] == u"/v1/ops/sales"_s)
            posts.append(r);
    ASSERT_EQ(posts.size(), 2);
    for (const QJsonObject& p : posts) {
        EXPECT_EQ(p[u"idempotencyKey"_s].toString(), keys.idempotencyKey);
        const QJsonObject body = QJsonDocument::fromJson(p[u"body"_s].toString().toUtf8()).object();
        EXPECT_EQ(body[u"clientId"_s].toString(), keys.clientId);
        EXPECT_EQ(body[u"code"_s].toString(), keys.code);
    }
    if (auto* sheet = f.window->findChild<TicketPass*>())
        ui::dismissSheet(sheet);
    drainEvents();
}

INSTANTIATE_TEST_SUITE_P(Sales, SaleUnreadableAnswer,
                         testing::Values(Garble{"proxyPage", 0},
                                         Garble{"overTheSizeCap", kMaxAnswerBytes + 100}),
                         [](const testing::TestParamInfo<Garble>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
