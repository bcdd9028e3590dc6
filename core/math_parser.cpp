/*
 * Evaluates the arithmetic expression in ParseString with a table-driven shift-reduce parser.
 * NextToken reads one token at the 1-based position_, passing numbers to ReadNumber and names to
 * ReadName, which asks OnGetVar for names it does not know. Parse looks up the action for the top
 * state and the current token, pushing entries onto a fixed stack or reducing them through Apply
 * and CallFunction. A numeric failure sets the math error flag and a syntax failure sets
 * tokenError_; either ends the loop, and only a syntax error is passed to OnParseError.
 */
#include "core/math_parser.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

using TExtended = TMathParser::TExtended;
using Tok = TMathParser::Token;

// Grammar, lowest precedence first. The right operand of "*" and "/" is a
// power operand, so a product cannot stand directly before MOD.
//   1 E -> E + T     2 E -> E - T     3 E -> T
//   4 T -> T * P     5 T -> T / P     6 T -> F
//   7 F -> F MOD P   8 F -> P
//   9 P -> S ^ P    10 P -> S
//  11 S -> - U      12 S -> U
//  13 U -> number   14 U -> function ( E )   15 U -> ( E )
enum Symbol : int { E, T, F, P, S, U, SymbolCount };

// One grammar rule: the symbol it makes and how many stack entries it takes off; kProductions is
// indexed by the rule numbers of the grammar above.
struct Production {
    Symbol left;
    int length;
};
constexpr Production kProductions[16] = {
    {E, 0}, {E, 3}, {E, 3}, {E, 1}, {T, 3}, {T, 3}, {T, 1}, {F, 3},
    {F, 1}, {P, 3}, {P, 1}, {S, 2}, {S, 1}, {U, 1}, {U, 4}, {U, 3},
};

// ActNone is the kind of a cell no state filled; Parse throws logic_error when it meets one.
enum Kind : uint8_t { ActNone, ActShift, ActReduce, ActAccept, ActFail, ActMathFail };
struct Action {
    Kind kind = ActNone;
    uint8_t value = 0;  // state, production or error code
};

constexpr int kStates = 29;
// One action column per token kind, up to and including Bad.
constexpr int kTokens = Tok::Bad + 1;

// action is indexed by state and token; jump[state][symbol] is the state entered when a reduction
// leaves that symbol on top of an entry in that state, -1 when no such move exists.
struct Tables {
    Action action[kStates][kTokens];
    int8_t jump[kStates][SymbolCount];
};

constexpr Action Sh(int s) { return {ActShift, static_cast<uint8_t>(s)}; }
constexpr Action Re(int p) { return {ActReduce, static_cast<uint8_t>(p)}; }
constexpr Action Err(int code) { return {ActFail, static_cast<uint8_t>(code)}; }

