// Registering a parcel against the stand-in: the form's checks, a registration with its photo,
// its label and receipt printed on the serial printer and read back, the withdrawal code in
// the SMS gateway, a lost answer that ends in one parcel, a closed drawer, and every outcome
// clearing the busy flag.

#include "core/format.h"
#include "core/locations.h"
#include "core/platform/pdf_pages.h"
#include "core/printing/escpos.h"
#include "core/printing/ticket_printer.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/form.h"
#include "core/widgets/proof_photo.h"
#include "core/widgets/sheet.h"
#include "core/widgets/text_field.h"
#include "features/mail/parcel_form.h"
#include "mail/mail_fixture.h"
#include "printing/document_check.h"
#include "printing/escpos_decode.h"
#include "printing/fake_powershell.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ovra;
using namespace ovra::features;
using namespace ovra::ui;
using namespace ovra::test;
using namespace Qt::StringLiterals;

namespace {

// Tests registration in two layers. The draft rules run without a server: complete() gives a valid
// draft, a case alters it, and the validity, the button's words and the request are compared. The
// Registration fixture then drives the real form: open() waits for the destinations, fill() makes
// the form ready, a click submits it and registered() returns the sheet that follows, whose code
// is compared with the SMS. The derived fixtures change nothing but the server's options, so that
// an answer is lost or unreadable after the server has done its work. In those tests the
// idempotency key ties the retry to the first attempt.
ParcelDestination bouake() {
    ParcelDestination d;
    d.station = StationRef{u"st-bke"_s, u"Bouaké Gare routière"_s, u"Bouaké"_s};
    // Small and medium have a price and large has none, which the sizeWithoutPrice case relies on.
    d.prices.insert(ParcelSize::petit, 2000);
    d.prices.insert(ParcelSize::moyen, 3000);
    return d;
}

// A draft that passes every check, for a test to spoil in one respect. The sender's number has
// spaces and the recipient's has none, so both ways of writing one are accepted. The size is left
// at its default, priced 2000 here.
ParcelDraft complete() {
    ParcelDraft d;
    d.destination = bouake();
    d.senderName = u"Aya Konan"_s;
    d.senderPhone = u"07 07 11 12 22"_s;
    d.recipientName = u"Issa Bamba"_s;
    d.recipientPhone = u"0505334455"_s;
    return d;
}

// The change is applied to a fresh complete() draft, so cases do not affect one another. The label
// is what the submit button must then say, which is how the agent learns what is wrong.
struct DraftCase {
    const char* name;
    std::function<void(ParcelDraft&)> change;
    bool valid;
    QString label;
};

class ParcelDraftRules : public ::testing::TestWithParam<DraftCase> {};

TEST_P(ParcelDraftRules, ValidityAndTheButtonsWords) {
    ParcelDraft d = complete();
    GetParam().change(d);
    EXPECT_EQ(d.valid(), GetParam().valid);
    EXPECT_EQ(d.submitLabel(), GetParam().label);
}

// Numbers are compared without their spaces: "07 07 11 12 22" and "0707111222" are the same phone.
// Names are measured after trimming, so "  A " is too short and " Bi " is enough. A size without a
// price blocks the draft too, under the same words as incomplete contacts.
INSTANTIATE_TEST_SUITE_P(
    Draft, ParcelDraftRules,
    ::testing::Values(DraftCase{"complete", [](ParcelDraft&) {}, true, u"Enregistrer le colis"_s},
                      DraftCase{"noDestination", [](ParcelDraft& d) { d.destination.reset(); },
                                false, u"Choisissez la destination"_s},
                      DraftCase{"samePhoneSpacedAndNot",
                                [](ParcelDraft& d) { d.recipientPhone = u"0707111222"_s; }, false,
                                u"Numéros identiques : corrigez"_s},
                      DraftCase{"nineDigitSenderIsNoSamePhone",
                                [](ParcelDraft& d) {
                                    // Both numbers are equal but one digit short. They are
                                    // reported as incomplete, not as identical.
                                    d.senderPhone = u"070711122"_s;
                                    d.recipientPhone = u"070711122"_s;
                                },
                                false, u"Complétez les contacts"_s},
                      DraftCase{"sizeWithoutPrice",
                                [](ParcelDraft& d) { d.size = ParcelSize::grand; }, false,
                                u"Complétez les contacts"_s},
                      DraftCase{"oneLetterName", [](ParcelDraft& d) { d.senderName = u"  A "_s; },
                                false, u"Complétez les contacts"_s},
                      DraftCase{"twoLettersSuffice",
                                [](ParcelDraft& d) { d.recipientName = u" Bi "_s; }, true,
                                u"Enregistrer le colis"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows what the request makes of the typed text: phones lose their spaces, a declared value of
// "0" is sent as none, and "15000" becomes a number.
TEST(ParcelDraftRequest, WhatIsSentOfTheDraft) {
    ParcelDraft d = complete();
    d.content = u"   "_s;
    d.declaredValue = u"0"_s;
    d.portDu = true;
    d.method = PayMethod::wave;
    const NewParcel sent = d.request(u"key-1"_s);
    EXPECT_EQ(sent.senderPhone, u"0707111222"_s);
    EXPECT_EQ(sent.senderName, u"Aya Konan"_s);
    EXPECT_EQ(sent.declaredValue, std::nullopt);
    EXPECT_EQ(sent.idempotencyKey, u"key-1"_s);
    EXPECT_TRUE(sent.portDu);
    // Trimmed before comparing, so the test accepts an empty description as well as a blank one.
    EXPECT_EQ(sent.description.trimmed(), QString());
    d.declaredValue = u"15000"_s;
    EXPECT_EQ(d.request({}).declaredValue, 15000);
    // No size was chosen, so this is the price of the default one, petit, in bouake().
    EXPECT_EQ(d.price(), 2000);
    // Without a destination there is no price list, and the price falls back to 0.
    d.destination.reset();
    EXPECT_EQ(d.price(), 0);
}

// ---- Against the stand-in ----

class Registration : public ::testing::Test {
protected:
    // The default argument lets TEST_F build the fixture without arguments, while derived fixtures
    // pass options for a server of their own.
    explicit Registration(OfficeOptions options = {.matricule = u"ADJ-M01"_s, .pin = u"5814"_s})
        : office(std::move(options)) {}

    void open(int width = 1280) {
        window = std::make_unique<TestWindow>(width, 1200);
        form = new ParcelFormScreen(office.scope);
        window->setContent(form);
        // The destinations come from the server; until they are listed, fill() has no row to
        // click.
        ASSERT_TRUE(waitUntil([&] { return !form->destinationRows().isEmpty(); }));
    }
    ChoiceRow* rowTitled(const QList<ChoiceRow*>& rows, const QString& title) {
        for (ChoiceRow* r : rows)
            if (r->titleLabel()->text() == title)
                return r;
        return nullptr;
    }
    // Inserts the whole text in one go over the selection, so what the field held before is
    // replaced.
    void type(const QString& field, const QString& text) {
        QLineEdit* edit = form->field(field)->lineEdit();
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
    }
    // Fills just what the form requires and ends by checking that it can be submitted. Size,
    // nature and payment keep their defaults unless a test changes them.
    void fill(const QString& recipientPhone = u"05 05 33 44 55"_s) {
        ChoiceRow* to = rowTitled(form->destinationRows(), u"Bouaké"_s);
        ASSERT_NE(to, nullptr);
        click(to);
        type(u"senderName"_s, u"Aya Konan"_s);
        type(u"senderPhone"_s, u"07 07 11 12 22"_s);
        type(u"recipientName"_s, u"Issa Bamba"_s);
        type(u"recipientPhone"_s, recipientPhone);
        ASSERT_TRUE(form->submitButton()->isEnabled());
    }
    // The registered sheet, once it is up.
    SheetLayout* registered(int timeoutMs = 10000) {
        if (!waitUntil([&] { return window->topSheet() != nullptr; }, timeoutMs))
            return nullptr;
        QTest::qWait(300);
        return qobject_cast<SheetLayout*>(window->topSheet()->content());
    }
    // An absent label gives an empty text, so the callers' check for four characters fails instead
    // of the test crashing.
    QString shownCode(SheetLayout* sheet) {
        auto* code = sheet->findChild<RichLabel*>(u"withdrawalCode"_s);
        return code ? code->text() : QString();
    }
    QJsonArray sms() { return office.control(u"/_standin/sms"_s)[u"sms"_s].toArray(); }
    // Takes a photo of a picture file made for the test.
    void takePhoto() {
        const QString picture = photoDir.filePath(u"colis.png"_s);
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(200, 120, 40));
        ASSERT_TRUE(photo.save(picture));
        // Replaces the file dialog with a picker that answers at once with the test's picture, and
        // keeps the previous one to put back.
        const PhotoPicker previous = setPhotoPicker(
            [picture](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return picture; });
        for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
            if (b->accessibleName() == u"Photo du colis"_s)
                click(b);
        const bool taken = waitUntil([&] { return form->draft().photo.has_value(); });
        // Put back before the assertion below: a failed ASSERT leaves the function at once, and
        // later tests would inherit this picker.
        setPhotoPicker(previous);
        ASSERT_TRUE(taken);
    }
    // The toast shown, unless it is on its way out.
    QString toastText() {
        SnackBar* t = window->toast();
        return t && !t->isLeaving() ? t->message() : QString();
    }

    QTemporaryDir photoDir;
    Office office;
    // Declared after the office and so destroyed before it, since the form works on the office's
    // scope.
    std::unique_ptr<TestWindow> window;
    ParcelFormScreen* form = nullptr;
};

// A stand-in of the test's own whose faults hit only the calls whose path `path` finds, `times`
// times.
OfficeOptions faultingOnce(const char* fault, const char* path, int times = 1) {
    // The path is a pattern, so its anchors matter: "^/v1/ops/parcels$" hits the registration and
    // leaves a longer path such as a photo's alone. With times at 2, the third matching call is
    // answered normally.
    return {.matricule = u"ADJ-M01"_s,
            .pin = u"5814"_s,
            .ownServer = true,
            .serverOptions = {QString::fromLatin1(fault), u"1"_s, u"--fault-path"_s,
                              QString::fromLatin1(path), u"--fault-limit"_s,
                              QString::number(times)}};
}

TEST_F(Registration, WithPhotoLabelAndReceiptOnTheSerialPrinter) {
    // Created before anything is printed, so that the print runs land in its record instead of on
    // a real port.
    FakePowerShell ps;
    run(office.prefs->setString(u"raw_printer_id"_s, u"COM6"_s));
    run(office.prefs->setString(u"paper"_s, u"58"_s));

    const qint64 parcels = count(office, u"parcels"_s);
    open();
    fill();
    click(rowTitled(form->sizeRows(), u"Moyen"_s));
    takePhoto();
    // The size is shown in whole Ko of 1024 bytes, rounded to the nearest: 20000 bytes is 19.53,
    // shown as 20.
    EXPECT_TRUE(showsText(
        form, u"Photo prise · "_s +
                  QString::number(std::lround(form->draft().photo->size() / 1024.0)) + u" Ko"_s));
    window->shoot(u"parcel-form-filled.png"_s);
    office.mark();
    click(form->submitButton());
    SheetLayout* sheet = registered();
    ASSERT_NE(sheet, nullptr);
    window->shoot(u"parcel-registered.png"_s);
    EXPECT_FALSE(form->busy());
    EXPECT_EQ(count(office, u"parcels"_s), parcels + 1);

    const QList<QJsonObject> posts = callsTo(office, u"POST"_s, u"/v1/ops/parcels"_s);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_FALSE(posts[0][u"idempotencyKey"_s].toString().isEmpty());
    // Compares the exact body. The phones have lost their spaces, the fields left blank are not
    // sent at all, and the payment and method are the form's defaults. The size is absent from
    // those defaults because the test chose Moyen.
    EXPECT_EQ(
        posts[0][u"body"_s].toString(),
        uR"({"toStationId":"st-bke","size":"MOYEN","nature":"Carton","senderName":"Aya Konan",)"
        uR"("senderPhone":"0707111222","recipientName":"Issa Bamba","recipientPhone":)"
        uR"("0505334455","payment":"PORT_PAYE","method":"CASH"})"_s);

    // The withdrawal code on the sheet is the one the recipient got by SMS.
    const QJsonObject text = sms().last().toObject();
    EXPECT_EQ(text[u"to"_s].toString(), u"0505334455"_s);
    const QString code = shownCode(sheet);
    ASSERT_EQ(code.size(), 4);
    EXPECT_TRUE(text[u"text"_s].toString().contains(u"Code de retrait : "_s + code));
    // The subtitle starts with the parcel's code, followed by " · " and more; the first section is
    // the code alone.
    const QString parcelCode = sheet->subtitleLabel()->text().section(u" · "_s, 0, 0);
    EXPECT_TRUE(text[u"text"_s].toString().contains(parcelCode));
    const Parcel stored = run(office.repo()->parcel(parcelCode));
    EXPECT_TRUE(stored.hasPhoto);
    const QImage uploaded = QImage::fromData(run(office.repo()->parcelPhoto(stored.id)));
    // The picture taken was 1600 by 1200: it is reduced before it is sent and keeps its 4:3 shape.
    EXPECT_EQ(uploaded.size(), QSize(640, 480));

    // Both documents go to the serial printer; the label's QR code reads back as the code, the
    // receipt is that parcel's receipt with its withdrawal code.
    click(findButton(sheet, u"Reçu expéditeur"_s));
    click(findButton(sheet, u"Imprimer l’étiquette"_s));
    // A run is complete once its chunks cover its bytes.
    const auto written = [&] {
        const QList<PowerShellRun> all = ps.runs();
        if (all.size() != 2)
            return false;
        for (const PowerShellRun& r : all) {
            qsizetype sum = 0;
            for (int n : r.chunks)
                sum += n;
            // The test for empty bytes matters: a run with no bytes and no chunks would otherwise
            // look complete, 0 being equal to 0. Chunks of 512, 512 and 76 complete a run of 1100
            // bytes.
            if (!r.hasBytes || r.bytes.isEmpty() || sum != r.bytes.size())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(written, 15000));
    // Neither the direct route nor the print dialog was used alongside the serial port.
    EXPECT_EQ(office.printing->directs.size() + office.printing->dialogs.size(), 0);
    Parcel printed = stored;
    // The receipt carries the withdrawal code, so the copy is given the one shown on the sheet
    // before the expected receipt is built.
    printed.withdrawalCode = code;
    const TicketPrinter printer = office.scope.read(ticketPrinterProvider);
    const QByteArray receiptPdf = run(printer.parcelReceiptPdf(printed));
    EXPECT_TRUE(inOrder(run(PdfPages::open(receiptPdf))->text(0),
                        {parcelCode, u"CODE DE RETRAIT"_s, code}));
    const QList<PowerShellRun> runs = ps.runs();
    // Painted straight to the printer's dots, as its PDF lays it out.
    const QByteArray expectedReceipt =
        rollToEscPos(run(printer.parcelReceipt(printed)), PaperWidth(PaperWidth::mm58).dots(), 58);
    bool receiptSeen = false, labelSeen = false;
    for (const PowerShellRun& r : runs) {
        EXPECT_EQ(r.port, u"COM6"_s);
        const DecodedStream stream = decodeEscPos(r.bytes);
        // 48 bytes of 8 dots make 384 dots, the width passed to paperOf() for this 58 mm paper.
        EXPECT_EQ(stream.rowBytes, 48);
        const QStringList qr = readQrCodes(paperOf(stream, 384));
        // The receipt is known by its exact bytes and the label by its QR code. The else keeps one
        // run from counting as both.
        if (r.bytes == expectedReceipt)
            receiptSeen = true;
        else if (qr == QStringList{parcelCode})
            labelSeen = true;
        paperOf(stream, 384)
            .save(QStringLiteral(OVRA_TEST_OUTPUT_DIR "/parcel-print-%1.png")
                      .arg(receiptSeen && !labelSeen ? u"receipt"_s : u"label"_s));
    }
    EXPECT_TRUE(receiptSeen);
    EXPECT_TRUE(labelSeen);

    // Closing the sheet leads to the new parcel's own page.
    click(findButton(sheet, u"Terminé"_s));
    ASSERT_TRUE(waitUntil([&] { return office.navigator->last() == loc::parcel(parcelCode); }));
}

// Two answers lost: Qt resends a POST once by itself when a reused connection closes without
// an answer (under the same key), so the agent hears of the loss whichever road it took.
class LostRegistration : public Registration {
protected:
    LostRegistration()
        : Registration(faultingOnce("--drop-after-commit", "^/v1/ops/parcels$", 2)) {}
};

TEST_F(LostRegistration, TheRetryUnderTheSameKeyEndsInOneParcel) {
    const qint64 parcels = count(office, u"parcels"_s);
    // Texts and cash movements are counted as well as parcels: a retry that registered again would
    // also send a second code and take the money twice.
    const qint64 texts = count(office, u"sms"_s);
    const qint64 cash = count(office, u"cashEntries"_s);
    open();
    fill();
    office.mark();
    // A double tap is one registration: the form is read-only while it runs.
    click(form->submitButton());
    click(form->submitButton());
    int lost = 0;
    // Two answers are dropped, but the number of taps needed varies. If Qt resends the first POST,
    // one tap uses up both drops and the second succeeds. If it does not, two taps fail and the
    // third succeeds. Either way the server sees at least three calls.
    for (int tap = 0; tap < 3 && window->topSheet() == nullptr; ++tap) {
        if (tap > 0)
            click(form->submitButton());
        // Either outcome ends the wait: the sheet on success, a toast on a loss.
        ASSERT_TRUE(waitUntil(
            [&] { return window->topSheet() != nullptr || !toastText().isEmpty(); }, 15000));
        if (window->topSheet())
            break;
        ++lost;
        EXPECT_EQ(toastText(), u"Pas de connexion au serveur. Vérifiez internet puis réessayez."_s);
        EXPECT_FALSE(form->busy());
        EXPECT_FALSE(form->idempotencyKey().isEmpty());
        // The server has it, although the counter never heard.
        EXPECT_EQ(count(office, u"parcels"_s), parcels + 1);
        // Sends the toast away so that toastText() is empty again; the next round would otherwise
        // take this message for a new loss.
        window->toast()->leave();
    }
    EXPECT_GE(lost, 1);
    SheetLayout* sheet = registered();
    ASSERT_NE(sheet, nullptr);
    const QList<QJsonObject> posts = callsTo(office, u"POST"_s, u"/v1/ops/parcels"_s);
    ASSERT_GE(posts.size(), 3);
    int dropped = 0;
    for (const QJsonObject& p : posts) {
        // The same key on each call is what lets the server recognise the retry and answer with
        // the parcel it already holds.
        EXPECT_EQ(p[u"idempotencyKey"_s], posts[0][u"idempotencyKey"_s]);
        dropped += p[u"dropped"_s].toBool() ? 1 : 0;
    }
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(count(office, u"parcels"_s), parcels + 1);
    EXPECT_EQ(count(office, u"sms"_s), texts + 1);
    EXPECT_EQ(count(office, u"cashEntries"_s), cash + 1);
    // The code shown is the one the recipient got.
    EXPECT_TRUE(sms().last().toObject()[u"text"_s].toString().contains(shownCode(sheet)));
    // The key is dropped after a success, so the next parcel cannot be taken for a repeat of this
    // one.
    EXPECT_TRUE(form->idempotencyKey().isEmpty());
}

// The parcel is stored but the answer to it cannot be read. This happens once, so a single retry
// is enough.
class UnreadableRegistration : public Registration {
protected:
    UnreadableRegistration()
        : Registration(faultingOnce("--garble-after-commit", "^/v1/ops/parcels$")) {}
};

TEST_F(UnreadableRegistration, ClearsBusyKeepsTheKeyAndTheRetryShowsTheParcel) {
    const qint64 parcels = count(office, u"parcels"_s);
    open();
    fill();
    office.mark();
    click(form->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !toastText().isEmpty(); }));
    EXPECT_FALSE(form->busy());
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // The key has to survive the failure: a retry under a new one would register a second parcel.
    EXPECT_FALSE(form->idempotencyKey().isEmpty());
    click(form->submitButton());
    SheetLayout* sheet = registered();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shownCode(sheet).size(), 4);
    EXPECT_EQ(count(office, u"parcels"_s), parcels + 1);
    const QList<QJsonObject> posts = callsTo(office, u"POST"_s, u"/v1/ops/parcels"_s);
    // An answer did arrive, though unreadable, so Qt has no reason to resend: two taps make
    // exactly two calls.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0][u"idempotencyKey"_s], posts[1][u"idempotencyKey"_s]);
}

// The pattern matches the photo's upload and not the registration itself, so the parcel's own
// answer, with its code, comes through intact.
class UnreadablePhotoAnswer : public Registration {
protected:
    UnreadablePhotoAnswer()
        : Registration(faultingOnce("--garble-after-commit", "/photo$")) {}
};

// A photo that fails must not hide the sheet: the parcel is already registered and its code
// already sent, so the agent gets both the warning and the code.
TEST_F(UnreadablePhotoAnswer, TheParcelIsShownWithItsCodeAfterTheToast) {
    open();
    fill();
    takePhoto();
    click(form->submitButton());
    SheetLayout* sheet = registered();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(toastText(), u"Colis enregistré, mais la photo n’a pas pu être envoyée."_s);
    EXPECT_FALSE(form->busy());
    const QString code = shownCode(sheet);
    ASSERT_EQ(code.size(), 4);
    EXPECT_TRUE(sms().last().toObject()[u"text"_s].toString().contains(code));
    // Read before the sheet closes and goes.
    const QString parcelCode = sheet->subtitleLabel()->text().section(u" · "_s, 0, 0);
    click(findButton(sheet, u"Terminé"_s));
    ASSERT_TRUE(waitUntil([&] { return office.navigator->last() == loc::parcel(parcelCode); }));
}

} // namespace

