/*
 * Drives the pattern card through one stimulus. SetUpCard prepares the card and its waveform
 * tables once. Build then fills the parameter record and palette, and for page 1 and then page 0
 * takes the patch rectangle, draws the pattern inside it and draws the fixation mark. It ends by
 * writing the temporal programme that alternates the pages and loading the record. Run, Hold, Stop
 * and ShutDown only send card commands afterwards. cached_ lets a Build skip resending unchanged
 * colours, and Stop clears it so the next Build sends them again.
 */
#include "stimulators/pattern/vsg_stimulus.h"

#include "stimulators/pattern/pattern_geometry.h"
#include "stimulators/pattern/pattern_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int32_t kSpatialBank = 0x1000;
constexpr int32_t kTemporalBank = 0x4000;
constexpr int32_t kPatternFirst = 0x1000008;
constexpr int32_t kPatternSecond = 0x100000A;
constexpr int32_t kTableEnd = 0x40000;
constexpr int32_t kNoClear = -2;
constexpr int32_t kCentred = 0x40;

// Coordinates far off the page stay far off without overflowing.
int32_t Coordinate(double v) {
    // NaN or infinite input gives 0; clamping to ±1e9 keeps the rounded value inside int32 range,
    // about ±2.1e9.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}

}  // namespace

// The script is stopped before the set-up command. The table length n is read once, so the square
// wave changes at a quarter and three quarters of the table, e.g. n = 1024 gives 256 and 768.
int32_t TVsgStimulus::SetUpCard() {
    TPatternCard& c = card_;
    c.StopScript();
    c.SetCommand(kCardSetUp);
    c.SetDrawMode(0);
    c.SetDrawOrigin(0, 0);
    c.SetScreenOrigin(0, 0);
    c.VSGSwitchScreen(3, 3);
    c.PaletteSelect(0x8000);
    c.VSGOptionNumber(c.VSGOptionNumber(-1) | 0x400);
    const int32_t n = c.GetTableSize(kSpatialBank, 1);
    c.AssignTable(0x5000, 7);
    c.SinWaveform(kSpatialBank, 2);
    c.SquareWaveform(kSpatialBank, 1, n / 4, 3 * n / 4);
    c.ReassignTable(kSpatialBank, 1, kSpatialBank, 6);
    c.ReassignTable(kTemporalBank, 1, kTemporalBank, 6);
    c.SquareWaveform(kSpatialBank, 1, n / 4, 3 * n / 4);
    c.SetColourSpace(kPatternSpace);
    return c.ScreenLineWidth();
}

void TVsgStimulus::Build(const TPatternSettings& s, const TColourVector& colours, const TCOLORMATRIX& matrix,
                         int32_t interlineWidth, int32_t triggerPolarity) {
    TPatternCard& c = card_;
    c.SetViewDist(s.viewDistance);
    c.SetStimulusDefaults(record_);
    c.SetSpatialFrequency(0.0, record_);
    c.SetSpatialPhase(0.0, record_);
    c.SetContrast(s.contrast, record_);

    const TColor& c1 = colours.colour1;
    const TColor& c2 = colours.colour2;
    // StimulusVector is only sent when the colours differ from the last pair sent, so an unchanged
    // pair keeps the previous error flag.
    if (!(colours == cached_)) {
        cached_ = colours;
        error_ = c.StimulusVector({c1[0], c1[1], c1[2]}, {c2[0], c2[1], c2[2]}, 0);
    }

    TColor fixation{};
    CIEToDeviceColor(matrix, s.fixationX, s.fixationY, kPatternSpace, fixation);
    // A black fixation setting forces the third component to 0 whatever the matrix gave.
    if (IsBlackColor(s.fixationX, s.fixationY)) fixation[2] = 0;

    c.SetCommand(kCardStop);
    // Component 2 of the background is the mean of both colours unless the option is set, e.g. 0.2
    // and 0.6 give 0.4; the other two components are always means.
    const double background = s.options.TestOptionBits(kOptionBackgroundOff) ? 0.0 : (c1[2] + c2[2]) / 2;
    c.SetBackgroundColour(background, (c1[0] + c2[0]) / 2, (c1[1] + c2[1]) / 2, record_);
    c.PaletteSelect(0x0B);
    // Reads record words 0 to 2 only after SetBackgroundColour has been given the record, so these
    // calls keep this order.
    c.ClearPalette(0, 255, record_.Words[0], record_.Words[1], record_.Words[2]);
    c.PaletteSelect(0x800B);

    // Page 1 is drawn before page 0; PatchRectangle clears each page before its pattern and
    // fixation mark go on.
    for (int32_t page : {1, 0}) {
        c.SetDrawPage(page, kEntryBackground);
        const TPageRect area = PatchRectangle(s, interlineWidth);
        DrawPattern(page, s, area, interlineWidth);
        DrawFixation(page, s, interlineWidth, 0);
    }
    // The timing is written only after both pages are complete.
    TemporalProgramme(s, triggerPolarity);

    c.SetFixationColour(fixation[2], fixation[0], fixation[1], record_);
    c.LoadStimulus(1023, 7, record_);
    c.SetDisplayPage(0, kNoClear);
}

