/*
 * Converts colours between the drive values of a display's three primaries (plus an optional
 * fourth) and the CIE xyY, u'v', cone, cone-chroma and HSV spaces. BuildColorMatrix must fill a
 * TCOLORMATRIX first: it turns each primary's chromaticity and luminance into the RGB-to-XYZ
 * matrix, then derives its inverse and the cone matrices. ConvertColor takes every colour along
 * one path: ToDrive maps the input space to drives, RangeCheck flags and trims them, Normalise
 * optionally scales them, and FromDrive maps them to the output space. A Drive record carries the
 * four drives and a black flag between these steps, so a zero luminance survives the trip.
 */
#include "core/color_matrix.h"

#include <algorithm>
#include <cmath>

namespace {

// Smith-Pokorny cone fundamentals in Judd-Vos XYZ: rows S, M, L.
constexpr TMatrix3 kConeFromXyz = {{
    {0.0, 0.0, 0.01608},
    {-0.15514, 0.45684, 0.03286},
    {0.15514, 0.54312, -0.03286},
}};

// Stand-ins for missing primaries: x, y, relative luminance.
constexpr double kDefaultPrimary[3][3] = {{0.64, 0.33, 1e-9}, {0.29, 0.60, 1e-9}, {0.15, 0.06, 1e-8}};

// A determinant below this share of the product of the column lengths comes
// from primaries that lie on one line in the chromaticity diagram.
constexpr double kDegenerate = 1e-10;

// A negative drive within this share of the largest drive is rounding, not
// a colour outside the gamut.
constexpr double kGamutRounding = 1e-6;

// Four drives, c[3] being the fourth primary's, plus black: set when the luminance was zero or the
// conversion normalises, so FromDrive reports luminance 0 although the drives were computed from a
// small nonzero one; Normalise clears it again.
struct Drive {
    TColor c{};
    bool black = false;
};

// Returns the luminance relative to maxLuminance, e.g. 30 with a maximum of 120 gives 0.25. Zero
// luminance or a normalised conversion gives 0.001 and sets black instead, so the chromaticity
// still yields nonzero drives whose ratios keep the colour.
double TreatLuminance(const TCOLORMATRIX& m, double luminance, bool normalise, bool& black) {
    if (luminance == 0 || normalise) {
        black = true;
        return 0.001;
    }
    return luminance / m.maxLuminance;
}

// S, M, L become drives through coneToRgb; a singular matrix fails and leaves the zero drives that
// ToDrive set.
int ConeToDrive(const TCOLORMATRIX& m, const TVector3& sml, Drive& d) {
    if (m.singular != 0) return COLOR_FAILED;
    const TVector3 rgb = MatrixTimesVector3(m.coneToRgb, sml);
    d.c[0] = rgb[0];
    d.c[1] = rgb[1];
    d.c[2] = rgb[2];
    return 0;
}

int XyYToDrive(const TCOLORMATRIX& m, double x, double y, double luminance, bool normalise, Drive& d) {
    // Both x and y must lie within 0.001 of the fourth primary's; the drive is then luminance over
    // fourthLuminance (0 when that is not positive) and the RGB drives stay 0.
    if (std::fabs(x - m.fourthX) <= 0.001 && std::fabs(y - m.fourthY) <= 0.001) {
        // The fourth primary alone makes this colour.
        d.c[3] = m.fourthLuminance > 0 ? luminance / m.fourthLuminance : 0;
        d.black = d.c[3] == 0;
        return 0;
    }
    const double Y = TreatLuminance(m, luminance, normalise, d.black);
    // Checked after TreatLuminance, so black is already recorded when y is 0 or the matrix is
    // singular.
    if (y == 0) return COLOR_FAILED;
    if (m.singular != 0) return COLOR_FAILED;
    // xyY to XYZ: X = xY/y, Z = (1-x-y)Y/y; x 0.3, y 0.3, Y 0.5 gives X 0.5 and Z about 0.667.
    const TVector3 xyz = {x * Y / y, Y, (1 - x - y) * Y / y};
    const TVector3 rgb = MatrixTimesVector3(m.xyzToRgb, xyz);
    d.c[0] = rgb[0];
    d.c[1] = rgb[1];
    d.c[2] = rgb[2];
    return 0;
}

// Hue is read in 60-degree sectors: hue 90, saturation 1, value 1 gives h 1.5, sector 1, f 0.5, so
// R 0.5, G 1, B 0. Any hue of 360 or more is read as hue 0; a negative hue falls into no sector
// and leaves all three drives 0.
void HsvToDrive(const TColor& in, Drive& d) {
    double h = in[0] / 60;
    if (h >= 6) h = 0;
    const double i = std::trunc(h);
    const double f = h - i;
    const double sat = in[1], val = in[2];
    const double p = (1 - sat) * val;
    const double q = (1 - sat * f) * val;
    const double t = (1 - (1 - f) * sat) * val;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(i)) {
        case 0: r = val, g = t, b = p; break;
        case 1: r = q, g = val, b = p; break;
        case 2: r = p, g = val, b = t; break;
        case 3: r = p, g = q, b = val; break;
        case 4: r = t, g = p, b = val; break;
        case 5: r = val, g = p, b = q; break;
        default: break;
    }
    d.c[0] = r;
    d.c[1] = g;
    d.c[2] = b;
}

