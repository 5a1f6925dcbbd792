#include "features/departures/seat_plan.h"

#include "core/widgets/page.h"
#include "core/widgets/states.h"
#include "features/departures/seat_map_view.h"

#include <algorithm>
#include <cmath>

namespace ovra::features {

using namespace ovra::ui;

// The seat map at the largest cell size up to 44 at which it fits its width, centred.
class FittedSeatMap : public ThemedWidget {
public:
    FittedSeatMap(const SeatMap& map, std::function<void(const Seat&)> onTap,
                  QWidget* parent = nullptr)
        : ThemedWidget(parent)
        , m_view(new SeatMapView(
              {.map = map, .onTap = std::move(onTap), .cellSize = SeatPlan::kCell}, this)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    SeatMapView* view() const { return m_view; }
    void setMap(const SeatMap& map) {
        m_view->setMap(map);
        fit();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return int(std::ceil(m_view->outlineAt(cellFor(width)).height()));
    }
    QSize sizeHint() const override {
        const QSizeF s = m_view->outlineAt(SeatPlan::kCell);
        return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
    }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void resizeEvent(QResizeEvent*) override { fit(); }

private:
    // Sizes are kept to half pixels, so a small resize does not draw the map again.
    qreal cellFor(int width) const {
        const qreal natural = m_view->outlineAt(SeatPlan::kCell).width();
        if (width <= 0 || natural <= width)
            return SeatPlan::kCell;
        return std::max(8.0, std::floor(SeatPlan::kCell * width / natural * 2) / 2);
    }
    void fit() {
        m_view->setCellSize(cellFor(width()));
        const QSize s = m_view->sizeHint();
        m_view->setGeometry((width() - s.width()) / 2, 0, s.width(), s.height());
    }
    SeatMapView* m_view;
};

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
    if (m_fitted && m_current == m_fitted)
        m_fitted = nullptr;
    m_current = w;
    layout()->addWidget(w);
}

void SeatPlan::setValue(const state::AsyncValue<SeatMap>& v) {
    if (v.hasError() && !v.isLoading()) {
        // Also over an earlier map: the map shown must be the server's.
        show(new ErrorState(v.error(), m_onRetry));
    } else if (v.hasValue()) {
        if (mapView()) {
            m_fitted->setMap(v.value());
        } else {
            auto* fitted = new FittedSeatMap(v.value(), m_onTap);
            show(fitted);
            m_fitted = fitted;
        }
    } else if (!m_current || !qobject_cast<LoadingRows*>(m_current)) {
        show(new LoadingRows(4));
    }
}

} // namespace ovra::features
