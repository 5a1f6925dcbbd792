#pragma once

// The read cache keeps an answer per day and per departure: without pruning a year of use fills
// the preferences with answers nobody reads again.

#include "core/platform/prefs.h"

#include <QDate>

namespace ovra {

// The service days whose cached answers are kept: today's and those of the week before.
inline constexpr int kReadCacheDays = 7;

// Removes the read cache's answers of service days more than `keepDays` days before `today`:
// a day's departures ("cache:departures:" + day), a departure ("cache:departure:" + id) by the
// local day of its departure time, and its seat map ("cache:seats:" + id) by its departure's day
// (from its own entry or from a day's list; the latest when they differ). An entry whose day
// cannot be told stays. The removals show at once and reach the disk in the background; returns
// how many entries went.
int pruneReadCache(Prefs& prefs, QDate today, int keepDays = kReadCacheDays);

} // namespace ovra
