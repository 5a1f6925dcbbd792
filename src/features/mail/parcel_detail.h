#pragma once

// One parcel at the mail counter on "/mail/:ref": its journey, parties and payment, and what its
// state and the agent's station allow (label, receiving, delivery, new code, cancellation).

#include "core/models_mail.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/buttons.h"

#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::features {

// What the agent may do with the parcel from where the agent stands.
struct ParcelActions {
    bool receive = false; // "Réceptionner (scan)"
    bool deliver = false; // "Remettre au destinataire" (shown)
    bool deliverEnabled = false;
    bool menu = false;    // "Plus d’actions"
    bool newCode = false; // "Envoyer un nouveau code" / "Débloquer (nouveau code)"
    bool cancel = false;  // "Annuler l’envoi"

    static ParcelActions of(const Parcel& parcel, const QString& agentStationId);
};

// The subtitle of the cancellation: by the payment mode, so that a prepaid parcel never reads
// as owed.
QString cancelSubtitle(const Parcel& parcel);

class ParcelDetailScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    ParcelDetailScreen(state::ProviderScope& scope, QString ref, QWidget* parent = nullptr);

    const std::optional<Parcel>& parcel() const { return m_parcel; }
    ui::IconButton* menuButton() const { return m_menu; }

    // Reloads this parcel and the mail counter's lists and counters.
    void refresh();
    QCoro::Task<> _printLabel();
    QCoro::Task<> _deliver();
    QCoro::Task<> _cancel();
    QCoro::Task<> _resendCode();
    // The menu's entries as they would open now ("code", "cancel").
    QList<QPair<QString, QString>> menuEntries() const;

protected:
    void themeChanged() override;

private:
    void render(const state::AsyncValue<Parcel>& value);
    void build(const Parcel& parcel);
    QString agentStation() const;
    void invalidateCash();

    state::ProviderScope& m_scope;
    QString m_ref;
    std::optional<Parcel> m_parcel;
    QWidget* m_content = nullptr;
    QPointer<QWidget> m_shown;
    QPointer<ui::IconButton> m_menu;
};

} // namespace ovra::features
