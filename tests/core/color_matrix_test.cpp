/*
 * Tests TCOLORMATRIX: how SetColorPrimaries and BuildColorMatrix build it from chromaticity and
 * luminance, and how ConvertColor moves a TColor between drive values, RGB, xyY, uv, cone, cone
 * chromaticity and HSV codes. The tests check the flags it returns for invalid, singular, too
 * bright and too dim cases. Monitor() gives a shared valid matrix with a fourth primary.
 * WhitePoint() computes the full-drive chromaticity on its own, to check the matrix against. Later
 * tests check round trips, clamping, normalising and the minimum drive.
 */
#include "core/color_matrix.h"
#include "core/tamrix_error.h"

#include <gtest/gtest.h>

namespace {

// A monitor-like source with an amber fourth primary; luminances in cd/m2.
const double kX[4] = {0.64, 0.30, 0.15, 0.57};
// Index 3 of each array is the fourth primary. The first three luminances add up to 100.
const double kY[4] = {0.33, 0.60, 0.06, 0.42};
const double kLum[4] = {20, 70, 10, 30};

TCOLORMATRIX Monitor() {
    TCOLORMATRIX m;
    EXPECT_EQ(SetColorPrimaries(m, kX, kY, kLum), 0);
    EXPECT_FALSE(m.invalid);
    return m;
}

// The chromaticity of all three primaries at full drive, worked out apart
// from the matrix code.
void WhitePoint(double& x, double& y) {
    // Each primary (x, y, L) is turned into XYZ as X = x·L/y and Z = (1−x−y)·L/y, then summed. For
    // red, X = 0.64·20/0.33 ≈ 38.8.
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < 3; ++i) {
        X += kX[i] * kLum[i] / kY[i];
        Y += kLum[i];
        Z += (1 - kX[i] - kY[i]) * kLum[i] / kY[i];
    }
    x = X / (X + Y + Z);
    y = Y / (X + Y + Z);
}

}  // namespace

TEST(ColorMatrix, BuildsPrimariesAndMatrices) {
    const TCOLORMATRIX m = Monitor();
    // maxLuminance is the sum of the three luminances, 20+70+10. Each primary's luminance is kept
    // as a fraction of it: 70/100 = 0.7.
    EXPECT_EQ(m.maxLuminance, 100);
    EXPECT_DOUBLE_EQ(m.primaries[1].luminance, 0.7);
    EXPECT_EQ(m.fourthLuminance, 30);
    EXPECT_EQ(m.singular, 0);
    // xyzToRgb times rgbToXyz must be the identity matrix within 1e-12.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double identity = 0;
            for (int k = 0; k < 3; ++k) identity += m.xyzToRgb[i][k] * m.rgbToXyz[k][j];
            EXPECT_NEAR(identity, i == j ? 1 : 0, 1e-12);
        }

    // A missing primary takes its stand-in.
    TCOLORMATRIX d;
    // Red and the fourth primary have zero luminance. Red keeps its chromaticity and gets
    // luminance 1e-9.
    const double lum[4] = {0, 70, 10, 0};
    EXPECT_EQ(SetColorPrimaries(d, kX, kY, lum), 0);
    EXPECT_EQ(d.primaries[0].x, 0.64);
    EXPECT_EQ(d.primaries[0].luminance, 1e-9);

    // Copy leaves the fourth primary and the minimum drive alone.
    TCOLORMATRIX c;
    c.minimumDrive = 0.25;
    // The matrices and maxLuminance are copied. fourthLuminance stays at the target's 0, and
    // minimumDrive stays at 0.25.
    CopyColorMatrix(c, m);
    EXPECT_EQ(c.fourthLuminance, 0);
    EXPECT_EQ(c.minimumDrive, 0.25);
    EXPECT_EQ(c.xyzToRgb, m.xyzToRgb);
    EXPECT_EQ(c.maxLuminance, 100);
}

