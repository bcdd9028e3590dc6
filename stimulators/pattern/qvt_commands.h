#pragma once

#include "core/color_matrix.h"
#include "stimulators/pattern/pattern_colours.h"

#include <array>
#include <cstdint>
#include <initializer_list>

class TIOCARD;
struct TPatternSettings;

// Command bytes of the QVT pattern generator (relayed by the console).
enum : int {
    kQvtRun = 1,             // chequerboard, bars and the fallback
    kQvtGratingRun = 2,      // sine grating
    kQvtBackground = 132,
    kQvtFixation = 135,      // at a build
    kQvtFixationStep = 7,    // on a progress step
    kQvtFixationRaw = 71,    // black fixation: levels sent as they are
    kQvtTiming = 136,
    kQvtColourTable = 137,
    kQvtStop = 13,
    kQvtNoCorrection = 0x40,
};

// The pattern stimulator's side of the QVT pattern generator: the stored
// run command, the frame counts saved at a build, the cached colour
// vector, the fixation progress stage and the error flag, and the commands
// of a build, a start, a hold and a stop, sent through the console's
// pattern command (TIOCARD::LoadColourTable).
//
// Sizes need the display's interline width (micrometres, from the QVT
// calibration record) and the view distance of the settings.
class TQvtGenerator {
public:
    explicit TQvtGenerator(TIOCARD& card) : card_(card) {}

    // A build (Execute modes 0 and 1) in one batch: timing, background,
    // fixation, pattern with its colour or grating table, then the run
    // command (with both frame counts 0 in mode 1).
    void Build(int mode, const TPatternSettings& settings, const TColourVector& colours,
               const TCOLORMATRIX& matrix, int32_t interlineWidth);
    // Mode 6: the saved frame counts go back into the run command, which is
    // sent again.
    void Start();
    // Modes 5 and 7: the run command with both frame counts 0 (the pattern
    // stands still); the cached colours are forgotten.
    void Hold();
    // Mode -1: the stop command; the cached colours are forgotten.
    void Stop();

    // The parts of a build.
    void SendTiming(const TPatternSettings& settings);
    void SendBackground(const TPatternSettings& settings, const TColourVector& colours, const TCOLORMATRIX& matrix);
    // `full` at a build (command 135, fixation word set); else a progress
    // step (command 7), sent only when the progress clock moves on or the
    // percentage is 0.
    void SendFixation(const TPatternSettings& settings, const TCOLORMATRIX& matrix, int32_t interlineWidth, bool full,
                      int percent);
    void BuildPattern(const TPatternSettings& settings, const TColourVector& colours, const TCOLORMATRIX& matrix,
                      int32_t interlineWidth);
    // 0, or where a colour the display cannot make stopped the upload: -1
    // in the first block, else its entry number.
    int SendColourTable(const TColourVector& colours, const TCOLORMATRIX& matrix);
    // 0, or 1 when a colour of the grating cannot be made (nothing sent).
    int SendGratingTable(int entries, double contrast, const TColourVector& colours, const TCOLORMATRIX& matrix);
    void SendRunCommand();
    void ForgetColours() { cached_ = TColourVector(); }

    // State, for the module and tests.
    int Code() const { return code_; }
    const std::array<int32_t, 14>& Words() const { return words_; }
    int ErrorFlag() const { return error_; }
    int ProgressStage() const { return stage_; }
    int SavedFrames(int phase) const { return saved_[phase & 1]; }

private:
    void Send(int command, std::initializer_list<int32_t> payload);
    void Send(int command, const int32_t* payload);

    TIOCARD& card_;
    int code_ = kQvtRun;
    std::array<int32_t, 14> words_{};
    std::array<int32_t, 2> saved_{};
    TColourVector cached_;
    int lastType_ = -1;
    int stage_ = 0;
    int error_ = 0;
};

// The patch code of the generator for a patch shape (0 for the square
// patch and unknown shapes).
int QvtPatchCode(int shape);
// The generator's size code of an element of `pixels`.
int32_t QvtSizeCode(int32_t pixels);
