#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

class TMODULELIST;

// ---- conversions from text: none of them raises; a failure gives the default.

// True when the text equals "True", "On" or "1" without regard to case.
bool TextToBool(const QString& text);
// Decimal with optional sign (leading zeros stay decimal) or hexadecimal with
// a "$" or "0x" prefix; empty, malformed or outside 32 bits gives the default.
int32_t TextToIntDef(const QString& text, int32_t defaultValue);
// The same reading: false (and 0) where TextToIntDef gives its default.
bool TextToInt(const QString& text, int32_t& result);
// The same reading; where it fails, `real` is the text read by
// TextToFloatBeyondRange (NaN for a text that is no number), which tells a
// number past 32 bits ("99999999999", "1E12", "1E309") or with a fraction
// from no number. Where it succeeds, `real` is the integer.
bool TextToIntOrReal(const QString& text, int32_t& result, double& real);
// The default for the empty text; otherwise the text after
// FixDecimalSeparator read as a real (plain or exponent notation). A number
// beyond the range of a real ("1E309", "1E-400") gives the default too.
double TextToFloatDef(const QString& text, double defaultValue);
// The same reading, except for a number beyond the range of a real: one
// too large reads as that infinity ("1E309", "-1E400"), one too small but
// not 0 as the smallest real of its sign ("1E-400"), never as the default.
double TextToFloatBeyondRange(const QString& text, double defaultValue);
// The decimal separator is always ".": the first "," becomes "."; later ones stay.
QString FixDecimalSeparator(const QString& text);
// "dd-mmm-yyyy" with the English month abbreviations; empty for 0.
QString DateToText(double dateTime);
// "hh:mm:ss" (24-hour); empty for 0.
QString TimeToText(double dateTime);

// ---- text routines

// Clears the list and adds the pieces between separators; returns their
// number. Empty pieces between separators and before a leading separator
// stay; a trailing separator adds none; the empty text gives none.
int SplitText(const QString& text, QChar separator, QStringList& list);
int SplitText(const QString& text, QChar separator, TMODULELIST& list);
// The items joined with the separator; empty for an empty list.
QString JoinText(QChar separator, const QStringList& list);
QString JoinText(QChar separator, const TMODULELIST& list);
// Field n (0-based): what follows the n-th separator up to the next one or the
// end; empty when the text has fewer than n separators. The whole text counts.
QString ExtractFieldText(const QString& text, QChar separator, int n);
// A copy with every oldChar replaced by newChar.
QString ReplaceChar(const QString& text, QChar newChar, QChar oldChar);
// Split at "|", every empty item except the last removed, joined with "|".
QString CompactValueList(const QString& text);
// The file name unchanged when empty or already holding a folder part
// ("\", "/" or ":"); otherwise folder + "\" (unless the folder is empty or
// ends in one) + file name.
QString AddPathTo(const QString& folder, const QString& fileName);

// ---- numbers

// log10(x) for x > 0, otherwise 0.
double Log10OrZero(double x);
// 10 raised to the real power x.
double Power10(double x);
// One step of the standard reflected CRC-32 (polynomial EDB88320) over the
// four bytes of v, low byte first; no inversion of its own.
uint32_t Crc32Step(uint32_t total, uint32_t v);

// ---- parameter lists

// Sets changed to 1 when a and b differ by the compare kind in bits 12-14 of
// code (0 text without case, 1 reals, 2 integers, 4 booleans; 3, 5, 6, 7
// never differ). Never clears changed.
void ParameterValuesDiffer(const QString& a, const QString& b, int32_t code, int32_t& changed);
// For each code in order while changed is 0: compares line (code & 0xFFF) of
// both lists with ParameterValuesDiffer.
void ParameterListsDiffer(const TMODULELIST& a, const TMODULELIST& b, std::span<const int32_t> codes,
                          int32_t& changed);

// ---- display and outside programs

// The grid FillParameterGrid writes into; the touch kit's grid implements it.
class TPARAMETERGRID {
public:
    virtual ~TPARAMETERGRID() = default;
    virtual int RowCount() const = 0;
    virtual void SetCell(int column, int row, const QString& text) = 0;
    virtual void SetCurrentRow(int row) = 0;
};

// Row 0: "Parameters", "Value", "Units"; rows 1.. the parameters of the list
// (four texts each: name, value, units, a hidden text); later rows blanked;
// current row 0.
void FillParameterGrid(TPARAMETERGRID& grid, const TMODULELIST& list);

// Starts the program with its parameters (split into arguments as a command
// line splits them, double quotes honoured), never through a shell. On failure
// shows a warning box (caption the program, text "Error: " + the system's
// message) and returns false.
bool RunProgram(const QString& program, const QString& parameters);
