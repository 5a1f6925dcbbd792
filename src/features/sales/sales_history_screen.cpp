/*
 * Shows past sales page by page, with a period, a search, a choice between own and station sales,
 * and a reprint for each sale. A change of filter updates the members behind query(), then calls
 * follow() and render() in that order. follow() moves the subscription to the new query unless the
 * answer in hand already covers it, and render() draws the filters, the subtitle and the body from
 * m_value. renderBody() updates the rows in place when page and form are the same, and otherwise
 * builds a new panel as a table or a compact list.
 */
#include "features/sales/sales_history_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/json.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/badges.h"
#include "core/widgets/boxes.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/page.h"
#include "core/widgets/paginator.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/spinner.h"
#include "core/widgets/states.h"
#include "core/widgets/text_field.h"
#include "core/worker.h"
#include "features/sales/receipt_sheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// In seconds, the unit addSecs() takes.
constexpr qint64 kDay = 24 * 60 * 60;
const QString kCancelled = u"ANNULEE"_s;

// "Awa Traoré +2": the first passenger and how many travel with them.
QString passengerTitle(const SaleRow& r) {
    // first() needs a passenger, so a sale without one shows a dash. With three passengers the
    // suffix is +2, since the first is already named.
    if (r.passengers.isEmpty())
        return u"—"_s;
    QString name = r.passengers.first().name;
    if (r.passengers.size() > 1)
        name += u" +"_s + QString::number(r.passengers.size() - 1);
    return name;
}

QString seatsOf(const SaleRow& r) {
    QStringList seats;
    for (const SaleRow::Passenger& p : r.passengers)
        seats << p.seat;
    return seats.join(u", "_s);
}

// Only the first passenger's destination is shown, although seatsOf() lists the seats of all of
// them.
QString firstDestination(const SaleRow& r) {
    return r.passengers.isEmpty() ? QString() : r.passengers.first().destination;
}

QString amountOf(const SaleRow& r) {
    return r.free ? u"Gratuit"_s : format::money(r.amount);
}

QString reprintCount(const SaleRow& r) {
    return QString::number(r.reprints) + u"×"_s;
}

bool cancelled(const SaleRow& r) {
    return r.status == kCancelled;
}

// The ticket cell of a cancelled sale: its text and, 6 px after, the "Annulé" badge.
QWidget* cancelledTicket(const CellText& text) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* view = new CellTextView(text);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(view, 0, Qt::AlignVCenter);
    row->addWidget(new StatusBadge(u"Annulé"_s, Tone::danger, true), 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the badge next to the text instead of at the
    // cell's far edge.
    row->addStretch(1);
    return box;
}

} // namespace

// ---- Query and answer ----------------------------------------------------------------------

Query SalesHistoryQuery::params() const {
    Query out{{u"from"_s, from}, {u"to"_s, to}};
    if (!q.isEmpty())
        out.append({u"q"_s, q});
    out.append({u"scope"_s, station ? u"station"_s : u"me"_s});
    out.append({u"page"_s, QString::number(page)});
    out.append({u"pageSize"_s, QString::number(pageSize)});
    return out;
}

// Both parameters are taken by value, so the coroutine's frame still owns them after the await.
// The work has two steps: the request gives raw JSON, then a worker turns it into records.
QCoro::Task<SalesHistory> loadSalesHistory(state::Ref ref, SalesHistoryQuery query) {
    const std::shared_ptr<OpsRepository> repo = ref.watch(opsRepositoryProvider);
    QObject* scope = &ref.scope();
    QJsonObject answer = co_await repo->api->get<QJsonObject>(u"/ops/sales"_s, query.params());
    // Thousands of rows take tens of milliseconds to read: the UI thread only takes the
    // records, and nothing resumes once the scope is gone.
    auto read = [answer = std::move(answer)] { return SalesHistory::fromJson(answer); };
    // The lambda owns the JSON moved into it, so the worker does not depend on this coroutine's
    // locals.
    co_return co_await onWorker(scope, std::move(read));
}

