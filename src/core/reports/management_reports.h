#pragma once

// Management reports: the report kinds, the preset ranges, the query that keys a report and the
// provider that fetches the server's document.

#include "core/reports/report_doc.h"
#include "core/state/provider.h"

#include <optional>
#include <utility>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace ovra {

struct ReportKind {
    QString type; // the last segment of the endpoint and of the route
    QString title;
    QString help;
    char16_t icon = 0;
    bool danger = false; // drawn in the danger tone
};

// The kinds in the order the index shows them; "insights" first.
const QList<ReportKind>& reportKinds();
// The kind of `type`; the first kind when none matches.
const ReportKind& reportKind(const QString& type);

class ReportRange {
public:
    enum class Value : quint8 { today, yesterday, week, month, thisMonth };
    using enum Value;

    constexpr ReportRange(Value v)
        : m_value(v) {}
    constexpr operator Value() const { return m_value; }

    static QList<ReportRange> values() { return {today, yesterday, week, month, thisMonth}; }
    QString label() const;
    // The first and last calendar days of the range ending on `now`'s local day. Days are
    // counted on the calendar, so a daylight-saving change inside the range moves nothing.
    std::pair<QDate, QDate> dates(const QDateTime& now) const;

private:
    Value m_value;
};

// The key of a report: two "yyyy-MM-dd" days, an optional station and the kind.
struct ReportDocQuery {
    QString from;
    std::optional<QString> stationId;
    QString to;
    QString type;

    bool operator==(const ReportDocQuery&) const = default;
    friend size_t qHash(const ReportDocQuery& q, size_t seed = 0) noexcept {
        return qHashMulti(seed, q.from, q.stationId.value_or(QString()), q.stationId.has_value(),
                          q.to, q.type);
    }
};

namespace reports_detail {
QCoro::Task<ReportDoc> fetchReport(state::Ref ref, ReportDocQuery q);
}

// GET "/ops/management-reports/" + type; never cached on the device.
inline const state::FutureProviderFamily<ReportDoc, ReportDocQuery>
    reportDocProvider("reportDocProvider", [](state::Ref ref, ReportDocQuery q) {
        return reports_detail::fetchReport(ref, std::move(q));
    });

// `text` when it is one calendar day written "yyyy-MM-dd", else the empty text: a day taken
// from a server's answer goes into a file name only when it is plainly a date.
QString calendarDayOrEmpty(const QString& text);

// "<prefix>-<from>[-au-<to>]": each day only when it is a calendar day, the "-au-" part only
// when both are and they differ.
QString datedName(const QString& prefix, const QString& from, const QString& to);

// "OVRA-" + the title with every run of other characters than letters A–Z, À–ÿ and digits
// made one "-", then the document's days as datedName puts them.
QString reportFileName(const ReportDoc& doc);

} // namespace ovra
