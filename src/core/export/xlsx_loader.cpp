// buildXlsx through the workbook module (xlsx.cpp, built as "ovra_xlsx"): the archive library
// is loaded with the first workbook, not with the application.

#include "core/export/xlsx.h"
#include "core/platform/modules.h"

#include <stdexcept>

namespace ovra {

QByteArray buildXlsx(const std::vector<XlsxSheet>& sheets) {
    if (sheets.empty())
        throw std::invalid_argument("buildXlsx: a workbook needs at least one sheet");
    using Build = void (*)(const std::vector<XlsxSheet>&, QByteArray*);
    static const auto build = reinterpret_cast<Build>(moduleFunction("xlsx", "ovraBuildXlsx"));
    if (!build)
        throw std::runtime_error("XLSX: the workbook module cannot be loaded");
    QByteArray out;
    build(sheets, &out);
    return out;
}

} // namespace ovra
