#include "hardware/calibration_values.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_record.h"

#include <QRegularExpression>
#include <cmath>

namespace {

QString TrimmedBlanks(const QString& text) {
    qsizetype b = 0, e = text.size();
    const auto blank = [&text](qsizetype k) { return text[k] == QLatin1Char(' ') || text[k] == QLatin1Char('\t'); };
    while (b < e && blank(b)) ++b;
    while (e > b && blank(e - 1)) --e;
    return text.mid(b, e - b);
}

// True when the decimal number the text writes (sign, digits with one
// point or comma, an exponent) has no digit other than 0 below its units:
// decided on the digits as written, so that a fraction too small for a
// real ("1.0000000000000000001") is still a fraction.
bool WrittenWhole(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    int64_t digits = 0, wholeDigits = -1, lastNonZero = -1;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
            wholeDigits = digits;
        } else if (c.unicode() >= '0' && c.unicode() <= '9') {
            if (c != QLatin1Char('0')) lastNonZero = digits;
            ++digits;
        } else {
            break;
        }
    }
    if (wholeDigits < 0) wholeDigits = digits;
    int64_t exponent = 0;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        bool negative = false;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            negative = text[i++] == QLatin1Char('-');
        for (; i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i)
            exponent = std::min<int64_t>(exponent * 10 + (text[i].unicode() - '0'), 1000000);
        if (negative) exponent = -exponent;
    }
    // The power of ten of the last digit that is not 0.
    return lastNonZero < 0 || wholeDigits - 1 - lastNonZero + exponent >= 0;
}

// Drops the zeros before the first digit that counts (one stays before a
// point or alone) and, after a point, the zeros at the end and a point left
// bare: "032000" 32000, "032.000" 32, "2.500" 2.5.
QString Canonical(QString digits) {
    const qsizetype sign = digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (digits.contains(QLatin1Char('.'))) {
        while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
        if (digits.endsWith(QLatin1Char('.'))) digits.chop(1);
    }
    qsizetype first = sign;
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0') && digits[first + 1] != QLatin1Char('.'))
        ++first;
    return digits.left(sign) + digits.mid(first);
}

// The words for a number written in groups of three digits: which numbers
// it may be and how to write the one meant. A single separator before the
// last three digits (and no fraction after them) may group thousands or
// begin a fraction ("2,571": 2571 or 2.571); several, or one before a
// fraction, group thousands only ("2,571.1").
QString ThousandsWords(const QString& text, bool whole) {
    const qsizetype fraction = whole ? -1 : text.indexOf(QLatin1Char('.'));
    const QString grouped = fraction < 0 ? text : text.left(fraction);
    qsizetype separators = 0, at = -1;
    QString thousands;
    for (qsizetype k = 0; k < grouped.size(); ++k) {
        if (grouped[k] == QLatin1Char(',') || grouped[k] == QLatin1Char('.')) {
            ++separators;
            at = k;
        } else {
            thousands += grouped[k];
        }
    }
    if (fraction >= 0) thousands += text.mid(fraction);
    thousands = Canonical(thousands);
    if (separators != 1 || fraction >= 0)
        return QStringLiteral("written with a thousands separator: write %1").arg(QuotedValue(thousands));
    QString decimal = text;
    decimal[at] = QLatin1Char('.');
    decimal = Canonical(decimal);
    const QString one = QuotedValue(thousands), other = QuotedValue(decimal);
    const bool bothFit = !whole || !decimal.contains(QLatin1Char('.'));
    return QStringLiteral("which may be %1 with a thousands separator or %2 with a decimal %3: write %4")
        .arg(one, other, text[at] == QLatin1Char(',') ? QStringLiteral("comma") : QStringLiteral("point"),
             bothFit ? QStringLiteral("%1 or %2").arg(one, other) : one);
}

// Keys whose values are light: luminances and flash luminance factors (the
// keys ending in "LUM"), the readings of light they are computed from (the
// S2000's lux, the IL1700's values) and the flash luminances that bound the
// xenon fits ("XenonB Photopic Range").
bool IsLightKey(const QString& key) {
    static const QStringList readings = {QStringLiteral("S2000 Photopic Bright"), QStringLiteral("S2000 Photopic Dim"),
                                         QStringLiteral("Photopic Bright Values"),
                                         QStringLiteral("Photopic Dim Values")};
    return key.endsWith(QLatin1String(" LUM")) ||
           (key.startsWith(QLatin1String("Xenon")) && key.endsWith(QLatin1String(" Range"))) ||
           readings.contains(key, Qt::CaseInsensitive);
}