TEST(ColorMatrix, InvalidAndSingularPrimaries) {
    TCOLORMATRIX dark;
    const double zero[4] = {0, 0, 0, 0};
    // All-zero luminances still return 0 but mark the matrix invalid. Every code from 0 to 6 then
    // returns COLOR_INVALID and leaves out unchanged.
    EXPECT_EQ(SetColorPrimaries(dark, kX, kY, zero), 0);
    EXPECT_TRUE(dark.invalid);
    TColor out = {7, 7, 7, 7};
    for (int code = 0; code <= 6; ++code) {
        EXPECT_EQ(ConvertColor(dark, code, {0.3, 0.3, 1, 0}, 0, out, false), COLOR_INVALID);
        EXPECT_EQ(out, (TColor{7, 7, 7, 7}));
    }

    // Red and green share a chromaticity. In the collinear set, every point satisfies x + 2y =
    // 1.2, for example 0.4 + 2·0.4. Either way SetColorPrimaries returns 1.
    const double sameX[4] = {0.64, 0.64, 0.15, 0};
    const double sameY[4] = {0.33, 0.33, 0.06, 0};
    const double collinearX[4] = {0.6, 0.4, 0.2, 0};  // x + 2y = 1.2
    const double collinearY[4] = {0.3, 0.4, 0.5, 0};
    TCOLORMATRIX same, line;
    EXPECT_EQ(SetColorPrimaries(same, sameX, sameY, kLum), 1);
    EXPECT_EQ(SetColorPrimaries(line, collinearX, collinearY, kLum), 1);
    for (const TCOLORMATRIX* m : {&same, &line}) {
        EXPECT_EQ(m->singular, 1);
        // Every conversion that needs the inverse fails with flag 1.
        for (int code : {COLOR_CIE_XYY, COLOR_CIE_UV, COLOR_CONE, COLOR_CONE_CHROMA})
            EXPECT_EQ(ConvertColor(*m, code, {0.3, 0.35, 10, 0}, COLOR_DRIVE, out, false) & COLOR_FAILED,
                      COLOR_FAILED)
                << code;
        // Drive values still convert forward.
        EXPECT_EQ(ConvertColor(*m, COLOR_RGB, {1, 0, 0, 0}, COLOR_DRIVE, out, false), 0);
    }
}

TEST(ColorMatrix, FullDriveIsTheWhitePointAndBlackKeepsItsChromaticity) {
    const TCOLORMATRIX m = Monitor();
    double wx, wy;
    WhitePoint(wx, wy);
    TColor out;
    // Full drive on all three must give the white point from WhitePoint() and Y = maxLuminance =
    // 100.
    EXPECT_EQ(ConvertColor(m, COLOR_RGB, {1, 1, 1, 0}, COLOR_CIE_XYY, out, false), 0);
    EXPECT_NEAR(out[0], wx, 1e-12);
    EXPECT_NEAR(out[1], wy, 1e-12);
    EXPECT_NEAR(out[2], 100, 1e-9);
    EXPECT_EQ(ConvertColor(m, COLOR_RGB, {0, 0, 0, 0}, COLOR_CIE_XYY, out, false), 0);
    EXPECT_NEAR(out[0], wx, 1e-12);
    EXPECT_NEAR(out[1], wy, 1e-12);
    EXPECT_EQ(out[2], 0);
    // Luminance 0 is black in drive values, but keeps its chromaticity.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.4, 0.4, 0, 0}, COLOR_RGB, out, false), 0);
    EXPECT_EQ(out, (TColor{0, 0, 0, 0}));
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.4, 0.4, 0, 0}, COLOR_CIE_UV, out, false), 0);
    EXPECT_EQ(out[2], 0);
    // This is u = 4x/(−2x+12y+3) for x = y = 0.4: 1.6/7.
    EXPECT_NEAR(out[0], 4 * 0.4 / (-0.8 + 4.8 + 3), 1e-12);
    // Normalised, the brightest drive of that chromaticity.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.4, 0.4, 0, 0}, COLOR_RGB, out, true), 0);
    EXPECT_EQ(std::max({out[0], out[1], out[2]}), 1);
    // The fourth primary on its own.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0, 0, 0, 0.5}, COLOR_CIE_XYY, out, false), 0);
    EXPECT_EQ(out, (TColor{0.57, 0.42, 15, 0.5}));
}

TEST(ColorMatrix, FourthPrimaryChromaticityUsesTheFourthPrimaryAlone) {
    const TCOLORMATRIX m = Monitor();
    TColor out;
    // (0.5705, 0.4195) is 0.0005 from the fourth primary's (0.57, 0.42) in both x and y. Y = 12 is
    // 12/30 = 0.4 of its luminance.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.5705, 0.4195, 12, 0}, COLOR_DRIVE, out, false), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_DOUBLE_EQ(out[3], 0.4);
    // Outside the 0.001 tolerance the three primaries make it.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.5715, 0.42, 12, 0}, COLOR_DRIVE, out, false), 0);
    EXPECT_GT(out[0], 0);
    EXPECT_EQ(out[3], 0);
}

