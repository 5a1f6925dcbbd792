#pragma once

// One way for a screen to run what a tap starts, and one way to print a document.
//
// runAction: a second start while the action runs is ignored; the busy flag is set for the
// run and cleared whatever ends it (while its owner lives); a refusal of the server shows its
// French message in an error toast, and any other failure goes, logged, to the application's
// handler. The owner may be destroyed while the action waits: the body gets a guard to test
// after each co_await before it touches the owner. Once it ends, the scan field of the page
// holding the owner, if it has one (ScanFocus), takes the focus back.
//
// printDocument: makes the document, prints it, and says what went wrong: a document that
// could not be had shows the server's message (an answer that could not be read, the load
// error the page would show), a printer failure the printer message.

#include "core/api/api_error.h"
#include "core/printing/ticket_printer.h"
#include "core/state/provider.h"

#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ovra::ui {

// The busy flag of one action, shown by its owner through `onChange` (a spinner, a form
// made read-only).
class Busy {
public:
    explicit Busy(std::function<void(bool)> onChange = {})
        : m_onChange(std::move(onChange)) {}
    bool on() const { return m_on; }
    explicit operator bool() const { return m_on; }
    void set(bool on);
    void setOnChange(std::function<void(bool)> onChange) { m_onChange = std::move(onChange); }

private:
    bool m_on = false;
    std::function<void(bool)> m_onChange;
};

// Whether the owner of an action still lives.
using Guard = QPointer<QWidget>;

struct ActionOptions {
    // What the action is, for the log ("close cash", "new departure").
    QString name;
    // Sees a server refusal first; true when it dealt with it (no toast then).
    std::function<bool(const ApiError&)> onApiError = {};
};

using ActionBody = std::function<QCoro::Task<>(const Guard& alive)>;

// Runs `body` as the action of `owner` under `busy` (see above). `busy` belongs to `owner`.
QCoro::Task<> runAction(QWidget* owner, Busy& busy, ActionBody body, ActionOptions options = {});

struct PrintOptions {
    // Toasted once the job went out; nothing when empty.
    QString sentToast = {};
    // The settings' test print: a printer failure in the printer's own words, any other one as
    // "Impression impossible.", instead of the printer message.
    bool printerWords = false;
};

using DocumentMaker = std::function<QCoro::Task<ThermalDoc>(const TicketPrinter&)>;

// Makes the roll document with the printer of the moment and prints it under `job`: a serial
// printer gets it painted straight to its dots, the other roads its PDF. True when the job went
// out (not for a cancelled print dialog); every failure is shown over `owner`.
QCoro::Task<bool> printDocument(QWidget* owner, state::ProviderScope& scope, QString job,
                                DocumentMaker make, PrintOptions options = {});

} // namespace ovra::ui
