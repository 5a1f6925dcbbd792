#pragma once

// The read cache keeps an answer per day and per departure: without pruning a year of use fills
// the preferences with answers nobody reads again.

#include "core/platform/prefs.h"

#include <QDate>
#include <qcoro/qcorotask.h>

namespace ovra {

// The days whose cached answers are kept: today and the week before.
inline constexpr int kReadCacheDays = 7;

// Removes the read cache's answers about days and departures ("cache:departures:" + day,
// "cache:departure:" + id, "cache:seats:" + id) that this device last stored before the day
// `keepDays` days before `today`, by the store's write times, without reading them; answers
// stored by a version that kept no write times count as stored on the latest day whose
// departures were stored before them. The other answers (the agent, the drawer, the brokers,
// the tariffs) stay. Runs on the store's thread, which compacts the file when that freed most of
// it; completes with how many entries went.
QCoro::Task<int> pruneReadCache(SettingsPrefs& prefs, QDate today, int keepDays = kReadCacheDays);

} // namespace ovra
