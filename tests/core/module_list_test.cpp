/*
 * Fixes the behaviour of TMODULELIST, the transfer buffer and the settings-string helpers. A
 * TMODULELIST holds text lines, each with an object value, plus a header and a separator. Its
 * lines serve as name=value pairs, as values split into fields on the separator, and as bit fields
 * addressed by packed arguments. SaveToBuffer and LoadFromBuffer carry a list across a
 * TTRANSFERBUFFER of numbered slots. SettingsStringToList and SettingsListToString convert between
 * a list and colon-separated text led by a module name, and failures arrive as ETAMRIXERROR, which
 * ErrorOf turns into its message.
 */
#include "core/conversions.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"
#include "support/world_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Bit-by-bit reflected CRC-32 (EDB88320) over bytes, from 0, no inversion.
uint32_t ReferenceCrc(std::initializer_list<uint8_t> bytes) {
    uint32_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Returns the thrown message, or an empty text when f throws nothing; other exception types pass
// through.
QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETAMRIXERROR& e) {
        return e.Message();
    }
    return QString();
}

}  // namespace

TEST(ModuleList, NumberedFieldsReadEmptyOutsideAndGrowOnWrite) {
    TMODULELIST list;
    EXPECT_EQ(list.GetHeader(), QString());
    EXPECT_EQ(list.Separator(), QLatin1Char('|'));
    // Reads by index are lenient: negative and past-end indexes give an empty text.
    EXPECT_EQ(list.GetString(-1), QString());
    EXPECT_EQ(list.GetString(0), QString());
    // Writing index 5 of an empty list pads indexes 0 to 4 with empty lines, so the count becomes
    // 6.
    list.SetString(5, QStringLiteral("x"));
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.GetString(i), QString()) << i;
    EXPECT_EQ(list.GetString(5), QStringLiteral("x"));
    EXPECT_EQ(list.GetString(6), QString());
    list.SetLine(-3, QStringLiteral("ignored"));
    EXPECT_EQ(list.Count(), 6);
    // Strings is the strict accessor and throws past the end, where GetString returns an empty
    // text.
    EXPECT_THROW(list.Strings(6), ETAMRIXERROR);
    EXPECT_THROW(list.Delete(-1), ETAMRIXERROR);
}

TEST(ModuleList, TypedGettersAndSetters) {
    TMODULELIST list;
    list.SetBoolean(0, true);
    list.SetBoolean(1, false);
    list.SetInteger(2, -42);
    list.SetFloat(3, 2.5);
    // Floats are written with 15 significant digits, as 1/3 shows.
    list.SetFloat(4, 1.0 / 3);
    list.SetDateTime(5, 45000.75);
    EXPECT_EQ(list.ToStringList(),
              QStringList({"1", "0", "-42", "2.5", "0.333333333333333", "45000.75"}));
    EXPECT_TRUE(list.GetBoolean(0));
    EXPECT_FALSE(list.GetBoolean(1));
    EXPECT_EQ(list.GetInteger(2), -42);
    EXPECT_DOUBLE_EQ(list.GetFloat(3), 2.5);
    EXPECT_DOUBLE_EQ(list.GetDateTime(5), 45000.75);

    // Booleans: on, TRUE and 1 in any case are true; yes, empty and past the end false.
    const struct {
        const char* text;
        bool value;
    } booleans[] = {{"on", true}, {"TRUE", true}, {"oN", true}, {"1", true}, {"yes", false}, {"", false}, {"2", false}};
    for (const auto& c : booleans) {
        list.SetString(6, QString::fromLatin1(c.text));
        EXPECT_EQ(list.GetBoolean(6), c.value) << c.text;
    }
    EXPECT_FALSE(list.GetBoolean(99));
    // Bad numbers read as 0.
    list.SetString(7, QStringLiteral("abc"));
    EXPECT_EQ(list.GetInteger(7), 0);
    EXPECT_EQ(list.GetFloat(7), 0.0);
    // A comma is read as the decimal point.
    list.SetString(7, QStringLiteral("3,25"));
    EXPECT_DOUBLE_EQ(list.GetFloat(7), 3.25);
}

