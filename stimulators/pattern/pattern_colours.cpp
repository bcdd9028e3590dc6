/*
 * Holds the pattern stimulator's colour list and turns colour settings (CIE x and y texts, or
 * built-in codes) into device colours through a TCOLORMATRIX. CIEToDeviceColor gives the brightest
 * in-gamut form of one colour. ColourVector pairs the two pattern colours and sets their
 * luminances from the settings' luminance and delta, with a black colour borrowing the other
 * colour's chromaticity. The matrices come either from the pattern card's primaries or from a QVT
 * calibration record.
 */
#include "stimulators/pattern/pattern_colours.h"

#include "core/conversions.h"
#include "hardware/calibration_record.h"
#include "platform/pattern_card.h"
#include "stimulators/pattern/pattern_settings.h"

#include <QStringList>
#include <algorithm>

namespace {

// Entry 0, Black, is the fallback for an index outside the list, an unknown name and a missing CIE
// item.
const TVSGCOLOR kBuiltIn[] = {
    {QStringLiteral("Black"), QStringLiteral("-6"), QStringLiteral("-6")},
    {QStringLiteral("White-6500K"), QStringLiteral("-5"), QStringLiteral("-5")},
    {QStringLiteral("Red"), QStringLiteral("-4"), QStringLiteral("-4")},
    {QStringLiteral("Green"), QStringLiteral("-3"), QStringLiteral("-3")},
    {QStringLiteral("Blue"), QStringLiteral("-2"), QStringLiteral("-2")},
    {QStringLiteral("Rod"), QStringLiteral("-1"), QStringLiteral("-1")},
    {QStringLiteral("Peak"), QStringLiteral("0"), QStringLiteral("0")},
};

constexpr int kNameLength = 16;
constexpr int kCieLength = 8;

// The items of a parameter value: everything but the last item, which is
// the attribute descriptor.
QStringList ValueItems(const QString& text) {
    QStringList items = text.split(QLatin1Char('|'));
    // "A|B|desc" gives "A" and "B". Build's built-in prefixes end in '|', so they join the user's
    // items.
    items.removeLast();
    return items;
}

}  // namespace

// ---- the colour list ----------------------------------------------------------------------------

TVSGCOLORLIST::TVSGCOLORLIST() : entries_(std::begin(kBuiltIn), std::end(kBuiltIn)) {}

void TVSGCOLORLIST::Build(const QString& names, const QString& cieX, const QString& cieY) {
    const QString codes = QStringLiteral("-6|-5|-4|-3|-2|-1|0|");
    const QStringList n = ValueItems(QStringLiteral("Black|White-6500K|Red|Green|Blue|Rod|Peak|") + names);
    const QStringList x = ValueItems(codes + cieX);
    const QStringList y = ValueItems(codes + cieY);
    entries_.clear();
    for (qsizetype i = 0; i < n.size(); ++i) {
        TVSGCOLOR c;
        c.Name = n[i].left(kNameLength);
        // A user colour without an x item takes Black's code "-6".
        c.CIEx = i < x.size() ? x[i].left(kCieLength) : kBuiltIn[0].CIEx;
        c.CIEy = i < y.size() ? y[i].left(kCieLength) : kBuiltIn[0].CIEy;
        entries_.push_back(c);
    }
}

const TVSGCOLOR& TVSGCOLORLIST::ColorEntry(int index) const {
    if (index < 0 || index >= ColorCount()) return kBuiltIn[0];
    return entries_[static_cast<size_t>(index)];
}

