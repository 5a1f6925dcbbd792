// A new departure whose answer leaves the outcome unknown, created from the departures page
// the route builds, against the stand-in: the creation has no key, so the sheet reads the
// day's departures before anything goes again. Made, it is the one the agent is taken to,
// and nothing went twice; not made, the sheet says so and the next tap creates it once.

#include "core/locations.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "features/departures/departure_detail_screen.h"
#include "features/departures/departures_screen.h"
#include "features/departures/new_departure_sheet.h"
#include "support/attempt_pictures.h"
#include "support/outcome_desk.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

class NewDepartureOfUnknownOutcome : public testing::TestWithParam<UnknownOutcome> {};

TEST_P(NewDepartureOfUnknownOutcome, IsCheckedAndMadeOnce) {
    const UnknownOutcome& c = GetParam();
    Desk d;
    ASSERT_TRUE(d.f.signIn(agents::guichet));
    auto* list = d.f.open<DeparturesScreen>(loc::departures(), 10000);
    ASSERT_TRUE(list);
    QAbstractButton* create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = findButton(list, u"Nouveau départ"_s)); }));
    click(create);
    NewDepartureForm* form = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            SheetLayout* s = d.sheet();
            form = s ? s->findChild<NewDepartureForm*>() : nullptr;
            return form && !form->busRows().isEmpty() && form->busRows().last()->height() > 0;
        },
        10000));
    QTest::qWait(300); // the sheet at rest
    click(form->routeRows().first());
    for (ChoiceRow* row : form->busRows())
        if (row->isTappable()) {
            click(row);
            break;
        }
    ASSERT_TRUE(form->createButton()->isEnabled());
    const QString path = u"/v1/ops/departures"_s;
    const qint64 before = d.count(u"departures"_s);
    d.arm(path, c);
    d.mark();
    click(form->createButton());

    if (!c.commits) {
        // Not made: said on the sheet, which may send it now.
        ASSERT_TRUE(waitUntil(
            [&] {
                return !form->isBusy() && form->attemptNotice()->isVisible() &&
                       form->attemptNotice()->status() == AttemptNotice::Status::absent;
            },
            15000));
        EXPECT_EQ(form->attemptNotice()->title(), u"Départ non créé"_s);
        EXPECT_EQ(d.postsTo(path).size(), 1);
        shootPending(d.f.window.get(), u"pending-newDeparture-absent"_s);
        click(form->createButton());
    }
    // Made: the agent is on its page, whichever answer said so.
    DepartureDetailScreen* page = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            page = qobject_cast<DepartureDetailScreen*>(d.f.page());
            return page != nullptr && d.sheet() == nullptr;
        },
        15000));
    drainEvents(10);
    EXPECT_EQ(d.postsTo(path).size(), c.commits ? 1 : 2) << "nothing went twice";
    EXPECT_EQ(d.count(u"departures"_s), before + 1) << "one departure made";
}

INSTANTIATE_TEST_SUITE_P(Departures, NewDepartureOfUnknownOutcome, kUnknownOutcomes, outcomeName);

} // namespace