// Resets d, then maps the input space to drives; COLOR_DRIVE, COLOR_RGB and any unknown code take
// the four values as drives unchanged. c[3] comes from the input only for those codes and for an
// xyY colour at the fourth primary.
int ToDrive(const TCOLORMATRIX& m, int code, const TColor& in, bool normalise, Drive& d) {
    d = Drive{};
    switch (code) {
        case COLOR_CIE_XYY:
            return XyYToDrive(m, in[0], in[1], in[2], normalise, d);
        case COLOR_CIE_UV: {
            const double u = in[0], v = in[1];
            // u'v' to xy with both parts scaled by 3/4: x = (27u/4)/den, y = 3v/den. u' 0.2, v'
            // 0.5 gives den 3.9, x about 0.346, y about 0.385.
            const double den = 9 * u / 2 - 12 * v + 9;
            if (den == 0) {
                bool black = false;
                // Called only for its effect on black, which is kept even though the conversion
                // fails.
                TreatLuminance(m, in[2], normalise, black);
                d.black = black;
                return COLOR_FAILED;
            }
            return XyYToDrive(m, (27 * u / 4) / den, 3 * v / den, in[2], normalise, d);
        }
        case COLOR_CONE_CHROMA: {
            const double lum = TreatLuminance(m, in[2], normalise, d.black);
            // S = c0·lum, M = c1·lum, L = (1-c1)·lum, so M + L equals the luminance, which
            // FromDrive reads back as M + L.
            return ConeToDrive(m, {in[0] * lum, in[1] * lum, (1 - in[1]) * lum}, d);
        }
        case COLOR_CONE:
            return ConeToDrive(m, {in[0], in[1], in[2]}, d);
        case COLOR_HSV:
            HsvToDrive(in, d);
            return 0;
        default:
            d.c = in;
            return 0;
    }
}

// Flags any drive above 1.0001 as COLOR_ABOVE_ONE. A drive below minimumDrive is set to 0 when it
// is at most 0.000001; with minimumDrive at 0 or above that takes in every negative drive, so
// colours outside the gamut raise no flag, and only a positive drive under minimumDrive raises
// COLOR_BELOW_MIN. All four drives are checked.
int RangeCheck(const TCOLORMATRIX& m, TColor& c) {
    int flags = 0;
    for (double& v : c) {
        if (v > 1 + 0.0001) flags |= COLOR_ABOVE_ONE;
        if (v < m.minimumDrive) {
            if (v <= 0.000001)
                v = 0;
            else
                flags |= COLOR_BELOW_MIN;
        }
    }
    return flags;
}

