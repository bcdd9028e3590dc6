// The colour picker the stimulator dialogs share, on a display with known
// primaries, shown offscreen and driven with the mouse.
#include "stimulators/common/color_picker.h"
#include "stimulators/common/colour_plane.h"

#include "pattern_test_support.h"

#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"

#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TCOLORMATRIX TestDisplay() {
    TCOLORMATRIX m;
    // The three primaries' luminances add up to 21.3 + 71.5 + 7.2 = 100, so the white the picker
    // reports is 100 and its bar position is a luminance divided by 100; the fourth entries are
    // zero.
    const double x[4] = {0.64, 0.30, 0.15, 0}, y[4] = {0.33, 0.60, 0.06, 0}, lum[4] = {21.3, 71.5, 7.2, 0};
    SetColorPrimaries(m, x, y, lum);
    return m;
}

// The brightest luminance the display gives a chromaticity.
double Brightest(double x, double y) {
    // A luminance of 1 goes in, but converting xyY to xyY with the last argument true gives back
    // in c[2] the luminance the display reaches at that chromaticity, which is what the picker is
    // expected to open at.
    TColor c = {x, y, 1, 0};
    ConvertColor(TestDisplay(), COLOR_CIE_XYY, c, COLOR_CIE_XYY, c, true);
    return c[2];
}

class PickerTest : public ::testing::Test {
protected:
    // Opens the picker at a CIE colour (shown, not modal).
    void Open(const TColor& colour, int space = COLOR_CIE_XYY) {
        // The matrix is set before the colour and space, so that the picker converts the opening
        // colour with this display's primaries.
        picker.ColourMatrix = TestDisplay();
        picker.Colour = colour;
        picker.ColourSpace = space;
        // Every RGB change the picker reports is kept, in order; the tests read the last one or
        // whether there were any.
        picker.OnColourChange = [this](const TColor& rgb) { changes.push_back(rgb); };
        picker.show();
        // Waiting for the window to be exposed lets the first paint and palette render happen
        // before the tests count renders or click on the widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2)); }
    QStringList TableRow(int row) {
        return {picker.StringGrid1->Cells(1, row), picker.StringGrid1->Cells(2, row), picker.StringGrid1->Cells(3, row)};
    }

    TColorPickForm picker;
    std::vector<TColor> changes;
};

}  // namespace

TEST(ColourPlane, PixelsAndColoursMapBothWays) {
    const TAxisRange cie = DefaultAxisRange(kTabCIE);
    TColor c{};
    // The pixel (126, 136) is the centre of a 252 by 272 plane; the CIE axes run 0 to 0.75, so the
    // centre is 0.375 on both.
    ScaleXYToSpace(COLOR_CIE_XYY, cie, 252, 272, 126, 136, c);
    EXPECT_DOUBLE_EQ(c[0], 0.375);
    EXPECT_DOUBLE_EQ(c[1], 0.375);
    int px = 0, py = 0;
    ScaleSpaceToXY(COLOR_CIE_XYY, cie, 252, 272, {0.3, 0.6, 0, 0}, px, py);
    EXPECT_EQ(px, 101);  // 0.3 / 0.75 x 252 = 100.8
    EXPECT_EQ(py, 54);   // (1 - 0.8) x 272 = 54.4
    // On the RGB plane, 63 / 252 = 0.25 across; y counts from the top, so 68 / 272 = 0.25 down
    // becomes 1 - 0.25 = 0.75.
    ScaleXYToSpace(COLOR_RGB, DefaultAxisRange(kTabRGB), 252, 272, 63, 68, c);
    EXPECT_DOUBLE_EQ(c[0], 0.25);
    EXPECT_DOUBLE_EQ(c[1], 0.75);
    // The HSV disc: hue anticlockwise from the right, saturation out from the centre.
    const struct {
        double p, q, hue, sat;
    } polar[] = {{1, 0, 0, 1}, {0, 1, 90, 1}, {-1, 0, 180, 1}, {0, -1, 270, 1}, {0.5, -0.5, 315, std::sqrt(0.5)},
                 {0, 0, 90, 0}};
    for (const auto& p : polar) {
        // The origin has no direction, and it comes back as hue 90 with saturation 0.
        Polar(c, p.p, p.q);
        EXPECT_NEAR(c[0], p.hue, 1e-6) << p.p << "," << p.q;
        EXPECT_NEAR(c[1], p.sat, 1e-9);
    }
    // Hue 90 at full saturation is straight up from the centre: the middle column 126, top row 0.
    ScaleSpaceToXY(COLOR_HSV, DefaultAxisRange(kTabHSV), 252, 272, {90, 1, 0, 0}, px, py);
    EXPECT_EQ(px, 126);
    EXPECT_EQ(py, 0);
}

