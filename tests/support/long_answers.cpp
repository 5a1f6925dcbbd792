/*
 * Builds JSON answers from row numbers and sizes alone, with no clock, randomness or stored state,
 * so equal arguments give equal bytes. The two list answers loop over a range of row numbers and
 * have a private helper make each row; the helpers take their identifying texts from the public
 * text functions, so a test can work out what row i must show by calling the same function. The
 * dashboard answer stands apart and fills its lists to the sizes it is given. Everything leaves as
 * compact JSON.
 */
#include "support/long_answers.h"

#include "support/stub_server.h"

#include <algorithm>

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace ovra::test {

namespace {

// Base 36 in capitals, padded with zeros: 35 gives "00000Z", 36 gives "000010" and 100 gives
// "00002S". Six digits hold every non-negative int, so codes keep one length and no two rows share
// one.
QString six(int i) {
    return QString::number(i, 36).toUpper().rightJustified(6, u'0');
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The remainders give each row its variations, and row 0 meets all of them: two passengers,
// cancelled, free and reprinted. The amount stays 6500 whatever the variation, which the total in
// `salesAnswer` relies on.
QJsonObject saleRow(int i) {
    QJsonArray passengers{QJsonObject{{u"seat"_s, QString::number(i % 48 + 1)},
                                      {u"name"_s, longSalePassenger(i)},
                                      {u"destination"_s, u"Bouaké"_s}}};
    // The companion takes the next seat, wrapping after 48: row 95 has seats 48 and 1.
    if (i % 5 == 0)
        passengers.append(QJsonObject{{u"seat"_s, QString::number((i + 1) % 48 + 1)},
                                      {u"name"_s, u"Accompagnant"_s},
                                      {u"destination"_s, u"Bouaké"_s}});
    return {{u"id"_s, u"res-%1"_s.arg(i)},
            {u"code"_s, longSaleCode(i)},
            {u"status"_s, i % 17 == 0 ? u"ANNULEE"_s : u"VALIDE"_s},
            {u"createdAt"_s, u"2026-03-18T07:05:00.000Z"_s},
            {u"departure"_s, QJsonObject{{u"departureAt"_s, u"2026-03-18T09:30:00.000Z"_s},
                                         {u"number"_s, i % 30 + 1},
                                         {u"mode"_s, u"HEURE_FIXE"_s}}},
            {u"free"_s, i % 23 == 0},
            {u"passengers"_s, passengers},
            {u"amount"_s, 6500},
            {u"reprints"_s, i % 7 == 0 ? 1 : 0},
            {u"method"_s, u"CASH"_s},
            {u"agent"_s, u"Didier Kouassi"_s}};
}

// The id is plain ASCII, but names and cities carry accents and must be read as UTF-8; as Latin-1,
// "Bouaké" would come out garbled.
QJsonObject station(const char* id, const char* name, const char* city) {
    return {{u"id"_s, QString::fromLatin1(id)},
            {u"name"_s, QString::fromUtf8(name)},
            {u"city"_s, QString::fromUtf8(city)}};
}

// Status and size share the index i % 5, so they move in step: an "ARRIVE" parcel is "MOYEN" in
// every case. Payment follows i % 3, and `paid` is false exactly when it is "PORT_DU". Row 9 is
// thus "ANNULE", "TRES_GRAND", "PORT_DU" and unpaid.
QJsonObject parcelRow(int i) {
    static const char* kStatus[] = {"ENREGISTRE", "CHARGE", "ARRIVE", "RETIRE", "ANNULE"};
    static const char* kSize[] = {"ENVELOPPE", "PETIT", "MOYEN", "GRAND", "TRES_GRAND"};
    return {{u"id"_s, u"par-%1"_s.arg(i)},
            {u"code"_s, longParcelCode(i)},
            {u"status"_s, QString::fromLatin1(kStatus[i % 5])},
            {u"size"_s, QString::fromLatin1(kSize[i % 5])},
            {u"nature"_s, u"Documents"_s},
            {u"price"_s, 2500},
            {u"payment"_s, i % 3 == 0 ? u"PORT_DU"_s : u"PAYE"_s},
            {u"paid"_s, i % 3 != 0},
            {u"from"_s, station("st-adj", "Abidjan Adjamé", "Abidjan")},
            {u"to"_s, station("st-bke", "Bouaké Gare", "Bouaké")},
            {u"sender"_s, QJsonObject{{u"name"_s, u"Koffi Yao"_s}, {u"phone"_s, u"0701020304"_s}}},
            {u"recipient"_s,
             QJsonObject{{u"name"_s, longParcelRecipient(i)}, {u"phone"_s, u"0505060708"_s}}},
            {u"createdAt"_s, u"2026-03-18T08:15:00.000Z"_s}};
}

} // namespace

// "page=2&pageSize=50" gives {2, 50}. A parameter that is absent or not a number gives 0 in its
// place, so a caller that computes a first row from the pair must allow for that.
std::pair<int, int> pageAsked(const RecordedRequest& r) {
    const QUrlQuery q(r.query);
    return {q.queryItemValue(u"page"_s).toInt(), q.queryItemValue(u"pageSize"_s).toInt()};
}

QString longSaleCode(int i) {
    return u"KEL-"_s + six(i);
}
QString longSalePassenger(int i) {
    return u"Passager %1"_s.arg(i);
}
QString longParcelCode(int i) {
    return u"CL-"_s + six(i);
}
QString longParcelRecipient(int i) {
    return u"Destinataire %1"_s.arg(i);
}

// Only `first` and `count` decide which rows are made; `total`, `page` and `pageSize` are written
// as given and not compared with them. A count of zero gives an empty list.
QByteArray salesAnswer(int first, int count, qint64 total, qint64 page, qint64 pageSize) {
    QJsonArray items;
    for (int i = first; i < first + count; ++i)
        items.append(saleRow(i));
    // The amount covers the whole history and not just this page: a total of 1000 gives 6500000,
    // however few rows are sent.
    return compact({{u"items"_s, items},
                    {u"total"_s, total},
                    {u"page"_s, page},
                    {u"pageSize"_s, pageSize},
                    {u"totals"_s, QJsonObject{{u"amount"_s, 6500 * total}}}});
}

// Works as `salesAnswer` does, but with no "totals" object.
QByteArray parcelsAnswer(int first, int count, qint64 total, qint64 page, qint64 pageSize) {
    QJsonArray items;
    for (int i = first; i < first + count; ++i)
        items.append(parcelRow(i));
    return compact(
        {{u"items"_s, items}, {u"total"_s, total}, {u"page"_s, page}, {u"pageSize"_s, pageSize}});
}

QByteArray dashboardAnswer(const DashboardSize& size) {
    const QDate first(2025, 3, 1);
    QJsonArray byDay, byStation, byRoute, byAgent, controls;
    // The multiplier and remainder make the figures vary from day to day yet repeat from run to
    // run. Income stays between 400000 and 649999: day index 31 gives 645489, and index 32 wraps
    // round to 403408.
    for (int i = 0; i < size.days; ++i)
        byDay.append(QJsonObject{{u"day"_s, first.addDays(i).toString(u"yyyy-MM-dd"_s)},
                                 {u"income"_s, 400000 + (i * 7919) % 250000},
                                 {u"tickets"_s, 300000 + (i * 7919) % 150000},
                                 {u"other"_s, 100000 + (i * 7919) % 100000},
                                 {u"expenses"_s, 20000},
                                 {u"passengers"_s, 120 + i % 40},
                                 {u"departures"_s, 8}});
    // Ids count from 0 and names from 1, so "st-0" is "Gare 1". Income rises by 1000 from one
    // station to the next.
    for (int i = 0; i < size.stations; ++i)
        byStation.append(QJsonObject{{u"id"_s, u"st-%1"_s.arg(i)},
                                     {u"name"_s, u"Gare %1"_s.arg(i + 1)},
                                     {u"income"_s, 1200000 + i * 1000},
                                     {u"tickets"_s, 900000},
                                     {u"luggage"_s, 150000},
                                     {u"parcels"_s, 150000},
                                     {u"expenses"_s, 80000},
                                     {u"departures"_s, 40},
                                     {u"passengers"_s, 1600},
                                     {u"fillRate"_s, 72.5}});
    // Revenue falls by 1000 a row, so the list is already in descending order.
    for (int i = 0; i < size.routes; ++i)
        byRoute.append(QJsonObject{{u"label"_s, u"Abidjan Adjamé → Ville %1"_s.arg(i + 1)},
                                   {u"departures"_s, 12},
                                   {u"passengers"_s, 540},
                                   {u"revenue"_s, 3500000 - i * 1000},
                                   {u"fillRate"_s, 68.2}});
    // Agents are spread over "Gare 1" to "Gare 20", which matches the default number of stations;
    // with fewer stations, some agents name one that is not in `byStation`. Operations run from
    // 300 down to 1, then start again at the 301st agent.
    for (int i = 0; i < size.agents; ++i)
        byAgent.append(QJsonObject{{u"name"_s, u"Agent %1"_s.arg(i + 1)},
                                   {u"matricule"_s, u"ADJ-%1"_s.arg(i + 1)},
                                   {u"role"_s, u"GUICHET"_s},
                                   {u"station"_s, u"Gare %1"_s.arg(i % 20 + 1)},
                                   {u"operations"_s, 300 - i % 300},
                                   {u"income"_s, 2000000 - i * 1000},
                                   {u"expenses"_s, 0}});
    // The days are reused in turn: with 7 days, the ninth control falls on 2025-03-02. `size.days`
    // must be at least 1 whenever controls are asked for, because it is the divisor here.
    for (int i = 0; i < size.controls; ++i)
        controls.append(
            QJsonObject{{u"day"_s, first.addDays(i % size.days).toString(u"yyyy-MM-dd"_s)},
                        {u"station"_s, u"Gare 1"_s},
                        {u"number"_s, i + 1},
                        {u"to"_s, u"Bouaké"_s},
                        {u"sold"_s, 40},
                        {u"boarded"_s, 40},
                        {u"headcount"_s, 42},
                        {u"gap"_s, 2},
                        {u"note"_s, QJsonValue()}});
    // These figures are fixed, whatever the sizes asked for, and are not sums of the lists. They
    // agree among themselves: tickets, luggage, freight and parcels make up the income of
    // 150000000, as do cash and mobile money, and taking off the expenses leaves the net.
    const QJsonObject totals{
        {u"income"_s, 150000000},   {u"tickets"_s, 110000000}, {u"luggage"_s, 20000000},
        {u"freight"_s, 10000000},   {u"parcels"_s, 10000000},  {u"expenses"_s, 7000000},
        {u"net"_s, 143000000},      {u"cash"_s, 100000000},    {u"mobileMoney"_s, 50000000},
        {u"departures"_s, 2900},    {u"departed"_s, 2880},     {u"passengers"_s, 116000},
        {u"freeTickets"_s, 320},    {u"parcelsSent"_s, 5400},  {u"parcelsDelivered"_s, 5100},
        {u"parcelsWaiting"_s, 300}, {u"fillRate"_s, 71.4}};
    // The period ends on the last day listed, 2025-03-07 for 7 days. With no days, the lower bound
    // of 0 keeps the end from falling before the start.
    return compact({{u"period"_s, QJsonObject{{u"from"_s, first.toString(u"yyyy-MM-dd"_s)},
                                              {u"to"_s, first.addDays(std::max(0, size.days - 1))
                                                            .toString(u"yyyy-MM-dd"_s)}}},
                    {u"totals"_s, totals},
                    {u"byDay"_s, byDay},
                    {u"byStation"_s, byStation},
                    {u"byRoute"_s, byRoute},
                    {u"byAgent"_s, byAgent},
                    {u"controls"_s, controls}});
}

} // namespace ovra::test
