// The mail counter as its agent reaches it through the route table: what lists parcels to load
// follows registrations and cancellations, a loading page reads its list when it opens, the
// search tells a code typed without its hyphen from a name, and the delivery, cancellation
// and new code end whatever their answer holds.

#include "core/async.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/form.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/departures/departure_detail_screen.h"
#include "features/mail/mail_screen.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_form.h"
#include "features/mail/parcel_scan.h"
#include "features/mail/transfer_banner.h"
#include "support/app_frame.h"
#include "support/office.h"
#include "support/screen_checks.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Whole titles for one, two and three ready parcels. The tests compare lists of them, so a wrong
// count, a missing banner or another order each fail.
const QString kOne = u"1 colis prêt(s) pour ce car"_s;
const QString kTwo = u"2 colis prêt(s) pour ce car"_s;
const QString kThree = u"3 colis prêt(s) pour ce car"_s;

class MailRoute : public ::testing::Test {
protected:
    void SetUp() override {
        f.control(u"/_standin/reset"_s, {});
        ASSERT_TRUE(f.signIn(agents::courrier));
    }

    // The titles of the banners shown under `root`, in page order.
    QStringList banners(QWidget* root) const {
        // isVisibleTo asks whether the banner would show if the window did, so hidden parents
        // count as hidden. A banner without a title is left out, as it has nothing to announce.
        QStringList out;
        for (TransferBanner* b : root->findChildren<TransferBanner*>())
            if (b->isVisibleTo(f.window.get()) && !b->title().isEmpty())
                out << b->title();
        return out;
    }
    // Every banner under `root`, shown or not, for a failure's message.
    std::string allBanners(QWidget* root) const {
        QStringList out;
        for (TransferBanner* b : root->findChildren<TransferBanner*>())
            out << b->title() + (b->isVisibleTo(f.window.get()) ? u" (shown)"_s : u" (hidden)"_s);
        return out.join(u" | "_s).toStdString();
    }
    // The first shown banner that has a load button, or null.
    TransferBanner* firstBanner(QWidget* root) const {
        for (TransferBanner* b : root->findChildren<TransferBanner*>())
            if (b->isVisibleTo(f.window.get()) && b->loadButton())
                return b;
        return nullptr;
    }
    // Polls until the top overlay route is open and holds a SheetLayout, and gives null when the
    // time runs out. A closed route may still be on top, so it is skipped: otherwise the sheet of
    // the action before could be taken for the new one.
    SheetLayout* sheet(int timeoutMs = 8000) const {
        SheetLayout* found = nullptr;
        waitUntil(
            [&] {
                // Asked again at each poll, since the route may appear or change while the events
                // run.
                SheetRoute* top = OverlayHost::of(f.window.get())->topRoute();
                found =
                    top && !top->isClosed() ? qobject_cast<SheetLayout*>(top->content()) : nullptr;
                return found != nullptr;
            },
            timeoutMs);
        QTest::qWait(250); // its entrance
        return found;
    }
    // A closed route that is still on top counts as gone, the same rule as in sheet().
    bool sheetGone() const {
        SheetRoute* top = OverlayHost::of(f.window.get())->topRoute();
        return !top || top->isClosed();
    }
    // A toast on its way out reads as no toast, so that waiting for a message does not match the
    // one of the action before.
    QString toastText() const {
        SnackBar* t = OverlayHost::of(f.window.get())->currentToast();
        return t && !t->isLeaving() ? t->message() : QString();
    }
    // Replaces the content of the field with that object name. If there is no such field, the
    // ASSERT leaves only this helper and the caller goes on, with the failure recorded.
    static void type(QWidget* root, const QString& name, const QString& text) {
        auto* field = root->findChild<TextField*>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        field->lineEdit()->del();
        // One character at a time, so that the field sees the text grow as it does under a typist.
        // insert() also takes accented letters.
        for (QChar c : text)
            field->lineEdit()->insert(QString(c));
    }
    // The codes the loading page lists to scan, once the list holds `count` of them.
    QStringList toScan(ParcelLoadScreen* load, int count) const {
        // Waits for an exact count, and when the time runs out returns what the last poll saw.
        // Callers therefore check the size or the content themselves.
        QStringList codes;
        waitUntil(
            [&] {
                // Cleared at each poll, or the codes of successive polls would add up and pass the
                // count.
                codes.clear();
                // The panel carries its title as object name.
                for (Panel* p : load->findChildren<Panel*>(u"À scanner pour ce car"_s))
                    if (p->isVisibleTo(f.window.get()))
                        for (CodeChip* c : p->findChildren<CodeChip*>())
                            codes << c->code();
                return codes.size() == count;
            },
            8000);
        return codes;
    }
    // A parcel for Yamoussoukro, on the lines of two of the day's open coaches.
    static NewParcel forYamoussoukro() {
        NewParcel p;
        p.toStationId = u"st-yak"_s;
        p.size = ParcelSize::petit;
        p.nature = u"Carton"_s;
        p.senderName = u"Aya Konan"_s;
        p.senderPhone = u"0707111222"_s;
        p.recipientName = u"Issa Bamba"_s;
        p.recipientPhone = u"0505334455"_s;
        return p;
    }
    // Arms the stand-in to answer the next `method` on `path` with `body` (status 200).
    void answerWith(const QString& method, const QString& path, const QString& body) {
        // Armed before the action that makes the call, since the answer is meant for the next
        // matching request.
        const QJsonObject armed =
            f.control(u"/_standin/arm"_s, QJsonObject{{u"method"_s, method},
                                                      {u"path"_s, path},
                                                      {u"fault"_s, u"answer"_s},
                                                      {u"status"_s, 200},
                                                      {u"body"_s, body}});
        EXPECT_GE(armed[u"armed"_s].toInteger(), 1);
    }

