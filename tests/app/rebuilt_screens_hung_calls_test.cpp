// The rebuilt screens while a money or cargo call hangs on the stand-in: nothing typed meanwhile
// reaches what went, and the failure ends in a state the screen shows.

#include "rebuilt_screens_keys.h"

namespace ovra::test::keys {
namespace {

// ---- While a money or cargo call hangs ----------------------------------------------------

struct CallCase {
    const char* name;
    DemoAgent agent;
    // The call, as the stand-in is armed for it.
    QString method;
    QString path;
    // Opens the screen, fills in what the call carries and returns what sends it.
    std::function<QWidget*(AppFrame&)> prepare;
    // The fields whose values the call carries, and those values as typed first.
    std::function<QList<QLineEdit*>(AppFrame&)> fields;
    QStringList typed;
    // The screen says how the call ended once the server let it fall: what went, a message, a
    // retry, or what the server was found to hold.
    std::function<bool(AppFrame&)> ended;
    // The fields are held as they went while it runs; a scan field is free at once for the
    // next code instead, and only what was read before the Enter goes.
    bool held = true;
    // Enter in the returned widget sends, rather than a click on it.
    bool byEnter = false;
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

QString toastText(AppFrame& f) {
    ui::SnackBar* t = hostOf(f)->currentToast();
    return t && !t->isLeaving() ? t->message() : QString();
}

template <class T>
T* pageAs(AppFrame& f) {
    return qobject_cast<T*>(f.page());
}

bool noticeShown(ui::AttemptNotice* n) {
    return n && n->isVisible();
}

const CallCase kCalls[] = {
    {"sale",
     agents::guichetOpen,
     u"POST"_s,
     u"/v1/ops/sales"_s,
     [](AppFrame& f) -> QWidget* {
         SaleScreen* s = openSale(f);
         if (!s)
             return nullptr;
         s->form()->nameField()->setText(u"Awa Traoré"_s);
         s->form()->phoneField()->setText(u"0707080910"_s);
         return waitUntil([&] { return s->form()->canSell(); }) ? s->form()->sellButton() : nullptr;
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         SaleFormView* form = pageAs<SaleScreen>(f)->form();
         return {form->nameField()->lineEdit(), form->phoneField()->lineEdit()};
     },
     {u"Awa Traoré"_s, u"0707080910"_s},
     [](AppFrame& f) {
         SaleScreen* s = pageAs<SaleScreen>(f);
         return s && !s->flow()->busy() &&
                (noticeShown(s->form()->attemptNotice()) || topContent(f) != nullptr);
     }},
    {"cashExpense",
     agents::guichetOpen,
     u"POST"_s,
     u"/v1/ops/cash/expenses"_s,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Dépense"_s);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Dépense"_s));
         auto* form = sheetWith<ExpenseForm>(f);
         if (!form)
             return nullptr;
         form->amountField()->setText(u"3500"_s);
         form->reasonField()->setText(u"Péage de Singrobo"_s);
         return form->saveButton();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         auto* form = inSheet<ExpenseForm>(f);
         if (!form)
             return {};
         return {form->amountField()->lineEdit(), form->reasonField()->lineEdit()};
     },
     {u"3500"_s, u"Péage de Singrobo"_s},
     [](AppFrame& f) {
         auto* form = inSheet<ExpenseForm>(f);
         if (form)
             return !form->isBusy() && noticeShown(form->attemptNotice());
         // Found recorded: the sheet ended as for a success.
         return toastText(f).startsWith(u"Dépense de "_s);
     }},
    {"cashOpening",
     agents::guichet,
     u"POST"_s,
     u"/v1/ops/cash/open"_s,
     [](AppFrame& f) -> QWidget* {
         CashScreen* s = openCash(f, u"Ouvrir la caisse"_s);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s->header(), u"Ouvrir la caisse"_s));
         auto* form = sheetWith<OpenCashForm>(f);
         if (!form)
             return nullptr;
         form->amountField()->setText(u"25000"_s);
         return form->openButton();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         auto* form = inSheet<OpenCashForm>(f);
         if (!form)
             return {};
         return {form->amountField()->lineEdit()};
     },
     {u"25000"_s},
     [](AppFrame& f) {
         auto* form = inSheet<OpenCashForm>(f);
         if (form)
             return !form->isBusy() && noticeShown(form->attemptNotice());
         // Found open: the dialog ended and the screen shows the drawer open.
         CashScreen* s = pageAs<CashScreen>(f);
         return s && s->shownSession().has_value();
     }},
    {"parcelDelivery",
     agents::courrier,
     u"POST"_s,
     u"/v1/ops/parcels/CL-W9M3FX/deliver"_s,
     [](AppFrame& f) -> QWidget* {
         const QString code = withdrawalCode(u"CL-W9M3FX"_s);
         ParcelDetailScreen* s = openParcel(f);
         if (!s)
             return nullptr;
         openWith(f, shownButton(s, u"Remettre au destinataire"_s));
         QWidget* sheet = topContent(f);
         if (!sheet)
             return nullptr;
         sheet->findChild<ui::TextField*>(u"withdrawalCode"_s)->setText(code);
         sheet->findChild<ui::TextField*>(u"receiverName"_s)->setText(u"Yao Konan"_s);
         sheet->findChild<ui::TextField*>(u"idNumber"_s)->setText(u"CI0012345"_s);
         return shownButton(sheet, u"Encaisser et remettre"_s);
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         QList<QLineEdit*> out;
         if (QWidget* sheet = topContent(f))
             for (const QString& name : {u"withdrawalCode"_s, u"receiverName"_s, u"idNumber"_s})
                 if (auto* field = sheet->findChild<ui::TextField*>(name))
                     out.append(field->lineEdit());
         return out;
     },
     {u"Yao Konan"_s, u"CI0012345"_s},
     [](AppFrame& f) {
         QWidget* sheet = topContent(f);
         if (sheet && sheet->findChild<ui::TextField*>(u"withdrawalCode"_s)) {
             auto* error = sheet->findChild<QWidget*>(u"deliverError"_s);
             return (error && error->isVisible()) ||
                    noticeShown(sheet->findChild<ui::AttemptNotice*>());
         }
         return toastText(f) == u"Colis remis à son destinataire."_s;
     }},
    {"holdRegistration",
     agents::bagagiste,
     u"POST"_s,
     u"/v1/ops/cargo/batch"_s,
     [](AppFrame& f) -> QWidget* {
         HoldScreen* s = openHold(f);
         return s && draftHoldLine(f, s) ? s->registerButton() : nullptr;
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         HoldScreen* s = pageAs<HoldScreen>(f);
         return {s->ownerField()->lineEdit(), s->phoneField()->lineEdit()};
     },
     {u"Kouadio Brou"_s, u"0708091011"_s},
     [](AppFrame& f) {
         HoldScreen* s = pageAs<HoldScreen>(f);
         if (!s || s->submitting())
             return false;
         // Unanswered, it went to the outbox under its keys; else it shows as it went.
         return noticeShown(s->attemptNotice()) || toastText(f).startsWith(u"Hors ligne"_s);
     }},
    // A coach's parcel received at the counter it comes to, from its page.
    {"parcelReceiving",
     agents::courrier,
     u"POST"_s,
     u"/v1/ops/parcels/receive"_s,
     [](AppFrame& f) -> QWidget* {
         auto* detail =
             opened<ParcelDetailScreen>(f, loc::parcel(u"CL-7GW3PK"_s), [](ParcelDetailScreen* s) {
                 return shownButton(s, u"Réceptionner (scan)"_s);
             });
         if (!detail)
             return nullptr;
         click(shownButton(detail, u"Réceptionner (scan)"_s));
         ParcelReceiveScreen* s = nullptr;
         if (!waitUntil([&] {
                 s = pageAs<ParcelReceiveScreen>(f);
                 return s && s->scanBar()->isVisible();
             }))
             return nullptr;
         drainEvents(5);
         s->scanBar()->field()->setText(u"CL-7GW3PK"_s);
         return s->scanBar()->field()->lineEdit();
     },
     [](AppFrame& f) -> QList<QLineEdit*> {
         return {pageAs<ParcelReceiveScreen>(f)->scanBar()->field()->lineEdit()};
     },
     {u"CL-7GW3PK"_s},
     [](AppFrame& f) {
         ParcelReceiveScreen* s = pageAs<ParcelReceiveScreen>(f);
         return s && !s->busy() && hostOf(f)->currentToast() &&
                hostOf(f)->currentToast()->isError();
     },
     false,
     true},
};

