#pragma once

// The reception acknowledgement of an arriving coach: the parcels received, with what is still
// owed on each, and those expected but not scanned, as an A4 report document.

#include "core/models.h"
#include "core/models_mail.h"
#include "core/reports/report_doc.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace ovra::features {

// The document as of `now` (local time), signed by `agent`.
ReportDoc receptionAcknowledgement(const ArrivalSheet& sheet, const Agent& agent,
                                   const QDateTime& now);

// "OVRA-accuse-reception-depart-", the number (nothing without one), "-", the day, "-" and the
// departure's identifier: two coaches of one day never share a name, with or without a number.
QString receptionAcknowledgementName(const ArrivalSheet& sheet, const QString& departureId,
                                     const QDate& day);

} // namespace ovra::features
