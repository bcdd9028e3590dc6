/*
 * Turns an operator's typed filter text into SQL condition text plus bound values. Lexer cuts the
 * text into tokens on demand, and Parser pulls them by recursive descent (Filter, Part, Condition,
 * Value). Each step appends SQL fragments to FSql and converted values to FValues. Column names
 * are checked against the given list and replaced by that column's expression, and each value is
 * converted to suit the column's kind. The first failure stores a message that quotes the text
 * from the failing token on, and ParseStructuredFilter hands the result to the condition only when
 * nothing failed.
 */
#include "database/structured_filter.h"

#include "core/date_format.h"

#include <QDate>
#include <limits>

namespace {

// Enough for any filter an operator types; more is refused rather than
// handed to the engine.
constexpr int kMaxDepth = 16;
// Counted over the whole filter, parentheses included. The count rises before the check, so a
// filter with 101 conditions fails on the 101st.
constexpr int kMaxConditions = 100;

// One token of the filter text. A default token is End with empty text.
struct Token {
    // Bad covers a quote that is never closed, a number run straight into letters, a digit group
    // with the wrong count of separators, and any character the grammar has no use for.
    enum Kind { End, Word, Quoted, Number, Date, Operator, Open, Close, Bad };
    Kind kind = End;
    QString text;  // the word in capitals, the quoted text unquoted, or the token as written
    // Offset in the filter text where the token starts, after the skipped spaces. Fail quotes the
    // text from here on.
    qsizetype at = 0;
};

// A word cannot start with a digit, so "1ABC" is read as a number followed by letters and becomes
// Bad.
bool IsWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
// '.' is both the decimal point and a date separator. The number scan in Lexer::Next counts the
// two alike and then tells them apart by the count and by which one came first.
bool IsDateSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('.') || c == QLatin1Char('-'); }

// Reads tokens one at a time from a text it only references, so the text must outlive the lexer.
// FLast holds the previous token so that a leading sign can be read as part of a number.
class Lexer {
public:
    explicit Lexer(const QString& text) : FText(text) {}

    // Once the text is used up, every call returns an End token whose offset is the text's length.
    Token Next() {
        while (FAt < FText.size() && FText.at(FAt).isSpace()) ++FAt;
        Token t;
        t.at = FAt;
        if (FAt >= FText.size()) return Remember(t);
        const QChar c = FText.at(FAt);
        // Words are made upper case here, so "and", "And" and "AND" all match IsWord("AND") in the
        // parser.
        if (IsWordStart(c)) {
            const qsizetype from = FAt;
            while (FAt < FText.size() && IsWordChar(FText.at(FAt))) ++FAt;
            t.kind = Token::Word;
            t.text = FText.mid(from, FAt - from).toUpper();
        } else if (c == QLatin1Char('\'')) {
            // The token stays Bad until a closing quote is found. An unclosed quote therefore
            // swallows the rest of the text and comes back as Bad with what it collected.
            ++FAt;
            t.kind = Token::Bad;
            while (FAt < FText.size()) {
                if (FText.at(FAt) == QLatin1Char('\'')) {
                    // Two quotes in a row inside the quotes stand for one quote in the value, so
                    // 'O''NEIL' gives O'NEIL.
                    if (FAt + 1 < FText.size() && FText.at(FAt + 1) == QLatin1Char('\'')) {
                        t.text += QLatin1Char('\'');
                        FAt += 2;
                        continue;
                    }
                    ++FAt;
                    t.kind = Token::Quoted;
                    break;
                }
                t.text += FText.at(FAt++);
            }
        } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && FAt + 1 < FText.size() &&
                                   FText.at(FAt + 1).isDigit() && FLast.kind == Token::Operator)) {
            // A '+' or '-' gets here only when a digit follows and the previous token was an
            // operator. In "X > -5" the token is the Number "-5"; a '-' at the very start of the
            // filter is Bad instead.
            const qsizetype from = FAt;
            ++FAt;
            // The leading character (digit or sign) was skipped before the scan, so only
            // separators after it are counted. point records whether the first separator was a
            // '.'.
            int separators = 0;
            bool point = false;
            while (FAt < FText.size() && (FText.at(FAt).isDigit() || IsDateSeparator(FText.at(FAt)))) {
                const QChar d = FText.at(FAt);
                if (IsDateSeparator(d)) {
                    if (d == QLatin1Char('.') && separators == 0) point = true;
                    ++separators;
                }
                ++FAt;
            }
            t.text = FText.mid(from, FAt - from);
            // Letters or '_' right after the digits, as in "12AB", make the whole run Bad rather
            // than a number followed by a word.
            if (FAt < FText.size() && IsWordChar(FText.at(FAt))) {
                t.kind = Token::Bad;
            } else if (separators == 0 || (separators == 1 && point)) {
                // No separator, as in "42", or a single '.', as in "3.5", makes a number.
                t.kind = Token::Number;
            } else {
                // Exactly two separators make a Date token, with any mix of '/', '.' and '-';
                // ParseShortDate later decides whether the text is a real date. One '/' or '-', or
                // three or more separators, make it Bad.
                t.kind = separators == 2 ? Token::Date : Token::Bad;
            }
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
            ++FAt;
            t.kind = c == QLatin1Char('(') ? Token::Open : Token::Close;
            t.text = c;
        } else if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            // '<' may be followed by '=' or '>', and '>' by '='. '=' always stands alone, so "=>"
            // is read as "=" and then ">", which the parser later refuses as a value.
            const qsizetype from = FAt++;
            if (FAt < FText.size() && c != QLatin1Char('=') &&
                (FText.at(FAt) == QLatin1Char('=') || (c == QLatin1Char('<') && FText.at(FAt) == QLatin1Char('>'))))
                ++FAt;
            t.kind = Token::Operator;
            t.text = FText.mid(from, FAt - from);
        } else {
            // Any other character becomes a one-character Bad token with empty text, so "!="
            // starts with a Bad '!'.
            t.kind = Token::Bad;
            ++FAt;
        }
        return Remember(t);
    }

