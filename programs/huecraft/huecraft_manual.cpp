// The manual test page: a steady background or flashes of a chosen colour
// and luminance, driven from the colour matrices and the xenon fits.
#include "programs/huecraft/huecraft_form.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "hardware/io_card.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <algorithm>

namespace CO = CalibrationOffset;

namespace {
// The chromaticity ColourOf gives for colour -1, the 6500 K white; only x and y are set here, and
// the caller's luminance replaces the third entry.
constexpr double k6500KX = 0.313;
constexpr double k6500KY = 0.329;

QString Real5(double v) { return FormatGeneral(v, 5); }
// Reads a panel's number back, 0 when its text is not one; the drive panels hold counts of
// 0..64000 that the console calls divide back into fractions.
double Panel(const QLabel* panel) { return TextToFloatDef(panel->text().trimmed(), 0); }

// The chromaticity of a colour (0..3, -1 the 6500 K white) through a
// matrix, and the luminance.
TColor ColourOf(const TCOLORMATRIX& matrix, int colour, double luminance) {
    TColor out{};
    if (colour < 0) {
        out = {k6500KX, k6500KY, 0, 0};
    } else {
        // A drive of 1 on this LED alone, converted from RGB to xyY, gives that LED's
        // chromaticity; the luminance the conversion gives is overwritten below by the one asked
        // for.
        TColor drive{};
        drive[static_cast<size_t>(colour)] = 1;
        ConvertColor(matrix, COLOR_RGB, drive, COLOR_CIE_XYY, out, false);
    }
    out[2] = luminance;
    out[3] = 0;
    return out;
}

// The brightest luminance of a chromaticity the matrix can give.
double MaximumLuminance(const TCOLORMATRIX& matrix, const TColor& colour) {
    TColor out{};
    ConvertColor(matrix, COLOR_CIE_XYY, colour, COLOR_CIE_XYY, out, true);
    return out[2];
}

// The slider position (of 1000) of a typed value; 0 without a full scale.
int SliderPosition(double value, double fullScale) {
    // Example: value 12.5 on a full scale of 50 gives 12.5 * 1000 / 50 = 250, rounded half to
    // even.
    return fullScale > 0 ? static_cast<int>(RoundHalfEven(value * 1000 / fullScale)) : 0;
}

// The index of the checked colour radio; with none of the four checked (as with 6500 K) it answers
// -1, which ColourOf takes as the white.
int BackgroundColour(const QRadioButton* red, const QRadioButton* green, const QRadioButton* blue,
                     const QRadioButton* amber) {
    if (red->isChecked()) return kRed;
    if (green->isChecked()) return kGreen;
    if (blue->isChecked()) return kBlue;
    if (amber->isChecked()) return kAmber;
    return -1;
}
}  // namespace

TColor THuecraftForm::SelectedBackgroundColour(int filter, int ring, double luminance) const {
    return ColourOf(ColourMatrices[filter][ring], BackgroundColour(RadioBRed, RadioBGreen, RadioBBlue, RadioBAmber),
                    luminance);
}

// ---- background --------------------------------------------------------------------

