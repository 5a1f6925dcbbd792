#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>

namespace ovra {

// QPdfWriter (Qt 6.4) writes every page box in whole points: a 58 mm roll (164.409 pt) comes out
// 164 pt wide, a dot short at the printer. Qt writes the numbers with six decimals
// ("/MediaBox [0 0 164.000000 170.000000]"), so the exact sizes fit in the same bytes and the
// cross-reference offsets stay valid. Returns the bytes with the page boxes, in page order, set
// to `pagesPt`; a box whose exact numbers would not fit is left as it is.
QByteArray withExactPageBoxes(QByteArray pdf, const QList<QSizeF>& pagesPt);

} // namespace ovra
