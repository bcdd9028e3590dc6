/*
 * Turns pattern settings into commands for the QVT pattern generator, all sent through the card's
 * LoadColourTable. Build works between switching card parameter 22 on and off. SendTiming,
 * SendBackground, SendFixation and BuildPattern each send their own commands and fill words_, the
 * 14-word run command that goes out last. Words 6 and 11 hold the frame counts; a build copies
 * them to saved_ so Hold can zero them and Start can restore them. cached_ and lastType_ let a
 * later build skip re-sending an unchanged colour table, and Hold and Stop clear cached_ so the
 * next build uploads it again.
 */
#include "stimulators/pattern/qvt_commands.h"

#include "core/tamrix_error.h"
#include "hardware/io_card.h"
#include "stimulators/pattern/pattern_geometry.h"
#include "stimulators/pattern/pattern_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kBatching = 22;
constexpr int kFrameWordA = 6;
constexpr int kFrameWordB = 11;
constexpr int kPatchWord = 12;
constexpr int kFixationWord = 13;
// The units sit in the low six bits of the fixation word, below the 64 added for a cross and the
// 128 that shows the mark, so 63 is the most they may reach.
constexpr int kMaxFixationUnits = 63;

// A real rounded and held in 0..255.
int32_t Byte(double v) {
    if (!(v > 0)) return 0;
    return static_cast<int32_t>(std::min(std::nearbyint(v), 255.0));
}

// The colour in drive levels 0..1; false when the display cannot make it.
bool ToRGB(const TCOLORMATRIX& matrix, const TColor& colour, TColor& rgb) {
    try {
        return ConvertColor(matrix, kPatternSpace, colour, COLOR_RGB, rgb, false) == 0;
    } catch (const ETAMRIXERROR&) {
        return false;
    }
}

TColor Mix(const TColor& a, const TColor& b, double t) {
    TColor c{};
    for (size_t i = 0; i < 3; ++i) c[i] = a[i] + t * (b[i] - a[i]);
    return c;
}

// Frames of a time in milliseconds at 100 frames per second, 0 for times
// not above 0, at most 255.
int32_t Frames(double ms) {
    if (!(ms > 0)) return 0;
    // At 10 ms a frame, 47 ms is 4.7 frames and gives 5.
    return static_cast<int32_t>(std::min(std::nearbyint(ms * 100 / 1000), 255.0));
}

}  // namespace

int QvtPatchCode(int shape) {
    // Shapes 1 and 2 swap codes, and the other shapes from 0 to 7 map to shape + 1. Shape 8 and
    // up, and negative shapes, give 0.
    static const int kCodes[8] = {1, 3, 2, 4, 5, 6, 7, 8};
    return shape >= 0 && shape < 8 ? kCodes[shape] : 0;
}

int32_t QvtSizeCode(int32_t pixels) {
    // Above 127 pixels, sizes are capped at 400 and coded in 5-pixel steps from 128: 200 pixels
    // gives 203 / 5 + 128 = 168, and 400 gives 208.
    if (pixels <= 127) return std::max(pixels, 0);
    return (std::min(pixels, 400) + 3) / 5 + 128;
}

void TQvtGenerator::Send(int command, std::initializer_list<int32_t> payload) {
    int32_t words[14] = {};
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 14), words);
    card_.LoadColourTable(command, words);
}

void TQvtGenerator::Send(int command, const int32_t* payload) { card_.LoadColourTable(command, payload); }

// ---- timing, background, fixation ---------------------------------------------------------------

