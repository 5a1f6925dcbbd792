#pragma once

// What a screen shows of a money or cargo operation the server has not confirmed: what was
// sent, read-only (label and value lines), and where it stands. It sits above the screen's one
// action, whose label the screen sets to match (send again, check again).

#include "core/api/attempt.h"
#include "core/logging.h"
#include "core/theme/app_context.h"
#include "core/theme/tone.h"
#include "core/widgets/sheet.h"

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

class RichLabel;

struct AttemptLine {
    QString label;
    QString value;
};

class AttemptNotice : public ThemedWidget {
    Q_OBJECT
public:
    enum class Status {
        sending,     // sent again, waiting for the answer
        unknown,     // not confirmed; the server knows it again: send it again as it is
        checking,    // not confirmed; reading what the server holds
        uncheckable, // not confirmed, and what the server holds could not be read
        absent,      // not recorded: the server holds no trace of it
    };

    explicit AttemptNotice(QWidget* parent = nullptr);

    // Shows the operation and its status (the notice is hidden until then).
    void set(const QString& title, const QList<AttemptLine>& lines, Status status);
    QString title() const;
    QString message() const;
    Status status() const { return m_status; }
    // The words of each status.
    static QString messageFor(Status status);

    // The status of an unresolved attempt, as set() takes it.
    template <class Sent>
    static Status statusOf(const PendingAttempt<Sent>& p) {
        switch (p.state()) {
        case AttemptState::sending:
            return Status::sending;
        case AttemptState::checking:
            return Status::checking;
        case AttemptState::unknown:
            break;
        }
        return p.attempt().recognised() ? Status::unknown : Status::uncheckable;
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void themeChanged() override;

private:
    Tone tone() const { return m_status == Status::absent ? Tone::info : Tone::warning; }

    Status m_status = Status::unknown;
    RichLabel* m_title;
    QWidget* m_lines;
    RichLabel* m_message;
};

// `notice` in a box that keeps `margins` around it, hidden: the screen shows the box (the
// notice's parent) with the notice, so that it takes no room while there is nothing to say.
QWidget* boxedNotice(AttemptNotice* notice, const QMargins& margins);

// Sends the attempt `pending` holds of a call that carries no key, `pending` being a member of
// `owner` (see sendAttempt). A success comes back and a refusal is thrown. An outcome left
// unknown is logged under `name` and shown, then `check` reads what the server holds: such a
// call never goes again before it has. Nothing comes back then, nor once `owner` is gone.
template <class R, class Sent, class Send, class Check>
QCoro::Task<std::optional<typename SendOutcome<R>::Answer>>
sendKeyless(QWidget* owner, PendingAttempt<Sent>& pending, Send send, Check check,
            const char* name) {
    SendOutcome<R> out = co_await sendAttempt<R>(owner, pending, std::move(send));
    if (out.gone)
        co_return std::nullopt;
    if (out.answer)
        co_return std::move(out.answer);
    if (!out.unknown)
        throw *out.error;
    qCWarning(lcUi).noquote() << name << "outcome unknown:" << out.error->toString();
    toast(owner, out.error->message(), true);
    co_await check();
    co_return std::nullopt;
}

} // namespace ovra::ui
