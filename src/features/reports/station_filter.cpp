/*
 * Builds a drop-down from two parallel lists, the names shown and the ids behind them, and turns
 * the chosen index back into an optional station id.
 */
#include "features/reports/station_filter.h"

#include "core/theme/icons.h"

using namespace Qt::StringLiterals;

namespace ovra::features {

ui::DropDown* stationFilter(const QList<AdminStation>& stations,
                            const std::optional<QString>& selected, QObject* context,
                            std::function<void(std::optional<QString>)> onChoose) {
    auto* field = new ui::DropDown;
    QStringList names{u"Toutes les gares"_s};
    QStringList ids{QString()};
    int current = 0;
    for (const AdminStation& s : stations) {
        names.append(s.name);
        ids.append(s.id);
        // An empty `selected` equals no id, and an id that is not listed matches nothing: both
        // leave entry 0 current.
        if (selected == s.id)
            current = int(ids.size()) - 1;
    }
    field->setItems(names);
    field->setCurrentIndex(current);
    field->setPrefixIcon(icons::station);
    field->setFixedWidth(240);
    QObject::connect(field, &ui::DropDown::activated, context,
                     [ids, onChoose = std::move(onChoose)](int i) {
                         // Index 0 and anything out of range report no station; index 2 reports
                         // the second station's id.
                         onChoose(i <= 0 || i >= ids.size() ? std::nullopt : std::optional(ids[i]));
                     });
    return field;
}

} // namespace ovra::features
