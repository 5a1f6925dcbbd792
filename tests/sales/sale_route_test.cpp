// The sale screen as the ticket agent reaches it through the route table: what it shows when
// its departure or its seat map cannot be read, and what the phone field says while it keeps
// the sale from going.

#include "core/locations.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/sales/sale_flow.h"
#include "features/sales/sale_form.h"
#include "features/sales/sale_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;
using ovra::ui::ErrorState;
using ovra::ui::LoadingRows;

namespace {

// The failure the stand-in gives the next reads of `path`: no answer at all, or an error.
enum class Failure { network, notFound, serverError };

struct FailureCase {
    const char* name;
    Failure failure;
};

std::string nameOf(const testing::TestParamInfo<FailureCase>& info) {
    return info.param.name;
}

// Arms the stand-in so that the next `times` GETs of `path` fail as asked.
void failReads(AppFrame& f, const QString& path, Failure failure, int times) {
    QJsonObject arm{{u"method"_s, u"GET"_s}, {u"path"_s, path}, {u"times"_s, times}};
    switch (failure) {
    case Failure::network:
        arm.insert(u"fault"_s, u"drop"_s);
        break;
    case Failure::notFound:
        arm.insert(u"fault"_s, u"answer"_s);
        arm.insert(u"status"_s, 404);
        arm.insert(u"body"_s, uR"({"code":"DEPARTURE_NOT_FOUND","title":"Départ introuvable."})"_s);
        break;
    case Failure::serverError:
        arm.insert(u"fault"_s, u"fail500"_s);
        break;
    }
    f.control(u"/_standin/arm"_s, arm);
}

// One bare GET of `path` on its own connection, sent once: whether any answer came back. It
// takes an armed fault that the client's reads left, so that no later read meets it.
bool answeredOnce(const QString& path) {
    const QUrl origin(sharedStandin().origin());
    QTcpSocket socket;
    socket.connectToHost(origin.host(), quint16(origin.port()));
    if (!socket.waitForConnected(3000))
        return false;
    socket.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + origin.host().toUtf8() +
                 "\r\nConnection: close\r\n\r\n");
    socket.waitForBytesWritten(3000);
    return socket.waitForReadyRead(3000) && socket.bytesAvailable() > 0;
}

// Takes what is still armed on `path` (a bare GET changes nothing).
void disarm(const QString& path, Failure failure) {
    if (failure != Failure::network)
        return; // an armed answer is taken by the read it fails, and no read is sent twice
    for (int i = 0; i < 3 && !answeredOnce(path); ++i) {
    }
}

ErrorState* shownError(QWidget* root) {
    for (auto* e : root->findChildren<ErrorState*>())
        if (e->isVisibleTo(root->window()))
            return e;
    return nullptr;
}

bool showsLoading(QWidget* root) {
    for (auto* rows : root->findChildren<LoadingRows*>())
        if (rows->isVisibleTo(root->window()))
            return true;
    return false;
}

class SaleRouteFailure : public testing::TestWithParam<FailureCase> {};

// The departure cannot be read: after the loading rows, the error panel and its retry, which
// brings the form once the server answers.
TEST_P(SaleRouteFailure, ADepartureThatCannotBeReadShowsTheErrorAndItsRetry) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    const QString path = u"/v1/ops/departures/dep-04"_s;
    // Enough for the page's read and Qt's own second try of a lost one.
    failReads(f, path, GetParam().failure, GetParam().failure == Failure::network ? 3 : 1);
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    ErrorState* error = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (error = shownError(screen)) != nullptr; }, 15000))
        << "still loading: " << showsLoading(screen);
    if (!error) {
        disarm(path, GetParam().failure);
        return;
    }
    EXPECT_FALSE(showsLoading(screen));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), u"Réessayer"_s);
    EXPECT_EQ(error->titleLabel()->text(), GetParam().failure == Failure::network
                                               ? u"Connexion impossible"_s
                                               : u"Une erreur est survenue"_s);
    f.shoot(f.window.get(), u"sale-departure-failed-"_s + QString::fromLatin1(GetParam().name));

    disarm(path, GetParam().failure);
    error->retryButton()->click();
    EXPECT_TRUE(waitUntil([&] { return screen->form()->nameField()->isVisible(); }, 10000));
    EXPECT_EQ(shownError(screen), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, SaleRouteFailure,
                         testing::Values(FailureCase{"offline", Failure::network},
                                         FailureCase{"notFound", Failure::notFound},
                                         FailureCase{"serverError", Failure::serverError}),
                         nameOf);

// The departure is read but not its seat map, without a network: the seat panel says that the
// plan needs one, with its retry, while the form stays usable.
TEST(SaleRoute, ASeatMapLostOfflineSaysThePlanNeedsTheNetwork) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    const QString path = u"/v1/ops/departures/dep-05/seats"_s;
    failReads(f, path, Failure::network, 3);
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-05"_s));
    ASSERT_NE(screen, nullptr);
    QWidget* panel = nullptr;
    ErrorState* error = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
            panel = screen->findChild<QWidget*>(u"seatPanel"_s);
            error = panel ? shownError(panel) : nullptr;
            return error != nullptr;
        },
        15000));
    disarm(path, Failure::network);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->messageLabel(), nullptr);
    EXPECT_EQ(error->messageLabel()->text(), u"Plan des places indisponible sans réseau."_s);
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_TRUE(screen->form()->nameField()->isVisible());
    f.shoot(f.window.get(), u"sale-seats-offline"_s);
    error->retryButton()->click();
    EXPECT_TRUE(waitUntil([&] { return shownError(panel) == nullptr; }, 10000));
}

