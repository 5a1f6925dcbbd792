/*
 * Looks up bookings by code or phone, shows a card for each one found, and lets the agent collect
 * the balance or reprint the tickets. search() stores the results and renderResults() builds the
 * cards, while the payment method, key and pending collection of a booking sit in a
 * BookingCardState that the screen keeps by id and shares with the card. Card buttons call back
 * into the screen, which checks that state and starts a coroutine holding it, so cards can be
 * rebuilt while a request runs. A collection keeps its idempotency key while its outcome is
 * unknown, so a resend goes out as the same collection.
 */
#include "features/sales/bookings_screen.h"

#include "core/api/api_error.h"
#include "core/api/api_path.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/identifiers.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/ticket_providers.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/divider.h"
#include "core/widgets/flow_layout.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/departures/open_cash_dialog.h"
#include "features/sales/receipt_sheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

// ---- Repository ----------------------------------------------------------------------------

BookingsRepository::BookingsRepository(std::shared_ptr<OpsRepository> ops)
    : m_ops(std::move(ops)) {}

// `text` is taken by value because the coroutine suspends: a reference to the caller's string
// could dangle by the time it resumes.
QCoro::Task<QList<OnlineBooking>> BookingsRepository::findBookings(QString text) const {
    Query query;
    query.append({u"q"_s, text});
    const QJsonArray answer = co_await m_ops->api->get<QJsonArray>(u"/ops/reservations"_s, query);
    QList<OnlineBooking> out;
    for (auto&& b : json::mapObjects(
             answer, QString(), [](const QJsonObject& o) { return OnlineBooking::fromJson(o); }))
        out.push_back(std::move(b));
    co_return out;
}

// Builds the request without sending it, so that the caller can hold on to it and send the same
// path, body and key again. The key must change only when a different collection is meant.
Attempt BookingsRepository::collectionAttempt(const QString& id, PayMethod method, qint64 amount,
                                              const QString& idempotencyKey) {
    auto body = json::Ordered::object();
    body.add(u"method"_s, method.code()).add(u"amount"_s, amount);
    return Attempt(apiPath(u"/ops/reservations/{}/collect", id), body, idempotencyKey,
                   Attempt::Replay::recognised);
}

namespace {
// Shared by both collectBooking() overloads, so a first send and a resend read the answer in the
// same way.
QList<Receipt> readReceipts(const QJsonArray& answer) {
    QList<Receipt> out;
    for (auto&& r : json::mapObjects(answer, QString(),
                                     [](const QJsonObject& o) { return Receipt::fromJson(o); }))
        out.push_back(std::move(r));
    return out;
}
} // namespace

// Sends an attempt the caller keeps; collectBalance() uses this overload so that it can repeat the
// attempt after a lost answer.
QCoro::Task<QList<Receipt>> BookingsRepository::collectBooking(Attempt collection) const {
    co_return co_await collection.send<QList<Receipt>, QJsonArray>(*m_ops->api, &readReceipts);
}

// Builds and posts in one go. The attempt is not kept, so a caller wanting to retry must pass the
// same arguments and key again.
QCoro::Task<QList<Receipt>> BookingsRepository::collectBooking(QString id, PayMethod method,
                                                               qint64 amount,
                                                               QString idempotencyKey) const {
    co_return readReceipts(co_await collectionAttempt(id, method, amount, idempotencyKey)
                               .post<QJsonArray>(*m_ops->api));
}

// ---- Status --------------------------------------------------------------------------------

bool isCollectable(const OnlineBooking& b) {
    // Both conditions count: a "RESERVEE" booking with a balance of 0 has nothing to collect, and
    // a balance on any other status is not collected here.
    return (b.status == u"BLOQUEE"_s || b.status == u"RESERVEE"_s) && b.balance >= 1;
}

bool isReprintable(const OnlineBooking& b) {
    return b.status == u"SOLDEE"_s || b.status == u"EMBARQUEE"_s;
}

BookingStatusLook bookingStatusLook(const OnlineBooking& b) {
    // The two unpaid statuses draw attention only while money can be collected: "RESERVEE" with a
    // balance of 2000 is a warning, with 0 it is neutral.
    const Tone owed = isCollectable(b) ? Tone::warning : Tone::neutral;
    if (b.status == u"BLOQUEE"_s)
        return {u"Place bloquée, rien payé"_s, owed};
    if (b.status == u"RESERVEE"_s)
        return {u"Réservé, reste à payer"_s, owed};
    if (b.status == u"SOLDEE"_s)
        return {u"Payé"_s, Tone::success};
    if (b.status == u"EMBARQUEE"_s)
        return {u"Monté dans le car"_s, Tone::neutral};
    // A status not known here is shown as the server sent it.
    return {b.status, Tone::neutral};
}

