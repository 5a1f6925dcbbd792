#pragma once

// The sheets the parcel's page opens: the delivery against the withdrawal code (with the
// carriage collected when it is owed) and the cancellation with its reason.

#include "core/models_mail.h"
#include "core/state/provider.h"

#include <optional>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace ovra::features {

// Hands the parcel over against its withdrawal code; true once delivered.
QCoro::Task<std::optional<bool>> showDeliverSheet(QWidget* context, state::ProviderScope& scope,
                                                  Parcel parcel);
// The cancellation sheet; the reason once confirmed.
QCoro::Task<std::optional<QString>> showCancelSheet(QWidget* context, Parcel parcel);

} // namespace ovra::features
