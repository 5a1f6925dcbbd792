#pragma once

// The page at "/login": matricule and four-digit PIN handed to the session controller, its
// refusals shown, the "Cet appareil" sheet with this device's number, and the showcase in the
// expanded layout. It never navigates: the router leaves it once the agent is signed in.

#include "core/messages.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"

#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QSpacerItem;
class QVBoxLayout;

namespace ovra::ui {
class Button;
class PinPad;
class TextField;
class RichLabel;
} // namespace ovra::ui

namespace ovra::features {

class LoginAlert;

class LoginScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit LoginScreen(state::ProviderScope& scope, QWidget* parent = nullptr);
    ~LoginScreen() override;

    ui::TextField* matriculeField() const { return m_matricule; }
    ui::PinPad* pinPad() const { return m_pad; }
    ui::Button* submitButton() const { return m_submit; }
    ui::Button* deviceButton() const { return m_device; }
    QWidget* showcase() const { return m_showcase; }
    bool isBusy() const { return m_busy; }
    // The danger alert under the PIN pad and the signed-out message above the fields.
    std::optional<QString> errorText() const { return m_error; }
    std::optional<QString> infoText() const { return m_info; }

    // Keeps the letters, digits and hyphens of `text`, upper-cased; `cursor` follows.
    static QString cleanMatricule(const QString& text, int* cursor = nullptr);

    static inline const QString kGenericError = msg::genericError.toString();

protected:
    void themeChanged() override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* e) override;

private:
    state::ProviderScope& m_scope;
    void submit();
    QCoro::Task<> attempt(QString matricule, QString pin);
    void setPin(const QString& pin);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setInfo(std::optional<QString> info);
    void openDeviceSheet();

    ui::TextField* m_matricule;
    ui::PinPad* m_pad;
    ui::Button* m_submit;
    ui::Button* m_device;
    LoginAlert* m_infoAlert;
    LoginAlert* m_errorAlert;
    QWidget* m_showcase;
    QWidget* m_brandRow;
    QWidget* m_footer;
    QWidget* m_banner;
    QVBoxLayout* m_centred;
    QSpacerItem* m_infoGap;
    QSpacerItem* m_errorGap;
    bool m_focusGiven = false;
    QString m_pin;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_info;
};

} // namespace ovra::features