// A positive fourth drive is set to 1 and the RGB drives are left as they are. Otherwise the
// largest positive drive becomes 1 and the others scale with it: (0.2, 0.5, 0.1) becomes (0.4, 1,
// 0.2); without a positive drive the result is (1, 1, 1).
void Normalise(Drive& d) {
    TColor& c = d.c;
    if (c[3] > 0) {
        c[3] = 1;
    } else {
        int largest = -1;
        for (int i = 0; i < 3; ++i)
            if (c[i] > 0 && (largest < 0 || c[i] > c[largest])) largest = i;
        if (largest < 0) {
            c[0] = c[1] = c[2] = 1;
        } else {
            const double top = c[largest];
            for (int i = 0; i < 3; ++i) c[i] = i == largest ? 1 : c[i] / top;
        }
    }
    d.black = false;
}

// x, y and relative Y of three drive values (the fourth primary aside).
int DriveToXyY(const TCOLORMATRIX& m, const TColor& c, double& x, double& y, double& Y) {
    // All-zero drives take the chromaticity of full drive on all three primaries, with Y 0.
    const bool dark = c[0] == 0 && c[1] == 0 && c[2] == 0;
    const TVector3 rgb = dark ? TVector3{1, 1, 1} : TVector3{c[0], c[1], c[2]};
    const TVector3 xyz = MatrixTimesVector3(m.rgbToXyz, rgb);
    const double s = xyz[0] + xyz[1] + xyz[2];
    x = y = Y = 0;
    if (s == 0) return COLOR_FAILED;
    x = xyz[0] / s;
    y = xyz[1] / s;
    Y = dark ? 0 : xyz[1];
    return 0;
}

// r starts with the fourth drive in its last place, so every output space but a black default one
// carries it through.
int FromDrive(const TCOLORMATRIX& m, int code, const Drive& d, TColor& out) {
    const TColor& c = d.c;
    TColor r = {0, 0, 0, c[3]};
    int flags = 0;
    switch (code) {
        case COLOR_CIE_XYY:
            // With no fourth drive, x and y come from the RGB drives and the relative Y is scaled
            // back to absolute luminance; otherwise the colour is the fourth primary's, with its
            // luminance times the drive.
            if (c[3] == 0) {
                double Y = 0;
                flags = DriveToXyY(m, c, r[0], r[1], Y);
                r[2] = Y * m.maxLuminance;
            } else {
                r[0] = m.fourthX;
                r[1] = m.fourthY;
                r[2] = m.fourthLuminance * c[3];
            }
            if (d.black) r[2] = 0;
            break;
        case COLOR_CIE_UV: {
            double x = 0, y = 0, Y = 0;
            flags = DriveToXyY(m, c, x, y, Y);
            // xy to u'v' with den = -2x + 12y + 3: x = y = 1/3 gives den about 6.33, u' about
            // 0.211, v' about 0.474.
            const double den = -2 * x + 12 * y + 3;
            if (flags == 0 && den != 0) {
                r[0] = 4 * x / den;
                r[1] = 9 * y / den;
                r[2] = d.black ? 0 : Y * m.maxLuminance;
            } else {
                flags |= COLOR_FAILED;
            }
            break;
        }
        case COLOR_CONE_CHROMA: {
            const TVector3 sml = MatrixTimesVector3(m.rgbToCone, {c[0], c[1], c[2]});
            // Luminance is read as M + L relative to full drive, the inverse of ToDrive's
            // cone-chroma split.
            const double sum = sml[1] + sml[2];
            if (sum == 0) {
                flags = COLOR_FAILED;
            } else {
                r[0] = sml[0] / sum;
                r[1] = sml[1] / sum;
                r[2] = d.black ? 0 : sum * m.maxLuminance;
            }
            break;
        }
        case COLOR_CONE: {
            const TVector3 sml = MatrixTimesVector3(m.rgbToCone, {c[0], c[1], c[2]});
            r[0] = sml[0];
            r[1] = sml[1];
            r[2] = sml[2];
            break;
        }
        case COLOR_HSV: {
            const double R = c[0], G = c[1], B = c[2];
            const double mx = std::max({R, G, B});
            const double mn = std::min({R, G, B});
            // HSV needs a positive largest drive and no negative one; gray (largest equal to
            // smallest) keeps hue 0 and gets saturation 0.
            if (mx <= 0 || mn < 0) {
                flags = COLOR_FAILED;
                break;
            }
            r[2] = mx;
            r[1] = (mx - mn) / mx;
            if (mx != mn) {
                const double rr = (mx - R) / (mx - mn);
                const double gg = (mx - G) / (mx - mn);
                const double bb = (mx - B) / (mx - mn);
                double hue;
                // R 1, G 0.5, B 0 has R largest and G not the smallest, so hue = 1 - gg = 1 - 0.5,
                // and times 60 gives 30 degrees.
                if (R == mx)
                    hue = G == mn ? 5 + bb : 1 - gg;
                else if (G == mx)
                    hue = B == mn ? 1 + rr : 3 - bb;
                else
                    hue = R == mn ? 3 + gg : 5 - rr;
                hue *= 60;
                if (hue >= 360) hue -= 360;
                r[0] = hue;
            }
            break;
        }
        default:
            // Drive, RGB and unknown codes return the four drives as they are, or all zeros for a
            // black colour.
            if (d.black)
                r = {0, 0, 0, 0};
            else
                r = c;
            break;
    }
    out = r;
    return flags;
}

}  // namespace

