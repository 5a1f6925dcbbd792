/*
 * Shows the agent's cash drawer and lets them open it, record an expense from it or close it.
 * CashScreen watches cashProvider, and each new value goes through render(), which redraws the
 * header and shows one of four bodies: loading, error, closed or open. The open body also holds
 * CashMovements, which binds itself to cashEntriesProvider and pages the entries as a grid or, in
 * the compact layout, as a list. ExpenseForm runs in a sheet, sends one expense and ends with its
 * amount. After that the screen invalidates the providers, so the figures come back from the
 * server instead of being adjusted here.
 */
#include "features/cash/cash_screen.h"

#include "core/api/api_error.h"
#include "core/api/error_codes.h"
#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/theme/icons.h"
#include "core/ticket_providers.h"
#include "core/widgets/async_body.h"
#include "core/widgets/attempt_notice.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/choice_chip.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "features/cash/cash_close.h"
#include "features/departures/open_cash_dialog.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The one type treated as money going out: it decides the sign, the colour and the badge. Any
// other type, known to entryLabel or not, is shown as a receipt.
const QString kExpense = u"DEPENSE"_s;

bool isExpense(const CashEntry& e) {
    return e.type == kExpense;
}

// The movements that are that expense.
qsizetype countOf(const QList<CashEntry>& entries, qint64 amount, const QString& reason) {
    // Amount and reason must both match exactly. An entry without a label compares as an empty
    // reason, and since save() refuses reasons under three characters, such an entry is not taken
    // for a sent expense.
    return std::count_if(entries.cbegin(), entries.cend(), [&](const CashEntry& e) {
        return isExpense(e) && e.amount == amount && e.label.value_or(QString()) == reason;
    });
}

// The colour is a pointer to a member of AppColors, not a colour value, so the look names a role
// in the theme.
TextLook amountLook(const CashEntry& e) {
    return TextLook(TextRole::bodyMedium)
        .weight(600)
        .tnum()
        .color(isExpense(e) ? &AppColors::dangerFg : &AppColors::text);
}

// Each call makes a new widget, used both for the compact rows and for the last column of the
// grid.
RichLabel* amountLabel(const CashEntry& e) {
    auto* l = new RichLabel(movementAmount(e), amountLook(e));
    l->setMaxLines(1);
    l->setAlignment(Qt::AlignRight);
    return l;
}

CellText movementCell(const CashEntry& e) {
    const QString method = e.method ? e.method->label() : QString();
    return {.text = movementLabel(e),
            .sub = format::time(e.createdAt) + u" · "_s + method,
            .strong = true};
}

// One movement of the compact list: its label, time and method, and its amount.
class MovementRow : public QWidget {
public:
    // The label cell has the stretch, so it takes the width the amount leaves. The amount keeps
    // its own size at the right.
    explicit MovementRow(const CashEntry& e)
        : m_entry(e) {
        auto* r = new QHBoxLayout(this);
        r->setContentsMargins(space::lg, space::md, space::lg, space::md);
        r->setSpacing(space::md);
        m_cell = new CellTextView(movementCell(e));
        r->addWidget(m_cell, 1);
        m_amount = amountLabel(e);
        r->addWidget(m_amount, 0, Qt::AlignVCenter);
    }
    // Updates the two child widgets in place and skips the work when the entry is the one already
    // shown, so a reload that changes nothing leaves the row untouched.
    void set(const CashEntry& e) {
        if (e == m_entry)
            return;
        m_entry = e;
        m_cell->setCell(movementCell(e));
        m_amount->setText(movementAmount(e));
        m_amount->setLook(amountLook(e));
    }

private:
    CashEntry m_entry;
    CellTextView* m_cell;
    RichLabel* m_amount;
};