private:
    // Every token handed out passes through here, so FLast is always the one returned just before.
    Token Remember(const Token& t) {
        FLast = t;
        return t;
    }
    const QString& FText;
    qsizetype FAt = 0;
    Token FLast;
};

// Recursive-descent reader over the lexer. FToken is always the current, not yet consumed token,
// and each method advances past exactly what it accepts.
class Parser {
public:
    // Reads the first token at once, so Parse can start on it.
    Parser(const QString& text, const QList<TFilterColumn>& columns) : FText(text), FLexer(text), FColumns(columns) {
        Advance();
    }

    bool Parse(QString& sql, QVariantList& values, QString& problem) {
        // Fail() always returns false, so any token left after a complete filter, such as a stray
        // ")", ends parsing with a message that quotes it.
        const bool ok = Filter(0) && (FToken.kind == Token::End || Fail());
        if (!ok) {
            problem = FProblem;
            return false;
        }
        sql = FSql.join(QLatin1Char(' '));
        values = FValues;
        return true;
    }

private:
    void Advance() { FToken = FLexer.Next(); }
    // Compares against capitals only, which works because Lexer upper-cases every word.
    bool IsWord(const char* word) const {
        return FToken.kind == Token::Word && FToken.text == QLatin1String(word);
    }

    // Names the part not understood: the filter from the token on.
    bool Fail(const QString& why = QString()) {
        // Only the first problem is kept. Callers further up that also fail return false without
        // replacing the message.
        if (!FProblem.isEmpty()) return false;
        // The quoted rest is cut to 40 characters plus "...". When nothing is left, as for an
        // empty filter, the message says the filter ends too early.
        QString rest = FText.mid(FToken.at).trimmed();
        if (rest.size() > 40) rest = rest.left(40) + QStringLiteral("...");
        FProblem = rest.isEmpty() ? QStringLiteral("The filter ends too early")
                                  : QStringLiteral("The filter is not understood at \"") + rest + QLatin1Char('"');
        if (!why.isEmpty()) FProblem += QStringLiteral(": ") + why;
        return false;
    }

    // AND and OR are copied into the SQL in the order typed, with no grouping added. Precedence is
    // left to the engine, which binds AND before OR.
    bool Filter(int depth) {
        if (!Part(depth)) return false;
        // Each connective must be followed by another part, so a trailing "AND" fails as ending
        // too early.
        while (IsWord("AND") || IsWord("OR")) {
            FSql << FToken.text;
            Advance();
            if (!Part(depth)) return false;
        }
        return true;
    }

    // depth is the number of enclosing parentheses. Part(16) meeting "(" fails, so 16 nested
    // levels are allowed and a 17th is refused.
    bool Part(int depth) {
        if (FToken.kind == Token::Open) {
            if (depth >= kMaxDepth) return Fail(QStringLiteral("too many parentheses"));
            FSql << QStringLiteral("(");
            Advance();
            if (!Filter(depth + 1)) return false;
            if (FToken.kind != Token::Close) return Fail(QStringLiteral("a \")\" is missing"));
            FSql << QStringLiteral(")");
            Advance();
            return true;
        }
        return Condition();
    }

