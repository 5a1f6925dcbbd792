#pragma once

// The parcels of the mail counter's list, as one set of records that the table and the
// compact blocks both show: a reload that brings the same parcels changes only the rows of
// those that changed.

#include "core/models_mail.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/lazy_column.h"
#include "core/widgets/row_model.h"

#include <functional>

#include <QDateTime>
#include <QString>

namespace ovra::features {

// A parcel as its row shows it: the record, and its "not before" mark at the time it was
// listed.
struct ParcelLine {
    Parcel parcel;
    QString later;
    bool operator==(const ParcelLine&) const = default;
};

using ParcelLines = ui::Records<ParcelLine>;

QList<ParcelLine> parcelLines(const QList<Parcel>& parcels, const QDateTime& now);
// The table's columns: the badge columns take what their widest mark needs.
QList<ui::Col> parcelColumns(const QList<ParcelLine>& lines, const ui::AppContext& ctx);
// The table of `lines`; a tap opens the parcel by its code.
ui::DataGrid* parcelTable(ParcelLines* lines, const ui::AppContext& ctx,
                          std::function<void(const QString& code)> open);
// The compact list: one block per parcel, built as it comes into view.
ui::LazyColumn* parcelBlocks(ParcelLines* lines, std::function<void(const QString& code)> open);

} // namespace ovra::features