void TQvtGenerator::SendTiming(const TPatternSettings& s) {
    int32_t a = 0, b = 0, flags = 0;
    if (s.presentation == kReversal) {
        // Frames of a whole cycle; a rate not above 0 has none.
        int64_t n = 0;
        // n = round(200 / rate). At rate 3 that is 67 frames, split into a = 34 and b = 33, and
        // each half is capped at 255. The 1e6 cap keeps the cast in range when the rate is tiny.
        if (s.reversalRate > 0) n = static_cast<int64_t>(std::min(std::nearbyint(100 / s.reversalRate * 2), 1e6));
        a = static_cast<int32_t>(std::min<int64_t>(n - n / 2, 255));
        b = static_cast<int32_t>(std::min<int64_t>(n / 2, 255));
        flags = 3;
    } else {
        a = Frames(s.onset);
        b = Frames(s.offset);
        flags = (s.options.TestOptionBits(kOptionNoOnsetTrigger) ? 0 : 1) +
                (s.options.TestOptionBits(kOptionOffsetTrigger) ? 2 : 0);
    }
    // The phase percentage maps to 314 plus 6.28 per percent, held in 0..627. So 25% gives 471,
    // 50% or more gives 627, and a non-finite phase gives 314.
    double p = std::isfinite(s.triggerPhase) ? std::nearbyint(s.triggerPhase * 628 / 100 + 314) : 314;
    const int32_t phase = static_cast<int32_t>(std::clamp(p, 0.0, 627.0));
    words_[kFrameWordA] = a;
    words_[kFrameWordB] = b;
    Send(kQvtTiming, {flags, phase, phase >> 8});
}

void TQvtGenerator::SendBackground(const TPatternSettings& s, const TColourVector& colours,
                                   const TCOLORMATRIX& matrix) {
    int32_t rgb[3] = {0, 0, 0};
    const bool patch = s.options.TestOptionBits(kOptionPatch);
    // Only a shown patch with its background left on gets a coloured surround, the midpoint of
    // colours 1 and 2; otherwise the three levels stay 0. The 0.4 bias moves a drive of 0.3 (76.5)
    // to 77 rather than the even 76.
    if (patch && !s.options.TestOptionBits(kOptionBackgroundOff)) {
        TColor out{};
        ToRGB(matrix, Mix(colours.colour1, colours.colour2, 0.5), out);
        for (int c = 0; c < 3; ++c) rgb[c] = Byte(255 * out[static_cast<size_t>(c)] + 0.4);
    }
    Send(kQvtBackground, {0, rgb[0], rgb[1], rgb[2], 0, 0, 0});
    if (patch) words_[kPatchWord] = QvtPatchCode(s.patchShape);
    words_[kFixationWord] = 0;
}

void TQvtGenerator::SendFixation(const TPatternSettings& s, const TCOLORMATRIX& matrix, int32_t interlineWidth,
                                 bool full, int percent) {
    // A mark of 64 units or more is held at the largest the word holds.
    const int32_t units =
        std::min((VisualAngleToPixels(interlineWidth, s.viewDistance, s.fixationSize) + 3) / 5, kMaxFixationUnits);
    // Example: 100 pixels give (100 + 3) / 5 = 20 units, so a shown cross sets the fixation word
    // to 128 + 20 + 64 = 212.
    if (full && s.options.TestOptionBits(kOptionFixation))
        words_[kFixationWord] = 128 + units + (s.fixationShape == kFixCross ? 64 : 0);

    int32_t colour[3] = {0, 0, 0};
    const bool black = IsBlackColor(s.fixationX, s.fixationY);
    if (!black) {
        TColor rgb{};
        CIEToDeviceColor(matrix, s.fixationX, s.fixationY, COLOR_RGB, rgb);
        for (int c = 0; c < 3; ++c) colour[c] = Byte(255 * rgb[static_cast<size_t>(c)]);
    }
    int32_t quarter[4][3];
    for (auto& q : quarter) std::copy_n(colour, 3, q);

    bool send = full;
    if (percent == 0) {
        stage_ = 0;
        send = true;
    }
    // The progress clock greys a quarter of the mark per stage; one stage
    // at most moves on per call.
    static const int kThreshold[4] = {25, 50, 75, 100};
    static const int kQuarter[4] = {1, 3, 2, 0};
    // Quarters whose stage has passed are greyed again on each call, so every sent payload keeps
    // them grey. At 60 percent, the first call greys quarter 1 and moves to stage 1. The next call
    // greys quarters 1 and 3 and moves to stage 2. A third call greys both, stops at 75 and sends
    // nothing.
    for (int k = 0; k < 4; ++k) {
        if (percent < kThreshold[k] || stage_ < k) break;
        std::fill_n(quarter[kQuarter[k]], 3, 128);
        if (stage_ == k) {
            ++stage_;
            send = true;
            break;
        }
    }
    if (!send) return;
    int32_t payload[13] = {15};
    for (int q = 0; q < 4; ++q) std::copy_n(quarter[q], 3, payload + 1 + 3 * q);
    Send(black ? kQvtFixationRaw : (full ? kQvtFixation : kQvtFixationStep), payload);
}

