/*
 * Text and number helpers for parameter handling: reading integers and reals from text, writing
 * the date and time parts of a day-count value, splitting, joining and picking fields of separated
 * lists, joining a folder and a file name, a CRC step, comparing parameter lists entry by entry,
 * filling a three-column parameter grid and starting another program. The real-number readers
 * share ReadReal and differ only in how a number beyond the range of a double reads. The
 * comparisons read values through TextToFloatDef, TextToIntDef and TextToBool, and the list
 * helpers build on SplitText.
 */
#include "core/conversions.h"

#include "core/message_hook.h"
#include "core/module_list.h"
#include "platform/program_start.h"

#include <QDate>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

int HexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

// True only for "True" or "On" in any case, or exactly "1"; blanks, "yes" or "2" read as false.
bool TextToBool(const QString& text) {
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

int32_t TextToIntDef(const QString& text, int32_t defaultValue) {
    int32_t value = 0;
    // The default is returned for any text TextToInt rejects, including a number out of range.
    return TextToInt(text, value) ? value : defaultValue;
}

// Accepts leading blanks, one sign, then decimal digits or a hexadecimal number after $ or 0x;
// trailing blanks or any other character fail. result is 0 whenever false is returned.
bool TextToInt(const QString& text, int32_t& result) {
    result = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsBlank(text[i])) ++i;  // leading blanks are skipped, as the platform reads
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A text that ends after the sign or prefix, such as "-" or "0x", fails.
    if (i >= n) return false;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const int d = hex ? HexDigit(text[i]) : (text[i].unicode() >= '0' && text[i].unicode() <= '9'
                                                     ? text[i].unicode() - '0'
                                                     : -1);
        if (d < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        // Stops as soon as the digits pass 32 bits, so the 64-bit value never wraps.
        if (value > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        // A hexadecimal text is a 32-bit pattern: $FFFFFFFF reads as -1.
        const auto bits = static_cast<uint32_t>(value);
        // The sign negates the bit pattern: "-$1" gives 0xFFFFFFFF, which is -1 as well.
        result = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    if (negative) {
        // -2147483648 is the one magnitude allowed past 0x7FFFFFFF, and only with a minus sign.
        if (value > 0x80000000ull) return false;
        result = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
        return true;
    }
    if (value > 0x7FFFFFFFull) return false;
    result = static_cast<int32_t>(value);
    return true;
}

// True only for an integer text, with real set to the same value; otherwise false, with real the
// beyond-range reading of the text or NaN when it is no number, so "2.5" returns false with real
// 2.5.
bool TextToIntOrReal(const QString& text, int32_t& result, double& real) {
    if (TextToInt(text, result)) {
        real = result;
        return true;
    }
    real = TextToFloatBeyondRange(text, std::numeric_limits<double>::quiet_NaN());
    return false;
}

// Only the first comma becomes a point: "1,5" gives "1.5", while "1,000,5" gives "1.000,5", which
// ReadReal then rejects.
QString FixDecimalSeparator(const QString& text) {
    QString out = text;
    const qsizetype p = out.indexOf(QLatin1Char(','));
    if (p >= 0) out[p] = QLatin1Char('.');
    return out;
}

namespace {
// The reading of TextToFloatDef; with `beyond` a number past the range of
// a real reads as that infinity (too large) or as the smallest real of its
// sign (too small, not zero) instead of the default.
double ReadReal(const QString& text, double defaultValue, bool beyond) {
    if (text.isEmpty()) return defaultValue;
    // A comma is read as the decimal point.
    const QString fixed = FixDecimalSeparator(text);
    // Blanks around the number are allowed; inside it: sign, digits, one
    // point, digits, and an optional exponent with its own sign.
    qsizetype b = 0, e = fixed.size();
    while (b < e && IsBlank(fixed[b])) ++b;
    while (e > b && IsBlank(fixed[e - 1])) --e;
    // ascii collects the accepted characters in the form std::from_chars reads, which takes a
    // leading minus but not a plus, so a plus sign is left out.
    std::string ascii;
    ascii.reserve(static_cast<size_t>(e - b));
    qsizetype i = b;
    auto digit = [&](qsizetype k) { return k < e && fixed[k].unicode() >= '0' && fixed[k].unicode() <= '9'; };
    bool negative = false;
    if (i < e && (fixed[i] == QLatin1Char('+') || fixed[i] == QLatin1Char('-'))) {
        negative = fixed[i] == QLatin1Char('-');
        if (negative) ascii.push_back('-');
        ++i;
    }
    // The place of the first digit that is not 0, as a power of ten before
    // the exponent: where the number's magnitude lies.
    int64_t magnitude = 0;
    bool nonZero = false;
    int mantissaDigits = 0, wholeDigits = 0;
    while (digit(i)) {
        if (!nonZero && fixed[i] != QLatin1Char('0')) nonZero = true;
        if (nonZero) ++wholeDigits;
        ascii.push_back(static_cast<char>(fixed[i].unicode()));
        ++i;
        ++mantissaDigits;
    }
    // With whole digits the magnitude is their count less one: "123.4" gives 2; "0.005" starts at
    // -1 and the fraction loop moves it to -3, the place of the 5.
    magnitude = wholeDigits - 1;
    if (i < e && fixed[i] == QLatin1Char('.')) {
        ascii.push_back('.');
        ++i;
        int place = 0;
        while (digit(i)) {
            --place;
            if (!nonZero && fixed[i] != QLatin1Char('0')) {
                nonZero = true;
                magnitude = place;
            }
            ascii.push_back(static_cast<char>(fixed[i].unicode()));
            ++i;
            ++mantissaDigits;
        }
    }
    // A mantissa needs at least one digit before or after the point; "." or "-" alone give the
    // default.
    if (mantissaDigits == 0) return defaultValue;
    if (i < e && (fixed[i] == QLatin1Char('e') || fixed[i] == QLatin1Char('E'))) {
        ascii.push_back('e');
        ++i;
        bool negativeExponent = false;
        if (i < e && (fixed[i] == QLatin1Char('+') || fixed[i] == QLatin1Char('-'))) {
            negativeExponent = fixed[i] == QLatin1Char('-');
            ascii.push_back(static_cast<char>(fixed[i].unicode()));
            ++i;
        }
        // An exponent mark must be followed by at least one digit.
        if (!digit(i)) return defaultValue;
        int64_t exponent = 0;
        while (digit(i)) {
            // Held far beyond any real, so that it cannot wrap.
            exponent = std::min<int64_t>(exponent * 10 + (fixed[i].unicode() - '0'), 1000000);
            ascii.push_back(static_cast<char>(fixed[i].unicode()));
            ++i;
        }
        // The exponent shifts the magnitude: "123.4e2" gives 4, "1e400" gives 400.
        magnitude += negativeExponent ? -exponent : exponent;
    }
    // Anything left over, such as a second point or letters, gives the default.
    if (i != e) return defaultValue;
    double value = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ptr != ascii.data() + ascii.size()) return defaultValue;
    if (res.ec == std::errc() && std::isfinite(value)) return value;
    // Only an out-of-range reading of a nonzero mantissa gets the beyond treatment; "0e999" and
    // every other failure give the default.
    if (!beyond || res.ec != std::errc::result_out_of_range || !nonZero) return defaultValue;
    const double sign = negative ? -1.0 : 1.0;
    // A positive magnitude means too large, giving infinity of the sign; otherwise too small,
    // giving the smallest subnormal of the sign, so "1e-400" reads as denorm_min.
    if (magnitude > 0) return sign * std::numeric_limits<double>::infinity();
    return sign * std::numeric_limits<double>::denorm_min();
}
}  // namespace

double TextToFloatDef(const QString& text, double defaultValue) { return ReadReal(text, defaultValue, false); }

double TextToFloatBeyondRange(const QString& text, double defaultValue) { return ReadReal(text, defaultValue, true); }

QString DateToText(double dateTime) {
    // Zero, non-finite values and magnitudes past 3e6 give empty text. The truncated whole part
    // counts days from the base date in the code, and the result is a two-digit day, a
    // three-letter month and a four-digit year joined by hyphens.
    if (dateTime == 0 || !std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return QString();
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::trunc(dateTime)));
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString TimeToText(double dateTime) {
    // Zero and non-finite values give empty text; only the absolute fraction counts, so 0.75 and
    // -1.25 give 18:00:00 and 06:00:00, and 1.0 gives 00:00:00.
    if (dateTime == 0 || !std::isfinite(dateTime)) return QString();
    double whole = 0;
    const double fraction = std::fabs(std::modf(dateTime, &whole));
    int64_t ms = std::llround(fraction * 86400000.0);
    // A fraction that rounds to a whole day is held at the last millisecond, so it reads 23:59:59
    // rather than 24:00:00.
    if (ms >= 86400000) ms = 86400000 - 1;
    const int64_t seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Returns the piece count. Empty text gives none; "a||b|" gives a, empty, b (3); a lone "|" gives
// one empty piece.
int SplitText(const QString& text, QChar separator, QStringList& list) {
    list.clear();
    if (text.isEmpty()) return 0;
    list = text.split(separator, Qt::KeepEmptyParts);
    // A trailing separator adds no empty piece.
    if (text.endsWith(separator)) list.removeLast();
    return static_cast<int>(list.size());
}

int SplitText(const QString& text, QChar separator, TMODULELIST& list) {
    QStringList pieces;
    SplitText(text, separator, pieces);
    // The list takes the pieces through SetStrings; the count returned is the number of pieces.
    list.SetStrings(pieces);
    return static_cast<int>(pieces.size());
}

QString JoinText(QChar separator, const QStringList& list) { return list.join(separator); }

QString JoinText(QChar separator, const TMODULELIST& list) { return list.ToStringList().join(separator); }

// Returns field n counting from 0: n 1 of "a|b|c" gives "b", the last field runs to the end, and a
// negative n or one past the last field gives empty text.
QString ExtractFieldText(const QString& text, QChar separator, int n) {
    if (n < 0) return QString();
    qsizetype start = 0;
    for (int k = 0; k < n; ++k) {
        const qsizetype p = text.indexOf(separator, start);
        if (p < 0) return QString();
        start = p + 1;
    }
    const qsizetype end = text.indexOf(separator, start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The new character comes first in the parameters; every oldChar is replaced.
QString ReplaceChar(const QString& text, QChar newChar, QChar oldChar) {
    QString out = text;
    out.replace(oldChar, newChar);
    return out;
}

// Drops empty items except the last one: "a||b|" splits into a, empty, b and gives "a|b"; "||"
// splits into two empty items and gives empty text.
QString CompactValueList(const QString& text) {
    QStringList items;
    SplitText(text, QLatin1Char('|'), items);
    QStringList kept;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!items[i].isEmpty() || i == items.size() - 1) kept.append(items[i]);
    return kept.join(QLatin1Char('|'));
}

// A file name holding a slash, backslash or colon is returned as it stands, as is any name when
// the folder is empty; otherwise they are joined with a backslash unless the folder already ends
// in a slash or backslash.
QString AddPathTo(const QString& folder, const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('\\')) || fileName.contains(QLatin1Char('/')) ||
        fileName.contains(QLatin1Char(':')))
        return fileName;
    if (folder.isEmpty()) return fileName;
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'))) return folder + fileName;
    return folder + QLatin1Char('\\') + fileName;
}

// Zero and negative values give 0 instead of a logarithm.
double Log10OrZero(double x) { return x > 0 ? std::log10(x) : 0.0; }

double Power10(double x) { return std::pow(10.0, x); }

namespace {
// Builds the reflected CRC lookup table: for each byte value, eight steps of shifting right and,
// when the low bit was set, mixing in the constant.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
}  // namespace

// Feeds the four bytes of v, lowest first, into the running total through the table; any starting
// value or final inversion is left to the caller.
uint32_t Crc32Step(uint32_t total, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        const uint32_t byte = (v >> (8 * k)) & 0xFF;
        total = (total >> 8) ^ kCrcTable[(total ^ byte) & 0xFF];
    }
    return total;
}