// The movements of a page in the compact layout, divided; a new page reuses the rows there.
class MovementList : public QWidget {
public:
    MovementList() { columnOf(this); }
    void setEntries(const QList<CashEntry>& page) {
        // The cast holds because the constructor gave this widget its layout through columnOf,
        // which makes a QVBoxLayout.
        auto* l = static_cast<QVBoxLayout*>(layout());
        // Existing rows are refilled first and new ones appended after them. Going from 2 entries
        // to 4, rows 0 and 1 are reused, and rows 2 and 3 are each added behind a new divider,
        // which makes 4 rows and 3 dividers.
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (i < m_rows.size()) {
                m_rows[i]->set(page[i]);
                continue;
            }
            if (i > 0) {
                m_dividers.append(new Divider);
                l->addWidget(m_dividers.last());
            }
            m_rows.append(new MovementRow(page[i]));
            l->addWidget(m_rows.last());
        }
        // Shrinks from the end, taking a row and the divider above it together. From 3 rows to 1,
        // two rows and both dividers go. Down to 0, the last row has no divider left to take,
        // hence the check.
        while (m_rows.size() > page.size()) {
            retireWidget(m_rows.takeLast());
            if (!m_dividers.isEmpty())
                retireWidget(m_dividers.takeLast());
        }
    }

private:
    QList<MovementRow*> m_rows;
    QList<Divider*> m_dividers; // the one above each row but the first
};

// The amount cells are freshly made widgets, and a widget has one parent at a time, so the rows of
// one call belong in one grid. Call again for another grid or another fill.
QList<TRow> gridRows(const QList<CashEntry>& page) {
    QList<TRow> rows;
    rows.reserve(page.size());
    for (const CashEntry& e : page) {
        rows.append(
            {.cells = {CellText{.text = format::time(e.createdAt), .tnum = true},
                       CellText{.text = movementLabel(e), .strong = true},
                       isExpense(e) ? CellBadge{u"Dépense"_s, Tone::danger}
                                    : CellBadge{u"Encaissement"_s, Tone::success},
                       CellText{.text = e.method ? e.method->label() : u"—"_s}, amountLabel(e)}});
    }
    return rows;
}

// Puts a page into the list or table buildPage made.
bool fillPage(QWidget* body, const QList<CashEntry>& page) {
    // The body is whichever widget buildPage chose for the layout. MovementList has no Q_OBJECT,
    // so qobject_cast cannot find it and dynamic_cast is used instead. False means the body is
    // neither of the two, and nothing was filled.
    if (auto* grid = qobject_cast<DataGrid*>(body)) {
        grid->setRows(gridRows(page));
        return true;
    }
    auto* list = dynamic_cast<MovementList*>(body);
    if (list)
        list->setEntries(page);
    return list != nullptr;
}

} // namespace

QString entryLabel(const QString& type) {
    // Built once, on the first call. A type missing from the table is returned as it stands, so a
    // new server type still shows something readable in the list.
    static const QHash<QString, QString> labels{{u"TICKET"_s, u"Billet"_s},
                                                {u"BAGAGE"_s, u"Bagage"_s},
                                                {u"FRET"_s, u"Fret"_s},
                                                {u"COLIS"_s, u"Courrier"_s},
                                                {u"AJUSTEMENT"_s, u"Ajustement"_s}};
    return labels.value(type, type);
}

QString movementLabel(const CashEntry& entry) {
    // An expense is named by the reason typed for it, with a general word when that is absent or
    // empty. Other movements are named by their type, and their own label is not used.
    if (isExpense(entry))
        return entry.label && !entry.label->isEmpty() ? *entry.label : u"Dépense"_s;
    return entryLabel(entry.type);
}

QString movementAmount(const CashEntry& entry) {
    // The sign comes from the type, not from the amount: an expense of 500 is written with U+2212,
    // the true minus sign, before the formatted 500, and any other movement of 500 with a plus.
    return (isExpense(entry) ? u"\u2212 "_s : u"+ "_s) + format::money(entry.amount);
}

// ---- The expense sheet -------------------------------------------------------------------

