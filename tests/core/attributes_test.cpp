/*
 * Tests TATTRIBUTES, which reads and writes colon-separated descriptors. A descriptor holds a type
 * code, index, characters, spare, minimum, maximum, step and an optional quoted item that '@'
 * splits into a list prefix and units. The tests cover defaults, padding of the type code to four
 * letters, cutting of items to fixed widths, and round trips of quoted items. They also show that
 * Modified is raised only when a value really changes, and test ParseParameterValue, which splits
 * a value list ending in a descriptor.
 */
#include "core/attributes.h"
#include "core/module_list.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Attributes, DefaultsAndEmptyText) {
    TATTRIBUTES a;
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("SRNS:0:30:0:0:0:0"));
    EXPECT_FALSE(a.Modified());
    // An empty text after a full parse brings back every default without raising Modified.
    a.Parse(QStringLiteral("FMN:5:0:0:0:10:0.1"));
    a.Parse(QString());
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("SRNS:0:30:0:0:0:0"));
    EXPECT_EQ(a.GetInteger(TATTRIBUTES::Characters), 30);
    // An unknown kind reads as 0.
    EXPECT_EQ(a.GetInteger(99), 0);
    EXPECT_EQ(a.GetReal(0), 0.0);
    EXPECT_FALSE(a.IsNumeric());
    EXPECT_FALSE(a.Modified());
}

TEST(Attributes, ParsesAndWritesBack) {
    TATTRIBUTES a;
    // TypeLetter counts from 1, and a three-letter code gets "S" as its fourth letter.
    a.Parse(QStringLiteral("FRN:2:6:1:0:10:0.001:\"deg\""));
    EXPECT_EQ(a.TypeLetter(1), QLatin1Char('F'));
    EXPECT_EQ(a.TypeLetter(4), QLatin1Char('S'));
    EXPECT_EQ(a.GetInteger(TATTRIBUTES::Index), 2);
    EXPECT_EQ(a.GetInteger(TATTRIBUTES::Characters), 6);
    EXPECT_EQ(a.GetInteger(TATTRIBUTES::Spare), 1);
    EXPECT_EQ(a.GetReal(TATTRIBUTES::Minimum), 0.0);
    EXPECT_EQ(a.GetReal(TATTRIBUTES::Maximum), 10.0);
    EXPECT_EQ(a.GetReal(TATTRIBUTES::Step), 0.001);
    EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QStringLiteral("deg"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::ListPrefix), QString());
    EXPECT_TRUE(a.IsNumeric());
    EXPECT_TRUE(a.IsReal());
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("FRNS:2:6:1:0:10:0.001:\"deg\""));
    EXPECT_FALSE(a.Modified());

    // Only six items are given; the step is written back as 0, making seven.
    a.Parse(QStringLiteral("IRHU:1:0:0:0:0"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("IRHU:1:0:0:0:0:0"));
    EXPECT_TRUE(a.IsNumeric());
    EXPECT_FALSE(a.IsReal());
    EXPECT_EQ(a.TypeLetter(3), QLatin1Char('H'));
    // Position 0 lies outside the code and reads as a space.
    EXPECT_EQ(a.TypeLetter(0), QLatin1Char(' '));

    // Short type codes keep the remaining default letters; only four count.
    const struct {
        // Lower case is raised ("i" gives "IRNS"), letters past the fourth are dropped ("CANSX"),
        // and an empty code keeps "SRNS".
        const char *item, *code;
    } codes[] = {{"i", "IRNS"}, {"FMN", "FMNS"}, {"CANSX", "CANS"}, {"", "SRNS"}, {"y", "YRNS"}};
    for (const auto& c : codes) {
        // ":0" is appended so that the text is read as a type code followed by items.
        a.Parse(QString::fromLatin1(c.item) + QStringLiteral(":0"));
        EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor).left(4), QString::fromLatin1(c.code)) << c.item;
    }
}

