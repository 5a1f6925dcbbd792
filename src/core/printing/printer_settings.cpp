/*
 * Keeps the printer choice in the preferences and mirrors it in the notifier's state. build reads
 * the stored values; a setter awaits its writes before it replaces the state, so a change shows
 * only once it is stored. Choosing a printer first clears the keys of both kinds, then writes
 * those of the chosen one.
 */
#include "core/printing/printer_settings.h"

namespace ovra {

namespace {
const QString kPaper = QStringLiteral("paper");
const QString kPrinterUrl = QStringLiteral("printer_url");
const QString kPrinterName = QStringLiteral("printer_name");
const QString kRawPrinterId = QStringLiteral("raw_printer_id");
const QString kRawPrinterName = QStringLiteral("raw_printer_name");
} // namespace

PrinterSettings PrinterSettingsController::build(state::Ref ref) {
    const std::shared_ptr<Prefs> prefs = ref.watch(prefsProvider);
    PrinterSettings s;
    // Anything but "58", a missing value included, reads as 80 mm.
    s.paper =
        prefs->getString(kPaper) == QStringLiteral("58") ? PaperWidth::mm58 : PaperWidth::mm80;
    s.printerUrl = prefs->getString(kPrinterUrl);
    s.printerName = prefs->getString(kPrinterName);
    s.rawPrinterId = prefs->getString(kRawPrinterId);
    s.rawPrinterName = prefs->getString(kRawPrinterName);
    return s;
}

std::shared_ptr<Prefs> PrinterSettingsController::_prefs() const {
    return ref().read(prefsProvider);
}

QCoro::Task<> PrinterSettingsController::_clear() {
    const auto prefs = _prefs();
    co_await prefs->remove(kPrinterUrl);
    co_await prefs->remove(kPrinterName);
    co_await prefs->remove(kRawPrinterId);
    co_await prefs->remove(kRawPrinterName);
}

QCoro::Task<> PrinterSettingsController::setPaper(PaperWidth paper) {
    co_await _prefs()->setString(kPaper, paper == PaperWidth::mm58 ? QStringLiteral("58")
                                                                   : QStringLiteral("80"));
    setState(state().copyWith(paper));
}

QCoro::Task<> PrinterSettingsController::setPrinter(std::optional<SystemPrinter> printer) {
    // Cleared before the new keys are written, so a write that fails later cannot leave both kinds
    // stored side by side.
    co_await _clear();
    if (printer) {
        const auto prefs = _prefs();
        co_await prefs->setString(kPrinterUrl, printer->url);
        co_await prefs->setString(kPrinterName, printer->name);
    }
    // Built from an empty value rather than copyWith, so the serial printer's fields drop out.
    // Only the roll width carries over, read after the writes so that a paper change finished
    // meanwhile is kept.
    PrinterSettings next;
    next.paper = state().paper;
    if (printer) {
        next.printerUrl = printer->url;
        next.printerName = printer->name;
    }
    setState(std::move(next));
}

QCoro::Task<> PrinterSettingsController::setRawPrinter(RawPrinter printer) {
    co_await _clear();
    const auto prefs = _prefs();
    co_await prefs->setString(kRawPrinterId, printer.id);
    co_await prefs->setString(kRawPrinterName, printer.name);
    PrinterSettings next;
    next.paper = state().paper;
    next.rawPrinterId = printer.id;
    next.rawPrinterName = printer.name;
    setState(std::move(next));
}

} // namespace ovra
