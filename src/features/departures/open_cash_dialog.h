#pragma once

// Opening the agent's cash drawer with its opening float: the one way every money-taking
// screen gets an open drawer.

#include "core/api/attempt.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/ink.h"

#include <QList>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class AttemptNotice;
class Button;
class SheetLayout;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// A preset amount of the opening float; highlighted when it is the amount typed.
class CashPreset : public ui::InkButton<> {
    Q_OBJECT
public:
    CashPreset(qint64 amount, QWidget* parent = nullptr);
    qint64 amount() const { return m_amount; }
    void setHighlighted(bool on);
    bool isHighlighted() const { return m_highlighted; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qint64 m_amount;
    bool m_highlighted = false;
};

// An opening as it went out.
struct SentOpening {
    qint64 openingFloat = 0;
};

// The sheet's body and the buttons of its footer. The opening runs once at a time; while it runs
// the sheet stays up, so the agent always learns whether the drawer opened. An answer that
// leaves that unknown keeps the opening as it went, read-only, and the sheet reads the drawer
// the server holds before anything goes again: open, the sheet ends as for a success; closed,
// it says so and may send again.
class OpenCashForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    OpenCashForm(state::ProviderScope& scope, QWidget* parent = nullptr);

    static inline const QList<qint64> kPresets = {0, 5000, 10000, 20000, 50000};

    // The amount typed, in whole francs; 0 when it does not read as one.
    qint64 value() const;
    bool isBusy() const { return m_busy.on(); }
    ui::TextField* amountField() const { return m_amount; }
    QList<CashPreset*> presetButtons() const { return m_presets; }
    ui::Button* openButton() const { return m_open; }
    ui::Button* cancelButton() const { return m_cancel; }
    ui::AttemptNotice* attemptNotice() const { return m_notice; }
    const PendingAttempt<SentOpening>& attempt() const { return m_attempt; }
    // The row of "Annuler" and the opening button, for the sheet's footer.
    QWidget* footer() const { return m_footer; }
    // The sheet around the form, once it is in one.
    ui::SheetLayout* sheet() const;

    // Sends the opening; ignored while one runs. After an unknown outcome whose check could not
    // be made, checks again.
    QCoro::Task<> open();

private:
    void refresh();
    void setBusy(bool busy);
    // Reads the drawer the server holds: open, the opening is there.
    QCoro::Task<> check(ui::Guard alive);
    // The drawer is open: the sheet closes with true, and no second opening starts.
    void opened();

    state::ProviderScope& m_scope;
    QWidget* m_footer;
    ui::TextField* m_amount;
    QList<CashPreset*> m_presets;
    ui::Button* m_cancel;
    ui::Button* m_open;
    ui::AttemptNotice* m_notice;
    ui::Busy m_busy;
    bool m_opened = false;
    PendingAttempt<SentOpening> m_attempt;
    std::optional<SentOpening> m_absent; // found not opened: said until the next one goes
};

// Asks for the opening float and opens the drawer; true when the drawer is open (one found
// already open counts). Reloads the cash session and its movements and toasts "Caisse
// ouverte" then.
QCoro::Task<bool> showOpenCashDialog(QWidget* context, state::ProviderScope& scope);

} // namespace ovra::features
