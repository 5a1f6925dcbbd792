/*
 * Turns a number of days into a cut-off time and leaves the removal to the store, logging only
 * when something went.
 */
#include "core/cache_pruning.h"

#include "core/logging.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace ovra {

QCoro::Task<int> pruneReadCache(SettingsPrefs& prefs, QDate today, int keepDays) {
    const QString lists = u"cache:departures:"_s;
    SettingsPrefs::Pruning pruning;
    pruning.prefixes = {lists, u"cache:departure:"_s, u"cache:seats:"_s};
    // With today the 20th and `keepDays` 7, the cut-off is the 13th at 00:00.
    pruning.before = QDateTime(today.addDays(-keepDays), QTime(0, 0));
    pruning.dayPrefix = lists;
    const int removed = co_await prefs.removeWrittenBefore(std::move(pruning));
    if (removed > 0)
        qCInfo(lcStorage) << "removed" << removed << "cached answers stored before"
                          << today.addDays(-keepDays);
    co_return removed;
}

} // namespace ovra
