/*
 * Shows one day's takings on a page and hands the same figures to the printer. The screen turns
 * the selected moment and the station flag into a key, and follow() subscribes to the report for
 * that key. What arrives lands in m_value, from which render() draws the body and renderTop() the
 * header and controls. A change of day, scope or agent runs follow() first and renderTop() after
 * it, since the print button depends on m_value. The report body keeps its own copy of the figures
 * and rebuilds itself from the panel helpers when the layout class changes.
 */
#include "features/reports/day_report_screen.h"

#include "core/async.h"
#include "core/format.h"
#include "core/logging.h"
#include "core/providers.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/action.h"
#include "core/widgets/badges.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/divider.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/states.h"

#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ovra::features {

using namespace ovra::ui;

namespace {

constexpr qint64 kDaySecs = 86400;
// Sets the earliest date pickDay() offers, 365 days before now, in seconds because
// QDateTime::addSecs() takes them.
constexpr qint64 kYearSecs = 365 * kDaySecs;

// A label at the left and an amount at the right, in tabular figures.
QWidget* amountLine(const QString& label, const QString& amount) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    // The stretch of 1 gives the label all spare width, so the amount keeps its natural size and
    // stays at the right edge.
    row->addWidget(new RichLabel(label, TextLook(TextRole::bodyMedium)), 1);
    auto* value = new RichLabel(amount, TextLook(TextRole::bodyMedium).weight(600).tnum());
    value->setMaxLines(1);
    row->addWidget(value);
    return line;
}

// The four lines appear even at zero, so the panel keeps the same shape from day to day and needs
// no empty message.
QWidget* byActivity(const DayReport& r) {
    QWidget* col = columnWidget(0);
    col->layout()->addWidget(amountLine(QStringLiteral("Billets"), format::money(r.ticketAmount)));
    col->layout()->addWidget(amountLine(QStringLiteral("Bagages"), format::money(r.luggageAmount)));
    col->layout()->addWidget(amountLine(QStringLiteral("Fret"), format::money(r.freightAmount)));
    col->layout()->addWidget(
        amountLine(QStringLiteral("Courrier"), format::money(r.parcelsAmount)));
    return new Panel({.title = QStringLiteral("Recettes par activité"), .child = col});
}

