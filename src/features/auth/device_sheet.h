#pragma once

#include <QWidget>

namespace ovra::features {

// The content of the "Cet appareil" sheet: this installation's device number, to copy.
QWidget* buildDeviceSheet(const QString& deviceId);

} // namespace ovra::features