    // Desk size to begin with; the tests about other widths resize it themselves.
    AppFrame f{sharedStandin(), {1280, 1000}};
};

// Follows one parcel through the whole route: the counts before, the form, the sheet that
// confirms, the parcel's page, the counter again and the loading list. The code comes from the
// server, so it is picked up on the way from the parcel's location.
TEST_F(MailRoute, ARegistrationReachesTheBannersAndTheLoadingListOfItsCoaches) {
    MailScreen* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    // Korhogo (2 ready, leaving first) and Man (1 ready) both stop at Yamoussoukro.
    ASSERT_TRUE(waitUntil(
        [&] {
            return banners(mail) == QStringList({kTwo, kOne});
        },
        8000))
        << banners(mail).join(u" | "_s).toStdString();

    auto* form = f.open<ParcelFormScreen>(loc::mailNew());
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !form->destinationRows().isEmpty(); }, 8000));
    for (ChoiceRow* row : form->destinationRows())
        if (row->titleLabel()->text() == u"Yamoussoukro"_s)
            click(row);
    // Makes sure that a row was really clicked: the loop above passes in silence if no row bears
    // that name.
    ASSERT_TRUE(form->draft().destination);
    type(form, u"senderName"_s, u"Aya Konan"_s);
    type(form, u"senderPhone"_s, u"07 07 11 12 22"_s);
    type(form, u"recipientName"_s, u"Issa Bamba"_s);
    type(form, u"recipientPhone"_s, u"05 05 33 44 55"_s);
    // A click on a disabled button does nothing, so a form judged incomplete is caught here and
    // not by a sheet that never comes.
    ASSERT_TRUE(form->submitButton()->isEnabled());
    click(form->submitButton());
    // Longer than the usual wait: the sheet comes only after the registration was sent and
    // answered.
    SheetLayout* registered = sheet(10000);
    ASSERT_NE(registered, nullptr);
    // The footer in its order: the two prints, then the way out.
    QStringList footer;
    // Buttons without text, such as those with only an icon, are left out, so the list holds the
    // worded ones alone.
    for (QAbstractButton* b : registered->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(f.window.get()) && !b->text().isEmpty())
            footer << b->text();
    EXPECT_EQ(footer, (QStringList{u"Reçu expéditeur"_s, u"Imprimer l’étiquette"_s, u"Terminé"_s}));
    click(findButton(registered, u"Terminé"_s));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ParcelDetailScreen*>(f.page()); }, 8000));
    // Cut at each slash, "/mail/CL-ABCDEF" gives an empty section 0, "mail" as section 1 and the
    // code as section 2.
    const QString code = f.router().location().section(u'/', 2);
    ASSERT_TRUE(code.startsWith(u"CL-"_s)) << code.toStdString();

    // Back at the counter, which stayed open under the form: its banners read again.
    ASSERT_EQ(f.open<MailScreen>(loc::mail()), mail) << "the same page";
    ASSERT_TRUE(waitUntil(
        [&] {
            // The new parcel suits both coaches, so each count grows by one: 2 becomes 3 and 1
            // becomes 2.
            return banners(mail) == QStringList({kThree, kTwo});
        },
        8000))
        << banners(mail).join(u" | "_s).toStdString();
    ASSERT_NE(firstBanner(mail), nullptr);
    click(firstBanner(mail)->loadButton());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ParcelLoadScreen*>(f.page()); }));
    EXPECT_EQ(f.router().location(), loc::mailLoad(u"dep-07"_s));
    // The cast is sound because the wait above ended on a page of this type. Three codes are
    // expected: the two that were ready and the new one.
    EXPECT_TRUE(toScan(static_cast<ParcelLoadScreen*>(f.page()), 3).contains(code));
}