ExpenseForm::ExpenseForm(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_busy([this](bool on) { setBusy(on); }) {
    setObjectName(u"expenseForm"_s);
    QVBoxLayout* col = columnOf(this);
    // The expense the server has not confirmed, over the fields that show it.
    m_notice = new AttemptNotice;
    col->addWidget(boxedNotice(m_notice, QMargins(0, 0, 0, 16)));
    m_amount = moneyField(kMaxDigits, TextLook(TextRole::bodyLarge).tnum().color(&AppColors::text),
                          u"Montant"_s);
    col->addWidget(new Field({.label = u"Montant"_s, .child = m_amount}));
    col->addSpacing(space::lg);
    m_reason = new TextField(u"Ex. ration chauffeur, départ 3"_s);
    m_reason->lineEdit()->setAccessibleName(u"Motif"_s);
    col->addWidget(new Field({.label = u"Motif"_s, .child = m_reason}));
    col->addSpacing(space::md);
    auto* quick = new FlowBox(8, 8);
    for (const QString& label : kQuickLabels) {
        auto* chip = new ChoiceChip(label);
        // Chips are disabled while the fields are locked. The busy check also keeps the text still
        // while a save is running.
        connect(chip, &QAbstractButton::clicked, this, [this, label] {
            if (!m_busy)
                m_reason->setText(label);
        });
        quick->add(chip);
        m_quick.append(chip);
    }
    col->addWidget(quick);

    m_cancel = outlinedButton(u"Annuler"_s);
    m_save = filledButton(u"Enregistrer"_s);
    // An empty std::any ends the sheet without an amount, which CashScreen::expense() reads as
    // nothing recorded.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            closeSheet(this, std::any());
    });
    // The button and Enter in either field all start save(), which returns at once when a run is
    // already going.
    connect(m_save, &QAbstractButton::clicked, this, [this] { spawn(save()); });
    connect(m_amount, &TextField::submitted, this, [this] { spawn(save()); });
    connect(m_reason, &TextField::submitted, this, [this] { spawn(save()); });
    m_footer = buttonRow({m_cancel, m_save});
    QLineEdit* edit = m_amount->lineEdit();
    // Focus waits for the next turn of the event loop, after the sheet around the form has been
    // put together. With the edit as the timer's context, the call is dropped if the edit is
    // destroyed first.
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::PopupFocusReason); });
}

qint64 ExpenseForm::amount() const {
    return wholeFrancs(m_amount->text());
}

QString ExpenseForm::reason() const {
    // Trimmed here so that the length check, the request and the later comparison in countOf all
    // use the same text; spaces alone do not make a reason.
    return m_reason->text().trimmed();
}

// Called by m_busy when a run starts or ends. It holds the sheet for that time, and refresh() then
// brings the fields and buttons in line.
void ExpenseForm::setBusy(bool on) {
    m_save->setBusy(on);
    holdSheet(this, on);
    refresh();
}

void ExpenseForm::refresh() {
    const bool busy = m_busy.on();
    // Read-only while it runs and while the server has not confirmed it: what the sheet shows
    // is what went.
    const bool locked = busy || m_attempt.unresolved();
    m_cancel->setEnabled(!busy);
    m_amount->lineEdit()->setReadOnly(locked);
    m_reason->lineEdit()->setReadOnly(locked);
    for (ChoiceChip* chip : m_quick)
        chip->setEnabled(!locked);
    const auto lines = [](const SentExpense& e) {
        return QList<AttemptLine>{{u"Montant"_s, format::money(e.amount)}, {u"Motif"_s, e.reason}};
    };
    // An attempt still to be shown comes before an earlier one found absent, so the notice speaks
    // of one expense at a time.
    if (m_attempt.shown()) {
        m_notice->set(u"Dépense non confirmée par le serveur"_s, lines(m_attempt.sent()),
                      AttemptNotice::statusOf(m_attempt));
    } else if (m_absent) {
        m_notice->set(u"Dépense non enregistrée"_s, lines(*m_absent),
                      AttemptNotice::Status::absent);
    }
    // Hides the box around the notice, not just the notice, so its bottom margin does not leave a
    // gap above the amount.
    m_notice->parentWidget()->setVisible(m_attempt.shown() || m_absent);
    // The same button serves both steps: while an attempt must be checked, save() reads the drawer
    // and does not send.
    m_save->setText(m_attempt.mustCheck() ? u"Vérifier"_s : u"Enregistrer"_s);
}