// ---- pattern and colour tables ----------------------------------------------------------------

void TQvtGenerator::BuildPattern(const TPatternSettings& s, const TColourVector& colours,
                                 const TCOLORMATRIX& matrix, int32_t interlineWidth) {
    const double contrast = std::isfinite(s.contrast) ? std::clamp(s.contrast, 0.0, 100.0) : 0.0;
    // Contrast 50% gives p = round(63.5) = 64, so the levels are 191 and 63 around 127.
    const int32_t p = static_cast<int32_t>(std::nearbyint(contrast * 127 / 100));
    int32_t q = 0;
    if (s.type == kChequerboard || s.type == kBars) {
        q = QvtSizeCode(VisualAngleToPixels(interlineWidth, s.viewDistance, s.spatialSize));
        code_ = kQvtRun;
        const int32_t hi = 127 + p, lo = 127 - p;
        // Words 2..5 hold the first phase's four levels, and words 7..10 hold 254 minus each of
        // them, so 191 becomes 63. Bars at rotation 0 use hi hi lo lo; any other rotation uses hi
        // lo hi lo.
        std::array<int32_t, 4> a{hi, lo, lo, hi};
        if (s.type == kBars) a = std::nearbyint(s.rotation) == 0 ? std::array<int32_t, 4>{hi, hi, lo, lo}
                                                               : std::array<int32_t, 4>{hi, lo, hi, lo};
        for (int i = 0; i < 4; ++i) {
            words_[static_cast<size_t>(2 + i)] = a[static_cast<size_t>(i)];
            words_[static_cast<size_t>(7 + i)] = 254 - a[static_cast<size_t>(i)];
        }
        words_[0] = words_[1] = q;
        // The table is uploaded again when the colours differ from the last upload, or when the
        // last build was a grating, whose table went out through the same colour-table command.
        if (!(colours == cached_) || lastType_ == kSineGrating) {
            cached_ = colours;
            error_ = SendColourTable(colours, matrix);
        }
    } else if (s.type == kSineGrating && s.spatialSize > 0) {
        q = std::clamp(VisualAngleToPixels(interlineWidth, s.viewDistance, 1 / s.spatialSize) / 5, 2, 254);
        code_ = kQvtGratingRun;
        words_[0] = 0;
        words_[1] = 0;
        words_[2] = 1;
        words_[3] = q;
        words_[4] = 0;
        words_[7] = 1;
        words_[8] = q;
        words_[9] = q / 2 + 1;
        words_[10] = 0;
        error_ = SendGratingTable(q, contrast, colours, matrix);
    }
    // This is reached with a non-positive grating frequency, an unknown type, or a chequerboard or
    // bar size of 0 pixels or less. A grating's error is cleared because no grating table was
    // sent.
    if (q == 0) {
        // A uniform field that flickers with the contrast.
        words_[0] = words_[1] = 1;
        for (int i = 0; i < 4; ++i) {
            words_[static_cast<size_t>(2 + i)] = 128 + p;
            words_[static_cast<size_t>(7 + i)] = 128 - p;
        }
        if (s.type == kSineGrating) error_ = 0;
    }
    if (s.presentation == kOnsetOffset)
        for (int i = 7; i <= 10; ++i) words_[static_cast<size_t>(i)] = 128;
    lastType_ = s.type;
}

