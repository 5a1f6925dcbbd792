#pragma once

// The sale form of one departure in its three layouts: destination and price, seat or
// automatic, passenger and phone, payment method, free ticket with its reason, broker, and the
// total with the confirming button. It shows the values it is given and runs the sale flow it
// is given; the screen feeds it from the providers. Its page is built once per layout class
// (sale_form_page.cpp); the values and the form's state are applied to it with setters.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/theme/app_context.h"
#include "features/sales/sale_flow.h"

#include <exception>
#include <functional>
#include <optional>

namespace ovra::ui {
class AttemptNotice;
class Button;
class ChoiceChip;
class ChoiceRow;
class ErrorState;
class Field;
class FlowLayout;
class LoadingRows;
class PageHeader;
class Panel;
class RichLabel;
class StatusBadge;
class Switch;
class TextField;
} // namespace ovra::ui

namespace ovra::features {
class FittedSeatMap;
class SeatMapView;
namespace sale_parts {
class PayOption;
} // namespace sale_parts
} // namespace ovra::features

namespace ovra::features {

class SaleFormView : public ui::ThemedWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<ui::StatusBadge*(const Departure&)> badge;
        std::function<void()> retryDeparture;
        std::function<void()> retrySeats;
        std::function<void()> openCash;
        std::function<void()> back;
    };

    SaleFormView(SaleFlow* flow, Hooks hooks, QWidget* parent = nullptr);

    void setDeparture(const state::AsyncValue<Departure>& value);
    void setSeatMap(const state::AsyncValue<SeatMap>& value);
    void setCash(const state::AsyncValue<std::optional<CashSession>>& value);
    void setBrokers(const QList<Broker>& brokers);

    SaleFlow* flow() const { return m_flow; }
    // Selling is enabled: a valid form, an open departure and no sale running.
    bool canSell() const;
    // Runs the sale flow when selling is enabled (the buttons and Enter in the phone field).
    void sell();

    ui::TextField* nameField() const { return m_name; }
    ui::TextField* phoneField() const { return m_phone; }
    ui::TextField* reasonField() const { return m_reason; }
    ui::Switch* freeSwitch() const { return m_free; }
    ui::Button* sellButton() const { return m_p.button; }
    ui::AttemptNotice* attemptNotice() const { return m_p.attemptNotice; }

protected:
    void themeChanged() override;

private:
    // Built once per layout class (sale_form_page.cpp).
    void arrange();
    QWidget* buildHeader(const Departure& d);
    QWidget* buildPassenger();
    QWidget* buildPayment();
    QWidget* buildBrokers();
    QWidget* buildSeatRow();
    QWidget* buildExpandedPage(QWidget* header, QWidget* form);
    QWidget* buildCompactPage(QWidget* header, QWidget* form);
    QWidget* section(const QString& title, QWidget* content, bool last = false);

    // Applied to what is built.
    void showStatus();
    void applyDeparture(const Departure& d);
    void applyDestinations(const QList<Destination>& destinations);
    void applyBrokers();
    void applySeats();
    void applyCash();
    void refresh();
    void refreshAttempt();

    void tapSeat(const Seat& seat);
    void pickSeat();
    // Puts the keyboard focus in the name field (unless a sheet covers the form).
    void focusName();

    SaleFlow* m_flow;
    Hooks m_hooks;
    state::AsyncValue<Departure> m_departure = state::AsyncValue<Departure>::loading();
    state::AsyncValue<SeatMap> m_seats = state::AsyncValue<SeatMap>::loading();
    state::AsyncValue<std::optional<CashSession>> m_cash =
        state::AsyncValue<std::optional<CashSession>>::loading();
    QList<Broker> m_brokers;
    int m_arrangedFor = -1;

    // Kept for the view's life; the fields move from one layout's page to the next, so that
    // nothing typed is lost.
    ui::TextField* m_name;
    ui::TextField* m_phone;
    ui::TextField* m_reason;
    ui::Switch* m_free;
    // The page without a departure: its loading rows or its failure (made again only for
    // another failure).
    QWidget* m_statusPage;
    QWidget* m_statusBody;
    ui::LoadingRows* m_departureLoading;
    ui::ErrorState* m_departureError = nullptr;
    std::exception_ptr m_shownDepartureError;

    // Built by arrange() for one layout class and kept until the class changes: no pointer
    // here goes stale between two values.
    struct Parts {
        QWidget* page = nullptr;
        ui::PageHeader* header = nullptr;
        ui::StatusBadge* badge = nullptr;
        ui::Panel* ticketPanel = nullptr; // expanded
        QWidget* notice = nullptr;
        QWidget* formBox = nullptr;
        QWidget* destinations = nullptr;
        QList<ui::ChoiceRow*> destinationRows;
        QList<Destination> shownDestinations;
        ui::Field* phoneField = nullptr;
        QList<sale_parts::PayOption*> payOptions;
        QWidget* reasonBox = nullptr;
        QWidget* brokerBox = nullptr;
        ui::FlowLayout* brokerFlow = nullptr;
        QList<ui::ChoiceChip*> brokerChips; // "Personne" first
        ui::RichLabel* brokerLine = nullptr;
        ui::RichLabel* total = nullptr;
        ui::Button* button = nullptr;
        ui::AttemptNotice* attemptNotice = nullptr;
        ui::RichLabel* seatText = nullptr; // compact and medium
        // Expanded: the seat panel with its map, and the total's detail.
        ui::Panel* seatPanel = nullptr;
        ui::Button* clearSeat = nullptr;
        QWidget* seatBody = nullptr;
        FittedSeatMap* seatFit = nullptr; // holds seatMap, scaled down to the panel
        SeatMapView* seatMap = nullptr;
        ui::LoadingRows* seatsLoading = nullptr;
        ui::ErrorState* seatsError = nullptr;
        std::exception_ptr shownSeatsError;
        ui::RichLabel* detail = nullptr;
    };
    Parts m_p;
    // The name field took the focus when the form first showed.
    bool m_focusedOnce = false;
};

} // namespace ovra::features
