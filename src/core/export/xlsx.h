#pragma once

// A minimal XLSX (Office Open XML workbook) writer: one worksheet per sheet, a bold tinted
// header row frozen at the top, column widths, texts written inline and numbers as numbers.

#include "core/export/cell_value.h"

#include <vector>

#include <QByteArray>
#include <QString>

namespace ovra {

struct XlsxSheet {
    // The tab name. Characters a workbook cannot hold are replaced, and a name that is empty or
    // already taken (compared without case) is replaced by a unique one.
    QString name;
    // The first row; its length is the number of columns that get a width.
    std::vector<CellValue> header;
    // Data rows; a null value leaves its cell empty and the following cells in place.
    std::vector<std::vector<CellValue>> rows;
    // Column widths in character units, by column position; missing ones default to 28 for the
    // first column and 16 for the others.
    std::vector<double> widths;
};

// The bytes of the workbook. Throws std::invalid_argument without sheets and
// std::runtime_error when the archive cannot be written.
QByteArray buildXlsx(const std::vector<XlsxSheet>& sheets);

} // namespace ovra
