#pragma once

// A mail counter agent signed in on the stand-in, a window to put the parcel screens in, and
// the readers the parcel tests share.

#include "core/cargo_control_providers.h"
#include "core/session.h"
#include "core/widgets/data_grid.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/panel.h"
#include "core/widgets/rich_label.h"
#include "support/office.h"
#include "support/run.h"
#include "support/window.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QUrlQuery>

namespace ovra::test {

// The text of the cells of a painted table, row by row (badges by label, codes by code).
inline QList<QStringList> gridTexts(const ui::DataGrid* grid) {
    QList<QStringList> out;
    for (const ui::TRow& row : grid->rows()) {
        QStringList cells;
        for (const ui::Cell& c : row.cells) {
            if (const auto* t = std::get_if<ui::CellText>(&c))
                cells << (t->sub.isEmpty() ? t->text : t->text + u'\n' + t->sub);
            else if (const auto* b = std::get_if<ui::CellBadge>(&c))
                cells << b->label;
            else if (const auto* k = std::get_if<ui::CellCode>(&c))
                cells << k->code;
            else
                cells << QString();
        }
        out.append(cells);
    }
    return out;
}

// The calls of one method whose path ends with `path`, among those journalled since the mark.
inline QList<QJsonObject> callsTo(Office& office, const QString& method, const QString& path) {
    QList<QJsonObject> out;
    for (const auto& r : office.requestsSinceMark())
        if (r[u"method"].toString() == method && r[u"path"].toString().endsWith(path))
            out.append(r.toObject());
    return out;
}

inline QString queryValue(const QJsonObject& call, const QString& key) {
    return QUrlQuery(call[u"query"].toString()).queryItemValue(key, QUrl::FullyDecoded);
}

// The stand-in's counters ("parcels", "sms", "cashEntries"...).
inline qint64 count(Office& office, const QString& key) {
    return office.standinState()[key].toInteger();
}

} // namespace ovra::test