int TQvtGenerator::SendColourTable(const TColourVector& colours, const TCOLORMATRIX& matrix) {
    // Entry 0 stays black. Entries 1 to 255 run from colour 2 at t = 0 to colour 1 at t = 1, four
    // to a block after the block's start index 4 b.
    double t = 0;
    for (int b = 0; b < 64; ++b) {
        int32_t payload[13] = {4 * b};
        for (int j = 0; j < 4; ++j) {
            const int k = 4 * b + j;
            int32_t* rgb = payload + 1 + 3 * j;
            if (k == 0) continue;  // black
            TColor out{};
            if (!ToRGB(matrix, Mix(colours.colour2, colours.colour1, t), out)) return b == 0 ? -1 : k;
            t += 1.0 / 254;
            for (int c = 0; c < 3; ++c) rgb[c] = Byte(255 * std::max(out[static_cast<size_t>(c)], 0.0));
        }
        Send(kQvtColourTable, payload);
    }
    return 0;
}

int TQvtGenerator::SendGratingTable(int entries, double contrast, const TColourVector& colours,
                                    const TCOLORMATRIX& matrix) {
    const double k = contrast / 100;
    std::vector<int32_t> levels(static_cast<size_t>(3 * (entries + 1)), 0);
    for (int i = 0; i < entries; ++i) {
        const double w = std::sin(2 * std::numbers::pi * i / entries) * k / 2;
        TColor c{};
        for (size_t n = 0; n < 3; ++n)
            c[n] = (colours.colour1[n] + colours.colour2[n]) / 2 + (colours.colour1[n] - colours.colour2[n]) * w;
        TColor out{};
        if (!ToRGB(matrix, c, out)) return 1;
        for (size_t n = 0; n < 3; ++n) levels[3 * static_cast<size_t>(i + 1) + n] = Byte(255 * out[n]);
    }
    // Entry 0 is black, and the wave fills entries 1 to entries. In the blocks of four, the first
    // is marked 0, the last 255 and the rest 1. With 10 entries, (10 + 6) / 4 = 4 blocks cover 16
    // slots, and the slots past 10 are sent as 0.
    const int commands = (entries + 6) / 4;
    for (int m = 0; m < commands; ++m) {
        int32_t payload[13] = {m == 0 ? 0 : (m == commands - 1 ? 255 : 1)};
        for (int j = 0; j < 4; ++j) {
            const size_t e = static_cast<size_t>(4 * m + j);
            if (e > static_cast<size_t>(entries)) continue;
            std::copy_n(levels.begin() + static_cast<std::ptrdiff_t>(3 * e), 3, payload + 1 + 3 * j);
        }
        Send(kQvtColourTable, payload);
    }
    return 0;
}

// ---- build, start, hold, stop ---------------------------------------------------------------------

void TQvtGenerator::SendRunCommand() { Send(code_, words_.data()); }

void TQvtGenerator::Build(int mode, const TPatternSettings& s, const TColourVector& colours,
                          const TCOLORMATRIX& matrix, int32_t interlineWidth) {
    card_.SetParam(kBatching, true);
    words_[kPatchWord] = 0;
    SendTiming(s);
    SendBackground(s, colours, matrix);
    SendFixation(s, matrix, interlineWidth, true, 0);
    BuildPattern(s, colours, matrix, interlineWidth);
    // The counts are saved before mode 1 zeros them, so a later Start restores the real timing.
    saved_ = {words_[kFrameWordA], words_[kFrameWordB]};
    if (mode == 1) words_[kFrameWordA] = words_[kFrameWordB] = 0;
    SendRunCommand();
    card_.SetParam(kBatching, false);
}

void TQvtGenerator::Start() {
    words_[kFrameWordA] = saved_[0];
    words_[kFrameWordB] = saved_[1];
    SendRunCommand();
}

void TQvtGenerator::Hold() {
    words_[kFrameWordA] = words_[kFrameWordB] = 0;
    SendRunCommand();
    ForgetColours();
}

void TQvtGenerator::Stop() {
    Send(kQvtStop, {});
    ForgetColours();
}