TEST(ModuleList, NamedValues) {
    TMODULELIST list;
    list.Add(QStringLiteral("Alpha=1|2|3"));
    list.Add(QStringLiteral("plain"));
    list.Add(QStringLiteral("Beta=x=y"));
    list.Add(QStringLiteral("Units=\"deg\""));

    // Names match whole and without regard to case; a prefix such as "Alp" finds nothing.
    EXPECT_EQ(list.FindLine(QStringLiteral("ALPHA")), QStringLiteral("Alpha=1|2|3"));
    EXPECT_EQ(list.FindLine(QStringLiteral("Alp")), QString());
    EXPECT_EQ(list.NameAt(0), QStringLiteral("Alpha"));
    // A line without '=' has no name, and its value is the whole line.
    EXPECT_EQ(list.NameAt(1), QString());
    EXPECT_EQ(list.ValueAt(1), QStringLiteral("plain"));
    // The split is at the first '=', so "Beta=x=y" has the value "x=y".
    EXPECT_EQ(list.ValueAt(2), QStringLiteral("x=y"));
    EXPECT_EQ(list.Values(QStringLiteral("beta")), QStringLiteral("x=y"));
    EXPECT_EQ(list.GetField(QStringLiteral("alpha"), 1), QStringLiteral("2"));
    // Fields count from 0, so field 3 of "1|2|3" lies past the end and is empty.
    EXPECT_EQ(list.GetField(QStringLiteral("alpha"), 3), QString());
    EXPECT_EQ(list.GetField(QStringLiteral("missing"), 0), QString());
    EXPECT_EQ(list.GetQuotedValue(QStringLiteral("Units")), QStringLiteral("deg"));
    // Only a quoted value is returned, stripped of its quotes; an unquoted one gives empty.
    EXPECT_EQ(list.GetQuotedValue(QStringLiteral("Alpha")), QString());

    list.SetValueAt(2, QStringLiteral("z"));
    EXPECT_EQ(list.GetLine(2), QStringLiteral("Beta=z"));
    list.SetValueAt(1, QStringLiteral("bare"));
    EXPECT_EQ(list.GetLine(1), QStringLiteral("bare"));
    list.SetValueAt(6, QStringLiteral("v"));
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(list.GetLine(6), QStringLiteral("v"));
    // Negative indexes are ignored, except -1, which addresses the header.
    list.SetValueAt(-2, QStringLiteral("nothing"));
    EXPECT_EQ(list.Count(), 7);

    // The header as a named value.
    list.SetHeader(QStringLiteral("Name=old"));
    EXPECT_EQ(list.ValueAt(-1), QStringLiteral("old"));
    list.SetValueAt(-1, QStringLiteral("new"));
    EXPECT_EQ(list.GetHeader(), QStringLiteral("Name=new"));

    // Values by name: a new name goes to the end, an empty value deletes.
    list.SetValues(QStringLiteral("Gamma"), QStringLiteral("7"));
    EXPECT_EQ(list.GetLine(list.Count() - 1), QStringLiteral("Gamma=7"));
    list.SetValues(QStringLiteral("ALPHA"), QStringLiteral("9"));
    // Replacing a value also takes the name's spelling from the call, "ALPHA".
    EXPECT_EQ(list.GetLine(0), QStringLiteral("ALPHA=9"));
    const int before = list.Count();
    list.SetValues(QStringLiteral("gamma"), QString());
    EXPECT_EQ(list.Count(), before - 1);
    EXPECT_EQ(list.IndexOfName(QStringLiteral("Gamma")), -1);
}

