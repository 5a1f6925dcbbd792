/*
 * Lists the management reports as cards and shows one of them with its period, its station filter
 * and its PDF actions. On the report screen the setters change the period or station and call
 * follow(), which subscribes to the report for the resulting query and stores the answer in
 * m_value. render() then rebuilds the page from the members, so these must be up to date before it
 * runs. The PDF path goes from startPdf() to pdf(), with m_busy holding off a second run and
 * greying the buttons.
 */
#include "features/reports/management_reports_screen.h"

#include "core/async.h"
#include "core/direction_repository.h"
#include "core/format.h"
#include "core/locations.h"
#include "core/navigator.h"
#include "core/platform/file_saver.h"
#include "core/printing/ticket_printer.h"
#include "core/reports/report_pdf.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/theme/paint.h"
#include "core/widgets/buttons.h"
#include "core/widgets/date_range_picker.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/hscroll.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/reports/report_body.h"
#include "features/reports/report_files.h"
#include "features/reports/station_filter.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

namespace {

// The watch call itself can throw, so the first read has to sit inside the try. With no agent
// returned, both screens still draw, just without what is reserved for the direction.
std::optional<Agent> watchAgent(state::ProviderScope& scope, QObject* owner,
                                std::function<void(const Agent&)> changed) {
    try {
        return scope.watch(owner, agentProvider, std::move(changed));
    } catch (const std::exception&) {
        return std::nullopt; // nobody signed in: the router is about to leave this page
    }
}

// A card of the index: the kind's icon on its tile, title and help, a chevron.
QWidget* kindCard(const ReportKind& kind, std::function<void()> open) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    line->addWidget(new FeaturedIcon(kind.icon, kind.danger ? Tone::danger : Tone::brand, 44));
    auto* texts = columnWidget(2);
    texts->layout()->addWidget(new RichLabel(kind.title, TextLook(TextRole::titleSmall)));
    texts->layout()->addWidget(new RichLabel(kind.help, TextLook(TextRole::bodySmall)));
    // The stretch hands the texts all spare width and pushes the chevron to the right edge.
    line->addWidget(texts, 1);
    // The whole card is the tap target: the chevron only shows it.
    auto* chevron = new IconButton(icons::openMarker);
    // Without this and the next setting the chevron would be a Tab stop of its own and take the
    // clicks meant for the card's onTap.
    chevron->setFocusPolicy(Qt::NoFocus);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setIconColor(AppContext(chevron).colors().textMuted);
    line->addWidget(chevron, 0, Qt::AlignVCenter);
    return new Panel({.child = row, .padding = QMargins(16, 16, 16, 16), .onTap = std::move(open)});
}

} // namespace

// ---- index

ManagementReportsScreen::ManagementReportsScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The page must exist before render() runs, as render() adds its content there.
    m_page = new PageScroll({.maxWidth = 1360}, this);
    outer->addWidget(m_page);
    // The role decides which cards are listed, so a changed agent redraws the index.
    m_agent = watchAgent(scope, this, [this](const Agent& a) {
        m_agent = a;
        render();
    });
    render();
}

void ManagementReportsScreen::render() {
    // The previous content goes before the new one is built; on the first pass m_content has
    // nothing to replace.
    replaceLater(m_content, nullptr);
    const bool direction = m_agent && m_agent->role == AgentRole::direction;
    const bool compact = AppContext(this).compact();
    auto* content = columnWidget(0);
    content->layout()->addWidget(new PageHeader(
        {.title = u"Rapports de gestion"_s,
         .subtitle =
             u"Choisissez un rapport : il s’affiche à l’écran et se télécharge en PDF."_s}));
    static_cast<QVBoxLayout*>(content->layout())->addSpacing(compact ? 16 : 24);
    QList<QWidget*> cards;
    // Rebuilt together with the cards and in the same order, so entry n of m_types belongs to card
    // n. Without the clearing, each redraw would append the list again.
    m_types.clear();
    for (const ReportKind& kind : reportKinds()) {
        // The insights report is listed for the direction alone; skipping it before the append
        // keeps it out of both lists.
        if (kind.type == u"insights"_s && !direction)
            continue;
        m_types.append(kind.type);
        // A copy for the tap handler, which runs long after the loop variable is gone.
        const QString type = kind.type;
        cards.append(kindCard(kind, [this, type] {
            m_scope.read(navigatorProvider)->go(loc::managementReport(type));
        }));
    }
    content->layout()->addWidget(new Grid(
        {.children = cards, .columns = {.compact = 1, .medium = 2, .expanded = 3}, .spacing = 16}));
    m_content = content;
    m_page->addWidget(content);
}

