#include "support/long_day.h"

#include "support/frame_fixture.h"

#include <QJsonObject>

namespace ovra::test {

namespace {

// The order matters: isOpen takes the first three as open and longDayJson writes departedAt for
// positions 3 and 4, so reordering means changing both.
const char* const kStatuses[] = {"PROGRAMME", "EMBARQUEMENT", "RETARDE",
                                 "PARTI",     "ARRIVE",       "ANNULE"};

bool isOpen(int index) {
    return index % 6 < 3;
}

} // namespace

QString longDayId(int index) {
    return QStringLiteral("long-%1").arg(index, 5, 10, QLatin1Char('0'));
}

int longDayOpenCount(int count) {
    int open = 0;
    for (int i = 0; i < count; ++i)
        open += isOpen(i) ? 1 : 0;
    return open;
}

int longDayOpenIndex(int n) {
    // Counts from zero: n = 7 gives 2 * 6 + 1 = 13, and 13 % 6 = 1 is open.
    return n / 3 * 6 + n % 3;
}

void serveDay(FrameFixture& frame, const QByteArray& body) {
    frame.control(QStringLiteral("/_standin/arm"),
                  QJsonObject{{QStringLiteral("method"), QStringLiteral("GET")},
                              {QStringLiteral("path"), QStringLiteral("/v1/ops/departures")},
                              {QStringLiteral("fault"), QStringLiteral("answer")},
                              {QStringLiteral("status"), 200},
                              {QStringLiteral("body"), QString::fromUtf8(body)}});
}

QByteArray longDayJson(int count, const QString& day) {
    QByteArray out;
    out.reserve(qsizetype(count) * 700 + 2);
    out += '[';
    const QByteArray date = day.toLatin1();
    for (int i = 0; i < count; ++i) {
        // Three minutes apart, wrapping at midnight: index 479 leaves at 23:57 and index 480 at
        // 00:00 of the same date, so a longer answer is not in time order.
        const int minutes = (i * 3) % (24 * 60);
        const QByteArray at = date + 'T' + QByteArray::number(minutes / 60).rightJustified(2, '0') +
                              ':' + QByteArray::number(minutes % 60).rightJustified(2, '0') +
                              ":00.000Z";
        // Steps through 0, 7, up to 42 and starts again, so it stays below the capacity of 48.
        const int sold = (i * 7) % 49;
        if (i > 0)
            out += ',';
        out += R"({"id":")" + longDayId(i).toLatin1() + R"(","number":)" +
               QByteArray::number(i + 1) + R"(,"mode":"HEURE_FIXE","status":")" + kStatuses[i % 6] +
               R"(","departureAt":")" + at + '"';
        if (i % 6 == 3 || i % 6 == 4)
            out += R"(,"departedAt":")" + at + '"';
        out += R"(,"from":{"id":"st_abj","name":"Abidjan Adjamé","city":"Abidjan"},)"
               R"("to":{"id":"st_bke","name":"Bouaké Gare","city":"Bouaké"},)"
               R"("destinations":[{"name":"Yamoussoukro","price":4000},)"
               R"({"name":"Bouaké","price":6500}],)"
               R"("bus":{"id":"bus-)" +
               QByteArray::number(i % 40) + R"(","plate":"AB-)" +
               QByteArray::number(1000 + i % 9000) + R"(-CI","number":")" +
               QByteArray::number(i % 40 + 1) +
               R"(","capacity":48},)"
               R"("driver":{"id":"drv-1","name":"Konan Yao","phone":"0707070707"},)"
               R"("seats":{"capacity":48,"sold":)" +
               QByteArray::number(sold) + R"(,"online":2,"boarded":0},"revenue":)" +
               QByteArray::number(qint64(sold) * 6500) + '}';
    }
    out += ']';
    return out;
}

} // namespace ovra::test
