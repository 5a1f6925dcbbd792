/*
 * Collects differing indexes in order, extending the last run while they adjoin: 1, 2 and 5 give
 * [1, 2] and [5, 5].
 */
#include "core/widgets/row_model.h"

namespace ovra::ui {

QList<std::pair<int, int>> changedRuns(int count, const std::function<bool(int)>& same) {
    QList<std::pair<int, int>> out;
    for (int i = 0; i < count; ++i) {
        if (same(i))
            continue;
        if (!out.isEmpty() && out.back().second == i - 1)
            out.back().second = i;
        else
            out.append({i, i});
    }
    return out;
}

} // namespace ovra::ui