TEST(ColorMatrix, RoundTripsThroughDriveValues) {
    const TCOLORMATRIX m = Monitor();
    double wx, wy;
    WhitePoint(wx, wy);
    const TColor xyY[] = {{wx, wy, 50, 0}, {0.4, 0.4, 30, 0}, {0.3, 0.45, 60, 0}, {0.25, 0.2, 5, 0},
                          {0.55, 0.35, 15, 0}};
    for (const TColor& c : xyY) {
        TColor drive, back;
        EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, c, COLOR_DRIVE, drive, false), 0);
        EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, drive, COLOR_CIE_XYY, back, false), 0);
        // Drive to xyY and back must give the same x, y and Y within 1e-9.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 1e-9) << i;

        // Through each of the other spaces and back to xyY.
        for (int code : {COLOR_CIE_UV, COLOR_CONE, COLOR_CONE_CHROMA, COLOR_HSV}) {
            TColor other, again;
            EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, c, code, other, false), 0) << code;
            EXPECT_EQ(ConvertColor(m, code, other, COLOR_CIE_XYY, again, false), 0) << code;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], c[i], 1e-9) << code << " " << i;
        }
    }
}

TEST(ColorMatrix, SameSpaceTakesTheChromaticityFromTheInputRecord) {
    const TCOLORMATRIX m = Monitor();
    const TColor in = {0.4, 0.4, 30, 0};
    TColor out;
    // x and y must come back exactly from the input record, not recomputed. Only Y is allowed a
    // small error.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, in, COLOR_CIE_XYY, out, false), 0);
    EXPECT_EQ(out[0], 0.4);
    EXPECT_EQ(out[1], 0.4);
    EXPECT_NEAR(out[2], 30, 1e-9);
    // One record for both: the converted values stay.
    TColor c = in;
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, c, COLOR_CIE_XYY, c, false), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], in[i], 1e-9);
    // Out of range in the same space: the flags of the first pass stand.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.4, 0.4, 300, 0}, COLOR_CIE_XYY, out, false), COLOR_ABOVE_ONE);
}

TEST(ColorMatrix, RangeCheckClampAndNormalise) {
    TCOLORMATRIX m = Monitor();
    TColor out;
    // Saturated red beyond the gamut: negative drives cut without flag 4.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.7, 0.29, 5, 0}, COLOR_DRIVE, out, false), 0);
    EXPECT_GT(out[0], 0);
    EXPECT_EQ(out[1], 0);
    // Too bright for the source: flag 2, and to code 3 not clamped then.
    EXPECT_EQ(ConvertColor(m, COLOR_CIE_XYY, {0.4, 0.4, 300, 0}, COLOR_DRIVE, out, false), COLOR_ABOVE_ONE);
    EXPECT_GT(std::max({out[0], out[1], out[2]}), 1);
    // To RGB, 1.00005 comes out as 1 and −0.5 as 0, with no flag.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {1.00005, -0.5, 0.5, 0}, COLOR_RGB, out, false), 0);
    EXPECT_EQ(out, (TColor{1, 0, 0.5, 0}));

    // The minimum drive.
    m.minimumDrive = 0.1;
    // 0.05 is below minimumDrive 0.1, so the call flags it. 0.0000005 is taken as zero instead,
    // gets no flag and comes out as 0.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0.05, 0.5, 0.5, 0}, COLOR_DRIVE, out, false), COLOR_BELOW_MIN);
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0.0000005, 0.5, 0.5, 0}, COLOR_RGB, out, false), 0);
    EXPECT_EQ(out[0], 0);

    // Normalising scales the largest drive to 1; with a fourth drive only
    // that one becomes 1.
    m.minimumDrive = 0;
    // Largest drive 0.5, so every drive is divided by 0.5: {0.25, 0.5, 0.1} becomes {0.5, 1, 0.2}.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0.25, 0.5, 0.1, 0}, COLOR_RGB, out, true), 0);
    EXPECT_EQ(out, (TColor{0.5, 1, 0.2, 0}));
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0.25, 0.5, 0.1, 0.3}, COLOR_RGB, out, true), 0);
    EXPECT_EQ(out, (TColor{0.25, 0.5, 0.1, 1}));
    // All-zero drives normalise to full white {1, 1, 1}.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0, 0, 0, 0}, COLOR_RGB, out, true), 0);
    EXPECT_EQ(out, (TColor{1, 1, 1, 0}));
    // Code 3 to code 3: another record gets what the record itself gets.
    for (int code : {COLOR_RGB, COLOR_CIE_XYY, COLOR_HSV}) {
        TColor own;
        ConvertColor(m, COLOR_DRIVE, {0.25, 0.5, 0.1, 0}, code, own, false);
        TColor other;
        const int flags = ConvertColor(m, code, own, code, other, true);
        EXPECT_EQ(ConvertColor(m, code, own, code, own, true), flags) << code;
        EXPECT_EQ(other, own) << code;
    }
    const TColor half = {0.25, 0.5, 0.1, 0};
    // The same space with normalise still scales, as with drive input.
    EXPECT_EQ(ConvertColor(m, COLOR_RGB, half, COLOR_RGB, out, true), 0);
    EXPECT_EQ(out, (TColor{0.5, 1, 0.2, 0}));
}