void THuecraftForm::Data2Background(QObject* sender) {
    // Dim and Bright/Dim both drive the dim ring, Low the low ring, anything else the bright ring.
    bool dim = SpeedBDim->isChecked();
    const bool low = SpeedBLow->isChecked();
    bool both = SpeedBBrightDim->isChecked();
    // Kept because `both` is cleared when the bright ring takes over, yet BackgroundMost still
    // needs to know it was asked.
    const bool bothAsked = both;
    const int filter = SpeedBPhotopic->isChecked() ? 0 : 1;
    const int ring = dim || both ? kDim : low ? kLow : kBright;
    const double target = Real(EditBcdm2);
    TColor colour = SelectedBackgroundColour(filter, ring, target);
    double maxLum = MaximumLuminance(ColourMatrices[filter][ring], colour);
    // Runs whenever Dim and Low are unchecked, Bright/Dim included, and clips using the bright
    // matrix. Example: PowerLimits 80 and a bright maximum of 200 give a limit of 160, so a target
    // of 180 becomes 160.
    if (!dim && !low) {
        // The bright ring never gets more than its power limit.
        const double brightMax = MaximumLuminance(ColourMatrices[filter][kBright], colour);
        const double limit = WorkingRecord.Int(CO::PowerLimits) * brightMax / 100;
        if (colour[2] > limit) colour[2] = limit;
    }
    TColor drive{};
    int err = ConvertColor(ColourMatrices[filter][ring], COLOR_CIE_XYY, colour, COLOR_RGB, drive, false);
    // A nonzero result means the dim matrix cannot reach the colour. The fallback rebuilds the
    // colour from the typed target, so the power-limit clip above does not carry over.
    if (both && err != 0) {
        // The dim ring cannot reach it: the bright ring takes over.
        colour = SelectedBackgroundColour(filter, kBright, target);
        err = ConvertColor(ColourMatrices[filter][kBright], COLOR_CIE_XYY, colour, COLOR_RGB, drive, false);
        dim = false;
        both = false;
    }
    // A target still out of reach drives nothing: all four panels show 0.
    if (err != 0) drive = {};
    // Fractions become console counts, e.g. 0.25 becomes 16000.
    for (int c = 0; c < 4; ++c) PanelBDrive[c]->setText(QString::number(RoundHalfEven(drive[static_cast<size_t>(c)] * 64000)));
    // These boxes record the ring actually used, after any fallback; SpeedBBackgroundClick reads
    // them rather than the ring buttons.
    CheckBBright->setChecked(!(dim || both || low));
    CheckBDim->setChecked(dim || both);
    CheckBLow->setChecked(low);
    // Maxima below 0.00001 count as none, so the panel and full scale show 0.
    if (maxLum < 0.00001) maxLum = 0;
    // With "Bright/Dim" the bright ring takes a target the dim one cannot
    // reach: the most of both.
    BackgroundMost = bothAsked ? std::max(maxLum, MaximumLuminance(ColourMatrices[filter][kBright],
                                                                   SelectedBackgroundColour(filter, kBright, target)))
                               : maxLum;
    PanelBMax->setText(Real5(maxLum));
    // The Bright button scales the slider's full scale by the power-limit percentage: a maximum of
    // 200 at PowerLimits 80 gives 160.
    BackgroundFullScale = SpeedBBright->isChecked() ? maxLum * WorkingRecord.Int(CO::PowerLimits) / 100 : maxLum;
    // The sender is passed on so that only a click on SpeedBBackground itself sends Command8.
    SpeedBBackgroundClick(sender);
}

void THuecraftForm::SpeedBBackgroundClick(QObject* sender) {
    // Without an attached console the panels are still computed, but nothing is sent.
    if (!Console) return;
    if (SpeedBBackground->isChecked()) {
        double levels[4];
        for (int c = 0; c < 4; ++c) levels[c] = Panel(PanelBDrive[c]) / 64000;
        Console->Command25(0, CheckBLow->isChecked() ? 1 : 0);
        Console->SetBackgroundLevels(0, !CheckBBright->isChecked(), levels[0], levels[1], levels[2], levels[3]);
    } else {
        // Switching the background off sends zero levels.
        Console->SetBackgroundLevels(0, true, 0, 0, 0, 0);
    }
    if (sender == SpeedBBackground) Console->Command8(0, 1);
}

void THuecraftForm::TrackBBarChange() {
    // While the operator types the target, the slider follows the field and not the reverse;
    // returning here keeps the typing from being overwritten.
    if (EditBcdm2->hasFocus()) return;
    double value = TrackBBar->value() * BackgroundFullScale / 1000;
    // With Bright/Dim the slider starts at half the full scale: full scale 100 and position 500
    // give 50 + 50 = 100.
    if (SpeedBBrightDim->isChecked()) value = BackgroundFullScale / 2 + value;
    Show(EditBcdm2, Real5(value));
    Data2Background(TrackBBar);
}

void THuecraftForm::EditBcdm2Change() {
    // Only a change the operator makes (the field has the focus) moves the slider; the program's
    // own writes through Show do not.
    if (EditBcdm2->hasFocus()) BackgroundTargetChanged();
}

void THuecraftForm::BackgroundTargetChanged() {
    const double value = Real(EditBcdm2);
    TrackBBar->setValue(SliderPosition(value, BackgroundFullScale));
    Data2Background(EditBcdm2);
}

void THuecraftForm::ButtonBackground() {
    // Data2Background first sets the full scale for the newly chosen ring; TrackBBarChange then
    // rescales the target from the unchanged slider position.
    Data2Background(sender());
    TrackBBarChange();
}

// ---- flash -------------------------------------------------------------------------

