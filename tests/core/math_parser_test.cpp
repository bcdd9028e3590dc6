/*
 * Drives TMathParser through its public fields: ParseString is set, OnGetVar and OnParseError may
 * be attached, Parse runs, and ParseError, MathError, TokenError, Position and ParseValue are read
 * back. A parse fails either on a token, with a code from 1 to 7 and a 1-based position, or in
 * arithmetic, with MathError set and token code 0. Either way the value reads 0. The cases fix
 * precedence and rounding, the nesting limit, the variable callback, behaviour on random input,
 * and exact number conversion against std::from_chars.
 */
#include "core/math_parser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
    bool error;
    double value;
    int tokenError;
    int position;
};

// Runs one parse on a fresh parser and returns its four results together, so each case needs only
// one line.
Outcome Evaluate(const QString& text, TMathParser::TGetVarEvent getVar = nullptr) {
    TMathParser p;
    p.ParseString = text;
    p.OnGetVar = std::move(getVar);
    p.Parse();
    return {p.ParseError(), static_cast<double>(p.ParseValue()), p.TokenError(), p.Position()};
}

// Wraps "1" in the given number of parenthesis pairs; 2 gives "((1))".
QString Nested(int pairs) { return QString(pairs, u'(') + QStringLiteral("1") + QString(pairs, u')'); }

}  // namespace

TEST(MathParser, EvaluatesTheGrammar) {
    // Power is right-associative, so 2^3^2 is 2^9, 512. MOD rounds both operands to the nearest
    // integer with ties to even: 7.6 MOD 2 is 8 mod 2, 0. Its result takes the dividend's sign, so
    // -7 mod 3 is -1. MOD binds tighter than a following *, so 7 MOD 4 * 3 is 3*3. ROUND also ties
    // to even.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1+2*3", 7},        {"(1+2)*3", 9},         {"2^3^2", 512},          {"2^-2", 0.25},
        {"7 MOD 3", 1},      {"7.6 MOD 2", 0},       {"-7 mod 3", -1},        {"7 MOD -3", 1},
        {"SQRT(16)+ABS(-3)", 7}, {"sqrt(16)+abs(-3)", 7}, {"1.5E+3", 1500},   {".5", 0.5},
        {"10-4-3", 3},       {"24/4/2", 3},          {"-(-2)", 2},            {"2*-3", -6},
        {"(2*3) MOD 4", 2},  {"7 MOD 4 * 3", 9},     {"9 MOD 5 MOD 3", 1},    {"2^3*2", 16},
        {"ROUND(2.5)", 2},   {"ROUND(3.5)", 4},      {"ROUND(-2.5)", -2},     {"TRUNC(-2.7)", -2},
        {"SQR(-3)", 9},      {"LN(EXP(2))", 2},      {"  1 +  2 ", 3},        {"COS(0)+SIN(0)", 1},
        {"ATAN(1)*4", M_PI}, {"pi", M_PI},           {"2.5e-1", 0.25},        {"3.", 3},
        {"6.5 MOD 4", 2 /* 6 mod 4 */},
    };
    for (const auto& c : cases) {
        const Outcome o = Evaluate(QString::fromLatin1(c.text));
        EXPECT_FALSE(o.error) << c.text;
        // The tolerance is absolute below 1 and relative above it: 1e-12 for 0.25, about 3.1e-12
        // for pi.
        EXPECT_NEAR(o.value, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
    }
}

TEST(MathParser, TokenErrorsAndPositions) {
    // As the cases group them, code 3 means an operand is missing or unknown, and 4 means text is
    // left after a complete expression. Code 5 is a function without its parenthesis, 6 a missing
    // closing parenthesis, and 7 a malformed or out-of-range number. The position may lie one past
    // the end, as 3 does for "2*". "2*3 MOD 2" stops at the M, position 5, because MOD may not
    // follow an unbracketed product.
    const struct {
        const char* text;
        int code;
        int position;
    } cases[] = {
        {"2*", 3, 3},         {"2 3", 4, 3},        {"SIN 1", 5, 5},      {"(1+2", 6, 5},
        {"X+1", 3, 1},        {"--2", 3, 2},        {"2*3 MOD 2", 4, 5},  {"(2*3 MOD 2)", 6, 6},
        {"2E00001", 4, 7},    {"1.2.3", 7, 4},      {"2E+", 7, 4},        {"sin(1", 6, 6},
        {"", 3, 1},           {")", 3, 1},          {".", 3, 1},          {"2 # 3", 4, 3},
        {"SQRTX(4)", 3, 1},   {"2!", 4, 2},         {"MOD 3", 3, 1},      {"1E9999", 7, 7},
        {"ABS", 5, 4},        {"1+(2))", 4, 6},
    };
    for (const auto& c : cases) {
        int reported = 0;
        TMathParser p;
        p.ParseString = QString::fromLatin1(c.text);
        // The callback receives the same code that TokenError reports.
        p.OnParseError = [&](TMathParser*, int code) { reported = code; };
        p.Parse();
        EXPECT_TRUE(p.ParseError()) << c.text;
        EXPECT_EQ(p.ParseValue(), 0) << c.text;
        EXPECT_EQ(p.TokenError(), c.code) << c.text;
        EXPECT_EQ(reported, c.code) << c.text;
        EXPECT_EQ(p.Position(), c.position) << c.text;
    }
}

