#pragma once

// The main of a benchmark that needs widgets: offscreen unless told otherwise, with the
// application's fonts.

#include "core/platform/fonts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace ovra::bench {

inline int runGuiBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadApplicationFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ovra::bench
