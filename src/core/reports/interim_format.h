#pragma once

// INTERIM: the few French formatting helpers the reports need, until the shared ones
// (core/format.h) land. Same names and signatures, so the switch is an include and a namespace.

#include <QDateTime>
#include <QString>

namespace ovra::fmt {

QString money(qint64 amount);
QString thousands(qint64 n);
QString time(const QDateTime& instant);
QString shortDate(const QDateTime& instant);
QString longDate(const QDateTime& instant);
QString dateTime(const QDateTime& instant);

} // namespace ovra::fmt
