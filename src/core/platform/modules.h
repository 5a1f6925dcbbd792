#pragma once

// Parts that few screens use and that bring big libraries with them (the camera: Qt Multimedia
// and ZXing) are built as modules of their own, loaded the first time they are asked for. A
// process that never scans maps, relocates and initialises none of those libraries, which was
// a good part of the start-up's time and memory.

#include <QFunctionPointer>

namespace ovra {

// The entry point `symbol` of the module `name` (the file "ovra_<name>" beside the program,
// else in the build's module folder). The module is loaded once and kept for the life of the
// process; safe from any thread. nullptr, logged once, when the module or its entry point
// cannot be found.
QFunctionPointer moduleFunction(const char* name, const char* symbol);

} // namespace ovra
