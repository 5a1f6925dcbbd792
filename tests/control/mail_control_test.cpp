#include "control_fixture.h"
#include "core/providers.h"
#include "core/widgets/badges.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"

#include <gtest/gtest.h>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

const QString kForMan = u"CL-M2P6ZE"_s; // registered at Adjamé for Man
const QString kChief = u"ADJ-CG1"_s;    // loads and controls
const QString kChiefPin = u"6925"_s;

// Loads through the API, past the widgets. A control that is already open needs its
// departureParcelsProvider invalidated afterwards, while one opened later reads the parcel with
// its first list.
void load(Office& office, const QString& departure, const QString& code) {
    const QJsonObject answer =
        run(office.scope.read(apiProvider)
                ->post<QJsonObject>(
                    u"/ops/departures/"_s + departure + u"/parcels/load"_s,
                    QJsonDocument(QJsonObject{{u"code"_s, code}}).toJson(QJsonDocument::Compact)));
    // ASSERT in a void helper leaves the helper alone: the calling test goes on after the failure.
    ASSERT_EQ(answer.value(u"result"_s).toString(), u"LOADED"_s);
}

// The third argument is false for dep-02, the departure whose control has no scan field. The list
// counts as loaded once the panel has no LoadingRows left.
MailControl* openMail(Office& office, TestWindow& window, const QString& id) {
    auto* control = new MailControl(office.scope, id, id != u"dep-02"_s);
    window.setContent(control);
    EXPECT_TRUE(waitUntil([&] { return !control->listPanel()->findChild<LoadingRows*>(); }));
    drainEvents();
    return control;
}

// The badges shown under `root` ("Pas vu", "Vu 07:12", "Tout est là").
QStringList badges(QWidget* root) {
    QStringList out;
    // isVisibleTo leaves out badges that are hidden themselves or under a hidden parent, even if
    // the window itself is not on screen.
    for (StatusBadge* b : root->findChildren<StatusBadge*>())
        if (b->isVisibleTo(root->window()))
            out.append(b->label());
    return out;
}

// The texts come in the order of the child widgets. With one parcel loaded they read 1, 0, 1
// before its check and 1, 1, 0 after it.
QStringList metricValues(MailControl* control) {
    QStringList out;
    for (Metric* m : control->metrics()->findChildren<Metric*>())
        out.append(m->valueLabel()->text());
    return out;
}

// Focuses the field first because wedge types wherever the focus is. Close the previous page
// before calling: one still on top would be taken for the answer to this code. Gives null when no
// page comes, so callers assert the result.
ParcelResultPage* scan(TestWindow& window, MailControl* control, const QString& code) {
    control->scanField()->takeFocus();
    wedge(code);
    ParcelResultPage* page = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (page = pageOnTop<ParcelResultPage>(window)) != nullptr; }));
    return page;
}

void closePage(TestWindow& window, ParcelResultPage* page) {
    click(page->closeButton());
    ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }));
}

TEST(MailControl, ScansTheParcelsAboardAndShowsEachVerdict) {
    Office office(kChief, kChiefPin);
    TestWindow window(900);
    MailControl* control = openMail(office, window, kOpen);
    EXPECT_EQ(metricValues(control), (QStringList{u"0"_s, u"0"_s, u"0"_s}));
    EXPECT_TRUE(showsText(control, u"Aucun colis sur ce car"_s));

    // Registered for this line but not loaded yet.
    office.mark();
    // Typed in small letters, while the body checked below has the code in capitals.
    ParcelResultPage* page = scan(window, control, u"cl-m2p6ze"_s);
    ASSERT_TRUE(page);
    EXPECT_TRUE(showsText(page, u"PAS CHARGÉ"_s));
    EXPECT_EQ(page->background(), QColor(0xC2, 0x41, 0x0C));
    EXPECT_FALSE(page->timerActive());
    EXPECT_FALSE(page->nextButton());
    // A parcel that is not loaded counts neither as checked nor in the total.
    EXPECT_TRUE(showsText(page, u"0 / 0 colis contrôlés"_s));
    const QList<QJsonObject> sent = bodiesTo(office, u"/parcels/check"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], (QJsonObject{{u"code"_s, kForMan}}));
    closePage(window, page);

    // The load happens behind the open control, so the invalidation is what brings the new row and
    // the metrics 1, 0, 1.
    load(office, kOpen, kForMan);
    office.scope.invalidate(departureParcelsProvider(kOpen));
    ASSERT_TRUE(waitUntil([&] {
        return metricValues(control) == QStringList({u"1"_s, u"0"_s, u"1"_s});
    }));
    drainEvents();
    EXPECT_TRUE(badges(control).contains(u"Pas vu"_s))
        << badges(control).join(u","_s).toStdString();

    page = scan(window, control, kForMan);
    ASSERT_TRUE(page);
    EXPECT_TRUE(showsText(page, u"COLIS OK"_s));
    EXPECT_EQ(page->background(), QColor(0x15, 0x80, 0x3D));
    EXPECT_TRUE(page->timerActive());
    EXPECT_TRUE(shownTexts(page).join(u"\n"_s).contains(kForMan + u" · Man"_s));
    EXPECT_TRUE(showsText(page, u"1 / 1 colis contrôlés"_s));
    window.shoot(u"control-parcel-ok.png"_s);
    closePage(window, page);
    ASSERT_TRUE(waitUntil([&] {
        return metricValues(control) == QStringList({u"1"_s, u"1"_s, u"0"_s});
    }));
    EXPECT_TRUE(showsText(control, u"Tous les colis ont été contrôlés"_s));
    StatusBadge* allThere = nullptr;
    for (StatusBadge* s : control->metrics()->findChildren<StatusBadge*>())
        if (s->label() == u"Tout est là"_s)
            allThere = s;
    EXPECT_TRUE(allThere);
    // With the filter on, the checked parcel is out of the list. Once it is off, its badge starts
    // with "Vu "; the match is case-sensitive, so "Pas vu" would not pass.
    control->setNotSeenOnly(false);
    drainEvents();
    EXPECT_TRUE(badges(control).join(u"\n"_s).contains(u"Vu "_s));

    const struct {
        QString code;
        QString title;
    } others[] = {
        {kForMan, u"DÉJÀ CONTRÔLÉ"_s},
        {u"CL-H3V7KA"_s, u"MAUVAIS CAR"_s},  // loaded on dep-02
        {u"CL-4K7M2Q"_s, u"COLIS REFUSÉ"_s}, // for Bouaké, not on this line
        {u"CL-UNKNOWN-LABEL-OF-A-LONG-QR-TEXT"_s, u"COLIS REFUSÉ"_s},
    };
    for (const auto& o : others) {
        // A fresh mark for each code keeps the count of bodies at one. The first code relies on
        // the check made above: without it the parcel would not be already checked.
        office.mark();
        page = scan(window, control, o.code);
        ASSERT_TRUE(page) << o.code.toStdString();
        EXPECT_TRUE(showsText(page, o.title)) << o.code.toStdString();
        // Every scan is a parcel code, whatever its length.
        const QList<QJsonObject> bodies = bodiesTo(office, u"/parcels/check"_s);
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(bodies[0], (QJsonObject{{u"code"_s, o.code}}));
        closePage(window, page);
    }
}

