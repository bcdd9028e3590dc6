/*
 * Checks the value-field rules through tables of cases: how a parsed descriptor clamps typed text
 * and filters keys, which note the operator gets when a value is changed, how an items string is
 * read into a TValueFieldLogic and written back, sorting, choice and number checks, and where the
 * choice grid is placed around a field. Each case builds its own state, either by parsing a
 * descriptor with TATTRIBUTES or by feeding an items string to SetItemsString. It then compares
 * the free functions or field methods with the expected text. Failing rows stream their descriptor
 * and input, so the broken row can be found.
 */
#include "core/attributes.h"
#include "touchkit/choice_grid_layout.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/value_field_logic.h"

#include <gtest/gtest.h>

namespace {

// Parses descriptor text into a fresh TATTRIBUTES returned by value, so table rows stay plain
// string literals and no case shares parsed state with another.
TATTRIBUTES Descriptor(const QString& text) {
    TATTRIBUTES a;
    a.Parse(text);
    return a;
}

// One row of the clamp table: the descriptor text, what was typed, and the text ClampToDescriptor
// must return.
struct ClampCase {
    const char* descriptor;
    const char* text;
    const char* expected;
};

// The rows trace the clamping. On a step of 5 within 1 to 100, 12 goes to 10 and 12.5 to 15, 250
// stops at 100 and -3 at 1. A comma is read as the decimal point, so "3,16" on a step of 0.1 gives
// 3.2. A zero step leaves 7.25 unrounded.
TEST(DescriptorRules, ClampTable) {
    const ClampCase cases[] = {
        {"IMN:0:5:0:1:100:5", "12", "10"},
        {"IMN:0:5:0:1:100:5", "12.5", "15"},
        {"IMN:0:5:0:1:100:5", "250", "100"},
        {"IMN:0:5:0:1:100:5", "-3", "1"},
        {"FMN:0:6:0:0:10:0.1", "12.34", "10"},
        {"FMN:0:6:0:0:10:0.1", "3.14159", "3.1"},
        {"FMN:0:6:0:0:10:0.1", "3,16", "3.2"},
        {"FMN:0:6:0:0:10:0", "7.25", "7.25"},
        {"FMN:0:6:0:-5:5:0", "-7", "-5"},
        {"IMN:0:5:0:0:0:0", "42", "0"},           // limits not stated: every value is 0
        {"IMN:0:5:0:0:100:1", "abc", "0"},        // not a number reads as 0
        {"IMN:0:5:0:10:100:1", "", "10"},
        {"FMN:0:6:0:0:1E300:0", "1e308", "1E300"},
        {"SRNS:0:30:0:0:10:1", "text 99", "text 99"},  // non-numeric unchanged
        {"FMN:0:6:0:-1:1:0", "-0", "0"},
        // A whole-number field keeps whole numbers: a decimal typed there is
        // rounded, whatever its step, never read without its point.
        {"IMN:0:5:0:1:100:1", "2.5", "3"},
        {"IMN:0:5:0:1:100:1", "2,4", "2"},
        {"IMN:0:5:0:0:100:0", "2.5", "3"},
        {"CMN:0:5:0:0:100:0.5", "7.4", "8"},
        {"IANS:3:3:0:1:999:1", "0.4", "1"},
    };
    // Streaming the descriptor and typed text names the failing row, since every row runs in the
    // same loop.
    for (const ClampCase& c : cases)
        EXPECT_EQ(ClampToDescriptor(Descriptor(c.descriptor), c.text), QString::fromLatin1(c.expected))
            << c.descriptor << " " << c.text;
}

// Each row lists characters FilterKey must hand back unchanged and characters it must turn into
// QChar(0); the text type passes separators and tab too, so its refused list is empty.
TEST(DescriptorRules, KeyFilterTable) {
    struct KeyCase {
        const char* descriptor;
        const char* passing;
        const char* refused;
    };
    const KeyCase cases[] = {
        // The decimal point and a comma for it are typed in every numeric
        // field: a whole-number field rounds what they make, and says so.
        {"IMN:0:5:0:0:10:1", "0123456789+-Ee.,\b\x1b", "aZ |=/"},
        {"FMN:0:5:0:0:10:1", "0123456789+-Ee.,\b", "a |"},
        {"XMN:0:5:0:0:10:1", ".,", "x"},
        {"CMN:0:5:0:0:10:1", "7.,", "x"},
        {"SRNS:0:30:0:0:0:0", "aZ .,|=\t", ""},
    };
    for (const KeyCase& c : cases) {
        const TATTRIBUTES d = Descriptor(c.descriptor);
        // Walks each literal up to its terminating zero, checking every listed character on its
        // own; a zero character itself cannot be listed this way.
        for (const char* p = c.passing; *p; ++p)
            EXPECT_EQ(FilterKey(d, QLatin1Char(*p)), QLatin1Char(*p)) << c.descriptor << " '" << *p << "'";
        for (const char* p = c.refused; *p; ++p)
            EXPECT_EQ(FilterKey(d, QLatin1Char(*p)), QChar(0)) << c.descriptor << " '" << *p << "'";
    }
}

// What the operator is told when a typed value is taken as another: the
// field named (its description, else the caption it was given), the value
// taken on the steps the note names, or the limit its step lies past.
TEST(ValueFieldLogic, ClampNoteTable) {
    // One row: the items string, an optional caption, the typed text and the note expected back;
    // an empty note means no note is given.
    const struct {
        const char* itemsString;
        const char* caption;  // given before the items string
        const char* typed;
        const char* note;
    } cases[] = {
        {"Contrast=IRNS:0:3:0:0:63:4", "", "30", "Contrast 30 is taken as 32: it goes in steps of 4."},
        {"Contrast=IRNS:0:3:0:0:63:4", "", "62", "Contrast 62 is taken as 63, the largest it takes."},
        {"Contrast=IRNS:0:3:0:0:63:4", "", "61", "Contrast 61 is taken as 60: it goes in steps of 4."},
        {"Contrast=IRNS:0:3:0:0:64:4", "", "30", "Contrast 30 is taken as 32: it goes in steps of 4, from 0 to 64."},
        {"Contrast=IRNS:0:3:0:0:63:4", "", "-3", "Contrast -3 is taken as 0, the smallest it takes."},
        {"Contrast=IRNS:0:3:0:0:63:4", "", "-1", "Contrast -1 is taken as 0: it goes in steps of 4."},
        {"Contrast=IRNS:0:3:0:0:63:4", "", "32", ""},
        {"Results per run=IMN:0:3:0:1:100:1", "", "2.5",
         "Results per run 2.5 is taken as 3: it goes in steps of 1, from 1 to 100."},
        {"Results per run=IMN:0:3:0:1:100:1", "", "2,5",
         "Results per run 2,5 is taken as 3: it goes in steps of 1, from 1 to 100."},
        {"IANS:3:3:0:1:999:1", "Duration ms", "2.5", "Duration ms 2.5 is taken as 3: it goes in steps of 1, from 1 to 999."},
        {"IMN:0:5:0:0:100:0", "Count", "2.5", "Count 2.5 is taken as 3: it takes whole numbers."},
        {"IMN:0:5:0:0:100:0", "Count", "5000", "Count 5000 is taken as 100, the largest it takes."},
        {"Delay=FMN:0:6:0:0:50:0.5:\"ms\"", "", "12.7", "Delay 12.7ms is taken as 12.5ms: it goes in steps of 0.5ms, from 0 to 50."},
        {"Delay=FMN:0:6:0:0:50:0:\"ms\"", "", "12.7", ""},
        {"IMN:0:5:0:0:100:0", "", "abc", "The value abc is no number: 0 is taken."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.itemsString) + " " + c.typed);
        TValueFieldLogic field;
        // An empty caption leaves Name untouched, so such rows are named by the description before
        // '=' in the items string, or fall back to "The value" when neither exists.
        if (*c.caption) field.Name = QLatin1String(c.caption);
        field.SetItemsString(QLatin1String(c.itemsString));
        const QString typed = QLatin1String(c.typed);
        // ClampNote takes both the typed text and the value ClampValue made of it; 32 on a step of
        // 4 and a zero-step unit field come back unchanged, so they get no note.
        EXPECT_EQ(field.ClampNote(typed, field.ClampValue(typed)), QLatin1String(c.note));
    }
}

