/*
 * Runs an EOG analysis of a test's dark and light phases for two eyes. EogLocate picks the dark
 * and light steps and each eye's channel. EogPoints turns each channel's results into minutes and
 * scaled amplitudes; EogFitCurve fits a polynomial to the enabled points and can place the trough
 * or peak on it; EogArdenRatio compares the two. The state is kept as a '|'-separated settings
 * text (EogParseSettings and EogSettingsText) and feeds the results and report tables. EogSetup
 * runs parse, locate and fit in that order, and every point function needs the step and channel
 * indices that EogLocate sets.
 */
#include "screens/eog_analysis.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/number_text.h"
#include "core/poly_fit.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

TEogAnalysis::TEogAnalysis() { Reset(); }

void TEogAnalysis::Reset() {
    // Each eye defaults to flags 1,1,1,0,1 and cubic fits for both phases. Reset leaves degrees,
    // eye names and step and channel indices as they are.
    for (auto& eye : flags) eye = {true, true, true, false, true};
    for (auto& eye : orders) eye = {3, 3};
    for (auto& eye : coefficients)
        for (auto& phase : eye) phase.fill(0);
    troughTime = troughAmplitude = peakTime = peakAmplitude = {0, 0};
    zeroY = linkScaling = false;
}

// Whole days are dropped and the rest is counted in whole seconds. For example, 1.25 days apart
// gives 0.25 day, 21600 s, 360 minutes; 0.0105 day gives 907 s, which is 15 minutes plus 7/60.
double MinutesBetween(double later, double earlier) {
    double d = std::fabs(later - earlier);
    d -= std::floor(d);
    // Whole seconds of the time of day, as a decoded time gives them.
    const int64_t seconds = static_cast<int64_t>(std::floor(d * 86400.0 + 1e-6));
    const int64_t hours = seconds / 3600, minutes = (seconds / 60) % 60, rest = seconds % 60;
    return static_cast<double>(hours * 60 + minutes) + static_cast<double>(rest) / 60.0;
}

// Empty text resets the state. Otherwise fields that are missing or not numbers take their
// defaults, and coefficients are not touched.
void EogParseSettings(const QString& text, TEogAnalysis& state) {
    if (text.isEmpty()) {
        state.Reset();
        return;
    }
    QStringList f;
    SplitText(text, QLatin1Char('|'), f);
    auto field = [&f](int i) { return i < f.size() ? f[i] : QString(); };
    for (int eye = 0; eye < 2; ++eye) {
        // Bit i is flag i; for example, 23 (binary 10111) gives the Reset defaults true, true,
        // true, false, true.
        const int32_t bits = TextToIntDef(field(1 + eye), 0);
        for (int i = 0; i < 5; ++i) state.flags[eye][i] = (bits >> i) & 1;
        for (int phase = 0; phase < 2; ++phase) state.orders[eye][phase] = TextToIntDef(field(3 + eye * 2 + phase), 3);
        state.troughTime[eye] = TextToFloatDef(field(7 + eye * 2), 0);
        state.troughAmplitude[eye] = TextToFloatDef(field(8 + eye * 2), 0);
        state.peakTime[eye] = TextToFloatDef(field(11 + eye * 2), 0);
        state.peakAmplitude[eye] = TextToFloatDef(field(12 + eye * 2), 0);
        state.eyeNames[eye] = field(15 + eye);
    }
    // A stored angle of 0 (or none) reads as the usual 30 degrees.
    const double degrees = TextToFloatDef(field(17), 30);
    state.degrees = degrees > 0 ? degrees : 30;
    state.zeroY = TextToIntDef(field(18), 0) != 0;
    state.linkScaling = TextToIntDef(field(19), 0) != 0;
}

namespace {

// A trough's or a peak's time or amplitude as the settings text keeps it: to
// three decimals.
QString KeptText(double value) { return FormatFixed(value, 3); }
// Rounds a value through its three-decimal text, so it equals what the settings text gives back.
double KeptValue(double value) { return TextToFloatDef(KeptText(value), 0); }

}  // namespace