QWidget* byMethod(const DayReport& r) {
    QWidget* col = columnWidget(12);
    // The total is summed from the listed methods, not taken from r.income, so the shares describe
    // this list alone. Each share is rounded by itself: three equal amounts show 33 % each, 99 in
    // sum.
    qint64 total = 0;
    for (const auto& m : r.byMethod)
        total += m.amount;
    if (r.byMethod.isEmpty())
        col->layout()->addWidget(
            new RichLabel(QStringLiteral("Aucun encaissement."), TextLook(TextRole::bodySmall)));
    for (const auto& m : r.byMethod) {
        const qint64 share = DayReportBody::share(m.amount, total);
        QWidget* item = columnWidget(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        // The method is optional, and an amount without one still gets its line, under a dash,
        // because it counts in the total.
        head->addWidget(new RichLabel(m.method ? m.method->label() : QStringLiteral("—"),
                                      TextLook(TextRole::bodyMedium)),
                        1);
        auto* pct = new RichLabel(QString::number(share) + QStringLiteral(" %"),
                                  TextLook(TextRole::bodySmall).tnum());
        pct->setMaxLines(1);
        head->addWidget(pct);
        auto* amount = new RichLabel(format::money(m.amount),
                                     TextLook(TextRole::bodyMedium).weight(600).tnum());
        amount->setMaxLines(1);
        amount->setAlignment(Qt::AlignRight);
        head->addWidget(amount);
        static_cast<QVBoxLayout*>(item->layout())->addLayout(head);
        // The test for a value comes first, since reading an empty optional is undefined; an entry
        // without a method takes the info tone.
        const bool cash = m.method && *m.method == PayMethod::cash;
        // The bar is drawn from the rounded percent, not from the raw amounts, so it agrees with
        // the figure beside it: 75 gives 0.75.
        item->layout()->addWidget(
            new Meter(qreal(share) / 100.0, 6, cash ? Tone::brand : Tone::info));
        col->layout()->addWidget(item);
    }
    return new Panel({.title = QStringLiteral("Encaissements par moyen"), .child = col});
}

QWidget* expenses(const DayReport& r) {
    QWidget* col = columnWidget(0);
    if (r.expenseItems.isEmpty())
        col->layout()->addWidget(
            new RichLabel(QStringLiteral("Aucune dépense."), TextLook(TextRole::bodySmall)));
    for (qsizetype i = 0; i < r.expenseItems.size(); ++i) {
        // The divider goes before each item but the first, so three items get two dividers and
        // none hangs at the end.
        if (i > 0)
            col->layout()->addWidget(new Divider);
        const auto& e = r.expenseItems[i];
        // The minus sign is plain text put before the formatted amount; the total in the panel's
        // subtitle is shown without one.
        col->layout()->addWidget(
            amountLine(e.label, QStringLiteral("− ") + format::money(e.amount)));
    }
    return new Panel({.title = QStringLiteral("Dépenses"),
                      .subtitle = format::money(r.expensesAmount),
                      .child = col});
}

// The least width that shows a figures column whole: its heading and its widest figure, in the
// grid's styles. The text columns give way to it on a narrow window.
qreal figuresWidth(const AppContext& ctx, const QString& heading, const QStringList& figures,
                   bool strong) {
    // Starting from the heading gives a valid width even when the list of figures is empty.
    qreal w = textWidth(heading, ctx.text().labelSmall);
    // The weight has to match the cells: a column whose cells are strong must pass strong here, or
    // its figures are measured in a lighter face than they are drawn in.
    const TextStyle style = Tnum::tnum(ctx.text().bodyMedium.withWeight(strong ? 500 : 400));
    for (const QString& f : figures)
        w = std::max(w, textWidth(f, style));
    // Rounding up and adding one pixel leaves room for fractional widths: 61.2 becomes 62, then
    // 63.
    return std::ceil(w) + 1;
}

QWidget* byDeparture(const DayReport& r, const AppContext& ctx) {
    const bool compact = ctx.compact();
    // The figures are formatted once ahead of the rows because the columns, which need their
    // widths, are declared first. Both passes must format alike, or the widths no longer fit the
    // cells.
    QStringList tickets, amounts;
    for (const auto& d : r.departures) {
        tickets.append(QString::number(d.tickets));
        amounts.append(format::money(d.amount));
    }
    // Cells are matched to columns by position, so the order here and in the row loop must stay
    // the same. The compact layout leaves out the bus in both places; dropping it in one alone
    // would shift the figures under the wrong headings.
    QList<Col> cols{{.label = QStringLiteral("N°"), .flex = 1, .width = 40},
                    {.label = QStringLiteral("Destination"), .flex = 3}};
    if (!compact)
        cols.append({.label = QStringLiteral("Car"), .flex = 2});
    cols.append({.label = QStringLiteral("Billets"),
                 .flex = 1,
                 .align = Qt::AlignRight,
                 .minWidth = figuresWidth(ctx, QStringLiteral("Billets"), tickets, false)});
    cols.append({.label = QStringLiteral("Montant"),
                 .flex = 2,
                 .align = Qt::AlignRight,
                 .minWidth = figuresWidth(ctx, QStringLiteral("Montant"), amounts, true)});
    QList<TRow> rows;
    for (const auto& d : r.departures) {
        // A departure may have no number; the dash keeps its cell filled so that the later cells
        // stay under their headings.
        QList<Cell> cells{
            CellText{.text = d.number ? QString::number(*d.number) : QStringLiteral("–"),
                     .tnum = true,
                     .strong = true},
            CellText{.text = d.to, .sub = d.status.label(), .strong = true}};
        if (!compact)
            cells.append(CellText{.text = d.bus});
        cells.append(CellText{.text = QString::number(d.tickets), .tnum = true});
        cells.append(CellText{.text = format::money(d.amount), .tnum = true, .strong = true});
        rows.append({.cells = cells});
    }
    auto* grid =
        new DataGrid({.columns = cols,
                      .rows = rows,
                      .empty = new EmptyState(
                          {.icon = icons::ticket, .title = QStringLiteral("Aucun billet vendu")})});
    // Empty margins let the grid run to the edges of the panel.
    return new Panel(
        {.title = QStringLiteral("Ventes par départ"), .child = grid, .padding = QMargins()});
}

// Built like byDeparture(), with widths measured first and cells in column order. The compact
// layout drops two columns, role and expenses, and the row loop repeats both tests. There is no
// empty state here because build() leaves the panel out when there are no agents.
QWidget* byAgent(const DayReport& r, const AppContext& ctx) {
    const bool compact = ctx.compact();
    QStringList income, spent;
    for (const auto& a : r.agents) {
        income.append(format::money(a.income));
        spent.append(format::money(a.expenses));
    }
    QList<Col> cols{{.label = QStringLiteral("Agent"), .flex = 3}};
    if (!compact)
        cols.append({.label = QStringLiteral("Rôle"), .flex = 2});
    cols.append({.label = QStringLiteral("Encaissé"),
                 .flex = 2,
                 .align = Qt::AlignRight,
                 .minWidth = figuresWidth(ctx, QStringLiteral("Encaissé"), income, true)});
    // Expenses are measured without the strong weight, as their cells are drawn; income is strong
    // in both places.
    if (!compact)
        cols.append({.label = QStringLiteral("Dépenses"),
                     .flex = 2,
                     .align = Qt::AlignRight,
                     .minWidth = figuresWidth(ctx, QStringLiteral("Dépenses"), spent, false)});
    QList<TRow> rows;
    for (const auto& a : r.agents) {
        QList<Cell> cells{CellText{.text = a.name, .sub = a.matricule, .strong = true}};
        if (!compact)
            cells.append(CellText{.text = a.role});
        cells.append(CellText{.text = format::money(a.income), .tnum = true, .strong = true});
        if (!compact)
            cells.append(CellText{.text = format::money(a.expenses), .tnum = true});
        rows.append({.cells = cells});
    }
    return new Panel({.title = QStringLiteral("Par agent"),
                      .child = new DataGrid({.columns = cols, .rows = rows}),
                      .padding = QMargins()});
}

} // namespace

