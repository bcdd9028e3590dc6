#pragma once

// The main of a benchmark program that draws widgets: an application object
// on the offscreen platform (unless another is chosen), the benchmarks, and
// `cleanUp` before the application object goes.

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

inline int RunWidgetBenchmarks(int argc, char** argv, const std::function<void()>& cleanUp = {}) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cleanUp) cleanUp();
    return 0;
}
