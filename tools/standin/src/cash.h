// The cash drawer: sessions, movements and the figures derived from them.
#pragma once

#include "server.h"

namespace standin {

struct CashTotals {
    qint64 tickets = 0, luggage = 0, freight = 0, parcels = 0, adjustments = 0;
    qint64 expenses = 0, cashExpenses = 0, cash = 0, mobileMoney = 0;
    qint64 total() const { return tickets + luggage + freight + parcels + adjustments; }
};

CashTotals cashTotals(const std::vector<CashEntry>& entries);
qint64 expectedCash(const CashSession& s);
QJsonObject cashTotalsJson(const CashTotals& t);
QJsonObject cashSessionJson(const CashSession& s);

// The signed-in agent's open drawer, or "NO_OPEN_CASH_SESSION".
CashSession& requireOpenCash(Ctx& ctx);
void addEntry(CashSession& s, const QString& type, const QString& method, qint64 amount,
              const QString& label, const QDateTime& at);

} // namespace standin
