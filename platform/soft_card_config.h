#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The monitor the software pattern card stands in for: chromaticity and
// full-drive luminance (cd/m2) of each primary, and the gamma of each
// channel (the presenter turns linear palette levels into screen values
// with it).
struct TStandInMonitor {
    double x[3] = {0.64, 0.30, 0.15};
    double y[3] = {0.33, 0.60, 0.06};
    double luminance[3] = {21.3, 71.5, 7.2};
    double gamma[3] = {2.2, 2.2, 2.2};
};

// How the trigger of the software card leaves the PC.
enum class TTriggerLine {
    None,
    Patch,  // a corner patch for a photodiode on the console's pattern-trigger input
    Dtr,    // the DTR line of a serial port
};

enum class TTriggerCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// The software card's configuration file: an INI file with the sections
// [Card], [Screen], [Monitor] and [Trigger]. Values outside what a card can
// be are brought into range, so no setting can make a page the card cannot
// hold or a frame time it cannot keep.
struct TSoftCardConfig {
    uint16_t ioAddress = 0x2C0;
    int32_t cardType = 5;
    int32_t coreVersion = 100;

    int screen = 1;        // index of the screen the presenter covers
    int32_t width = 0;     // pixels; 0 takes the screen's size
    int32_t height = 0;
    int32_t pixelPitch = 250;  // micrometres
    int32_t frameTime = 0;     // microseconds; 0 takes the screen's refresh rate

    TStandInMonitor monitor;

    TTriggerLine trigger = TTriggerLine::Patch;
    TTriggerCorner corner = TTriggerCorner::BottomLeft;
    int32_t patchSize = 32;  // pixels
    QString port;            // serial device for the DTR line

    // Bounds applied to what the file says.
    static constexpr int32_t kMinSide = 64;
    static constexpr int32_t kMaxWidth = 4096;
    static constexpr int32_t kMaxHeight = 2400;
    static constexpr int32_t kMinFrameTime = 1000;     // 1000 Hz
    static constexpr int32_t kMaxFrameTime = 1000000;  // 1 Hz
    static constexpr int32_t kDefaultSide[2] = {800, 600};

    // False when the file cannot be read; then the configuration is left
    // as it was. Each value the file gives but that had to be replaced or
    // brought into range adds a line to `problems`.
    bool Read(const QString& fileName, QStringList* problems = nullptr);
};

// The frame time in microseconds for a screen refresh rate in Hz; 10000
// (100 Hz) when the rate is unknown.
int32_t FrameTimeForRate(double hz);