// The palette shows what the display can make: grey outside the primaries'
// triangle, each chromaticity at its brightest inside.
TEST(ColourPlane, PaletteGreysWhatTheDisplayCannotMake) {
    QImage image(252, 272, QImage::Format_RGB32);
    // On the CIE plane, (0.1, 0.7) lies outside the triangle of the three primaries and is
    // expected grey; the D65 white point lies inside, and it should render near white at its
    // brightest.
    RenderColourPlane(image, TestDisplay(), COLOR_CIE_XYY, DefaultAxisRange(kTabCIE), 10);
    SaveImageForLooking(image, QStringLiteral("colour-plane-cie"));
    int px = 0, py = 0;
    ScaleSpaceToXY(COLOR_CIE_XYY, DefaultAxisRange(kTabCIE), 252, 272, {0.1, 0.7, 0, 0}, px, py);
    EXPECT_EQ(image.pixel(px, py), qRgb(60, 60, 60));
    ScaleSpaceToXY(COLOR_CIE_XYY, DefaultAxisRange(kTabCIE), 252, 272, {0.3127, 0.329, 0, 0}, px, py);
    const QColor white = image.pixelColor(px, py);
    EXPECT_GT(std::min({white.red(), white.green(), white.blue()}), 200);
    RenderColourPlane(image, TestDisplay(), COLOR_HSV, DefaultAxisRange(kTabHSV), 1);
    EXPECT_EQ(image.pixel(2, 2), qRgb(60, 60, 60));  // a corner lies outside the disc
    const QColor rim = image.pixelColor(250, 136);  // hue 0 near the rim: red
    EXPECT_EQ(rim.red(), 255);
    EXPECT_LT(std::max(rim.green(), rim.blue()), 8);
    RenderColourPlane(image, TestDisplay(), COLOR_RGB, DefaultAxisRange(kTabRGB), 0);
    // On the RGB plane the top-left pixel is red 0 and green 1 (y flipped), so it is pure green.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(PickerTest, OpensAtTheColourItsBrightestFormOrMidGrey) {
    // A luminance of 1e6 is beyond the display, so the picker keeps the chromaticity and lowers
    // the luminance to the brightest the display can give it.
    Open({0.3127, 0.329, 1e6, 0});
    EXPECT_NEAR(picker.Colour[0], 0.3127, 1e-6);
    EXPECT_NEAR(picker.Colour[2], Brightest(0.3127, 0.329), 1e-6);
    EXPECT_TRUE(picker.Valid());
    EXPECT_EQ(picker.TabControl1->currentIndex(), kTabCIE);
    EXPECT_NEAR(picker.WhiteLuminance(), 100, 1e-9);
    EXPECT_NEAR(picker.BarPosition(), picker.Colour[2] / 100, 1e-9);
    SaveImageForLooking(picker.grab().toImage(), QStringLiteral("colour-picker-cie"));
    EXPECT_FALSE(changes.empty());
}

TEST_F(PickerTest, AChromaticityTheDisplayCannotMakeOpensAtMidGrey) {
    // (0.1, 0.8) is outside the primaries' triangle, so the picker falls back to RGB 0.5 in every
    // channel.
    Open({0.1, 0.8, 5, 0});
    const TColor rgb = picker.CurrentRGB();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], 0.5, 1e-9);
}