QString EogSettingsText(const TEogAnalysis& state) {
    // Field 0 is written as "100" and is never read by EogParseSettings, which starts at field 1.
    QStringList f{QStringLiteral("100")};
    for (int eye = 0; eye < 2; ++eye) {
        int32_t bits = 0;
        for (int i = 0; i < 5; ++i) bits |= state.flags[eye][i] ? (1 << i) : 0;
        f << QString::number(bits);
    }
    for (int eye = 0; eye < 2; ++eye)
        for (int phase = 0; phase < 2; ++phase) f << QString::number(state.orders[eye][phase]);
    for (int eye = 0; eye < 2; ++eye) f << KeptText(state.troughTime[eye]) << KeptText(state.troughAmplitude[eye]);
    for (int eye = 0; eye < 2; ++eye) f << KeptText(state.peakTime[eye]) << KeptText(state.peakAmplitude[eye]);
    f << state.eyeNames[0] << state.eyeNames[1] << FormatGeneral(state.degrees)
      << QString::number(state.zeroY ? 1 : 0) << QString::number(state.linkScaling ? 1 : 0);
    return JoinText(QLatin1Char('|'), f);
}

void EogLocate(const TTESTCLASS& test, TEogAnalysis& state) {
    if (test.StepCount() < 2) throw ETAMRIXERROR(QStringLiteral("Not enough steps for EOG analysis"));
    const bool three = test.StepCount() > 2;
    // With three or more steps, step 0 is skipped and steps 1 and 2 are dark and light; with two
    // steps they are 0 and 1. The second eye uses channel 2 when the test has more than two
    // channels, else channel 1.
    state.darkStep = three ? 1 : 0;
    state.lightStep = three ? 2 : 1;
    state.eyeChannels = {0, test.ChannelCount > 2 ? 2 : 1};
}

namespace {

const TCHANCLASS* PhaseChannel(const TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase) {
    const TSTEPCLASS* step = test.GetStep(state.PhaseStep(phase));
    return step ? step->GetChannel(state.eyeChannels[eye]) : nullptr;
}

// The time the points of an eye count from: its first dark result, or,
// when the dark phase was never recorded, its first light result.
double FirstDarkTime(const TTESTCLASS& test, const TEogAnalysis& state, int eye) {
    for (const int phase : {TEogAnalysis::kDark, TEogAnalysis::kLight}) {
        const TCHANCLASS* channel = PhaseChannel(test, state, eye, phase);
        if (channel && channel->ResultCount() > 0) return channel->Results().At(0)->TimeRecorded;
    }
    return 0;
}

}  // namespace

std::vector<TEogPoint> EogPoints(const TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase) {
    std::vector<TEogPoint> points;
    const TCHANCLASS* channel = PhaseChannel(test, state, eye, phase);
    if (!channel) return points;
    // Both phases count from the same start, so dark and light points share one time axis.
    const double start = FirstDarkTime(test, state, eye);
    const double degrees = state.degrees > 0 ? state.degrees : 30;
    for (int32_t i = 0; i < channel->ResultCount(); ++i) {
        const TRESULTCLASS* result = channel->Results().At(i);
        TEogPoint p;
        if (result) {
            p.x = MinutesBetween(result->TimeRecorded, start);
            // For example, MarkerAverage 600 at 30 degrees gives y 0.02. Results flagged 2 are
            // still returned but marked disabled; a missing result gives a default point.
            p.y = result->MarkerAverage / 1000.0 / degrees;
            p.error = result->MarkerDeviation / 1000.0 / degrees;
            p.enabled = !result->GetFlag(2);
        }
        points.push_back(p);
    }
    return points;
}

void EogEnablePoint(TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase, int i, bool enabled) {
    const TCHANCLASS* channel = PhaseChannel(test, state, eye, phase);
    // Out-of-range indices and a missing channel are ignored.
    if (channel && i >= 0 && i < channel->ResultCount()) channel->Results().At(i)->SetFlag(2, !enabled);
}

QString EogEyeName(const TTESTCLASS& test, const TEogAnalysis& state, int eye) {
    const TCHANCLASS* channel = PhaseChannel(test, state, eye, TEogAnalysis::kDark);
    return channel ? test.Context().State().EyeName(channel->Eye) : QString();
}

bool EogLightOnsetKnown(const TTESTCLASS& test, const TEogAnalysis& state) {
    const TSTEPCLASS* dark = test.GetStep(state.darkStep);
    const TSTEPCLASS* light = test.GetStep(state.lightStep);
    return dark && light && dark->FirstRunTime != 0 && light->FirstRunTime != 0;
}

