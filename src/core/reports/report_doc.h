#pragma once

// The report document: a titled, dated management report made of key figures, tables and
// alerts. The server sends it as JSON; a few documents are built in code. The on-screen body
// and the A4 PDF both draw it, and both format its cells as formatCell does.

#include "core/export/cell_value.h"
#include "core/format.h"

#include <optional>
#include <vector>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace ovra {

// How the cells of a column (or a key figure) read. The wire names are "text", "money", "int",
// "pct", "datetime", "date" and "time"; `integer` stands for "int".
enum class CellKind { text, money, integer, pct, datetime, date, time };

// The kind whose wire name is exactly `wire` (case matters); `text` for none or no match.
CellKind cellKindFromWire(const std::optional<QString>& wire);
QString wireName(CellKind kind);

struct ReportKpi {
    QString label;
    CellValue value; // a number (whole or real)
    CellKind kind = CellKind::text;
    std::optional<QString> note; // shown under the value
    std::optional<QString> tone; // "danger", "warning" or "success"; other words are neutral

    static ReportKpi fromJson(const QJsonObject& o);
};

struct ReportColumn {
    QString label;
    CellKind kind = CellKind::text;
};

// A row may be shorter than the columns (the missing cells count as null); cells beyond the
// last column are not shown.
using ReportRow = std::vector<CellValue>;

struct ReportSection {
    QString title;
    std::optional<QString> note;
    std::vector<ReportColumn> columns;
    std::vector<ReportRow> rows;
    std::optional<ReportRow> total;

    static ReportSection fromJson(const QJsonObject& o);
};

struct ReportAlert {
    QString level; // "danger" is red; any other word is a warning
    QString text;
};

struct ReportDoc {
    QString title;
    QString subtitle; // "" when absent
    QString company;
    QString station;
    QString from; // first day, "yyyy-MM-dd"
    QString to;   // last day, "yyyy-MM-dd" (equal to `from` for one day)
    QString generatedBy;
    QDateTime generatedAt;
    std::vector<ReportKpi> kpis;
    std::vector<ReportSection> sections;
    std::vector<ReportAlert> alerts;

    // Reads the server's document whole or throws FormatError.
    static ReportDoc fromJson(const QJsonObject& o);

    // "lundi 5 janvier" for one day, "du 28 déc. au 3 janv. 2026" for a longer period. Days that
    // are not "yyyy-MM-dd" are shown as they came.
    QString period() const;
};

// The display text of one cell or key figure value: "—" for null, amounts and whole numbers
// grouped by threes, percentages with at most one decimal, ISO-8601 texts of the date kinds in
// local time. A text of a date kind that does not read as ISO-8601 is shown as it came.
QString formatCell(const CellValue& value, CellKind kind);

// formatCell for the many cells of one document: the local zone is looked up once, when the
// formatter is made, not for each date (see format::LocalClock). Make one per document.
class CellFormatter {
public:
    QString operator()(const CellValue& value, CellKind kind) const;

private:
    format::LocalClock m_clock;
};

// A JSON value as a cell: numbers without a fraction are whole numbers; an array or object
// (which no cell should hold) is kept as its compact JSON text.
CellValue cellFromJson(const QJsonValue& v);

} // namespace ovra