TEST_F(MailRoute, ACancellationTakesTheParcelOffItsCoachesBanner) {
    MailScreen* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    // The starting counts, without which the single banner at the end would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return banners(mail) == QStringList({kTwo, kOne}); }, 8000));
    // The one parcel ready for Man.
    auto* detail = f.open<ParcelDetailScreen>(loc::parcel(u"CL-M2P6ZE"_s));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detail->parcel().has_value(); }, 8000));
    // Spawned and not waited for: the cancellation goes on only when the sheet, filled in below,
    // is confirmed.
    spawn(detail->_cancel());
    SheetLayout* s = sheet();
    ASSERT_NE(s, nullptr);
    type(s, u"cancelReason"_s, u"Le client a renoncé"_s);
    QAbstractButton* ok = nullptr;
    // The label may go on with the amount to refund, so only its start is compared. The button
    // must also be enabled, which is why the reason is typed first.
    for (QAbstractButton* b : s->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(f.window.get()) && b->text().startsWith(u"Annuler"_s) && b->isEnabled())
            ok = b;
    ASSERT_NE(ok, nullptr);
    click(ok);
    ASSERT_TRUE(waitUntil([&] { return toastText().startsWith(u"Envoi annulé"_s); }, 8000));
    ASSERT_EQ(f.open<MailScreen>(loc::mail()), mail);
    // Man had one parcel and now has none, so its banner goes away instead of showing zero;
    // Korhogo keeps its two.
    EXPECT_TRUE(waitUntil([&] { return banners(mail) == QStringList({kTwo}); }, 8000))
        << banners(mail).join(u" | "_s).toStdString();
}

// The banner's count is deliberately out of date when its button is pressed: it says one parcel
// while the server has two. A loading page that took over the banner's list would show one code
// and fail.
TEST_F(MailRoute, TheLoadingPageReadsItsListWhenItOpens) {
    auto* page = f.open<DepartureDetailScreen>(loc::departure(u"dep-03"_s));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return banners(page) == QStringList{kOne}; }, 8000));
    // Registered at another desk while the page is open: nothing here heard of it.
    const QString code =
        run(f.scope.read(opsRepositoryProvider)->registerParcel(forYamoussoukro())).code;

    ASSERT_NE(firstBanner(page), nullptr);
    click(firstBanner(page)->loadButton());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ParcelLoadScreen*>(f.page()); }));
    // The parcel counted by the banner and the one registered since.
    const QStringList codes = toScan(static_cast<ParcelLoadScreen*>(f.page()), 2);
    EXPECT_TRUE(codes.contains(code)) << codes.join(u' ').toStdString();
}

