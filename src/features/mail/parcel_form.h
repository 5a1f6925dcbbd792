#pragma once

// Registering a parcel at the mail counter: what the agent fills in and its checks, the form
// screen on "/mail/new", and the sheet of the registered parcel with its withdrawal code and
// its two prints.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/models_mail.h"
#include "core/ops_repository.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class AttemptNotice;
class Button;
class ChoiceChip;
class ChoiceRow;
class Field;
class IconButton;
class Panel;
class RichLabel;
class SegmentedBase;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// The natures a parcel is sent as, in the order they are offered.
inline const QStringList kParcelNatures = {
    QStringLiteral("Enveloppe"), QStringLiteral("Sachet"), QStringLiteral("Carton"),
    QStringLiteral("Sac"),       QStringLiteral("Valise"), QStringLiteral("Électronique"),
    QStringLiteral("Vivres"),    QStringLiteral("Autre")};

// What the agent filled in.
struct ParcelDraft {
    std::optional<ParcelDestination> destination;
    ParcelSize size = ParcelSize::petit;
    QString nature = QStringLiteral("Carton");
    bool portDu = false;
    PayMethod method = PayMethod::cash;
    std::optional<QDateTime> sendAfter; // local; none: the next coach
    std::optional<QByteArray> photo;
    QString content;
    QString declaredValue;
    QString senderName;
    QString senderPhone;
    QString recipientName;
    QString recipientPhone;

    // The mail counter's phone rule (Phone::fromTenDigits): no country code.
    static bool phoneOk(const QString& text);
    // The sender's ten digits are the recipient's.
    bool samePhone() const;
    std::optional<qint64> priceFor(ParcelSize size) const;
    // The destination's price for the size; 0 without destination or price.
    qint64 price() const;
    bool valid() const;
    QString submitLabel() const;
    // The request, under the idempotency key of the registration.
    NewParcel request(const QString& idempotencyKey) const;
};

class ParcelFormScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ParcelFormScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    const ParcelDraft& draft() const { return m_draft; }
    bool busy() const { return m_busy.on(); }
    // The key of the registration under way (kept while its outcome is unknown, and through
    // the open-cash dialog), or empty.
    const QString& idempotencyKey() const { return m_key; }
    // The registration the server has not confirmed: the form shows it as it went, read-only,
    // and the submit button sends that same attempt again.
    const PendingAttempt<ParcelDraft>& attempt() const { return m_attempt; }
    ui::AttemptNotice* attemptNotice() const { return m_notice; }
    ui::Button* submitButton() const { return m_submit; }
    QList<ui::ChoiceRow*> destinationRows() const;
    QList<ui::ChoiceRow*> sizeRows() const;
    ui::TextField* field(const QString& name) const;
    QWidget* form() const { return m_form; }

    // Sends the registration (or the one the server has not confirmed, again); does nothing
    // unless the form is valid and idle.
    QCoro::Task<> _submit();
    QCoro::Task<> _pickSendAfter();
    QCoro::Task<> takePhoto();
    void chooseDestination(const ParcelDestination& d);
    void chooseSize(ParcelSize size);
    void setPortDu(bool portDu);

protected:
    void themeChanged() override;

private:
    void renderRates(const state::AsyncValue<QList<ParcelDestination>>& rates);
    void buildForm(const QList<ParcelDestination>& rates);
    void rebuildSizes();
    void arrange();
    void refresh();
    QDateTime now() const;
    ui::TextField* textField(const QString& name, const QString& hint, QString* slot);
    QWidget* person(const QString& title, QString* name, QString* phone, const QString& key);
    QWidget* sendAfterRow();
    QWidget* photoRow();
    QWidget* payment();

    state::ProviderScope& m_scope;
    ParcelDraft m_draft;
    QString m_key;
    ui::Busy m_busy;
    PendingAttempt<ParcelDraft> m_attempt;

    QWidget* m_body;                // under the header: loading, error or the form
    QPointer<QWidget> m_shownState; // the loading or error panel
    QWidget* m_form = nullptr;
    QList<QWidget*> m_leftPanels;
    ui::Panel* m_paymentPanel = nullptr;
    QHash<QString, ui::TextField*> m_fields;
    QList<QPair<ui::ChoiceRow*, QString>> m_destinationRows;
    QList<QPair<ui::ChoiceRow*, ParcelSize>> m_sizeRows;
    QWidget* m_sizeGrid = nullptr;
    QWidget* m_sizeBox = nullptr;
    QList<ui::ChoiceChip*> m_natureChips;
    QList<QPair<ui::ChoiceChip*, PayMethod>> m_methodChips;
    QWidget* m_methods = nullptr;
    ui::ChoiceChip* m_nextCoach = nullptr;
    ui::ChoiceChip* m_fromTime = nullptr;
    ui::RichLabel* m_sendAfterHint = nullptr;
    QWidget* m_photoTile = nullptr;
    ui::RichLabel* m_photoText = nullptr;
    ui::IconButton* m_photoRemove = nullptr;
    ui::RichLabel* m_samePhoneError = nullptr;
    ui::SegmentedBase* m_portDu = nullptr;
    ui::RichLabel* m_payNote = nullptr;
    ui::RichLabel* m_summaryTitle = nullptr;
    ui::RichLabel* m_summaryLine = nullptr;
    ui::RichLabel* m_price = nullptr;
    ui::Button* m_submit = nullptr;
    ui::AttemptNotice* m_notice = nullptr;
};

// The sheet of a registered parcel: its withdrawal code, payment and size, the sender's
// receipt and the label to print. Completes when it closes, whatever closed it.
QCoro::Task<> showRegistered(QWidget* context, state::ProviderScope& scope, Parcel parcel);

} // namespace ovra::features
