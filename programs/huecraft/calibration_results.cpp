#include "programs/huecraft/calibration_results.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "core/poly_fit.h"
#include "hardware/calibration_file.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace CO = CalibrationOffset;

const int kXenonCounts[kXenonPoints] = {64000, 50000, 40000, 30000, 20000, 10000, 9000, 8000,
                                        7000,  6000,  5000,  4000,  3000,  2000,  1000, 900,
                                        800,   700,   600,   500,   400,   300,   200,  100};

void THuecraftTables::ClearLeds() {
    std::fill(&LedReadings[0][0][0], &LedReadings[0][0][0] + 3 * 3 * 4, 0.0);
    std::fill(InternalCounts, InternalCounts + 4, 0);
    std::fill(&AdaptometerReadings[0][0], &AdaptometerReadings[0][0] + 3 * 4, 0.0);
    std::fill(&S2000Lux[0][0], &S2000Lux[0][0] + 2 * 4, 0.0);
}

void THuecraftTables::ClearXenon() {
    std::fill(&XenonReadings[0][0][0][0], &XenonReadings[0][0][0][0] + 3 * 2 * 3 * kXenonSlots, 0.0);
    std::fill(&XenonValues[0][0][0][0], &XenonValues[0][0][0][0] + 2 * 2 * 3 * kXenonSlots, 0.0);
    std::fill(&XenonExcluded[0][0][0][0], &XenonExcluded[0][0][0][0] + 2 * 2 * 3 * kXenonSlots, false);
}

// ---- xenon block fields ------------------------------------------------------------

int XenonBlock(int filter, int ring) {
    if (filter == kPhotopic) return ring == kBright ? CO::XenonBPhotopic : CO::XenonDPhotopic;
    return ring == kBright ? CO::XenonBScotopic : CO::XenonDScotopic;
}

double XenonMin(const TCalibrationRecord& r, int block, int mode) { return r.XenonMin(block, mode); }
double XenonMax(const TCalibrationRecord& r, int block, int mode) { return r.XenonMax(block, mode); }
void SetXenonMin(TCalibrationRecord& r, int block, int mode, double v) {
    r.SetReal(block + CO::XenonRange + 16 * mode, v);
}
void SetXenonMax(TCalibrationRecord& r, int block, int mode, double v) {
    r.SetReal(block + CO::XenonRange + 16 * mode + 8, v);
}
int32_t XenonTerms(const TCalibrationRecord& r, int block, int mode) { return r.XenonTerms(block, mode); }
void SetXenonTerms(TCalibrationRecord& r, int block, int mode, int32_t v) {
    r.SetInt(block + CO::XenonTerms + 4 * mode, v);
}
double XenonTerm(const TCalibrationRecord& r, int block, int mode, int k) {
    return r.XenonCoefficient(block, mode, k);
}
void SetXenonTerm(TCalibrationRecord& r, int block, int mode, int k, double v) {
    r.SetXenonCoefficient(block, mode, k, v);
}

// ---- resets ------------------------------------------------------------------------

void SetRecordDefaults(TCalibrationRecord& r, bool leds, bool xenon) {
    if (leds) {
        r.SetInt(CO::PhotopicBrightCounts, 100);
        r.SetInt(CO::PhotopicDimCounts, 64000);
        r.SetInt(CO::ScotopicBrightCounts, 100);
        r.SetInt(CO::ScotopicDimCounts, 64000);
        r.SetInt(CO::LightFlashes, 10);
        r.SetInt(CO::Intensity, 64000);
        r.SetInt(CO::PowerLimits, 10);
        // x, y of red, green, blue, amber: bright ring, then dim ring.
        static const double chromaticity[2][4][2] = {
            {{0.694, 0.304}, {0.137, 0.669}, {0.13, 0.069}, {0.587, 0.41}},
            {{0.7, 0.3}, {0.155, 0.718}, {0.128, 0.073}, {0.598, 0.401}},
        };
        for (int c = 0; c < 4; ++c) {
            r.SetMatrix(CO::MatrixB, CO::MatrixX, c, chromaticity[0][c][0]);
            r.SetMatrix(CO::MatrixB, CO::MatrixY, c, chromaticity[0][c][1]);
            r.SetMatrix(CO::MatrixD, CO::MatrixX, c, chromaticity[1][c][0]);
            r.SetMatrix(CO::MatrixD, CO::MatrixY, c, chromaticity[1][c][1]);
        }
    }
    if (xenon) {
        for (int f = 0; f < 2; ++f)
            for (int ring = 0; ring < 2; ++ring)
                for (int m = 0; m < 3; ++m) SetXenonTerms(r, XenonBlock(f, ring), m, 4);
        r.SetInt(CO::TubesInstalled, 2);
    }
}