// Each row gives an items string, CapsOnly, and the Description, index, shown text and rewritten
// items string expected after loading.
TEST(ValueFieldLogic, ItemsStringInAndOut) {
    struct ItemsCase {
        const char* in;
        bool caps;
        const char* description;
        int index;
        const char* shown;
        const char* out;
    };
    // The index at the end of the descriptor is capped at the last item (9 with two items gives
    // 1), and a negative index means no item but is written back as 0. SRN is written back as SRNS
    // with every field filled in, and decimal commas in items come back as points.
    const ItemsCase cases[] = {
        {"Off|On|Reverse|SRN:0", false, "", 0, "Off", "Off|On|Reverse|SRNS:0:30:0:0:0:0"},
        {"Sex=M|F|SRN:1", false, "Sex", 1, "F", "M|F|SRNS:1:30:0:0:0:0"},
        {"a|b|SRN:9", false, "", 1, "b", "a|b|SRNS:1:30:0:0:0:0"},
        {"a|b|SRN:-1", false, "", -1, "", "a|b|SRNS:0:30:0:0:0:0"},  // no item (written as 0)
        {"a|b|SRN:-4", false, "", -1, "", "a|b|SRNS:0:30:0:0:0:0"},
        {"x|Yes|SRN:1", true, "", 1, "YES", "X|YES|SRNS:1:30:0:0:0:0"},
        {"16|32|64|IRHU:2:0:0:0:0", false, "", 2, "64", "16|32|64|IRHU:2:0:0:0:0:0"},
        {"1,5|2,5|FMN:1:6:0:0:10:0.5", false, "", 1, "2.5", "1.5|2.5|FMNS:1:6:0:0:10:0.5"},
        {"FMN:0:6:0:0:10:0.5:\"ms\"", false, "", -1, "", "|FMNS:0:6:0:0:10:0.5:\"ms\""},
        {"Name=|SRNS:0:8:0:0:0:0:\"pre@u\"", false, "Name", 0, "", "|SRNS:0:8:0:0:0:0:\"pre@u\""},
    };
    for (const ItemsCase& c : cases) {
        TValueFieldLogic f;
        f.CapsOnly = c.caps;
        // The index SetItemsString returns is applied with SetItemIndex, as a caller loading a
        // stored field does.
        f.SetItemIndex(f.SetItemsString(c.in));
        EXPECT_EQ(f.Description, QString::fromLatin1(c.description)) << c.in;
        EXPECT_EQ(f.ItemIndex(), c.index) << c.in;
        EXPECT_EQ(f.GetText(), QString::fromLatin1(c.shown)) << c.in;
        EXPECT_EQ(f.GetItemsString(), QString::fromLatin1(c.out)) << c.in;
        EXPECT_FALSE(f.NoValue());
    }
}