double EogLightOnset(const TTESTCLASS& test, const TEogAnalysis& state) {
    // A step never run has no first run time: counting from it would give
    // the time of day.
    if (!EogLightOnsetKnown(test, state)) return 0;
    return MinutesBetween(test.GetStep(state.lightStep)->FirstRunTime, test.GetStep(state.darkStep)->FirstRunTime);
}

bool EogPhaseRecorded(const TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase) {
    const TCHANCLASS* channel = PhaseChannel(test, state, eye, phase);
    return channel && channel->ResultCount() > 0;
}

double EogCurveValue(const TEogAnalysis& state, int eye, int phase, double x) {
    // Evaluates c0 + c1·x + c2·x² and so on, up to the phase's order, capped at kMaxTerms.
    const int32_t order = std::min(state.orders[eye][phase], TEogAnalysis::kMaxTerms);
    double sum = 0, power = 1;
    for (int k = 0; k <= order; ++k) {
        sum += state.coefficients[eye][phase][k] * power;
        power *= x;
    }
    return sum;
}

void EogPlaceExtreme(const TTESTCLASS& test, TEogAnalysis& state, int eye, int phase) {
    const bool dark = phase == TEogAnalysis::kDark;
    // Dark looks for the lowest fitted value and light for the highest. Candidates are only the
    // fitted values at the points' x, disabled points included.
    double best = dark ? 2147483647.0 : -2147483647.0;
    bool found = false;
    double time = 0;
    for (const TEogPoint& p : EogPoints(test, state, eye, phase)) {
        const double v = EogCurveValue(state, eye, phase, p.x);
        if (dark ? v < best : v > best) {
            best = v;
            time = p.x;
            found = true;
        }
    }
    // With no points, the trough or peak set before is kept.
    if (!found) return;
    (dark ? state.troughTime : state.peakTime)[eye] = time;
    (dark ? state.troughAmplitude : state.peakAmplitude)[eye] = best;
}

void EogFitCurve(const TTESTCLASS& test, TEogAnalysis& state, int eye, int phase) {
    // Terms are order + 1, held between 2 and kMaxTerms; for example, order 3 gives 4 terms, and
    // with only 3 enabled points 3 terms are used.
    const int terms = std::clamp(state.orders[eye][phase] + 1, 2, TEogAnalysis::kMaxTerms);
    std::vector<double> x, y;
    for (const TEogPoint& p : EogPoints(test, state, eye, phase))
        if (p.enabled) {
            x.push_back(p.x);
            y.push_back(p.y);
        }
    // With fewer than two enabled points the old coefficients are left in place.
    if (x.size() < 2) return;
    // No more terms than points: a system of more unknowns than points has
    // no single solution.
    const int used = std::min<int>(terms, static_cast<int>(x.size()));
    auto& c = state.coefficients[eye][phase];
    // Coefficients are zeroed first, so terms beyond `used` evaluate as 0.
    c.fill(0);
    bool error = false;
    double fitValue = 0;
    PolyFit(x.data(), y.data(), static_cast<int>(x.size()), used, c.data(), error, fitValue);
    if (state.flags[eye][TEogAnalysis::kAutoPlace]) EogPlaceExtreme(test, state, eye, phase);
}

int32_t EogArdenRatio(const TEogAnalysis& state, int eye) {
    // From the amplitudes as they are kept, so that the window, the printed
    // report and the export (which read the kept text) give one ratio.
    const double trough = KeptValue(state.troughAmplitude[eye]);
    // A trough that is zero or negative gives ratio 0. Otherwise, for example, trough 0.5 and peak
    // 0.9 give 180.
    if (trough <= 0) return 0;
    return static_cast<int32_t>(RoundHalfEven(KeptValue(state.peakAmplitude[eye]) / trough * 100));
}

