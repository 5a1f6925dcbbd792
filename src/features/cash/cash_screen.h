#pragma once

// The signed-in agent's own cash drawer: whether it is open, the session's figures and its
// movements, and the three steps of its life: opening it, expenses paid out of it, and the
// closing count.

#include "core/api/attempt.h"
#include "core/models.h"
#include "core/state/async_value.h"
#include "core/state/provider.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"

#include <optional>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class AttemptNotice;
template <class T>
class AsyncBody;
class Button;
class ChoiceChip;
class Metric;
class PageHeader;
class PageScroll;
class Panel;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// The French label of a movement kind ("TICKET" is "Billet"); a kind it does not know comes
// back as it is.
QString entryLabel(const QString& type);
// What the movements list shows of a movement: an expense's own label (or "Dépense"), the
// kind's label for a taking.
QString movementLabel(const CashEntry& entry);
// "−" and the amount for an expense, "+" and the amount for a taking.
QString movementAmount(const CashEntry& entry);

// An expense as it went out, and how many movements of its amount and reason the drawer held
// just before.
struct SentExpense {
    qint64 amount = 0;
    QString reason;
    qsizetype before = 0;
};

// The expense sheet's content: the amount and its reason, sent from the sheet. While the
// request runs the sheet stays up and nothing in it changes; a refusal keeps what was typed.
// An answer that leaves it unknown whether the expense was recorded (none, a 5xx, one that
// cannot be read) keeps the sheet on the expense as it went, read-only: the expense has no key,
// so it is never sent again before the sheet has read the drawer's movements. Found there, the
// sheet ends as for a success; not found, it says so and may be sent again.
class ExpenseForm : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit ExpenseForm(state::ProviderScope& scope, QWidget* parent = nullptr);

    static inline const QStringList kQuickLabels = {
        QStringLiteral("Carburant"), QStringLiteral("Ration chauffeur"), QStringLiteral("Péage"),
        QStringLiteral("Chargeurs"), QStringLiteral("Entretien")};
    // As many as an opening float.
    static constexpr int kMaxDigits = 7;

    // The amount typed, in whole francs (0 when it reads as none), and the reason trimmed.
    qint64 amount() const;
    QString reason() const;
    bool isBusy() const { return m_busy.on(); }

    ui::TextField* amountField() const { return m_amount; }
    ui::TextField* reasonField() const { return m_reason; }
    QList<ui::ChoiceChip*> quickLabels() const { return m_quick; }
    ui::Button* saveButton() const { return m_save; }
    ui::Button* cancelButton() const { return m_cancel; }
    QWidget* footer() const { return m_footer; }
    ui::AttemptNotice* attemptNotice() const { return m_notice; }
    const PendingAttempt<SentExpense>& attempt() const { return m_attempt; }

    // Checks and sends the expense; the sheet ends with the amount once it is recorded. After
    // an unknown outcome whose check could not be made, checks again.
    QCoro::Task<> save();

private:
    void setBusy(bool on);
    void refresh();
    // Reads the movements: the expense is there when they hold one more of its amount and
    // reason than before it went.
    QCoro::Task<> check(ui::Guard alive);

    state::ProviderScope& m_scope;
    ui::TextField* m_amount;
    ui::TextField* m_reason;
    QList<ui::ChoiceChip*> m_quick;
    ui::Button* m_cancel;
    ui::Button* m_save;
    QWidget* m_footer;
    ui::AttemptNotice* m_notice;
    ui::Busy m_busy;
    PendingAttempt<SentExpense> m_attempt;
    // The last one sent, found missing on the server: said until the next is sent.
    std::optional<SentExpense> m_absent;
};

// The movements of the session, a page of 20 at a time: rows in the compact layout, a table
// otherwise. It follows the movements while it lives.
class CashMovements : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit CashMovements(state::ProviderScope& scope, QWidget* parent = nullptr);
    ui::Panel* panel() const { return m_panel; }
    // What the body shows now.
    QWidget* current() const;

private:
    QWidget* build(const QList<CashEntry>& entries);
    QWidget* buildPage(const QList<CashEntry>& page);
    ui::Panel* m_panel;
    ui::AsyncBody<QList<CashEntry>>* m_body;
};

class CashScreen : public ui::ThemedWidget {
    Q_OBJECT
public:
    explicit CashScreen(state::ProviderScope& scope, QWidget* parent = nullptr);

    ui::PageHeader* header() const { return m_header; }
    ui::PageScroll* page() const { return m_page; }
    // The figures and movements while a session is shown.
    QList<ui::Metric*> metrics() const;
    CashMovements* movements() const { return m_movements; }
    std::optional<CashSession> shownSession() const { return m_shownSession; }

    // Reloads the session and its movements.
    void refresh();
    QCoro::Task<> openCash();
    QCoro::Task<> expense();
    QCoro::Task<> close();

protected:
    void themeChanged() override;

private:
    void render();
    void renderHeader();
    void renderBody();
    static QWidget* figuresOf(const CashSession& s);
    std::optional<CashSession> session() const;

    state::ProviderScope& m_scope;
    state::AsyncValue<std::optional<CashSession>> m_value =
        state::AsyncValue<std::optional<CashSession>>::loading();

    ui::PageScroll* m_page;
    QWidget* m_headerBox;
    QWidget* m_bodyBox;
    QPointer<ui::PageHeader> m_header;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_figures;
    QPointer<CashMovements> m_movements;
    // What the header and body were made for; a change makes them anew.
    QString m_headerKey;
    QString m_bodyKey;
    std::optional<CashSession> m_shownSession;

    ui::Busy m_opening;
    ui::Busy m_expensing;
    ui::Busy m_closing;
};

} // namespace ovra::features