TEST(ModuleList, ListFieldsAndValueItems) {
    TMODULELIST list;
    list.Add(QStringLiteral("P=a|b"));
    // The line takes the name spelling given, and missing fields are padded empty: field 3 of
    // "a|b" gives "a|b||d".
    SetListField(list, QStringLiteral("p"), 3, QStringLiteral("d"));
    EXPECT_EQ(list.GetLine(0), QStringLiteral("p=a|b||d"));
    SetListField(list, QStringLiteral("New"), 1, QStringLiteral("x"));
    EXPECT_EQ(list.GetLine(1), QStringLiteral("New=|x"));

    TMODULELIST items;
    items.Add(QStringLiteral("stale"));
    // The target is cleared first, so "stale" does not survive.
    list.GetValueItemsInto(QStringLiteral("P"), items);
    EXPECT_EQ(items.ToStringList(), QStringList({"a", "b", "", "d"}));

    TMODULELIST three;
    three.SetStrings({"1", "2", "3"});
    list.SetSeparator(QLatin1Char(';'));
    // Items are joined with the list's current separator, here ';'.
    SetValueItems(list, QStringLiteral("New"), three);
    EXPECT_EQ(list.Values(QStringLiteral("New")), QStringLiteral("1;2;3"));
    // An empty item list removes the line.
    SetValueItems(list, QStringLiteral("New"), TMODULELIST());
    EXPECT_EQ(list.IndexOfName(QStringLiteral("New")), -1);
}

