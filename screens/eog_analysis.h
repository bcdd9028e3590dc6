#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class TCELLS;
class TTESTCLASS;

// The state of one EOG analysis: for two eyes the display flags, the curve
// orders and coefficients of the dark and light phase, the trough and the
// peak, and the eye names; the angle of eye movement and the chart options;
// and where in the test the two phases and the two eyes are. Each caller
// (the analysis window, a printed page, an export) keeps its own.
struct TEogAnalysis {
    enum Flag { kCurves = 0, kRawData = 1, kMarkers = 2, kErrorBars = 3, kAutoPlace = 4 };
    enum Phase { kDark = 0, kLight = 1 };
    static constexpr int kMaxTerms = 20;

    std::array<std::array<bool, 5>, 2> flags{};
    std::array<std::array<int32_t, 2>, 2> orders{};
    std::array<std::array<std::array<double, kMaxTerms + 1>, 2>, 2> coefficients{};
    std::array<double, 2> troughTime{}, troughAmplitude{}, peakTime{}, peakAmplitude{};
    std::array<QString, 2> eyeNames;
    double degrees = 30;
    bool zeroY = false;
    bool linkScaling = false;
    int32_t darkStep = 0;
    int32_t lightStep = 1;
    std::array<int32_t, 2> eyeChannels{0, 1};

    TEogAnalysis();
    // The defaults of an empty settings text (degrees unchanged).
    void Reset();
    int32_t PhaseStep(int phase) const { return phase == kDark ? darkStep : lightStep; }
};

// One data point of an eye and phase: minutes from the first dark result,
// amplitude and error in µV per degree, and whether it takes part in the fit.
struct TEogPoint {
    double x = 0;
    double y = 0;
    double error = 0;
    bool enabled = false;
};

// Minutes of the time-of-day part of the difference of two date-times
// (hours * 60 + minutes + seconds / 60).
double MinutesBetween(double later, double earlier);

// Reads the 20-field settings text into the state; the empty text resets it.
void EogParseSettings(const QString& text, TEogAnalysis& state);
// The settings text of the state.
QString EogSettingsText(const TEogAnalysis& state);

// Steps and channels of the test: dark and light steps 0 and 1 (1 and 2 with
// more than two steps), eye channels 0 and 1 (0 and 2 with more than two
// channels). Raises ETAMRIXERROR "Not enough steps for EOG analysis" for a
// test of fewer than two steps.
void EogLocate(const TTESTCLASS& test, TEogAnalysis& state);

// The complete set-up of an analysis on a test: degrees (the given value,
// 30 when not above 0; the text's own value wins when it is not empty), the
// settings text, the steps and channels (raises for fewer than two steps),
// the eye names where the text has none, and the four curves fitted.
void EogSetup(const TTESTCLASS& test, TEogAnalysis& state, const QString& settings, double degrees);

// The points of an eye and phase in result order; anything that cannot be
// read is 0 and not enabled.
std::vector<TEogPoint> EogPoints(const TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase);
// Excludes (or enables again) point i of an eye and phase.
void EogEnablePoint(TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase, int i, bool enabled);
// The eye name of an eye's channel in the dark step; empty when missing.
QString EogEyeName(const TTESTCLASS& test, const TEogAnalysis& state, int eye);
// Whether both phases' steps have been run (each has a first run time).
bool EogLightOnsetKnown(const TTESTCLASS& test, const TEogAnalysis& state);
// Minutes from the dark step's first run to the light step's; 0 while
// either step has never been run.
double EogLightOnset(const TTESTCLASS& test, const TEogAnalysis& state);
// Whether an eye's channel holds any result in the step of a phase: a phase
// never recorded has no trough or peak to show.
bool EogPhaseRecorded(const TTESTCLASS& test, const TEogAnalysis& state, int eye, int phase);

// The fitted curve of an eye and phase at x.
double EogCurveValue(const TEogAnalysis& state, int eye, int phase, double x);
// Fits the polynomial of an eye and phase to its enabled points and, with
// auto place, puts the trough (dark) or the peak (light) on the curve. With
// fewer than two enabled points nothing changes; with fewer enabled points
// than terms, as many terms as points are fitted.
void EogFitCurve(const TTESTCLASS& test, TEogAnalysis& state, int eye, int phase);
// Places the extreme of a phase on its fitted curve.
void EogPlaceExtreme(const TTESTCLASS& test, TEogAnalysis& state, int eye, int phase);
// Peak / trough amplitude * 100, rounded, of the amplitudes as the settings
// text keeps them; 0 when the kept trough is not above 0.
int32_t EogArdenRatio(const TEogAnalysis& state, int eye);

// The header row and one row per eye asked for, from the values stored in
// the settings text (nothing is fitted).
void EogResultsTable(const QString& settings, TCELLS& cells, bool showEye0, bool showEye1);

// The analysis settings a report or an export shows: the stored text, or,
// for a test never analysed, the text of the analysis as the window first
// shows it (curves fitted, eye names from the channels). A test of fewer
// than two steps keeps its stored text.
QString EogReportSettings(const TTESTCLASS& test);
// The line under the printed and exported results table: its times (DP
// and LP mins) count from the first dark result, whereas the analysis
// window counts LP from the light onset.
QString EogTimesNote();

// EogResultsTable on the report settings of the test; the cells of a phase
// that an eye never recorded (and its Arden ratio) say "none".
void EogReportTable(const TTESTCLASS& test, TCELLS& cells, bool showEye0, bool showEye1);

// Chart ranges of an eye: X from 0 to the last light point + 1, Y over the
// enabled points, widened by 10 % at both ends.
struct TEogRanges {
    double xMin = 0, xMax = 30, yMin = 0, yMax = 1;
};
TEogRanges EogChartRanges(const TTESTCLASS& test, const TEogAnalysis& state, int eye);
