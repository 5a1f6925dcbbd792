/*
 * Runs what a screen starts, and prints documents, as coroutines tied to an owner widget.
 * runAction refuses a start while the flag is set, awaits the body, and clears the flag before
 * passing an unexpected exception on. printDocument reads the printer, awaits the document and
 * then the print, and turns an exception from any of these steps into a toast and false. Both hold
 * a Guard across their awaits, because the owner may be destroyed meanwhile.
 */
#include "core/widgets/action.h"

#include "core/async.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/messages.h"
#include "core/printing/raw_printer.h"
#include "core/widgets/scan_focus.h"
#include "core/widgets/sheet.h"
#include "core/widgets/states.h"

namespace ovra::ui {

void Busy::set(bool on) {
    if (on == m_on)
        return;
    // Stored before the callback runs, so a callback that reads the flag or calls set() again sees
    // the new value.
    m_on = on;
    if (m_onChange)
        m_onChange(on);
}

QCoro::Task<> runAction(QWidget* owner, Busy& busy, ActionBody body, ActionOptions options) {
    // Nothing suspends between this test and set(true), so two starts cannot both pass.
    if (busy)
        co_return;
    const Guard alive(owner);
    busy.set(true);
    // Held until the flag is cleared, so the owner is out of its busy state before the failure is
    // reported.
    std::exception_ptr unexpected;
    try {
        co_await body(alive);
    } catch (const ApiError& e) {
        qCWarning(lcUi).noquote() << options.name << "refused:" << e.toString();
        // The handler may itself destroy the owner, so the toast below tests the guard again.
        const bool handled = alive && options.onApiError && options.onApiError(e);
        if (alive && !handled)
            toast(owner, e.message(), true);
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (alive) {
        busy.set(false);
        // A scanning page takes its scan field back for the next code.
        ScanFocus::restoreIn(owner);
    }
    if (unexpected) {
        qCCritical(lcUi).noquote() << options.name << "failed unexpectedly";
        reportUnexpected(unexpected);
    }
}

QCoro::Task<bool> printDocument(QWidget* owner, state::ProviderScope& scope, QString job,
                                DocumentMaker make, PrintOptions options) {
    const Guard alive(owner);
    const QString otherFailure = options.printerWords ? QStringLiteral("Impression impossible.")
                                                      : msg::printFailed.toString();
    QString failure;
    try {
        // Lives in the coroutine frame, so the reference given to make stays valid while the
        // document is awaited.
        const TicketPrinter printer = scope.read(ticketPrinterProvider);
        auto making = make(printer);
        ThermalDoc doc = co_await making;
        auto printing = printer.print(std::move(doc), job);
        const bool wentOut = co_await printing;
        if (wentOut && alive && !options.sentToast.isEmpty())
            toast(owner, options.sentToast);
        co_return wentOut;
    } catch (const ApiError& e) {
        // The document could not be had: the printer is not to blame.
        qCWarning(lcPrinting).noquote() << job << "document refused:" << e.toString();
        failure = e.message();
    } catch (const FormatError& e) {
        // The server's answer could not be read: the printer is not to blame either.
        qCWarning(lcPrinting).noquote() << job << "document unreadable:" << e.what();
        failure = describeError(std::current_exception()).message;
    } catch (const PrinterException& e) {
        qCWarning(lcPrinting).noquote() << job << "printer failed:" << e.message();
        failure = options.printerWords ? e.message() : msg::printFailed.toString();
    } catch (const std::exception& e) {
        qCWarning(lcPrinting).noquote() << job << "print failed:" << e.what();
        failure = otherFailure;
    } catch (...) {
        qCWarning(lcPrinting).noquote() << job << "print failed";
        failure = otherFailure;
    }
    // Reached only after a catch: a print that finished, sent or cancelled, has already returned.
    if (alive)
        toast(owner, failure, true);
    co_return false;
}

} // namespace ovra::ui