TEST(MailControl, GreenPageClosedEarlyLeavesTheNextOneOpen) {
    Office office(kChief, kChiefPin);
    load(office, kOpen, kForMan);
    TestWindow window(400);
    MailControl* control = openMail(office, window, kOpen);
    ParcelResultPage* first = scan(window, control, kForMan);
    ASSERT_TRUE(first && first->timerActive());
    // The first page has used about 500 of its 1800 ms when it is closed. Its timer, if still
    // running, would fire some 1300 ms into the later wait, with the second page on top.
    QTest::qWait(500);
    closePage(window, first);
    ParcelResultPage* second = scan(window, control, u"CL-4K7M2Q"_s);
    ASSERT_TRUE(second);
    // Goes null if the page is deleted, so the comparison below does not rest on a dangling
    // pointer.
    QPointer<ParcelResultPage> alive(second);
    QTest::qWait(1800);
    ASSERT_TRUE(alive);
    EXPECT_EQ(pageOnTop(window), second);
    closePage(window, second);

    // Left alone, a green page closes after 1800 ms and the focus is back in the field.
    ParcelResultPage* third = scan(window, control, kForMan);
    ASSERT_TRUE(third);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(waitUntil([&] { return !pageOnTop(window); }, 4000));
    // The clock starts after scan has returned, when the page's timer is already running; the 200
    // ms below 1800 allow for that.
    EXPECT_GE(t.elapsed(), 1600);
    EXPECT_EQ(QApplication::focusWidget(), control->scanField()->field()->lineEdit());
}

TEST(MailControl, NextScanAfterAFailureReplacesTheFailedText) {
    Standin server({u"--authorize-all-devices"_s});
    Office office({.matricule = kChief, .pin = kChiefPin, .server = &server});
    TestWindow window(900);
    MailControl* control = openMail(office, window, kOpen);
    // Stopped once the list is loaded, so that the check is the call that fails.
    server.stop();
    control->scanField()->takeFocus();
    wedge(u"CL-AAAAAA"_s);
    ASSERT_TRUE(waitUntil([&] { return window.toast() && window.toast()->isError(); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return !control->isBusy(); }));
    QLineEdit* edit = control->scanField()->field()->lineEdit();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // The selection makes the next scan replace the failed code. Without it the field would hold
    // both codes run together.
    EXPECT_EQ(edit->selectedText(), u"CL-AAAAAA"_s);
    QTest::keyClicks(edit, u"CL-BBBBBB"_s);
    EXPECT_EQ(edit->text(), u"CL-BBBBBB"_s);
}

TEST(MailControl, AClosedDepartureShowsItsParcelsWithoutScan) {
    Office office(kChief, kChiefPin);
    TestWindow window(1280);
    MailControl* control = openMail(office, window, u"dep-02"_s);
    EXPECT_FALSE(control->scanField());
    // Two parcels aboard, none checked and two left to see.
    EXPECT_EQ(metricValues(control), (QStringList{u"2"_s, u"0"_s, u"2"_s}));
    EXPECT_EQ(control->findChildren<QWidget*>(u"parcelRow"_s).size(), 2);
    drainEvents();
    EXPECT_TRUE(badges(control).contains(u"Pas vu"_s))
        << badges(control).join(u","_s).toStdString();
}

} // namespace