// Settles an expense whose outcome is unknown by reading the drawer's entries again and counting
// those equal to what was sent. It is reached from save() when the agent presses the button, and
// from sendKeyless as its way to check.
QCoro::Task<> ExpenseForm::check(Guard alive) {
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    m_attempt.checking();
    refresh();
    // Copied before the wait, so the comparison below does not depend on what checkAttempt does to
    // the attempt meanwhile.
    const SentExpense sent = m_attempt.sent();
    const auto read = [repo] { return repo->cashEntries(); };
    const std::optional<QList<CashEntry>> now =
        co_await checkAttempt<QList<CashEntry>>(this, m_attempt, read);
    // The sheet may have gone during the wait; no member may be touched before this test.
    if (!alive)
        co_return;
    // No list was obtained, so nothing can be concluded: the sheet is redrawn and stays open.
    if (!now) {
        refresh();
        co_return;
    }
    // Compared with the count taken before sending, because the same expense may rightly exist
    // already. With one identical entry before, finding 2 now means this one was recorded, and
    // finding 1 means it was not. Mere presence would prove nothing.
    if (countOf(*now, sent.amount, sent.reason) > sent.before) {
        qCInfo(lcUi) << "expense of unknown outcome found recorded";
        // Ends with the amount that was sent, just as a confirmed save does, so the screen reloads
        // and announces it in the same way.
        closeSheet(this, sent.amount);
        co_return;
    }
    // Kept for the notice, which tells the agent that this expense is not in the drawer. It is
    // cleared when the next one goes.
    m_absent = sent;
    refresh();
}

// Runs one press of the button: either a check of the unresolved attempt, or a read of the drawer,
// the send and, on success, the end of the sheet. Amount and reason are copied before the first
// wait, so what is counted, sent and announced is the same expense.
QCoro::Task<> ExpenseForm::save() {
    if (m_busy)
        co_return;
    const std::shared_ptr<OpsRepository> repo = m_scope.read(opsRepositoryProvider);
    const qint64 amount = this->amount();
    const QString reason = this->reason();
    // Checked before anything is sent: what was typed is not the server's refusal. (An attempt
    // to check holds the sheet as it went.)
    if (!m_attempt.mustCheck() && (amount < 1 || reason.size() < 3)) {
        toast(this, u"Indiquez le montant et le motif."_s, true);
        co_return;
    }
    // Named: GCC 12 frees the captures of a lambda made inside a co_await twice.
    ActionBody body = [this, repo, amount, reason](const Guard& alive) -> QCoro::Task<> {
        if (m_attempt.mustCheck()) {
            co_await check(alive);
            co_return;
        }
        // What the drawer holds before it goes: the check after an unknown outcome compares.
        const QList<CashEntry> before = co_await repo->cashEntries();
        if (!alive)
            co_return;
        m_absent.reset();
        // The count of matching entries travels with the attempt as its `before` value, which
        // check() compares against.
        m_attempt.start({amount, reason, countOf(before, amount, reason)},
                        OpsRepository::expenseAttempt(amount, reason));
        refresh();
        const auto send = [repo](Attempt a) { return repo->send(std::move(a)); };
        const auto checkAgain = [this, alive] { return check(alive); };
        if (co_await sendKeyless<void>(this, m_attempt, send, checkAgain, "expense"))
            closeSheet(this, amount);
    };
    co_await runAction(this, m_busy, std::move(body), {.name = u"expense"_s});
}

// ---- The movements -----------------------------------------------------------------------

CashMovements::CashMovements(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent) {
    // The first data builds a widget; later data is offered to update(), which says whether the
    // widget on show could take it.
    m_body = new AsyncBody<QList<CashEntry>>(
        {.data = [this](const QList<CashEntry>& entries) { return build(entries); },
         .update = [this](QWidget* shown,
                          const QList<CashEntry>& entries) { return update(shown, entries); }});
    m_panel = new Panel({.title = u"Mouvements"_s,
                         .subtitle = u"Encaissements et dépenses de la session"_s,
                         .child = m_body,
                         .padding = QMargins(0, 0, 0, 0)},
                        this);
    columnOf(this)->addWidget(m_panel);
    m_body->bind(scope, cashEntriesProvider);
}

QWidget* CashMovements::current() const {
    return m_body->current();
}

