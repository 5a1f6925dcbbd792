#pragma once

// Paths of calls under the base URL. Every identifier goes in as one escaped segment: an id
// holding "/", "?" or "#" cannot reach another resource, and an empty id, "." or ".." (which
// the URL layer and servers fold into the parent path) is refused before anything is sent.

#include <QString>
#include <QStringView>

namespace ovra {

// One segment of a path, escaped as a URI component. Throws ApiError("UNKNOWN") for an
// empty id, "." or "..".
QString apiSegment(const QString& id);

// `pattern` with each "{}" replaced, in order, by the next id as one segment. Throws
// ApiError("UNKNOWN") when an id is refused or the ids do not match the placeholders.
QString apiPathOf(QStringView pattern, const QString* ids, qsizetype count);

// apiPath(u"/ops/cash/{}/close", sessionId)
template <class... Ids>
QString apiPath(QStringView pattern, const Ids&... ids) {
    if constexpr (sizeof...(Ids) == 0) {
        return apiPathOf(pattern, nullptr, 0);
    } else {
        const QString all[] = {QString(ids)...};
        return apiPathOf(pattern, all, qsizetype(sizeof...(Ids)));
    }
}

} // namespace ovra
