// The brokers page against the stand-in: a broker's amounts per destination edited and saved,
// a new broker, and the destinations the sheet offers.

#include "core/direction_repository.h"
#include "direction/admin_fixture.h"
#include "features/direction/brokers_admin.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Gives each stop the same amount of 1000, as the cases below compare names and never amounts.
AdminRoute route(bool active, QStringList stops) {
    AdminRoute r;
    r.active = active;
    for (const QString& s : stops)
        r.stops.append(Destination{s, 1000});
    return r;
}

// Lists are compared whole, so order counts as well as content. In the last case the route brings
// "Bouaké" first; the broker's "bouaké" is the same name in another case and is dropped, so only
// "Grand-Bassam" is added after it.
TEST(BrokerDestinations, AreTheActiveStopsThenTheBrokersOwnEachNameOnce) {
    AdminBroker broker;
    broker.rates = {{u"Grand-Bassam"_s, 1500}, {u"bouaké"_s, 5000}};
    const struct {
        const char* why;
        QList<AdminRoute> routes;
        std::optional<AdminBroker> broker;
        QStringList expected;
    } cases[] = {
        {"routes in order",
         {route(true, {u"Toumodi"_s, u"Bouaké"_s}), route(true, {u"Daloa"_s})},
         std::nullopt,
         {u"Toumodi"_s, u"Bouaké"_s, u"Daloa"_s}},
        {"one name whatever its case, the first form kept",
         {route(true, {u"Bouaké"_s}), route(true, {u"BOUAKÉ"_s, u"Katiola"_s})},
         std::nullopt,
         {u"Bouaké"_s, u"Katiola"_s}},
        {"inactive routes left out",
         {route(false, {u"Man"_s}), route(true, {u"Daloa"_s})},
         std::nullopt,
         {u"Daloa"_s}},
        {"the broker's own destinations after",
         {route(true, {u"Bouaké"_s})},
         broker,
         {u"Bouaké"_s, u"Grand-Bassam"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brokerDestinations(c.routes, c.broker), c.expected) << c.why;
}

// A brokers page in its own window, already showing its data when the constructor returns. The
// check in the constructor is an EXPECT because gtest's ASSERT returns from the function and
// cannot be used there; a failed load is reported and the test goes on.
struct BrokersPage {
    explicit BrokersPage(Office& office)
        : window(1280, 900) {
        page = new BrokersAdminScreen(office.scope);
        window.setContent(page);
        EXPECT_TRUE(waitUntil([&] { return page->shown() == SettingsPageBase::Shown::data; }));
        drainEvents(5);
    }
    // Finds the field by the accessible name of its line edit, compared exactly, case and accents
    // included. Gives nullptr when the form has no such destination.
    ui::TextField* amountOf(QWidget* form, const QString& destination) {
        for (ui::TextField* t : form->findChildren<ui::TextField*>())
            if (t->lineEdit()->accessibleName() == destination)
                return t;
        return nullptr;
    }
    TestWindow window;
    BrokersAdminScreen* page;
};

TEST(BrokersAdmin, SavesABrokersAmountsPerDestination) {
    Office office(u"DIR-001"_s, u"7036"_s);
    BrokersPage b(office);
    SettingsRow* row = rowTitled(b.page, u"Lassina Ouédraogo · Gare d’Adjamé, quai 4"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->subtitle(), u"Yamoussoukro 4\u00A0000\u00A0F · Bouaké 6\u00A0000\u00A0F · "
                               u"Korhogo 10\u00A0000\u00A0F"_s);
    row->tap();
    FormSheetState* form = topForm(b.window);
    ASSERT_TRUE(form);
    ASSERT_TRUE(b.amountOf(form, u"Bouaké"_s));
    EXPECT_EQ(b.amountOf(form, u"Bouaké"_s)->text(), u"6000"_s);
    // A destination the broker has no amount for is offered all the same, with an empty field.
    // Empty and "0" mean different things in this form.
    EXPECT_EQ(b.amountOf(form, u"Daloa"_s)->text(), QString());
    typeInto(b.amountOf(form, u"Bouaké"_s), u"6500"_s);
    typeInto(b.amountOf(form, u"Korhogo"_s), QString()); // no longer served
    typeInto(b.amountOf(form, u"Daloa"_s), u"0"_s);      // served, nothing paid back
    typeInto(form, u"Téléphone"_s, u"07 07 44 55 12"_s);
    // Marked after the typing, so that the save is what follows the mark.
    office.mark();
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(b.window));
    EXPECT_TRUE(toastShows(b.window, u"Apporteur enregistré"_s));

    const QString body = lastBody(office, u"PUT"_s, u"/v1/ops/direction/brokers/br-01"_s);
    const QJsonObject sent = QJsonDocument::fromJson(body.toUtf8()).object();
    // The start of the raw text is compared because a parsed QJsonObject sorts its keys and would
    // hide the order sent. The phone typed as "07 07 44 55 12" goes out without its spaces.
    EXPECT_TRUE(body.startsWith(
        uR"({"name":"Lassina Ouédraogo","phone":"0707445512","place":"Gare d’Adjamé, quai 4","active":true,"rates":[)"_s))
        << body.toStdString();
    QStringList rates;
    for (const auto& r : sent[u"rates"_s].toArray())
        rates << r[u"destination"_s].toString() + u'=' + QString::number(r[u"price"_s].toInt());
    // The emptied Korhogo is gone while Daloa stays at 0, and the untouched Yamoussoukro is sent
    // again with the others: the body carries the full list, not just the changes.
    EXPECT_EQ(rates, (QStringList{u"Yamoussoukro=4000"_s, u"Bouaké=6500"_s, u"Daloa=0"_s}));

    // Read back from the server.
    const auto repo = office.scope.read(directionRepositoryProvider);
    const QJsonArray all = run(repo->api().get<QJsonArray>(u"/ops/direction/brokers"_s));
    // If no entry has this id, the broker keeps its default values and the comparison of rates
    // fails.
    AdminBroker saved;
    for (const auto& v : all)
        if (v[u"id"_s] == u"br-01"_s)
            saved = AdminBroker::fromJson(v.toObject());
    EXPECT_EQ(saved.rates, (QList<AdminBroker::Rate>{
                               {u"Yamoussoukro"_s, 4000}, {u"Bouaké"_s, 6500}, {u"Daloa"_s, 0}}));
    // The row is looked up again at each turn, with a null check, instead of reusing the one held
    // from before the save.
    ASSERT_TRUE(waitUntil([&] {
        SettingsRow* r = rowTitled(b.page, u"Lassina Ouédraogo · Gare d’Adjamé, quai 4"_s);
        return r && r->subtitle().contains(u"Bouaké 6\u00A0500\u00A0F"_s);
    }));
}

TEST(BrokersAdmin, ANewBrokerCarriesNoActiveFlagAndNoEmptyDestination) {
    Office office(u"DIR-001"_s, u"7036"_s);
    BrokersPage b(office);
    office.mark();
    click(b.page->addButton());
    FormSheetState* form = topForm(b.window);
    ASSERT_TRUE(form);
    typeInto(form, u"Nom"_s, u"K"_s);
    // A name of one letter is not enough to save.
    EXPECT_FALSE(form->saveButton()->isEnabled());
    typeInto(form, u"Nom"_s, u"Kouamé Transit "_s);
    typeInto(form, u"Téléphone"_s, u"   "_s);
    typeInto(b.amountOf(form, u"Yamoussoukro"_s), u"3500"_s);
    EXPECT_FALSE(flagSwitch(form, u"Actif"_s));
    click(form->saveButton());
    ASSERT_TRUE(sheetClosed(b.window));
    // The whole body is compared, which also proves what is absent: no active flag, no place, no
    // phone although blanks were typed there, and no destination left empty. The name loses its
    // trailing space.
    EXPECT_EQ(
        lastBody(office, u"POST"_s, u"/v1/ops/direction/brokers"_s),
        uR"({"name":"Kouamé Transit","rates":[{"destination":"Yamoussoukro","price":3500}]})"_s);
    // With no place given, the title is the name alone, without the " · " that joins the two
    // elsewhere.
    EXPECT_TRUE(waitUntil([&] { return rowTitled(b.page, u"Kouamé Transit"_s); }));
    EXPECT_EQ(rowTitled(b.page, u"Kouamé Transit"_s)->subtitle(),
              u"Yamoussoukro 3\u00A0500\u00A0F"_s);
}

} // namespace
