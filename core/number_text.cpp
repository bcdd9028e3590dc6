#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

QString SpecialText(double x) {
    if (std::isnan(x)) return QStringLiteral("NAN");
    return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

char* CopyText(const char* text, char* out) {
    while (*text) *out++ = *text++;
    return out;
}

// Drops the zeros after a point, and the point when nothing follows it.
char* TrimZeros(char* begin, char* end) {
    if (std::find(begin, end, '.') == end) return end;
    while (end > begin && end[-1] == '0') --end;
    if (end > begin && end[-1] == '.') --end;
    return end;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

}  // namespace

char* FormatGeneralChars(double x, int precision, char* buf) {
    if (std::isnan(x)) return CopyText("NAN", buf);
    if (std::isinf(x)) return CopyText(x < 0 ? "-INF" : "INF", buf);
    precision = std::clamp(precision, 1, 17);
    char* const limit = buf + kGeneralCharsSize;
    // A whole number of at most `precision` digits is written as its digits
    // (0 and -0 as "0").
    if (std::fabs(x) < kPowersOfTen[precision] && std::trunc(x) == x)
        return std::to_chars(buf, limit, static_cast<long long>(x)).ptr;

    // Round to the significant digits first; the exponent of the rounded
    // value decides the notation. to_chars with a precision rounds as
    // printf does.
    char* const end = std::to_chars(buf, limit, x, std::chars_format::scientific, precision - 1).ptr;
    char* const e = std::find(buf, end, 'e');
    const char* digits = e + 1;
    if (*digits == '+') ++digits;
    int exponent = 0;
    std::from_chars(digits, end, exponent);
    if (exponent < -4 || exponent >= precision) {
        char* out = TrimZeros(buf, e);
        *out++ = 'E';
        return std::to_chars(out, limit, exponent).ptr;
    }
    char* const fixed = std::to_chars(buf, limit, x, std::chars_format::fixed, precision - 1 - exponent).ptr;
    char* out = TrimZeros(buf, fixed);
    if (out - buf == 2 && buf[0] == '-' && buf[1] == '0') {
        buf[0] = '0';
        out = buf + 1;
    }
    return out;
}

QString FormatGeneral(double x, int precision) {
    char buf[kGeneralCharsSize];
    const char* end = FormatGeneralChars(x, precision, buf);
    return QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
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