// Typed "4,5" is kept as "4.5" and written as the first item before the descriptor, so a fresh
// field loading that string shows the same text.
TEST(ValueFieldLogic, TypedTextRoundTripsThroughItemsString) {
    TValueFieldLogic f;
    f.SetItemsString("FMN:0:6:0:0:10:0.1");
    f.SetText("4,5");
    EXPECT_EQ(f.GetText(), "4.5");
    const QString out = f.GetItemsString();
    EXPECT_EQ(out, "4.5|FMNS:0:6:0:0:10:0.1");

    TValueFieldLogic back;
    back.SetItemIndex(back.SetItemsString(out));
    EXPECT_EQ(back.GetText(), "4.5");

    // Texts that the items string cannot hold are not storable.
    EXPECT_TRUE(TValueFieldLogic::TextStorable("plain text, 1:2"));
    EXPECT_FALSE(TValueFieldLogic::TextStorable("a|b"));
    EXPECT_FALSE(TValueFieldLogic::TextStorable("a=b"));
}

// Emptying the items string returns -1 and clears value, count and index, yet the attributes still
// answer 'R' for TypeLetter(2).
TEST(ValueFieldLogic, EmptyItemsStringLeavesNoValue) {
    TValueFieldLogic f;
    f.SetItemIndex(f.SetItemsString("a|b|SRN:1"));
    EXPECT_EQ(f.SetItemsString(""), -1);
    EXPECT_TRUE(f.NoValue());
    EXPECT_EQ(f.Count(), 0);
    EXPECT_EQ(f.ItemIndex(), -1);
    EXPECT_EQ(f.Attributes().TypeLetter(2), QLatin1Char('R'));
}