QWidget* CashMovements::build(const QList<CashEntry>& entries) {
    if (entries.isEmpty())
        return new EmptyState({.icon = icons::cashMovements,
                               .title = u"Aucun mouvement"_s,
                               .message = u"Les billets encaissés apparaîtront ici."_s});
    // With 20 to a page, 45 movements make pages of 20, 20 and 5. fillPage puts another page into
    // the widget already there, so buildPage need not make a new one each time.
    return new Paged<CashEntry>(
        {.items = entries,
         .builder = [this](const QList<CashEntry>& page) { return buildPage(page); },
         .unit = u"mouvements"_s,
         .pageSize = 20,
         .fill = fillPage});
}

bool CashMovements::update(QWidget* shown, const QList<CashEntry>& entries) {
    // Paged is a template and so cannot carry Q_OBJECT; dynamic_cast tells it from the empty
    // state.
    auto* paged = dynamic_cast<Paged<CashEntry>*>(shown);
    // The shown widget can stay when it is the empty state and there is still nothing to list.
    // Going from none to some, or from some to none, needs the other kind of widget, so the answer
    // is false.
    if (entries.isEmpty() || !paged)
        return entries.isEmpty() && !paged;
    paged->setItems(entries);
    return true;
}

QWidget* CashMovements::buildPage(const QList<CashEntry>& page) {
    if (AppContext(this).compact()) {
        auto* list = new MovementList;
        list->setEntries(page);
        return list;
    }
    // The label gives way first: the kind, the method and the amount are read whole.
    return new DataGrid(
        {.columns = {{.label = u"Heure"_s, .width = 72},
                     {.label = u"Libellé"_s, .flex = 4},
                     {.label = u"Type"_s, .flex = 2},
                     {.label = u"Moyen"_s, .flex = 2, .whole = true},
                     {.label = u"Montant"_s, .flex = 2, .align = Qt::AlignRight, .whole = true}},
         .rows = gridRows(page)});
}

// ---- The screen --------------------------------------------------------------------------

