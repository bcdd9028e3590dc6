/*
 * Holds the module state the full-field files share: the console card, created on first use, the
 * optional display, the colour list, and each head's calibration and colour transforms.
 * LoadStimulatorCalibration fills a head's transforms and scotopic weights from the record the
 * console returns. InitialiseColours loads both heads before rebuilding the colour list, so colour
 * lookups and conversions expect it to have run. A 100 ms timer drives StreamSequence.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "core/message_hook.h"
#include "core/rounding.h"
#include "hardware/io_card.h"

#include <algorithm>
#include <limits>

namespace CO = CalibrationOffset;

namespace {
// Message box style for the missing-matrix warning.
constexpr int kWarning = 48;
// Minimum drive of the LED ranges: a drive below it (but above 1e-6)
// cannot be produced.
constexpr double kMinimumDrive = 1.0 / 6400.0;
}  // namespace

// Level times 64000, rounded half to even and saturated at the 32-bit limits; NaN gives 0.
// Example: 0.5 → 32000, 1/6400 → 10.
int32_t LevelCounts(double level) {
    const double v = level * 64000.0;
    if (std::isnan(v)) return 0;
    if (v >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(RoundHalfEven(v));
}

TFullFieldState::TFullFieldState() {
    streamTimer_.setInterval(100);
    QObject::connect(&streamTimer_, &QTimer::timeout, [this] { StreamSequence(); });
}

TFullFieldState::~TFullFieldState() = default;

void TFullFieldState::SetDelimiterChoice(int choice) {
    static const char kDelimiters[5] = {'\t', ',', ' ', ';', ':'};
    // Choices 0..4 pick tab, comma, space, semicolon or colon; any other value gives tab.
    delimiter = QLatin1Char(choice >= 0 && choice < 5 ? kDelimiters[choice] : '\t');
}

TIOCARD& TFullFieldState::Console() {
    // Created on first use and kept for the state's lifetime.
    if (!console_) console_ = std::make_unique<TIOCARD>();
    return *console_;
}

void TFullFieldState::Paint(uint32_t colour) {
    // Paint and Label do nothing while no display is set.
    if (display) display->PaintPowerIndicator(colour);
}

void TFullFieldState::Label(int head, TFullFieldLabel label, const QString& text) {
    if (display) display->SetLabel(head, label, text);
}

void TFullFieldState::ShowRangeLabel(int head, TFullFieldLabel label, int range) {
    Label(head, label, RangeLabelText(range));
}

const TLEDCOLOR& TFullFieldState::ColorItem(int index) const {
    // An index outside the list yields an unnamed colour at x = y = "0" instead of failing.
    static const TLEDCOLOR kNone{QString(), QStringLiteral("0"), QStringLiteral("0")};
    if (index < 0 || index >= ColorCount()) return kNone;
    return colors_[static_cast<size_t>(index)];
}

// An unknown name falls back to index 0, the fallback ColorNotListedText describes.
int TFullFieldState::ColorIndex(const QString& name) const { return std::max(FindColor(name), 0); }

// Case-insensitive, and the first match wins, so a user colour named like a built-in one is never
// found.
int TFullFieldState::FindColor(const QString& name) const {
    for (int i = 0; i < ColorCount(); ++i)
        if (colors_[static_cast<size_t>(i)].name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TFullFieldState::ColorNotListedText(const QString& subject) const {
    return subject + QStringLiteral(" is not in the color list; ") + ColorItem(0).name + QStringLiteral(" is used instead");
}

// Reads a head's record from the console and warns when no matrix was found for a real serial
// (neither 0 nor −1). It then rebuilds the head's three LED transforms and its xenon transform,
// and returns the record's installed tube count.
int32_t TFullFieldState::LoadStimulatorCalibration(int head) {
    head &= 1;
    THeadColours& h = heads_[static_cast<size_t>(head)];
    TCalibrationRecord& r = h.record;
    Console().GetCalibration(head, r);
    const int32_t serial = r.Serial();
    if (r.Source() == 0 && serial != 0 && serial != -1)
        ShowMessageBox(QString(),
                       QStringLiteral("Color matrix for stimulator %1 serial number %2 cannot be found. Using default matrix")
                           .arg(head + 1)
                           .arg(serial),
                       kWarning);
    Label(head, TFullFieldLabel::MatrixSource,
          r.Source() == 1 ? QStringLiteral("Ini") : r.Source() == 2 ? QStringLiteral("Cal") : QStringLiteral("Def"));

    h.xenonPhotopic = r.XenonFactor(CO::XenonBPhotopic);
    h.xenonScotopic = r.XenonFactor(CO::XenonBScotopic);

    const int blocks[3] = {CO::MatrixB, CO::MatrixD, CO::MatrixL};
    // Range indices 0, 1 and 2 take blocks MatrixB, MatrixD and MatrixL; each LED gives x, y,
    // photopic luminance and a scotopic weight.
    for (int range = 0; range < 3; ++range) {
        double x[4], y[4], lum[4];
        for (int led = 0; led < 4; ++led) {
            x[led] = r.Matrix(blocks[range], CO::MatrixX, led);
            y[led] = r.Matrix(blocks[range], CO::MatrixY, led);
            lum[led] = r.Matrix(blocks[range], CO::MatrixPhotopic, led);
            double weight = r.Matrix(blocks[range], CO::MatrixScotopic, led);
            // A red weight this large marks a value that was never measured.
            if (led == 0 && weight >= 9999) weight = 0;
            h.scotopicWeights[range][led] = weight;
        }
        TCOLORMATRIX& m = h.transforms[static_cast<size_t>(range)];
        m = TCOLORMATRIX{};
        SetColorPrimaries(m, x, y, lum);
        m.minimumDrive = kMinimumDrive;
    }

    // The xenon tube as a light source: only its first primary carries drive
    // (the xenon colour sits at x = y = 1); the fourth is a dark neutral.
    const double xenonLum = EnergyToLuminance(h.xenonPhotopic);
    const double x[4] = {1.0, 0.1, 0.5, 0.3333};
    const double y[4] = {1.0, 0.1, 0.75, 0.3333};
    const double lum[4] = {xenonLum, xenonLum, xenonLum, 0};
    TCOLORMATRIX& xenon = h.transforms[kRangeXenon];
    xenon = TCOLORMATRIX{};
    SetColorPrimaries(xenon, x, y, lum);
    // All four xenon scotopic weights get the same converted scotopic factor.
    for (double& w : h.scotopicWeights[kRangeXenon]) w = EnergyToLuminance(h.xenonScotopic);

    return r.Int(CO::TubesInstalled);
}

// Both heads are loaded first, but only head 0's tube count decides the xenon entries. Each colour
// stores its code as both its x and y text.
void TFullFieldState::InitialiseColours(const QString& names, const QString& xList, const QString& yList) {
    const int32_t tubes = LoadStimulatorCalibration(0);
    LoadStimulatorCalibration(1);
    colors_.clear();
    toldColors_.clear();
    auto code = [](int c) { return QString::number(c); };
    // This model gets only three entries; PrepareWaveform maps their names to source bits.
    if (model == kModelLanternwisp) {
        AddColor(QStringLiteral("Both"), code(kColorYellow), code(kColorYellow), colors_);
        AddColor(QStringLiteral("Background"), code(kColorRed), code(kColorRed), colors_);
        AddColor(QStringLiteral("Stimulus"), code(kColorGreen), code(kColorGreen), colors_);
        return;
    }
    static const struct {
        const char* name;
        int code;
    } kBuiltIn[] = {{"White-6500K", kColorWhite6500}, {"Yellow", kColorYellow}, {"Red", kColorRed},
                    {"Green", kColorGreen},          {"Blue", kColorBlue},     {"Rod", kColorRod},
                    {"Peak", kColorPeak}};
    for (const auto& c : kBuiltIn) AddColor(QLatin1String(c.name), code(c.code), code(c.code), colors_);
    BuildColorList(names, xList, yList, colors_);
    // Only this model adds Amber, and Xenon entries when at least one tube is installed, after the
    // user list.
    if (model != kModelAuravault) return;
    AddColor(QStringLiteral("Amber"), code(kColorAmber), code(kColorAmber), colors_);
    if (tubes < 1) return;
    AddColor(QStringLiteral("Xenon"), code(kColorXenon), code(kColorXenon), colors_);
    // Each tube beyond two adds a numbered entry with a code one lower: 3 tubes add "Xenon" and
    // "Xenon 1".
    for (int n = 1; n <= tubes - 2; ++n)
        AddColor(QStringLiteral("Xenon %1").arg(n), code(kColorXenon - n), code(kColorXenon - n), colors_);
}