TEST(MathParser, MathErrorsHaveNoTokenError) {
    // Each case parses but fails in arithmetic. Examples are a zero or negative base under ^, a
    // MOD divisor that rounds to 0 as 0.3 does, an integer operand too large for MOD, and results
    // beyond the extended range. EXP(11356) below still fits.
    const char* cases[] = {
        "-2^2",     "(-8)^(1/3)", "0^2",        "5 MOD 0.3",  "5 MOD 0",   "1/0",        "LN(0)",
        "LN(-1)",   "SQRT(-1)",   "EXP(11357)", "EXP(-11357)", "ROUND(2E9)", "TRUNC(-2E9)", "SIN(1E19)",
        "COS(-1E19)", "SQR(1E2500)", "!",      "1+!",        "10^5000",   "1E4000*1E4000", "1E30 MOD 7",
        "1E4932+1E4932",
    };
    for (const char* text : cases) {
        int reported = 0;
        TMathParser p;
        p.ParseString = QString::fromLatin1(text);
        p.OnParseError = [&](TMathParser*, int code) { reported = code; };
        p.Parse();
        EXPECT_TRUE(p.ParseError()) << text;
        EXPECT_TRUE(p.MathError()) << text;
        EXPECT_EQ(p.TokenError(), 0) << text;
        EXPECT_EQ(reported, 0) << text;
        EXPECT_EQ(p.ParseValue(), 0) << text;
    }
    // The most negative 64-bit value modulo -1 is 0, not a trap.
    EXPECT_EQ(Evaluate(QStringLiteral("(-9223372036854775807-1) MOD -1")).value, 0);
    EXPECT_FALSE(Evaluate(QStringLiteral("EXP(11356)")).error);
}

TEST(MathParser, StackHoldsFifteenEntries) {
    EXPECT_FALSE(Evaluate(Nested(12)).error);
    // Twelve nested pairs parse; thirteen fail with code 1.
    const Outcome deep = Evaluate(Nested(13));
    EXPECT_EQ(deep.tokenError, 1);
    EXPECT_EQ(deep.position, 16);  // just past the first closing parenthesis
    EXPECT_EQ(Evaluate(QString(14, u'(') + QStringLiteral("1")).tokenError, 1);
    // An unclosed run of 100000 '(' stops at the nesting limit with code 1. A run of 100000 '-'
    // fails with code 3 at the second sign, as "--2" does.
    EXPECT_EQ(Evaluate(QString(100000, u'(')).tokenError, 1);
    EXPECT_EQ(Evaluate(QString(100000, u'-')).tokenError, 3);
    // Long flat expressions need no depth.
    QString sum = QStringLiteral("1");
    for (int i = 0; i < 5000; ++i) sum += QStringLiteral("+1");
    EXPECT_EQ(Evaluate(sum).value, 5001);
}

TEST(MathParser, VariablesComeFromTheCaller) {
    QString seenName;
    int seenFlags = -1;
    TMathParser p;
    p.Flags = 42;
    // Each lookup starts with value 0 and found false. The callback receives the name as written
    // and the parser's Flags, and the value counts only when found is set.
    p.OnGetVar = [&](TMathParser*, const QString& name, TMathParser::TExtended& value, bool& found, int flags) {
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(found);
        seenName = name;
        seenFlags = flags;
        if (name.compare(QStringLiteral("x"), Qt::CaseInsensitive) == 0) {
            value = 4;
            found = true;
        }
    };
    p.ParseString = QStringLiteral("X+1");
    p.Parse();
    EXPECT_FALSE(p.ParseError());
    EXPECT_EQ(p.ParseValue(), 5);
    EXPECT_EQ(seenName, QStringLiteral("X"));
    EXPECT_EQ(seenFlags, 42);

    // A name with an underscore and digits reaches the callback whole; left unfound, it ends in
    // code 3.
    p.ParseString = QStringLiteral("Step_2 * 3");
    p.Parse();
    EXPECT_EQ(seenName, QStringLiteral("Step_2"));
    EXPECT_EQ(p.TokenError(), 3);
}