TEST(ModuleList, ParameterValuesByName) {
    TMODULELIST list;
    // GetCurrentIndex reads 2 from Rate's trailing descriptor, and GetCurrentValue picks item 2,
    // "3". Far's index 7 lies past its two items, so its value is empty.
    list.Add(QStringLiteral("Rate=1|2|3|4|5|IRN:2:1:0:0:0:0"));
    list.Add(QStringLiteral("Far=1|2|IRN:7:1:0:0:0:0"));
    EXPECT_EQ(list.GetCurrentValue(QStringLiteral("rate")), QStringLiteral("3"));
    EXPECT_EQ(list.GetCurrentIndex(QStringLiteral("rate")), 2);
    EXPECT_EQ(list.GetCurrentValue(QStringLiteral("Far")), QString());
    EXPECT_EQ(list.GetCurrentIndex(QStringLiteral("Far")), 7);
    // The returned list holds the items before the descriptor, headed by the name. An unknown name
    // gives an empty list, not null.
    const std::unique_ptr<TMODULELIST> items = list.GetValueItems(QStringLiteral("Rate"));
    EXPECT_EQ(items->ToStringList(), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(items->GetHeader(), QStringLiteral("Rate"));
    EXPECT_EQ(list.GetValueItems(QStringLiteral("none"))->Count(), 0);
}

TEST(ModuleList, BitFlags) {
    TMODULELIST list;
    list.SetString(3, QStringLiteral("1"));
    // The argument packs the field index into its low 8 bits and the mask above them: 3 + 4*256
    // ORs 4 into field 3's "1", giving "5".
    list.SetBits(3 + 4 * 256, true);
    EXPECT_EQ(list.GetLine(3), QStringLiteral("5"));
    // TestBits is true when any mask bit is set: 5 & 2 is 0, but 5 & 6 is 4.
    EXPECT_FALSE(list.TestBits(3 + 2 * 256));
    EXPECT_TRUE(list.TestBits(3 + 6 * 256));
    list.SetBits(3 + 1 * 256, false);
    EXPECT_EQ(list.GetLine(3), QStringLiteral("4"));
    // A field past the end reads 0 and grows the list on write.
    list.SetBits(9 + 8 * 256, true);
    EXPECT_EQ(list.GetLine(9), QStringLiteral("8"));
    // The widest mask of a field: 23 bits.
    list.SetBits(1 + (0x7FFFFF << 8), true);
    EXPECT_EQ(list.GetLine(1), QString::number(0x7FFFFF));
    // Negative arguments work on the header.
    list.SetHeader(QStringLiteral("2"));
    // A negative argument addresses the header, with its magnitude as the mask. -1 ORs 1 into "2",
    // giving "3"; -2 finds bit 2 in 3, and -4 finds no bit 4.
    list.SetBits(-1, true);
    EXPECT_EQ(list.GetHeader(), QStringLiteral("3"));
    EXPECT_TRUE(list.TestBits(-2));
    EXPECT_FALSE(list.TestBits(-4));
    // INT32_MIN has no positive magnitude in 32 bits; it sets the top bit, so "3" becomes
    // INT32_MIN + 3.
    list.SetBits(INT32_MIN, true);
    EXPECT_EQ(list.GetHeader(), QString::number(INT32_MIN + 3));
}

TEST(ModuleList, ChecksumRunsOverCharactersBackwards) {
    TMODULELIST list;
    EXPECT_EQ(list.Checksum(), 0u);
    list.Add(QStringLiteral("AB"));
    // Lines run in order, each line's characters from last to first. Every character is fed as
    // four bytes, low byte first, so "AB" gives 0x42,0,0,0 then 0x41,0,0,0.
    EXPECT_EQ(list.Checksum(), ReferenceCrc({0x42, 0, 0, 0, 0x41, 0, 0, 0}));
    EXPECT_EQ(list.LineChecksum(0), list.Checksum());
    list.Add(QStringLiteral("\u20ac"));  // the euro sign is byte 0x80
    EXPECT_EQ(list.Checksum(), ReferenceCrc({0x42, 0, 0, 0, 0x41, 0, 0, 0, 0x80, 0, 0, 0}));
    // LineChecksum covers one line starting from 0, and is 0 past the end.
    EXPECT_EQ(list.LineChecksum(1), ReferenceCrc({0x80, 0, 0, 0}));
    EXPECT_EQ(list.LineChecksum(5), 0u);
    // Crc32Step feeds one 32-bit word low byte first, as the lambda below does for 0xA1B2C3D4.
    EXPECT_EQ(Crc32Step(0, 0x41), ReferenceCrc({0x41, 0, 0, 0}));
    EXPECT_EQ(Crc32Step(0x12345678u, 0xA1B2C3D4u),
              [] {
                  uint32_t crc = 0x12345678u;
                  for (uint8_t b : {0xD4, 0xC3, 0xB2, 0xA1}) {
                      crc ^= b;
                      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
                  }
                  return crc;
              }());
}

namespace {
class DerivedList : public TMODULELIST {};
class FurtherDerivedList : public DerivedList {
public:
    // Answering false makes Assign leave the target's header alone.
    bool AssignCopiesHeader() const override { return false; }
};
}  // namespace

TEST(ModuleList, AssignCopiesLinesObjectsAndHeaderButNotSeparator) {
    DerivedList source;
    source.SetHeader(QStringLiteral("H"));
    source.AddObject(QStringLiteral("a"), 11);
    source.AddObject(QStringLiteral("b"), 22);
    source.SetSeparator(QLatin1Char(';'));
    TMODULELIST target;
    target.Add(QStringLiteral("old"));
    // Lines and objects replace the target's, "old" included, while the target keeps its own '|'
    // separator.
    target.Assign(source);
    EXPECT_EQ(target.GetHeader(), QStringLiteral("H"));
    EXPECT_EQ(target.ToStringList(), QStringList({"a", "b"}));
    EXPECT_EQ(target.Objects(1), 22);
    EXPECT_EQ(target.Separator(), QLatin1Char('|'));

    FurtherDerivedList deeper;
    deeper.SetHeader(QStringLiteral("not copied"));
    deeper.Add(QStringLiteral("c"));
    // The source's AssignCopiesHeader decides, so FurtherDerivedList's false keeps "H", though the
    // lines are still replaced.
    target.Assign(deeper);
    EXPECT_EQ(target.GetHeader(), QStringLiteral("H"));
    EXPECT_EQ(target.ToStringList(), QStringList({"c"}));
}

TEST(ModuleList, BaseListOperations) {
    TMODULELIST list;
    // CRLF, LF and a lone CR each end a line, and Text writes every line with CRLF.
    list.SetText(QStringLiteral("b\r\nA\nc\r"));
    EXPECT_EQ(list.ToStringList(), QStringList({"b", "A", "c"}));
    EXPECT_EQ(list.Text(), QStringLiteral("b\r\nA\r\nc\r\n"));
    list.PutObject(0, 7);
    // Sorting ignores case and carries each object with its line, so 7 moves with "b" to index 1.
    list.Sort();
    EXPECT_EQ(list.ToStringList(), QStringList({"A", "b", "c"}));
    EXPECT_EQ(list.Objects(1), 7);
    EXPECT_EQ(list.IndexOf(QStringLiteral("B")), 1);
    EXPECT_EQ(list.IndexOfObject(7), 1);
    // From A,b,c, Insert gives first,A,b,c. Exchange(0,3) then gives c,A,b,first, and Move(0,1)
    // gives A,c,b,first.
    list.Insert(0, QStringLiteral("first"));
    list.Exchange(0, 3);
    list.Move(0, 1);
    EXPECT_EQ(list.ToStringList(), QStringList({"A", "c", "b", "first"}));
    list.Delete(3);
    EXPECT_EQ(list.Count(), 3);
    // Inserting past Count throws.
    EXPECT_THROW(list.Insert(5, QString()), ETAMRIXERROR);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TransferBuffer, RoundTripKeepsHeaderColonsAndObjects) {
    // The buffer is released through FreeTransferBuffer when the test ends.
    std::unique_ptr<TTRANSFERBUFFER, decltype(&FreeTransferBuffer)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    EXPECT_EQ(buffer->Slot(0), 0);
    TMODULELIST list;
    list.SetHeader(QStringLiteral("head:er"));
    list.AddObject(QStringLiteral("a:b:c"), 5);
    list.AddObject(QString(), -1);
    list.AddObject(QStringLiteral("\u00e9\u20ac"), static_cast<intptr_t>(INTPTR_MAX));
    list.SaveToBuffer(buffer.get());
    // After a save, slot 0 holds the marker and slot 1 the line count. Line i's text and object
    // sit in slots 3 + 2i and 4 + 2i.
    EXPECT_EQ(buffer->Slot(0), 0x1234);
    EXPECT_EQ(buffer->Slot(1), 3);
    // Colons travel as 0x7F.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer->Slot(3)), "a\x7f" "b\x7f" "c");
    EXPECT_EQ(buffer->Slot(4), 5);

    TMODULELIST out;
    out.Add(QStringLiteral("stale"));
    out.LoadFromBuffer(buffer.get());
    EXPECT_EQ(out.GetHeader(), QStringLiteral("head:er"));
    EXPECT_EQ(out.ToStringList(), list.ToStringList());
    EXPECT_EQ(out.Objects(0), 5);
    EXPECT_EQ(out.Objects(1), -1);
    EXPECT_EQ(out.Objects(2), INTPTR_MAX);

    // Reading a second time is harmless: the buffer is spent.
    TMODULELIST again;
    again.SetHeader(QStringLiteral("kept"));
    again.LoadFromBuffer(buffer.get());
    EXPECT_EQ(again.Count(), 0);
    EXPECT_EQ(again.GetHeader(), QStringLiteral("kept"));
}

// Names typed in any script cross a module call exactly, the header (the
// record's file names) too; texts of the code page travel as its bytes.
TEST(TransferBuffer, TextsOfEveryScriptCrossExactly) {
    TTRANSFERBUFFER buffer;
    TMODULELIST list;
    list.SetHeader(QStringLiteral("|/tmp/\u0141ukasz/TMXa.TMP|"));
    for (const QString& text : WorldTexts() + Windows1252Texts()) list.Add(text + QStringLiteral(":x"));
    list.SaveToBuffer(&buffer);
    // Slot 3 + 2*(N + 2) holds the text of line N + 2, the third code-page text. Its trailing 0x7F
    // and x come from the ":x" suffix.
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.Slot(3 + 2 * WorldTexts().size() + 2 * 2)),
                 "M\xfcller \xb5V \x96 5\xb0 \x80\x99\xff\x7fx");
    TMODULELIST out;
    out.LoadFromBuffer(&buffer);
    EXPECT_EQ(out.GetHeader(), list.GetHeader());
    EXPECT_EQ(out.ToStringList(), list.ToStringList());
}

