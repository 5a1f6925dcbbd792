#pragma once

// The body of a departure's "Plan du car": the seat map scaled down to the width it is given
// (never enlarged), its error with a retry, or placeholder rows while it first loads.

#include "core/models.h"
#include "core/state/async_value.h"
#include "core/theme/app_context.h"

#include <functional>

#include <QPointer>

namespace ovra::features {

class SeatMapView;

class SeatPlan : public ui::ThemedWidget {
    Q_OBJECT
public:
    SeatPlan(std::function<void(const Seat&)> onTap, std::function<void()> onRetry,
             QWidget* parent = nullptr);
    void setValue(const state::AsyncValue<SeatMap>& value);
    // The map shown, if any.
    SeatMapView* mapView() const;
    QWidget* current() const { return m_current; }

    // The cell size of the map at its natural size.
    static constexpr qreal kCell = 44;

private:
    void show(QWidget* w);
    std::function<void(const Seat&)> m_onTap;
    std::function<void()> m_onRetry;
    QPointer<QWidget> m_current;
    class FittedSeatMap* m_fitted = nullptr;
};

} // namespace ovra::features