namespace {

// The seat number in its small bordered box.
class BookedSeatBox : public ThemedWidget {
public:
    explicit BookedSeatBox(QString seat)
        : m_seat(std::move(seat)) {
        setFixedSize(40, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppContext ctx(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel border on pixel centres, so it is drawn sharp and
        // is not clipped at the widget's edge.
        drawRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8,
                       ctx.colors().surfaceSubtle, ctx.colors().border, 1);
        drawTextLine(p, QRectF(rect()), m_seat, Tnum::tnum(ctx.text().labelLarge), Qt::AlignHCenter,
                     ctx.colors().text);
    }

private:
    QString m_seat;
};

QString departureTitle(const OnlineBooking& b) {
    // The departure number is optional; without it the title just says "Départ".
    const QString number = b.number ? u"Départ "_s + QString::number(*b.number) : u"Départ"_s;
    return b.code + u" · "_s + number + u" de "_s + format::time(b.departureAt);
}

// One ticket: its sheet to print from; several: printed one after the other.
QCoro::Task<> printAll(QWidget* context, state::ProviderScope& scope, QList<Receipt> receipts) {
    // An empty list is not a single ticket either, so it goes on to printTickets().
    if (receipts.size() == 1) {
        co_await showReceipt(context, scope, receipts.first());
        co_return;
    }
    co_await printTickets(context, scope, std::move(receipts));
}

// The collection runs on after its card, or even its page, is gone: once the server took the
// money the agent is told and gets the tickets over whatever of the window is left.
QCoro::Task<> collectBalance(QPointer<BookingsScreen> screen, QPointer<state::ProviderScope> scope,
                             std::shared_ptr<BookingCardState> st, std::function<void()> sync) {
    // Taken before the first suspension, while the screen surely exists: it is the fallback parent
    // for the toast and the tickets if the page closes meanwhile.
    const QPointer<QWidget> window(screen->window());
    const QString id = st->booking.id;
    const BookingsRepository repo(scope->read(opsRepositoryProvider));
    // The reference stays valid across suspensions because `st` is a shared pointer held by this
    // coroutine, even if the screen drops its own.
    PendingAttempt<SentCollection>& attempt = st->attempt;
    // An unresolved attempt is sent again as it stands; the loop below then finds it non-empty and
    // does not build a new one from the current balance.
    if (attempt.unresolved())
        attempt.resend();
    st->busy = true;
    sync();
    // Exceptions are stored and dealt with after the handlers, because C++ does not allow co_await
    // inside a catch block and the card must be unlocked before anything is rethrown.
    std::exception_ptr unexpected;
    // One pass is one send. Only a cash session opened after a refusal leads to another pass;
    // every other outcome breaks out.
    for (;;) {
        // Made at its first send (the balance as shown), and sent as it went from then on.
        if (attempt.isEmpty())
            attempt.start({st->method, st->booking.balance},
                          BookingsRepository::collectionAttempt(id, st->method, st->booking.balance,
                                                                st->key));
        // The amount comes from what was sent, not from the booking: a new search may have
        // replaced st->booking since. If 5000 was sent and the balance now reads 0, the toast must
        // still say 5000.
        const qint64 amount = attempt.sent().amount;
        std::optional<QList<Receipt>> receipts;
        std::optional<ApiError> refused;
        try {
            receipts = co_await repo.collectBooking(attempt.attempt());
        } catch (const ApiError& e) {
            refused = e;
        } catch (...) {
            // Any other exception also leaves the loop, but the attempt is told first so that its
            // state reflects the failure.
            attempt.failedUnexpectedly();
            unexpected = std::current_exception();
            break;
        }
        if (receipts) {
            attempt.settle();
            // This collection is finished, so a later one on the same booking must not reuse its
            // key.
            st->key = newKey();
            // The cash figures, the report and the departures may all have changed with this
            // payment, so their cached values are dropped before the agent sees the confirmation.
            if (scope) {
                scope->invalidate(cashProvider);
                scope->invalidate(cashEntriesProvider);
                scope->invalidate(reportProvider);
                scope->invalidate(departuresProvider);
            }
            // The page is preferred as parent, then its window. With both gone there is nowhere to
            // show anything, and the payment stands without a toast or tickets.
            QWidget* context = screen ? static_cast<QWidget*>(screen) : window.data();
            if (context && scope) {
                toast(context, format::money(amount) + u" encaissés · "_s +
                                   QString::number(receipts->size()) + u" ticket(s)"_s);
                co_await printAll(context, *scope, *receipts);
            }
            // Checked again because the page can close while the tickets are shown. The search
            // reloads the booking, whose card then offers a reprint if the server reports it as
            // paid.
            if (screen)
                co_await screen->search();
            break;
        }
        qCWarning(lcUi).noquote() << "collect booking refused:" << refused->toString();
        // No answer, a 5xx, an unreadable one: the money may be taken, the same collection
        // goes again under its key. A refusal: the next one is another, under a new key.
        const SentCollection tried = attempt.sent();
        // failed() tells an unknown outcome from a refusal. What was sent is copied just before,
        // because the cash session branch needs it after the attempt has been updated.
        const bool unknown = attempt.failed(*refused);
        // Without the page or the scope there is no card to correct and no dialog to open, so the
        // failure is only logged.
        if (!screen || !scope)
            break;
        // This refusal can be cured on the spot: the agent opens a cash session and the collection
        // goes again. If the dialog is closed without opening one, the loop ends without a toast
        // and the key is left as it was.
        if (refused->code() == errc::noOpenCashSession) {
            const bool opened = co_await showOpenCashDialog(screen, *scope);
            if (!opened || !screen || !scope)
                break;
            // The same key, method and amount.
            attempt.start(tried, BookingsRepository::collectionAttempt(id, tried.method,
                                                                       tried.amount, st->key));
            continue;
        }
        // The key is replaced only after a definite refusal. After an unknown outcome a new key
        // would turn the retry into a second collection.
        if (!unknown)
            st->key = newKey();
        toast(screen, refused->message(), true);
        break;
    }
    // Must precede sync(), which reads it to enable the buttons. It is reset even without the
    // page, since the state is shared.
    st->busy = false;
    if (screen)
        sync();
    // Rethrown last, so an unexpected error cannot leave the card locked as busy.
    if (unexpected)
        std::rethrow_exception(unexpected);
}

QCoro::Task<> reprintBooking(QPointer<BookingsScreen> screen, QPointer<state::ProviderScope> scope,
                             std::shared_ptr<BookingCardState> st, std::function<void()> sync) {
    const QString id = st->booking.id;
    const std::shared_ptr<OpsRepository> repo = scope->read(opsRepositoryProvider);
    st->busy = true;
    sync();
    std::exception_ptr unexpected;
    try {
        // Unlike a collection, a reprint takes no money, so its tickets are simply dropped if the
        // page has closed by the time they arrive.
        const QList<Receipt> receipts = co_await repo->reprint(id, std::nullopt);
        if (screen && scope)
            co_await printAll(screen, *scope, receipts);
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << "reprint booking refused:" << e.toString();
        if (screen)
            toast(screen, e.message(), true);
    } catch (...) {
        unexpected = std::current_exception();
    }
    // Same ending as in collectBalance(): unlock, refresh the cards, and only then rethrow.
    st->busy = false;
    if (screen)
        sync();
    if (unexpected)
        std::rethrow_exception(unexpected);
}

} // namespace

// ---- Card ----------------------------------------------------------------------------------

BookingCard::BookingCard(BookingsScreen* screen, std::shared_ptr<BookingCardState> state,
                         QWidget* parent)
    : ThemedWidget(parent)
    , m_screen(screen)
    , m_state(std::move(state)) {
    // The constructor decides which controls exist, from the booking and the attempt; sync() later
    // changes only their state. The layout class is read from the screen because renderResults()
    // makes the card before adding it to a layout.
    const OnlineBooking& b = m_state->booking;
    setObjectName(u"booking:"_s + b.id);
    const BookingStatusLook look = bookingStatusLook(b);
    m_badge = new StatusBadge(look.label, look.tone, true);
    // Narrow, the badge goes above the seats and leaves the title its width.
    const bool compact = AppContext(screen).compact();

    auto* body = new QWidget;
    auto* col = column(body, 8);
    if (compact) {
        col->addWidget(m_badge, 0, Qt::AlignLeft);
        col->addSpacing(4);
    }
    for (const OnlineBooking::BookedSeat& s : b.seats) {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        line->addWidget(new BookedSeatBox(s.seat), 0, Qt::AlignVCenter);
        auto* name = new RichLabel(s.name, TextLook(TextRole::bodyMedium).weight(500));
        name->setMaxLines(1);
        line->addWidget(name, 1, Qt::AlignVCenter);
        auto* destination = new RichLabel(s.destination, TextLook(TextRole::bodySmall));
        destination->setMaxLines(1);
        destination->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        line->addWidget(destination, 0, Qt::AlignVCenter);
        col->addLayout(line);
    }
    col->addSpacing(4);
    col->addWidget(new Divider);
    auto* amounts = new QVBoxLayout;
    amounts->setSpacing(0);
    auto* total = new KeyValue(u"Total"_s, format::money(b.totalAmount), 140);
    total->setObjectName(u"total"_s);
    amounts->addWidget(total);
    auto* paid = new KeyValue(u"Déjà payé"_s, format::money(b.paidAmount), 140);
    paid->setObjectName(u"paid"_s);
    amounts->addWidget(paid);
    col->addLayout(amounts);

    // An unresolved attempt keeps the collect controls even if a new search shows the booking as
    // no longer collectable, otherwise it could not be sent again. A booking that fits neither
    // branch gets no button, which is why sync() tests the pointers.
    if (isCollectable(b) || m_state->attempt.unresolved()) {
        m_notice = new AttemptNotice;
        col->addSpacing(4);
        col->addWidget(m_notice);
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        // m_chips is filled in the order of PayMethod::values(); sync() pairs the two by index.
        for (const PayMethod m : PayMethod::values()) {
            auto* chip = new ChoiceChip(m.label());
            chip->setObjectName(u"method:"_s + m.name());
            connect(chip, &QAbstractButton::clicked, this,
                    [this, m] { m_screen->setMethod(m_state->booking.id, m); });
            flow->addWidget(chip);
            m_chips.append(chip);
        }
        col->addSpacing(4);
        col->addWidget(chips);
        m_collect = filledButton(u"Encaisser "_s + format::money(b.balance) + u" et imprimer"_s,
                                 icons::printer);
        m_collect->setObjectName(u"collect"_s);
        // The card passes only the booking's id: the coroutine runs on the screen, so it does not
        // depend on this card, which a new search may replace midway.
        connect(m_collect, &QAbstractButton::clicked, this,
                [this] { spawn(m_screen->collect(m_state->booking.id)); });
        col->addSpacing(4);
        col->addWidget(m_collect);
    } else if (isReprintable(b)) {
        m_reprint = outlinedButton(b.seats.size() <= 1 ? u"Réimprimer le ticket"_s
                                                       : u"Réimprimer les tickets"_s,
                                   icons::printer);
        m_reprint->setObjectName(u"reprint"_s);
        connect(m_reprint, &QAbstractButton::clicked, this,
                [this] { spawn(m_screen->reprint(m_state->booking.id)); });
        col->addSpacing(4);
        col->addWidget(m_reprint, 0, Qt::AlignRight);
    }

    auto* l = column(this);
    QList<QWidget*> actions;
    // The badge has one place only: here in the panel's header, or at the top of the body when
    // compact.
    if (!compact)
        actions << m_badge;
    l->addWidget(new Panel({.title = departureTitle(b),
                            .subtitle = b.fromStation + u" · "_s + format::longDate(b.departureAt),
                            .actions = actions,
                            .child = body}));
    // A card can be built while its collection is running or unconfirmed, so it takes its first
    // look from the shared state too.
    sync();
}

void BookingCard::sync() {
    const bool busy = m_state->busy;
    const PendingAttempt<SentCollection>& attempt = m_state->attempt;
    // A collection the server has not confirmed shows as it went and cannot change.
    const bool locked = busy || attempt.unresolved();
    // While an attempt is shown, the chips reflect the method it was sent with, not the one stored
    // for the next collection.
    const PayMethod shown = attempt.shown() ? attempt.sent().method : m_state->method;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(PayMethod::values()[i] == shown);
        m_chips[i]->setEnabled(!locked);
    }
    if (m_notice) {
        if (attempt.shown())
            m_notice->set(u"Encaissement non confirmé par le serveur"_s,
                          {{u"Montant"_s, format::money(attempt.sent().amount)},
                           {u"Moyen"_s, attempt.sent().method.label()}},
                          AttemptNotice::statusOf(attempt));
        else
            m_notice->hide();
    }
    if (m_collect) {
        m_collect->setText(attempt.shown()
                               ? u"Renvoyer l’encaissement"_s
                               : u"Encaisser "_s + format::money(m_state->booking.balance) +
                                     u" et imprimer"_s);
        m_collect->setBusy(busy);
        // The button stays enabled for an unresolved attempt, unlike the chips: resending is the
        // one action left open.
        m_collect->setEnabled(!busy);
    }
    if (m_reprint)
        m_reprint->setEnabled(!busy);
}