// SetText returns true only when the text changes; CapsOnly upper-cases first, so "ABC" after
// "abc" is no change.
TEST(ValueFieldLogic, SetTextCapsAndIndexes) {
    TValueFieldLogic f;
    f.CapsOnly = true;
    EXPECT_TRUE(f.SetText("abc"));
    EXPECT_EQ(f.GetText(), "ABC");
    EXPECT_FALSE(f.SetText("ABC"));

    TValueFieldLogic g;
    g.SetItemsString("one|two|three|SRN:0");
    // An index past the end is capped at the last item and returned. A negative one returns -1 but
    // leaves the shown text as it was.
    EXPECT_EQ(g.SetItemIndex(7), 2);
    EXPECT_EQ(g.GetText(), "three");
    EXPECT_EQ(g.SetItemIndex(-3), -1);
    EXPECT_EQ(g.GetText(), "three");

    // With true the value is read as an item index and an index out of range is ignored; with
    // false it is matched to an item ignoring case, while the typed spelling is what is shown.
    g.SetValue("1", true);
    EXPECT_EQ(g.ItemIndex(), 1);
    g.SetValue("9", true);  // invalid number changes nothing
    EXPECT_EQ(g.ItemIndex(), 1);
    g.SetValue("THREE", false);
    EXPECT_EQ(g.ItemIndex(), 2);
    EXPECT_EQ(g.GetText(), "THREE");
    g.SetValue("four", false);  // no such item: shown, selection stays
    EXPECT_EQ(g.ItemIndex(), 2);
    EXPECT_EQ(g.GetText(), "four");

    // A typed field outside typing only takes the text.
    g.ReadOnly = false;
    // With ReadOnly cleared, "0" is taken as text only and the selection stays at 2.
    g.SetValue("0", true);
    EXPECT_EQ(g.GetText(), "0");
    EXPECT_EQ(g.ItemIndex(), 2);
}

