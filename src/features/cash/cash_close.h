#pragma once

// Closing the cash drawer: the agent counts the notes and coins denomination by denomination,
// the sheet compares the count with the cash the server expects, a gap is explained, and the
// server answers with its own figures.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"
#include "core/widgets/action.h"

#include <QHash>
#include <QList>
#include <qcoro/qcorotask.h>

class QLineEdit;

namespace ovra::ui {
class AttemptNotice;
class Button;
class Field;
class IconButton;
class RichLabel;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// A count with its minus and plus: a rounded box holding the two tap areas and the typed
// count between them.
class CountStepper : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit CountStepper(QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    ui::IconButton* minusButton() const { return m_minus; }
    ui::IconButton* plusButton() const { return m_plus; }
    // More notes than this of one kind would be a mistyped count.
    static constexpr int kMaxDigits = 5;

Q_SIGNALS:
    void minus();
    void plus();
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLineEdit* m_edit;
    ui::IconButton* m_minus;
    ui::IconButton* m_plus;
};

// The summary of the count against the expected cash, in the tone of its gap.
struct CountSummary {
    ui::Tone tone;
    QString label; // "Écart", "Manquant" or "Excédent"
    QString value;
    static CountSummary of(qint64 counted, qint64 expected);
};

// A close as it went out.
struct SentClose {
    qint64 declared = 0;
    std::optional<QString> reason;
};

// The closing sheet's content. The close runs once at a time; while it runs the sheet stays up
// and nothing in it changes. Whatever ends it, the state the server has is reloaded: a drawer
// found closed ends the sheet, a refusal for a missing justification shows the field with the
// expected cash as the server now has it. After an answer that leaves the outcome unknown the
// count stays as it went, read-only, until the drawer the server holds is read: nothing goes
// again before.
class CloseCashForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    // `compact`: the sheet opens in the compact layout (the kind of each count goes under its
    // denomination).
    CloseCashForm(state::ProviderScope& scope, CashSession session, bool compact,
                  QWidget* parent = nullptr);

    static inline const QList<qint64> kDenominations = {10000, 5000, 2000, 1000, 500, 250,
                                                        200,   100,  50,   25,   10,  5};

    qint64 expected() const { return m_expected; }
    qint64 counted() const;
    qint64 gap() const { return counted() - m_expected; }
    // Shown while the count differs from the expected cash, or once the server asked for it.
    bool reasonShown() const;
    bool canSubmit() const;
    bool isBusy() const { return m_busy.on(); }

    // Stores a count (raised to 0), writes it in its field and updates the sheet.
    void setCount(qint64 denomination, qint64 count);
    qint64 count(qint64 denomination) const { return m_counts.value(denomination); }

    CountStepper* stepper(qint64 denomination) const { return m_steppers.value(denomination); }
    ui::TextField* reasonField() const { return m_reason; }
    ui::Button* closeButton() const { return m_close; }
    ui::Button* cancelButton() const { return m_cancel; }
    QWidget* footer() const { return m_footer; }
    // The summary's strong row as shown: its label and value.
    QString summaryLabel() const;
    QString summaryValue() const;
    ui::Tone summaryTone() const { return m_tone; }
    ui::AttemptNotice* attemptNotice() const { return m_notice; }
    const PendingAttempt<SentClose>& attempt() const { return m_attempt; }

    // Sends the count; the sheet ends with the server's figures.
    QCoro::Task<> submit();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* denominationRow(qint64 denomination, bool compact);
    void refreshSheet();
    void setBusy(bool on);
    void finish(std::optional<ClosedCash> closed);
    // Reads the drawer the server holds; true when this session is closed there.
    QCoro::Task<std::optional<bool>> closedOnServer(ui::Guard alive);

    state::ProviderScope& m_scope;
    CashSession m_session;
    qint64 m_expected;
    bool m_reasonDemanded = false;
    QHash<qint64, qint64> m_counts;
    QHash<qint64, CountStepper*> m_steppers;
    QHash<qint64, ui::RichLabel*> m_lineTotals;
    class CloseSummaryBox* m_summary;
    ui::Field* m_reasonBox;
    ui::TextField* m_reason;
    ui::Button* m_cancel;
    ui::Button* m_close;
    QWidget* m_footer;
    ui::Tone m_tone = ui::Tone::success;
    ui::AttemptNotice* m_notice;
    ui::Busy m_busy;
    PendingAttempt<SentClose> m_attempt;
    std::optional<SentClose> m_absent; // found not closed: said until the next one goes
};

// The closing flow from the cash screen: the closing sheet, then, once the server closed the
// drawer, the reload of the session, its movements and the day reports, and the result sheet
// with the server's figures.
QCoro::Task<> closeCashFlow(QWidget* context, state::ProviderScope& scope, CashSession session);

} // namespace ovra::features
