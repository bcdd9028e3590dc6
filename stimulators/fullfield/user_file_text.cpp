#include "stimulators/fullfield/user_file_text.h"

#include "core/conversions.h"
#include "core/math_parser.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/win1252.h"
#include "hardware/console_packets.h"
#include "stimulators/fullfield/full_field_state.h"

#include <QFileInfo>
#include <QSaveFile>
#include <charconv>
#include <cmath>
#include <string>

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
void TrimZeros(std::string& digits) {
    if (digits.find('.') == std::string::npos) return;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
}
}  // namespace

QString UserNumberText(double value, int precision) {
    if (precision < 1 || precision > 17 || !std::isfinite(value)) return FormatGeneral(value, precision);
    // A whole number of at most that many digits is written as its digits.
    if (std::fabs(value) < std::pow(10.0, precision) && std::trunc(value) == value)
        return QString::number(static_cast<qint64>(value));
    // FormatGeneral's significant digits, rounded by to_chars as printf
    // rounds them, without printf's cost.
    char buf[64];
    const auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    const std::string text(buf, sci.ptr);
    const size_t e = text.find('e');
    const char* digits = text.c_str() + e + 1;
    const bool negative = *digits == '-';
    if (*digits == '-' || *digits == '+') ++digits;
    int exponent = 0;
    std::from_chars(digits, text.c_str() + text.size(), exponent);
    if (negative) exponent = -exponent;
    if (exponent < -4 || exponent >= precision) {
        std::string mantissa = text.substr(0, e);
        TrimZeros(mantissa);
        mantissa += "E" + std::to_string(exponent);
        return QString::fromLatin1(mantissa.data(), static_cast<qsizetype>(mantissa.size()));
    }
    const auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision - 1 - exponent);
    std::string out(buf, fixed.ptr);
    TrimZeros(out);
    if (out == "-0") out = "0";
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString ReplaceAllText(const QString& text, const QString& marker, const QString& second,
                       const QString& replacement) {
    QString out = text;
    out.replace(marker, replacement, Qt::CaseInsensitive);
    out.replace(second, replacement, Qt::CaseInsensitive);
    return out;
}

TUserValue EvaluateUserValue(int head, TMathParser& evaluator, const QString& value) {
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    QString part = value;
    if (colon >= 0) part = head == 0 ? value.left(colon) : value.mid(colon + 1);
    evaluator.ParseString = part;
    evaluator.Parse();
    TUserValue r;
    const double number = static_cast<double>(evaluator.ParseValue());
    if (evaluator.ParseError()) {
        r.text = part;
        r.number = TextToFloatDef(part, 0);
        return r;
    }
    r.text = UserNumberText(number);
    r.number = number;
    r.isNumber = true;
    return r;
}

QString EvaluateUserExpression(int head, TMathParser& evaluator, const QString& value) {
    return EvaluateUserValue(head, evaluator, value).text;
}

QStringList UserFileTokens(const QString& line, QChar delimiter) {
    const qsizetype comment = line.indexOf(QLatin1Char(';'));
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
    if (index < 0 || index + 1 >= tokens.size()) return QString();
    return tokens[index + 1];
}

bool WriteUserFileDump(const QString& path, QChar delimiter, const std::vector<TStimulusStep>& steps) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QString d(delimiter);
    auto level = [](double v) { return QString::asprintf("%5d", LevelCounts(v)); };
    QString text;
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStimulusStep& s = steps[i];
        QStringList f;
        f << QStringLiteral("BLOCK") << QString::asprintf("%4d", static_cast<int>(i + 1));
        static const char* const kNames[4] = {"RED", "GREEN", "BLUE", "AMBER"};
        for (int k = 0; k < 4; ++k) f << QLatin1String(kNames[k]) << level(s.levels[2 * k]) << level(s.levels[2 * k + 1]);
        f << QStringLiteral("XENON") << level(s.xenonA) << level(s.xenonB);
        f << QStringLiteral("ms") << QString::asprintf("%4d", s.duration);
        f << QStringLiteral("DIM") << QString::number((s.flags & 0x400) ? 1 : 0) << QString::number((s.flags & 0x800) ? 1 : 0);
        f << QStringLiteral("FLAGS") << QString::number(s.flags & 0xFFF);
        text += f.join(d) + QStringLiteral("\r\n");
    }
    file.write(ToWin1252(text));
    return file.commit();
}

QString UserFilePath(const QString& fileName, bool* local) {
    bool ok = true;
    const QString named = SettingsPathToLocal(AddPathTo(ProgramFolder(), fileName.trimmed()), &ok);
    if (local) *local = ok;
    if (!ok) return named;
    const QFileInfo info(named);
    return FindFileInFolder(info.path(), info.fileName());
}
