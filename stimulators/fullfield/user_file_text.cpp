/*
 * Splits a user stimulus file's text into lines and tokens, evaluates its values for one head at a
 * time through a TMathParser, and writes numbers and a per-step dump back out. A value is cut at
 * its first ':' into a part for head 0 and a part for head 1. A part the parser rejects is read as
 * a real instead. A parsed result is reduced to the number its general text would read back as,
 * and infinities are kept. EvaluateUserNumber follows the same path as EvaluateUserValue without
 * building the text, lending the caller's scratch string to the evaluator's ParseString.
 */
#include "stimulators/fullfield/user_file_text.h"

#include "core/conversions.h"
#include "core/math_parser.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/win1252.h"
#include "hardware/console_packets.h"
#include "platform/output_file.h"
#include "stimulators/fullfield/full_field_state.h"

#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

// A CR directly followed by LF is one break. Text that ends in a break yields a last empty line,
// and empty text yields one empty line: "a\r\nb\n" gives "a", "b", "".
QStringList UserFileLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

namespace {
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// A whole number of at most `precision` digits is written as its digits.
bool WrittenAsDigits(double value, int precision) {
    // Only reached after PlainPrecision, so precision 1 to 17 keeps the index inside kPowersOfTen.
    // At precision 15, 123456789012345 is below 1e15 and whole, so it is its own text.
    return std::fabs(value) < kPowersOfTen[precision] && std::trunc(value) == value;
}

// Precision outside 1 to 17, or a NaN value, is left to FormatGeneral's own text.
bool PlainPrecision(double value, int precision) {
    return precision >= 1 && precision <= 17 && std::isfinite(value);
}
}  // namespace

void SetUserNumberText(QString& out, double value, int precision) {
    char buf[kGeneralCharsSize];
    const char* end = FormatGeneralChars(value, precision, buf);
    // resize(0) empties `out` but keeps its allocation, so a string reused across calls is not
    // reallocated.
    out.resize(0);
    out.append(QLatin1StringView(buf, static_cast<qsizetype>(end - buf)));
}

double UserNumberValue(double value, int precision) {
    // Past the largest real a value is as far beyond as it is, not 0.
    if (std::isinf(value)) return value;
    if (!PlainPrecision(value, precision)) return TextToFloatBeyondRange(FormatGeneral(value, precision), 0);
    // The digits of a whole number read back as the number (-0 as 0).
    if (WrittenAsDigits(value, precision)) return value == 0 ? 0.0 : value;
    // The text's digits are the value's significant digits rounded: read
    // as they come from to_chars, before they are trimmed and placed.
    char buf[64];
    // With precision - 1 digits after the point, scientific form holds exactly `precision`
    // significant digits: 0.1234567 at precision 3 gives "1.23e-01", which reads as 0.123.
    const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1).ptr;
    double read = 0;
    const auto r = std::from_chars(buf, end, read);
    // A read fails when rounding crosses the largest double: 1.7976931348623157e308 at precision
    // 15 becomes 1.79769313486232e+308, which is out of range and goes on to the next line.
    if (r.ec == std::errc() && r.ptr == end && std::isfinite(read)) return read;
    // Rounded up past the largest real.
    return TextToFloatBeyondRange(QString::fromLatin1(buf, end - buf), 0);
}

void ReplaceMarker(QStringView text, char16_t first, char16_t second, QStringView replacement, QString& out) {
    out.resize(0);
    const qsizetype n = text.size();
    qsizetype from = 0;
    // After a match, i also steps over the second character, so matches never overlap: "aaa" with
    // marker "aa" and replacement "R" gives "Ra". Characters are compared exactly, so case
    // matters.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (text[i] != first || text[i + 1] != second) continue;
        out.append(text.mid(from, i - from));
        out.append(replacement);
        from = ++i + 1;
    }
    out.append(text.mid(from));
}

QString ReplaceAllText(const QString& text, const QString& marker, const QString& second,
                       const QString& replacement) {
    QString out = text;
    out.replace(marker, replacement, Qt::CaseInsensitive);
    // This pass runs over text the first pass has already changed, so a replacement that contains
    // `second` is replaced again.
    out.replace(second, replacement, Qt::CaseInsensitive);
    return out;
}

TUserValue EvaluateUserValue(int head, TMathParser& evaluator, const QString& value) {
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    QString part = value;
    // Only the first ':' splits. Any head other than 0 takes the part after it. "2*3:5" for head 0
    // evaluates "2*3", giving number 6 and FormatGeneral's text of 6.
    if (colon >= 0) part = head == 0 ? value.left(colon) : value.mid(colon + 1);
    evaluator.ParseString = part;
    evaluator.Parse();
    TUserValue r;
    const double number = static_cast<double>(evaluator.ParseValue());
    // The value read above is dropped when the parse failed; the part itself becomes the text.
    if (evaluator.ParseError()) {
        r.text = part;
        r.number = TextToFloatBeyondRange(part, 0);
        return r;
    }
    r.text = FormatGeneral(number);
    r.number = number;
    r.isNumber = true;
    return r;
}