// While the phone keeps the sale from going, its field says why at once (not once left) and
// the button says what to mend; mended, the button sells again.
TEST(SaleRoute, APhoneThatKeepsTheSaleFromGoingSaysWhyAtOnce) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    SaleFormView* form = screen->form();
    ASSERT_TRUE(waitUntil([&] { return form->nameField()->isVisible() && form->sellButton(); }));
    QTest::keyClicks(form->nameField()->lineEdit(), u"Awa Traore"_s);
    ASSERT_TRUE(waitUntil([&] { return form->canSell(); }));
    EXPECT_EQ(form->sellButton()->text(), u"Encaisser et imprimer"_s);

    const QString why = u"Numéro de téléphone invalide (10 chiffres)."_s;
    for (const QString& phone : {u"0707"_s, u"+226 70 12 34"_s}) {
        SCOPED_TRACE(phone.toStdString());
        QLineEdit* edit = form->phoneField()->lineEdit();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, phone);
        drainEvents();
        // Still in the field: nothing has been left or tried.
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_FALSE(form->canSell());
        EXPECT_TRUE(showsText(form, why));
        EXPECT_TRUE(form->phoneField()->hasError());
        EXPECT_EQ(form->sellButton()->text(), u"Corrigez le numéro de téléphone"_s);
        EXPECT_FALSE(form->sellButton()->isEnabled());
    }
    QLineEdit* edit = form->phoneField()->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, u"07 07 07 07 07"_s);
    drainEvents();
    EXPECT_TRUE(form->canSell());
    EXPECT_FALSE(showsText(form, why));
    EXPECT_EQ(form->sellButton()->text(), u"Encaisser et imprimer"_s);
    // Emptied, the optional phone blocks nothing either.
    edit->clear();
    drainEvents();
    EXPECT_TRUE(form->canSell());
    EXPECT_FALSE(showsText(form, why));
}

// Beside the seat map the five methods take the three columns asked, their labels whole; the
// compact form keeps two.
TEST(SaleRoute, ThePaymentMethodsTakeTheColumnsOfTheirLayout) {
    AppFrame f(sharedStandin(), {1280, 800});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-04"_s));
    ASSERT_NE(screen, nullptr);
    for (const auto& [width, columns] : {std::pair{1280, 3}, std::pair{1440, 3}, std::pair{1100, 3},
                                         std::pair{900, 3}, std::pair{720, 3}, std::pair{360, 2}}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 800});
        QWidget* option = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            option = screen->findChild<QWidget*>(u"pay:Orange Money"_s);
            return option && option->isVisible();
        }));
        drainEvents();
        auto* grid = qobject_cast<ui::Grid*>(option->parentWidget());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->columnsFor(grid->width()), columns);
        // Side by side in one row: the first three share a top.
        const QWidget* cash = screen->findChild<QWidget*>(u"pay:Espèces"_s);
        ASSERT_NE(cash, nullptr);
        EXPECT_EQ(cash->y() == option->y(), columns == 3);
        EXPECT_GE(option->width(), option->minimumSizeHint().width());
        f.shoot(f.window.get(), u"sale-pay-"_s + QString::number(width));
    }
}

// On a phone the header's title keeps to one line with its badge after it, where the two fit
// (as "Vente · Départ 3" and "En chargement" do at 360 px), and no room is left empty under
// the header.
TEST(SaleRoute, TheHeaderOnAPhoneKeepsTheTitleWholeAndTheBadgeAfterItWhereItFits) {
    AppFrame f(sharedStandin(), {360, 740});
    ASSERT_TRUE(f.signIn(agents::guichetOpen));
    auto* screen = f.open<SaleScreen>(loc::sell(u"dep-03"_s));
    ASSERT_NE(screen, nullptr);
    ui::PageHeader* header = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        header = screen->findChild<ui::PageHeader*>();
        return header && header->isVisible();
    }));
    drainEvents();
    f.shoot(f.window.get(), u"sale-header-360"_s);
    ui::RichLabel* title = header->titleLabel();
    EXPECT_EQ(title->text(), u"Vente · Départ 3"_s);
    // One line of it drawn: the box may be a little taller than the line, never two lines.
    EXPECT_LT(title->lineCount(title->width()), 2) << "the title broke";
    auto* badge = header->findChild<ui::StatusBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_LT(badge->mapTo(header, QPoint()).y(),
              title->mapTo(header, QPoint()).y() + title->height())
        << "the badge went under a title it fits after";
    EXPECT_TRUE(wholeInView(badge));
    // The header holds what it shows, nothing more.
    int bottom = 0;
    for (QWidget* w : header->findChildren<QWidget*>())
        if (w->isVisibleTo(header))
            bottom = std::max(bottom, w->mapTo(header, QPoint(0, w->height())).y());
    EXPECT_LE(header->height() - bottom, 4);
    // Wider, the badge is back beside the title.
    f.resizeTo({1280, 800});
    header = screen->findChild<ui::PageHeader*>();
    ASSERT_NE(header, nullptr);
    badge = header->findChild<ui::StatusBadge*>();
    ASSERT_NE(badge, nullptr);
    EXPECT_LT(badge->mapTo(header, QPoint()).y(),
              header->titleLabel()->mapTo(header, QPoint()).y() + header->titleLabel()->height());
}

} // namespace
