/*
 * Checks the text and number conversion helpers: booleans, integers with decimal and hexadecimal
 * prefixes, reals with either decimal separator and with exponents past the range of a double, day
 * counts as date and time texts, delimited lists and single fields, path joining, logarithms,
 * comparing parameter lists by kind, filling a parameter grid, and starting an external program.
 * Most tests run a table of texts through one routine and pass a default that no valid case
 * produces, so a rejected text is told apart from a parsed value. RecordingGrid keeps what the
 * grid fill writes so it can be read back. The RunProgram test installs a message handler to
 * capture the error report and removes it at the end so later tests are not affected.
 */
#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/module_list.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>
#include <vector>

TEST(Conversions, TextToBool) {
    for (const char* t : {"True", "true", "TRUE", "on", "On", "1"}) EXPECT_TRUE(TextToBool(QString::fromLatin1(t))) << t;
    // Surrounding spaces make a text false, and so does any number other than 1.
    for (const char* t : {"", "Yes", "2", "0", "false", " 1", "True "})
        EXPECT_FALSE(TextToBool(QString::fromLatin1(t))) << t;
}

TEST(Conversions, TextToIntDef) {
    // -99 is no valid result here, so every rejected text reads as -99. Both "$" and "0x" mark
    // hexadecimal, while "010" stays decimal. "$FFFFFFFF" fits in 32 unsigned bits and wraps to
    // -1, but "$100000000" and "2147483648" overflow and are refused. Leading spaces are accepted
    // and trailing ones are not.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},           {"42", 42},         {"-42", -42},       {"+7", 7},
        {"007", 7},         {"010", 10},        {"$10", 16},        {"0x1f", 31},
        {"0XFF", 255},      {"-$10", -16},      {"$FFFFFFFF", -1},  {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},             {"  12", 12},       {"", -99},
        {"2147483648", -99}, {"-2147483649", -99}, {"$100000000", -99}, {"12 ", -99},
        {"1.5", -99},       {"abc", -99},       {"-", -99},         {"$", -99},
        {"0x", -99},        {"1e3", -99},       {"99999999999999999999", -99},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToIntDef(QString::fromLatin1(c.text), -99), c.value) << c.text;
}

TEST(Conversions, TextToIntOrReal) {
    // A number past 32 bits or with a fraction is told from no number; one
    // past the largest real is that infinity.
    const struct {
        const char* text;
        bool integer;
        int32_t value;
        double real;  // NaN: no number
    } cases[] = {
        {"42", true, 42, 42},          {"$FFFFFFFF", true, -1, -1},         {"1.5", false, 0, 1.5},
        {"1E12", false, 0, 1e12},      {"99999999999", false, 0, 99999999999.0}, {"-3e10", false, 0, -3e10},
        {"abc", false, 0, NAN},        {"", false, 0, NAN},
        {"1e309", false, 0, HUGE_VAL}, {"-1E400", false, 0, -HUGE_VAL}, {"1e-400", false, 0, 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        // Both outputs start at -99 so each case proves they are always written: a non-integer
        // text sets value to 0, and a text with no number sets real to NaN.
        int32_t value = -99;
        double real = -99;
        EXPECT_EQ(TextToIntOrReal(QString::fromLatin1(c.text), value, real), c.integer) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // NaN never compares equal to itself, so the no-number case is checked with isnan.
        if (std::isnan(c.real))
            EXPECT_TRUE(std::isnan(real)) << c.text;
        else
            EXPECT_EQ(real, c.real) << c.text;
    }
}

TEST(Conversions, TextToFloatDefAndDecimalSeparator) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2.5", 2.5},   {"2,5", 2.5},   {"-0.125", -0.125}, {"1E3", 1000},   {"1.5e-2", 0.015},
        {".5", 0.5},    {"5.", 5},      {" 3 ", 3},         {"+4", 4},       {"7", 7},
        {"", -1},       {"2,5,0", -1},  {"2.5.0", -1},      {"2,5.0", -1},   {"abc", -1},
        {"1e", -1},     {"e5", -1},     {".", -1},          {"1e999", -1},   {"inf", -1},
        {"nan", -1},    {"0x10", -1},   {"1 2", -1},
    };
    // Either '.' or ',' is taken as the separator, but only once, so "2,5.0" is refused. Unlike
    // TextToIntDef, surrounding spaces are allowed. Hexadecimal, "inf", "nan" and an overflowing
    // "1e999" all give the default.
    for (const auto& c : cases) EXPECT_EQ(TextToFloatDef(QString::fromLatin1(c.text), -1), c.value) << c.text;
    // Only the first comma becomes a dot: "1,2,3" gives "1.2,3".
    EXPECT_EQ(FixDecimalSeparator(QStringLiteral("1,2,3")), QStringLiteral("1.2,3"));
    EXPECT_EQ(FixDecimalSeparator(QStringLiteral("1.5")), QStringLiteral("1.5"));
}