// ---- Screen --------------------------------------------------------------------------------

BookingsScreen::BookingsScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"bookingsScreen"_s);
    m_query = new TextField(u"Code ou téléphone"_s, icons::search);
    m_query->setObjectName(u"query"_s);
    m_query->lineEdit()->setAccessibleName(u"Code ou téléphone"_s);
    m_query->lineEdit()->setInputMethodHints(Qt::ImhPreferUppercase);
    auto* end = new QWidget;
    auto* endRow = new QHBoxLayout(end);
    endRow->setContentsMargins(0, 0, 0, 0);
    m_go = new IconButton(icons::send, u"Rechercher"_s, IconButton::Size::small);
    m_go->setObjectName(u"go"_s);
    m_spinner = new Spinner(16, 2);
    endRow->addWidget(m_go, 0, Qt::AlignCenter);
    endRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    // The button and the spinner take turns in a box of fixed size, so the text field does not
    // change width when a search starts or ends.
    end->setFixedSize(m_go->sizeHint());
    m_query->setSuffix(end);
    // The button lets search() read the field itself, while submitting passes the text along; both
    // end in the same search.
    connect(m_go, &QAbstractButton::clicked, this, [this] { spawn(search()); });
    connect(m_query, &TextField::submitted, this, [this] { spawn(search(m_query->text())); });

    m_resultsBox = new QWidget;
    m_resultsBox->setObjectName(u"results"_s);
    column(m_resultsBox);

    auto* page = new PageScroll({.maxWidth = 960}, this);
    page->addWidget(new PageHeader(
        {.title = u"Retrouver un ticket"_s,
         .subtitle = u"Code du ticket (ex. 7KQ2M) ou téléphone du client : réimprimer un ticket "
                     u"perdu, encaisser une réservation."_s}));
    page->addSpacing(20);
    page->addWidget(new Panel({.child = m_query}));
    page->addSpacing(16);
    page->addWidget(m_resultsBox);
    auto* l = column(this);
    l->addWidget(page);
    showBusy();
}

