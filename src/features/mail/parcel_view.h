#pragma once

// What the parcel's page shows, computed from the parcel and the agent's station: the page
// applies it to widgets made once.

#include "core/models_mail.h"
#include "features/mail/parcel_detail.h"
#include "features/mail/parcel_ui.h"

#include <optional>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ovra::features {

using KeyLines = QList<QPair<QString, QString>>;

struct ParcelView {
    enum class StepState { done, current, later };
    // One step of the journey.
    struct Step {
        char16_t icon = 0;
        QString title = {};
        std::optional<QDateTime> at = std::nullopt; // when it was done
        QString note = {};
        StepState state = StepState::later;
        bool operator==(const Step&) const = default;
    };

    QString title;
    QString subtitle;
    BadgeLook status;
    BadgeLook payment;
    ParcelActions can;
    QString overdue; // the banner's words; empty when it is not overdue
    bool locked = false;
    KeyLines parcelLines;
    KeyLines contactLines;
    QList<Step> steps;
    bool photo = false;

    // The rows each panel may show, in their order.
    static const QStringList kParcelLabels;
    static const QStringList kContactLabels;

    static ParcelView of(const Parcel& parcel, const QString& agentStationId);
};

} // namespace ovra::features
