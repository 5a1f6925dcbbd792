// The staff form reached by the direction through the route table: its "Chauffeur /
// Convoyeur" switch shows the role the form sends.

#include "core/locations.h"
#include "core/providers.h"
#include "core/widgets/buttons.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/direction/admin_fleet.h"
#include "support/app_frame.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Follows the role from the switch to the server: the staff page is opened by its route, the
// form's switch is moved by mouse and keyboard, a name is typed, and the recorded POST is read
// after saving. The index shown and the role sent are checked separately, since either could be
// right while the other is wrong.
TEST(StaffRoute, TheRoleSwitchShowsTheRoleTheFormSends) {
    Standin standin({u"--authorize-all-devices"_s});
    AppFrame f(standin);
    ASSERT_TRUE(f.signIn(agents::direction));
    auto* screen = f.open<StaffAdminScreen>(loc::adminStaff());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->addButton() && screen->addButton()->isEnabled(); }));
    click(screen->addButton());
    OverlayHost* host = OverlayHost::of(f.window.get());
    ASSERT_TRUE(waitUntil([&] { return host->topRoute() != nullptr; }));
    SheetRoute* route = host->topRoute();
    auto* role = route->findChild<SegmentedBase*>();
    ASSERT_NE(role, nullptr);
    ASSERT_EQ(role->labels(), (QStringList{u"Chauffeur"_s, u"Convoyeur"_s}));
    EXPECT_EQ(role->selectedIndex(), 0);
    QTest::mouseClick(role, Qt::LeftButton, {}, role->segmentRect(1).center());
    EXPECT_EQ(role->selectedIndex(), 1) << "Convoyeur clicked, Chauffeur shown";
    // Back with the keyboard.
    role->setFocus(Qt::TabFocusReason);
    // The index is read after both keys, so the test requires Left then Space to select the first
    // segment without saying which of the two does it.
    QTest::keyClick(role, Qt::Key_Left);
    QTest::keyClick(role, Qt::Key_Space);
    EXPECT_EQ(role->selectedIndex(), 0);
    // The form is saved on the second segment because it opened on the first: a form that ignored
    // the switch would then send the wrong role.
    QTest::mouseClick(role, Qt::LeftButton, {}, role->segmentRect(1).center());
    ASSERT_EQ(role->selectedIndex(), 1);

    TextField* name = nullptr;
    // Keeps the first text field found and passes over the rest; the name alone is enough to
    // enable the save button.
    for (TextField* t : route->findChildren<TextField*>())
        if (!name)
            name = t;
    ASSERT_NE(name, nullptr);
    name->lineEdit()->setFocus();
    name->lineEdit()->insert(u"Yao Kouamé"_s);
    // Taken before the click, so requests made while signing in and opening the page are left out.
    const qint64 since = standin.lastRequest();
    // Held apart from the route, so the wait below does not go through a sheet that may have
    // closed.
    auto state = route->state();
    QAbstractButton* save = nullptr;
    for (QAbstractButton* b : route->findChildren<QAbstractButton*>())
        if (b->text() == u"Enregistrer"_s)
            save = b;
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    click(save);
    ASSERT_TRUE(waitUntil([&] { return state->done; }));
    QList<QJsonObject> posts;
    for (const QJsonObject& r : standin.requestsSince(since))
        if (r[u"method"_s] == u"POST"_s && r[u"path"_s].toString().contains(u"staff"_s))
            posts.append(r);
    // Exactly one POST, so a save sent twice fails here before its body is read.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0][u"body"_s].toString().contains(uR"("role":"CONVOYEUR")"_s))
        << posts[0][u"body"_s].toString().toStdString();
}

} // namespace
