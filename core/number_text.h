#pragma once

#include <QString>

// Number text as written by Tamrix: always "." as decimal separator.
//
// General form: up to `precision` significant digits, no trailing zeros and no
// trailing point; fixed notation while the decimal exponent lies in
// [-4, precision), otherwise mantissa, "E", a sign only when negative and the
// exponent without leading zeros ("1E-5", "1.5E20"), as C's %G. With the
// default precision of 15 this is fixed notation for 1E-4 <= |x| < 1E15.
QString FormatGeneral(double x, int precision = 15);

// FormatGeneral's characters written into `buf`, which holds
// kGeneralCharsSize characters, without allocating; returns their end.
constexpr int kGeneralCharsSize = 64;
char* FormatGeneralChars(double x, int precision, char* buf);

// Fixed form with `decimals` digits after the point ("%.2F"); values of 1E15
// and more, which fixed notation cannot hold, fall back to the general form.
QString FormatFixed(double x, int decimals);
