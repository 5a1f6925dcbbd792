#pragma once

// The printer choice of this installation: the roll width and one system or serial printer.

#include "core/platform/printing_service.h"
#include "core/printing/raw_printer.h"
#include "core/providers.h"
#include "core/state/provider.h"

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

// The receipt roll widths, in this order.
struct PaperWidth {
    enum Value : quint8 { mm58, mm80 };
    constexpr PaperWidth(Value v) // NOLINT: a width is one of its values
        : value(v) {}
    // The width in millimetres.
    constexpr int mm() const { return value == mm58 ? 58 : 80; }
    // The printer's line in dots (8 dots a millimetre, less the unprintable edges).
    constexpr int dots() const { return value == mm58 ? 384 : 576; }
    constexpr bool operator==(const PaperWidth&) const = default;
    Value value;
};

// Immutable. Either the system printer fields or the serial printer fields are set, never both
// (the controller keeps it so).
struct PrinterSettings {
    PaperWidth paper = PaperWidth::mm80;
    std::optional<QString> printerUrl;
    std::optional<QString> printerName;
    std::optional<QString> rawPrinterId;
    std::optional<QString> rawPrinterName;

    PrinterSettings copyWith(PaperWidth p) const {
        PrinterSettings s = *this;
        s.paper = p;
        return s;
    }
    bool operator==(const PrinterSettings&) const = default;
};

class PrinterSettingsController : public state::Notifier<PrinterSettings> {
public:
    // Each setter writes the preferences, one write after the other, and only then replaces
    // the state; a failed write throws and leaves the state as it was.
    QCoro::Task<> setPaper(PaperWidth paper);
    // None leaves no printer chosen.
    QCoro::Task<> setPrinter(std::optional<SystemPrinter> printer);
    QCoro::Task<> setRawPrinter(RawPrinter printer);

protected:
    PrinterSettings build(state::Ref ref) override;

private:
    std::shared_ptr<Prefs> _prefs() const;
    QCoro::Task<> _clear();
};

// Lives as long as the application.
inline const state::NotifierProvider<PrinterSettingsController>
    printerSettingsProvider("printerSettingsProvider");

} // namespace ovra