class RebuiltScreenHangingCall : public testing::TestWithParam<CallCase> {};

TEST_P(RebuiltScreenHangingCall, KeepsWhatWentThenShowsHowItEnded) {
    const CallCase& c = GetParam();
    AppFrame f(sharedStandin(), {1280, 900});
    f.control(u"/_standin/reset"_s, {});
    ASSERT_TRUE(f.signIn(c.agent));
    QWidget* send = c.prepare(f);
    ASSERT_NE(send, nullptr) << "not ready";
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return !hostOf(f)->isShielding(); }, 2000));
    f.control(u"/_standin/arm"_s, {{u"method"_s, c.method},
                                   {u"path"_s, c.path},
                                   {u"fault"_s, u"hang"_s},
                                   {u"holdMs"_s, 1500}});
    const qint64 mark = sharedStandin().lastRequest();
    const QString pathEnd = c.path.mid(3);
    if (c.byEnter)
        QTest::keyClick(send, Qt::Key_Return);
    else
        click(send);
    ASSERT_TRUE(waitUntil([&] { return !callsSince(mark, c.method, pathEnd).isEmpty(); }));

    // The agent goes on typing while the server is silent.
    const QList<QLineEdit*> fields = c.fields(f);
    ASSERT_FALSE(fields.isEmpty());
    QStringList before;
    QStringList edited;
    for (QLineEdit* e : fields) {
        before.append(e->text());
        edited.append(e->text().mid(1) + u"77"_s);
        e->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(e, Qt::Key_End);
        QTest::keyClicks(e, u"77"_s);
        QTest::keyClick(e, Qt::Key_Home);
        QTest::keyClick(e, Qt::Key_Delete);
    }
    drainEvents();
    QStringList after;
    for (QLineEdit* e : fields)
        after.append(e->text());
    if (c.held) {
        EXPECT_EQ(after.join(u" | "_s).toStdString(), before.join(u" | "_s).toStdString())
            << "a field the call carries took an edit while it ran";
    }

    EXPECT_TRUE(waitUntil([&] { return c.ended(f); }, 15000)) << "no end shown";
    drainEvents(10);
    const QList<QJsonObject> sent = callsSince(mark, c.method, pathEnd);
    ASSERT_FALSE(sent.isEmpty());
    // Nothing typed meanwhile reached what went (nor what may go again under its keys).
    for (const QJsonObject& call : sent) {
        const QString body = call[u"body"_s].toString();
        for (const QString& t : c.typed)
            EXPECT_TRUE(body.contains(t)) << body.toStdString();
        for (const QString& t : edited)
            EXPECT_FALSE(body.contains(t)) << body.toStdString();
    }
    // Sent again only as that same attempt, under its key (the outbox's replay of a sale).
    for (const QJsonObject& call : sent) {
        const QString key = call[u"idempotencyKey"_s].toString();
        EXPECT_TRUE(sent.size() == 1 ||
                    (!key.isEmpty() && key == sent[0][u"idempotencyKey"_s].toString()))
            << "sent again behind the agent's back";
    }
    hostOf(f)->closeAll();
    f.control(u"/_standin/reset"_s, {});
}

INSTANTIATE_TEST_SUITE_P(, RebuiltScreenHangingCall, testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ovra::test::keys