// ---- LED results -----------------------------------------------------------------------

namespace {
// A measurement count as a divisor: below 1 it counts as 1, so no reading
// turns into an infinite luminance.
double Counts(const TCalibrationRecord& r, int offset) { return std::max<double>(r.Int(offset), 1); }

// A reading as the screen and the calibration file keep it: five
// significant digits. Luminances computed from it come out the same when
// they are computed again from the screen or from the file.
double Kept(double v) { return TextToFloatDef(FormatGeneral(v, 5), 0); }
double KeptColourValue(const TCalibrationRecord& r, int offset, int colour) {
    return Kept(ColourValue(r, offset, colour));
}
}  // namespace

void ComputeLedResults(TCalibrationRecord& r, const THuecraftTables& t) {
    const auto& L = t.LedReadings;
    for (int c = 0; c < 4; ++c) {
        SetColourValue(r, CO::PhotopicBrightValues, c, L[kPhotopic][kBright][c]);
        SetColourValue(r, CO::PhotopicDimValues, c, L[kPhotopic][kDim][c]);
        r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, c,
                    L[kPhotopic][kBright][c] * 64000 / Counts(r, CO::PhotopicBrightCounts));
        r.SetMatrix(CO::MatrixB, CO::MatrixScotopic, c,
                    L[kScotopic][kBright][c] * 64000 / Counts(r, CO::ScotopicBrightCounts));
        // The dim ring is measured at full drive and stored as read.
        r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, c, L[kPhotopic][kDim][c]);
        r.SetMatrix(CO::MatrixD, CO::MatrixScotopic, c, L[kScotopic][kDim][c]);
        // The low range against the dim ring, as the bare sensor sees both.
        const double noFilterDim = L[kNoFilter][kDim][c];
        const double lowRatio = noFilterDim > 0 ? L[kNoFilter][kLow][c] / noFilterDim : 0;
        r.SetMatrix(CO::MatrixL, CO::MatrixPhotopic, c, noFilterDim > 0 ? L[kPhotopic][kDim][c] * lowRatio : 0);
        r.SetMatrix(CO::MatrixL, CO::MatrixScotopic, c, noFilterDim > 0 ? L[kScotopic][kDim][c] * lowRatio : 0);
        r.SetInt(CO::LightReading + 4 * c, t.InternalCounts[c]);
        SetColourValue(r, CO::S2000PhotopicBright, c, t.S2000Lux[kBright][c]);
        SetColourValue(r, CO::S2000PhotopicDim, c, t.S2000Lux[kDim][c]);
    }
    // The adaptometer's dim lights from the bright ones, by their ratio
    // without a filter.
    const auto& A = t.AdaptometerReadings;
    for (int light = 0; light < 2; ++light) {
        const int bright = light == 0 ? kWhiteBright : kBlueBright;
        const int dim = light == 0 ? kWhiteDim : kBlueDim;
        const double b = A[kPhotopic][bright];
        const double ratio = A[kNoFilter][bright] > 0 ? A[kNoFilter][dim] / A[kNoFilter][bright] : 0;
        r.SetReal(CO::DarkAdaptometerBright + 8 * light, b);
        r.SetReal(CO::DarkAdaptometerDim + 8 * light, b * ratio);
    }
}