namespace {

TEST_F(Registration, ScreensInEachLayoutAndTheme) {
    // Makes a new form on each call and waits for the destinations, so the pictures show a form
    // ready to fill. The destination is set directly on the form, with bouake()'s prices, once the
    // server's list is seen to contain it.
    const auto build = [&]() -> QWidget* {
        auto* f = new ParcelFormScreen(office.scope);
        waitUntil([&] { return !f->destinationRows().isEmpty(); });
        for (const ChoiceRow* r : f->destinationRows())
            if (r->titleLabel()->text() == u"Bouaké"_s)
                f->chooseDestination(bouake());
        return f;
    };
    shootEach(u"parcel-form"_s, build, 1400);
    // The first destination has the focus, and the button that registers is a whole button.
    for (int width : {360, 720, 900, 1280, 1440}) {
        TestWindow w(width, 900);
        auto* f = new ParcelFormScreen(office.scope);
        w.setContent(f);
        ASSERT_TRUE(waitUntil([&] { return !f->destinationRows().isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return f->destinationRows().first()->hasFocus(); })) << width;
        // The style is applied before the size hint is read; an unpolished button could report a
        // size for other fonts and margins.
        f->submitButton()->ensurePolished();
        // A button narrower than its hint would cut off its words.
        EXPECT_GE(f->submitButton()->width(), f->submitButton()->sizeHint().width()) << width;
        EXPECT_GT(f->field(u"senderPhone"_s)->width(), 120) << width;
    }
}

} // namespace