// ---- Report body ------------------------------------------------------------------------------

DayReportBody::DayReportBody(DayReport report, QWidget* parent)
    : ThemedWidget(parent)
    , m_report(std::move(report)) {
    // The layout has to exist before build() runs, because build() ends by adding the content to
    // layout().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    build();
}

qint64 DayReportBody::share(qint64 amount, qint64 total) {
    // A day without takings would otherwise divide by zero, and llround() has no usable result for
    // an infinity or a NaN.
    if (total == 0)
        return 0;
    // The product is formed in double, so a large amount times 100 can't overflow qint64. For
    // example, 1 of 8 gives 12.5 and rounds to 13.
    return std::llround(double(amount) * 100.0 / double(total));
}

// A rebuild throws away every panel, so it is done only when the layout class differs from the one
// build() recorded.
void DayReportBody::themeChanged() {
    if (int(AppContext(this).layout()) != m_layout)
        build();
}

void DayReportBody::build() {
    const AppContext ctx(this);
    const LayoutSize size = ctx.layout();
    // Recorded for themeChanged(), which compares against it; without this each theme change would
    // rebuild the body.
    m_layout = int(size);
    // The old content is retired before its successor is made, so the two never share the layout
    // for long. On the first build m_content is still null.
    retireWidget(m_content);
    const DayReport& r = m_report;
    QWidget* content = columnWidget(16);
    auto* col = static_cast<QVBoxLayout*>(content->layout());

    // With free tickets the caption tells how many, as in "dont 3 gratuit(s)"; with none it shows
    // what the tickets brought in.
    const QString ticketsCaption = r.freeTickets > 0
                                       ? QStringLiteral("dont ") + QString::number(r.freeTickets) +
                                             QStringLiteral(" gratuit(s)")
                                       : format::money(r.ticketAmount);
    // The net figure is worked out here and not read from the report: 120000 taken and 45000 spent
    // give 75000, and it turns negative when expenses exceed income. Four tiles fill two rows of
    // two, or one row of four when expanded.
    col->addWidget(
        new Grid({.children = {new Metric({.label = QStringLiteral("Encaissé"),
                                           .value = format::money(r.income),
                                           .icon = icons::income}),
                               new Metric({.label = QStringLiteral("Dépenses"),
                                           .value = format::money(r.expensesAmount),
                                           .icon = icons::expenses}),
                               new Metric({.label = QStringLiteral("Net"),
                                           .value = format::money(r.income - r.expensesAmount),
                                           .icon = icons::netIncome}),
                               new Metric({.label = QStringLiteral("Billets"),
                                           .value = QString::number(r.ticketCount),
                                           .caption = ticketsCaption,
                                           .icon = icons::ticket})},
                  .columns = {.compact = 2, .medium = 2, .expanded = 4},
                  .spacing = 16,
                  .compactSpacing = 8}));

    // The wide layout sets tables at the left and short panels at the right in a 3 to 2 split, so
    // a width of 1000 gives about 600 and 400. The other layouts stack the same panels, with the
    // agents last.
    if (size == LayoutSize::expanded) {
        auto* columns = new QWidget;
        auto* row = new QHBoxLayout(columns);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        QWidget* left = columnWidget(16);
        left->layout()->addWidget(byDeparture(r, ctx));
        if (!r.agents.isEmpty())
            left->layout()->addWidget(byAgent(r, ctx));
        // The stretch soaks up spare height below the panels, which would otherwise be spread out
        // when the column is taller than its content.
        static_cast<QVBoxLayout*>(left->layout())->addStretch(1);
        QWidget* right = columnWidget(16);
        right->layout()->addWidget(byActivity(r));
        right->layout()->addWidget(byMethod(r));
        right->layout()->addWidget(expenses(r));
        static_cast<QVBoxLayout*>(right->layout())->addStretch(1);
        row->addWidget(left, 3, Qt::AlignTop);
        row->addWidget(right, 2, Qt::AlignTop);
        col->addWidget(columns);
    } else {
        col->addWidget(byDeparture(r, ctx));
        col->addWidget(byActivity(r));
        col->addWidget(byMethod(r));
        col->addWidget(expenses(r));
        if (!r.agents.isEmpty())
            col->addWidget(byAgent(r, ctx));
    }
    m_content = content;
    layout()->addWidget(content);
}

