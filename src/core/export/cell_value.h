#pragma once

// One value of a table cell, shared by the report documents and the workbook writer.

#include <variant>

#include <QString>

namespace ovra {

// Nothing (an empty cell), a text, a whole number, a real number or a flag. The whole and real
// numbers are kept apart because they print differently ("12" and "12.0").
using CellValue = std::variant<std::monostate, QString, qint64, double, bool>;

inline bool isNull(const CellValue& v) {
    return std::holds_alternative<std::monostate>(v);
}
inline bool isNumber(const CellValue& v) {
    return std::holds_alternative<qint64>(v) || std::holds_alternative<double>(v);
}

// A real number in its shortest round-trip form, always with a decimal point or an exponent:
// 28.0, 22.5, 0.1, 1e+21, 1.5e-7; "NaN", "Infinity" and "-Infinity" for the others.
QString realText(double d);
// The same as ASCII bytes appended to `out` (the workbook writer's hot path).
void appendRealText(QByteArray& out, double d);

// The plain text of a value: texts as they are, whole numbers without decimals, reals through
// realText, flags as "true" or "false", nothing as "".
QString plainText(const CellValue& v);

} // namespace ovra
