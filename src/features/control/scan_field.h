#pragma once

// The scan field of the coach door: a keyboard-wedge reader types a code and Enter into it, or
// the controller types one. Asks on-screen keyboards for capitals but keeps the text as typed,
// sends the trimmed text on Enter or the send button, and shows a spinner in place of the send
// button while a check runs. When the
// focus is given back after a check, the whole text is selected, so a reader's next code
// replaces a code that failed instead of being typed after it.

#include "core/api/api_error.h"
#include "core/models_control.h"
#include "core/theme/app_context.h"
#include "core/widgets/action.h"
#include "core/widgets/sheet.h"

#include <exception>
#include <functional>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovra::ui {
class IconButton;
class Spinner;
class TextField;
} // namespace ovra::ui

namespace ovra::features {

// What a scan of a parcel sends: the text trimmed, read as a ticket is (ScannedTicket): a code
// upper-cased, a longer text exactly as the reader typed it.
QString scannedText(const QString& typed);

class ScanField : public ui::ThemedWidget {
    Q_OBJECT
public:
    ScanField(const QString& hint, char16_t icon, QWidget* parent = nullptr);

    ui::TextField* field() const { return m_field; }
    ui::IconButton* sendButton() const { return m_send; }
    QString text() const;
    void clear();
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Focuses the field with its whole text selected.
    void takeFocus();

Q_SIGNALS:
    // The trimmed text, never empty.
    void submitted(const QString& text);

private:
    void submit();

    ui::TextField* m_field;
    ui::IconButton* m_send;
    ui::Spinner* m_spinner;
    bool m_busy = false;
};

void logScanRefusal(const QString& what, const ApiError& error);

// One check started from the scan field of `owner`, under `busy`: a second one meanwhile is
// ignored. `send` makes the call and reloads what it changed; on its answer the field is
// cleared and `show` presents it. A refusal (network failure included) is told in an error
// toast and the text stays. In every case the field gets the focus back, its text selected.
template <class R>
QCoro::Task<> checkFromField(QWidget* owner, ui::Busy& busy, ScanField* field, QString what,
                             std::function<QCoro::Task<R>()> send,
                             std::function<QCoro::Task<bool>(QWidget*, R)> show) {
    if (busy)
        co_return;
    const QPointer<QWidget> alive(owner);
    busy.set(true);
    std::exception_ptr unexpected;
    try {
        R answer = co_await send();
        if (!alive)
            co_return;
        field->clear();
        busy.set(false);
        co_await show(owner, std::move(answer));
    } catch (const ApiError& e) {
        logScanRefusal(what, e);
        if (alive)
            ui::toast(owner, e.message(), true);
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (alive) {
        busy.set(false);
        field->takeFocus();
    }
    if (unexpected)
        std::rethrow_exception(unexpected);
}

} // namespace ovra::features