TEST(Attributes, PrefixAndUnits) {
    TATTRIBUTES a;
    // The text before '@' is the list prefix, the text after it is the units.
    a.Parse(QStringLiteral("SMN:0:30:0:0:0:0:\"Channel @uV\""));
    EXPECT_EQ(a.GetText(TATTRIBUTES::ListPrefix), QStringLiteral("Channel "));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QStringLiteral("uV"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("SMN:0:30:0:0:0:0:\"Channel @uV\"").replace(
                                                      QStringLiteral("SMN:"), QStringLiteral("SMNS:")));
    // Units alone; the prefix is not reset by a new parse.
    a.Parse(QStringLiteral("I:0:\"ms\""));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QStringLiteral("ms"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::ListPrefix), QStringLiteral("Channel "));
    // Units longer than ten characters are cut; the prefix is unlimited.
    a.Parse(QStringLiteral("S:0:\"A very long prefix text@abcdefghijklmno\""));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QStringLiteral("abcdefghij"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::ListPrefix), QStringLiteral("A very long prefix text"));
    // A descriptor that is only its quoted item.
    a.Parse(QStringLiteral("\"Hz\""));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QStringLiteral("Hz"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor).left(17), QStringLiteral("SRNS:0:30:0:0:0:0"));
}

// Whatever a descriptor holds, it reads back the same after it is written:
// a ":" inside the quoted item stays there, and a quote inside another item
// stays in that item.
TEST(Attributes, QuotedItemKeepsItsColonsAndOtherQuotesStayPut) {
    // The quoted item is taken only when an item starts with a quote. A quote inside the maximum
    // or characters item stays there. In "\"in\"\"" the units keep the inner quote.
    const struct {
        const char* text;
        const char* prefix;
        const char* units;
        const char* written;
    } cases[] = {
        {"FMN:0:6:0:0:10:0.1:\"min:s\"", "", "min:s", "FMNS:0:6:0:0:10:0.1:\"min:s\""},
        {"IMN:1:6:0:0:10:1:\"Step 1: Ch@uV\"", "Step 1: Ch", "uV", "IMNS:1:6:0:0:10:1:\"Step 1: Ch@uV\""},
        {"FMN:0:6:0:0:1\"0:0.1", "", "", "FMNS:0:6:0:0:1\"0:0.1"},
        {"SMN:0:30:0:0:0:a\"b", "", "", "SMNS:0:30:0:0:0:a\"b"},
        {"SMN:0:3\"x:0:0:0:0:\"in\"\"", "", "in\"", "SMNS:0:3\"x:0:0:0:0:\"in\"\""},
    };
    for (const auto& c : cases) {
        TATTRIBUTES a;
        a.Parse(QString::fromLatin1(c.text));
        EXPECT_EQ(a.GetText(TATTRIBUTES::ListPrefix), QString::fromLatin1(c.prefix)) << c.text;
        EXPECT_EQ(a.GetText(TATTRIBUTES::Units), QString::fromLatin1(c.units)) << c.text;
        const QString written = a.GetText(TATTRIBUTES::Descriptor);
        EXPECT_EQ(written, QString::fromLatin1(c.written)) << c.text;
        // Reading the written text again must give the same text back.
        TATTRIBUTES again;
        again.Parse(written);
        EXPECT_EQ(again.GetText(TATTRIBUTES::Descriptor), written) << c.text;
    }
}

TEST(Attributes, OverlongItemsAreCutAndNegativeIndexBecomesZero) {
    TATTRIBUTES a;
    // Each item is cut from the right to its width: index 3, characters 6, spare 8, minimum and
    // maximum 10 with the sign, step 8; e.g. "12345" gives "123". Cutting while parsing leaves
    // Modified false.
    a.Parse(QStringLiteral("F:12345:1234567:123456789:12345678901:-123456789012:123456789"));
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor),
              QStringLiteral("FRNS:123:123456:12345678:1234567890:-123456789:12345678"));
    EXPECT_FALSE(a.Modified());

    // Parsing turns a negative index into 0 and raises Modified, while SetInteger keeps -5 (see
    // below).
    a.Parse(QStringLiteral("I:-1:4"));
    EXPECT_EQ(a.GetInteger(TATTRIBUTES::Index), 0);
    EXPECT_TRUE(a.Modified());
    // Malformed numbers read as the getters' defaults.
    TATTRIBUTES b;
    // Unreadable items fall back per kind: characters read 1 here, not the default 30.
    b.Parse(QStringLiteral("I:x:y:z:lo:hi:st"));
    EXPECT_EQ(b.GetInteger(TATTRIBUTES::Index), 0);
    EXPECT_EQ(b.GetInteger(TATTRIBUTES::Characters), 1);
    EXPECT_EQ(b.GetInteger(TATTRIBUTES::Spare), 0);
    EXPECT_EQ(b.GetReal(TATTRIBUTES::Maximum), 0.0);
    EXPECT_FALSE(b.Modified());
    // Nothing breaks on odd texts.
    for (const char* t : {":", "::::::::::", "\"", "\"@\"", "a\"b:c", "@@@", "FMN:1:2:3:4:5:6:7:8:9"}) {
        TATTRIBUTES c;
        c.Parse(QString::fromLatin1(t));
        const QStringList written = c.GetText(TATTRIBUTES::Descriptor).split(QLatin1Char(':'));
        EXPECT_GE(written.size(), 7) << t;
        EXPECT_EQ(written[0].size(), 4) << t;
    }
}

