#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>

class TMODULELIST;

// The values of a calibration key list ("key=value|value|...|descriptor"),
// taken by position among the values of a key, each the number as written
// or refused.
//
// The descriptor is the last item of a line when, blanks and tabs around it
// aside, it has a descriptor's form (HasDescriptorForm: "IRN:0:0:1:0:0:0")
// or is empty (a line ending in "|"); a line without one holds values only,
// so a word in its last place ("TBD", "n/a") is a value, and refused. A
// key that is missing, a position past its values and an empty value read
// as the default. Any other value
// is the number as it is written, blanks and tabs around it aside, or it is
// refused with ETAMRIXERROR naming the key and quoting the value as written
// ("\"Power Limits\" reads 1 0, not a number"; a long value cut, with its
// length: QuotedValue): a value with letters, a unit, a blank, an
// apostrophe or any other sign between its digits, a dash or a unicode
// minus for its sign, or other digits than 0 to 9.
class TCalibrationValues {
public:
    explicit TCalibrationValues(const TMODULELIST& keys) : keys_(keys) {}

    // A whole number within the key's bounds (CalibrationValueRule).
    int32_t Whole(const QString& key, int item, int32_t def = 0) const;
    // A number with or without a fraction, by the key's rule
    // (CalibrationValueRule: light, a chromaticity, or any real).
    double Real(const QString& key, int item, double def = 0) const;
    // The value as written, without the blanks and tabs around it; empty
    // when it is missing.
    QString Value(const QString& key, int item) const;
    // Refuses the values of a key as written ("\"key\" reads <written>,
    // <why>") with ETAMRIXERROR.
    [[noreturn]] static void Refuse(const QString& key, const QString& written, const QString& why);

private:
    const TMODULELIST& keys_;
    mutable QHash<QString, QStringList> values_;
};

// The greatest light a calibration value tells, in cd/m2, cd.s/m2 or lux:
// ten million, some 250 times the brightest full-drive luminance of a
// head (the dome's bright ring, about 40 000 scotopic cd/m2 of its blue
// LED) and far below the sun's disc (about 1.6E9 cd/m2). A value at or
// above it is no light a stimulator gives.
constexpr double kMostLight = 1e7;
// The calibration screen's flash count (1 to 999), which the internal
// light reading and the manual flash test share.
constexpr int32_t kMostFlashes = 999;
// Full drive of an LED or the xenon tube in clocks.
constexpr int32_t kFullClocks = 64000;
// The background power limit, a percentage.
constexpr int32_t kMostPower = 100;

// What a real value may be.
enum class TRealRule {
    Any,           // any real (the date, the xenon polynomials)
    Light,         // 0 or a positive normal real below kMostLight
    Chromaticity,  // a CIE coordinate, 0 to 1
};

// One calibration value as written, by the rules of the calibration files,
// which the fields that show calibration values share: what a file refuses,
// they refuse, so that every value typed is saved as a file the programs
// read back. The text is a value without the blanks around it, not empty.
// Each gives the number and an empty text, or the words that say why the
// value is refused, as they follow the value ("not a number").
//
// A whole number within low and high: written in decimal digits with a
// point or a comma ("500.0", "500,0") or an exponent ("5E2"), or in
// hexadecimal ("$FF"), as long as the number written is whole. Refused: a
// fraction, however small ("64000.00000000000001"); a number written in
// groups of three ("64,000", "64.000", "032,000"), which would otherwise
// read as a fraction of itself; a number outside the bounds, past 32 bits
// included; "-0" where the bounds begin at 0 (a minus sign on a whole
// number that has none).
QString ReadWholeValue(const QString& text, int32_t low, int32_t high, int32_t& value);
// A number with or without a fraction, its decimal separator a point or a
// comma ("2571.1", "2571,1", "2.5711E3"). Refused: a number grouped in
// threes by commas ("2,571", "2,571.1"), and a number RealValueRefusal
// refuses.
QString ReadRealValue(const QString& text, TRealRule rule, double& value);
// Why a number, typed, read or computed, is no value of the rule: one
// beyond the range of a real ("1E309"), one too small for a real (not 0,
// below 2.2251E-308 in size), one outside the rule (LightRefusal,
// ChromaticityRefusal), and one whose five significant digits, as a
// calibration file keeps them, are such a number ("kept in a calibration
// file as 1E7: 1E7 or more, which no stimulator gives"): every value taken
// is one the file writes and reads back. Empty when it is a value.
QString RealValueRefusal(double value, TRealRule rule);

// What a value of a calibration key may be: a whole number within low and
// high, or a real by its rule. One rule per key, which the reader of the
// files and every field that shows a calibration value share.
struct TValueRule {
    bool whole = false;
    int32_t low = std::numeric_limits<int32_t>::min();
    int32_t high = std::numeric_limits<int32_t>::max();
    TRealRule real = TRealRule::Any;
};
TValueRule CalibrationValueRule(const QString& key);

// One value as written, by a rule: the number, and an empty text or the
// words that say why it is refused (ReadWholeValue, ReadRealValue).
QString ReadRuledValue(const TValueRule& rule, const QString& text, double& value);

// Whether the key holds LED luminances ("MatrixB Photopic LUM" ...
// "MatrixL Scotopic LUM": red, green, blue, amber at full drive).
bool IsLedLuminanceKey(const QString& key);
// Why the luminance of LED `led` (0 red, 1 green, 2 blue, 3 amber) cannot
// be 0 among those of its ring and filter (`luminances`, red first): a red,
// green or blue LED of a ring whose red, green or blue LEDs give light has
// a luminance above 0 (a ring without any is a ring not calibrated, which
// the stimulator does not drive). Amber may be 0: the Glintrover head has
// none, and the calibration screen does not read it back. Empty when it
// can be.
QString LedLuminanceRefusal(const double* luminances, int led);
// Why a xenon range cannot run from `min` to `max`: its Min above its Max,
// said of the Min ("above its Max 0.74") or of the Max ("below its Min
// 0.0018"). Empty when it can.
QString XenonRangeRefusal(double min, double max, bool judgingMin);
// The words of a light value that is no light a head gives (below 0, too
// small for a real, at or above kMostLight), and of a chromaticity outside
// 0 to 1; empty when the value is one.
QString LightRefusal(double value);
QString ChromaticityRefusal(double value);
// Why an LED's CIE y cannot be `y`: 0 for an LED that gives light (its
// luminance above 0 in a ring that has that chromaticity), whose colour is
// computed by dividing by it. Empty when it can.
QString ChromaticityYRefusal(double y, bool givesLight);

// A value as a refusal quotes it: as written when it is short, else its
// first characters and its length ("7777777777777777777777777777777... (3145728
// characters)"), so that a refusal's words stay short whatever a file holds.
QString QuotedValue(const QString& text);