// Worked case {0.2, 0.8, 0.6}: V = max = 0.8, S = (0.8−0.2)/0.8 = 0.75, and hue = 120 +
// 60·(0.6−0.2)/0.6 = 160, since green is the largest.
TEST(ColorMatrix, HsvOfDriveValues) {
    const TCOLORMATRIX m = Monitor();
    const struct {
        TColor rgb;
        TColor hsv;
    } cases[] = {
        {{1, 0, 0, 0}, {0, 1, 1, 0}},        {{0, 1, 0, 0}, {120, 1, 1, 0}},   {{0, 0, 1, 0}, {240, 1, 1, 0}},
        {{1, 1, 0, 0}, {60, 1, 1, 0}},       {{0.5, 0.5, 0.5, 0}, {0, 0, 0.5, 0}}, {{1, 0, 0.5, 0}, {330, 1, 1, 0}},
        {{0.2, 0.8, 0.6, 0}, {160, 0.75, 0.8, 0}},
    };
    for (const auto& c : cases) {
        TColor hsv, rgb;
        EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, c.rgb, COLOR_HSV, hsv, false), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsv[i], c.hsv[i], 1e-12);
        EXPECT_EQ(ConvertColor(m, COLOR_HSV, c.hsv, COLOR_DRIVE, rgb, false), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-12);
    }
    TColor out = {9, 9, 9, 0};
    // Black has no hue, so the HSV conversion returns COLOR_FAILED and writes zeros over the 9s.
    EXPECT_EQ(ConvertColor(m, COLOR_DRIVE, {0, 0, 0, 0}, COLOR_HSV, out, false), COLOR_FAILED);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

TEST(ColorMatrix, RoundTripsForOtherLightSources) {
    // Stimulator LEDs and a dim wide-gamut source, without a fourth primary.
    const double sources[][3][3] = {
        {{0.70, 0.29, 120}, {0.17, 0.70, 400}, {0.13, 0.05, 35}},
        {{0.68, 0.32, 0.2}, {0.265, 0.69, 0.7}, {0.15, 0.06, 0.05}},
    };
    const double none[3] = {0, 0, 0};
    for (const auto& p : sources) {
        TCOLORMATRIX m;
        ASSERT_EQ(BuildColorMatrix(m, p[0], p[1], p[2], none), 0);
        // The brightest possible drive gives Y equal to the sum of the three luminances, so no
        // drive may exceed it.
        const double total = p[0][2] + p[1][2] + p[2][2];
        for (double r : {0.1, 0.5, 1.0})
            for (double g : {0.0, 0.3, 0.9})
                for (double b : {0.05, 0.7}) {
                    TColor xyY, drive;
                    ASSERT_EQ(ConvertColor(m, COLOR_DRIVE, {r, g, b, 0}, COLOR_CIE_XYY, xyY, false), 0);
                    EXPECT_LE(xyY[2], total * (1 + 1e-12));
                    ASSERT_EQ(ConvertColor(m, COLOR_CIE_XYY, xyY, COLOR_DRIVE, drive, false), 0);
                    EXPECT_NEAR(drive[0], r, 1e-9);
                    EXPECT_NEAR(drive[1], g, 1e-9);
                    EXPECT_NEAR(drive[2], b, 1e-9);
                    TColor back;
                    ASSERT_EQ(ConvertColor(m, COLOR_DRIVE, drive, COLOR_CIE_XYY, back, false), 0);
                    // The tolerance grows with the value, since Y here can reach several hundred.
                    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], xyY[i], 1e-9 * std::max(1.0, xyY[i]));
                }
    }
}