void BookingsScreen::themeChanged() {
    // The cards take the layout class when made; their state lives on in the screen.
    const bool compact = AppContext(this).compact();
    // Only crossing the compact boundary rebuilds the cards; m_shownCompact holds the layout they
    // were made for. Other theme changes keep the widgets as they are.
    if (m_shown && compact != m_shownCompact)
        renderResults();
}

void BookingsScreen::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Focus is set at the first showing only, so returning to the page does not pull it away. The
    // zero timer waits for the event loop, and having the line edit as its context cancels it if
    // the field is destroyed first.
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_query->lineEdit(),
                           [edit = m_query->lineEdit()] { edit->setFocus(Qt::OtherFocusReason); });
    }
}

// Runs one search and publishes its outcome only if it is still the latest and the screen still
// exists. A failure keeps the earlier results in m_results behind the error panel.
QCoro::Task<> BookingsScreen::search(std::optional<QString> text) {
    const QString q = text.value_or(m_query->text()).trimmed();
    // The length is tested after trimming: " 7KQ " counts as 3 and is ignored, leaving the page
    // and any running search untouched.
    if (q.size() < 4)
        co_return;
    // Each accepted search takes the next number. If search 1 answers after search 2 has started,
    // `mine` is 1 and m_latest is 2, so its answer is discarded.
    const quint64 mine = ++m_latest;
    Alive<BookingsScreen> alive(this);
    m_busy = true;
    showBusy();
    if (m_error) {
        m_error = nullptr; // the earlier results come back into view
        renderResults();
    }
    std::optional<QList<OnlineBooking>> found;
    std::exception_ptr failed;
    try {
        const BookingsRepository repo(m_scope.read(opsRepositoryProvider));
        found = co_await repo.findBookings(q);
    } catch (...) {
        failed = std::current_exception();
    }
    // A later search owns the page: this one's outcome is stale.
    if (!alive || mine != m_latest)
        co_return;
    if (found) {
        m_results = std::move(found);
    } else {
        qCWarning(lcUi).noquote() << "booking search failed:" << ApiError::from(failed).toString();
        m_error = failed;
    }
    m_busy = false;
    showBusy();
    renderResults();
}