// `name` becomes the end of the test's name, so it must be unique and hold only letters, digits
// and underscores.
struct SearchCase {
    const char* name;
    QString typed;
    QString opens; // the location opened; empty: the text is searched
};

// MailRoute already derives from ::testing::Test, so only the parameter interface is added, which
// provides GetParam without a second Test base.
class MailRouteSearch : public MailRoute, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(MailRouteSearch, ACodeWithoutItsHyphenOpensANameIsSearched) {
    const SearchCase& c = GetParam();
    MailScreen* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    QLineEdit* box = mail->searchField()->lineEdit();
    box->setFocus();
    box->insert(c.typed);
    QTest::keyClick(box, Qt::Key_Return);
    // A code must change the location and show the parcel's page; there is no list to check after
    // that.
    if (!c.opens.isEmpty()) {
        EXPECT_TRUE(waitUntil([&] { return f.router().location() == c.opens; }))
            << f.router().location().toStdString();
        EXPECT_NE(qobject_cast<ParcelDetailScreen*>(f.page()), nullptr);
        return;
    }
    // Lets a wrongly started navigation happen before the location is compared, as an immediate
    // check could pass too early.
    drainEvents();
    EXPECT_EQ(f.router().location(), loc::mail());
    EXPECT_EQ(mail->searchText(), c.typed);
    // The panel or its title may be missing while the list is rebuilt, so each is tested before
    // the text is read.
    EXPECT_TRUE(waitUntil([&] {
        return mail->listPanel() && mail->listPanel()->titleLabel() &&
               mail->listPanel()->titleLabel()->text() ==
                   u"Résultats pour « "_s + c.typed + u" »"_s;
    }));
}