TEST_F(PickerTest, ZoomDividesTheAxesAroundTheColour) {
    Open({0.3, 0.4, 10, 0});
    // The test expects nine clicks to leave the zoom at -8, with the 0.75-wide axis divided by 2^8
    // = 256 and centred on the colour.
    for (int i = 0; i < 9; ++i) Click(picker.ZoomInButton);
    EXPECT_EQ(picker.Zoom(), -8);
    const TAxisRange r = picker.AxisRange();
    EXPECT_NEAR(r.xMax - r.xMin, 0.75 / 256, 1e-12);
    EXPECT_NEAR((r.xMax + r.xMin) / 2, picker.Colour[0], 1e-9);
    EXPECT_NEAR((r.yMax + r.yMin) / 2, picker.Colour[1], 1e-9);
    SaveImageForLooking(picker.grab().toImage(), QStringLiteral("colour-picker-zoomed"));
    // The RGB and HSV tabs have fixed axes: both zoom buttons are off there and the zoom reads 0.
    for (int tab : {kTabRGB, kTabHSV}) {
        picker.TabControl1->setCurrentIndex(tab);
        EXPECT_FALSE(picker.ZoomInButton->isEnabled());
        EXPECT_FALSE(picker.ZoomOutButton->isEnabled());
        EXPECT_EQ(picker.Zoom(), 0);
        SaveImageForLooking(picker.grab().toImage(), tab == kTabRGB ? QStringLiteral("colour-picker-rgb")
                                                                    : QStringLiteral("colour-picker-hsv"));
    }
    picker.TabControl1->setCurrentIndex(kTabLUV);
    EXPECT_TRUE(picker.ZoomInButton->isEnabled());
    EXPECT_EQ(picker.Label6->text(), QStringLiteral("0.65"));
}

// A luminance the display cannot give that colour: " VOID" everywhere,
// "False" on the new swatch, and Ok returns the opening colour.
TEST_F(PickerTest, AColourThatCannotBeMadeIsVoidAndOkKeepsTheOpeningColour) {
    const TColor start = {0.3, 0.5, 10, 0};
    Open(start);
    // A click near the top of the luminance bar asks for more light than the display gives this
    // chromaticity, which makes the colour invalid.
    QTest::mouseClick(picker.SinglePaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(20, 2));
    EXPECT_FALSE(picker.Valid());
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(TableRow(row), (QStringList{QStringLiteral(" VOID"), QStringLiteral(" VOID"), QStringLiteral(" VOID")}));
    EXPECT_EQ(picker.NewPalette->GetCaption(), QStringLiteral("False"));
    SaveImageForLooking(picker.grab().toImage(), QStringLiteral("colour-picker-void"));
    // Ok on an invalid colour still gives result 1, but with the colour the picker was opened at.
    Click(picker.OkButton);
    EXPECT_EQ(picker.result(), 1);
    EXPECT_NEAR(picker.Colour[0], 0.3, 1e-9);
    EXPECT_NEAR(picker.Colour[1], 0.5, 1e-9);
    EXPECT_NEAR(picker.Colour[2], 10, 1e-9);
}

// A colour chosen on another tab comes back in the opening space; the
// callback sees every change and black when the picker closes.
TEST_F(PickerTest, ResultInTheOpeningSpaceAndTheCallback) {
    Open({0.3, 0.4, 20, 0});
    changes.clear();
    // Red is RGB (1, 0, 0); table row 1 then shows the red primary's chromaticity, 0.64 and 0.33.
    Click(picker.RedButton);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), (TColor{1, 0, 0, 0}));
    EXPECT_EQ(TableRow(1).mid(0, 2), (QStringList{QStringLiteral("0.64"), QStringLiteral("0.33")}));
    picker.TabControl1->setCurrentIndex(kTabLUV);
    EXPECT_EQ(picker.ColourSpace, COLOR_CIE_UV);
    // A press on the palette takes that chromaticity, keeping the luminance.
    int px = 0, py = 0;
    picker.ScaleSpaceToXY({0.2, 0.45, 0, 0}, px, py);
    // The palette pixel comes from the picker's own scaling on the LUV tab, so the click lands on
    // (0.2, 0.45) to within a pixel's rounding, hence the 0.003 tolerance.
    QTest::mouseClick(picker.XYPalette, Qt::LeftButton, Qt::NoModifier, QPoint(px, py));
    EXPECT_TRUE(picker.Valid());
    EXPECT_NEAR(picker.Colour[0], 0.2, 0.003);
    // The luminance kept is red's 21.3, the value set by the red button.
    EXPECT_NEAR(picker.Colour[2], 21.3, 1e-6);
    const TColor chosen = picker.CurrentRGB();
    Click(picker.OkButton);
    // On Ok the chosen RGB is converted back to xyY, the space the picker was opened in, and the
    // callback's last report is black.
    EXPECT_EQ(picker.ColourSpace, COLOR_CIE_XYY);
    TColor expected{};
    ConvertColor(TestDisplay(), COLOR_RGB, chosen, COLOR_CIE_XYY, expected, false);
    EXPECT_NEAR(picker.Colour[0], expected[0], 1e-9);
    EXPECT_NEAR(picker.Colour[1], expected[1], 1e-9);
    EXPECT_EQ(changes.back(), (TColor{0, 0, 0, 0}));
}

