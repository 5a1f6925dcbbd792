#include "core/cache_pruning.h"

#include "core/async.h"
#include "core/logging.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace ovra {

namespace {

const QString kCache = u"cache:"_s;
const QString kDay = u"departures:"_s;
const QString kDeparture = u"departure:"_s;
const QString kSeats = u"seats:"_s;

// The local service day of a departure object, or an invalid date.
QDate serviceDay(const QJsonObject& departure) {
    const QDateTime at =
        QDateTime::fromString(departure[u"departureAt"_s].toString(), Qt::ISODateWithMs);
    return at.isValid() ? at.toLocalTime().date() : QDate();
}

void keepLatest(QHash<QString, QDate>& days, const QString& id, QDate day) {
    if (!day.isValid())
        return;
    QDate& known = days[id];
    if (!known.isValid() || day > known)
        known = day;
}

} // namespace

int pruneReadCache(Prefs& prefs, QDate today, int keepDays) {
    const QDate oldest = today.addDays(-keepDays);
    QHash<QString, QDate> lists;      // key → its day
    QHash<QString, QString> seatMaps; // key → departure id
    QHash<QString, QDate> departureDay;
    QHash<QString, QString> departureKey; // departure id → key of its entry
    for (const QString& key : prefs.keys()) {
        if (!key.startsWith(kCache))
            continue;
        const QStringView name = QStringView(key).mid(kCache.size());
        if (name.startsWith(kDay)) {
            lists.insert(key, QDate::fromString(name.mid(kDay.size()).toString(), Qt::ISODate));
        } else if (name.startsWith(kSeats)) {
            seatMaps.insert(key, name.mid(kSeats.size()).toString());
        } else if (name.startsWith(kDeparture)) {
            const QString id = name.mid(kDeparture.size()).toString();
            departureKey.insert(id, key);
            const std::optional<QString> text = prefs.getString(key);
            keepLatest(
                departureDay, id,
                serviceDay(QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).object()));
        }
    }
    // A departure listed on a later day than its own time says belongs to that day too.
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
        if (!it.value().isValid())
            continue;
        const std::optional<QString> text = prefs.getString(it.key());
        const QJsonArray list = QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array();
        for (const QJsonValue& d : list)
            keepLatest(departureDay, d[u"id"_s].toString(), it.value());
    }

    QStringList old;
    auto isOld = [&](QDate day) { return day.isValid() && day < oldest; };
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it)
        if (isOld(it.value()))
            old << it.key();
    for (auto it = departureKey.constBegin(); it != departureKey.constEnd(); ++it)
        if (isOld(departureDay.value(it.key())))
            old << it.value();
    for (auto it = seatMaps.constBegin(); it != seatMaps.constEnd(); ++it)
        if (isOld(departureDay.value(it.value())))
            old << it.key();
    for (const QString& key : old)
        spawn(prefs.remove(key));
    if (!old.isEmpty())
        qCInfo(lcStorage) << "removed" << old.size() << "cached answers older than" << oldest;
    return int(old.size());
}

} // namespace ovra