// c00, c01 and c02 are the cofactors of row 0, so det is the expansion along that row.
bool InvertMatrix3(const TMatrix3& a, TMatrix3& target) {
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return false;
    double columns = 1;
    // The absolute determinant never exceeds the product of the column lengths; a ratio at or
    // below kDegenerate means the columns are nearly dependent. For the identity both are 1.
    for (int j = 0; j < 3; ++j) columns *= std::hypot(a[0][j], a[1][j], a[2][j]);
    if (std::fabs(det) <= kDegenerate * columns) return false;
    TMatrix3 inv;
    // Each inverse entry is a transposed cofactor over det: column 0 takes the row-0 cofactors.
    inv[0][0] = c00 / det;
    inv[1][0] = c01 / det;
    inv[2][0] = c02 / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    target = inv;
    return true;
}

TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b) {
    TMatrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return r;
}

TVector3 MatrixTimesVector3(const TMatrix3& m, const TVector3& v) {
    TVector3 r;
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

int BuildColorMatrix(TCOLORMATRIX& m, const double red[3], const double green[3], const double blue[3],
                     const double fourth[3]) {
    // The fourth primary is stored before any check, so it is set even when the matrix turns out
    // invalid.
    m.fourthX = fourth[0];
    m.fourthY = fourth[1];
    m.fourthLuminance = fourth[2];
    const double total = red[2] + green[2] + blue[2];
    // The negated test also catches a NaN sum; an invalid matrix keeps its earlier matrices and
    // returns 0.
    if (!(total > 0)) {
        m.invalid = true;
        return 0;
    }
    m.invalid = false;
    m.maxLuminance = total;

    const double* given[3] = {red, green, blue};
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
        p[i][0] = given[i][0];
        p[i][1] = given[i][1];
        // Luminances become shares of their sum: 30, 60 and 10 give 0.3, 0.6 and 0.1.
        p[i][2] = given[i][2] / total;
        // A primary with any coordinate or luminance at 0 or below is replaced whole by the
        // default triple for its slot, which also keeps y positive for the divisions below.
        if (p[i][0] <= 0 || p[i][1] <= 0 || p[i][2] <= 0)
            for (int k = 0; k < 3; ++k) p[i][k] = kDefaultPrimary[i][k];
    }
    auto same = [&](int a, int b) { return p[a][0] == p[b][0] && p[a][1] == p[b][1]; };
    // When two primaries share x and y, green and blue are replaced with luminance 0; their
    // columns then vanish, the inversion below fails and the result is 1.
    if (same(0, 2) || same(0, 1) || same(1, 2)) {
        for (int i = 1; i < 3; ++i) {
            p[i][0] = kDefaultPrimary[i][0];
            p[i][1] = kDefaultPrimary[i][1];
            p[i][2] = 0;
        }
    }
    // Column i is the XYZ of primary i at full drive, from its x, y and relative Y.
    for (int i = 0; i < 3; ++i) {
        const double x = p[i][0], y = p[i][1], Y = p[i][2];
        m.rgbToXyz[0][i] = x * Y / y;
        m.rgbToXyz[1][i] = Y;
        m.rgbToXyz[2][i] = (1 - x - y) * Y / y;
        m.primaries[i].x = x;
        m.primaries[i].y = y;
        m.primaries[i].luminance = Y;
    }
    // singular becomes 0 only when both inversions succeed; a failed inversion leaves its target
    // as it was.
    m.singular = 1;
    if (InvertMatrix3(m.rgbToXyz, m.xyzToRgb)) {
        // RGB to cone is cone-from-XYZ after RGB-to-XYZ; its inverse coneToRgb serves ToDrive.
        m.rgbToCone = MultiplyMatrix3(kConeFromXyz, m.rgbToXyz);
        if (InvertMatrix3(m.rgbToCone, m.coneToRgb)) m.singular = 0;
    }
    return m.singular;
}