CashScreen::CashScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"cashScreen"_s);
    auto* outer = columnOf(this);
    m_headerBox = new QWidget;
    columnOf(m_headerBox);
    m_bodyBox = new QWidget;
    QVBoxLayout* body = columnOf(m_bodyBox);
    m_loading = loadingPanel(4);
    m_closed = buildClosed();
    m_open = buildOpen();
    // All three start hidden; renderBody() decides which one is seen. The error panel is not among
    // them, since it is made when a failure comes.
    for (QWidget* w : {m_loading, m_closed, m_open}) {
        w->hide();
        body->addWidget(w);
    }
    auto* content = new QWidget;
    QVBoxLayout* cl = columnOf(content, space::xxl);
    cl->addWidget(m_headerBox);
    cl->addWidget(m_bodyBox);
    m_page = new PageScroll({.children = {content},
                             .onRefresh = [this]() -> QCoro::Task<> {
                                 // Invalidates first and then waits for the new session, so the
                                 // pull lasts until the reload has ended.
                                 refresh();
                                 try {
                                     co_await m_scope.future(cashProvider);
                                 } catch (...) {
                                     // The failure shows on the page; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);
    // The value returned by watch is drawn by the render() below; the callback handles the later
    // ones. The boxes must exist before this, since render() fills them.
    m_value = scope.watch(this, cashProvider,
                          [this](const state::AsyncValue<std::optional<CashSession>>& v) {
                              m_value = v;
                              render();
                          });
    render();
}

// Empty both when the drawer is closed and when nothing is known yet. Code that must tell these
// apart asks m_value.hasValue(), as renderHeader() and renderBody() do.
std::optional<CashSession> CashScreen::session() const {
    return m_value.hasValue() ? m_value.value() : std::nullopt;
}

QList<Metric*> CashScreen::metrics() const {
    return m_shown == Body::open ? m_metrics : QList<Metric*>();
}

void CashScreen::refresh() {
    // Both are dropped together, so the totals and the movements under them are read anew at the
    // same time.
    m_scope.invalidate(cashProvider);
    m_scope.invalidate(cashEntriesProvider);
}

void CashScreen::render() {
    const std::optional<CashSession> s = session();
    renderHeader(s);
    renderBody(s);
}

// Makes the whole header again with new buttons and overwrites the member pointers, so a pointer
// to an earlier button must not be kept across a render.
void CashScreen::buildHeader(bool known) {
    m_headerKnown = known;
    m_openAction = filledButton(u"Ouvrir la caisse"_s, icons::cashDrawer);
    connect(m_openAction, &QAbstractButton::clicked, this, [this] { spawn(openCash()); });
    m_expenseAction = outlinedButton(u"Dépense"_s, icons::expenses);
    connect(m_expenseAction, &QAbstractButton::clicked, this, [this] { spawn(expense()); });
    m_closeAction = filledButton(u"Clôturer"_s, icons::cashClosed);
    connect(m_closeAction, &QAbstractButton::clicked, this, [this] { spawn(close()); });
    // No badge before the drawer is known.
    m_badge = known ? new StatusBadge(u"Fermée"_s, Tone::warning) : nullptr;
    auto* header = new PageHeader({.title = u"Caisse"_s,
                                   .subtitle = u" "_s, // set below; its line is always there
                                   .actions = {m_openAction, m_expenseAction, m_closeAction},
                                   .badge = m_badge});
    replaceLater(m_header, header);
    m_headerBox->layout()->addWidget(header);
}

void CashScreen::renderHeader(const std::optional<CashSession>& s) {
    // The badge is fixed when the header is made, so the header is rebuilt when the drawer goes
    // from unknown to known or back. Otherwise the texts and buttons are just updated.
    if (!m_header || m_headerKnown != m_value.hasValue())
        buildHeader(m_value.hasValue());
    m_header->subtitleLabel()->setText(s ? u"Ouverte à "_s + format::time(s->openedAt) +
                                               u" · fond de caisse "_s +
                                               format::money(s->openingFloat)
                                         : u"Ouvrez votre caisse en début de service."_s);
    m_openAction->setVisible(!s);
    m_expenseAction->setVisible(s.has_value());
    m_closeAction->setVisible(s.has_value());
    if (m_badge)
        m_badge->set(s ? u"Ouverte"_s : u"Fermée"_s, s ? Tone::success : Tone::warning);
    // Comes after the visibility changes above, so that the header takes account of the buttons
    // now shown.
    m_header->actionsChanged();
}

QWidget* CashScreen::buildClosed() {
    Button* open = filledButton(u"Ouvrir la caisse"_s, icons::cashDrawer);
    connect(open, &QAbstractButton::clicked, this, [this] { spawn(openCash()); });
    return new Panel(
        {.child = new EmptyState({.icon = icons::cashClosed,
                                  .title = u"Caisse fermée"_s,
                                  .message = u"Chaque agent ouvre sa caisse avec la monnaie du "
                                             u"tiroir, puis la clôture en fin de service."_s,
                                  .action = open})});
}

QWidget* CashScreen::buildOpen() {
    // renderBody() fills these by position, so their order must match the indexes there. The blank
    // caption of the second gives it a caption label, which renderBody() writes to without a null
    // check.
    m_metrics = {
        new Metric({.label = u"Espèces attendues"_s,
                    .caption = u"Fond + espèces − dépenses"_s,
                    .icon = icons::banknotes}),
        new Metric({.label = u"Total encaissé"_s, .caption = u" "_s, .icon = icons::income}),
        new Metric({.label = u"Mobile Money"_s, .icon = icons::phone}),
        new Metric({.label = u"Dépenses"_s, .icon = icons::expenses})};
    // Half a phone's width holds a caption on two lines, not on one.
    for (Metric* m : m_metrics)
        if (m->captionLabel())
            m->captionLabel()->setMaxLines(2);
    auto* body = new QWidget;
    QVBoxLayout* bl = columnOf(body, space::lg);
    bl->addWidget(new Grid({.children = {m_metrics[0], m_metrics[1], m_metrics[2], m_metrics[3]},
                            .columns = {2, 2, 4},
                            .spacing = space::lg,
                            .compactSpacing = space::sm}));
    return body;
}

void CashScreen::renderBody(const std::optional<CashSession>& s) {
    m_shownSession = s;
    // An error counts as a failure when there is no value to show and no load is running. A value
    // that is present wins, and a retry shows the loading panel.
    const bool failed = !m_value.hasValue() && m_value.hasError() && !m_value.isLoading();
    const Body was = m_shown;
    m_shown = m_value.hasValue() ? (s ? Body::open : Body::closed)
              : failed           ? Body::error
                                 : Body::loading;
    // Made on entering the error state, so further renders within it do not build another panel.
    if (m_shown == Body::error && was != Body::error) {
        // The failure's own words, made as it comes.
        QWidget* error = errorPanel(m_value.error(), [this] { refresh(); });
        replaceLater(m_error, error);
        m_bodyBox->layout()->addWidget(error);
    }
    if (s) {
        const CashTotals& t = s->totals;
        m_metrics[0]->setValue(format::money(s->expectedCash));
        m_metrics[1]->setValue(format::money(t.total));
        m_metrics[1]->captionLabel()->setText(u"Billets "_s + format::money(t.tickets) +
                                              u" · colis "_s + format::money(t.parcels));
        m_metrics[2]->setValue(format::money(t.mobileMoney));
        m_metrics[3]->setValue(format::money(t.expenses));
        if (!m_movements) {
            // Made here, so the movements load only while a session is shown.
            m_movements = new CashMovements(m_scope);
            m_open->layout()->addWidget(m_movements);
        }
    } else if (m_movements) {
        // The pointer is cleared as well, so the next session shown gets a new list and binds to
        // the entries again.
        retireWidget(m_movements);
        m_movements = nullptr;
    }
    m_loading->setVisible(m_shown == Body::loading);
    // Null until the first failure.
    if (m_error)
        m_error->setVisible(m_shown == Body::error);
    m_closed->setVisible(m_shown == Body::closed);
    m_open->setVisible(m_shown == Body::open);
}

// ---- Actions -----------------------------------------------------------------------------

QCoro::Task<> CashScreen::openCash() {
    // The header button and the one in the closed panel both come here and share m_opening.
    state::ProviderScope* scope = &m_scope;
    ActionBody body = [this, scope](const Guard&) -> QCoro::Task<> {
        co_await showOpenCashDialog(this, *scope);
    };
    co_await runAction(this, m_opening, std::move(body), {.name = u"open cash"_s});
}

QCoro::Task<> CashScreen::expense() {
    // The body and the sheet builder hold the scope itself, not the screen, because the scope is
    // still used after the sheet ends, when the screen may be gone.
    state::ProviderScope* scope = &m_scope;
    ActionBody body = [this, scope](const Guard& alive) -> QCoro::Task<> {
        SheetBuilder builder = [scope]() -> QWidget* {
            auto* form = new ExpenseForm(*scope);
            return new SheetLayout(
                {.title = u"Enregistrer une dépense"_s,
                 .subtitle = u"Sortie d’espèces justifiée, tracée dans le rapport."_s,
                 .icon = icons::expenses,
                 .tone = Tone::neutral,
                 .body = form,
                 .footer = form->footer()});
        };
        const std::optional<qint64> recorded = co_await showAppSheet<qint64>(this, builder, 480);
        if (!recorded)
            co_return;
        // Done before the `alive` test on purpose: the expense is recorded, so session, movements
        // and report are out of date whether or not this screen still exists. The toast alone
        // needs the screen.
        scope->invalidate(cashProvider);
        scope->invalidate(cashEntriesProvider);
        scope->invalidate(reportProvider);
        if (alive)
            toast(this, u"Dépense de "_s + format::money(*recorded) + u" enregistrée"_s);
    };
    co_await runAction(this, m_expensing, std::move(body), {.name = u"expense sheet"_s});
}

QCoro::Task<> CashScreen::close() {
    // The session is copied at the press and handed to the flow, so a reload that changes m_value
    // meanwhile does not alter the drawer being closed.
    const std::optional<CashSession> s = session();
    if (!s)
        co_return;
    state::ProviderScope* scope = &m_scope;
    ActionBody body = [this, scope, open = *s](const Guard&) -> QCoro::Task<> {
        co_await closeCashFlow(this, *scope, open);
    };
    co_await runAction(this, m_closing, std::move(body), {.name = u"close sheet"_s});
}

} // namespace ovra::features
