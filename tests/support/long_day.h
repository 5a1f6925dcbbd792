#pragma once

// A long service day as the server sends it: thousands of departures, for the tests and the
// benchmarks of the departure lists at real volumes.

#include <QByteArray>
#include <QString>

namespace ovra::test {

class FrameFixture;

// The departures answer of `day` with `count` departures, their statuses in turn programmed,
// loading, late, gone, arrived and cancelled; every one is on the same line with two stops.
QByteArray longDayJson(int count, const QString& day);
// The id of the departure at `index` in that answer.
QString longDayId(int index);
// How many of the first `count` departures are open (at the quay), and the index of the
// `n`-th open one.
int longDayOpenCount(int count);
int longDayOpenIndex(int n);

// The stand-in answers the next read of the day's departures with `body`.
void serveDay(FrameFixture& frame, const QByteArray& body);

} // namespace ovra::test