TEST(TransferBuffer, LineLimitAndUnmarkedBuffer) {
    TTRANSFERBUFFER buffer;
    TMODULELIST list;
    // 1021 lines is the largest count shown to fit.
    for (int i = 0; i < 1021; ++i) list.Add(QString::number(i));
    list.SaveToBuffer(&buffer);
    EXPECT_EQ(buffer.Slot(1), 1021);

    // One more line does not fit, and the buffer keeps what it held.
    list.Add(QStringLiteral("1021"));
    EXPECT_EQ(ErrorOf([&] { list.SaveToBuffer(&buffer); }), QStringLiteral("Data too big for memory transfer buffer"));
    // The marker and count from the earlier save remain, so the old content still loads.
    EXPECT_EQ(buffer.Slot(0), 0x1234);
    EXPECT_EQ(buffer.Slot(1), 1021);
    TMODULELIST out;
    out.LoadFromBuffer(&buffer);
    ASSERT_EQ(out.Count(), 1021);
    EXPECT_EQ(out.GetLine(1020), QStringLiteral("1020"));

    // A buffer without the marker gives an empty list and keeps the header.
    TTRANSFERBUFFER fresh;
    out.SetHeader(QStringLiteral("h"));
    out.LoadFromBuffer(&fresh);
    EXPECT_EQ(out.Count(), 0);
    EXPECT_EQ(out.GetHeader(), QStringLiteral("h"));
    out.Add(QStringLiteral("x"));
    // A null buffer clears the list instead of throwing, while saving to null throws.
    out.LoadFromBuffer(nullptr);
    EXPECT_EQ(out.Count(), 0);
    EXPECT_THROW(out.SaveToBuffer(nullptr), ETAMRIXERROR);
}

