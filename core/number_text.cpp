#include "core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

QString SpecialText(double x) {
    if (std::isnan(x)) return QStringLiteral("NAN");
    return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

void TrimZeros(std::string& digits) {
    if (digits.find('.') == std::string::npos) return;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

QString FormatGeneral(double x, int precision) {
    if (!std::isfinite(x)) return SpecialText(x);
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    if (x == 0) return QStringLiteral("0");

    // Round to the significant digits first; the exponent of the rounded
    // value decides the notation.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, x);
    std::string s(buf);
    const auto epos = s.find('e');
    const int exponent = std::atoi(s.c_str() + epos + 1);
    std::string mantissa = s.substr(0, epos);

    if (exponent < -4 || exponent >= precision) {
        TrimZeros(mantissa);
        std::string out = mantissa + "E" + std::to_string(exponent);
        return QString::fromLatin1(out.c_str());
    }
    const int decimals = precision - 1 - exponent;
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, x);
    std::string fixed(buf);
    TrimZeros(fixed);
    if (fixed == "-0") fixed = "0";
    return QString::fromLatin1(fixed.c_str());
}

QString FormatFixed(double x, int decimals) {
    if (!std::isfinite(x)) return SpecialText(x);
    if (std::fabs(x) >= 1e15) return FormatGeneral(x, 15);
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return QString::fromLatin1(buf);
}