// The bounds of the calibration values the program writes: the interline
// width of the pattern monitor (100 to 999 micrometres); a dome carries a
// few tubes (2 as written).
constexpr int32_t kWidthLow = 100;
constexpr int32_t kWidthHigh = 999;
constexpr int32_t kMostTubes = 8;
// Red, green and blue come before it.
constexpr int kAmberLed = 3;

}  // namespace

void TCalibrationValues::Refuse(const QString& key, const QString& written, const QString& why) {
    throw ETAMRIXERROR(QStringLiteral("\"%1\" reads %2, %3").arg(key, QuotedValue(written), why));
}

TValueRule CalibrationValueRule(const QString& key) {
    const auto whole = [](int32_t low, int32_t high) {
        TValueRule rule;
        rule.whole = true;
        rule.low = low;
        rule.high = high;
        return rule;
    };
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    if (key == QLatin1String("Serial Number")) return whole(0, most);
    if (key == QLatin1String("Calibration Width")) return whole(kWidthLow, kWidthHigh);
    if (key.startsWith(QLatin1String("Calibration Gamma ")) || key == QLatin1String("Camera Parameters"))
        return whole(std::numeric_limits<int32_t>::min(), most);
    if (key == QLatin1String("Power Limits")) return whole(0, kMostPower);
    if (key == QLatin1String("Calibration Light Flashes")) return whole(1, kMostFlashes);
    // Drive levels: the intensity of the internal light reading and the
    // measurement counts (0 standing for the default count).
    if (key == QLatin1String("Calibration Intensity") || key.endsWith(QLatin1String(" Counts")))
        return whole(0, kFullClocks);
    // The head's own light sensor counts up from 0.
    if (key == QLatin1String("Calibration Light Reading")) return whole(0, most);
    if (key.startsWith(QLatin1String("Xenon")) && key.endsWith(QLatin1String(" Terms")))
        return whole(0, CalibrationOffset::XenonMaxTerms);
    if (key == QLatin1String("Xenon Tubes Installed")) return whole(0, kMostTubes);
    TValueRule rule;
    if (key.endsWith(QLatin1String("CIExy")))
        rule.real = TRealRule::Chromaticity;
    else if (IsLightKey(key))
        rule.real = TRealRule::Light;
    return rule;
}

QString ReadRuledValue(const TValueRule& rule, const QString& text, double& value) {
    if (!rule.whole) return ReadRealValue(text, rule.real, value);
    int32_t whole = 0;
    const QString why = ReadWholeValue(text, rule.low, rule.high, whole);
    value = whole;
    return why;
}

bool IsLedLuminanceKey(const QString& key) {
    static const QRegularExpression led(QStringLiteral("^Matrix[BDL] (Photopic|Scotopic) LUM$"));
    return led.match(key).hasMatch();
}

QString LedLuminanceRefusal(const double* luminances, int led) {
    if (led >= kAmberLed || luminances[led] != 0) return QString();
    for (int other = 0; other < kAmberLed; ++other)
        if (luminances[other] > 0)
            return QStringLiteral("though other LEDs of its ring give light: an LED's luminance is above 0");
    return QString();
}

QString XenonRangeRefusal(double min, double max, bool judgingMin) {
    if (min <= max) return QString();
    return judgingMin ? QStringLiteral("above its Max %1").arg(FormatGeneral(max, 5))
                      : QStringLiteral("below its Min %1").arg(FormatGeneral(min, 5));
}

QString LightRefusal(double value) {
    if (value < 0) return QStringLiteral("below 0");
    if (value > 0 && value < std::numeric_limits<double>::min())
        return QStringLiteral("too small for a real: a light is 0 or at least %1")
            .arg(FormatGeneral(std::numeric_limits<double>::min(), 5));
    if (value >= kMostLight)
        return QStringLiteral("%1 or more, which no stimulator gives").arg(FormatGeneral(kMostLight, 5));
    return QString();
}

QString ChromaticityRefusal(double value) {
    if (value >= 0 && value <= 1) return QString();
    return QStringLiteral("outside 0 to 1, where a CIE coordinate lies");
}

QString ChromaticityYRefusal(double y, bool givesLight) {
    if (!givesLight || y != 0) return QString();
    return QStringLiteral("though the LED gives light: its colour is computed from a CIE y above 0");
}

