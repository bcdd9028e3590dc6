// One main for every test suite: screens need an application object, and the
// offscreen platform lets them run without a display.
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
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
