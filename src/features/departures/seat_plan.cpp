/*
 * Shows one child at a time in a column, chosen from an async value. setValue picks the state and
 * show swaps the child, while a map already on screen is updated in place. m_current holds the
 * child and m_fitted names it again when it is a map.
 */
#include "features/departures/seat_plan.h"

#include "core/widgets/page.h"
#include "core/widgets/states.h"
#include "features/departures/seat_map_view.h"

namespace ovra::features {

using namespace ovra::ui;

SeatPlan::SeatPlan(std::function<void(const Seat&)> onTap, std::function<void()> onRetry,
                   QWidget* parent)
    : ThemedWidget(parent)
    , m_onTap(std::move(onTap))
    , m_onRetry(std::move(onRetry)) {
    columnOf(this);
}

SeatMapView* SeatPlan::mapView() const {
    return m_fitted && m_current == m_fitted ? m_fitted->view() : nullptr;
}

void SeatPlan::show(QWidget* w) {
    if (m_current == w)
        return;
    retireWidget(m_current);
    // Compares with the old m_current, so it must come before the assignment below.
    if (m_fitted && m_current == m_fitted)
        m_fitted = nullptr;
    m_current = w;
    layout()->addWidget(w);
}

void SeatPlan::setValue(const state::AsyncValue<SeatMap>& v) {
    // An error being retried is passed over: a value still held keeps the map.
    if (v.hasError() && !v.isLoading()) {
        // Also over an earlier map: the map shown must be the server's.
        show(new ErrorState(v.error(), m_onRetry));
    } else if (v.hasValue()) {
        if (mapView()) {
            m_fitted->setMap(v.value());
        } else {
            auto* fitted =
                new FittedSeatMap({.map = v.value(), .onTap = m_onTap, .cellSize = kCell});
            show(fitted);
            m_fitted = fitted;
        }
    } else if (!m_current || !qobject_cast<LoadingRows*>(m_current)) {
        show(new LoadingRows(4));
    }
}

} // namespace ovra::features