// Every state's row is first filled with a default action, then the cells that differ are set;
// being constexpr, the tables exist before the program runs.
constexpr Tables BuildTables() {
    Tables t{};
    for (auto& row : t.jump)
        for (auto& j : row) j = -1;
    auto fill = [&](int state, Action a) {
        for (auto& cell : t.action[state]) cell = a;
    };
    // States that expect an operand: a number, a function, "(" or a unary
    // minus; the error mark there is a math error.
    auto operand = [&](int state, bool allowMinus) {
        fill(state, Err(TMathParser::ErrOperandExpected));
        t.action[state][Tok::Number] = Sh(8);
        t.action[state][Tok::Function] = Sh(9);
        t.action[state][Tok::Open] = Sh(10);
        if (allowMinus) t.action[state][Tok::Minus] = Sh(7);
        t.action[state][Tok::ErrorMark] = {ActMathFail, 0};
        t.jump[state][S] = 5;
        t.jump[state][U] = 6;
    };
    // An operand that may also grow into a whole expression, with goto moves for every level from
    // P up to E.
    auto expressionStart = [&](int state, int onE) {
        operand(state, true);
        t.jump[state][E] = static_cast<int8_t>(onE);
        t.jump[state][T] = 2;
        t.jump[state][F] = 3;
        t.jump[state][P] = 4;
    };
    auto termStart = [&](int state, int onT) {
        operand(state, true);
        t.jump[state][T] = static_cast<int8_t>(onT);
        t.jump[state][F] = 3;
        t.jump[state][P] = 4;
    };
    auto powerStart = [&](int state, int onP) {
        operand(state, true);
        t.jump[state][P] = static_cast<int8_t>(onP);
    };
    // A finished term reduces on any token except "*" and "/", which shift so that the term keeps
    // growing to the right.
    auto afterTerm = [&](int state, int production) {
        fill(state, Re(production));
        t.action[state][Tok::Times] = Sh(21);
        t.action[state][Tok::Divide] = Sh(23);
    };
    // After an expression inside parentheses only ")", "+" or "-" may follow.
    auto inside = [&](int state, int onClose) {
        fill(state, Err(TMathParser::ErrOperatorOrCloseExpected));
        t.action[state][Tok::Close] = Sh(onClose);
        t.action[state][Tok::Plus] = Sh(11);
        t.action[state][Tok::Minus] = Sh(12);
    };

    expressionStart(0, 1);
    // 1: a complete expression at the outer level.
    fill(1, Err(TMathParser::ErrOperatorExpected));
    t.action[1][Tok::Plus] = Sh(11);
    t.action[1][Tok::Minus] = Sh(12);
    t.action[1][Tok::End] = {ActAccept, 0};
    // States 2 to 6 hold a T, F, P, S or U just made; each reduces one level up unless MOD (state
    // 3) or "^" (state 5) continues it.
    afterTerm(2, 3);
    fill(3, Re(6));
    t.action[3][Tok::Modulus] = Sh(25);
    fill(4, Re(8));
    fill(5, Re(10));
    t.action[5][Tok::Power] = Sh(27);
    fill(6, Re(12));
    // 7: after a unary minus only a plain operand may follow.
    operand(7, false);
    // Without a goto on S, a second unary minus ("--1") finds no move and is an operand error.
    t.jump[7][S] = -1;
    t.jump[7][U] = 13;
    fill(8, Re(13));
    // A function name must be followed by "(".
    fill(9, Err(TMathParser::ErrOpenExpected));
    t.action[9][Tok::Open] = Sh(14);
    expressionStart(10, 15);
    termStart(11, 16);
    termStart(12, 17);
    fill(13, Re(11));
    expressionStart(14, 18);
    inside(15, 19);
    // States 16 and 17 hold E + T and E - T; they reduce unless the term continues with "*" or
    // "/".
    afterTerm(16, 1);
    afterTerm(17, 2);
    inside(18, 20);
    fill(19, Re(15));
    fill(20, Re(14));
    // States 21 to 28 take the right operand of "*", "/", MOD and "^" and then reduce the whole
    // operation; only a P is accepted there.
    powerStart(21, 22);
    fill(22, Re(4));
    powerStart(23, 24);
    fill(24, Re(5));
    powerStart(25, 26);
    fill(26, Re(7));
    powerStart(27, 28);
    fill(28, Re(9));
    return t;
}

constexpr Tables kTables = BuildTables();

// Limits of the extended type: the natural logarithm of its largest value.
const TExtended kLnMax = std::floor(std::log(std::numeric_limits<TExtended>::max()));
// An argument of SQR above this in size would overflow x * x.
const TExtended kSqrMax = std::sqrt(std::numeric_limits<TExtended>::max());
constexpr TExtended kTrigMax = 9e18L;
constexpr TExtended kRoundMax = 1e9L;
// Reals that round into the 64-bit integer range.
constexpr TExtended kInt64Limit = 9223372036854775808.0L;  // 2^63