void TVsgStimulus::Stop(bool freed) {
    card_.SetCommand(kCardStop);
    if (freed) card_.SetDisplayPage(0, kEntryBackground);
    ForgetColours();
}

void TVsgStimulus::ShutDown(bool standAlone) {
    if (!standAlone) card_.SetCommand(kCardShutDown);
}

// Both pages get the clock, so it looks the same whichever page is on screen.
void TVsgStimulus::RedrawProgress(const TPatternSettings& s, int32_t interlineWidth, int percent) {
    DrawFixation(0, s, interlineWidth, percent);
    DrawFixation(1, s, interlineWidth, percent);
}

// ---- the page ------------------------------------------------------------------------------------

TPageRect TVsgStimulus::PatchRectangle(const TPatternSettings& s, int32_t interlineWidth) {
    TPatternCard& c = card_;
    const int32_t w = c.ScreenWidth(), h = c.ScreenHeight();
    c.ClearPage(kNoClear, kEntryBackground);
    // Without the patch option the whole screen is used and patchShape is ignored.
    if (!s.options.TestOptionBits(kOptionPatch)) return {0, 0, w, h};
    const int32_t hw = w / 2, hh = h / 2;
    // Shapes 0 to 3 are quadrants, 4 and 5 the left and right halves, 6 and 7 the top and bottom
    // halves; on 800×600, shape 1 gives {400, 0, 400, 300}.
    switch (s.patchShape) {
        case 0: return {0, 0, hw, hh};
        case 1: return {hw, 0, hw, hh};
        case 2: return {0, hh, hw, hh};
        case 3: return {hw, hh, hw, hh};
        case 4: return {0, 0, hw, h};
        case 5: return {hw, 0, hw, h};
        case 6: return {0, 0, w, hh};
        case 7: return {0, hh, w, hh};
        case kPatchSquare: {
            // A square of side t is centred at the eccentricity along the rotation angle. At
            // rotation 0 the centre stays at half the height and moves right by
            // aspect×scale×eccentricity; a zero line pitch makes scale 0 and leaves the square at
            // the screen centre.
            const int32_t t = VisualAngleToPixels(interlineWidth, s.viewDistance, s.patchSize);
            const int32_t pitch = c.ScreenLineWidth();
            const double scale = pitch != 0 ? c.GetViewDist() * 1000.0 / pitch : 0.0;
            const double aspect = h != 0 ? 3.0 * w / (4.0 * h) : 1.0;
            const double rotation = s.patchRotation * std::numbers::pi / 180;
            const double eccentricity = s.patchEccentricity * std::numbers::pi / 180;
            const int32_t cx = Coordinate(std::cos(rotation) * aspect * scale * eccentricity + w * 0.5);
            const int32_t cy = Coordinate(h * 0.5 - std::sin(rotation) * scale * eccentricity);
            return {cx - t / 2, cy - t / 2, t, t};
        }
        default: return {0, 0, w, h};
    }
}