void ComputeLedLuminances(TCalibrationRecord& r, bool useS2000) {
    const double bc = Counts(r, CO::PhotopicBrightCounts);
    const double dc = Counts(r, CO::PhotopicDimCounts);
    for (int c = 0; c < 4; ++c) {
        r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, c, KeptColourValue(r, CO::PhotopicBrightValues, c) * 64000 / bc);
        r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, c, KeptColourValue(r, CO::PhotopicDimValues, c) * 64000 / dc);
    }
    if (!useS2000) return;
    // The IL1700's green reading turns the S2000's lux into cd/m2; the S2000
    // gives the other colours' output against green. A colour without an
    // S2000 reading (none typed, the entry cancelled) keeps its IL1700
    // luminance: a lux of 0 says nothing of its light, and a luminance of 0
    // would drive it at 0.
    const double greenLux = KeptColourValue(r, CO::S2000PhotopicBright, kGreen);
    const double k = greenLux > 0 ? KeptColourValue(r, CO::PhotopicBrightValues, kGreen) / greenLux : 0;
    if (!(k > 0)) return;
    for (int c = 0; c < 4; ++c) {
        const double bright = KeptColourValue(r, CO::S2000PhotopicBright, c);
        const double dim = KeptColourValue(r, CO::S2000PhotopicDim, c);
        if (bright > 0) r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, c, bright * k * 64000 / bc);
        if (dim > 0) r.SetMatrix(CO::MatrixD, CO::MatrixPhotopic, c, dim * k * 64000 / dc);
    }
}

std::vector<TLuminanceSource> LuminanceSources(const TCalibrationRecord& r, int block, int colour, bool useS2000) {
    const bool bright = block == CO::MatrixB;
    if (useS2000) {
        const int lux = bright ? CO::S2000PhotopicBright : CO::S2000PhotopicDim;
        const double greenLux = KeptColourValue(r, CO::S2000PhotopicBright, kGreen);
        const double k = greenLux > 0 ? KeptColourValue(r, CO::PhotopicBrightValues, kGreen) / greenLux : 0;
        if (k > 0 && KeptColourValue(r, lux, colour) > 0) {
            std::vector<TLuminanceSource> sources{{lux, colour}};
            if (lux != CO::S2000PhotopicBright || colour != kGreen) sources.push_back({CO::S2000PhotopicBright, kGreen});
            sources.push_back({CO::PhotopicBrightValues, kGreen});
            return sources;
        }
    }
    return {{bright ? CO::PhotopicBrightValues : CO::PhotopicDimValues, colour}};
}

double S2000Ratio(const TCalibrationRecord& r, int colour) {
    const double greenLux = ColourValue(r, CO::S2000PhotopicBright, kGreen);
    const double value = ColourValue(r, CO::PhotopicBrightValues, colour);
    if (greenLux <= 0 || value <= 0) return 0;
    return (ColourValue(r, CO::S2000PhotopicBright, colour) / greenLux) *
           (ColourValue(r, CO::PhotopicBrightValues, kGreen) / value);
}

namespace {
// Half a unit of the fifth significant digit of a value as a calibration
// file keeps it (0 for 0).
double HalfFifthDigit(double v) {
    v = std::fabs(v);
    if (!(v > 0) || !std::isfinite(v)) return 0;
    return 0.5 * std::pow(10.0, std::floor(std::log10(v)) - 4);
}
}  // namespace

