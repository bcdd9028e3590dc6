#pragma once

#include <array>

// One light source: three primaries (red, green, blue) and an optional fourth
// primary, with the conversions between device drive values and the colour
// spaces below. Plain data: zero-initialised, filled by BuildColorMatrix.

// A colour: c0, c1, c2, c3.
using TColor = std::array<double, 4>;
using TMatrix3 = std::array<std::array<double, 3>, 3>;
using TVector3 = std::array<double, 3>;

// Colour-space codes.
enum : int {
    COLOR_CIE_XYY = 0,     // x, y, luminance
    COLOR_DRIVE = 1,       // R, G, B, fourth drive, not clamped
    COLOR_HSV = 2,         // hue (degrees), saturation, value; fourth drive
    COLOR_RGB = 3,         // R, G, B, fourth drive; results clamped to 0..1
    COLOR_CONE = 4,        // S, M, L (relative); fourth drive
    COLOR_CIE_UV = 5,      // u', v', luminance; fourth drive
    COLOR_CONE_CHROMA = 6  // S/(M+L), M/(M+L), luminance; fourth drive
};

// Result flags of ConvertColor.
enum : int {
    COLOR_FAILED = 1,     // a zero denominator
    COLOR_ABOVE_ONE = 2,  // a drive value above 1
    COLOR_BELOW_MIN = 4,  // a drive value below the minimum drive
    COLOR_INVALID = 8     // the matrix is invalid; nothing converted
};

struct TColorPrimary {
    double x = 0;
    double y = 0;
    double luminance = 0;  // relative: this primary's share of the three
    double spare = 0;
};

struct TCOLORMATRIX {
    bool invalid = false;
    int singular = 0;  // 0 both inversions succeeded, 1 a matrix was singular
    double fourthX = 0, fourthY = 0, fourthLuminance = 0;  // absolute luminance
    TColorPrimary primaries[3];                            // red, green, blue
    TMatrix3 rgbToXyz{};
    TMatrix3 xyzToRgb{};
    TMatrix3 coneToRgb{};
    TMatrix3 rgbToCone{};
    double maxLuminance = 0;  // Ymax, the sum of the three luminances
    double minimumDrive = 0;
};

// x, y and luminance (absolute) of each primary in the order red, green,
// blue, fourth. Returns BuildColorMatrix's result.
int SetColorPrimaries(TCOLORMATRIX& matrix, const double x[4], const double y[4], const double luminance[4]);

// Each primary as a triple x, y, luminance. Returns 0 on success, 1 when the
// primaries do not span a colour space (singular), or 0 with the invalid
// flag set when the luminances add up to 0 or less.
int BuildColorMatrix(TCOLORMATRIX& matrix, const double red[3], const double green[3], const double blue[3],
                     const double fourth[3]);

// Converts between colour-space codes; returns the COLOR_* flags. Input and
// output may be the same record; a normalised conversion gives the same
// result for one record as for two. A conversion that needs the inverse of a
// singular matrix fails (flag 1).
int ConvertColor(const TCOLORMATRIX& matrix, int fromCode, const TColor& in, int toCode, TColor& out,
                 bool normalise);

// True when the colour needs a drive value below 0 by more than rounding
// (one millionth of its largest drive): a colour outside the primaries'
// gamut, whose negative drives ConvertColor cuts to 0 without a flag. False
// for an invalid matrix and for a colour that does not convert at all (the
// conversion reports those itself).
bool ColorOutsideGamut(const TCOLORMATRIX& matrix, int fromCode, const TColor& in);

// Copies everything but the fourth primary and the minimum drive.
void CopyColorMatrix(TCOLORMATRIX& target, const TCOLORMATRIX& source);

// Inverse by the adjugate. Fails (false, target untouched) for a zero
// determinant or one too small against the column lengths to be more than
// rounding (primaries on one line).
bool InvertMatrix3(const TMatrix3& source, TMatrix3& target);
TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b);
TVector3 MatrixTimesVector3(const TMatrix3& m, const TVector3& v);
