/*
 * Tests TOutlineCode, which reads and writes a record's fields through negative codes and four
 * owner slots through codes 0 to 3. Field codes read the record given to SetRecord. Codes such as
 * -10, 4 or 1000 read as zero or empty, and writing them changes nothing. The value field converts
 * between texts, flags, integers and floats, and writing the descriptor can change the name and
 * units.
 */
#include "touchkit/outline_code_record.h"

#include <gtest/gtest.h>

TEST(OutlineCode, FieldsByCode) {
    const ROutlineCodeRecord entry{.Name = "Adaptation time",
                                   .Identifier = 1,
                                   .ParentIdentifier = 99,
                                   .Kind = okValueField,
                                   .Value = "12",
                                   .AttributeKey = "Test Adaptation Time",
                                   .Descriptor = "|SMN:0:30:0:0:0:0",
                                   .Restricted = 1,
                                   .ByIndex = 1};
    TOutlineCode code;
    code.SetRecord(entry);
    // A code picks a different field depending on the accessor: -3 is the descriptor as a string
    // but the identifier, 1, as an integer, and -2 as an integer is the parent, 99.
    EXPECT_EQ(code.GetString(-5), "Adaptation time");
    EXPECT_EQ(code.GetString(-4), "12");
    EXPECT_EQ(code.GetString(-3), "|SMN:0:30:0:0:0:0");
    EXPECT_EQ(code.GetString(-1), "Test Adaptation Time");
    // -4 read as an integer parses the value text "12".
    EXPECT_EQ(code.GetInteger(-4), 12);
    EXPECT_EQ(code.GetInteger(-3), 1);
    EXPECT_EQ(code.GetInteger(-2), 99);
    EXPECT_EQ(code.GetKind(), okValueField);
    EXPECT_EQ(code.GetFlag(-6), 1);
    EXPECT_EQ(code.GetFlag(-8), 0);
    EXPECT_EQ(code.GetFlag(-1), 1);
    EXPECT_EQ(code.GetFlag(-9), 1);
    EXPECT_EQ(code.GetFlag(-4), 0);  // no row picture
    EXPECT_EQ(code.GetFlag(-3), 0);

    // Owner fields, and codes outside the record read empty and write nothing.
    for (int i = 0; i < 4; ++i) {
        code.SetInteger(i, 10 + i);
        code.SetString(i, QString::number(i));
        code.SetFlag(i, static_cast<uint8_t>(i + 1));
    }
    // The bad codes lie on both sides of the valid ones, so both range checks are exercised.
    for (int bad : {-10, -6 - 100, 4, 5, 1000}) {
        code.SetInteger(bad, 7);
        code.SetString(bad, "x");
        code.SetFlag(bad, 7);
        EXPECT_EQ(code.GetInteger(bad), 0);
        EXPECT_EQ(code.GetString(bad), "");
        EXPECT_EQ(code.GetFlag(bad), 0);
        EXPECT_EQ(code.GetFloat(bad), 0.0);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(code.GetInteger(i), 10 + i);
        EXPECT_EQ(code.GetString(i), QString::number(i));
        EXPECT_EQ(code.GetFlag(i), i + 1);
    }

    TOutlineCode copy;
    copy.RowPicture() = QPixmap(4, 4);
    // Assign copies the fields and owner slots but keeps the target's row picture, so flag -4
    // reads 1.
    copy.Assign(code);
    EXPECT_EQ(copy.GetString(2), "2");
    EXPECT_EQ(copy.GetFlag(-4), 1);  // its own picture stays
}

TEST(OutlineCode, BooleanFloatAndIntegerValues) {
    TOutlineCode code;
    code.SetString(-4, "True");
    // Setting the value text to "True" makes flag -5 read 1.
    EXPECT_EQ(code.GetFlag(-5), 1);
    const char* texts[] = {"False", "True", "Off", "On"};
    // Flag -5 writes one of four texts by index and reads back the index modulo 2; for example, 3
    // writes "On" and reads back as 1.
    for (uint8_t i = 0; i < 4; ++i) {
        code.SetFlag(-5, i);
        EXPECT_EQ(code.GetString(-4), texts[i]);
        EXPECT_EQ(code.GetFlag(-5), i % 2);
    }
    code.SetFlag(-5, 4);  // no fifth text: the value stays
    EXPECT_EQ(code.GetString(-4), "On");
    code.SetFloat(-1, 2.5);
    EXPECT_EQ(code.GetString(-4), "2.5");
    EXPECT_EQ(code.GetFloat(-1), 2.5);
    // Float code -2 does not touch the value text, which stays "2.5".
    code.SetFloat(-2, 9);
    EXPECT_EQ(code.GetString(-4), "2.5");
    // A comma is accepted as the decimal point, so "1,25" reads as 1.25.
    code.SetString(-4, "1,25");
    EXPECT_EQ(code.GetFloat(-1), 1.25);
    code.SetInteger(-4, -42);
    EXPECT_EQ(code.GetString(-4), "-42");
    // Text that is not a number reads as integer 0.
    code.SetString(-4, "abc");
    EXPECT_EQ(code.GetInteger(-4), 0);
    code.SetFlag(-7, 1);
    EXPECT_EQ(code.GetFlag(-7), 1);
    EXPECT_EQ(code.GetFlag(-6), 0);
}

TEST(OutlineCode, DescriptorGivesNameAndUnits) {
    TOutlineCode code;
    code.SetString(-5, "Old name");
    code.SetString(-2, "s");
    // The quoted part at the end of the descriptor is split at @: the text before it becomes the
    // name, "Channel", and the text after it becomes the units, "ms".
    code.SetString(-3, "1|2|3|IRN:0:1:0:0:0:0:\"Channel@ms\"");
    EXPECT_EQ(code.GetString(-5), "Channel");
    EXPECT_EQ(code.GetString(-2), "ms");
    // With nothing before the units, only the units change to "uV".
    code.SetString(-3, "1|2|IRN:0:1:0:0:0:0:\"uV\"");
    EXPECT_EQ(code.GetString(-5), "Channel");  // empty prefix: the name stays
    EXPECT_EQ(code.GetString(-2), "uV");
    // An empty descriptor reads back empty and leaves the units as they were.
    code.SetString(-3, "");
    EXPECT_EQ(code.GetString(-3), "");
    EXPECT_EQ(code.GetString(-2), "uV");
}