TEST(TransferBuffer, HostileSlotsNeverDereferenced) {
    TTRANSFERBUFFER buffer;
    buffer.SetSlot(0, 0x1234);
    buffer.SetSlot(1, 5000);
    TMODULELIST list;
    list.Add(QStringLiteral("kept"));
    // A count larger than the slots can hold throws before any line is read, so the list keeps
    // "kept".
    EXPECT_THROW(list.LoadFromBuffer(&buffer), ETAMRIXERROR);
    EXPECT_EQ(list.ToStringList(), QStringList({"kept"}));
    // References this buffer did not make read as empty texts.
    buffer.SetSlot(1, 1);
    buffer.SetSlot(2, 12345);
    buffer.SetSlot(3, 67890);
    buffer.SetSlot(4, 9);
    // Text references that the buffer did not create read as empty texts, while object slot 9 is
    // still taken.
    list.LoadFromBuffer(&buffer);
    EXPECT_EQ(list.ToStringList(), QStringList({""}));
    EXPECT_EQ(list.Objects(0), 9);
    // Slot indexes are range-checked: 2048 and -1 both throw.
    EXPECT_THROW(buffer.Slot(2048), ETAMRIXERROR);
    EXPECT_THROW(buffer.SetSlot(-1, 0), ETAMRIXERROR);
}

TEST(SettingsString, SplitsAndJoinsForTheModule) {
    TMODULELIST list;
    // The leading name matches without regard to case and is dropped; empty items between colons
    // stay.
    EXPECT_TRUE(SettingsStringToList(QStringLiteral("AMPLIFIER"), QStringLiteral("amplifier:256:1::3"), list));
    EXPECT_EQ(list.ToStringList(), QStringList({"256", "1", "", "3"}));
    // The output is led by the module name as passed in, not as it arrived.
    EXPECT_EQ(SettingsListToString(QStringLiteral("AMPLIFIER"), list), QStringLiteral("AMPLIFIER:256:1::3"));

    // A string that begins with its version item is taken as the module's.
    EXPECT_TRUE(SettingsStringToList(QStringLiteral("X"), QStringLiteral("V01:5"), list));
    EXPECT_EQ(list.ToStringList(), QStringList({"V01", "5"}));

    // Another module's string is refused and the list stays.
    EXPECT_EQ(ErrorOf([&] { SettingsStringToList(QStringLiteral("X"), QStringLiteral("Y:1"), list); }),
              QStringLiteral("Module Data for Y has been sent to module X"));
    EXPECT_EQ(list.ToStringList(), QStringList({"V01", "5"}));
    // The empty text does nothing.
    EXPECT_FALSE(SettingsStringToList(QStringLiteral("X"), QString(), list));
    EXPECT_EQ(list.Count(), 2);
    // An empty list gives just the name.
    EXPECT_EQ(SettingsListToString(QStringLiteral("X"), TMODULELIST()), QStringLiteral("X"));
}