    // The first column whose name matches without regard to case wins, so a repeated name in the
    // list only ever finds its first entry.
    const TFilterColumn* Column(const QString& name) const {
        for (const TFilterColumn& c : FColumns)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
        return nullptr;
    }

    // Tries the forms in turn: operator and value, IS [NOT] NULL, then the text operators STARTING
    // WITH, CONTAINING and LIKE. The SQL always uses the column's expression, never the name as
    // typed.
    bool Condition() {
        if (++FConditions > kMaxConditions) return Fail(QStringLiteral("too many conditions"));
        // A quoted text or a number is refused as a column name; only a word token can name a
        // column.
        if (FToken.kind != Token::Word) return Fail(QStringLiteral("a column name is expected"));
        const TFilterColumn* column = Column(FToken.text);
        if (!column) return Fail(QStringLiteral("not a column of the list"));
        Advance();
        if (FToken.kind == Token::Operator) {
            const QString op = FToken.text;
            Advance();
            QVariant value;
            if (!Value(*column, value)) return false;
            // For a column expression "S.NAME" and the operator "<>" this appends "S.NAME <> ?".
            // The value itself only ever enters through FValues.
            FSql << column->expression + QLatin1Char(' ') + op + QStringLiteral(" ?");
            FValues << value;
            return true;
        }
        if (IsWord("IS")) {
            Advance();
            QString test = QStringLiteral(" IS NULL");
            if (IsWord("NOT")) {
                test = QStringLiteral(" IS NOT NULL");
                Advance();
            }
            if (!IsWord("NULL")) return Fail(QStringLiteral("NULL is expected"));
            Advance();
            FSql << column->expression + test;
            return true;
        }
        // The comparison operators above take any kind of column; these three forms are refused on
        // non-text columns after the operator words have been read.
        QString op;
        if (IsWord("STARTING")) {
            Advance();
            if (IsWord("WITH")) Advance();
            else return Fail(QStringLiteral("WITH is expected"));
            op = QStringLiteral(" STARTING WITH ?");
        } else if (IsWord("CONTAINING")) {
            Advance();
            op = QStringLiteral(" CONTAINING ?");
        } else if (IsWord("LIKE")) {
            Advance();
            op = QStringLiteral(" LIKE ?");
        } else {
            return Fail(QStringLiteral("a comparison is expected"));
        }
        if (column->kind != TFilterColumn::Text) return Fail(QStringLiteral("the column holds no text"));
        QVariant value;
        if (!Value(*column, value)) return false;
        FSql << column->expression + op;
        FValues << value;
        return true;
    }

    // Any quoted, number or date token is accepted at first; the column's kind then decides. A
    // text column takes the token's text as written, so the number 42 becomes the text "42". The
    // token is consumed only on success, so a failure quotes the filter from the value on.
    bool Value(const TFilterColumn& column, QVariant& value) {
        const Token t = FToken;
        if (t.kind != Token::Quoted && t.kind != Token::Number && t.kind != Token::Date)
            return Fail(QStringLiteral("a value is expected"));
        switch (column.kind) {
            case TFilterColumn::Text: value = t.text; break;
            case TFilterColumn::Integer: {
                bool ok = false;
                // Quoted text is trimmed and parsed as well, so ' 42 ' fits a whole-number column,
                // while "3.5" and dates fail. The range test keeps the value to 32 bits.
                const qlonglong n = t.text.trimmed().toLongLong(&ok);
                if (!ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
                    return Fail(QStringLiteral("a whole number of 32 bits is expected"));
                value = int32_t(n);
                break;
            }
            case TFilterColumn::Date: {
                QDate date;
                // A bare number is never taken as a date, but a quoted date and a Date token both
                // go through ParseShortDate.
                if (t.kind == Token::Number || !ParseShortDate(t.text, date))
                    return Fail(QStringLiteral("a date is expected"));
                value = date;
                break;
            }
        }
        Advance();
        return true;
    }

    const QString& FText;
    Lexer FLexer;
    const QList<TFilterColumn>& FColumns;
    Token FToken;
    // SQL fragments in order, joined with single spaces by Parse.
    QStringList FSql;
    QVariantList FValues;
    QString FProblem;
    // Conditions read so far, checked against kMaxConditions.
    int FConditions = 0;
};

}  // namespace

bool ParseStructuredFilter(const QString& text, const QList<TFilterColumn>& columns, TSqlConditions& condition,
                           QString& problem) {
    Parser parser(text, columns);
    QString sql;
    QVariantList values;
    if (!parser.Parse(sql, values, problem)) return false;
    condition.Add(sql, values);
    return true;
}
