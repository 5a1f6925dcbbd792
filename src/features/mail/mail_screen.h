#pragma once

// The mail counter: the station's parcel counters, the open departures with parcels ready to
// load, the coaches expected with mail, and the paged list of the station's parcels by view,
// with a search box that also opens a parcel straight from its code.

#include "core/models_mail.h"
#include "core/ops_repository.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "features/mail/parcel_list.h"

#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class DataGrid;
class FlowBox;
class LazyColumn;
class Paginator;
class PageScroll;
class TextField;
class IconButton;
class Panel;
class SegmentedBase;
} // namespace ovra::ui

namespace ovra::features {

enum class MailTab { send, transit, deliver, overdue, all };

struct MailTabFilter {
    bool overdue = false;
    std::optional<QString> status;
    QString view;
};

QString mailTabLabel(MailTab tab);
MailTabFilter mailTabFilter(MailTab tab);
// The count a tab shows beside its label; none for "Tous".
std::optional<qint64> mailTabCount(MailTab tab, const MailOverview& overview);

class MailScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit MailScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    MailTab tab() const { return m_tab; }
    const QString& searchText() const { return m_searchText; }
    int page() const { return m_page; }
    int pageSize() const { return m_pageSize; }
    // The key of the list shown.
    ParcelQuery query() const;
    // The key of the entry followed: the query's, or the one whose longer answer holds the
    // page in view. And that page, cut from its answer.
    const std::optional<ParcelQuery>& followedQuery() const { return m_listKey; }
    std::optional<PageOf<Parcel>> shownPage() const { return pageOf(query()); }
    ui::TextField* searchField() const { return m_search; }
    ui::PageScroll* pageScroll() const { return m_scroll; }
    // The list panel and the tabs as shown now (none while searching).
    ui::Panel* listPanel() const;
    // The list of the parcels as blocks (null while they show as a table).
    ui::LazyColumn* parcelRows() const;
    ui::SegmentedBase* tabs() const;

    // The table's seven columns need this much room, else the parcels show as blocks.
    static constexpr int kTableWidth = 900;

    void setTab(MailTab tab);
    void setPage(int page);
    void setPageSize(int size);
    // Opens the parcel whose code the whole text is, or lists the parcels that match it.
    void _submitSearch(const QString& text);
    void clearSearch();
    // Reloads the list, the counters and the arrivals.
    QCoro::Task<> _refresh();

protected:
    void themeChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void go(const QString& location);
    std::optional<PageOf<Parcel>> pageOf(const ParcelQuery& q) const;
    // `fromItsCallback`: called by the subscription of the list followed now.
    void watchList(bool fromItsCallback = false);
    void renderMetrics();
    void renderControls();
    void renderTransfers();
    void renderArrivals();
    void renderList();
    void updateTransfersVisibility();
    bool tableFits() const;
    QDateTime now() const;

    state::ProviderScope& m_scope;
    MailTab m_tab = MailTab::send;
    QString m_searchText;
    int m_page = 1;
    int m_pageSize = 20;

    state::AsyncValue<MailOverview> m_overview = state::AsyncValue<MailOverview>::loading();
    state::AsyncValue<QList<Departure>> m_departures =
        state::AsyncValue<QList<Departure>>::loading();
    state::AsyncValue<QList<ParcelArrival>> m_arrivals =
        state::AsyncValue<QList<ParcelArrival>>::loading();
    state::AsyncValue<PageOf<Parcel>> m_list = state::AsyncValue<PageOf<Parcel>>::loading();

    ui::PageScroll* m_scroll;
    QWidget* m_column;
    QPointer<QWidget> m_metrics;
    QWidget* m_transfers;
    QPointer<QWidget> m_arrivalsPanel;
    ui::FlowBox* m_controls;
    QPointer<QWidget> m_tabs;
    ui::TextField* m_search;
    ui::IconButton* m_clear;
    QPointer<QWidget> m_listPanel;
    QPointer<QObject> m_listWatch; // replaced with the entry followed
    std::optional<ParcelQuery> m_listKey;
    // The compact list or the table shown, the parcels they list, their page bar and the query
    // they answer.
    QPointer<ui::LazyColumn> m_rows;
    QPointer<ui::DataGrid> m_grid;
    QPointer<ParcelLines> m_lines;
    QPointer<ui::Paginator> m_rowsPager;
    std::optional<ParcelQuery> m_rowsQuery;
    bool m_tableShown = false;
};

} // namespace ovra::features