// The callback finds cards by id at the time it runs instead of holding one, because a search may
// have replaced them since; once the screen is gone it does nothing.
std::function<void()> BookingsScreen::cardSync(const QString& bookingId) {
    QPointer<BookingsScreen> self(this);
    return [self, bookingId] {
        if (self)
            self->syncCards(bookingId);
    };
}

QCoro::Task<> BookingsScreen::collect(QString bookingId) {
    const std::shared_ptr<BookingCardState> st = m_states.value(bookingId);
    // `busy` stops a second click from starting a parallel collection. An unresolved attempt
    // passes even when the booking is no longer collectable, so that it can be resent.
    if (!st || st->busy || (!st->attempt.unresolved() && !isCollectable(st->booking)))
        co_return;
    // Nothing is read from `this` after the await, since the screen may be gone by then.
    co_await collectBalance(this, &m_scope, st, cardSync(bookingId));
}

QCoro::Task<> BookingsScreen::reprint(QString bookingId) {
    const std::shared_ptr<BookingCardState> st = m_states.value(bookingId);
    if (!st || st->busy || !isReprintable(st->booking))
        co_return;
    co_await reprintBooking(this, &m_scope, st, cardSync(bookingId));
}

void BookingsScreen::setMethod(const QString& bookingId, PayMethod method) {
    const std::shared_ptr<BookingCardState> st = m_states.value(bookingId);
    // The method is frozen while a request runs or its outcome is unknown: changing it would make
    // the card disagree with what was sent.
    if (!st || st->busy || st->attempt.unresolved())
        return;
    st->method = method;
    syncCards(bookingId);
}