// All four texts start with "cl" in some case and have eight characters, so neither the prefix nor
// the length is enough to tell a code from a name. The first has no digit either and must still
// open, with its hyphen put back: "clabcdef" gives /mail/CL-ABCDEF.
INSTANTIATE_TEST_SUITE_P(
    Search, MailRouteSearch,
    ::testing::Values(SearchCase{"lettersOnlyCode", u"clabcdef"_s, u"/mail/CL-ABCDEF"_s},
                      SearchCase{"codeWithDigits", u"cl4k7m2q"_s, u"/mail/CL-4K7M2Q"_s},
                      SearchCase{"nameClarisse", u"Clarisse"_s, {}},
                      SearchCase{"nameClaudine", u"CLAUDINE"_s, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parcel's delivery, cancellation and new code, answered with JSON that is no parcel: the
// answer is not read, the action ends as a success and nothing stays held.
TEST_F(MailRoute, AnAnswerThatIsNoWholeParcelStillEndsEachAction) {
    // Valid JSON with an id and a status but none of the other fields of a parcel.
    const QString notAParcel = uR"({"id":"pc-x","status":"RETIRE"})"_s;
    {
        SCOPED_TRACE("delivery");
        auto* detail = f.open<ParcelDetailScreen>(loc::parcel(u"CL-B4T6QS"_s));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(waitUntil([&] { return detail->parcel().has_value(); }, 8000));
        // A parcel with something to collect has another button, "Encaisser et remettre", and this
        // block looks for "Remettre".
        ASSERT_FALSE(detail->parcel()->dueOnDelivery());
        answerWith(u"POST"_s, u"/v1/ops/parcels/CL-B4T6QS/deliver"_s, notAParcel);
        QAbstractButton* hand = nullptr;
        // The assignment inside the condition keeps the button that the last poll found, for the
        // click below.
        ASSERT_TRUE(waitUntil(
            [&] { return (hand = findButton(detail, u"Remettre au destinataire"_s)) != nullptr; }));
        click(hand);
        SheetLayout* s = sheet();
        ASSERT_NE(s, nullptr);
        type(s, u"withdrawalCode"_s, u"1234"_s);
        QAbstractButton* ok = findButton(s, u"Remettre"_s);
        ASSERT_TRUE(ok && ok->isEnabled());
        click(ok);
        // The toast announces the success although the answer could not be read as a parcel.
        EXPECT_TRUE(
            waitUntil([&] { return toastText() == u"Colis remis à son destinataire."_s; }, 8000));
        // The sheet must close too: one left open would mean that the action never came to its
        // end.
        EXPECT_TRUE(waitUntil([&] { return sheetGone(); }));
    }
    {
        SCOPED_TRACE("new code");
        auto* detail = f.open<ParcelDetailScreen>(loc::parcel(u"CL-4K7M2Q"_s));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(waitUntil([&] { return detail->parcel().has_value(); }, 8000));
        // A copy: the toast is compared with this name after the action, when the page may hold
        // other data or none.
        const Parcel p = *detail->parcel();
        // The call goes by the parcel's id, where the delivery above goes by its code. Armed on
        // the wrong path, the answer would never be used.
        answerWith(u"POST"_s, u"/v1/ops/parcels/"_s + p.id + u"/resend-code"_s, notAParcel);
        spawn(detail->_resendCode());
        SheetLayout* ask = sheet();
        ASSERT_NE(ask, nullptr);
        click(findButton(ask, u"Envoyer"_s));
        EXPECT_TRUE(waitUntil(
            [&] { return toastText() == u"Nouveau code envoyé à "_s + p.recipientName; }, 8000));
    }
    {
        SCOPED_TRACE("cancellation");
        auto* detail = f.open<ParcelDetailScreen>(loc::parcel(u"CL-4K7M2Q"_s));
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(waitUntil([&] { return detail->parcel().has_value(); }, 8000));
        const Parcel p = *detail->parcel();
        // The label and the toast looked for below both name the amount refunded, so there must be
        // one.
        ASSERT_GT(p.refundOnCancel(), 0);
        answerWith(u"POST"_s, u"/v1/ops/parcels/"_s + p.id + u"/cancel"_s, notAParcel);
        spawn(detail->_cancel());
        SheetLayout* s = sheet();
        ASSERT_NE(s, nullptr);
        type(s, u"cancelReason"_s, u"Erreur de destination"_s);
        // The amount is formatted by the same function as the app's, from the parcel read before
        // the action.
        click(findButton(s, u"Annuler et rembourser "_s + format::money(p.refundOnCancel())));
        EXPECT_TRUE(waitUntil(
            [&] {
                return toastText() ==
                       u"Envoi annulé · "_s + format::money(p.refundOnCancel()) + u" remboursés"_s;
            },
            8000));
    }
}

// ---- Looks at the widths where they broke ----

TEST_F(MailRoute, TheSizeTilesKeepTheirWordsWhole) {
    // The form is opened anew at each width, so every pass checks a fresh layout and not one
    // stretched from the width before.
    for (int width : {1280, 1440, 900, 720}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 1000});
        auto* form = f.open<ParcelFormScreen>(loc::mailNew());
        ASSERT_NE(form, nullptr);
        // The tiles come after the page itself; without this wait the loops below could run over
        // nothing and pass.
        ASSERT_TRUE(waitUntil([&] { return !form->sizeRows().isEmpty(); }, 8000));
        drainEvents();
        for (ChoiceRow* row : form->sizeRows()) {
            for (RichLabel* l : row->findChildren<RichLabel*>()) {
                if (l->isVisibleTo(f.window.get()) && !l->text().isEmpty()) {
                    // Counted at the width the label really has: a second line means that its
                    // words were broken up or pushed down.
                    EXPECT_EQ(l->lineCount(l->width()), 1) << l->text().toStdString();
                }
            }
        }
        f.shoot(f.window.get(), u"mail-route-sizes-"_s + QString::number(width));
        // Leaves the form, so that the next width opens it again.
        f.router().go(loc::mail());
    }
}

// At a desk's widths the counter's table gives its room to the texts: the routes read whole,
// the badge columns take what their marks need.
TEST_F(MailRoute, TheCounterTableReadsItsRoutesWholeAtADesk) {
    auto* mail = f.open<MailScreen>(loc::mail());
    ASSERT_NE(mail, nullptr);
    // The tabs may be null until the counter has loaded, and the next lines use them at once.
    ASSERT_TRUE(waitUntil([&] { return mail->tabs() != nullptr; }, 8000));
    SegmentedBase* tabs = mail->tabs();
    // "Tous": every parcel of the station, every route and mark.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(4).center());
    for (int width : {1280, 1440}) {
        SCOPED_TRACE(width);
        f.resizeTo({width, 1000});
        // Looked up again for each width, since a grid found before the resize may not be the one
        // shown after it. Rows are waited for as well: an empty grid has no cell to cut.
        DataGrid* grid = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                grid = mail->findChild<DataGrid*>();
                return grid && grid->isVisible() && grid->rowCount() > 0;
            },
            8000));
        drainEvents(5);
        // Ties the numbers below to the real columns: if one is added or moved, this fails first.
        // value() gives a default column when the index is too high, so a short list fails the
        // comparison instead of being read out of range.
        ASSERT_EQ(grid->columns().value(2).label, u"Trajet"_s);
        // The list names the cells whose content does not fit; columns 0 and 3 are not asked
        // about.
        EXPECT_EQ(cellsCut(grid, {1, 2, 4, 5}), QStringList());
        f.shoot(f.window.get(), u"mail-route-table-"_s + QString::number(width));
    }
}

