#include "hardware/calibration_values.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"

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

bool IsDescriptor(const QString& item) {
    return item.isEmpty() || (item[0].unicode() < 128 && item[0].isLetter());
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

ETAMRIXERROR Refusal(const QString& key, const QString& value, const QString& why) {
    return ETAMRIXERROR(QStringLiteral("\"%1\" reads %2, %3").arg(key, value, why));
}

}  // namespace

QString TCalibrationValues::Value(const QString& key, int item) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        const QString text = keys_.Values(key);
        QStringList items = text.split(QLatin1Char('|'));
        if (IsDescriptor(items.last())) items.removeLast();
        it = values_.insert(key, items);
    }
    return item < it->size() ? TrimmedBlanks(it->at(item)) : QString();
}

int32_t TCalibrationValues::Whole(const QString& key, int item, int32_t def, int32_t low, int32_t high) const {
    const QString text = Value(key, item);
    if (text.isEmpty()) return def;
    static const QRegularExpression grouped(QStringLiteral("^[+-]?(0\\d{1,2}|[1-9]\\d{0,2})([.,]\\d{3})+$"));
    if (grouped.match(text).hasMatch()) throw Refusal(key, text, QStringLiteral("written with a thousands separator"));
    const QString outside = QStringLiteral("outside %1 to %2").arg(low).arg(high);
    int32_t v = 0;
    double number = 0;
    if (!TextToIntOrReal(text, v, number)) {
        if (std::isnan(number)) throw Refusal(key, text, QStringLiteral("not a number"));
        if (!WrittenWhole(text)) throw Refusal(key, text, QStringLiteral("not a whole number"));
        if (number < low || number > high) throw Refusal(key, text, outside);
        v = static_cast<int32_t>(number);
    }
    // "-0" is no number the program writes: refused as below 0 rather
    // than read as the 0 that stands for a default.
    if ((v < low || v > high) || (v == 0 && low >= 0 && text.startsWith(QLatin1Char('-'))))
        throw Refusal(key, text, outside);
    return v;
}

double TCalibrationValues::Real(const QString& key, int item, double def) const {
    const QString text = Value(key, item);
    if (text.isEmpty()) return def;
    // A comma is the decimal separator only where it cannot be read as
    // grouping thousands.
    static const QRegularExpression grouped(QStringLiteral("^[+-]?(0\\d{1,2}|[1-9]\\d{0,2})(,\\d{3})+(\\.\\d*)?$"));
    if (grouped.match(text).hasMatch()) throw Refusal(key, text, QStringLiteral("written with a thousands separator"));
    const double number = TextToFloatBeyondRange(text, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(number)) throw Refusal(key, text, QStringLiteral("not a number"));
    if (std::isinf(number) || std::fabs(number) == std::numeric_limits<double>::denorm_min())
        throw Refusal(key, text, QStringLiteral("beyond the range of a real"));
    return number;
}
