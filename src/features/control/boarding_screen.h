#pragma once

// "/departures/:id/control": the controller at the coach door. The scan field takes what a
// keyboard-wedge reader (or the controller) types, the server decides, and the verdict shows
// full screen; the passengers list boards one without a scan after a confirmation; the
// counters, the parcel control tab and the validation that closes the boarding.

#include "core/models_control.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/form.h"
#include "core/widgets/page.h"
#include "features/control/mail_control.h"

#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class Button;
class Divider;
class EmptyState;
class FeaturedIcon;
class Grid;
class Ink;
class Metric;
class PageHeader;
class PageScroll;
class Panel;
class RichLabel;
class SegmentedBase;
class StatusBadge;
class TapArea;
template <class T>
class Segmented;
} // namespace ovra::ui

namespace ovra::features {

class ScanField;
struct BoardingView;

// One passenger of the list: seat tile, name and detail, status badge; tappable when the
// passenger can board without a scan.
class PassengerRow : public ui::ThemedWidget {
    Q_OBJECT
public:
    PassengerRow(const BoardPassenger& passenger, std::function<void()> onTap,
                 QWidget* parent = nullptr);
    const BoardPassenger& passenger() const { return m_passenger; }
    bool isTappable() const { return bool(m_onTap); }
    ui::StatusBadge* badge() const { return m_badge; }
    // The detail line: destination, code and " · en ligne" for a ticket bought online.
    static QString detail(const BoardPassenger& p);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BoardPassenger m_passenger;
    std::function<void()> m_onTap;
    QWidget* m_tile;
    ui::StatusBadge* m_badge;
    ui::Ink* m_ink;
    ui::TapArea* m_tap = nullptr; // none when the row is not tappable
};

class BoardingScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    enum class Show { waiting, boarded, all };
    enum class Tab { passengers, mail };

    BoardingScreen(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);

    // The three lists of the filter, in the order shown.
    static QList<BoardPassenger> listOf(const QList<BoardPassenger>& all, Show show);
    // Boarded × 100 / sold to the nearest integer, halves away from zero.
    static qint64 boardedPercent(qint64 boarded, qint64 sold);
    // The one line under the closed summary's title.
    static QString closedDetail(const Departure& d, const BoardCounts& counts);

    const QString& departureId() const { return m_id; }
    Show filter() const { return m_filter; }
    Tab tab() const { return m_tab; }
    bool isBusy() const { return m_busy.on(); }
    ScanField* scanField() const { return m_scan; }
    ui::PageHeader* header() const { return m_header; }
    // The parts below the header exist from the first boarding list on.
    ui::SegmentedBase* tabSwitch() const;
    ui::SegmentedBase* filterSwitch() const;
    ui::Grid* counters() const { return m_counters; }
    // The summary of a closed boarding (null while it boards).
    QWidget* closedSummary() const;
    QWidget* bottomBar() const { return m_bottom; }
    MailControl* mailControl() const { return m_mail; }
    // "Valider le départ" in the header, or "Valider" in the compact bottom bar.
    ui::Button* validateButton() const;
    ui::Button* scanButton() const { return m_scanButton; }
    QList<PassengerRow*> rows() const { return m_rows; }

    void setFilter(Show show);
    void setTab(Tab tab);

protected:
    void themeChanged() override;

private:
    bool isOpen() const;
    // Makes the header and, once a boarding list came, the parts under it for the layout
    // class in force; the widgets stay until that class changes.
    void buildHeader();
    void buildBody();
    void render();
    void showState();
    void applyHeader(const BoardingView& v);
    void applyBody(const BoardingView& v);
    void showPassengers(const BoardingView& v);
    void showMail(bool open);
    void submitTyped(const QString& text);
    QCoro::Task<> check(std::optional<QString> code, std::optional<QString> qr,
                        std::optional<QString> ticketId);
    QCoro::Task<> manual(BoardPassenger passenger);
    QCoro::Task<> validate();

    QString m_id;
    state::ProviderScope& m_scope;
    state::AsyncValue<Boarding> m_value = state::AsyncValue<Boarding>::loading();
    Show m_filter = Show::waiting;
    Tab m_tab = Tab::passengers;
    ui::Busy m_busy;

    // Made once with the screen.
    ui::PageScroll* m_page;
    QWidget* m_headerBox;
    QWidget* m_gapAfterHeader;
    QWidget* m_tabsBox;
    QWidget* m_stateBox; // the loading rows or the error, before the first list
    QWidget* m_loading;
    QPointer<QWidget> m_error;
    QWidget* m_passengersBox; // closed summary or scan panel, counters, list
    QWidget* m_closedBox;
    QWidget* m_scanPanel;
    QWidget* m_countersBox;
    QWidget* m_listBox;
    ScanField* m_scan;
    QWidget* m_mailBox;
    QPointer<MailControl> m_mail;
    QWidget* m_bottom;
    ui::Button* m_bottomValidate;
    ui::Button* m_scanButton;

    // Made for the layout class in force (m_builtCompact); the body from the first list on.
    std::optional<bool> m_builtCompact;
    ui::PageHeader* m_header = nullptr;
    ui::StatusBadge* m_badge = nullptr;
    ui::Button* m_headerValidate = nullptr; // none in the compact class
    bool m_bodyBuilt = false;
    ui::Segmented<Tab>* m_tabs = nullptr;
    ui::Panel* m_closed = nullptr;
    ui::FeaturedIcon* m_closedIcon = nullptr;
    ui::RichLabel* m_closedTitle = nullptr;
    ui::RichLabel* m_closedDetail = nullptr;
    ui::Grid* m_counters = nullptr;
    QList<ui::Metric*> m_figures;
    ui::StatusBadge* m_complete = nullptr;
    ui::Panel* m_list = nullptr;
    ui::Segmented<Show>* m_filterSwitch = nullptr;
    ui::EmptyState* m_empty = nullptr;
    QWidget* m_rowsBox = nullptr;
    // The rows shown, in order, and the dividers between them; a row stays while its
    // passenger's record and tap do not change.
    QList<PassengerRow*> m_rows;
    QList<ui::Divider*> m_dividers;
    bool m_focusedOnce = false;
};

} // namespace ovra::features
