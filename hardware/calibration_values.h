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
// The descriptor is the last item of a line when it begins with a letter
// (its type code) or is empty (a line ending in "|"); a line without one
// holds values only. A key that is missing, a position past its values and
// an empty value read as the default. Any other value is the number as it
// is written, blanks and tabs around it aside, or it is refused with
// ETAMRIXERROR naming the key and quoting the value as written
// ("\"Power Limits\" reads 1 0, not a number"): a value with letters, a
// unit, a blank, an apostrophe or any other sign between its digits, a
// dash or a unicode minus for its sign, or other digits than 0 to 9.
class TCalibrationValues {
public:
    explicit TCalibrationValues(const TMODULELIST& keys) : keys_(keys) {}

    // A whole number within low and high: written in decimal digits with a
    // point or a comma ("500.0", "500,0") or an exponent ("5E2"), or in
    // hexadecimal ("$FF"), as long as the number written is whole. Refused:
    // a fraction, however small ("64000.00000000000001"); a number written
    // in groups of three ("64,000", "64.000", "032,000"), which would
    // otherwise read as a fraction of itself; a number outside the bounds,
    // past 32 bits included; "-0" where the bounds begin at 0.
    int32_t Whole(const QString& key, int item, int32_t def = 0,
                  int32_t low = std::numeric_limits<int32_t>::min(),
                  int32_t high = std::numeric_limits<int32_t>::max()) const;
    // A number with or without a fraction, its decimal separator a point
    // or a comma ("2571.1", "2571,1", "2.5711E3"). Refused: a number
    // grouped in threes by commas ("2,571", "2,571.1"), and one beyond the
    // range of a real ("1E309").
    double Real(const QString& key, int item, double def = 0) const;

private:
    // The value as written, without the blanks and tabs around it; empty
    // when it is missing.
    QString Value(const QString& key, int item) const;

    const TMODULELIST& keys_;
    mutable QHash<QString, QStringList> values_;
};
