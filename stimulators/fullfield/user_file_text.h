#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class TMathParser;
struct TStimulusStep;

// Text handling of user stimulus files (".COL").

// Where a user file named in the settings lives: a name without a folder is
// in the program folder; "\" reads as "/"; the name is found without regard
// to case (FindFileInFolder: a name that several files match only by case
// raises ETAMRIXERROR naming them). A drive letter cannot be used: `local`
// becomes false and the name comes back as written.
QString UserFilePath(const QString& fileName, bool* local = nullptr);

// The lines of a user file's text: lines end with CR LF, LF or CR alone.
QStringList UserFileLines(const QString& text);

// A number as a general real (FormatGeneral's text) written into `out`,
// whose storage is reused.
void SetUserNumberText(QString& out, double value, int precision = 15);
// The number that FormatGeneral's text reads as (TextToFloatDef, default
// 0): the value rounded to that many significant digits, without the text.
// A value past the largest real, or rounded past it, stays that infinity
// (its text "INF" would read as 0).
double UserNumberValue(double value, int precision = 15);

// Every occurrence of marker replaced, then every occurrence of second,
// case ignored.
QString ReplaceAllText(const QString& text, const QString& marker, const QString& second,
                       const QString& replacement);
// Every occurrence of a two-character marker without letters replaced,
// written into `out`, whose storage is reused.
void ReplaceMarker(QStringView text, char16_t first, char16_t second, QStringView replacement, QString& out);

// A value evaluated for one head: head 0 takes the part before ':', head 1
// the part after it (a value without ':' serves both).
struct TUserValue {
    QString text;         // the result as a general real, or the part itself
    // The result; for a part that is not an expression, the text read as a
    // real (0 when it is no number; past the largest real that infinity).
    double number = 0;
    bool isNumber = false;  // the part was an expression
};
TUserValue EvaluateUserValue(int head, TMathParser& evaluator, const QString& value);
QString EvaluateUserExpression(int head, TMathParser& evaluator, const QString& value);
// The number a value stands for where a number is needed: its text read
// as a real (default 0), except that a value past the largest real is that
// infinity, so that it is never taken for 0.
double UserValueNumber(const TUserValue& value);
// UserValueNumber of EvaluateUserValue, without writing the text; `scratch`
// holds the part evaluated afterwards and is reused from call to call.
double EvaluateUserNumber(int head, TMathParser& evaluator, QStringView value, QString& scratch);

// The tokens of a block line: the text before its first ';' split at the
// delimiter, each token trimmed.
QStringList UserFileTokens(const QString& line, QChar delimiter);
// Index of the first token from `from` on equal to keyword (case ignored);
// -1 when there is none.
int FindUserKeyword(const QStringList& tokens, const QString& keyword, int from = 0);
// The token after the keyword; empty when the keyword is last or absent.
QString UserKeywordValue(const QStringList& tokens, int index);

// Writes the ".DBG" dump of a sequence: one line per step.
bool WriteUserFileDump(const QString& path, QChar delimiter, const std::vector<TStimulusStep>& steps);