// Only ASCII letters start names; any other character becomes a Bad token.
bool IsLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

enum Function : int { Abs, Atan, Cos, Exp, Ln, Round, Sin, Sqrt, Sqr, Trunc, FunctionCount };
constexpr const char* kFunctions[FunctionCount] = {"ABS", "ATAN", "COS",  "EXP", "LN",
                                                   "ROUND", "SIN", "SQRT", "SQR", "TRUNC"};

// A name compared with an upper-case word, case ignored (names are ASCII).
bool NameIs(const QChar* name, int length, const char* word) {
    int i = 0;
    for (; i < length && word[i] != 0; ++i) {
        char16_t c = name[i].unicode();
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<unsigned char>(word[i])) return false;
    }
    return i == length && word[i] == 0;
}

// Decimal numbers whose digits and power of ten the extended type holds
// exactly are converted with one multiplication or division, which rounds
// once as the general conversion does: the same value, bit for bit.
constexpr int kMantissaBits = std::numeric_limits<TExtended>::digits < 64 ? std::numeric_limits<TExtended>::digits : 64;
// The largest integer the mantissa holds exactly, capped at the 64 bits the parsing uses.
constexpr uint64_t kMantissaLimit = kMantissaBits >= 64 ? UINT64_MAX : (uint64_t{1} << kMantissaBits) - 1;
// The largest k with 10^k = 2^k * 5^k exact: 5^k fits the mantissa.
constexpr int ExactPowerLimit() {
    int k = 0;
    uint64_t five = 1;
    while (five <= kMantissaLimit / 5) {
        five *= 5;
        ++k;
    }
    return k;
}
constexpr int kExactPowers = ExactPowerLimit();
struct PowersOfTen {
    TExtended p[kExactPowers + 1];
};
// Each product is exact, since 10^k for k up to kExactPowers fits the mantissa.
constexpr PowersOfTen MakePowers() {
    PowersOfTen t{};
    t.p[0] = 1;
    for (int k = 1; k <= kExactPowers; ++k) t.p[k] = t.p[k - 1] * 10;
    return t;
}
constexpr PowersOfTen kPowersOfTen = MakePowers();

// Converts a well-formed number (digits with at most one point inside
// them, then an optional exponent) when it can be done exactly; false
// leaves it to the general conversion.
bool ExactNumber(const QChar* text, int length, TExtended& value) {
    uint64_t mantissa = 0;
    int significant = 0, fraction = 0, i = 0;
    bool point = false;
    for (; i < length && (IsDigit(text[i]) || text[i] == u'.'); ++i) {
        if (text[i] == u'.') {
            if (point) return false;
            point = true;
            continue;
        }
        const int digit = text[i].unicode() - u'0';
        if (point) ++fraction;
        // Leading zeros, before or after the point, do not count as significant digits; "0.05"
        // gives mantissa 5 with two fraction digits.
        if (significant == 0 && digit == 0) continue;
        // Nineteen decimal digits always fit 64 bits; a twentieth could overflow mantissa.
        if (++significant > 19) return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(digit);
    }
    // A point without a digit after it is left to the general conversion.
    if (point && (i == 0 || text[i - 1] == u'.')) return false;
    int exponent = 0;
    if (i < length) {
        if (text[i] != u'E' && text[i] != u'e') return false;
        ++i;
        bool negative = false;
        if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
        if (i == length) return false;
        for (; i < length; ++i) {
            // Stopping above 99999 keeps exponent from overflowing int; such exponents are far
            // beyond kExactPowers anyway.
            if (!IsDigit(text[i]) || exponent > 99999) return false;
            exponent = exponent * 10 + (text[i].unicode() - u'0');
        }
        if (negative) exponent = -exponent;
    }
    if (mantissa > kMantissaLimit) return false;
    if (mantissa == 0) {
        value = 0;
        return true;
    }
    const int k = exponent - fraction;
    // Both mantissa and power are exact here, so the single multiplication or division is the only
    // rounding.
    if (k > kExactPowers || k < -kExactPowers) return false;
    const TExtended m = static_cast<TExtended>(mantissa);
    value = k >= 0 ? m * kPowersOfTen.p[k] : m / kPowersOfTen.p[-k];
    return true;
}

}  // namespace

