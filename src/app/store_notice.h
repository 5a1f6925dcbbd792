#pragma once

// What the agent is told about the preferences store: at start-up, what was read back from a
// store found damaged; and when the store cannot be opened at all, a window in place of the
// application that says what is wrong and what to do, from which the start is tried again.

#include "core/platform/prefs.h"
#include "core/platform/single_instance.h"
#include "core/theme/app_context.h"

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace ovra::ui {
class RichLabel;
}

namespace ovra::app {

// What a recovery brings back: of the queues' records, those the outbox reads as its items,
// each client identifier once (what the agent is told is then what the outbox sends); the
// device identifier from any copy still there.
RecoveryRules storeRecoveryRules();

// What the agent reads at start-up when the preferences store was found damaged: what was
// read back from it, what could not be, and where the damaged files are kept.
QString recoveryMessage(const StoreRecovery& recovery);
// Logs that message and shows it in a sheet over `window` (shown already).
void tellRecovery(QWidget* window, const StoreRecovery& recovery);
// Once the store has been checked whole (on its thread, after the window is up), tells the
// agent over `window` when it was found damaged. Holds no reference to the store meanwhile.
void tellRecoveryOnceChecked(QWidget* window, SettingsPrefs& prefs);

// Why the application cannot start, in French: what is wrong, what the agent can do, and the
// details the support needs.
struct StartProblem {
    QString what;
    QString todo;
    QString detail;
};
// The preferences store at `storePath` could not be opened.
StartProblem storeProblem(const StorageError& error, const QString& storePath);
// The profile's folder could not be claimed (SingleInstance::Claim::unanswered or cannotWrite).
StartProblem profileProblem(SingleInstance::Claim claim, const QString& folder,
                            const QString& reason);

// The window shown in place of the application when it cannot start: the problem, then
// "Quitter" and "Réessayer". `retry` tries the start again and gives the problem that still
// stands, or none once the application has started: the window then closes (its owner deletes
// it). The problem is also written to the log.
class StartProblemWindow : public ui::ThemedWidget {
    Q_OBJECT
public:
    using Retry = std::function<std::optional<StartProblem>()>;
    StartProblemWindow(const StartProblem& problem, Retry retry, QWidget* parent = nullptr);

    void showProblem(const StartProblem& problem);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Retry m_retry;
    ui::RichLabel* m_what;
    ui::RichLabel* m_todo;
    ui::RichLabel* m_detail;
};

} // namespace ovra::app