// Numbers beyond the range of a real read as how far they lie beyond it,
// not as the default: an infinity of their sign, or the smallest real.
TEST(Conversions, TextToFloatBeyondRange) {
    // denorm_min is the smallest positive double, which an underflowing text such as "1e-400"
    // rounds to, keeping its sign. "0.001e311" gives 1e308, so the mantissa is applied before the
    // exponent is judged out of range. "0e-999" is still exactly 0, and trailing text as in
    // "1e309x" still gives the default.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1e309", HUGE_VAL},  {"-1E999", -HUGE_VAL}, {"999e306", HUGE_VAL},   {"1e99999999999", HUGE_VAL},
        {"0.001e311", 1e308}, {"123.4e306", 1.234e308}, {"1e-400", tiny},    {"-0.0001e-320", -tiny},
        {"1e-310", 1e-310},   {"0e-999", 0},         {"2,5", 2.5},           {"abc", -1},
        {"inf", -1},          {"1e", -1},            {"", -1},               {"1e309x", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(TextToFloatBeyondRange(QString::fromLatin1(c.text), -1), c.value) << c.text;
}

TEST(Conversions, DateAndTimeText) {
    // A day count of 0 means no value, so both texts are empty.
    EXPECT_EQ(DateToText(0), QString());
    EXPECT_EQ(TimeToText(0), QString());
    EXPECT_EQ(DateToText(2), QStringLiteral("01-Jan-1900"));
    // Only the whole part of the day count picks the date, so 45000.999 names the same day as
    // 45000.
    EXPECT_EQ(DateToText(45000.999), QStringLiteral("15-Mar-2023"));
    EXPECT_EQ(DateToText(36526), QStringLiteral("01-Jan-2000"));
    // The fraction of the day count is the time of day: .5 is half a day, so the result is
    // 12:00:00.
    EXPECT_EQ(TimeToText(45000.5), QStringLiteral("12:00:00"));
    // 13*3600 + 4*60 + 5 = 47045 seconds, divided by 86400 seconds in a day and added to day 1,
    // reads back as 13:04:05.
    EXPECT_EQ(TimeToText(1 + (13 * 3600 + 4 * 60 + 5) / 86400.0), QStringLiteral("13:04:05"));
    EXPECT_EQ(TimeToText(1.0), QStringLiteral("00:00:00"));
    // Nothing breaks on values that are no date.
    EXPECT_EQ(DateToText(std::nan("")), QString());
    // Values outside any date, such as 1e300 or infinity, give an empty text, as NaN does.
    EXPECT_EQ(DateToText(1e300), QString());
    EXPECT_EQ(TimeToText(INFINITY), QString());
}

TEST(Conversions, SplitAndJoin) {
    const struct {
        const char* text;
        QStringList items;
    } cases[] = {
        {"a|b|", {"a", "b"}}, {"a||b", {"a", "", "b"}}, {"|a", {"", "a"}}, {"", {}},
        {"|", {""}},          {"a||", {"a", ""}},        {"abc", {"abc"}},
    };
    for (const auto& c : cases) {
        // The list starts with an item so that each case shows SplitText replaces the contents
        // instead of appending. A trailing delimiter closes the last item without adding an empty
        // one, so "a|b|" gives two items and "|" gives one empty item.
        QStringList list{"stale"};
        EXPECT_EQ(SplitText(QString::fromLatin1(c.text), QLatin1Char('|'), list), c.items.size()) << c.text;
        EXPECT_EQ(list, c.items) << c.text;
    }
    EXPECT_EQ(JoinText(QLatin1Char('|'), QStringList({"a", "", "b"})), QStringLiteral("a||b"));
    EXPECT_EQ(JoinText(QLatin1Char('|'), QStringList()), QString());
    // Joining and splitting again loses only a trailing empty item.
    QStringList back;
    // {"", "x", ""} joins to ":x:", and the final ':' is taken as closing "x", so the last empty
    // item is gone.
    SplitText(JoinText(QLatin1Char(':'), QStringList({"", "x", ""})), QLatin1Char(':'), back);
    EXPECT_EQ(back, QStringList({"", "x"}));
    // The same split and join also fill and read a TMODULELIST.
    TMODULELIST list;
    EXPECT_EQ(SplitText(QStringLiteral("1:2"), QLatin1Char(':'), list), 2);
    EXPECT_EQ(JoinText(QLatin1Char('|'), list), QStringLiteral("1|2"));
}

TEST(Conversions, FieldsAndSmallTextRoutines) {
    EXPECT_EQ(ExtractFieldText(QStringLiteral("a|b|c"), QLatin1Char('|'), 0), QStringLiteral("a"));
    EXPECT_EQ(ExtractFieldText(QStringLiteral("a|b|c"), QLatin1Char('|'), 2), QStringLiteral("c"));
    // An index past the last field, a negative index and an empty field all give an empty text.
    EXPECT_EQ(ExtractFieldText(QStringLiteral("a|b|c"), QLatin1Char('|'), 3), QString());
    EXPECT_EQ(ExtractFieldText(QStringLiteral("a||c"), QLatin1Char('|'), 1), QString());
    EXPECT_EQ(ExtractFieldText(QStringLiteral("a|b"), QLatin1Char('|'), -1), QString());
    // The whole text takes part, however long.
    const QString longText = QString(3000, QLatin1Char('x')) + QStringLiteral("|tail|end");
    EXPECT_EQ(ExtractFieldText(longText, QLatin1Char('|'), 1), QStringLiteral("tail"));
    EXPECT_EQ(ExtractFieldText(longText, QLatin1Char('|'), 0).size(), 3000);

    // Every ':' becomes '%': the third argument is the character replaced and the second is its
    // replacement.
    EXPECT_EQ(ReplaceChar(QStringLiteral("a:b:c"), QLatin1Char('%'), QLatin1Char(':')), QStringLiteral("a%b%c"));

    // Each doubled '|' shrinks to one, including a trailing one.
    EXPECT_EQ(CompactValueList(QStringLiteral("a||b||ATTR")), QStringLiteral("a|b|ATTR"));
    EXPECT_EQ(CompactValueList(QStringLiteral("a||b||")), QStringLiteral("a|b|"));
    EXPECT_EQ(CompactValueList(QString()), QString());

    // The folder is put only before a bare file name. A name with a drive or a subfolder is kept
    // as it is. A separator is added only when the folder lacks one, and an empty file name stays
    // empty.
    const struct {
        const char *folder, *file, *result;
    } paths[] = {
        {"C:\\DATA", "X.CAL", "C:\\DATA\\X.CAL"}, {"C:\\DATA\\", "X.CAL", "C:\\DATA\\X.CAL"},
        {"C:\\DATA", "D:\\O\\X.CAL", "D:\\O\\X.CAL"}, {"C:\\DATA", "SUB\\X.CAL", "SUB\\X.CAL"},
        {"", "X.CAL", "X.CAL"},                    {"C:\\DATA", "", ""},
        {"/data/", "x.cal", "/data/x.cal"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(AddPathTo(QString::fromLatin1(p.folder), QString::fromLatin1(p.file)), QString::fromLatin1(p.result))
            << p.folder << " " << p.file;

    // Zero and negative inputs give 0 instead of an infinity or NaN.
    EXPECT_DOUBLE_EQ(Log10OrZero(1000), 3);
    EXPECT_EQ(Log10OrZero(0), 0);
    EXPECT_EQ(Log10OrZero(-5), 0);
    EXPECT_DOUBLE_EQ(Power10(2), 100);
    EXPECT_DOUBLE_EQ(Power10(-0.5), 1 / std::sqrt(10.0));
}

TEST(Conversions, ParameterListsDiffer) {
    TMODULELIST a, b;
    a.SetStrings({"5", "On", "abc", "10"});
    b.SetStrings({"5.0", "1", "ABC", "0xA"});
    // The high part of each code picks the kind of comparison and the low part the index. 5 and
    // 5.0 are equal as reals but not as text or integer, "On" and "1" are equal as booleans, "abc"
    // and "ABC" are equal as text without case, and 10 and 0xA are equal as integers. Index 50
    // lies past both lists, so two empty items are compared.
    const struct {
        int32_t code;
        int32_t changed;
    } cases[] = {
        {0x1000 | 0, 0}, {0x0000 | 0, 1}, {0x2000 | 0, 1},  // 5 and 5.0: reals equal, texts and integers differ
        {0x4000 | 1, 0}, {0x0000 | 1, 1},                   // On and 1: booleans equal
        {0x0000 | 2, 0},                                    // texts without case
        {0x2000 | 3, 0},                                    // 10 and 0xA as integers
        {0x3000 | 0, 0}, {0x5000 | 0, 0}, {0x6000 | 1, 0}, {0x7000 | 2, 0},  // kinds that never differ
        {0x0000 | 50, 0}, {0x1000 | 50, 0},                 // past the end: both empty
    };
    for (const auto& c : cases) {
        int32_t changed = 0;
        const int32_t codes[] = {c.code};
        ParameterListsDiffer(a, b, codes, changed);
        EXPECT_EQ(changed, c.changed) << std::hex << c.code;
    }
    // The flag is never cleared, and nothing is compared once it is set.
    int32_t changed = 7;
    const int32_t same[] = {0x1000};
    ParameterListsDiffer(a, b, same, changed);
    EXPECT_EQ(changed, 7);
    changed = 0;
    // The first two codes compare equal items, and the third finds "5" and "5.0" different as
    // text, so the flag becomes 1.
    const int32_t several[] = {0x1000, 0x0002, 0x0000};
    ParameterListsDiffer(a, b, several, changed);
    EXPECT_EQ(changed, 1);
    changed = 3;
    // Equal values leave an earlier flag as it was instead of clearing it.
    ParameterValuesDiffer(QStringLiteral("x"), QStringLiteral("x"), 0, changed);
    EXPECT_EQ(changed, 3);
}

namespace {
// Each row starts as three "old" cells, so the test can see every cell the fill writes or clears.
class RecordingGrid : public TPARAMETERGRID {
public:
    explicit RecordingGrid(int rows) : cells(static_cast<size_t>(rows), QStringList(3, QStringLiteral("old"))) {}
    int RowCount() const override { return static_cast<int>(cells.size()); }
    void SetCell(int column, int row, const QString& text) override { cells[static_cast<size_t>(row)][column] = text; }
    void SetCurrentRow(int row) override { current = row; }
    std::vector<QStringList> cells;
    int current = -1;
};
}  // namespace

TEST(Conversions, FillParameterGrid) {
    TMODULELIST list;
    // Items come in groups of four. The fourth item never reaches the grid, and the lone "stray"
    // at the end forms no row. Grid rows below the filled ones are cleared rather than left as
    // they were.
    list.SetStrings({"Rate", "2", "Hz", "hidden", "Size", "10", "mm", "", "stray"});
    RecordingGrid grid(5);
    FillParameterGrid(grid, list);
    EXPECT_EQ(grid.cells[0], QStringList({"Parameters", "Value", "Units"}));
    EXPECT_EQ(grid.cells[1], QStringList({"Rate", "2", "Hz"}));
    EXPECT_EQ(grid.cells[2], QStringList({"Size", "10", "mm"}));
    EXPECT_EQ(grid.cells[3], QStringList({"", "", ""}));
    EXPECT_EQ(grid.cells[4], QStringList({"", "", ""}));
    EXPECT_EQ(grid.current, 0);
}

TEST(Conversions, RunProgramReportsAFailedStart) {
    QString caption, text;
    int flags = 0;
    SetMessageHandler([&](const QString& c, const QString& t, int f) {
        caption = c;
        text = t;
        flags = f;
        return 1;
    });
    const QString missing = QStringLiteral("/nonexistent/tamrix-no-such-program");
    // A program that cannot start returns false and goes through the message handler. The caption
    // is the program path, the text is "Error: " plus a reason, and the flags are passed through.
    EXPECT_FALSE(RunProgram(missing, QStringLiteral("a \"b c\"")));
    EXPECT_EQ(caption, missing);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error: "))) << text.toStdString();
    EXPECT_GT(text.size(), 7);
    EXPECT_EQ(flags, 48);
    caption.clear();
    // A successful start never calls the handler, so the cleared caption stays empty.
    EXPECT_TRUE(RunProgram(QStringLiteral("/bin/true"), QStringLiteral("\"quoted arg\" x")));
    EXPECT_EQ(caption, QString());
    SetMessageHandler(nullptr);
}