TMathParser::TMathParser(QObject* owner) : QObject(owner) {}

// start is 1-based. The token is the run of digits and points, then an optional E, sign and up to
// four exponent digits; "1E12345" reads as "1E1234" with "5" left for the next token.
void TMathParser::ReadNumber(int start) {
    const QString& s = ParseString;
    const int n = static_cast<int>(s.size());
    int i = start - 1;  // 0-based
    int points = 0;
    int badAt = -1;  // 0-based index of the first character that spoils it
    while (i < n && (IsDigit(s[i]) || s[i] == u'.')) {
        // A second point spoils the number there: in "1.2.3" badAt is 3, so the error position
        // becomes 4.
        if (s[i] == u'.' && ++points > 1 && badAt < 0) badAt = i;
        ++i;
    }
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
        int digits = 0;
        while (i < n && digits < 4 && IsDigit(s[i])) {
            ++i;
            ++digits;
        }
        // An E without exponent digits is spoiled just after the E and its sign.
        if (digits == 0 && badAt < 0) badAt = i;
    }
    tokenStart_ = start;
    tokenLength_ = i - (start - 1);
    position_ = i + 1;
    token_ = Number;
    tokenValue_ = 0;

    TExtended value = 0;
    if (badAt < 0 && !ExactNumber(s.constData() + start - 1, tokenLength_, value)) {
        std::string text;
        if (s[start - 1] == u'.') text = "0";
        text += s.mid(start - 1, tokenLength_).toStdString();
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole token must convert to a finite value; otherwise the error points just past the
        // token.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) badAt = i;
    }
    // A bad number is both a token error and a math error, so Parse never enters its loop when it
    // is the first token.
    if (badAt >= 0) {
        tokenError_ = ErrBadNumber;
        mathError_ = true;
        position_ = badAt + 1;
        return;
    }
    tokenValue_ = value;
}

// A name is a letter followed by letters, digits or underscores. Function names are tried first,
// then MOD and PI; anything else is asked of OnGetVar, and an unknown name, or no callback,
// becomes a Bad token that the tables report at the name.
void TMathParser::ReadName(int start) {
    const QString& s = ParseString;
    const int n = static_cast<int>(s.size());
    int i = start - 1;
    while (i < n && (IsLetter(s[i]) || IsDigit(s[i]) || s[i] == u'_')) ++i;
    tokenStart_ = start;
    tokenLength_ = i - (start - 1);
    position_ = i + 1;
    const QChar* name = s.constData() + start - 1;
    for (int f = 0; f < FunctionCount; ++f) {
        if (NameIs(name, tokenLength_, kFunctions[f])) {
            token_ = Function;
            tokenFunction_ = f;
            return;
        }
    }
    if (NameIs(name, tokenLength_, "MOD")) {
        token_ = Modulus;
        return;
    }
    if (NameIs(name, tokenLength_, "PI")) {
        token_ = Number;
        tokenValue_ = std::numbers::pi_v<TExtended>;
        return;
    }
    TExtended value = 0;
    bool found = false;
    // The callback gets the name as written, case kept, together with Flags.
    if (OnGetVar) OnGetVar(this, QString(name, tokenLength_), value, found, Flags);
    if (found) {
        token_ = Number;
        tokenValue_ = value;
    } else {
        token_ = Bad;
    }
}