// Regroups four parallel arrays into one x, y, luminance triple per primary.
int SetColorPrimaries(TCOLORMATRIX& m, const double x[4], const double y[4], const double luminance[4]) {
    double t[4][3];
    for (int i = 0; i < 4; ++i) {
        t[i][0] = x[i];
        t[i][1] = y[i];
        t[i][2] = luminance[i];
    }
    return BuildColorMatrix(m, t[0], t[1], t[2], t[3]);
}

// Drives come straight from ToDrive without RangeCheck, so negatives survive; the fourth drive is
// not tested. Drives (-0.001, 0.5, 0.2) have largest 0.5 and threshold -5e-7, so that colour is
// outside.
bool ColorOutsideGamut(const TCOLORMATRIX& m, int fromCode, const TColor& in) {
    if (m.invalid) return false;
    Drive d;
    if (ToDrive(m, fromCode, in, false, d) != 0) return false;
    double largest = 0;
    for (int i = 0; i < 3; ++i) largest = std::max(largest, std::fabs(d.c[i]));
    for (int i = 0; i < 3; ++i)
        if (d.c[i] < -kGamutRounding * largest) return true;
    return false;
}

void CopyColorMatrix(TCOLORMATRIX& target, const TCOLORMATRIX& source) {
    target.invalid = source.invalid;
    target.singular = source.singular;
    for (int i = 0; i < 3; ++i) target.primaries[i] = source.primaries[i];
    target.rgbToXyz = source.rgbToXyz;
    target.xyzToRgb = source.xyzToRgb;
    target.coneToRgb = source.coneToRgb;
    target.rgbToCone = source.rgbToCone;
    target.maxLuminance = source.maxLuminance;
}

// An invalid matrix returns COLOR_INVALID with out untouched; otherwise the flags of every step
// are combined.
int ConvertColor(const TCOLORMATRIX& m, int fromCode, const TColor& in, int toCode, TColor& out, bool normalise) {
    if (m.invalid) return COLOR_INVALID;
    Drive d;
    int flags = ToDrive(m, fromCode, in, normalise, d);
    // RangeCheck trims small and negative drives in place before FromDrive reads them.
    flags |= RangeCheck(m, d.c);
    if (normalise) Normalise(d);
    flags |= FromDrive(m, toCode, d, out);
    // After a clean conversion within one space, the result is turned into drives once more and
    // checked, so the flags describe the values returned.
    if (flags == 0 && fromCode == toCode) {
        // The first two values come from the input record as it stands now
        // (nothing changes when input and output are one record). A
        // normalised colour stands whole: copied drive values would undo
        // the normalising, so another record gets what the one record gets.
        if (!normalise) {
            out[0] = in[0];
            out[1] = in[1];
        }
        Drive again;
        flags = ToDrive(m, toCode, out, false, again);
        flags |= RangeCheck(m, again.c);
    }
    // RGB output is clamped to 0..1 only when no flag was raised.
    if (flags == 0 && toCode == COLOR_RGB)
        for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i], 0.0, 1.0);
    return flags;
}