void EogResultsTable(const QString& settings, TCELLS& cells, bool showEye0, bool showEye1) {
    static const char* const kHeadings[] = {"Channel", "DP mins", "DP \xC2\xB5V", "LP mins", "LP \xC2\xB5V",
                                            "Arden Ratio"};
    for (int c = 0; c < 6; ++c) cells.SetCell(c, 0, QString::fromUtf8(kHeadings[c]));
    TEogAnalysis state;
    EogParseSettings(settings, state);
    const bool show[2] = {showEye0, showEye1};
    for (int eye = 0; eye < 2; ++eye) {
        if (!show[eye]) continue;
        // Each shown eye is appended below the heading row, with its ratio written like "180%".
        const int row = cells.RowCount();
        cells.SetCell(0, row, state.eyeNames[eye]);
        cells.SetCell(1, row, FormatGeneral(state.troughTime[eye]));
        cells.SetCell(2, row, FormatGeneral(state.troughAmplitude[eye]));
        cells.SetCell(3, row, FormatGeneral(state.peakTime[eye]));
        cells.SetCell(4, row, FormatGeneral(state.peakAmplitude[eye]));
        cells.SetCell(5, row, QStringLiteral("%1%").arg(EogArdenRatio(state, eye)));
    }
}

void EogSetup(const TTESTCLASS& test, TEogAnalysis& state, const QString& settings, double degrees) {
    // This angle only survives when the settings are empty: parsing a non-empty text always sets
    // degrees, to 30 when the field is absent.
    state.degrees = degrees > 0 ? degrees : 30;
    EogParseSettings(settings, state);
    EogLocate(test, state);
    for (int eye = 0; eye < 2; ++eye) {
        // An eye with no stored name takes the name from its dark channel's Eye.
        if (state.eyeNames[eye].isEmpty()) state.eyeNames[eye] = EogEyeName(test, state, eye);
        for (int phase = 0; phase < 2; ++phase) EogFitCurve(test, state, eye, phase);
    }
}

QString EogReportSettings(const TTESTCLASS& test) {
    // Stored settings are returned as they are; only a test with none and at least two steps gets
    // a freshly fitted setup.
    if (!test.AnalysisSettings.isEmpty() || test.StepCount() < 2) return test.AnalysisSettings;
    TEogAnalysis state;
    EogSetup(test, state, QString(), test.AnalysisValue);
    return EogSettingsText(state);
}

QString EogTimesNote() {
    return QStringLiteral("DP and LP mins count from the first dark result, not from the light onset.");
}

void EogReportTable(const TTESTCLASS& test, TCELLS& cells, bool showEye0, bool showEye1) {
    EogResultsTable(EogReportSettings(test), cells, showEye0, showEye1);
    if (test.StepCount() < 2) return;
    TEogAnalysis state;
    EogLocate(test, state);
    const bool show[2] = {showEye0, showEye1};
    int row = 1;
    for (int eye = 0; eye < 2; ++eye) {
        if (!show[eye]) continue;
        for (int phase = 0; phase < 2; ++phase) {
            // Phases with no results are overwritten with "none". Shown eyes are counted from row
            // 1, the order in which EogResultsTable appends them below its heading row.
            if (EogPhaseRecorded(test, state, eye, phase)) continue;
            cells.SetCell(1 + phase * 2, row, QStringLiteral("none"));
            cells.SetCell(2 + phase * 2, row, QStringLiteral("none"));
            cells.SetCell(5, row, QStringLiteral("none"));
        }
        ++row;
    }
}

TEogRanges EogChartRanges(const TTESTCLASS& test, const TEogAnalysis& state, int eye) {
    TEogRanges r;
    const auto dark = EogPoints(test, state, eye, TEogAnalysis::kDark);
    const auto light = EogPoints(test, state, eye, TEogAnalysis::kLight);
    r.xMin = 0;
    // The x axis spans 0 to one minute past the last light point, or 0 to 30 with no light points,
    // and is at least one minute wide.
    r.xMax = light.empty() ? 30 : light.back().x + 1;
    if (r.xMax < r.xMin + 1) r.xMax = r.xMin + 1;
    double low = std::numeric_limits<double>::max(), high = std::numeric_limits<double>::lowest();
    for (const auto* points : {&dark, &light})
        for (const TEogPoint& p : *points)
            if (p.enabled) {
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
    // With no enabled points both bounds are 0. A span under 1 is widened to 1 and then padded by
    // 10%; for example, y from 0.02 to 0.05 gives -0.08 to 1.122.
    if (low > high) low = high = 0;
    if (high < low + 1) high = low + 1;
    const double margin = (high - low) * 0.1;
    r.yMin = low - margin;
    r.yMax = high + margin;
    return r;
}