// Only spaces are skipped, so a tab is a Bad token. At the end the token is End with length 0; a
// point starts a number only when a digit follows it.
void TMathParser::NextToken() {
    const QString& s = ParseString;
    const int n = static_cast<int>(s.size());
    int i = position_ - 1;
    while (i < n && s[i] == u' ') ++i;
    const int start = i + 1;
    tokenStart_ = start;
    tokenLength_ = 1;
    tokenValue_ = 0;
    if (i >= n) {
        token_ = End;
        tokenLength_ = 0;
        position_ = start;
        return;
    }
    const QChar c = s[i];
    if (IsDigit(c) || (c == u'.' && i + 1 < n && IsDigit(s[i + 1]))) {
        ReadNumber(start);
        return;
    }
    if (IsLetter(c)) {
        ReadName(start);
        return;
    }
    position_ = start + 1;
    switch (c.unicode()) {
        case u'+': token_ = Plus; break;
        case u'-': token_ = Minus; break;
        case u'*': token_ = Times; break;
        case u'/': token_ = Divide; break;
        case u'^': token_ = Power; break;
        case u'(': token_ = Open; break;
        case u')': token_ = Close; break;
        case u'!': token_ = ErrorMark; break;
        default: token_ = Bad; break;
    }
}

// Fails only on a full stack, setting ErrStackFull so that Parse's loop ends; each nested "(" and
// pending operator takes an entry.
[[gnu::always_inline]] inline bool TMathParser::Push(int state, TExtended value, int function) {
    if (depth_ >= StackSize) {
        tokenError_ = ErrStackFull;
        return false;
    }
    Entry& e = stack_[depth_];
    e.state = state;
    e.function = function;
    e.value = value;
    ++depth_;
    return true;
}

// Each guarded case sets the math error and returns 0 for an argument outside its range. ROUND
// uses nearbyint, the current rounding mode, which by default takes ties to even: ROUND(2.5) gives
// 2.
TExtended TMathParser::CallFunction(int function, TExtended x) {
    switch (function) {
        case Abs: return std::fabs(x);
        case Atan: return std::atan(x);
        case Cos:
        case Sin:
            if (x < -kTrigMax || x > kTrigMax) {
                SetMathError();
                return 0;
            }
            return function == Cos ? std::cos(x) : std::sin(x);
        case Exp:
            if (x < -kLnMax || x > kLnMax) {
                SetMathError();
                return 0;
            }
            return std::exp(x);
        case Ln:
            if (!(x > 0)) {
                SetMathError();
                return 0;
            }
            return std::log(x);
        case Round:
        case Trunc:
            if (x < -kRoundMax || x > kRoundMax) {
                SetMathError();
                return 0;
            }
            return function == Round ? std::nearbyint(x) : std::trunc(x);
        case Sqrt:
            if (x < 0) {
                SetMathError();
                return 0;
            }
            return std::sqrt(x);
        case Sqr:
            if (std::fabs(x) > kSqrMax) {
                SetMathError();
                return 0;
            }
            return x * x;
        default: throw std::logic_error("Invalid reduction");
    }
}