void THuecraftForm::Data2Flash(QObject*) {
    // The LED ring comes from Dim, while the xenon block below comes from Bright, so each radio
    // set is read on its own.
    const int ring = SpeedXDim->isChecked() ? kDim : kBright;
    const int filter = SpeedXPhotopic->isChecked() ? 0 : 1;
    const double target = Real(EditXcdsm2);
    TColor drive{};
    double xenon = 0;
    double maxValue = 0;
    if (RadioFXenon->isChecked()) {
        const int block = XenonBlock(filter, SpeedXBright->isChecked() ? kBright : kDim);
        int mode = kTime;
        // A target of 0 or less leaves the xenon drive at 0 in time mode.
        if (target > 0) {
            const auto inRange = [&](int m) {
                return XenonMin(WorkingRecord, block, m) <= target && target <= XenonMax(WorkingRecord, block, m);
            };
            // The low-cap range is tried first, then the high-cap one; a target in neither falls
            // to time mode.
            mode = inRange(kLoAdc) ? kLoAdc : inRange(kHiAdc) ? kHiAdc : kTime;
            // The first Terms terms of the mode (T1 alone below two).
            const int terms = std::clamp(XenonTerms(WorkingRecord, block, mode), 1, CO::XenonMaxTerms);
            // The fit is a polynomial in the target: terms 2, T0 = 100, T1 = 50 and target 10 give
            // 100 + 500 = 600 counts, a drive of 600 / 64000.
            double count = 0;
            double power = 1;
            for (int k = 0; k < terms; ++k) {
                count += XenonTerm(WorkingRecord, block, mode, k) * power;
                power *= target;
            }
            xenon = std::clamp(static_cast<double>(RoundHalfEven(count)) / 64000, 0.0, 1.0);
        }
        CheckXLoCap->setChecked(mode == kLoAdc);
        CheckXHiCap->setChecked(mode == kHiAdc);
        CheckXTime->setChecked(mode == kTime);
        // The flash slider's full scale for xenon is the block's XenonFactor.
        maxValue = WorkingRecord.Real(block + CO::XenonFactor);
    } else {
        // A 4 ms flash: the luminance that gives the energy asked for.
        const double luminance = target * 1000 / 4;
        const int colour = RadioF6500K->isChecked() ? -1 : BackgroundColour(RadioFRed, RadioFGreen, RadioFBlue, RadioFAmber);
        const TCOLORMATRIX& matrix = ColourMatrices[filter][ring];
        const TColor c = ColourOf(matrix, colour, luminance);
        // Converted back to the target's units: a maximum of 2000 gives 2000 * 4 / 1000 = 8.
        maxValue = MaximumLuminance(matrix, c) * 4 / 1000;
        // An LED colour out of reach drives no LED.
        if (ConvertColor(matrix, COLOR_CIE_XYY, c, COLOR_RGB, drive, false) != 0) drive = {};
    }
    CheckFBright->setChecked(ring == kBright);
    CheckFDim->setChecked(ring == kDim);
    if (maxValue < 0.00001) maxValue = 0;
    FlashFullScale = maxValue;
    PanelFMax->setText(Real5(maxValue));
    for (int c = 0; c < 4; ++c) PanelFDrive[c]->setText(QString::number(RoundHalfEven(drive[static_cast<size_t>(c)] * 64000)));
    // Panel 4 carries the xenon drive, 0 unless the Xenon radio is checked.
    PanelFDrive[4]->setText(QString::number(RoundHalfEven(xenon * 64000)));
}

void THuecraftForm::TrackXBarChange() {
    if (EditXcdsm2->hasFocus()) return;
    Show(EditXcdsm2, Real5(TrackXBar->value() * FlashFullScale / 1000));
    Data2Flash(TrackXBar);
}

void THuecraftForm::EditXcdsm2Change() {
    if (EditXcdsm2->hasFocus()) FlashTargetChanged();
}

void THuecraftForm::FlashTargetChanged() {
    const double value = Real(EditXcdsm2);
    TrackXBar->setValue(SliderPosition(value, FlashFullScale));
    Data2Flash(EditXcdsm2);
}

void THuecraftForm::ButtonFlash() {
    Data2Flash(sender());
    TrackXBarChange();
}

void THuecraftForm::ButtonXFlashClick() {
    // The count as typed, within 1 to kMostFlashes (the field refuses
    // others): never an endless train.
    if (!TakeTypedValue()) return;
    // Int's default of 1 covers text it cannot read, and the clamp keeps the count between 1 and
    // kMostFlashes.
    const int flashes = std::clamp(Int(EditXFlashes, 1), 1, kMostFlashes);
    // Mode code: 3 time, 2 high cap, 1 low cap, 0 none; 4 is added for the bright ring and 0x20
    // always.
    int flags = CheckXTime->isChecked() ? 3 : CheckXHiCap->isChecked() ? 2 : CheckXLoCap->isChecked() ? 1 : 0;
    if (CheckFBright->isChecked()) flags += 4;
    flags += 0x20;
    double levels[5];
    for (int c = 0; c < 5; ++c) levels[c] = Panel(PanelFDrive[c]) / 64000;
    Console->SetFlash(0, CheckFDim->isChecked(), levels[0], levels[1], levels[2], levels[3], levels[4], 4, 1000 / 10,
                      flashes, 0, 0, flags, 1);
    Console->Command8(0, 3);
}
