/*
 * Shows the direction dashboard for a period and a station, as figures or as an analysis, and
 * exports it as a workbook or a PDF. A choice of period, station or view goes through follow(),
 * which turns the choices and the clock's date into a key, subscribes to the data of that key and
 * renders. Each answer that arrives renders again, and render() rebuilds the whole content from
 * the stored state. A timer, a refresh, a retry and each render compare the key with the clock, so
 * a page left open moves on to the new day. The two exports share one busy flag and work on their
 * own copy of the data.
 */
#include "features/direction/dashboard_screen.h"

#include "core/async.h"
#include "core/export/xlsx.h"
#include "core/format.h"
#include "core/json.h"
#include "core/platform/file_saver.h"
#include "core/providers.h"
#include "core/reports/report_pdf.h"
#include "core/session.h"
#include "core/theme/icons.h"
#include "core/widgets/buttons.h"
#include "core/widgets/drop_down.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"
#include "features/direction/dashboard_export.h"
#include "features/reports/report_body.h"
#include "features/reports/station_filter.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ovra::features {

using namespace ovra::ui;

DashboardScreen::DashboardScreen(state::ProviderScope& scope, QWidget* parent)
    : ThemedWidget(parent)
    , m_scope(scope) {
    // The buttons are made only by render(), so buttonsFollowBusy() has to cope with null
    // pointers.
    m_busy.setOnChange([this](bool) { buttonsFollowBusy(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_dayCheck = new QTimer(this);
    m_dayCheck->setSingleShot(true);
    // When the day has changed, follow() has already set the timer again; only an unchanged day
    // needs it set here.
    connect(m_dayCheck, &QTimer::timeout, this, [this] {
        if (!followDay())
            scheduleDayCheck();
    });
    m_page = new PageScroll({.onRefresh = [this]() -> QCoro::Task<> {
                                 // A page left open overnight loads the new day instead.
                                 const bool newDay = followDay();
                                 // Taken after followDay(), so both providers are those of the key
                                 // now in force.
                                 const auto figures = dashboardProvider(m_key);
                                 const auto report = reportDocProvider(insightsOf(m_key));
                                 // On a new day follow() has just subscribed to the new key; only
                                 // an unchanged key has to be invalidated to be loaded again.
                                 if (!newDay) {
                                     m_scope.invalidate(figures);
                                     m_scope.invalidate(report);
                                 }
                                 try {
                                     co_await m_scope.future(figures);
                                 } catch (...) {
                                     // Each failure shows in its view; the pull just ends.
                                 }
                             },
                             .maxWidth = 1360},
                            this);
    outer->addWidget(m_page);
    try {
        m_agent = scope.watch(this, agentProvider, [this](const Agent& a) {
            m_agent = a;
            render();
        });
    } catch (const std::exception&) {
        m_agent.reset(); // nobody signed in: the router is about to leave this page
    }
    // Later changes of the list come here. It is emptied first, so a loading or failed state
    // leaves no stations to choose from, and only active ones are kept.
    const auto stations = [this](const state::AsyncValue<QList<AdminStation>>& v) {
        m_stations.clear();
        if (v.hasValue())
            for (const AdminStation& s : v.value())
                if (s.active)
                    m_stations.append(s);
        render();
    };
    const auto first = scope.watch(this, adminStationsProvider, stations);
    // The value already there is taken without rendering, because follow() below renders once
    // everything is in place.
    if (first.hasValue())
        for (const AdminStation& s : first.value())
            if (s.active)
                m_stations.append(s);
    follow();
}

// The range is worked out from the clock at each call, so the same period and station give a
// different query once the local day changes. followDay() relies on that.
DashboardQuery DashboardScreen::query() const {
    const auto [from, to] = m_period.range(m_scope.read(clockProvider)().toLocalTime());
    return {.from = format::isoDay(from), .stationId = m_stationId, .to = format::isoDay(to)};
}

ReportDocQuery DashboardScreen::insights() const {
    return insightsOf(query());
}

// Built from a given query and not from the clock, so that report and figures can be asked for
// under the same m_key.
ReportDocQuery DashboardScreen::insightsOf(const DashboardQuery& q) {
    return {.from = q.from, .stationId = q.stationId, .to = q.to, .type = u"insights"_s};
}

// The setters call follow() themselves, so a difference found here comes from the clock. True
// means that follow() has already subscribed and rendered, and the caller must not go on with the
// old key.
bool DashboardScreen::followDay() {
    if (query() == m_key)
        return false;
    follow();
    return true;
}

// Looks at the clock again just after the next local midnight, and at least once a minute (a
// clock set forward, a machine waking from sleep).
void DashboardScreen::scheduleDayCheck() {
    const QDateTime now = m_scope.read(clockProvider)().toLocalTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // The extra millisecond lands past midnight. At 23:59:50 the wait is 10001 ms, at noon it is
    // capped at 60000, and in the last second before midnight it is at least 1000.
    m_dayCheck->start(
        std::chrono::milliseconds(std::clamp<qint64>(now.msecsTo(midnight) + 1, 1000, 60000)));
}

void DashboardScreen::follow() {
    // Called from a callback of the subscriptions it replaces (a rebuild that meets a new
    // day): they go once that callback has returned, and tell nothing of their old key.
    if (m_watch)
        m_watch->deleteLater();
    // Owns the subscriptions of the current key, so that deleting this one object ends them
    // together.
    m_watch = new QObject(this);
    // Set before the subscriptions and before render(), which compares it with query(): with the
    // old key still in place, render() would call back here without end.
    m_key = query();
    scheduleDayCheck();
    // Each callback keeps the key it was made for; one from a subscription not yet deleted finds
    // that m_key has moved on and drops its value.
    const DashboardQuery key = m_key;
    m_figures = m_scope.watch(m_watch.data(), dashboardProvider(key),
                              [this, key](const state::AsyncValue<Dashboard>& v) {
                                  if (key != m_key)
                                      return;
                                  m_figures = v;
                                  render();
                              });
    // The report is asked for only in the analysis view. Otherwise it is put back to loading, so
    // no report of an earlier key remains to be shown or exported.
    if (m_analysis)
        m_report = m_scope.watch(m_watch.data(), reportDocProvider(insightsOf(key)),
                                 [this, key](const state::AsyncValue<ReportDoc>& v) {
                                     if (key != m_key)
                                         return;
                                     m_report = v;
                                     render();
                                 });
    else
        m_report = state::AsyncValue<ReportDoc>::loading();
    render();
}

// Choosing the current value again does nothing, which spares a new subscription and a rebuild;
// the two setters below do the same.
void DashboardScreen::setPeriod(Period period) {
    if (period == m_period)
        return;
    m_period = period;
    follow();
}

void DashboardScreen::setStation(std::optional<QString> stationId) {
    if (stationId == m_stationId)
        return;
    m_stationId = std::move(stationId);
    follow();
}

void DashboardScreen::setAnalysisView(bool analysis) {
    if (analysis == m_analysis)
        return;
    m_analysis = analysis;
    follow();
}

QString DashboardScreen::subtitle() const {
    QString station = u"toutes les gares"_s;
    // Without a chosen station the text stands for all of them. Since m_stations holds only active
    // stations, the id also stays for one that is no longer active.
    if (m_stationId) {
        station = *m_stationId; // the id until the list names it
        for (const AdminStation& s : m_stations)
            if (s.id == *m_stationId)
                station = s.name;
    }
    const QString name = m_agent ? format::firstName(m_agent->name) : QString();
    const QString company = m_agent ? m_agent->companyName : QString();
    return format::greeting() + u' ' + name + u" · "_s + company + u" · "_s + station;
}

// Runs when the busy flag changes and from render() for new buttons. Both buttons are disabled
// during either export, and each also needs its own data; the PDF button is null in the figures
// view.
void DashboardScreen::buttonsFollowBusy() {
    const bool busy = m_busy.on();
    if (m_pdfButton)
        m_pdfButton->setEnabled(!busy && m_report.hasValue());
    if (m_excelButton) {
        m_excelButton->setEnabled(!busy && m_figures.hasValue());
        m_excelButton->setBusy(busy);
    }
}

void DashboardScreen::render() {
    // Every rebuild takes the dates of the clock: past midnight it follows the new day.
    if (followDay())
        return;
    // A click on a control of the old content can lead here through a setter and follow(), so that
    // content has to survive until the click has been handled.
    replaceLater(m_content, nullptr);
    const AppContext ctx(this);
    const bool compact = ctx.compact();
    auto* content = columnWidget(0);
    auto* col = static_cast<QVBoxLayout*>(content->layout());

    QList<QWidget*> actions;
    // The figures view makes no PDF button; without this, buttonsFollowBusy() would go on using
    // the one from the old content.
    m_pdfButton = nullptr;
    if (m_analysis) {
        auto* pdf = filledButton(u"Rapport d’analyse PDF"_s, icons::pdfReport);
        connect(pdf, &QAbstractButton::clicked, this, [this] { startAnalysisPdf(); });
        m_pdfButton = pdf;
        actions.append(pdf);
    }
    auto* excel = outlinedButton(u"Exporter Excel"_s, icons::spreadsheet);
    connect(excel, &QAbstractButton::clicked, this, [this] { startExport(); });
    m_excelButton = excel;
    actions.append(excel);
    // Called once both pointers are set, so buttons rebuilt during an export start out disabled.
    buttonsFollowBusy();
    auto* header =
        new PageHeader({.title = u"Pilotage"_s, .subtitle = subtitle(), .actions = actions});
    m_header = header;
    col->addWidget(header);
    col->addSpacing(compact ? 16 : 24);

    auto* view =
        new Segmented<bool>({.options = {{true, u"Analyse et contrôle"_s}, {false, u"Chiffres"_s}},
                             .value = m_analysis,
                             .onChanged = [this](const bool& a) { setAnalysisView(a); },
                             .expand = compact});
    QList<std::pair<Period, QString>> periods;
    for (Period p : Period::values())
        periods.append({p, compact && p == Period::today ? u"Jour"_s : p.label()});
    auto* period = new Segmented<Period>({.options = periods,
                                          .value = m_period,
                                          .onChanged = [this](const Period& p) { setPeriod(p); },
                                          .expand = compact});
    auto* stations =
        stationFilter(m_stations, m_stationId, this,
                      [this](std::optional<QString> id) { setStation(std::move(id)); });
    m_viewControl = view;
    m_periodControl = period;
    m_stationField = stations;
    if (compact) {
        col->addWidget(view);
        col->addSpacing(12);
        // Full width: each label fits its share once it gives up its padding.
        col->addWidget(period);
        col->addSpacing(12);
        col->addWidget(stations, 0, Qt::AlignLeft);
    } else {
        auto* bar = new FlowBox(12, 12);
        bar->add(view);
        bar->add(period);
        bar->add(stations);
        col->addWidget(bar);
    }
    col->addSpacing(compact ? 16 : 24);

    QWidget* body;
    if (m_analysis) {
        if (m_report.hasValue())
            body = new ReportBody(m_report.value());
        else if (m_report.hasError())
            body = errorPanel(m_report.error(), [this] {
                // A retry after midnight loads the new day through followDay(); on the same day,
                // invalidating the provider makes it load again.
                if (!followDay())
                    m_scope.invalidate(reportDocProvider(insightsOf(m_key)));
            });
        else
            body = loadingPanel(6);
    } else {
        if (m_figures.hasValue())
            body = dashboardFigures(m_figures.value(), ctx.layout());
        else if (m_figures.hasError())
            body = errorPanel(m_figures.error(), [this] {
                if (!followDay())
                    m_scope.invalidate(dashboardProvider(m_key));
            });
        else
            body = loadingPanel(6);
    }
    m_body = body;
    col->addWidget(body);
    m_content = content;
    m_page->addWidget(content);
}

bool DashboardScreen::mayStartExport() {
    // A file made faster than a double click: its second click finds the export over, and
    // would write the file again.
    if (m_busy.on() || (m_exportStarted.isValid() &&
                        m_exportStarted.elapsed() < QApplication::doubleClickInterval()))
        return false;
    // The time runs from the start of an export and serves both kinds. With an interval of 400 ms,
    // a file done in 50 ms still refuses a click at 200; a longer export is covered by the busy
    // flag.
    m_exportStarted.start();
    return true;
}

void DashboardScreen::startExport() {
    // mayStartExport() must come last: it starts the clock when it agrees, and a click without
    // data should not do that.
    if (!m_figures.hasValue() || !mayStartExport())
        return;
    // The coroutine takes the figures by value, so a rebuild or a new period during the export
    // does not change what is written.
    spawn(exportXlsx(m_figures.value()));
}

void DashboardScreen::startAnalysisPdf() {
    if (!m_report.hasValue() || !mayStartExport())
        return;
    spawn(analysisPdf(m_report.value()));
}

QCoro::Task<> DashboardScreen::exportXlsx(Dashboard dashboard) {
    // The shared pointer is captured by the action, which keeps the saver alive across the wait
    // even if the page goes.
    const std::shared_ptr<FileSaver> saver = m_scope.read(fileSaverProvider);
    // The coroutine reads its captures from the lambda object, which therefore has to outlive it;
    // that is why the body is moved into runAction() below.
    ActionBody body = [this, dashboard, saver](const Guard& alive) -> QCoro::Task<> {
        try {
            const QString name = workbookName(dashboard);
            const QByteArray bytes = buildXlsx(dashboardSheets(dashboard));
            // A later export of the same period replaces the file of the earlier one.
            QCoro::Task<QString> saving =
                saver->save(name, u"xlsx"_s, bytes, FileSaver::IfExists::replace);
            const QString path = co_await std::move(saving);
            // The page may have been closed during the wait, so the guard is tested before this is
            // used. An empty path falls back to the file's name.
            if (alive)
                toast(this, u"Fichier Excel enregistré : "_s +
                                (path.isEmpty() ? name + u".xlsx"_s : path));
        } catch (...) {
            if (alive)
                toast(this, u"Export impossible. Réessayez."_s, true);
        }
    };
    co_await runAction(this, m_busy, std::move(body), {.name = u"dashboard workbook"_s});
}

QCoro::Task<> DashboardScreen::analysisPdf(ReportDoc doc) {
    const std::shared_ptr<FileSaver> saver = m_scope.read(fileSaverProvider);
    ActionBody body = [this, doc, saver](const Guard& alive) -> QCoro::Task<> {
        try {
            // Building the PDF is awaited inside the try block, so a failure to build and a
            // failure to save end in the same message.
            const QByteArray bytes = co_await buildReportPdf(doc);
            QCoro::Task<QString> saving =
                saver->save(analysisName(doc), u"pdf"_s, bytes, FileSaver::IfExists::replace);
            const QString path = co_await std::move(saving);
            if (alive)
                toast(this, path.isEmpty() ? u"Rapport d’analyse enregistré"_s
                                           : u"Rapport d’analyse enregistré : "_s + path);
        } catch (...) {
            if (alive)
                toast(this, u"Impossible de créer le PDF. Réessayez."_s, true);
        }
    };
    co_await runAction(this, m_busy, std::move(body), {.name = u"analysis pdf"_s});
}

} // namespace ovra::features