bool LuminancesUseS2000(const TCalibrationRecord& r) {
    // The luminances of the IL1700 alone and those of the S2000: the entries
    // they differ in are those an S2000 reading rules (a colour and ring with
    // S2000 lux, green's bright one excepted, which is the IL1700's either
    // way).
    TCalibrationRecord il1700 = r;
    ComputeLedLuminances(il1700, false);
    TCalibrationRecord s2000 = r;
    ComputeLedLuminances(s2000, true);
    // A record this program computed: the way that gives its luminances
    // again as its file keeps them, so that computing them once more (and
    // saving) changes nothing. Where both do, nothing came from the S2000
    // that the IL1700 does not give as well.
    const QStringList kept = CalibrationFileLines(r);
    const bool fromIl1700 = CalibrationFileLines(il1700) == kept;
    const bool fromS2000 = CalibrationFileLines(s2000) == kept;
    if (fromIl1700 || fromS2000) return !fromIl1700;
    // Luminances made otherwise (typed into the file, another program's):
    // any of them stored off the IL1700's value came from the S2000.
    const struct {
        int block;
        int values;
        int counts;
    } rings[] = {{CO::MatrixB, CO::PhotopicBrightValues, CO::PhotopicBrightCounts},
                 {CO::MatrixD, CO::PhotopicDimValues, CO::PhotopicDimCounts}};
    for (const auto& ring : rings) {
        const double scale = 64000 / Counts(r, ring.counts);
        for (int c = 0; c < 4; ++c) {
            const double plain = il1700.Matrix(ring.block, CO::MatrixPhotopic, c);
            if (s2000.Matrix(ring.block, CO::MatrixPhotopic, c) == plain) continue;
            const double luminance = r.Matrix(ring.block, CO::MatrixPhotopic, c);
            // A luminance computed from the IL1700 alone still differs from
            // its reading x scale once both went through the file's five
            // digits: by up to half a unit of the luminance's last digit and
            // the scale times half a unit of the reading's. Only a difference
            // beyond that (and beyond 0.001) came from the S2000.
            const double rounding =
                (HalfFifthDigit(luminance) + scale * HalfFifthDigit(ColourValue(r, ring.values, c))) * (1 + 1e-9);
            if (std::fabs(luminance - plain) >= std::max(0.001, rounding)) return true;
        }
    }
    return false;
}

void BuildColourMatrices(const TCalibrationRecord& r, TCOLORMATRIX matrices[2][3]) {
    // Each matrix: the block that gives its chromaticities and its luminances.
    struct Source {
        int xy;
        int luminance;
    };
    const Source sources[2][3] = {
        {{CO::MatrixB, CO::MatrixB + CO::MatrixPhotopic},
         {CO::MatrixD, CO::MatrixD + CO::MatrixPhotopic},
         {CO::MatrixD, CO::MatrixL + CO::MatrixPhotopic}},
        {{CO::MatrixB, CO::MatrixB + CO::MatrixScotopic},
         {CO::MatrixD, CO::MatrixD + CO::MatrixScotopic},
         {CO::MatrixD, CO::MatrixL + CO::MatrixScotopic}},
    };
    for (int f = 0; f < 2; ++f) {
        for (int ring = 0; ring < 3; ++ring) {
            double x[4], y[4], lum[4];
            for (int c = 0; c < 4; ++c) {
                x[c] = r.Matrix(sources[f][ring].xy, CO::MatrixX, c);
                y[c] = r.Matrix(sources[f][ring].xy, CO::MatrixY, c);
                lum[c] = r.Real(sources[f][ring].luminance + 8 * c);
            }
            SetColorPrimaries(matrices[f][ring], x, y, lum);
        }
    }
}

bool LedSetupsTooSimilar(const THuecraftTables& t) {
    for (int ring = kBright; ring <= kDim; ++ring) {
        for (int c = kRed; c <= kBlue; ++c) {
            const double p = t.LedReadings[kPhotopic][ring][c];
            const double s = t.LedReadings[kScotopic][ring][c];
            if (0.5 * p > std::fabs(p - s)) return true;
        }
    }
    return false;
}

bool XenonSetupsTooSimilar(const THuecraftTables& t) {
    for (int m = 0; m < 3; ++m) {
        const double p = t.XenonReadings[kPhotopic][kBright][m][0];
        const double s = t.XenonReadings[kScotopic][kBright][m][0];
        if (0.5 * p > std::fabs(p - s)) return true;
    }
    return false;
}

// ---- xenon -----------------------------------------------------------------------------