QString EvaluateUserExpression(int head, TMathParser& evaluator, const QString& value) {
    return EvaluateUserValue(head, evaluator, value).text;
}

double UserValueNumber(const TUserValue& value) {
    // Only a parsed result needs rounding to its text's precision; a part that was not an
    // expression already holds the number its text reads as.
    return value.isNumber ? UserNumberValue(value.number) : value.number;
}

double EvaluateUserNumber(int head, TMathParser& evaluator, QStringView value, QString& scratch) {
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon >= 0) value = head == 0 ? value.left(colon) : value.mid(colon + 1);
    scratch.resize(0);
    scratch.append(value);
    // The evaluator borrows the scratch text, so neither is copied.
    std::swap(evaluator.ParseString, scratch);
    evaluator.Parse();
    std::swap(evaluator.ParseString, scratch);
    // After the second swap, scratch again holds the part, so a rejected part is read as a real,
    // as in EvaluateUserValue.
    if (evaluator.ParseError()) return TextToFloatBeyondRange(scratch, 0);
    return UserNumberValue(static_cast<double>(evaluator.ParseValue()));
}

QStringList UserFileTokens(const QString& line, QChar delimiter) {
    const qsizetype comment = line.indexOf(QLatin1Char(';'));
    // A line without the delimiter gives one token, and an empty line gives one empty token.
    QStringList tokens = (comment >= 0 ? line.left(comment) : line).split(delimiter);
    for (QString& t : tokens) t = t.trimmed();
    return tokens;
}

int FindUserKeyword(const QStringList& tokens, const QString& keyword, int from) {
    for (qsizetype i = from; i < tokens.size(); ++i)
        if (tokens[i].compare(keyword, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

QString UserKeywordValue(const QStringList& tokens, int index) {
    // A negative index, as FindUserKeyword returns when the keyword is absent, falls into the
    // empty result.
    if (index < 0 || index + 1 >= tokens.size()) return QString();
    return tokens[index + 1];
}

bool WriteUserFileDump(const QString& path, QChar delimiter, const std::vector<TStimulusStep>& steps) {
    const QByteArray d = ToWin1252(QString(delimiter));
    QByteArray text;
    // About 140 bytes per step line, so the buffer seldom grows.
    text.reserve(static_cast<qsizetype>(steps.size()) * 140);
    auto field = [&](const char* name) {
        text += name;
        text += d;
    };
    auto number = [&](const char* format, int value) {
        char buf[16];
        // snprintf returns the count of characters it wrote, which is how many bytes are appended.
        text.append(buf, std::snprintf(buf, sizeof buf, format, value));
    };
    auto levels = [&](const char* name, double a, double b) {
        text += d;
        field(name);
        number("%5d", LevelCounts(a));
        text += d;
        number("%5d", LevelCounts(b));
    };
    static const char* const kNames[4] = {"RED", "GREEN", "BLUE", "AMBER"};
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStimulusStep& s = steps[i];
        field("BLOCK");
        number("%4d", static_cast<int>(i + 1));
        // Each colour owns two levels: colour k uses levels 2k and 2k+1, so GREEN takes levels 2
        // and 3.
        for (int k = 0; k < 4; ++k) levels(kNames[k], s.levels[2 * k], s.levels[2 * k + 1]);
        levels("XENON", s.xenonA, s.xenonB);
        text += d;
        field("ms");
        number("%4d", s.duration);
        text += d;
        field("DIM");
        // Bits 0x400 and 0x800 of the flags are written as two 0/1 columns after DIM; FLAGS then
        // repeats the low 12 bits in decimal.
        text += (s.flags & 0x400) ? '1' : '0';
        text += d;
        text += (s.flags & 0x800) ? '1' : '0';
        text += d;
        field("FLAGS");
        number("%d", s.flags & 0xFFF);
        text += "\r\n";
    }
    // Beside the stimulus file, as a file only: never into a device or a
    // pipe at its name.
    return WriteOutputFile(path, text, false, nullptr);
}

QString UserFilePath(const QString& fileName, bool* local) {
    bool ok = true;
    const QString named = SettingsPathToLocal(AddPathTo(ProgramFolder(), fileName.trimmed()), &ok);
    // `local` is written only when the caller passes it. When the name is not local it comes back
    // without any folder lookup.
    if (local) *local = ok;
    if (!ok) return named;
    const QFileInfo info(named);
    return FindFileInFolder(info.path(), info.fileName());
}
