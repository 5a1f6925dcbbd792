// The direction's dashboard as the direction reaches it, on "/": a page left open overnight
// moves to the new day, and what it refreshes is the day it shows.

#include "core/direction_repository.h"
#include "core/format.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "features/direction/dashboard_screen.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kDashboard = u"/v1/ops/direction/dashboard"_s;

void tapSegment(SegmentedBase* control, int index) {
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
}

// The value of the figure card labelled `label` ("" when none is shown).
QString cardValue(QWidget* root, const QString& label) {
    for (Metric* m : root->findChildren<Metric*>())
        if (m->isVisibleTo(root->window()) && m->labelLabel()->text() == label)
            return m->valueLabel()->text();
    return {};
}

// The "from" of every dashboard read since the office's mark.
QStringList dashboardDaysAsked(Office& office) {
    QStringList out;
    for (const auto& r : office.requestsSinceMark())
        if (r[u"path"_s].toString() == kDashboard)
            out << QUrlQuery(r[u"query"_s].toString()).queryItemValue(u"from"_s);
    return out;
}

TEST(DashboardDay, APageLeftOpenPastMidnightShowsAndRefreshesTheNewDay) {
    Office office; // the stand-in's demo data afresh, and its journal
    const QDate today =
        QDate::fromString(office.standinState()[u"today"_s].toString(), Qt::ISODate);
    const QDate yesterday = today.addDays(-1);
    auto clock = std::make_shared<QDateTime>(
        QDateTime(yesterday, QTime(23, 59, 58, 500)).toUTC()); // local time
    AppFrame f(sharedStandin(), {1280, 800},
               {clockProvider.overrideWithValue([clock] { return *clock; })});
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* screen = qobject_cast<DashboardScreen*>(f.page());
    ASSERT_TRUE(screen);

    // The figures of "Aujourd’hui", still the day before.
    tapSegment(screen->viewControl(), 1);
    tapSegment(screen->periodControl(), 0);
    const auto repo = f.scope.read(directionRepositoryProvider);
    const auto incomeOf = [&](QDate day) {
        return format::money(
            run(repo->dashboard(day.toString(Qt::ISODate), day.toString(Qt::ISODate)))
                .totals.income());
    };
    const QString before = incomeOf(yesterday);
    const QString after = incomeOf(today);
    ASSERT_NE(before, after); // the two days differ in what they show
    ASSERT_TRUE(waitUntil([&] { return cardValue(screen, u"Recette totale"_s) == before; }));
    EXPECT_EQ(screen->shownQuery().from, yesterday.toString(Qt::ISODate));

    office.mark();
    *clock = QDateTime(today, QTime(0, 0, 1)).toUTC();
    ASSERT_TRUE(waitUntil([&] { return cardValue(screen, u"Recette totale"_s) == after; }, 8000))
        << cardValue(screen, u"Recette totale"_s).toStdString();
    EXPECT_EQ(screen->shownQuery().from, today.toString(Qt::ISODate));
    EXPECT_EQ(screen->shownQuery().to, today.toString(Qt::ISODate));
    EXPECT_EQ(dashboardDaysAsked(office), QStringList{today.toString(Qt::ISODate)});

    // A refresh reads again the day shown, and shows what the server now says.
    const QJsonObject changed{{u"period"_s, QJsonObject{{u"from"_s, today.toString(Qt::ISODate)},
                                                        {u"to"_s, today.toString(Qt::ISODate)}}},
                              {u"totals"_s, QJsonObject{{u"income"_s, 1234567}}}};
    f.control(u"/_standin/arm"_s,
              QJsonObject{{u"method"_s, u"GET"_s},
                          {u"path"_s, kDashboard},
                          {u"fault"_s, u"answer"_s},
                          {u"status"_s, 200},
                          {u"body"_s, QString::fromUtf8(QJsonDocument(changed).toJson())}});
    office.mark();
    pullToRefresh(screen->page());
    ASSERT_TRUE(waitUntil([&] {
        return cardValue(screen, u"Recette totale"_s) == format::money(1234567);
    })) << cardValue(screen, u"Recette totale"_s).toStdString();
    EXPECT_EQ(dashboardDaysAsked(office), QStringList{today.toString(Qt::ISODate)});
}

} // namespace