TEST_F(MailRoute, AtPhoneWidthTheScanListsKeepNamesWhole) {
    // Resized before the page opens, so that it is built at phone width from the start.
    f.resizeTo({360, 1400});
    auto* load = f.open<ParcelLoadScreen>(loc::mailLoad(u"dep-07"_s));
    ASSERT_NE(load, nullptr);
    // Both parcels ready for this coach must be listed before their labels are measured.
    ASSERT_EQ(toScan(load, 2).size(), 2);
    drainEvents();
    int checked = 0;
    for (Panel* p : load->findChildren<Panel*>(u"À scanner pour ce car"_s))
        for (RichLabel* l : p->findChildren<RichLabel*>())
            if (l->isVisibleTo(f.window.get()) && l->text().contains(u" · "_s)) {
                // Counts the labels really measured, so that a change of the separator or of the
                // panel's name cannot leave the test passing on nothing.
                ++checked;
                // At 360 pixels a second line is allowed, a third is not.
                EXPECT_LE(l->lineCount(l->width()), 2) << l->text().toStdString();
            }
    EXPECT_GE(checked, 2);
    f.shoot(f.window.get(), u"mail-route-load-360"_s);
}

TEST_F(MailRoute, AtPhoneWidthTheDeliveryButtonReadsWhole) {
    f.resizeTo({360, 900});
    // A port-dû parcel waiting here: the longer label.
    auto* detail = f.open<ParcelDetailScreen>(loc::parcel(u"CL-W9M3FX"_s));
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detail->parcel().has_value(); }, 8000));
    // Only a parcel with something to collect gets the long label that this test measures.
    ASSERT_TRUE(detail->parcel()->dueOnDelivery());
    // Called directly and left running: it waits for the sheet, which the test only looks at and
    // never confirms.
    spawn(detail->_deliver());
    SheetLayout* s = sheet();
    ASSERT_NE(s, nullptr);
    QAbstractButton* ok = findButton(s, u"Encaisser et remettre"_s);
    ASSERT_NE(ok, nullptr);
    QAbstractButton* cancel = findButton(s, u"Annuler"_s);
    ASSERT_NE(cancel, nullptr);
    // The size hint is the room that the button asks for; with less, its text would be cut.
    EXPECT_GE(ok->width(), ok->sizeHint().width()) << "the label is not cut";
    EXPECT_GE(cancel->width(), cancel->sizeHint().width());
    f.shoot(f.window.get(), u"mail-route-deliver-360"_s);
}

} // namespace
