#pragma once

// Answers as long as a busy network makes them, for the tests and benchmarks of long lists: a
// page of the sales history or of the parcels holding as many rows as asked (whatever the page
// size the client asked for), and the direction's figures of many days and agents. Row i is
// told from the others by its texts ("KEL-" and i, "Passager i", "CL-" and i).

#include <utility>

#include <QByteArray>
#include <QString>

namespace ovra::test {

struct RecordedRequest;

// The page and the page size a request asks for.
std::pair<int, int> pageAsked(const RecordedRequest& r);

// The ticket code and passenger's name of sale row `i`.
QString longSaleCode(int i);
QString longSalePassenger(int i);
// The code and recipient of parcel row `i`.
QString longParcelCode(int i);
QString longParcelRecipient(int i);

// {"items": rows first … first + count − 1, "total", "page", "pageSize", "totals"}.
QByteArray salesAnswer(int first, int count, qint64 total, qint64 page, qint64 pageSize);
// {"items": parcels first … first + count − 1, "total", "page", "pageSize"}.
QByteArray parcelsAnswer(int first, int count, qint64 total, qint64 page, qint64 pageSize);

struct DashboardSize {
    int days = 7;
    int agents = 12;
    int stations = 20;
    int routes = 60;
    int controls = 2;
};
QByteArray dashboardAnswer(const DashboardSize& size);

} // namespace ovra::test
