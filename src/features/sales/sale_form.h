#pragma once

// The sale form of one departure in its three layouts: destination and price, seat or
// automatic, passenger and phone, payment method, free ticket with its reason, broker, and the
// total with the confirming button. It shows the values it is given and runs the sale flow it
// is given; the screen feeds it from the providers.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/theme/app_context.h"
#include "features/sales/sale_flow.h"

#include <functional>
#include <optional>

namespace ovra::ui {
class AttemptNotice;
class Button;
class Field;
class ChoiceRow;
class Panel;
class RichLabel;
class StatusBadge;
class Switch;
class TextField;
} // namespace ovra::ui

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
    ui::Button* sellButton() const { return m_button; }
    ui::AttemptNotice* attemptNotice() const { return m_attemptNotice; }

protected:
    void themeChanged() override;

private:
    // What the page shows of the departure.
    enum class Shown { none, loading, error, departure };
    static Shown stateOf(const state::AsyncValue<Departure>& value);

    void arrange();
    void refresh();
    void rebuildDestinations();
    void rebuildBrokers();
    void rebuildSeatPanel();
    QWidget* section(const QString& title, QWidget* content, bool last = false);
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
    std::optional<Departure> m_shownDeparture;
    Shown m_shownState = Shown::none;

    // Kept across layouts, so that nothing typed is lost.
    ui::TextField* m_name;
    ui::TextField* m_phone;
    ui::TextField* m_reason;
    ui::Switch* m_free;

    // Rebuilt by arrange().
    QWidget* m_page = nullptr;
    QWidget* m_destinations = nullptr;
    QWidget* m_brokerBox = nullptr;
    QWidget* m_payBox = nullptr;
    QWidget* m_seatBody = nullptr;
    class SeatMapView* m_seatMap = nullptr;
    class FittedSeatMap* m_seatFit = nullptr; // holds m_seatMap, scaled down to the panel
    QWidget* m_notice = nullptr;
    ui::Panel* m_seatPanel = nullptr;
    ui::Button* m_clearSeat = nullptr;
    ui::RichLabel* m_seatText = nullptr;
    ui::RichLabel* m_total = nullptr;
    ui::RichLabel* m_detail = nullptr;
    ui::RichLabel* m_brokerLine = nullptr;
    QWidget* m_reasonBox = nullptr;
    QWidget* m_formBox = nullptr;
    ui::AttemptNotice* m_attemptNotice = nullptr;
    ui::Field* m_phoneField = nullptr;
    ui::Button* m_button = nullptr;
    // The name field took the focus when the form first showed.
    bool m_focusedOnce = false;
};

} // namespace ovra::features
