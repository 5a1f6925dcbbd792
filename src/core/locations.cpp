/*
 * Builds the locations of single records by joining a fixed prefix, the identifier escaped by
 * segment, and sometimes a fixed suffix. The departure pages extend departure(), so its prefix and
 * escaping are decided in one place.
 */
#include "core/locations.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ovra::loc {

QString segment(const QString& value) {
    // toPercentEncoding works on the UTF-8 form and returns plain ASCII, so fromLatin1 loses
    // nothing. An id "A/7" becomes "A%2F7".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString departure(const QString& id) {
    return u"/departures/"_s + segment(id);
}
QString sell(const QString& departureId) {
    return departure(departureId) + u"/sell"_s;
}
QString departureHold(const QString& departureId) {
    return departure(departureId) + u"/hold"_s;
}
QString mailLoad(const QString& departureId) {
    return departure(departureId) + u"/mail-load"_s;
}
QString departureControl(const QString& departureId) {
    return departure(departureId) + u"/control"_s;
}
QString mailArrival(const QString& departureId) {
    return u"/mail/arrival/"_s + segment(departureId);
}
QString parcel(const QString& ref) {
    return u"/mail/"_s + segment(ref);
}
QString managementReport(const QString& type) {
    return u"/management-reports/"_s + segment(type);
}

} // namespace ovra::loc
