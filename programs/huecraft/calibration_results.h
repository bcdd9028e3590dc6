#pragma once

#include "core/color_matrix.h"
#include "hardware/calibration_record.h"

#include <cstdint>
#include <vector>

// What a calibration run measures and what Huecraft derives from it: the
// tables of readings, the record's fields by name, and the arithmetic that
// turns readings into the calibration record (without any screen).

// Indexes of the tables.
enum : int { kPhotopic = 0, kScotopic = 1, kNoFilter = 2 };  // photometer set-ups (filters 0 and 1)
enum : int { kBright = 0, kDim = 1, kLow = 2 };              // LED rings
enum : int { kRed = 0, kGreen = 1, kBlue = 2, kAmber = 3 };
enum : int { kLoAdc = 0, kHiAdc = 1, kTime = 2 };  // xenon modes
// The adaptometer readings of a set-up, in this order.
enum : int { kWhiteBright = 0, kWhiteDim = 1, kBlueBright = 2, kBlueDim = 3 };

constexpr int kXenonPoints = 24;
constexpr int kXenonSlots = 64;
// The drive counts of a xenon curve, 64000 down to 100.
extern const int kXenonCounts[kXenonPoints];

struct THuecraftTables {
    // cd/m2 after the set-up's dark reading, [set-up][ring][colour].
    double LedReadings[3][3][4] = {};
    // The head's own light-sensor count per colour.
    int32_t InternalCounts[4] = {};
    // [set-up][white bright, white dim, blue bright, blue dim].
    double AdaptometerReadings[3][4] = {};
    // Typed S2000 lux, [ring bright/dim][colour].
    double S2000Lux[2][4] = {};
    // cd.s/m2 per flash, [set-up][ring bright/dim][mode][point].
    double XenonReadings[3][2][3][kXenonSlots] = {};
    // The luminances the fits use, [filter][ring][mode][point].
    double XenonValues[2][2][3][kXenonSlots] = {};
    bool XenonExcluded[2][2][3][kXenonSlots] = {};

    // The LED raw readings, internal counts, adaptometer readings and S2000
    // entries.
    void ClearLeds();
    // The xenon readings, derived values and exclusion marks.
    void ClearXenon();
};

// ---- the record's fields ----------------------------------------------------------

// A value of a field of four colours (reals at `offset`, red first).
inline double ColourValue(const TCalibrationRecord& r, int offset, int colour) { return r.Real(offset + 8 * colour); }
inline void SetColourValue(TCalibrationRecord& r, int offset, int colour, double v) {
    r.SetReal(offset + 8 * colour, v);
}

// The record block of a xenon filter (0 photopic, 1 scotopic) and ring.
int XenonBlock(int filter, int ring);

// Fields of a xenon block.
double XenonMin(const TCalibrationRecord& r, int block, int mode);
double XenonMax(const TCalibrationRecord& r, int block, int mode);
void SetXenonMin(TCalibrationRecord& r, int block, int mode, double v);
void SetXenonMax(TCalibrationRecord& r, int block, int mode, double v);
int32_t XenonTerms(const TCalibrationRecord& r, int block, int mode);
void SetXenonTerms(TCalibrationRecord& r, int block, int mode, int32_t v);
// Term k (0 = T1) of a mode.
double XenonTerm(const TCalibrationRecord& r, int block, int mode, int k);
void SetXenonTerm(TCalibrationRecord& r, int block, int mode, int k, double v);

// ---- resets ----------------------------------------------------------------------

// The record's defaults of a reset that does not keep the record: with
// `leds` the counts, flashes, intensity, power limit and chromaticities,
// with `xenon` the term counts and the tubes.
void SetRecordDefaults(TCalibrationRecord& r, bool leds, bool xenon);

// ---- LED results -------------------------------------------------------------------

// The LED half of the results: readings to values, luminances, counts,
// S2000 entries and adaptometer (then the caller computes the luminances).
void ComputeLedResults(TCalibrationRecord& r, const THuecraftTables& t);
// Full-drive luminances of the bright and dim rings from the IL1700
// readings, or from the S2000 lux scaled by the IL1700's green reading; a
// colour without S2000 lux keeps its IL1700 luminance. The readings count
// with the five digits the screen and the file keep of them. A count below
// 1 counts as 1.
void ComputeLedLuminances(TCalibrationRecord& r, bool useS2000);
// A reading of the LED page (its field offset and colour) that luminances
// are computed from.
struct TLuminanceSource {
    int offset;
    int colour;
};
// The readings the photopic luminance of `colour` on the ring `block`
// (MatrixB bright, MatrixD dim) is computed from by ComputeLedLuminances:
// the IL1700's reading of the colour; with `useS2000`, where the S2000 has
// a reading of the colour and the IL1700 and the S2000 one of green, the
// S2000's reading of the colour and the two green readings.
std::vector<TLuminanceSource> LuminanceSources(const TCalibrationRecord& r, int block, int colour, bool useS2000);
// The S2000's relative output of a colour against the IL1700's (1 for
// green), 0 without the readings.
double S2000Ratio(const TCalibrationRecord& r, int colour);
// Whether the stored luminances came from the S2000: those of a record
// the program computed are given again, as its calibration file keeps them,
// only by the S2000's computation; otherwise any colour and ring whose
// S2000 lux gives a luminance of its own holds one off the IL1700's.
bool LuminancesUseS2000(const TCalibrationRecord& r);
// The six colour matrices [filter][ring bright, dim, low] of the record.
void BuildColourMatrices(const TCalibrationRecord& r, TCOLORMATRIX matrices[2][3]);

// Whether the photopic and scotopic set-ups read too alike (the scotopic
// factor not set on the meter).
bool LedSetupsTooSimilar(const THuecraftTables& t);
bool XenonSetupsTooSimilar(const THuecraftTables& t);

// ---- xenon -------------------------------------------------------------------------

// The xenon half of the results: the luminances the fits use.
void ComputeXenonValues(THuecraftTables& t);
// Ranges, fits and luminance of a block after a run.
void SetXenonBlockFromRun(TCalibrationRecord& r, const THuecraftTables& t, int filter, int ring);
// Least-squares fit of count on luminance over the points not excluded;
// the first terms are 0 when the fit cannot be made (two or fewer positive
// luminances, a term count outside 1..11, fewer distinct points than terms).
void FitXenonCurve(TCalibrationRecord& r, const THuecraftTables& t, int filter, int ring, int mode);
// T1 + T2 L + ... + T6 L^5 of a mode.
double EvaluateXenonCurve(const TCalibrationRecord& r, int block, int mode, double luminance);

// The identity of a point on the xenon graph, and back.
uint32_t PackPointId(int filter, int ring, int mode, int point, int flag);
struct TPointId {
    int filter = 0;
    int ring = 0;
    int mode = 0;
    int point = 0;
    int flag = 0;
};
TPointId UnpackPointId(uint32_t id);
