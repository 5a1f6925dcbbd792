#pragma once

// The dark modules of a QR code as one path, shared by the paper documents and the screen.

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace ovra {

// The modules of the QR code of `payload` (UTF-8, error correction level L) in the unit
// square, without quiet zone: one rectangle per run of dark modules of a row, all in one path,
// so a single fill leaves no seams between neighbours. Throws std::runtime_error when the
// payload cannot be encoded.
QPainterPath qrModulePath(const QString& payload);

// The same rectangles one by one, for a painter that fills them straight into pixels.
QList<QRectF> qrModuleRuns(const QString& payload);

} // namespace ovra
