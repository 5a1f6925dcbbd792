#pragma once

// The main of a benchmark that needs widgets: offscreen unless told otherwise, with the
// application's fonts. A program that measures in a fresh process too passes the function its
// child runs (see child.h); the child starts as the application does, fonts loaded.

#include "child.h"
#include "core/platform/fonts.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace ovra::bench {

using ChildMain = int (*)(int argc, char** argv);

inline int runGuiBenchmarks(int argc, char** argv, ChildMain child = nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadApplicationFonts();
    if (child && isChild(argc, argv))
        return child(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ovra::bench