// The palette picture is made again only when what it shows changed.
TEST_F(PickerTest, ThePaletteRendersOnlyWhenStale) {
    Open({0.3, 0.4, 20, 0});
    // The forced repaint makes the render count a baseline once the palette is current.
    picker.XYPalette->repaint();
    const int renders = picker.PaletteRenders();
    int px = 0, py = 0;
    picker.ScaleSpaceToXY({0.35, 0.4, 0, 0}, px, py);
    QTest::mousePress(picker.XYPalette, Qt::LeftButton, Qt::NoModifier, QPoint(px, py));
    QTest::mouseMove(picker.XYPalette, QPoint(px + 5, py + 3));
    QTest::mouseRelease(picker.XYPalette, Qt::LeftButton, Qt::NoModifier, QPoint(px + 5, py + 3));
    // A palette drag and a primary button change only the colour, not what the palette shows, so
    // neither renders again.
    Click(picker.GreenButton);
    picker.XYPalette->repaint();
    EXPECT_EQ(picker.PaletteRenders(), renders);
    // A luminance chosen low on the bar changes the palette's picture, so it renders once more;
    // the zoom below does too, and a second repaint reuses that picture.
    QTest::mouseClick(picker.SinglePaintBox, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    picker.XYPalette->repaint();
    EXPECT_EQ(picker.PaletteRenders(), renders + 1);
    Click(picker.ZoomInButton);
    picker.XYPalette->repaint();
    picker.XYPalette->repaint();
    EXPECT_EQ(picker.PaletteRenders(), renders + 2);
}

// A held arrow repeats after 100 ms, every 20 ms, each step 0.01 larger.
TEST_F(PickerTest, AHeldButtonRepeatsWithAGrowingStep) {
    Open({0.3, 0.4, 20, 0});
    picker.TabControl1->setCurrentIndex(kTabRGB);
    picker.SetColor(COLOR_RGB, {0.2, 0.2, 0.2, 0});
    // The press steps red by 0.01 at once and starts the repeat timer; each tick is then called by
    // hand.
    QTest::mousePress(picker.RightButton, Qt::LeftButton);
    EXPECT_NEAR(picker.Colour[0], 0.21, 1e-9);
    EXPECT_TRUE(picker.RepeatTimer->isActive());
    // Ticks 1 to 9 are the wait before repeating and leave red unchanged.
    for (int tick = 1; tick < 10; ++tick) picker.RepeatTick();
    EXPECT_NEAR(picker.Colour[0], 0.21, 1e-9);
    picker.RepeatTick();  // tick 10: 0.01 + 0.01
    EXPECT_NEAR(picker.Colour[0], 0.23, 1e-9);
    picker.RepeatTick();
    picker.RepeatTick();  // tick 12: 0.01 + 0.02
    EXPECT_NEAR(picker.Colour[0], 0.26, 1e-9);
    // Steps land on every even tick from 10 to 100, 46 of them, each adding 0.01 to the boost; red
    // stops at 1.
    for (int tick = 13; tick <= 100; ++tick) picker.RepeatTick();
    EXPECT_NEAR(picker.StepBoost(), 0.46, 1e-9);  // ticks 10, 12, ... 100
    EXPECT_NEAR(picker.Colour[0], 1, 1e-9);  // held at full red
    QTest::mouseRelease(picker.RightButton, Qt::LeftButton);
    EXPECT_FALSE(picker.RepeatTimer->isActive());
    EXPECT_EQ(picker.StepBoost(), 0);
}

TEST_F(PickerTest, ManualEntryAndSetOriginal) {
    Open({0.3, 0.4, 20, 0});
    const TColor opening = picker.CurrentRGB();
    picker.ManualXEdit->SetText(QStringLiteral("0.25"));
    picker.ManualXEdit->Change();
    EXPECT_NEAR(picker.Colour[0], 0.25, 1e-9);
    // Text that is not a number sets the luminance to 0.
    picker.ManualZEdit->SetText(QStringLiteral("lots"));
    picker.ManualZEdit->Change();
    EXPECT_EQ(picker.Colour[2], 0);
    // Original returns to the RGB the picker opened with; Cancel then gives result 2.
    Click(picker.OriginalButton);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(picker.CurrentRGB()[i], opening[i], 1e-12);
    Click(picker.CancelButton);
    EXPECT_EQ(picker.result(), 2);
}