void TVsgStimulus::DrawPattern(int32_t page, const TPatternSettings& s, TPageRect area, int32_t interlineWidth) {
    TPatternCard& c = card_;
    // The offset phase of an onset/offset stimulus is the background.
    if (page != 1 && s.presentation == kOnsetOffset) return;
    // A zero check size forces a chequerboard, which DrawChecks then draws as one plain rectangle.
    const int32_t size = VisualAngleToPixels(interlineWidth, s.viewDistance, s.spatialSize);
    const int32_t type = size == 0 ? kChequerboard : s.type;

    if (s.options.TestOptionBits(kOptionRestrict) && size > 0) {
        // An even number of whole checks each way, centred.
        auto whole = [size](int32_t& start, int32_t& length) {
            // Trims the length to an even number of whole checks. With size 12 and length 110, 9
            // checks is odd, so r = 12 plus (98 % 12) = 14, start moves by 7 and length becomes
            // 96.
            int32_t r = (length / size) % 2 != 0 ? size : 0;
            r += (length - r) % size;
            if (r != 0) {
                start += r / 2;
                length -= r;
            }
        };
        whole(area.x, area.width);
        whole(area.y, area.height);
    }

    if (type == kChequerboard) {
        c.SetDrawMode(0x15);
        // Page 0 swaps the two colours, so each check reverses between the pages.
        if (page == 0)
            c.SetColours(kEntryColour2, kEntryColour1);
        else
            c.SetColours(kEntryColour1, kEntryColour2);
        DrawChecks(area.x, area.y, area.width, area.height, size);
        c.SetParameter(kPatternFirst, 7, kEntryColour1);
        c.SetParameter(kPatternSecond, 7, kEntryColour2);
    } else if (type == kBars || type == kSineGrating) {
        c.SetDrawMode(0x55);
        const int32_t period =
            s.spatialSize > 0 ? VisualAngleToPixels(interlineWidth, s.viewDistance, 1 / s.spatialSize) : 0;
        c.SetDrawPage(page, kNoClear);
        c.DrawGrating(area.x + area.width / 2, area.y + area.height / 2, area.width, area.height,
                      std::nearbyint(s.rotation), -period, page == 1 ? 1 : 0, 0, 0);
        c.GSPSync();
        // Only the low 16 bits of the value read back after the sync are used as the second
        // pattern parameter.
        const int32_t start = c.GSPPeek(0xFE0000D0) & 0xFFFF;
        c.SetParameter(kPatternFirst, 7, 0);
        c.SetParameter(kPatternSecond, 7, start);
        c.AssignTable(kSpatialBank, 7);
        if (type == kBars)
            c.ReassignTable(kSpatialBank, 1, kSpatialBank, 6);
        else
            c.ReassignTable(kSpatialBank, 2, kSpatialBank, 5);
    }
}

