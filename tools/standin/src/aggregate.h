// Figures over a period, shared by the direction dashboard and the management reports.
#pragma once

#include "cash.h"
#include "model.h"

#include <map>

#include <QDate>

namespace standin {

struct Figures {
    qint64 income = 0, tickets = 0, luggage = 0, freight = 0, parcels = 0, expenses = 0;
    qint64 cash = 0, mobileMoney = 0, departures = 0, departed = 0, passengers = 0, capacity = 0;
    qint64 freeTickets = 0, operations = 0;
    void add(const CashEntry& e);
    double fillRate() const;
};

struct ControlGap {
    QDate day;
    QString station, to, note;
    int number = 0, sold = 0, boarded = 0, headcount = 0;
};

struct Aggregate {
    QDate from, to;
    Figures totals;
    qint64 parcelsSent = 0, parcelsDelivered = 0, parcelsWaiting = 0;
    std::map<QDate, Figures> byDay;
    std::map<QString, Figures> byStation; // by station id
    std::map<QString, Figures> byRoute;   // by route id
    std::map<QString, Figures> byAgent;   // by agent id
    std::vector<ControlGap> controls;
    std::vector<std::pair<const CashEntry*, QString>> expenseLines; // with the agent id
};

// `stationId` empty: every station.
Aggregate aggregate(Store& s, const QDate& from, const QDate& to, const QString& stationId);
QString routeLabel(Store& s, const Route& r);

} // namespace standin