void ComputeXenonValues(THuecraftTables& t) {
    for (int f = 0; f < 2; ++f) {
        for (int m = 0; m < 3; ++m) {
            const double divisor = t.XenonReadings[kNoFilter][kDim][m][0];
            for (int i = 0; i < kXenonSlots; ++i) {
                t.XenonValues[f][kBright][m][i] = t.XenonReadings[f][kBright][m][i];
                // The dim curve is measured whole without a filter and scaled
                // by the filtered reading at full drive.
                t.XenonValues[f][kDim][m][i] =
                    divisor > 0 ? t.XenonReadings[kNoFilter][kDim][m][i] * t.XenonReadings[f][kDim][m][0] / divisor : 0;
            }
        }
    }
}

void SetXenonBlockFromRun(TCalibrationRecord& r, const THuecraftTables& t, int filter, int ring) {
    const int block = XenonBlock(filter, ring);
    const auto& v = t.XenonValues[filter][ring];
    SetXenonMin(r, block, kLoAdc, v[kLoAdc][kXenonPoints - 1]);
    SetXenonMin(r, block, kHiAdc, v[kHiAdc][kXenonPoints - 1]);
    // The Time range starts where the low capacitor's does.
    SetXenonMin(r, block, kTime, v[kLoAdc][kXenonPoints - 1]);
    for (int m = 0; m < 3; ++m) SetXenonMax(r, block, m, v[m][0]);
    for (int m = 0; m < 3; ++m) FitXenonCurve(r, t, filter, ring, m);
    r.SetReal(block + CO::XenonFactor, XenonMax(r, block, kTime));
}

void FitXenonCurve(TCalibrationRecord& r, const THuecraftTables& t, int filter, int ring, int mode) {
    const int block = XenonBlock(filter, ring);
    std::vector<double> x, y;
    int positive = 0;
    for (int i = 0; i < kXenonPoints; ++i) {
        if (t.XenonExcluded[filter][ring][mode][i]) continue;
        const double value = t.XenonValues[filter][ring][mode][i];
        x.push_back(value);
        y.push_back(kXenonCounts[i]);
        if (value > 0) ++positive;
    }
    const int terms = XenonTerms(r, block, mode);
    double coefficients[CO::XenonMaxTerms] = {};
    const int used = std::clamp(terms, 0, CO::XenonMaxTerms);
    const int distinct = static_cast<int>(std::set<double>(x.begin(), x.end()).size());
    // A fit that cannot be made leaves the terms 0, as too few points do.
    if (positive > 2 && terms >= 1 && terms <= CO::XenonMaxTerms && distinct >= terms) {
        try {
            bool error = false;
            double fitValue = 0;
            PolyFit(x.data(), y.data(), static_cast<int>(x.size()), terms, coefficients, error, fitValue);
        } catch (const std::exception&) {
            std::fill(coefficients, coefficients + CO::XenonMaxTerms, 0.0);
        }
    }
    for (int k = 0; k < used; ++k) SetXenonTerm(r, block, mode, k, coefficients[k]);
}

double EvaluateXenonCurve(const TCalibrationRecord& r, int block, int mode, double luminance) {
    double sum = 0;
    double power = 1;
    for (int k = 0; k < 6; ++k) {
        sum += XenonTerm(r, block, mode, k) * power;
        power *= luminance;
    }
    return sum;
}

uint32_t PackPointId(int filter, int ring, int mode, int point, int flag) {
    uint32_t id = 0;
    if (filter == kScotopic) id |= 1u;
    if (ring == kDim) id |= 2u;
    if (mode == kHiAdc) id |= 4u;
    if (mode == kTime) id |= 8u;
    if (flag == 1) id |= 0x100u;
    id |= static_cast<uint32_t>(point % 8) << 9;
    id |= static_cast<uint32_t>((point / 8) % 8) << 16;
    return id;
}

TPointId UnpackPointId(uint32_t id) {
    TPointId p;
    p.filter = (id & 1u) ? kScotopic : kPhotopic;
    p.ring = (id & 2u) ? kDim : kBright;
    p.mode = (id & 4u) ? kHiAdc : (id & 8u) ? kTime : kLoAdc;
    p.point = static_cast<int>((id >> 9) & 7u) + 8 * static_cast<int>((id >> 16) & 7u);
    p.flag = (id & 0x100u) ? 1 : 0;
    return p;
}
