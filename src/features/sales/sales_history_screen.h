#pragma once

// The sales history on "/history": the sales of a period a page at a time from the server, with
// their count and the amount taken over the whole period, narrowed by a search text and, for a
// station chief, to the whole station; each sale's receipt can be reprinted as a duplicate.

#include "core/api/api_client.h"
#include "core/models.h"
#include "core/providers.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/buttons.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/paginator.h"
#include "core/widgets/row_model.h"

#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class EmptyState;
class PageHeader;
class PageScroll;
class SegmentedBase;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// One combination of the filters; two equal queries share one provider entry.
struct SalesHistoryQuery {
    QString from = {}; // "yyyy-MM-dd", the device's local day
    qint64 page = 1;
    qint64 pageSize = 20;
    QString q = {}; // trimmed; empty: no search
    bool station = false;
    QString to = {};

    // The query parameters in the order they are sent.
    Query params() const;
    bool operator==(const SalesHistoryQuery&) const = default;
};
inline size_t qHash(const SalesHistoryQuery& k, size_t seed = 0) {
    return qHashMulti(seed, k.from, k.page, k.pageSize, k.q, k.station, k.to);
}

// One page of sales and the amount of every sale of the period that matches.
struct SalesHistory {
    PageOf<SaleRow> page;
    qint64 amount = 0;

    // "items", "total", "page", "pageSize" and "totals" with its "amount" are required.
    static SalesHistory fromJson(const QJsonObject& o);
    bool operator==(const SalesHistory&) const = default;
};

// One request; the answer is read into records off the UI thread.
QCoro::Task<SalesHistory> loadSalesHistory(state::Ref ref, SalesHistoryQuery query);

// A sale as its row shows it: the record, and whether its reprint is running.
struct SaleLine {
    SaleRow row;
    bool reprinting = false;
    bool operator==(const SaleLine&) const = default;
};

// Each entry is dropped as soon as no screen watches it.
inline const state::FutureProviderFamily<SalesHistory, SalesHistoryQuery>
    salesHistoryProvider("salesHistoryProvider", &loadSalesHistory);

class SalesHistoryScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    enum class Range { today, yesterday, week, custom };

    explicit SalesHistoryScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // The query of the filters in force.
    SalesHistoryQuery query() const;
    Range range() const { return m_range; }
    QDateTime from() const { return m_from; }
    QDateTime to() const { return m_to; }
    bool station() const { return m_station; }
    QString searchText() const { return m_q; }
    // The long day of a one-day period, else "du 5 janv. au 9 janv.".
    QString rangeLabel() const;

    // Takes the dates of `range` from the clock (also when it is already chosen); page 1.
    void setRange(Range range);
    // The period picker; a picked period becomes the custom range.
    QCoro::Task<> pickDates();
    // The search in force becomes `text` trimmed (empty: no search); page 1.
    void submitSearch(const QString& text);
    void clearSearch();
    void setStation(bool station);
    void setPage(int page);
    void setPageSize(int size);
    // Reprints the sale's receipt as a duplicate, then reloads the page.
    QCoro::Task<> reprint(SaleRow row);

    // What is on screen, for tests: the entry followed and the page of it in view (an answer
    // longer than its page is paged here).
    const state::AsyncValue<SalesHistory>& value() const { return m_value; }
    const std::optional<SalesHistoryQuery>& followedQuery() const { return m_followed; }
    std::optional<PageOf<SaleRow>> shownPage() const { return pageOf(query()); }
    bool isReprinting(const QString& id) const { return m_reprinting.contains(id); }
    ui::PageHeader* header() const { return m_header; }
    ui::SegmentedBase* rangeControl() const { return m_rangeControl; }
    ui::SegmentedBase* scopeControl() const { return m_scopeControl; }
    ui::Button* periodButton() const { return m_period; }
    ui::TextField* searchField() const { return m_search; }
    ui::IconButton* clearButton() const { return m_clear; }
    ui::DataGrid* grid() const { return m_grid; }
    QWidget* mobileList() const { return m_list; }
    ui::Paginator* paginator() const { return m_paginator; }
    QWidget* body() const { return m_body; }
    // The reprint control of a sale on screen (button, or the spinner while it runs).
    QWidget* reprintControl(const QString& id) const;

    // The table's columns need this much room, else the sales show as a list.
    static constexpr int kTableWidth = 760;
    static constexpr int kStationTableWidth = 880;

protected:
    void themeChanged() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page `q` asks for, cut from the answer followed: its own page, or one among the rows
    // of an answer longer than it asked for.
    std::optional<PageOf<SaleRow>> pageOf(const SalesHistoryQuery& q) const;
    // `fromItsCallback`: called by the subscription of the entry followed now.
    void follow(bool fromItsCallback = false);
    void render();
    void renderBody();
    ui::Paginator* pager(const PageOf<SaleRow>& shown);
    void chainTabs();
    void arrangeFilters();
    void syncFilters();
    void refreshClear();
    void reload();
    QDateTime now() const;
    // The sales of the page as their rows show them.
    QList<SaleLine> linesOf(const QList<SaleRow>& rows) const;
    QWidget* table(bool station);
    ui::TRow tableRow(const SaleLine& line, bool station);
    // The compact list: its rows are built as they come into view.
    QWidget* list();
    QWidget* listRow(const SaleLine& line);
    ui::EmptyState* emptyState() const;
    QWidget* reprintFor(const SaleLine& line, bool compact);
    bool isChief() const;
    bool tableFits() const;

    state::ProviderScope& m_scope;
    Range m_range = Range::today;
    QDateTime m_from;
    QDateTime m_to;
    QString m_q;
    bool m_station = false;
    int m_page = 1;
    int m_pageSize = 20;
    QSet<QString> m_reprinting;
    std::optional<Agent> m_agent;

    // The entry followed now: the query's, or the one whose longer answer holds the page in
    // view. Its owner goes when another is followed, releasing the entry.
    std::optional<SalesHistoryQuery> m_followed;
    QPointer<QObject> m_follower;
    state::AsyncValue<SalesHistory> m_value = state::AsyncValue<SalesHistory>::loading();

    ui::PageScroll* m_scroll = nullptr;
    ui::PageHeader* m_header = nullptr;
    QWidget* m_headerBox;
    QWidget* m_filters;
    ui::SegmentedBase* m_rangeControl;
    ui::SegmentedBase* m_scopeControl = nullptr;
    ui::Button* m_period;
    ui::TextField* m_search;
    QPointer<ui::IconButton> m_clear;
    QWidget* m_bodyBox;
    QPointer<QWidget> m_body;
    QPointer<ui::DataGrid> m_grid;
    QPointer<QWidget> m_list;
    // The sales the table or the compact list shows, and the query they answer.
    QPointer<ui::Records<SaleLine>> m_lines;
    std::optional<SalesHistoryQuery> m_linesQuery;
    QPointer<ui::Paginator> m_paginator;
    int m_filtersKey = -1;
    bool m_tableShown = false;
    bool m_focused = false;
};

} // namespace ovra::features
