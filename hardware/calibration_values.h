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
// so a word in its last place ("TBD", "n/a") is a value, and refused. A key that is missing, a position
// past its values and an empty value read as the default. Any other value
// is the number as it is written, blanks and tabs around it aside, or it is
// refused with ETAMRIXERROR naming the key and quoting the value as written
// ("\"Power Limits\" reads 1 0, not a number"; a long value cut, with its
// length: QuotedValue): a value with letters, a unit, a blank, an
// apostrophe or any other sign between its digits, a dash or a unicode
// minus for its sign, or other digits than 0 to 9.
class TCalibrationValues {
public:
    explicit TCalibrationValues(const TMODULELIST& keys) : keys_(keys) {}

    // A whole number within low and high (ReadWholeValue).
    int32_t Whole(const QString& key, int item, int32_t def = 0,
                  int32_t low = std::numeric_limits<int32_t>::min(),
                  int32_t high = std::numeric_limits<int32_t>::max()) const;
    // A number with or without a fraction (ReadRealValue), never below 0
    // for a key of light (IsLightKey).
    double Real(const QString& key, int item, double def = 0) const;

private:
    // The value as written, without the blanks and tabs around it; empty
    // when it is missing.
    QString Value(const QString& key, int item) const;

    const TMODULELIST& keys_;
    mutable QHash<QString, QStringList> values_;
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
// included; "-0" where the bounds begin at 0.
QString ReadWholeValue(const QString& text, int32_t low, int32_t high, int32_t& value);
// A number with or without a fraction, its decimal separator a point or a
// comma ("2571.1", "2571,1", "2.5711E3"). Refused: a number grouped in
// threes by commas ("2,571", "2,571.1"), one beyond the range of a real
// ("1E309") and, with `light`, one below 0.
QString ReadRealValue(const QString& text, bool light, double& value);

// Keys whose values are light: luminances and flash luminance factors (the
// keys ending in "LUM"), the readings of light they are computed from
// (the S2000's lux, the IL1700's values) and the flash luminances that
// bound the xenon fits ("XenonB Photopic Range").
bool IsLightKey(const QString& key);

// A value as a refusal quotes it: as written when it is short, else its
// first characters and its length ("7777777777777777777777777777777... (3145728
// characters)"), so that a refusal's words stay short whatever a file holds.
QString QuotedValue(const QString& text);
