#pragma once

// The ticket-office screen on which an agent sells one seat of one departure.

#include "core/state/provider.h"
#include "core/theme/app_context.h"

namespace ovra::features {
class SaleFlow;
}

namespace ovra::features {

class SaleFormView;

class SaleScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    SaleScreen(state::ProviderScope& scope, QString departureId, QWidget* parent = nullptr);
    const QString& departureId() const { return m_id; }
    SaleFormView* form() const { return m_form; }
    SaleFlow* flow() const { return m_flow; }

private:
    QString m_id;
    state::ProviderScope& m_scope;
    SaleFlow* m_flow;
    SaleFormView* m_form;
};

} // namespace ovra::features
