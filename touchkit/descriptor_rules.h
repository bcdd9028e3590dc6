#pragma once

#include <QChar>
#include <QString>

class TATTRIBUTES;

// The two rules a parameter's descriptor imposes on typed text; the value
// field and the on-screen keyboard both use them.

// A non-numeric descriptor returns the text unchanged. Otherwise the text is
// read as a number (0 when it is none), rounded to the nearest multiple of the
// step when the step is above 0, held inside minimum .. maximum (the maximum
// tested first) and written in the general number format.
QString ClampToDescriptor(const TATTRIBUTES& descriptor, const QString& text);

// Backspace (8) and Esc (27) always pass. For a numeric descriptor "+", "-",
// the digits, "E" and "e" pass, and the decimal separator for real types;
// every other key becomes 0 (no key). Non-numeric descriptors pass every key.
QChar FilterKey(const TATTRIBUTES& descriptor, QChar key);

// The decimal separator the number keys offer ("." in this system).
QChar DecimalSeparatorKey();