void BookingsScreen::showBusy() {
    m_go->setVisible(!m_busy);
    m_spinner->setVisible(m_busy);
}

std::shared_ptr<BookingCardState> BookingsScreen::stateFor(const OnlineBooking& booking) {
    // operator[] inserts an empty pointer for a new id, which is filled just below; a known id
    // gets its existing state back.
    std::shared_ptr<BookingCardState>& st = m_states[booking.id];
    if (!st) {
        st = std::make_shared<BookingCardState>();
        st->key = newKey();
    }
    // Only the booking is refreshed. The method, the key and any pending attempt survive a new
    // search, so an unconfirmed collection is not forgotten.
    st->booking = booking;
    return st;
}

QList<BookingCard*> BookingsScreen::cards() const {
    // Looks only below the results widget now shown, so cards of an earlier rendering that await
    // deletion are not counted.
    return m_shown ? m_shown->findChildren<BookingCard*>() : QList<BookingCard*>();
}

BookingCard* BookingsScreen::card(const QString& bookingId) const {
    for (BookingCard* c : cards())
        if (c->booking().id == bookingId)
            return c;
    return nullptr;
}

void BookingsScreen::syncCards(const QString& bookingId) {
    for (BookingCard* c : cards())
        if (c->booking().id == bookingId)
            c->sync();
}

// Rebuilds the results from the fields: an error hides any results, no search yet shows nothing,
// and an empty answer gets its own message. The states in m_states are reused, so a rebuild loses
// no pending collection.
void BookingsScreen::renderResults() {
    QWidget* shown = nullptr;
    if (m_error) {
        shown = new Panel({.child = new ErrorState(m_error, [this] { spawn(search()); })});
    } else if (!m_results) {
        shown = nullptr;
    } else if (m_results->isEmpty()) {
        shown =
            new Panel({.child = new EmptyState({.icon = icons::search,
                                                .title = u"Aucune réservation trouvée"_s,
                                                .message = u"Vérifiez le code ou le numéro."_s})});
    } else {
        shown = new QWidget;
        auto* col = column(shown, 16);
        for (const OnlineBooking& b : *m_results)
            col->addWidget(new BookingCard(this, stateFor(b)));
    }
    // The old widget must outlive this call: a click on the error panel's retry runs search(),
    // which clears the error and renders while the click is still being handled.
    replaceLater(m_shown, shown);
    m_shownCompact = AppContext(this).compact();
    if (shown)
        m_resultsBox->layout()->addWidget(shown);
}

} // namespace ovra::features
