#pragma once

// The panel of a departure's passengers: the seats that carry one, in seat-number order, a
// page of 20 at a time, as rows in the compact layout and as a table otherwise. A new seat
// map refills the page shown; its widgets are made again only for another layout class.

#include "core/models.h"
#include "core/theme/app_context.h"

#include <optional>

namespace ovra::ui {
class EmptyState;
class Panel;
template <class T>
class Paged;
} // namespace ovra::ui

namespace ovra::features {

class DeparturePassengers : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit DeparturePassengers(QWidget* parent = nullptr);
    // Nothing: no seat map has come yet.
    void setSeatMap(const std::optional<SeatMap>& map);
    const QList<Seat>& seats() const { return m_seats; }
    // The seats of `map` that carry a passenger, by number read as an integer (0 when it is
    // none), ascending.
    static QList<Seat> passengersOf(const SeatMap& map);
    ui::Panel* panel() const { return m_panel; }

private:
    QWidget* buildPage(const QList<Seat>& page);
    // Puts `page` in a page built earlier; false when it was built for another layout class.
    bool fillPage(QWidget* built, const QList<Seat>& page);
    ui::Panel* m_panel;
    ui::EmptyState* m_empty;
    QList<Seat> m_seats;
    ui::Paged<Seat>* m_pager;
};

} // namespace ovra::features