// Each setter here writes the value already held, and a descriptor equal to the current written
// form counts as no change.
TEST(Attributes, SettersSetTheFlagOnlyOnChange) {
    TATTRIBUTES a;
    a.Parse(QStringLiteral("FMN:5:0:0:0:10:0.1"));
    a.SetReal(TATTRIBUTES::Maximum, 10);
    a.SetInteger(TATTRIBUTES::Index, 5);
    a.SetTypeLetter(2, QLatin1Char('M'));
    a.SetText(TATTRIBUTES::Units, QString());
    a.SetText(TATTRIBUTES::Descriptor, QStringLiteral("FMNS:5:0:0:0:10:0.1"));
    EXPECT_FALSE(a.Modified());

    // The unary plus turns each lambda into a plain function pointer, so the braced list has one
    // element type.
    const auto changes = {
        +[](TATTRIBUTES& t) { t.SetReal(TATTRIBUTES::Step, 0.2); },
        +[](TATTRIBUTES& t) { t.SetInteger(TATTRIBUTES::Characters, 8); },
        +[](TATTRIBUTES& t) { t.SetTypeLetter(3, QLatin1Char('H')); },
        +[](TATTRIBUTES& t) { t.SetText(TATTRIBUTES::Units, QStringLiteral("Hz")); },
        +[](TATTRIBUTES& t) { t.SetText(TATTRIBUTES::ListPrefix, QStringLiteral("P")); },
        +[](TATTRIBUTES& t) { t.SetText(TATTRIBUTES::Descriptor, QStringLiteral("I:1")); },
    };
    for (const auto change : changes) {
        TATTRIBUTES t;
        t.Parse(QStringLiteral("FMN:5:0:0:0:10:0.1"));
        change(t);
        EXPECT_TRUE(t.Modified());
    }
    // Changed values show in the written text: letter 3 gives "FMHS", then spare 77 and minimum
    // -2.5.
    a.SetTypeLetter(3, QLatin1Char('H'));
    a.SetReal(TATTRIBUTES::Minimum, -2.5);
    a.SetInteger(TATTRIBUTES::Spare, 77);
    EXPECT_EQ(a.GetText(TATTRIBUTES::Descriptor), QStringLiteral("FMHS:5:0:77:-2.5:10:0.1"));
    // Kinds that do not belong to a setter change nothing.
    TATTRIBUTES b;
    // A setter given a kind it does not handle changes nothing. The same holds for letter position
    // 5 and for a NaN maximum.
    b.SetReal(TATTRIBUTES::Index, 3);
    b.SetInteger(TATTRIBUTES::Step, 3);
    b.SetTypeLetter(5, QLatin1Char('X'));
    b.SetReal(TATTRIBUTES::Maximum, std::nan(""));
    EXPECT_FALSE(b.Modified());
    EXPECT_EQ(b.GetText(TATTRIBUTES::Descriptor), QStringLiteral("SRNS:0:30:0:0:0:0"));
}