QString QuotedValue(const QString& text) {
    constexpr qsizetype kShown = 32;
    if (text.size() <= kShown + 16) return text;
    // Cut after whole characters: never between the halves of a pair.
    qsizetype cut = kShown;
    if (text[cut - 1].isHighSurrogate()) --cut;
    return QStringLiteral("%1... (%2 characters)").arg(text.left(cut)).arg(text.size());
}

QString ReadWholeValue(const QString& text, int32_t low, int32_t high, int32_t& v) {
    static const QRegularExpression grouped(QStringLiteral("^[+-]?(0\\d{1,2}|[1-9]\\d{0,2})([.,]\\d{3})+$"));
    if (grouped.match(text).hasMatch()) return ThousandsWords(text, true);
    const QString outside = QStringLiteral("outside %1 to %2").arg(low).arg(high);
    double number = 0;
    if (!TextToIntOrReal(text, v, number)) {
        if (std::isnan(number)) return QStringLiteral("not a number");
        if (!WrittenWhole(text)) return QStringLiteral("not a whole number");
        if (number < low || number > high) return outside;
        v = static_cast<int32_t>(number);
    }
    if (v < low || v > high) return outside;
    // "-0" is no number the program writes: refused rather than read as
    // the 0 that stands for a default.
    if (v == 0 && low >= 0 && text.startsWith(QLatin1Char('-')))
        return QStringLiteral("a minus sign on a whole number that has none: write 0");
    return QString();
}

namespace {
// Why a number is no value of the rule, as it stands.
QString NumberRefusal(double number, TRealRule rule) {
    if (std::isnan(number)) return QStringLiteral("not a number");
    if (std::isinf(number)) return QStringLiteral("beyond the range of a real");
    if (rule == TRealRule::Light) return LightRefusal(number);
    // A number below the smallest normal real in size (what a file gives
    // as "1E-400" reads as the smallest real there is) is said as one.
    if (number != 0 && std::fabs(number) < std::numeric_limits<double>::min())
        return QStringLiteral("too small for a real: a number is 0 or at least %1 in size")
            .arg(FormatGeneral(std::numeric_limits<double>::min(), 5));
    if (rule == TRealRule::Chromaticity) return ChromaticityRefusal(number);
    return QString();
}
}  // namespace

QString RealValueRefusal(double number, TRealRule rule) {
    if (const QString why = NumberRefusal(number, rule); !why.isEmpty()) return why;
    // A value is one a calibration file can hold: its five significant
    // digits, read back, are a value of the rule too.
    const QString kept = FormatGeneral(number, 5);
    if (const QString why = NumberRefusal(TextToFloatBeyondRange(kept, std::numeric_limits<double>::quiet_NaN()), rule);
        !why.isEmpty())
        return QStringLiteral("kept in a calibration file as %1: %2").arg(kept, why);
    return QString();
}

QString ReadRealValue(const QString& text, TRealRule rule, double& number) {
    // A comma is the decimal separator only where it cannot be read as
    // grouping thousands.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?(0\\d{1,2}|[1-9]\\d{0,2})(,\\d{3})+(\\.\\d*)?$"));
    if (grouped.match(text).hasMatch()) return ThousandsWords(text, false);
    number = TextToFloatBeyondRange(text, std::numeric_limits<double>::quiet_NaN());
    return RealValueRefusal(number, rule);
}

QString TCalibrationValues::Value(const QString& key, int item) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        const QString text = keys_.Values(key);
        QStringList items = text.split(QLatin1Char('|'));
        const QString last = TrimmedBlanks(items.last());
        if (last.isEmpty() || HasDescriptorForm(last)) items.removeLast();
        it = values_.insert(key, items);
    }
    return item < it->size() ? TrimmedBlanks(it->at(item)) : QString();
}

int32_t TCalibrationValues::Whole(const QString& key, int item, int32_t def) const {
    const QString text = Value(key, item);
    if (text.isEmpty()) return def;
    const TValueRule rule = CalibrationValueRule(key);
    int32_t v = 0;
    if (const QString why = ReadWholeValue(text, rule.low, rule.high, v); !why.isEmpty()) Refuse(key, text, why);
    return v;
}

double TCalibrationValues::Real(const QString& key, int item, double def) const {
    const QString text = Value(key, item);
    if (text.isEmpty()) return def;
    double number = 0;
    if (const QString why = ReadRealValue(text, CalibrationValueRule(key).real, number); !why.isEmpty())
        Refuse(key, text, why);
    return number;
}