void ParameterValuesDiffer(const QString& a, const QString& b, int32_t code, int32_t& changed) {
    bool differ = false;
    // Bits 12 to 14 of code choose the comparison: 0 text without case, 1 reals (unreadable as 0),
    // 2 integers, 4 booleans; any other value never reports a change.
    switch ((static_cast<uint32_t>(code) >> 12) & 7) {
    case 0: differ = a.compare(b, Qt::CaseInsensitive) != 0; break;
    case 1: differ = TextToFloatDef(a, 0) != TextToFloatDef(b, 0); break;
    case 2: differ = TextToIntDef(a, 0) != TextToIntDef(b, 0); break;
    case 4: differ = TextToBool(a) != TextToBool(b); break;
    default: break;
    }
    // changed is only ever set to 1, never cleared, so it collects results over many calls.
    if (differ) changed = 1;
}

void ParameterListsDiffer(const TMODULELIST& a, const TMODULELIST& b, std::span<const int32_t> codes,
                          int32_t& changed) {
    for (const int32_t code : codes) {
        // Stops at the first difference, or at once when changed is already nonzero; the low 12
        // bits of each code are the line index in both lists.
        if (changed != 0) return;
        const int line = code & 0xFFF;
        ParameterValuesDiffer(a.GetLine(line), b.GetLine(line), code, changed);
    }
}

void FillParameterGrid(TPARAMETERGRID& grid, const TMODULELIST& list) {
    // The list holds four lines per parameter, of which the first three fill the three columns
    // below the header in row 0; a partial last group is ignored. Eight lines and a grid of four
    // rows fill rows 1 and 2 and clear row 3; a grid without rows gets only the current-row call.
    const int rows = grid.RowCount();
    const int parameters = list.Count() / 4;
    if (rows > 0) {
        grid.SetCell(0, 0, QStringLiteral("Parameters"));
        grid.SetCell(1, 0, QStringLiteral("Value"));
        grid.SetCell(2, 0, QStringLiteral("Units"));
    }
    for (int row = 1; row < rows; ++row) {
        const int p = row - 1;
        for (int column = 0; column < 3; ++column)
            grid.SetCell(column, row, p < parameters ? list.GetLine(4 * p + column) : QString());
    }
    grid.SetCurrentRow(0);
}

bool RunProgram(const QString& program, const QString& parameters) {
    QString error;
    // On failure the error text is shown under the program's name and false is returned.
    if (StartProgram(program, SplitCommandLine(parameters), &error)) return true;
    ShowMessageBox(program, QStringLiteral("Error: ") + error, 48);
    return false;
}
