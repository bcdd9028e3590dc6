#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

// Evaluates an arithmetic expression to one real number: + - * / ^ MOD,
// unary minus, parentheses, the functions ABS ATAN COS EXP LN ROUND SIN SQRT
// SQR TRUNC, the constant PI and variables that the caller resolves through
// OnGetVar. A table-driven shift-reduce parser with a stack of 15 entries,
// computing in extended reals. Parse never throws for any input: errors come
// back as a token error code and the parse-error flag.
class TMathParser : public QObject {
public:
    using TExtended = long double;
    // sender, name as typed, value (in/out), found (in/out), Flags.
    using TGetVarEvent = std::function<void(TMathParser*, const QString&, TExtended&, bool&, int)>;
    using TParseErrorEvent = std::function<void(TMathParser*, int)>;

    // Token error codes.
    enum : int {
        ErrStackFull = 1,
        ErrOperandExpected = 3,
        ErrOperatorExpected = 4,
        ErrOpenExpected = 5,
        ErrOperatorOrCloseExpected = 6,
        ErrBadNumber = 7,
    };
    static constexpr int StackSize = 15;

    explicit TMathParser(QObject* owner = nullptr);

    QString ParseString;
    int Flags = 0;
    TGetVarEvent OnGetVar;
    TParseErrorEvent OnParseError;

    void Parse();

    // Results of the last Parse.
    bool ParseError() const { return parseError_; }
    TExtended ParseValue() const { return parseValue_; }
    int TokenError() const { return tokenError_; }
    bool MathError() const { return mathError_; }
    // 1-based index of the next character; after a token error 3 to 6 the
    // start of the offending token, after error 7 the offending character.
    int Position() const { return position_; }

    enum Token : int { Plus, Minus, Times, Divide, Power, Open, Close, Number, Function, Modulus, End, ErrorMark, Bad };

private:
    // A stack entry; `function` is the index of the function name in the
    // list of functions (-1: none).
    struct Entry {
        int state = 0;
        int function = -1;
        TExtended value = 0;
    };

    void NextToken();
    void ReadNumber(int start);
    void ReadName(int start);
    bool Push(int state, TExtended value, int function);
    void Reduce(int production);
    TExtended Apply(int production, const Entry* rhs);
    TExtended CallFunction(int function, TExtended x);
    void SetMathError() { mathError_ = true; }

    int position_ = 1;
    int tokenStart_ = 1;
    int tokenLength_ = 0;
    Token token_ = End;
    TExtended tokenValue_ = 0;
    int tokenFunction_ = -1;
    std::array<Entry, StackSize> stack_{};
    int depth_ = 0;
    int tokenError_ = 0;
    bool mathError_ = false;
    bool parseError_ = false;
    TExtended parseValue_ = 0;
};