// Numeric types sort by value, so 9.5 falls between 9 and 10 and -1 comes first; text types sort
// ignoring case, and the row expects "Alpha" before "alpha".
TEST(ValueFieldLogic, SortItems) {
    TValueFieldLogic n;
    n.SetItemsString("10|9|100|-1|9.5|IMN:0:5:0:0:0:0");
    n.SortItems();
    EXPECT_EQ(n.Items(), QStringList({"-1", "9", "9.5", "10", "100"}));

    TValueFieldLogic t;
    t.SetItemsString("beta|Alpha|alpha|Gamma|SRN:0");
    t.SortItems();
    EXPECT_EQ(t.Items(), QStringList({"Alpha", "alpha", "beta", "Gamma"}));

    // With Sorted set before loading, items are sorted on load, and the stored index 0 follows its
    // item: it named "c", which ends up at index 2.
    TValueFieldLogic s;
    s.Sorted = true;
    s.SetItemIndex(s.SetItemsString("c|a|b|SRN:0"));
    EXPECT_EQ(s.Items(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(s.GetText(), "c");
    EXPECT_EQ(s.ItemIndex(), 2);
}

// One row: items string, value, whether it is read as an index, the expected result, and how many
// corrections are added to the counter.
struct CheckCase {
    const char* items;
    const char* value;
    bool byIndex;
    const char* result;
    int corrections;
};

// An off-item number snaps to the nearest item (3.4 gives 3; 2 between 1 and 3 gives the first).
// An index out of range falls to 0. With no items the result is -1 or empty. A text that matches
// no choice gives the current item "On", while "on" matches ignoring case and comes back as typed.
TEST(ValueFieldLogic, CheckChoiceValueTable) {
    const CheckCase cases[] = {
        {"0|1|2|3|4|5|6|7|8|9|10|IMN:0:3:0:0:10:1", "3.4", false, "3", 1},
        {"0|1|2|3|4|5|6|7|8|9|10|IMN:0:3:0:0:10:1", "7", false, "7", 0},
        {"0|1|2|3|4|5|6|7|8|9|10|IMN:0:3:0:0:10:1", "12", true, "0", 1},
        {"0|1|2|3|4|5|6|7|8|9|10|IMN:0:3:0:0:10:1", "7", true, "7", 0},
        {"0|1|2|3|4|5|6|7|8|9|10|IMN:0:3:0:0:10:1", "-1", true, "0", 1},
        {"1|3|IMN:0:3:0:0:10:1", "2", false, "1", 1},  // first of equal distances
        {"0,5|1,5|FMN:0:3:0:0:10:1", "1,5", false, "1,5", 0},
        {"IMN:0:3:0:0:10:1", "4", true, "-1", 1},
        {"IMN:0:3:0:0:10:1", "4", false, "", 1},
        {"Off|On|SRN:1", "on", false, "on", 0},
        {"Off|On|SRN:1", "Maybe", false, "On", 0},
    };
    for (const CheckCase& c : cases) {
        TValueFieldLogic f;
        f.SetItemIndex(f.SetItemsString(c.items));
        // Starting the counter at 5 and the message at "before" shows that CheckChoiceValue only
        // adds to the count and writes a message only when it corrects.
        int count = 5;
        QString message = "before";
        bool corrected = false;
        EXPECT_EQ(f.CheckChoiceValue(c.value, c.byIndex, count, message, corrected), QString::fromLatin1(c.result))
            << c.items << " " << c.value;
        EXPECT_EQ(count, 5 + c.corrections) << c.items << " " << c.value;
        EXPECT_EQ(corrected, c.corrections > 0);
        if (c.corrections == 0) {
            EXPECT_EQ(message, "before");
        }
    }
}

// 12.34 is both above the limit of 10 and off the 0.1 step, so it counts as two corrections, while
// 3.3 below counts one.
TEST(ValueFieldLogic, CheckNumericValueAndMessage) {
    TValueFieldLogic f;
    f.SetItemsString("Contrast=FMN:0:6:0:0:10:0.1");
    int count = 0;
    QString message;
    bool corrected = false;
    EXPECT_EQ(f.CheckNumericValue("12.34", count, message, corrected), "10");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(message, "Contrast changed from 12.34 to 10");

    // Inside the limits but off the step: one correction, units in the message.
    f.SetItemsString("Delay=FMN:0:6:0:0:10:0.5:\"ms\"");
    count = 0;
    EXPECT_EQ(f.CheckNumericValue("3.3", count, message, corrected), "3.5");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "Delay changed from 3.3ms to 3.5ms");

    count = 0;
    message = "kept";
    EXPECT_EQ(f.CheckNumericValue("3.5", count, message, corrected), "3.5");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(message, "kept");

    // Text types and typed fields outside typing are left alone.
    TValueFieldLogic s;
    s.SetItemsString("SRN:0:8:0:0:1:0");
    EXPECT_EQ(s.CheckNumericValue("99", count, message, corrected), "99");
    f.ReadOnly = false;
    EXPECT_EQ(f.CheckNumericValue("99", count, message, corrected), "99");
    EXPECT_EQ(f.CheckChoiceValue("99", true, count, message, corrected), "99");
    EXPECT_EQ(count, 0);
}

// ChooseChoiceGridLayout takes item count, desktop size, field position and cell size, and returns
// an orientation 0 to 3 with columns and rows. From x 10, seven 100-wide cells end at 710 while
// eight would pass 800. So 12 items make 7 by 2, and 400 items need ceil(400/7) = 58 rows.
TEST(ChoiceGridLayout, OrientationByFit) {
    struct LayoutCase {
        int n, x, y;
        int orientation, columns, rows;
    };
    // 800 x 600 desktop, cells 100 x 40.
    const LayoutCase cases[] = {
        {3, 10, 10, 0, 3, 1},     // room below and to the right
        {12, 10, 10, 0, 7, 2},    // wraps into rows of what fits
        {3, 10, 560, 1, 3, 1},    // at the bottom: above
        {3, 690, 560, 2, 3, 1},   // bottom-right corner: above and to the left
        {3, 690, 10, 3, 3, 1},    // right edge: below and to the left
        {3, 690, 550, 2, 3, 1},   // one row would hang below the desktop: above
        {3, 10, 550, 1, 3, 1},
        {8, 10, 50, 0, 7, 2},     // a row above would hang off the top: below
        {1, 10, 10, 0, 1, 1},
        {400, 10, 10, 0, 7, 58},  // nothing fits: below, as many rows as needed
    };
    for (const LayoutCase& c : cases) {
        const TChoiceGridLayout l = ChooseChoiceGridLayout(c.n, 800, 600, c.x, c.y, 100, 40);
        EXPECT_EQ(l.Orientation, c.orientation) << c.n << " at " << c.x << "," << c.y;
        EXPECT_EQ(l.Columns, c.columns) << c.n << " at " << c.x << "," << c.y;
        EXPECT_EQ(l.Rows, c.rows) << c.n << " at " << c.x << "," << c.y;
    }
}

// ChoiceGridCellIndex numbers cells so item 0 sits in the corner nearest the field, running away
// from it along rows and then columns.
TEST(ChoiceGridLayout, CellNumberingStartsNearTheField) {
    TChoiceGridLayout l;
    l.Columns = 3;
    l.Rows = 2;
    const int expected[4][2][3] = {
        {{0, 1, 2}, {3, 4, 5}},  // below right: item 0 top left
        {{3, 4, 5}, {0, 1, 2}},  // above right: item 0 bottom left
        {{5, 4, 3}, {2, 1, 0}},  // above left: item 0 bottom right
        {{2, 1, 0}, {5, 4, 3}},  // below left: item 0 top right
    };
    for (int o = 0; o < 4; ++o) {
        l.Orientation = o;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(ChoiceGridCellIndex(l, c, r), expected[o][r][c]) << o;
    }
    l.Orientation = 2;
    // Three 100-wide and two 40-high cells give 302 by 82, each 2 pixels more than the cells.
    // Opening below puts the top at the field's bottom, 10 + 40 = 50.
    EXPECT_EQ(ChoiceGridBounds(l, 690, 560, 100, 40, 100, 40), QRect(490, 478, 302, 82));
    l.Orientation = 0;
    EXPECT_EQ(ChoiceGridBounds(l, 10, 10, 100, 40, 100, 40), QRect(10, 50, 302, 82));
}

}  // namespace
