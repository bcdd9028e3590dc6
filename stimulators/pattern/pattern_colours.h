#pragma once

#include "core/color_matrix.h"

#include <QString>
#include <vector>

class TCalibrationRecord;
class TPatternCard;
struct TPatternSettings;

// Colour spaces the pattern stimulator works in: colours are held in
// space 6 (cone chromaticity with luminance in cd/m2).
constexpr int kPatternSpace = COLOR_CONE_CHROMA;

// Built-in colours: the same code in the CIE x and y texts.
constexpr double kColourBlack = -6;
constexpr double kColourWhite = -5;  // White-6500K
constexpr double kColourRed = -4;
constexpr double kColourGreen = -3;
constexpr double kColourBlue = -2;
constexpr double kColourRod = -1;
constexpr double kColourPeak = 0;

// One entry of the colour list: a name (at most 16 characters) and the
// CIE x and y texts (at most 8 characters each), or a built-in code.
struct TVSGCOLOR {
    QString Name;
    QString CIEx;
    QString CIEy;
};

// The colour list: the seven built-in colours first, then the user's.
class TVSGCOLORLIST {
public:
    TVSGCOLORLIST();
    // The list from the values of the definitions "Color Name",
    // "Color CIE(x)" and "Color CIE(y)" (items and their attribute
    // descriptor). A user colour whose CIE item is missing reads as Black.
    void Build(const QString& names, const QString& cieX, const QString& cieY);

    int ColorCount() const { return static_cast<int>(entries_.size()); }
    // An index outside the list gives entry 0 (Black).
    const TVSGCOLOR& ColorEntry(int index) const;
    // The first entry whose name equals `name` without regard to case; 0
    // (Black) when none does.
    int FindColor(const QString& name) const;

private:
    std::vector<TVSGCOLOR> entries_;
};

// True when the x text is "-6" (the y text is not looked at).
bool IsBlackColor(const QString& cieX, const QString& cieY);

// The brightest colour of a chromaticity or built-in code that the display
// of `matrix` can make, converted into `space`; returns its third
// component (in space 6 the luminance in cd/m2). A chromaticity outside the
// display's gamut has no such colour: `out` is all 0 and so is the result.
double CIEToDeviceColor(const TCOLORMATRIX& matrix, const QString& cieX, const QString& cieY, int space,
                        TColor& out);

// False when the display of `matrix` cannot make the chromaticity of the
// CIE texts (a colour outside its primaries' gamut); the built-in codes are
// made of the primaries, White-6500K and Black stand for x 0.313, y 0.329.
bool InsideDisplayGamut(const TCOLORMATRIX& matrix, const QString& cieX, const QString& cieY);

// The two colours of the pattern in space 6, with their luminances.
struct TColourVector {
    TColor colour1{};
    TColor colour2{};
    bool operator==(const TColourVector& o) const;
};
TColourVector ColourVector(const TCOLORMATRIX& matrix, const TPatternSettings& settings);

// The colour matrix of the display on the pattern card: its three primaries
// as the card converts them to CIE. Returns BuildColorMatrix's result.
int SetUpCardColorMatrix(TCOLORMATRIX& matrix, TPatternCard& card);
// The colour matrix of the QVT's monitor from its calibration record.
int SetUpQvtColorMatrix(TCOLORMATRIX& matrix, const TCalibrationRecord& record);