void TVsgStimulus::DrawChecks(int32_t x, int32_t y, int32_t width, int32_t height, int32_t size) {
    TPatternCard& c = card_;
    if (size < 1) {
        c.DrawRect(x, y, width, height);
        return;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Checks larger than the area draw as they would at the area's size,
    // so the row below stays small.
    const int32_t s = std::min(size, std::max(width, height) + 1);
    const uint8_t fore = static_cast<uint8_t>(c.GetForeColour());
    const uint8_t back = static_cast<uint8_t>(c.GetBackColour());
    if (c.GetDrawMode() & kCentred) {
        x -= width;
        y -= height;
    }
    // One row of alternating checks, long enough for every row's offset.
    std::vector<uint8_t> line(static_cast<size_t>(width) + 2 * static_cast<size_t>(s));
    for (size_t i = 0; i < line.size(); ++i) line[i] = (i / static_cast<size_t>(s)) % 2 == 0 ? fore : back;
    // Puts a check edge at the area's horizontal centre. With width 100 and s 12, offX is 10, so
    // columns 49 and 50 fall on indices 59 and 60, in different checks.
    int32_t offX = s - (width / 2) % s;
    if (offX == s) offX = 0;
    const int32_t altX = offX + s;
    // The row counter reaches s after (height/2) % s rows and then every s rows, so a horizontal
    // edge falls at the centre; height 50 and s 12 switch at rows 1, 13 and 25.
    int32_t row = s - (height / 2) % s;
    if (row == s) row = 0;
    int32_t cur = offX;
    // Each pass draws one pixel row and advances y by one.
    for (int32_t i = 0; i < height; ++i) {
        c.DrawQuadPoint(x, y, x, y, width, line.data() + cur);
        ++y;
        if (++row == s) {
            row = 0;
            cur = cur == offX ? altX : offX;
        }
    }
}

void TVsgStimulus::DrawFixation(int32_t page, const TPatternSettings& s, int32_t interlineWidth, int percent) {
    if (!s.options.TestOptionBits(kOptionFixation)) return;
    TPatternCard& c = card_;
    c.SetDrawPage(page, kNoClear);
    const int32_t size = VisualAngleToPixels(interlineWidth, s.viewDistance, s.fixationSize);
    const int32_t cx = c.ScreenWidth() / 2, cy = c.ScreenHeight() / 2;
    // Centred mode serves the circle and square; the cross switches to mode 0 and gives explicit
    // end points.
    c.SetDrawMode(kCentred);
    c.SetForeColour(kEntryFixation);
    switch (s.fixationShape) {
        case kFixCircle: c.DrawOval(cx, cy, size, size); break;
        case kFixSquare: c.DrawRect(cx, cy, size, size); break;
        case kFixCross: {
            c.SetDrawMode(0);
            c.SetPenSize(2, 2);
            const int32_t r = size / 2;
            c.DrawLine(cx - r, cy, cx + r, cy);
            c.DrawLine(cx, cy - r, cx, cy + r);
            c.SetPenSize(1, 1);
            break;
        }
        case kFixClock:
            c.DrawOval(cx, cy, size, size);
            if (percent > 0) {
                c.SetForeColour(kEntryBlack);
                // The pie is black over the fixation colour, starting at 90 and sweeping
                // clockwise, e.g. 25 percent gives −90; the integer arithmetic truncates.
                c.DrawPieArc(cx, cy, size, size, 90, -360 * percent / 100);
            }
            break;
        default: break;
    }
}

// Derives the table length f, the step g, the onset count h and the code e from the settings, then
// writes the table and the record words and pokes the DSP.
void TVsgStimulus::TemporalProgramme(const TPatternSettings& s, int32_t triggerPolarity) {
    TPatternCard& c = card_;
    const bool frameLocked = !s.options.TestOptionBits(kOptionNoFrameLock);
    int64_t g = 0, h = 0, f = 1024;
    int32_t e = 0;
    const int32_t frameTime = c.ScreenFrameTime();
    const double rate = frameTime > 0 ? 1 / (frameTime * 1e-6) : 0.0;
    auto clampStep = [](double v) { return static_cast<int64_t>(std::clamp(std::nearbyint(v), 0.0, 2147483647.0)); };

    if (s.presentation == kReversal) {
        const double r = s.reversalRate;
        if (frameLocked) {
            if (r > 0) {
                // Frames per reversal. Halving f and g together keeps their ratio while f fits
                // 1024: 100 Hz at 0.05 gives 2000, then f 1000 and g 32768.
                f = static_cast<int64_t>(std::min(std::nearbyint(c.ScreenFrameRate() / r), 1e15));
                g = 65536;
                while (f > 1024) {
                    f /= 2;
                    g /= 2;
                }
            }
            e = 4;
        } else {
            // Without frame lock the step comes from the frame rate; a 10000 µs frame gives 100
            // Hz, and r = 2 gives g ≈ 1342177.
            if (r > 0 && rate > 0) g = clampStep(65536.0 * 1024 / rate * r);
            e = 5;
        }
    } else {
        // Times below 0 count as 0.
        const double onset = std::max(s.onset, 0.0), offset = std::max(s.offset, 0.0);
        const int64_t t = frameTime;
        auto frames = [t](double ms) {
            if (t <= 0) return int64_t(0);
            // Rounds milliseconds to the nearest whole frame: 25 ms at 10000 µs is (25000 + 5000)
            // / 10000 = 3.
            return (static_cast<int64_t>(std::min(std::nearbyint(ms * 1000), 1e15)) + t / 2) / t;
        };
        h = frames(onset);
        if (frameLocked) {
            // The frame-locked table spans onset plus offset frames.
            f = h + frames(offset);
            g = 65536;
            e = 2;
        } else {
            if (onset + offset > 0 && rate > 0) g = clampStep(65536.0 * 1024 / rate * 1000 / (onset + offset));
            e = 3;
        }
        if (!s.options.TestOptionBits(kOptionNoOnsetTrigger)) e += 4;
        if (s.options.TestOptionBits(kOptionOffsetTrigger)) e += 8;
        // h is scaled by the step so it is on the same scale as g.
        h *= g;
    }

    // Caps f at INT32_MAX, since the table calls take int32.
    const int32_t f32 = static_cast<int32_t>(std::min<int64_t>(f, INT32_MAX));
    c.SquareWaveform(kTemporalBank, 1, 0, f32);
    // The end parameter is the table start plus f − 1, the last entry used.
    c.SetParameter(kTableEnd, 7, c.GetParameter(kTemporalBank, 1) + f32 - 1);
    for (int w : {15, 16, 17}) record_.Words[static_cast<size_t>(w)] = static_cast<int32_t>(g);
    for (int w : {27, 28, 29}) record_.Words[static_cast<size_t>(w)] = 0;

    int64_t l = 65536;
    if (frameLocked) {
        // Under frame lock l places the trigger at the given percentage of the frame's lines, plus
        // the mean of the two values read, scaled by g − 1. It is at least 1, and is 1 when the
        // line count reads 0; otherwise it stays 65536.
        const int32_t a = c.GSPPeek(0xC0000040) & 0xFFFF;
        const int32_t b = c.GSPPeek(0xC0000020) & 0xFFFF;
        const int32_t lines = c.GSPPeek(0xC0000060) & 0xFFFE;
        const double phase = std::isfinite(s.triggerPhase) ? s.triggerPhase : 0.0;
        l = lines != 0 ? static_cast<int64_t>(std::clamp(
                             std::nearbyint((phase / 100 * lines + (a + b) / 2) / lines * double(g - 1)), -1e15, 1e15))
                       : 1;
        l = std::max<int64_t>(l, 1);
    }
    // Each 64-bit value is sent as its low and high 16-bit halves to adjacent DSP addresses, so
    // bits above 32 are dropped.
    c.DSPPoke(8, static_cast<int32_t>(l & 0xFFFF));
    c.DSPPoke(9, static_cast<int32_t>((l >> 16) & 0xFFFF));
    c.DSPPoke(4, static_cast<int32_t>(h & 0xFFFF));
    c.DSPPoke(5, static_cast<int32_t>((h >> 16) & 0xFFFF));
    c.VSGSetDigital(triggerPolarity, 1);
    // e is poked last, after the other words and the digital output are set.
    c.DSPPoke(6, e);
}
