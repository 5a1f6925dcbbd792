#pragma once

// The ticket-office screen on which an agent sells one seat of one departure.

#include "core/state/provider.h"
#include "core/theme/app_context.h"

namespace ovra::sales {
class SaleRoad;
}

namespace ovra::ui {

class SaleFormView;

class SaleScreen : public ThemedWidget {
    Q_OBJECT
public:
    explicit SaleScreen(QString departureId,
                        state::ProviderScope& scope = *state::ProviderScope::instance(),
                        QWidget* parent = nullptr);
    const QString& departureId() const { return m_id; }
    SaleFormView* form() const { return m_form; }
    sales::SaleRoad* road() const { return m_road; }

private:
    QString m_id;
    state::ProviderScope& m_scope;
    sales::SaleRoad* m_road;
    SaleFormView* m_form;
};

} // namespace ovra::ui
