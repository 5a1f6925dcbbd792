/*
 * Builds request paths by filling each "{}" of a pattern with a percent-encoded id, and throws an
 * ApiError rather than return a path of another shape.
 */
#include "core/api/api_path.h"

#include "core/api/api_error.h"
#include "core/api/error_codes.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace ovra {

// Encoding leaves dots alone, so "." and ".." would act as path steps; "a/b" becomes "a%2Fb".
QString apiSegment(const QString& id) {
    if (id.isEmpty() || id == u"."_s || id == u".."_s)
        throw ApiError(errc::unknown.toString());
    // QUrl's unreserved set lacks the marks a URI component keeps as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, "!*'()"));
}

// "/x/{}/y" with "7" gives "/x/7/y". Inserted ids are not searched for "{}".
QString apiPathOf(QStringView pattern, const QString* ids, qsizetype count) {
    QString out;
    out.reserve(pattern.size() + 40);
    qsizetype next = 0;
    qsizetype from = 0;
    for (qsizetype at = pattern.indexOf(u"{}"); at >= 0; at = pattern.indexOf(u"{}", from)) {
        if (next == count)
            throw ApiError(errc::unknown.toString());
        out += pattern.mid(from, at - from);
        out += apiSegment(ids[next++]);
        from = at + 2;
    }
    // Leftover ids fail too.
    if (next != count)
        throw ApiError(errc::unknown.toString());
    out += pattern.mid(from);
    return out;
}

} // namespace ovra
