// One main for every test suite: screens need an application object, and the
// offscreen platform lets them run without a display.
#include "support/filling_disk.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Each line of the report goes out as it is written: a test stopped by
    // CTest's time limit still shows what it said.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Where the sources and the built program folder are, for fixtures.
    setenv("TAMRIX_SOURCE_DIR", TAMRIX_TEST_SOURCE_DIR, 0);
    setenv("TAMRIX_PROGRAM_DIR", TAMRIX_TEST_PROGRAM_DIR, 0);
    // Before any thread starts, so that every thread of the process sees
    // the small file systems a test mounts (and nothing outside it does).
    OwnMountNamespace();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