SalesHistory SalesHistory::fromJson(const QJsonObject& o) {
    SalesHistory h;
    h.page =
        PageOf<SaleRow>::fromJson(o, [](const QJsonObject& row) { return SaleRow::fromJson(row); });
    // The amount comes from the answer's own totals object; the rows are not added up here.
    h.amount = json::readObject(o, u"totals"_s, [](const QJsonObject& totals) {
        return json::reqInt(totals, u"amount"_s);
    });
    return h;
}

// ---- Screen --------------------------------------------------------------------------------

SalesHistoryScreen::SalesHistoryScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    setObjectName(u"salesHistoryScreen"_s);
    // Both ends hold the same moment, so the first query covers a single day, today.
    m_from = m_to = now();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* col = column(content, 20);
    m_headerBox = new QWidget;
    column(m_headerBox);
    m_filters = new QWidget;
    m_filters->setObjectName(u"filters"_s);
    column(m_filters);
    m_bodyBox = new QWidget;
    column(m_bodyBox);
    // The width of this box helps decide between table and list, so eventFilter() has to see its
    // resizes.
    m_bodyBox->installEventFilter(this);
    col->addWidget(m_headerBox);
    col->addWidget(m_filters);
    col->addWidget(m_bodyBox);
    m_scroll = new PageScroll({.children = {content},
                               .onRefresh = [this]() -> QCoro::Task<> {
                                   // The query is copied before the await, because the filters may
                                   // change while the reload is running. The one followed comes
                                   // first, since its entry is the one behind the rows on screen.
                                   const SalesHistoryQuery q = m_followed.value_or(query());
                                   m_scope.invalidate(salesHistoryProvider(q));
                                   try {
                                       co_await m_scope.future(salesHistoryProvider(q));
                                   } catch (...) {
                                       // The failure shows on the page; the pull just ends.
                                   }
                               },
                               .maxWidth = 1360},
                              this);
    outer->addWidget(m_scroll);

    m_header = new PageHeader({.title = u"Historique des ventes"_s,
                               .subtitle = u"Retrouvez un ticket vendu et réimprimez son reçu."_s});
    m_headerBox->layout()->addWidget(m_header);

    m_rangeControl = new Segmented<Range>({.options = {{Range::today, u"Aujourd’hui"_s},
                                                       {Range::yesterday, u"Hier"_s},
                                                       {Range::week, u"7 jours"_s}},
                                           .value = m_range,
                                           .onChanged = [this](const Range& r) { setRange(r); }});
    m_rangeControl->setObjectName(u"range"_s);
    m_period = outlinedButton(u"Autre période"_s, icons::calendar);
    m_period->setObjectName(u"period"_s);
    connect(m_period, &QAbstractButton::clicked, this, [this] { spawn(pickDates()); });
    m_search = new TextField(u"Ticket, nom ou téléphone"_s, icons::search);
    m_search->setObjectName(u"search"_s);
    m_search->lineEdit()->setAccessibleName(u"Rechercher une vente"_s);
    connect(m_search, &TextField::submitted, this, [this] { submitSearch(m_search->text()); });

    // Reading the agent can throw when nobody is signed in. The page is then built without one,
    // and isChief() answers false.
    try {
        m_agent = scope.watch(this, agentProvider, [this](const Agent& agent) {
            // The old role is noted before m_agent is replaced. An agent who stops being chief
            // goes back to their own sales, and arrangeFilters() takes the scope control away.
            const bool wasChief = isChief();
            m_agent = agent;
            if (wasChief && !isChief())
                m_station = false;
            arrangeFilters();
            follow();
            render();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    // The order matters: the controls are placed first, then follow() sets m_value, which render()
    // draws from.
    arrangeFilters();
    follow();
    render();
}

QDateTime SalesHistoryScreen::now() const {
    return m_scope.read(clockProvider)().toLocalTime();
}

bool SalesHistoryScreen::isChief() const {
    return m_agent && m_agent->role == AgentRole::chefGare;
}

// Times are reduced to local days, so 09:00 and 17:00 on one day give equal queries and follow()
// asks for nothing new. The station scope is tied to isChief() here too, so a leftover m_station
// cannot widen the request of another role.
SalesHistoryQuery SalesHistoryScreen::query() const {
    return {.from = format::isoDay(m_from.toLocalTime()),
            .page = m_page,
            .pageSize = m_pageSize,
            .q = m_q,
            .station = m_station && isChief(),
            .to = format::isoDay(m_to.toLocalTime())};
}

// Days are compared, not moments, so a custom period that starts and ends on one day is written as
// a single date.
QString SalesHistoryScreen::rangeLabel() const {
    if (format::isoDay(m_from.toLocalTime()) == format::isoDay(m_to.toLocalTime()))
        return format::longDate(m_from);
    return u"du "_s + format::shortDate(m_from) + u" au "_s + format::shortDate(m_to);
}

void SalesHistoryScreen::setRange(Range range) {
    const QDateTime n = now();
    m_range = range;
    m_page = 1;
    switch (range) {
    case Range::today:
        m_from = m_to = n;
        break;
    case Range::yesterday:
        m_from = m_to = n.addSecs(-kDay);
        break;
    case Range::week:
        // Six days back plus today make seven: on the 10th, the period runs from the 4th to the
        // 10th.
        m_from = n.addSecs(-6 * kDay);
        m_to = n;
        break;
    // The dates stay as they are; pickDates() sets them itself for a custom period.
    case Range::custom:
        break;
    }
    follow();
    render();
}

QCoro::Task<> SalesHistoryScreen::pickDates() {
    Alive<SalesHistoryScreen> alive(this);
    const QDateTime n = now();
    const std::optional<DateRange> picked = co_await showDateRangePicker(
        this, {.helpText = u"Période"_s,
               .initial = DateRange{m_from.toLocalTime().date(), m_to.toLocalTime().date()},
               .first = n.addDays(-365).date(),
               .last = n.date(),
               .today = n.date()});
    // The page may have been destroyed while the picker was open, so this test comes before any
    // member is touched. Closing the picker without a choice changes nothing.
    if (!alive || !picked)
        co_return;
    m_range = Range::custom;
    // Midnight will do for both ends, because query() keeps only the day.
    m_from = QDateTime(picked->start, QTime(0, 0));
    m_to = QDateTime(picked->end, QTime(0, 0));
    m_page = 1;
    follow();
    render();
}

// Spaces alone trim to an empty text, which counts as no search, and params() then leaves q out.
void SalesHistoryScreen::submitSearch(const QString& text) {
    m_q = text.trimmed();
    m_page = 1;
    follow();
    render();
}

void SalesHistoryScreen::clearSearch() {
    m_search->setText(QString());
    submitSearch(QString());
}

void SalesHistoryScreen::setStation(bool station) {
    if (!isChief())
        return;
    m_station = station;
    m_page = 1;
    follow();
    render();
}

// Pages count from 1, so 0 or a negative number becomes 1.
void SalesHistoryScreen::setPage(int page) {
    m_page = std::max(1, page);
    follow();
    render();
}

// A page number means something else under another size: page 5 holds sales 41 to 50 at 10 a page,
// but 201 to 250 at 50. The view therefore starts again at page 1.
void SalesHistoryScreen::setPageSize(int size) {
    m_pageSize = std::max(1, size);
    m_page = 1;
    follow();
    render();
}

// Invalidates the query followed rather than query(). The two differ when the page in view was
// taken from an answer to another page, and m_value listens only to the one followed.
void SalesHistoryScreen::reload() {
    if (m_followed)
        m_scope.invalidate(salesHistoryProvider(*m_followed));
}

// The row is passed by value, since a reload may replace the lines during the await. A second call
// for a sale already being reprinted returns at once, as does one for a cancelled sale.
QCoro::Task<> SalesHistoryScreen::reprint(SaleRow row) {
    if (m_reprinting.contains(row.id) || cancelled(row))
        co_return;
    Alive<SalesHistoryScreen> alive(this);
    const QString id = row.id;
    // Marked before the await, so the render below shows the spinner and a repeated call is turned
    // away above.
    m_reprinting.insert(id);
    render();
    // A failure is kept aside until the mark is removed; letting it out earlier would leave the
    // row on its spinner. It is passed on even if the page has gone, but then no member is
    // touched.
    std::exception_ptr unexpected;
    try {
        co_await reprintTicket(this, m_scope, id);
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (alive) {
        m_reprinting.remove(id);
        reload(); // the new reprint count
        render();
    }
    if (unexpected)
        std::rethrow_exception(unexpected);
}

// Tries to serve q from the answer in hand, which may have been asked for another page. An empty
// result is what makes follow() subscribe to a new query.
std::optional<PageOf<SaleRow>> SalesHistoryScreen::pageOf(const SalesHistoryQuery& q) const {
    const std::optional<SalesHistory>& answer = m_value.valueOrNull();
    if (!answer || !m_followed)
        return std::nullopt;
    return pageFromAnswer(answer->page, *m_followed, q);
}

void SalesHistoryScreen::follow(bool fromItsCallback) {
    const SalesHistoryQuery q = query();
    // When the answer covers q without being the one asked for, m_followed goes on naming the
    // older query, since that is still the entry being watched.
    if (m_followed == q || pageOf(q))
        return;
    // Each subscription belongs to its own QObject, so deleting that object ends it. On the first
    // call there is no previous one, and deleting null does nothing.
    QPointer<QObject> previous = m_follower;
    m_follower = new QObject(this);
    // Set before watch(), so a callback of the new entry passes the check below and a late one
    // from the old entry is dropped.
    m_followed = q;
    m_value = m_scope.watch(m_follower.data(), salesHistoryProvider(q),
                            [this, q](const state::AsyncValue<SalesHistory>& v) {
                                if (m_followed != q)
                                    return; // an entry followed no more
                                m_value = v;
                                // A reload that no longer holds the page in view asks for it.
                                follow(true);
                                // Drawn last, because follow(true) may have moved to another entry
                                // and replaced m_value.
                                render();
                            });
    // Watched no more, the previous entry is released; from its own callback, once that is over.
    if (fromItsCallback && previous)
        previous->deleteLater();
    else
        delete previous.data();
}

void SalesHistoryScreen::themeChanged() {
    arrangeFilters();
    render();
}

void SalesHistoryScreen::showEvent(QShowEvent* e) {
    ThemedWidget::showEvent(e);
    // Only the first showing moves the focus, so coming back to the page does not pull it away
    // from another control. The timer lets the show event finish first, and its context object
    // cancels the call if the field is gone.
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_search->lineEdit(),
                           [edit = m_search->lineEdit()] { edit->setFocus(Qt::OtherFocusReason); });
    }
}

bool SalesHistoryScreen::tableFits() const {
    if (AppContext(this).compact())
        return false;
    // A little slack once the table is up, so a scroll bar coming and going cannot flip it.
    const int needed =
        (query().station ? kStationTableWidth : kTableWidth) - (m_tableShown ? 16 : 0);
    // The width needed depends on what is shown now. If the constant were 1000, a list would turn
    // into a table at 1000 px, but a table would go back to a list only below 984.
    return m_bodyBox->width() >= needed;
}

bool SalesHistoryScreen::eventFilter(QObject* watched, QEvent* event) {
    // A resize redraws the body only when it crosses the limit between the two forms; the event
    // itself goes on to the base class.
    if (watched == m_bodyBox && event->type() == QEvent::Resize && tableFits() != m_tableShown)
        renderBody();
    return ThemedWidget::eventFilter(watched, event);
}

void SalesHistoryScreen::arrangeFilters() {
    const bool compact = AppContext(this).compact();
    // The key encodes the two facts the arrangement depends on: compact gives 1 and chief adds 2,
    // so a chief on a compact page has 3. An unchanged key means there is nothing to move.
    const int key = (compact ? 1 : 0) + (isChief() ? 2 : 0);
    if (key == m_filtersKey)
        return;
    m_filtersKey = key;
    if (isChief() && !m_scopeControl) {
        m_scopeControl =
            new Segmented<bool>({.options = {{false, u"Mes ventes"_s}, {true, u"Toute la gare"_s}},
                                 .value = m_station,
                                 .onChanged = [this](const bool& s) { setStation(s); }});
        m_scopeControl->setObjectName(u"scope"_s);
    } else if (!isChief() && m_scopeControl) {
        replaceLater(m_scopeControl, nullptr);
    }

    // The controls move to a new arrangement; what is typed in the search stays.
    QWidget* old = m_filters->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The old box is looked up before this one joins m_filters; afterwards the search for a direct
    // child could return either.
    auto* box = new QWidget;
    if (compact) {
        auto* col = column(box, 12);
        auto* top = new FlowBox(12, 12);
        top->add(m_rangeControl);
        top->add(m_period);
        col->addWidget(top);
        // Undoes the fixed width of the wide arrangement. setFixedWidth() sets both the minimum
        // and the maximum, so both have to be released.
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
        col->addWidget(m_search);
        if (m_scopeControl)
            col->addWidget(m_scopeControl, 0, Qt::AlignLeft);
    } else {
        auto* l = column(box);
        auto* flow = new FlowBox(12, 12);
        flow->add(m_rangeControl);
        flow->add(m_period);
        m_search->setFixedWidth(300);
        flow->add(m_search);
        if (m_scopeControl)
            flow->add(m_scopeControl);
        l->addWidget(flow);
    }
    m_filters->layout()->addWidget(box);
    // Later: a restyle may be going through the widgets of the old arrangement.
    retireWidget(old);
}

void SalesHistoryScreen::refreshClear() {
    if (!m_q.isEmpty() && !m_clear) {
        auto* clear =
            new IconButton(icons::clear, u"Effacer la recherche"_s, IconButton::Size::small);
        clear->setObjectName(u"clearSearch"_s);
        connect(clear, &QAbstractButton::clicked, this, [this] { clearSearch(); });
        m_clear = clear;
        m_search->setSuffix(clear);
    } else if (m_q.isEmpty() && m_clear) {
        // The button may be the one being clicked: it goes once its click is over.
        m_clear->hide();
        QTimer::singleShot(0, this, [this] {
            if (m_q.isEmpty() && m_clear)
                m_search->setSuffix(nullptr);
        });
    }
}

void SalesHistoryScreen::syncFilters() {
    // A custom period matches none of the three segments, so the control is given no value. The
    // cast relies on the constructor having created this control as Segmented<Range>.
    static_cast<Segmented<Range>*>(m_rangeControl)
        ->setValue(m_range == Range::custom ? std::nullopt : std::optional<Range>(m_range));
    m_period->setText(m_range == Range::custom
                          ? format::shortDate(m_from) + u" → "_s + format::shortDate(m_to)
                          : u"Autre période"_s);
    if (m_scopeControl)
        static_cast<Segmented<bool>*>(m_scopeControl)->setValue(m_station);
    refreshClear();
}

void SalesHistoryScreen::render() {
    syncFilters();
    const std::optional<PageOf<SaleRow>> shown = shownPage();
    m_header->subtitleLabel()->setText(
        shown ? QString::number(shown->total) + u" vente(s) · "_s +
                    format::money(m_value.value().amount) + u" · "_s + rangeLabel()
              : u"Retrouvez un ticket vendu et réimprimez son reçu."_s);
    renderBody();
}

void SalesHistoryScreen::renderBody() {
    const bool asTable = tableFits();
    // Compared before m_tableShown is overwritten. tableFits() reads that member as well, for its
    // slack, so it has to run before the assignment too.
    const bool sameForm = asTable == m_tableShown;
    m_tableShown = asTable;
    const std::optional<PageOf<SaleRow>> shown = shownPage();
    // The same page again in the same form (a reload, a reprint starting or ending): the rows
    // take their new values in place, so the scroll and the row with the keyboard stay.
    const bool built = asTable ? m_grid && m_grid->model() == m_lines
                               : qobject_cast<LazyColumn*>(m_list.data()) != nullptr;
    // Updating in place needs rows both before and after: an empty page shows a message instead,
    // which has to be built or removed. The query must also be the one the lines were made for,
    // otherwise another page would inherit this one's scroll position.
    if (shown && sameForm && built && m_lines && m_lines->rowCount() > 0 && m_paginator &&
        !shown->items.isEmpty() && m_linesQuery == query()) {
        m_lines->set(linesOf(shown->items));
        auto* col = static_cast<QBoxLayout*>(m_paginator->parentWidget()->layout());
        // The position is read while the old bar is still in the layout, so the new one lands in
        // the same place. A new bar is needed because a reload may have changed the total.
        const int at = col->indexOf(m_paginator);
        Paginator* bar = pager(*shown);
        replaceLater(m_paginator, bar);
        col->insertWidget(at, bar);
        chainTabs();
        return;
    }
    QWidget* content = nullptr;
    QWidget* grid = nullptr;
    QWidget* list = nullptr;
    Paginator* bar = nullptr;
    Records<SaleLine>* lines = nullptr;
    // Only the rows of the page in view are built, however many the server sent.
    if (shown) {
        auto* box = new QWidget;
        lines = new Records<SaleLine>([](const SaleLine& l) { return l.row.id; }, box);
        lines->set(linesOf(shown->items));
        // Set before table() and list() are called, since both take the lines from this member and
        // not from a parameter.
        m_lines = lines;
        auto* col = column(box);
        if (asTable) {
            grid = table(query().station);
            col->addWidget(grid);
        } else {
            list = this->list();
            col->addWidget(list);
        }
        col->addWidget(new Divider);
        bar = pager(*shown);
        col->addWidget(bar);
        content = new Panel({.child = box, .padding = QMargins()});
    } else if (m_value.hasError() && !m_value.isLoading() && !m_value.hasValue()) {
        // Reached only with no value held and no load under way, so a failed reload does not push
        // out rows that can still be shown.
        content = errorPanel(m_value.error(), [this] { reload(); });
    } else {
        content = loadingPanel(4);
    }
    content->setObjectName(u"historyBody"_s);
    replaceLater(m_body, content);
    m_grid = qobject_cast<DataGrid*>(grid);
    // This may be the empty message instead of a LazyColumn, which is why the test for an update
    // in place casts it first.
    m_list = list;
    m_lines = lines;
    m_linesQuery = query();
    m_paginator = bar;
    m_bodyBox->layout()->addWidget(content);
    // Comes after the content has joined the layout, because setTabOrder() needs both widgets in
    // the same window.
    chainTabs();
}

// Page and size are those of the page shown, not m_page and m_pageSize. Clicks come back through
// setPage() and setPageSize(), which end in a render and so in a new bar.
Paginator* SalesHistoryScreen::pager(const PageOf<SaleRow>& shown) {
    return new Paginator({.page = int(shown.page),
                          .pageSize = int(shown.pageSize),
                          .total = int(shown.total),
                          .onPage = [this](int p) { setPage(p); },
                          .onPageSize = [this](int s) { setPageSize(s); },
                          .unit = u"ventes"_s,
                          .sizes = {10, 20, 50, 100}});
}

void SalesHistoryScreen::chainTabs() {
    // Tab goes through the filters, then the page's own controls in reading order.
    QList<QWidget*> chain = {m_rangeControl, m_period, m_search->lineEdit()};
    // A clear button already hidden and waiting for its removal is left out of the chain.
    if (m_clear && !m_clear->isHidden())
        chain << m_clear;
    if (m_scopeControl)
        chain << m_scopeControl;
    // The compact list takes its place too: the rows it builds later come in after it.
    for (QWidget* w : m_body->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
    // Each call links one pair, so A, B, C becomes A to B, then B to C. Going from first to last
    // keeps the links already made.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

EmptyState* SalesHistoryScreen::emptyState() const {
    if (!m_q.isEmpty())
        return new EmptyState({.icon = icons::search,
                               .title = u"Aucune vente ne correspond"_s,
                               .message = u"Vérifiez le code, le nom ou le numéro."_s});
    return new EmptyState({.icon = icons::history,
                           .title = u"Aucune vente sur cette période"_s,
                           .message = u"Changez de période pour voir d’autres ventes."_s});
}

QWidget* SalesHistoryScreen::reprintFor(const SaleLine& line, bool compact) {
    const SaleRow& row = line.row;
    QWidget* control = nullptr;
    if (line.reprinting) {
        control = new Spinner(20, 2.5);
    } else {
        QAbstractButton* button = nullptr;
        if (compact) {
            button = new IconButton(icons::printer, u"Réimprimer le reçu"_s);
        } else {
            Button* small = outlinedButton(u"Réimprimer"_s, icons::printer);
            small->setSmall(true);
            button = small;
        }
        // A cancelled sale keeps its button, greyed out; reprint() checks the status again.
        button->setEnabled(!cancelled(row));
        // The row is captured by value, because the click comes long after this call and the line
        // passed in may be gone by then.
        connect(button, &QAbstractButton::clicked, this, [this, row] { spawn(reprint(row)); });
        control = button;
    }
    // Button and spinner share one name, so reprintControl() finds whichever of them the row has
    // at the moment.
    control->setObjectName(u"reprint:"_s + row.id);
    return control;
}

// Visibility is tested relative to the body, so the answer does not depend on the window itself
// being on screen.
QWidget* SalesHistoryScreen::reprintControl(const QString& id) const {
    if (!m_body)
        return nullptr;
    // A row of the compact list scrolled far away is hidden until it goes.
    for (QWidget* w : m_body->findChildren<QWidget*>(u"reprint:"_s + id))
        if (w->isVisibleTo(m_body))
            return w;
    return nullptr;
}

// The running reprints are kept by id outside the rows, so a reload that brings new rows does not
// lose them. Putting the flag in the line lets a row change when only its reprint starts or ends.
QList<SaleLine> SalesHistoryScreen::linesOf(const QList<SaleRow>& rows) const {
    QList<SaleLine> out;
    out.reserve(rows.size());
    for (const SaleRow& r : rows)
        out.append({.row = r, .reprinting = m_reprinting.contains(r.id)});
    return out;
}

QWidget* SalesHistoryScreen::table(bool station) {
    // The code (what the agent looks for, with its badge), the departure's time and the amount
    // are never cut while the passenger's name, which gives way with an ellipsis, has room.
    QList<Col> columns = {
        {.label = u"Heure"_s, .width = 92},
        {.label = u"Ticket"_s, .flex = 2, .whole = true},
        {.label = u"Passager"_s, .flex = 3},
        {.label = u"Départ"_s, .flex = 2, .whole = true},
        {.label = u"Montant"_s, .flex = 2, .align = Qt::AlignRight, .whole = true},
    };
    // The columns must match the cells of tableRow() in number and order: six, or seven with the
    // seller. Both get the same station flag, and the seller sits just before the reprint control
    // in each.
    if (station)
        columns.append({.label = u"Vendu par"_s, .flex = 2});
    columns.append({.label = QString(), .width = 130, .align = Qt::AlignRight});

    // The lambda keeps this pointer instead of reading m_lines, which already names another model
    // while a replaced grid is waiting to be removed.
    Records<SaleLine>* lines = m_lines;
    auto* grid = new DataGrid(
        {.columns = columns,
         .empty = lines->rowCount() == 0 ? emptyState() : nullptr,
         .model = lines,
         .row = [this, lines, station](int i) { return tableRow(lines->at(i), station); }});
    grid->setObjectName(u"salesGrid"_s);
    return grid;
}

TRow SalesHistoryScreen::tableRow(const SaleLine& line, bool station) {
    const SaleRow& r = line.row;
    // One text serves both kinds of ticket cell. The cancelled kind captures a copy, since its
    // widget is made later, when this local is gone.
    const CellText ticket{.text = r.code,
                          .sub = r.reprints >= 1 ? u"Réimprimé "_s + reprintCount(r) : QString(),
                          .strong = true};
    TRow row;
    row.cells = {
        CellText{.text = format::time(r.createdAt),
                 .sub = format::shortDate(r.createdAt),
                 .tnum = true,
                 .strong = true},
        cancelled(r) ? Cell(CellControl{.make = [ticket] { return cancelledTicket(ticket); }})
                     : Cell(ticket),
        CellText{.text = passengerTitle(r),
                 .sub = u"Place "_s + seatsOf(r) + u" · "_s + firstDestination(r),
                 .strong = true},
        CellText{.text = r.departureLabel(), .sub = format::shortDate(r.departureAt)},
        CellText{.text = amountOf(r),
                 .sub = r.method ? r.method->label() : QString(),
                 .tnum = true,
                 .strong = true},
    };
    if (station)
        row.cells.append(CellText{.text = r.agent.value_or(u"—"_s)});
    // The button and the spinner are of two sizes.
    row.cells.append(CellControl{.make = [this, line] { return reprintFor(line, false); },
                                 .kind = line.reprinting ? 1 : 0});
    return row;
}

QWidget* SalesHistoryScreen::list() {
    // The empty message is no LazyColumn, so the next page with rows is built afresh and not
    // updated in place.
    if (m_lines->rowCount() == 0)
        return emptyState();
    Records<SaleLine>* lines = m_lines;
    auto* rowsList =
        new LazyColumn({.build = [this, lines](int i) { return listRow(lines->at(i)); }}, lines);
    rowsList->setObjectName(u"salesList"_s);
    return rowsList;
}

QWidget* SalesHistoryScreen::listRow(const SaleLine& sale) {
    const SaleRow& r = sale.row;
    auto* line = new QWidget;
    line->setObjectName(u"sale:"_s + r.id);
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(16, 12, 12, 12);
    l->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = new RichLabel(passengerTitle(r), TextLook(TextRole::titleSmall));
    title->setMaxLines(1);
    text->addWidget(title);
    auto* detail =
        new RichLabel(r.code + u" · place "_s + seatsOf(r) + u" · "_s + firstDestination(r),
                      TextLook(TextRole::bodySmall));
    detail->setMaxLines(2);
    text->addWidget(detail);
    QString when = format::time(r.createdAt) + u" · "_s + r.departureLabel();
    // The count is added only after a first reprint: two of them end the line with "réimprimé 2×".
    if (r.reprints >= 1)
        when += u" · réimprimé "_s + reprintCount(r);
    auto* whenLabel =
        new RichLabel(when, TextLook(TextRole::bodySmall).color(&AppColors::textMuted));
    whenLabel->setMaxLines(1);
    text->addWidget(whenLabel);
    l->addLayout(text, 1);
    auto* amount = new RichLabel(amountOf(r), TextLook(TextRole::titleSmall).tnum());
    amount->setMaxLines(1);
    // The fixed policy keeps the amount at its full width, so a long passenger name gives way
    // instead.
    amount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(amount, 0, Qt::AlignVCenter);
    l->addWidget(reprintFor(sale, true), 0, Qt::AlignVCenter);
    return line;
}

} // namespace ovra::features