// rhs points at the first entry of the rule's right side: in E + T, rhs[0] is E, rhs[1] the "+"
// token and rhs[2] T. Chain rules never come here.
[[gnu::always_inline]] inline TExtended TMathParser::Apply(int production, const Entry* rhs) {
    switch (production) {
        case 1: return rhs[0].value + rhs[2].value;
        case 2: return rhs[0].value - rhs[2].value;
        case 4: return rhs[0].value * rhs[2].value;
        case 5:
            if (rhs[2].value == 0) {
                SetMathError();
                return 0;
            }
            return rhs[0].value / rhs[2].value;
        case 7: {
            // Both operands are rounded first and the sign follows the dividend: 7.4 MOD -3 is 7 %
            // -3 = 1, and -7 MOD 3 is -1.
            const TExtended a = std::nearbyint(rhs[0].value);
            const TExtended b = std::nearbyint(rhs[2].value);
            // Only values that fit the 64-bit integers can be taken modulo.
            if (b == 0 || !(std::fabs(a) < kInt64Limit) || !(std::fabs(b) < kInt64Limit)) {
                SetMathError();
                return 0;
            }
            const int64_t ia = static_cast<int64_t>(a);
            const int64_t ib = static_cast<int64_t>(b);
            // A divisor of -1 gives 0 directly, because the most negative int64 % -1 overflows.
            return static_cast<TExtended>(ib == -1 ? 0 : ia % ib);
        }
        case 9: {
            const TExtended a = rhs[0].value;
            const TExtended b = rhs[2].value;
            // Only a positive base is taken; bounding ln(a) * b keeps pow from overflowing.
            // Example 2^10: ln 2 * 10 is about 6.93, well inside.
            if (!(a > 0)) {
                SetMathError();
                return 0;
            }
            const TExtended exponent = std::log(a) * b;
            if (!(exponent >= -kLnMax && exponent <= kLnMax)) {
                SetMathError();
                return 0;
            }
            return std::pow(a, b);
        }
        case 11: return -rhs[1].value;
        case 14: return CallFunction(rhs[0].function, rhs[2].value);
        case 15: return rhs[1].value;
        case 13: return rhs[0].value;
        default: throw std::logic_error("Invalid reduction");
    }
}

// The rule's entries are the top p.length entries, and the goto comes from the state of the entry
// just below them, which the bottom entry pushed by Parse always supplies.
[[gnu::always_inline]] inline void TMathParser::Reduce(int production) {
    const Production& p = kProductions[production];
    Entry* rhs = &stack_[depth_ - p.length];
    const int next = kTables.jump[stack_[depth_ - p.length - 1].state][p.left];
    if (next < 0) throw std::logic_error("Invalid reduction");
    // A chain step (E -> T, T -> F, F -> P, P -> S, S -> U) passes on a value
    // that its own reduction has checked: only the state changes.
    if (p.length == 1 && production != 13) {
        rhs->state = next;
        rhs->function = -1;
        return;
    }
    const TExtended value = Apply(production, rhs);
    // A result that leaves the range of the type is a math error, never a
    // silent infinity.
    if (!mathError_ && !std::isfinite(value)) SetMathError();
    // On a math error the stack is left as it is; the loop in Parse ends on the flag.
    if (mathError_) return;
    depth_ -= p.length;
    // depth_ was lowered first, so this Push can never find the stack full.
    Push(next, value, -1);
}

// Example "1+2": the 1 shifts to state 8 and is reduced step by step through U, S, P, F and T to E
// (state 1); "+" shifts to 11; the 2 rises to a T in state 16; at End rule 1 gives 3 in state 1,
// which accepts.
void TMathParser::Parse() {
    position_ = 1;
    tokenError_ = 0;
    mathError_ = false;
    depth_ = 0;
    TExtended result = 0;
    // The bottom entry in state 0 gives every reduction an entry below its right side to take the
    // goto from.
    Push(0, 0, -1);
    NextToken();
    while (tokenError_ == 0 && !mathError_) {
        const Action a = kTables.action[stack_[depth_ - 1].state][token_];
        if (a.kind == ActShift) {
            if (!Push(a.value, tokenValue_, tokenFunction_)) break;
            NextToken();
        } else if (a.kind == ActReduce) {
            Reduce(a.value);
        } else if (a.kind == ActAccept) {
            result = stack_[depth_ - 1].value;
            break;
        } else if (a.kind == ActFail) {
            tokenError_ = a.value;
            // The error position is the start of the token no move was found for.
            position_ = tokenStart_;
        } else if (a.kind == ActMathFail) {
            SetMathError();
        } else {
            throw std::logic_error("Bad token state");
        }
    }
    // Only syntax errors reach OnParseError; a math error is shown only through parseError_.
    if (tokenError_ != 0 && OnParseError) OnParseError(this, tokenError_);
    parseError_ = tokenError_ != 0 || mathError_;
    parseValue_ = parseError_ ? 0 : result;
}
