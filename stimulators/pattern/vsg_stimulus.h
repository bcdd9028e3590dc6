#pragma once

#include "core/color_matrix.h"
#include "platform/pattern_card.h"
#include "stimulators/pattern/pattern_colours.h"

#include <cstdint>

struct TPatternSettings;

// A rectangle on a page: left, top, width, height in pixels.
struct TPageRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TPageRect&) const = default;
};

// Card commands of the pattern stimulator.
enum : int32_t {
    kCardRun = 0x40000000,
    kCardStop = static_cast<int32_t>(0x80000000u),
    kCardShutDown = static_cast<int32_t>(0x82000000u),
    kCardSetUp = 0x0880000A,
};

// Palette entries the pages use.
enum : int32_t { kEntryBlack = 0, kEntryColour1 = 1, kEntryColour2 = 2, kEntryBackground = 253, kEntryFixation = 255 };

// The pattern stimulator's drawing on the pattern card: the card set-up,
// the stimulus build into page 1 (phase A) and page 0 (phase B) with its
// patch, pattern and fixation mark, the temporal programme that shows the
// pages in turn and fires the trigger, and the stop and shut-down. It keeps
// the stimulus parameter record, the cached colour vector and the error
// flag the module reads.
//
// Sizes need the display's interline width (micrometres, from the card)
// and the view distance of the settings.
class TVsgStimulus {
public:
    explicit TVsgStimulus(TPatternCard& card) : card_(card) {}

    // At initialisation, after the colour matrix; returns the card's
    // interline width.
    int32_t SetUpCard();
    // A build (Execute modes 0 and 1). The module then runs the stimulus
    // (Run) and in mode 1 holds it at once (Hold).
    void Build(const TPatternSettings& settings, const TColourVector& colours, const TCOLORMATRIX& matrix,
               int32_t interlineWidth, int32_t triggerPolarity);
    void Run() { card_.SetCommand(kCardRun); }
    void Hold() { card_.SetCommand(kCardStop); }
    // Modes 5 and 7, and -1 (`freed`: the screen shows the background);
    // the cached colours are forgotten.
    void Stop(bool freed);
    // Unless the stand-alone setting is on, the screen goes dark.
    void ShutDown(bool standAlone);
    // The progress clock on pages 0 and 1.
    void RedrawProgress(const TPatternSettings& settings, int32_t interlineWidth, int percent);

    // The parts of a build.
    TPageRect PatchRectangle(const TPatternSettings& settings, int32_t interlineWidth);
    void DrawPattern(int32_t page, const TPatternSettings& settings, TPageRect area, int32_t interlineWidth);
    void DrawChecks(int32_t x, int32_t y, int32_t width, int32_t height, int32_t size);
    void DrawFixation(int32_t page, const TPatternSettings& settings, int32_t interlineWidth, int percent);
    void TemporalProgramme(const TPatternSettings& settings, int32_t triggerPolarity);

    int ErrorFlag() const { return error_; }
    void ForgetColours() { cached_ = TColourVector(); }
    const TVSGSTIMULUS& Record() const { return record_; }

private:
    TPatternCard& card_;
    TVSGSTIMULUS record_;
    TColourVector cached_;
    int error_ = 0;
};
