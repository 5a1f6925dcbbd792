#pragma once

// The settings of this station device on "/settings": the receipt printer with its paper
// width and a test ticket, the theme, who is signed in on which device against which server,
// and the sign-out. Every value comes from a provider and every change goes through its
// controller; the page keeps nothing of its own.

#include "core/models.h"
#include "core/printing/printer_settings.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme_mode.h"
#include "core/widgets/action.h"

#include <optional>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class QBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace ovra::ui {
class Button;
class KeyValue;
class RichLabel;
template <class T>
class Segmented;
} // namespace ovra::ui

namespace ovra::features {

// Whether a serial printer's display name tells a 58 mm roll: portable models ("MPT"), the
// Sunmi terminals' built-in printer ("InnerPrinter", "Sunmi") or a "58" in the model's name, in
// any case. The " (COMn)" that discovery appends is not read: a port number says nothing of
// the paper.
bool guessesNarrowPaper(const QString& displayName);

// The two four-digit pairing codes most serial receipt printers ship with.
inline constexpr QStringView kPairingCodes[2] = {u"0000", u"1234"};

// One setting: its title and description at the left (above in the compact layout) and its
// control at the right (below).
class SettingRow : public ui::ThemedWidget {
    Q_OBJECT
public:
    SettingRow(const QString& title, const QString& description, QWidget* control,
               QWidget* parent = nullptr);
    void setDescription(const QString& text);
    ui::RichLabel* titleLabel() const { return m_title; }
    ui::RichLabel* descriptionLabel() const { return m_description; }
    QWidget* control() const { return m_control; }
    // True when the control stands under the text.
    bool stacked() const;

protected:
    void themeChanged() override;

private:
    QBoxLayout* m_box;
    QWidget* m_texts;
    ui::RichLabel* m_title;
    ui::RichLabel* m_description = nullptr;
    QWidget* m_control;
};

class SettingsScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    // The serial printer choice: the paired Bluetooth serial ports, one chosen in a sheet,
    // stored (replacing any system printer), the paper set to 58 mm when its name says so.
    // One at a time.
    QCoro::Task<> pickRaw();
    // The system printer choice through the printing service's picker.
    QCoro::Task<> pickSystem();
    // Prints the test page on the printer chosen now; each call prints.
    QCoro::Task<> printTest();

    ui::Segmented<PaperWidth>* paperControl() const { return m_paper; }
    ui::Segmented<ThemeMode>* themeControl() const { return m_theme; }
    ui::Button* rawButton() const { return m_rawButton; }
    ui::Button* systemButton() const { return m_systemButton; }
    ui::Button* removeButton() const { return m_remove; }
    ui::Button* testButton() const { return m_test; }
    ui::Button* logoutButton() const { return m_logout; }
    SettingRow* rawRow() const { return m_rawRow; }
    SettingRow* systemRow() const { return m_systemRow; }
    SettingRow* testRow() const { return m_testRow; }
    // The value shown after a label of the account block ("Agent", "Rôle", "Gare", "Poste",
    // "Serveur").
    QString accountValue(const QString& label) const;

protected:
    void themeChanged() override;

private:
    QWidget* printingGroup();
    QWidget* displayGroup();
    QWidget* accountGroup();
    void showPrinter(const PrinterSettings& settings);
    void showAgent();
    QCoro::Task<> logout();

    state::ProviderScope& m_scope;
    std::optional<Agent> m_agent;
    ui::Busy m_picking;
    ui::Busy m_leaving;

    QVBoxLayout* m_column = nullptr;
    QSpacerItem* m_gap = nullptr;
    ui::Segmented<PaperWidth>* m_paper = nullptr;
    ui::Segmented<ThemeMode>* m_theme = nullptr;
    ui::Button* m_rawButton = nullptr;
    ui::Button* m_systemButton = nullptr;
    ui::Button* m_remove = nullptr;
    ui::Button* m_test = nullptr;
    ui::Button* m_logout = nullptr;
    SettingRow* m_rawRow = nullptr;
    SettingRow* m_systemRow = nullptr;
    SettingRow* m_testRow = nullptr;
    QList<ui::KeyValue*> m_account;
};

} // namespace ovra::features
