#pragma once

// The validation that ends the boarding: the controller counts the people seated, explains a
// gap with the scanned tickets, and lets the departure leave.

#include "core/models_control.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QPlainTextEdit;

namespace ovra::ui {
class Button;
class Field;
class RichLabel;
} // namespace ovra::ui

namespace ovra::features {

class ValidateControlForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxHeadcount = 200;

    ValidateControlForm(state::ProviderScope& scope, Boarding boarding, QWidget* parent = nullptr);

    qint64 headcount() const { return m_headcount; }
    qint64 gap() const { return m_headcount - m_boarding.counts.boarded; }
    bool isValid() const;
    // "Aucun", "+1", "-2".
    static QString gapText(qint64 gap);
    // The sentence under a gap ("" for none).
    static QString gapSentence(qint64 gap);

    QAbstractButton* minusButton() const { return m_minus; }
    QAbstractButton* plusButton() const { return m_plus; }
    ui::Button* submitButton() const { return m_submit; }
    ui::Button* cancelButton() const { return m_cancel; }
    QPlainTextEdit* noteEdit() const { return m_note; }
    ui::Field* noteField() const { return m_noteField; }
    QWidget* summaryBox() const { return m_summary; }
    ui::RichLabel* gapLabel() const { return m_gapValue; }
    ui::RichLabel* sentenceLabel() const { return m_sentence; }
    QWidget* footer() const { return m_footer; }

    void step(int delta);
    QCoro::Task<> submit();

private:
    void refresh();
    void setBusy(bool busy);

    state::ProviderScope& m_scope;
    Boarding m_boarding;
    qint64 m_headcount;
    ui::Busy m_busy;
    QAbstractButton* m_minus;
    QAbstractButton* m_plus;
    ui::RichLabel* m_count;
    QWidget* m_summary;
    ui::RichLabel* m_gapValue;
    ui::RichLabel* m_sentence;
    ui::Field* m_noteField;
    QPlainTextEdit* m_note;
    ui::Button* m_cancel;
    ui::Button* m_submit;
    QWidget* m_footer;
};

// Opens the sheet over `context`; true only when the control was validated.
QCoro::Task<bool> showValidateControl(QWidget* context, state::ProviderScope& scope,
                                      Boarding boarding);

} // namespace ovra::features
