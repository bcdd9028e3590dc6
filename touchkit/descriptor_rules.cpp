/*
 * Applies a descriptor's numeric rules in two places: one rewrites finished text as a rounded,
 * bounded number, the other filters keys as they are typed.
 */
#include "touchkit/descriptor_rules.h"

#include "core/attributes.h"
#include "core/conversions.h"
#include "core/number_text.h"

#include <cmath>

QString ClampToDescriptor(const TATTRIBUTES& descriptor, const QString& text) {
    if (!descriptor.IsNumeric()) return text;
    double v = TextToFloatDef(text, 0);
    const double step = descriptor.GetReal(TATTRIBUTES::Step);
    if (step > 0) {
        // Halves round upward: with step 0.5, 1.3 becomes floor(3.1) * 0.5 = 1.5 and -1.25 becomes
        // floor(-2) * 0.5 = -1.
        const double rounded = std::floor((v + step / 2) / step) * step;
        // If the rounding yields no finite number, the unrounded value stays.
        if (std::isfinite(rounded)) v = rounded;
    }
    const double maximum = descriptor.GetReal(TATTRIBUTES::Maximum);
    const double minimum = descriptor.GetReal(TATTRIBUTES::Minimum);
    if (v > maximum)
        v = maximum;
    else if (v < minimum)
        v = minimum;
    if (v == 0) v = 0;  // no "-0"
    return FormatGeneral(v);
}

QChar DecimalSeparatorKey() { return QLatin1Char('.'); }

QChar FilterKey(const TATTRIBUTES& descriptor, QChar key) {
    const char16_t k = key.unicode();
    if (k == 8 || k == 27) return key;
    if (!descriptor.IsNumeric()) return key;
    if (k == u'+' || k == u'-' || (k >= u'0' && k <= u'9') || k == u'E' || k == u'e') return key;
    if (descriptor.IsReal() && key == DecimalSeparatorKey()) return key;
    // QChar(0) tells the caller to drop the key.
    return QChar(0);
}