// Seeded random expressions from the grammar's tokens and random bytes:
// every one ends with a result or an error code, never a crash or a hang.
TEST(MathParser, FuzzedInputAlwaysEndsWithAnAnswer) {
    static const char* const pieces[] = {
        "+", "-", "*", "/", "^", "(", ")", "!", " ", "1", "0", "2.5", ".5", "1E3", "1e-4", "9E9999", "1.2.3",
        "PI", "X", "MOD", "ABS", "ATAN", "COS", "EXP", "LN", "ROUND", "SIN", "SQRT", "SQR", "TRUNC", "e", "_",
        "99999999999999999999",
    };
    // The fixed seed makes every run repeat the same inputs.
    std::mt19937 random(20261214);
    TMathParser p;
    p.OnGetVar = [](TMathParser*, const QString& name, TMathParser::TExtended& value, bool& found, int) {
        if (name == QLatin1String("X")) {
            value = -3.5;
            found = true;
        }
    };
    const auto started = std::chrono::steady_clock::now();
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // Every tenth round allows up to 400 pieces, the others up to 40.
        const int length = std::uniform_int_distribution<int>(0, round % 10 == 0 ? 400 : 40)(random);
        for (int i = 0; i < length; ++i) {
            // One piece in eight is a single random character code below 256 instead of a grammar
            // token.
            if (random() % 8 == 0)
                text += QChar(static_cast<char16_t>(random() % 256));
            else
                text += QLatin1String(pieces[random() % std::size(pieces)]);
        }
        p.ParseString = text;
        p.Parse();
        if (p.ParseError()) {
            EXPECT_EQ(p.ParseValue(), 0);
            EXPECT_TRUE(p.MathError() || (p.TokenError() >= 1 && p.TokenError() <= 7)) << text.toStdString();
            EXPECT_GE(p.Position(), 1);
            // The position may point one past the last character, never further.
            EXPECT_LE(p.Position(), text.size() + 1);
        } else {
            EXPECT_TRUE(std::isfinite(static_cast<double>(p.ParseValue()))) << text.toStdString();
            ++accepted;
        }
        // A two-second cap bounds the run; the final check needs only one accepted input.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(2)) break;
    }
    // Well-formed pieces of the fuzz should sometimes come out as values.
    EXPECT_GT(accepted, 0);
}

// A number reads as the extended real nearest to its decimal value, bit for
// bit as the general conversion gives it: short and long digit runs, points
// anywhere, exponents small and large (seeded random ones too).
TEST(MathParser, NumbersReadAsTheNearestExtendedReal) {
    std::vector<std::string> texts = {
        "0", "0.1", "0.2", "0.3", "1.5E+3", ".5", "3.", "1.E5", "00012.5000", "0.000000001", "1E-30", "1E27",
        "1E28", "1e-27", "1e-28", "9999999999999999999", "18446744073709551615", "18446744073709551616",
        "12345678901234567890123", "0.30000000000000004", "4.9406564584124654E-324", "1.18973149535723176e4932",
        "3.36210314311209350626e-4932", "2E0000", "7.0000000000000000001", "123456789.123456789E-9",
    };
    std::mt19937 random(17);
    for (int n = 0; n < 20000; ++n) {
        std::string digits;
        const int length = std::uniform_int_distribution<int>(1, 24)(random);
        for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + random() % 10);
        if (random() % 2) digits.insert(random() % (digits.size() + 1), ".");
        if (digits == ".") continue;
        // Half of the digit runs get an exponent from -45 to 45.
        if (random() % 2) digits += "E" + std::to_string(std::uniform_int_distribution<int>(-45, 45)(random));
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        // The reference text gets an explicit leading zero where the input starts with a point,
        // while the parser reads ".5" as written.
        const std::string general = text[0] == '.' ? "0" + text : text;
        long double expected = 0;
        // from_chars rounds to nearest, so expected is the long double nearest the decimal text,
        // and the parse must match it exactly.
        std::from_chars(general.data(), general.data() + general.size(), expected);
        TMathParser p;
        p.ParseString = QString::fromStdString(text);
        p.Parse();
        ASSERT_FALSE(p.ParseError()) << text;
        EXPECT_EQ(p.ParseValue(), expected) << text;
    }
}