// ---- Screen -----------------------------------------------------------------------------------

ReportScreen::ReportScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    // Must come before follow(), since key() derives the day from m_selected.
    m_selected = now();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget* content = columnWidget(0);
    // Header and body live in separate boxes so that each can be redrawn without disturbing the
    // other: a change of scope redraws the controls while the body waits for its report.
    m_topBox = columnWidget(0);
    m_bodyBox = columnWidget(0);
    content->layout()->addWidget(m_topBox);
    static_cast<QVBoxLayout*>(content->layout())->addSpacing(16);
    content->layout()->addWidget(m_bodyBox);
    outer->addWidget(new PageScroll({.children = {content},
                                     .onRefresh = [this]() -> QCoro::Task<> {
                                         // The key is taken once, so the report invalidated and
                                         // the report awaited are the same even if another day is
                                         // picked during the pull.
                                         const ReportQuery k = key();
                                         m_scope.invalidate(reportProvider(k));
                                         try {
                                             co_await m_scope.future(reportProvider(k));
                                         } catch (...) {
                                             // The failure shows on the page; the pull ends.
                                         }
                                     },
                                     .maxWidth = 1360},
                                    this));
    try {
        // watch() returns the present agent and calls back for later ones. A new agent can change
        // the role, which changes the default station flag and with it the key, hence follow()
        // before the header is redrawn.
        m_agent = scope.watch(this, agentProvider, [this](const Agent& a) {
            m_agent = a;
            follow();
            renderTop();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    // Goes ahead of renderTop() because it fills m_value, which decides whether the print button
    // is enabled.
    follow();
    renderTop();
    render();
}

PageHeader* ReportScreen::header() const {
    return m_header;
}
Button* ReportScreen::printButton() const {
    return m_print;
}
SegmentedBase* ReportScreen::dayControl() const {
    return m_days;
}
SegmentedBase* ReportScreen::scopeControl() const {
    return m_scopeControl;
}

// The clock is read at each call, so a page left open past midnight gets the new day the next time
// it asks.
QDateTime ReportScreen::now() const {
    return m_scope.read(clockProvider)().toLocalTime();
}

bool ReportScreen::stationFlag() const {
    // An empty choice differs from a choice of false: a station chief who picks "Mes ventes"
    // stores false, and that wins over the role. The choice also outlasts a change of day.
    if (m_stationChoice)
        return *m_stationChoice;
    return m_agent && m_agent->role == AgentRole::chefGare;
}

// Two moments on the same local day give equal keys, so choosing today again at a later hour does
// not subscribe anew.
ReportQuery ReportScreen::key() const {
    return {m_selected.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")), stationFlag()};
}

// Compares calendar days, not hours, and works from the current clock. A day selected as today
// therefore counts as yesterday once midnight has passed.
ReportScreen::Day ReportScreen::dayKind() const {
    const QDate day = m_selected.toLocalTime().date();
    const QDateTime n = now();
    if (day == n.date())
        return Day::today;
    if (day == n.addSecs(-kDaySecs).date())
        return Day::yesterday;
    return Day::other;
}

// renderTop() runs even when follow() finds the key unchanged, so that the header and the segments
// match the new selection.
void ReportScreen::selectDay(QDateTime moment) {
    m_selected = moment.toLocalTime();
    follow();
    renderTop();
}

void ReportScreen::chooseStation(bool station) {
    m_stationChoice = station;
    follow();
    renderTop();
}

// Moves the subscription to the current key and draws the body's first state. The header is left
// to the callers, which run renderTop() afterwards.
void ReportScreen::follow() {
    const ReportQuery k = key();
    // An unchanged key keeps its subscription and the report already loaded.
    if (m_watched && *m_watched == k)
        return;
    // Set before watch() is called, so the callback's test against the followed key already holds
    // for this report.
    m_watched = k;
    // One key followed at a time: the previous key's report is no longer listened to.
    delete m_watch;
    // A fresh owner object ties the subscription to one key: deleting it ends that watch, and as a
    // child of the screen it goes when the screen does.
    m_watch = new QObject(this);
    m_value =
        m_scope.watch(m_watch, reportProvider(k), [this, k](const state::AsyncValue<DayReport>& v) {
            // A value for a key no longer followed is dropped; otherwise a late answer for one day
            // could be drawn under the heading of another.
            if (m_watched && *m_watched == k) {
                m_value = v;
                render();
                // The header is redrawn too, because the print button is enabled by the presence
                // of a value.
                renderTop();
            }
        });
    render();
}

void ReportScreen::themeChanged() {
    // Only the compact flag matters to the header's spacing; the report body watches its own
    // layout class.
    if (int(AppContext(this).compact()) != m_compact)
        renderTop();
}

void ReportScreen::renderTop() {
    const bool compact = AppContext(this).compact();
    m_compact = int(compact);
    auto* col = static_cast<QVBoxLayout*>(m_topBox->layout());
    // A tap on a segment in this very column leads here through selectDay() or chooseStation(), so
    // the old widgets must outlast the handler that is still running.
    clearLater(col);
    const bool station = stationFlag();
    Button* print = outlinedButton(QStringLiteral("Imprimer"), icons::printer);
    print->setEnabled(m_value.hasValue());
    connect(print, &QAbstractButton::clicked, this, [this] { spawn(this->print()); });
    m_print = print;
    const QString stationName = m_agent && m_agent->station ? m_agent->station->name : QString();
    m_header = new PageHeader(
        {.title = station ? QStringLiteral("Rapport de la gare") : QStringLiteral("Mon rapport"),
         .subtitle = stationName + QStringLiteral(" · ") + format::longDate(m_selected),
         .actions = {print}});
    col->addWidget(m_header);
    col->addSpacing(compact ? 16 : 24);

    auto* controls = new FlowBox(12, 12);
    // The kind is computed once, so the label of the third segment and the highlighted segment
    // agree: any day but today and yesterday shows its date there.
    const Day kind = dayKind();
    auto* days = new Segmented<Day>(
        {.options = {{Day::today, QStringLiteral("Aujourd’hui")},
                     {Day::yesterday, QStringLiteral("Hier")},
                     {Day::other, kind == Day::other ? format::shortDate(m_selected)
                                                     : QStringLiteral("Autre date")}},
         .value = kind,
         .onChanged = [this](const Day& d) {
             // Today and yesterday are worked out at the tap, not when the control was built. The
             // third segment selects nothing itself; it opens the picker, which ends in
             // selectDay() or a redraw.
             if (d == Day::today)
                 selectDay(now());
             else if (d == Day::yesterday)
                 selectDay(now().addSecs(-kDaySecs));
             else
                 spawn(pickDay());
         }});
    m_days = days;
    controls->add(days);
    // Cleared first, since the control of the previous pass may still exist; scopeControl() then
    // returns null for agents who aren't offered the choice.
    m_scopeControl = nullptr;
    if (m_agent && m_agent->role == AgentRole::chefGare) {
        auto* scopeControl =
            new Segmented<bool>({.options = {{true, QStringLiteral("Toute la gare")},
                                             {false, QStringLiteral("Mes ventes")}},
                                 .value = station,
                                 .onChanged = [this](const bool& s) { chooseStation(s); }});
        m_scopeControl = scopeControl;
        controls->add(scopeControl);
    }
    col->addWidget(controls);
}

// A value takes precedence over loading and error states, so a reload that still carries the
// earlier report leaves it on screen.
void ReportScreen::render() {
    auto* col = m_bodyBox->layout();
    if (m_value.hasValue()) {
        // An equal report with its body still in place needs no redraw, which keeps the existing
        // widgets through repeated notifications.
        if (m_shown && *m_shown == m_value.value() && m_body)
            return;
        m_shown = m_value.value();
        QWidget* body = new DayReportBody(*m_shown);
        replaceLater(m_body, body);
        col->addWidget(body);
        return;
    }
    // Forgetting the shown report matters when the same one comes back after an error: the test
    // above would otherwise match and leave the error panel standing.
    m_shown.reset();
    QWidget* body = nullptr;
    // An error being retried counts as loading, so the loading panel replaces the message during
    // the new attempt.
    if (m_value.hasError() && !m_value.isLoading()) {
        const ReportQuery k = key();
        body = errorPanel(m_value.error(), [this, k] { m_scope.invalidate(reportProvider(k)); });
    } else {
        // The "loading" property marks the panel set below. While it is up, further loading
        // notifications leave it alone; error and report bodies lack the mark and get replaced.
        if (m_body && m_body->property("loading").toBool())
            return;
        body = loadingPanel(4);
        body->setProperty("loading", true);
    }
    replaceLater(m_body, body);
    col->addWidget(body);
}

QCoro::Task<> ReportScreen::pickDay() {
    // The screen can be destroyed while the picker is open, so the guard is tested after the wait
    // and before any member is touched.
    const Guard alive(this);
    const QDateTime n = now();
    const std::optional<QDate> picked = co_await showDatePicker(
        this, m_selected.toLocalTime().date(), n.addSecs(-kYearSecs).date(), n.date());
    if (!alive)
        co_return;
    // Midnight stands for the whole day, since key() and dayKind() use just the date.
    if (picked)
        selectDay(QDateTime(*picked, QTime(0, 0), Qt::LocalTime));
    else
        renderTop(); // the segment tapped goes back to the day in force
}

QCoro::Task<> ReportScreen::print() {
    // The method is public, so it checks for a report itself and does not rely on the disabled
    // button.
    if (!m_value.hasValue())
        co_return;
    // Report and names are copied before the wait: the page may move to another day while the
    // print dialog is open, and the document must stay the one asked for.
    const DayReport report = m_value.value();
    const QString agentName = m_agent ? m_agent->name : QString();
    const QString company = m_agent ? m_agent->companyName : QString();
    const QString station = m_agent && m_agent->station ? m_agent->station->name : QString();
    // Captures the copies and not the screen, so the document can be made without reading members.
    DocumentMaker make = [report, agentName, company, station](const TicketPrinter& printer) {
        return printer.report(report, agentName, company, station);
    };
    co_await printDocument(this, m_scope, QStringLiteral("Rapport ") + report.date,
                           std::move(make));
}

} // namespace ovra::features