int TVSGCOLORLIST::FindColor(const QString& name) const {
    for (int i = 0; i < ColorCount(); ++i)
        if (entries_[static_cast<size_t>(i)].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    // Black is also found at 0, so an unknown name selects Black.
    return 0;
}

// ---- colours -------------------------------------------------------------------------------------

bool IsBlackColor(const QString& cieX, const QString&) {
    return cieX.compare(QStringLiteral("-6"), Qt::CaseInsensitive) == 0;
}

bool InsideDisplayGamut(const TCOLORMATRIX& matrix, const QString& cieX, const QString& cieY) {
    double x = TextToFloatDef(cieX, 0);
    double y = TextToFloatDef(cieY, 0);
    // Built-in codes have equal x and y at or below 0. The ones made from primaries count as
    // inside; White and Black are tested as the 6500K chromaticity.
    if (x == y && x <= 0) {
        if (x != kColourWhite && x != kColourBlack) return true;
        x = 0.313;
        y = 0.329;
    }
    return !ColorOutsideGamut(matrix, COLOR_CIE_XYY, {x, y, 0.001, 0});
}

double CIEToDeviceColor(const TCOLORMATRIX& matrix, const QString& cieX, const QString& cieY, int space,
                        TColor& out) {
    const double x = TextToFloatDef(cieX, 0);
    const double y = TextToFloatDef(cieY, 0);
    if (!InsideDisplayGamut(matrix, cieX, cieY)) {
        out = {0, 0, 0, 0};
        return 0;
    }
    out = {x, y, 0.001, 0};
    if (x != y || x > 0) {
        // A chromaticity: the brightest colour of it.
        ConvertColor(matrix, COLOR_CIE_XYY, out, space, out, true);
    } else if (x > kColourWhite) {
        TColor rgb = {0, 0, 0, 0};
        if (x == kColourRed) rgb = {1, 0, 0, 0};
        else if (x == kColourGreen) rgb = {0, 1, 0, 0};
        else if (x == kColourBlue) rgb = {0, 0, 1, 0};
        else if (x == kColourRod) rgb = {0, 1, 1, 0};
        else if (x == kColourPeak) rgb = {1, 1, 1, 0};
        ConvertColor(matrix, COLOR_RGB, rgb, space, out, true);
    } else if (x == kColourWhite || x == kColourBlack) {
        out = {0.313, 0.329, 0.001, 0};
        ConvertColor(matrix, COLOR_CIE_XYY, out, space, out, true);
    }
    return out[2];
}

bool TColourVector::operator==(const TColourVector& o) const {
    // Only the first three components are compared; the fourth is ignored.
    for (size_t i = 0; i < 3; ++i)
        if (colour1[i] != o.colour1[i] || colour2[i] != o.colour2[i]) return false;
    return true;
}

TColourVector ColourVector(const TCOLORMATRIX& matrix, const TPatternSettings& s) {
    QString x1 = s.colour1X, y1 = s.colour1Y, name1 = s.colour1Name;
    QString x2 = s.colour2X, y2 = s.colour2Y, name2 = s.colour2Name;
    const bool bothBlack = IsBlackColor(x1, y1) && IsBlackColor(x2, y2);
    // A black colour takes the other colour's chromaticity and name, so the
    // names match and the pair becomes that colour against black.
    if (IsBlackColor(x1, y1)) {
        x1 = x2;
        y1 = y2;
        name1 = name2;
    }
    TColourVector v;
    const double a1 = CIEToDeviceColor(matrix, x1, y1, kPatternSpace, v.colour1);
    if (IsBlackColor(s.colour2X, s.colour2Y)) {
        x2 = x1;
        y2 = y1;
        name2 = name1;
    }
    const double a2 = CIEToDeviceColor(matrix, x2, y2, kPatternSpace, v.colour2);

    double l = s.luminance;
    const double d = s.deltaLuminance;
    const bool same = name1 == name2;
    double l1 = 0, l2 = 0;
    // Below 999, a pair of one colour puts l on colour1 and 0 on colour2, and two colours get l +
    // d and l - d: l 20 and d 5 give 25 and 15.
    if (l < 999) {
        l1 = same ? l : l + d;
        l2 = same ? 0 : l - d;
    } else if (same) {
        l1 = a1;
    } else {
        // At 999 or above, l is pulled down so both colours stay reachable: l 999, d 10, a1 50, a2
        // 80 sets l to 40, giving 50 and 30.
        if (l + d > a1) l = a1 - d;
        if (l - d > a2) l = a2 + d;
        if (a2 > a1 && l + d > a1) l = a1 - d;
        l1 = std::min(l + d, a1);
        l2 = std::min(l - d, a2);
    }
    // Two black colours are black, not the white their chromaticity stands for.
    if (bothBlack) l1 = l2 = 0;
    // Luminances below 0 become 0.
    v.colour1[2] = std::max(l1, 0.0);
    v.colour2[2] = std::max(l2, 0.0);
    v.colour1[3] = v.colour2[3] = 0;
    if (s.options.TestOptionBits(kOptionColour1Centre)) {
        // The centre option mirrors colour1's chromaticity away from colour2: 0.6 against 0.65
        // becomes 0.55.
        v.colour1[0] -= v.colour2[0] - v.colour1[0];
        v.colour1[1] -= v.colour2[1] - v.colour1[1];
    }
    return v;
}

// ---- colour matrices -------------------------------------------------------------------------------

int SetUpCardColorMatrix(TCOLORMATRIX& matrix, TPatternCard& card) {
    TVSGTRIVAL primary[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each unit RGB primary is converted in place to CIE by the card. The white point passed is
    // all zeros.
    for (TVSGTRIVAL& p : primary) card.Space2Space(kVsgSpaceRGB, p, kVsgSpaceCIE, p, 0);
    const double white[3] = {0, 0, 0};
    return BuildColorMatrix(matrix, primary[0].data(), primary[1].data(), primary[2].data(), white);
}

int SetUpQvtColorMatrix(TCOLORMATRIX& matrix, const TCalibrationRecord& record) {
    namespace CO = CalibrationOffset;
    double x[4] = {}, y[4] = {}, luminance[4] = {};
    // The three primaries come from calibration matrix B; the fourth slot stays 0.
    for (int i = 0; i < 3; ++i) {
        x[i] = record.Matrix(CO::MatrixB, CO::MatrixX, i);
        y[i] = record.Matrix(CO::MatrixB, CO::MatrixY, i);
        luminance[i] = record.Matrix(CO::MatrixB, CO::MatrixPhotopic, i);
    }
    return SetColorPrimaries(matrix, x, y, luminance);
}
