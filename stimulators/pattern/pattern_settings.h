#pragma once

#include <QString>
#include <cstdint>

class TMODULELIST;

// Bits of the pattern stimulator's option word (settings line 10).
enum : uint32_t {
    kOptionFixation = 1,       // fixation mark shown
    kOptionPatch = 2,          // the pattern fills only the patch
    kOptionDegrees = 4,        // sizes in degrees (clear: minutes of arc)
    kOptionNoFrameLock = 8,    // no frame-locked trigger
    kOptionNoOnsetTrigger = 16,
    kOptionOffsetTrigger = 32,
    kOptionBackgroundOff = 64,
    kOptionColour1Centre = 128,
    kOptionRestrict = 256,     // whole checks only
};

// The option word with the helpers the module uses on it.
struct TPatternOptions {
    uint32_t word = 0;
    void SetOptionBits(uint32_t mask, bool on) { word = on ? (word | mask) : (word & ~mask); }
    bool TestOptionBits(uint32_t mask) const { return (word & mask) != 0; }
};

// Stimulus types, presentations, fixation shapes and patch shapes by index.
enum : int32_t { kChequerboard = 0, kBars = 1, kSineGrating = 2 };
enum : int32_t { kReversal = 0, kOnsetOffset = 1 };
enum : int32_t { kFixCircle = 0, kFixSquare = 1, kFixCross = 2, kFixClock = 3 };
enum : int32_t { kPatchSquare = 8 };

// The pattern stimulus settings (the module's settings list of 34 lines),
// read as the drawing and the generator commands use them. Numbers that
// are not numbers read as 0.
struct TPatternSettings {
    static constexpr int kVersion = 260;
    static constexpr int kLines = 34;

    int32_t type = kChequerboard;  // line 1
    int32_t viewDistance = 0;      // line 2, mm
    double contrast = 0;           // line 3, %
    double spatialSize = 0;        // line 4, degrees (cycles per degree for bars and gratings)
    double reversalRate = 0;       // line 5, per second
    QString colour1Name;           // line 6
    QString colour2Name;           // line 7
    double luminance = 0;          // line 8, cd/m2; 999 or more: the most the display gives
    double rotation = 0;           // line 9, degrees
    TPatternOptions options;       // line 10
    int32_t fixationShape = 0;     // line 11
    QString fixationName;          // line 12
    double fixationSize = 0;       // line 13, degrees
    int32_t patchShape = 0;        // line 15
    double patchSize = 0;          // line 16, degrees
    double patchRotation = 0;      // line 17, degrees
    double patchEccentricity = 0;  // line 18, degrees
    double onset = 0;              // line 19, ms
    double offset = 0;             // line 20, ms
    int32_t presentation = kReversal;  // line 21
    double triggerPhase = 0;       // line 22, %
    double deltaLuminance = 0;     // line 23, cd/m2
    QString colour1X, colour1Y;    // lines 24, 25
    QString colour2X, colour2Y;    // lines 26, 27
    QString fixationX, fixationY;  // lines 28, 29

    static TPatternSettings FromList(const TMODULELIST& settings);
};
