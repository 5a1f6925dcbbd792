#pragma once

// One parcel at the mail counter on "/mail/:ref": its journey, parties and payment, and what its
// state and the agent's station allow (label, receiving, delivery, new code, cancellation).

#include "core/models_mail.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/buttons.h"

#include <memory>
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

struct ParcelPage;

// The parcel's page is made once per layout class and each value of the parcel is put into
// it; while no parcel is at hand, a page of its own says it loads or failed.
class ParcelDetailScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    ParcelDetailScreen(state::ProviderScope& scope, QString ref, QWidget* parent = nullptr);
    ~ParcelDetailScreen() override;

    const std::optional<Parcel>& parcel() const { return m_parcel; }
    // "Plus d’actions" while the parcel has them (null otherwise).
    ui::IconButton* menuButton() const;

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
    void showWaiting(const state::AsyncValue<Parcel>& value);
    // The parcel's page for the layout class in force, then the parcel put into it.
    void build();
    QWidget* buildHeader(ParcelPage& page);
    void apply();
    QString agentStation() const;
    void invalidateCash();

    state::ProviderScope& m_scope;
    QString m_ref;
    std::optional<Parcel> m_parcel;
    std::unique_ptr<ParcelPage> m_page;
    // The page while no parcel is at hand, and the box of its loading or failure.
    QWidget* m_waiting = nullptr;
    QWidget* m_waitingBox = nullptr;
    QPointer<QWidget> m_waitingState;
};

} // namespace ovra::features