// ---- one report

ManagementReportScreen::ManagementReportScreen(state::ProviderScope& scope, QString type,
                                               QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope)
    , m_type(std::move(type)) {
    // The screen opens on today's range, turned into actual dates by the clock. The query needs
    // both dates, so they are set before follow().
    const auto [from, to] = ReportRange(ReportRange::today).dates(scope.read(clockProvider)());
    m_from = from;
    m_to = to;
    // Switches the existing buttons directly instead of redrawing the page. The rule is the same
    // as in render(), a report present and no action running, and the two must stay in step. The
    // null checks cover a change that comes while no buttons exist.
    m_busy.setOnChange([this](bool on) {
        const bool ready = m_value.hasValue() && !on;
        if (m_print)
            m_print->setEnabled(ready);
        if (m_save) {
            m_save->setEnabled(ready);
            m_save->setBusy(on);
        }
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new PageScroll({.onRefresh = [this]() -> QCoro::Task<> {
                                 // Fixed once for the whole pull, so the report awaited is the one
                                 // invalidated even if the period changes meanwhile.
                                 const auto member = reportDocProvider(query());
                                 m_scope.invalidate(member);
                                 try {
                                     co_await m_scope.future(member);
                                 } catch (...) {
                                     // The failure shows in the body; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);
    m_agent = watchAgent(scope, this, [this](const Agent& a) {
        m_agent = a;
        render();
    });
    // The station list is subscribed to for the direction, whose filter shows it. A list that is
    // loading or has failed counts as empty, so the report never waits for it.
    if (isDirection()) {
        const auto stations = [this](const state::AsyncValue<QList<AdminStation>>& v) {
            m_stations = v.hasValue() ? v.value() : QList<AdminStation>();
            render();
        };
        const auto first = scope.watch(this, adminStationsProvider, stations);
        m_stations = first.hasValue() ? first.value() : QList<AdminStation>();
    }
    // Comes last because it reads the period and draws the page, which needs m_page, the agent and
    // the stations.
    follow();
}

bool ManagementReportScreen::isDirection() const {
    return m_agent && m_agent->role == AgentRole::direction;
}

// Built afresh from the members at each call. Code that changes the period or the station has to
// call follow() afterwards, or the page keeps listening to the old query.
ReportDocQuery ManagementReportScreen::query() const {
    return {.from = m_from.toString(u"yyyy-MM-dd"_s),
            .stationId = m_stationId,
            .to = m_to.toString(u"yyyy-MM-dd"_s),
            .type = m_type};
}

// Subscribes anew at each call, without comparing queries; setStation() makes that check for
// itself. The callback doesn't test which query a value belongs to, so the old owner must be
// deleted before the new watch starts.
void ManagementReportScreen::follow() {
    // The old subscription goes with its owner, so the report of the old query may be disposed.
    delete m_watch.data();
    m_watch = new QObject(this);
    m_value = m_scope.watch(m_watch.data(), reportDocProvider(query()),
                            [this](const state::AsyncValue<ReportDoc>& v) {
                                m_value = v;
                                render();
                            });
    // Draws the state watch() returned at once; the callback covers the later ones.
    render();
}

void ManagementReportScreen::setRange(ReportRange range) {
    // The range becomes dates at the moment of choice and stays so: a page left open past midnight
    // keeps the old dates until a range is chosen again.
    const auto [from, to] = range.dates(m_scope.read(clockProvider)());
    m_range = range;
    m_from = from;
    m_to = to;
    follow();
}

void ManagementReportScreen::setPeriod(QDate from, QDate to) {
    // A free period belongs to no preset. Clearing the range leaves no preset selected and makes
    // the period button show the dates themselves.
    m_range.reset();
    m_from = from;
    m_to = to;
    follow();
}

void ManagementReportScreen::setStation(std::optional<QString> stationId) {
    // Choosing the station already in force stops here, since follow() would drop the subscription
    // and start another.
    if (stationId == m_stationId)
        return;
    m_stationId = std::move(stationId);
    follow();
}

// Opens the picker on the present period, within the last 730 days and no later than today.
// Closing it without a choice leaves period and range as they were.
void ManagementReportScreen::pickPeriod() {
    const QDate today = m_scope.read(clockProvider)().toLocalTime().date();
    QPointer<ManagementReportScreen> self(this);
    const auto pick = [self, today, from = m_from, to = m_to]() -> QCoro::Task<> {
        const std::optional<DateRange> chosen =
            co_await showDateRangePicker(self, {.helpText = u"Période du rapport"_s,
                                                .initial = DateRange{from, to},
                                                .first = today.addDays(-730),
                                                .last = today,
                                                .today = today});
        if (self && chosen)
            self->setPeriod(chosen->start, chosen->end);
    };
    spawn(pick());
}

// Rebuilds the whole page from the members, for a new value as well as a new agent or station
// list. Widgets from an earlier pass are replaced, so the pointers to buttons and controls are set
// again each time.
void ManagementReportScreen::render() {
    replaceLater(m_content, nullptr);
    const bool compact = AppContext(this).compact();
    const ReportKind& kind = reportKind(m_type);
    const bool ready = m_value.hasValue() && !m_busy.on();

    auto* print = outlinedButton(u"Imprimer"_s, icons::printer);
    auto* save = filledButton(u"Télécharger le PDF"_s, icons::download);
    print->setEnabled(ready);
    save->setEnabled(ready);
    // A redraw can happen while a PDF is being made, so the new button has to take over the busy
    // mark.
    save->setBusy(m_busy.on());
    connect(print, &QAbstractButton::clicked, this, [this] { startPdf(false); });
    connect(save, &QAbstractButton::clicked, this, [this] { startPdf(true); });
    m_print = print;
    m_save = save;

    // The kind's help text stands in until a report is loaded; then the station and the period it
    // covers take its place.
    QString subtitle = kind.help;
    if (m_value.hasValue()) {
        // All stations come with no station name: the period alone then.
        const ReportDoc& doc = m_value.value();
        subtitle = doc.station.isEmpty() ? doc.period() : doc.station + u" · "_s + doc.period();
    }
    auto* content = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(content->layout());
    auto* header = new PageHeader(
        {.title = kind.title, .subtitle = subtitle, .actions = {print, save}, .onBack = [this] {
             m_scope.read(navigatorProvider)->go(loc::managementReports());
         }});
    m_header = header;
    col->addWidget(header);
    col->addSpacing(compact ? 16 : 24);

    // The bar: ranges, the period button and, for the direction, the station.
    QList<std::pair<ReportRange, QString>> options;
    for (ReportRange r : ReportRange::values())
        options.append({r, r.label()});
    auto* ranges = new Segmented<ReportRange>(
        {.options = options, .value = m_range, .onChanged = [this](const ReportRange& r) {
             setRange(r);
         }});
    m_ranges = ranges;
    // The button names the dates only when no preset is in force. startOfDay() is there because
    // shortDate() is given a date-time, here made from a plain date.
    const QString periodText = m_range ? u"Autre période"_s
                                       : format::shortDate(m_from.startOfDay()) + u" → "_s +
                                             format::shortDate(m_to.startOfDay());
    auto* period = outlinedButton(periodText, icons::calendar);
    connect(period, &QAbstractButton::clicked, this, [this] { pickPeriod(); });
    m_periodButton = period;
    QList<QWidget*> controls{period};
    // Reset on every pass, so that without the direction role no pointer to an earlier field
    // remains.
    m_stationField = nullptr;
    if (isDirection()) {
        auto* stations =
            stationFilter(m_stations, m_stationId, this,
                          [this](std::optional<QString> id) { setStation(std::move(id)); });
        m_stationField = stations;
        controls.append(stations);
    }
    // In the compact layout the ranges get a row of their own that scrolls sideways, while the
    // other controls wrap below; wider layouts put them all in one wrapping bar.
    if (compact) {
        // Scrolling rather than cut when the five labels need more than the width.
        col->addWidget(new HScroll(ranges, ranges->sizeHint().width()));
        col->addSpacing(12);
        auto* rest = new FlowBox(12, 12);
        for (QWidget* w : controls)
            rest->add(w);
        col->addWidget(rest);
    } else {
        auto* bar = new FlowBox(12, 12);
        bar->add(ranges);
        for (QWidget* w : controls)
            bar->add(w);
        col->addWidget(bar);
    }
    col->addSpacing(16);

    QWidget* body;
    // The value is tested before the error, so a state that carries both shows the report.
    if (m_value.hasValue())
        body = new ReportBody(m_value.value());
    else if (m_value.hasError())
        body =
            errorPanel(m_value.error(), [this] { m_scope.invalidate(reportDocProvider(query())); });
    else
        body = loadingPanel(6);
    m_body = body;
    col->addWidget(body);
    m_content = content;
    m_page->addWidget(content);
}

// The gate in front of pdf(), which reads the value without checking it. A tap during a running
// action, or before a report is there, does nothing.
void ManagementReportScreen::startPdf(bool save) {
    if (m_busy.on() || !m_value.hasValue())
        return;
    spawn(pdf(save));
}

QCoro::Task<> ManagementReportScreen::pdf(bool save) {
    // Copied before the first wait, so the file name and pages belong to the report shown at the
    // tap even if another one loads meanwhile.
    const ReportDoc doc = m_value.value();
    const QString name = reportFileName(doc);
    // Holding shared pointers keeps both services alive across the waits below.
    const std::shared_ptr<FileSaver> saver = m_scope.read(fileSaverProvider);
    const std::shared_ptr<PrintingService> printing = m_scope.read(printingServiceProvider);
    ActionBody body = [this, doc, name, saver, printing,
                       save](const Guard& alive) -> QCoro::Task<> {
        try {
            const QByteArray bytes = co_await buildReportPdf(doc);
            if (save) {
                const QString path = co_await saveAsNewFile(*saver, name, u"pdf"_s, bytes);
                // The screen may be gone after the wait, so the guard is tested before the toast
                // uses it. An empty path gives the short message without a location.
                if (alive)
                    toast(this,
                          path.isEmpty() ? u"PDF enregistré"_s : u"PDF enregistré : "_s + path);
            } else {
                // Each call hands out a copy: the dialog may lay the pages out more than once.
                // NOLINTNEXTLINE(performance-no-automatic-move): a shared copy, not moved out
                const LayoutCallback layout = [bytes](const PageFormat&) { return bytes; };
                co_await printing->printWithDialog(name, PageFormat{595.28, 841.89, 0}, layout);
            }
        } catch (...) {
            // Reached by a failure in building, saving or printing alike; all three end in the
            // same message, shown if the screen still exists.
            if (alive)
                toast(this, u"Impossible de créer le PDF. Réessayez."_s, true);
        }
    };
    // m_busy is passed along so that its change handler, set in the constructor, disables the
    // buttons during the action.
    co_await runAction(this, m_busy, std::move(body), {.name = u"report pdf"_s});
}

} // namespace ovra::features