// A real that does not fit its width (10 for minimum and maximum, 8 for step) is written with
// fewer significant digits. The exponent form is used below 1E-4. For example, 12345678901 becomes
// "1.23457E10" (ten characters) and 1234.56789 as a step becomes "1234.568".
TEST(Attributes, NumbersTooLongForTheirFieldLoseDigitsNotCharacters) {
    const struct {
        int kind;
        double value;
        const char* text;
    } reals[] = {
        {TATTRIBUTES::Minimum, 1.0 / 3, "0.33333333"},
        {TATTRIBUTES::Minimum, -123456.789, "-123456.79"},
        {TATTRIBUTES::Maximum, 1234.56789, "1234.56789"},
        {TATTRIBUTES::Step, 1234.56789, "1234.568"},
        {TATTRIBUTES::Step, 0.0001, "0.0001"},
        {TATTRIBUTES::Step, 0.00001, "1E-5"},
        {TATTRIBUTES::Maximum, 12345678901.0, "1.23457E10"},
        {TATTRIBUTES::Step, 0.000123456, "0.000123"},
        {TATTRIBUTES::Step, -0.0001234567, "-0.00012"},
        {TATTRIBUTES::Step, 1.5e-20, "1.5E-20"},
        {TATTRIBUTES::Step, -1.23456e-100, "-1E-100"},
        {TATTRIBUTES::Maximum, 1e300, "1E300"},
    };
    for (const auto& c : reals) {
        TATTRIBUTES a;
        a.SetReal(c.kind, c.value);
        const QString descriptor = a.GetText(TATTRIBUTES::Descriptor);
        // Kind k is written as item k + 1, after the type code.
        EXPECT_EQ(descriptor.split(QLatin1Char(':'))[c.kind + 1], QString::fromLatin1(c.text)) << c.value;
        EXPECT_TRUE(a.Modified());
    }
    const struct {
        int kind;
        int32_t value;
        int32_t stored;
    } integers[] = {
        {TATTRIBUTES::Index, 1234, 999},       {TATTRIBUTES::Index, -5, -5},     {TATTRIBUTES::Index, -500, -99},
        {TATTRIBUTES::Characters, 2000000, 999999}, {TATTRIBUTES::Spare, INT32_MIN, -9999999},
        {TATTRIBUTES::Spare, 12345678, 12345678},
    };
    // Integers are limited to their width with the sign counted: an index of 1234 becomes 999 and
    // -500 becomes -99, characters stop at 999999, and spare goes down to -9999999.
    for (const auto& c : integers) {
        TATTRIBUTES a;
        a.SetInteger(c.kind, c.value);
        EXPECT_EQ(a.GetInteger(c.kind), c.stored) << c.value;
    }
}

TEST(Attributes, ParseParameterValue) {
    TATTRIBUTES a;
    QString current = QStringLiteral("stale");
    TMODULELIST items;
    // The last item is the descriptor; its index (0) picks the current value "1" from the items
    // before it, replacing "stale".
    ParseParameterValue(QStringLiteral("1|2|3|4|5|IRN:0:1:0:0:0:0"), QLatin1Char('|'), a, current, false, items);
    EXPECT_EQ(items.ToStringList(), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(current, QStringLiteral("1"));

    // Text before '=' becomes the header. Index 7 lies beyond the five items, so the current value
    // is empty.
    ParseParameterValue(QStringLiteral("Rate=1|2|3|4|5|IRN:7:1:0:0:0:0"), QLatin1Char('|'), a, current, false, items);
    EXPECT_EQ(items.Count(), 5);
    EXPECT_EQ(items.GetHeader(), QStringLiteral("Rate"));
    EXPECT_EQ(current, QString());

    // Numeric items get the point; the current value keeps what it was.
    ParseParameterValue(QStringLiteral("0,5|1,5|FMN:1:5:0:0:10:0.1"), QLatin1Char('|'), a, current, false, items);
    EXPECT_EQ(items.ToStringList(), QStringList({"0.5", "1.5"}));
    EXPECT_EQ(current, QStringLiteral("1,5"));
    // Text items stay as they are, and are upper-cased on request.
    ParseParameterValue(QStringLiteral("a,b|c=d|SMN:1"), QLatin1Char('|'), a, current, true, items);
    EXPECT_EQ(items.GetHeader(), QStringLiteral("a,b|c"));
    EXPECT_EQ(items.ToStringList(), QStringList({"D"}));
    ParseParameterValue(QStringLiteral("x;y;S:1"), QLatin1Char(';'), a, current, true, items);
    EXPECT_EQ(items.ToStringList(), QStringList({"X", "Y"}));
    EXPECT_EQ(current, QStringLiteral("y"));

    // An empty value: no items, no current value.
    ParseParameterValue(QString(), QLatin1Char('|'), a, current, false, items);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(current, QString());
    // Only a descriptor.
    ParseParameterValue(QStringLiteral("IRN:0"), QLatin1Char('|'), a, current, false, items);
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(current, QString());
}
