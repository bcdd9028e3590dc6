/*
 * Tests the on-screen keyboard form: clamping and key filtering driven by a parsed descriptor
 * string, typing by tapping letter and digit keys through the shift and caps layers, the number
 * pad, the results `exec` returns for Enter, Tab and Escape, caller hooks around each key,
 * auto-repeat of held keys, the cursor move keys, password masking, and saved pictures. The
 * helpers find a key by the caption it shows now and click it, so what they can tap depends on the
 * active layer. Every test calls `Setup` on a form before touching its keys or text. The
 * `TouchKitTest` base supplies `sounds_`, `WhenModal` and `SaveGrab`.
 */
#include "touch_test_support.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_speed.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

// Builds a descriptor by parsing its colon-separated text form.
TATTRIBUTES Descriptor(const char* text) {
    TATTRIBUTES d;
    d.Parse(QString::fromLatin1(text));
    return d;
}

// Searches the letter keys first, then the digit keys, and returns nullptr when no key shows the
// caption; since shift and caps change captions, a key found on one layer may be missing on
// another.
TTouchSpeed* KeyWithCaption(TKeyboardForm& form, const QString& caption) {
    for (TTouchSpeed* key : form.Keys)
        if (key->GetCaption() == caption) return key;
    for (TTouchSpeed* key : form.DigitKeys)
        if (key->GetCaption() == caption) return key;
    return nullptr;
}

// The click lands at (10, 10) inside the key, so it assumes every key is larger than that.
void Tap(QWidget* key) { QTest::mouseClick(key, Qt::LeftButton, {}, QPoint(10, 10)); }

// `ASSERT_NE` here returns only from this helper, so the test goes on, already failed, after an
// unknown caption.
void TapKeys(TKeyboardForm& form, const QString& captions) {
    for (QChar c : captions) {
        TTouchSpeed* key = KeyWithCaption(form, QString(c));
        ASSERT_NE(key, nullptr) << QString(c).toStdString();
        Tap(key);
    }
}

}  // namespace

class Keyboard : public TouchKitTest {};

TEST_F(Keyboard, ClampAndFilterFollowTheDescriptor) {
    // The cases expect rounding to the nearest multiple of 5 with halves up (12 to 10, 12.5 to
    // 15), clamping into 1 to 100 (250 to 100, -3 to 1), text that is no number becoming the lower
    // limit, and a comma read as a decimal point.
    const TATTRIBUTES stepped = Descriptor("FMN:0:10:0:1:100:5");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"12", "10"}, {"12.5", "15"}, {"250", "100"}, {"-3", "1"}, {"abc", "1"}, {"12,5", "15"}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampToDescriptor(stepped, QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    const TATTRIBUTES unlimited = Descriptor("IRN:0:10:0:0:0:0");
    // With both limits 0 the value 42 clamps to 0.
    EXPECT_EQ(ClampToDescriptor(unlimited, QStringLiteral("42")), QStringLiteral("0"));
    EXPECT_EQ(ClampToDescriptor(Descriptor("FRN:0:10:0:0:1:0.1"), QStringLiteral("0.34")), QStringLiteral("0.3"));
    // A string descriptor leaves the text as it is.
    EXPECT_EQ(ClampToDescriptor(Descriptor("SRN:0:10"), QStringLiteral("12x")), QStringLiteral("12x"));

    const TATTRIBUTES real = Descriptor("FRN:0:10:0:0:10:0"), integer = Descriptor("IRN:0:10:0:0:10:0"),
                      text = Descriptor("SRN:0:10");
    const struct {
        char key;
        bool real, integer;
    } keys[] = {{'5', true, true},  {'E', true, true},   {'e', true, true},   {'+', true, true}, {'-', true, true},
                {'.', true, true},  {',', true, true},   {'x', false, false}, {8, true, true},   {27, true, true},
                {' ', false, false}};
    // Numeric descriptors keep digits, exponent letters, signs, both decimal marks, backspace (8)
    // and escape (27), and turn other keys into QChar(0); a string descriptor passes every key
    // through.
    for (const auto& k : keys) {
        const QChar key = QLatin1Char(k.key);
        EXPECT_EQ(FilterKey(real, key), k.real ? key : QChar(0)) << int(k.key);
        EXPECT_EQ(FilterKey(integer, key), k.integer ? key : QChar(0)) << int(k.key);
        EXPECT_EQ(FilterKey(text, key), key);
    }
}

TEST_F(Keyboard, KeysTypeWithShiftAndCaps) {
    TKeyboardForm form;
    TATTRIBUTES d = Descriptor("SRN:0:30");
    form.Setup(&d, QStringLiteral("old"), {}, {}, {}, true, true, false, QStringLiteral("Name"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Name"));
    EXPECT_EQ(form.SelStart(), 0);
    EXPECT_EQ(form.SelEnd(), 3) << "the initial text starts selected";

    sounds_.clear();
    TapKeys(form, QStringLiteral("ab"));
    EXPECT_EQ(form.GetText(), QStringLiteral("ab")) << "typing replaces the selection";
    EXPECT_EQ(sounds_, "22");

    // Shift swaps the captions: key 12 now shows "Q" and key 0 shows "!".
    Tap(form.ShiftButton);
    EXPECT_EQ(form.Keys[12]->GetCaption(), QStringLiteral("Q"));
    EXPECT_EQ(form.Keys[0]->GetCaption(), QStringLiteral("!"));
    TapKeys(form, QStringLiteral("C"));
    EXPECT_FALSE(form.ShiftButton->GetDown()) << "shift lasts one key";
    TapKeys(form, QStringLiteral("d1"));
    EXPECT_EQ(form.GetText(), QStringLiteral("abCd1"));

    // With caps on, one shifted key gives "!", shift then drops, and caps still gives the capital
    // "E".
    Tap(form.CapsButton);
    Tap(form.ShiftButton);
    TapKeys(form, QStringLiteral("!"));
    TapKeys(form, QStringLiteral("E"));
    EXPECT_TRUE(form.CapsButton->GetDown());
    EXPECT_EQ(form.GetText(), QStringLiteral("abCd1!E"));

    // The two backspaces remove the space and then the "E".
    Tap(form.SpaceButton);
    Tap(form.backSpaceButton);
    Tap(form.backSpaceButton);
    EXPECT_EQ(form.GetText(), QStringLiteral("abCd1!"));
    Tap(form.ReturnButton);
    Tap(form.CapsButton);
    // Caps alone does not bring up the shifted symbols, so no key shows "&" until shift is tapped.
    EXPECT_EQ(KeyWithCaption(form, QStringLiteral("&")), nullptr) << "& lives on the shifted layer only";
    Tap(form.ShiftButton);
    TapKeys(form, QStringLiteral("&"));
    EXPECT_EQ(form.GetText(), QStringLiteral("abCd1!\n&"));

    // The layout: every key one character, "|" on none.
    QString all;
    // Four layers of 46 entries, where zero entries stand for no character and are skipped.
    for (int layer = 0; layer < 4; ++layer)
        for (int i = 0; i < 46; ++i)
            if (TouchKeyboardLayout[layer][i]) all += QChar(TouchKeyboardLayout[layer][i]);
    EXPECT_FALSE(all.contains(QLatin1Char('|')));
    EXPECT_EQ(form.Keys.size(), 46);
}

TEST_F(Keyboard, NumberPadRefusesWhatIsNoNumber) {
    TKeyboardForm form;
    TATTRIBUTES d = Descriptor("IRN:0:6:0:-100:100:1");
    form.Setup(&d, QString(), {}, {}, {}, true, false, false, QString());
    form.show();
    // The number pad opens at a fixed 410 x 158 pixels.
    EXPECT_EQ(form.size(), QSize(410, 158));
    EXPECT_FALSE(form.DPButton->GetEnabled()) << "integers take no decimal point";
    EXPECT_TRUE(form.MinusButton->GetEnabled());
    // Per the expected text, two minus taps leave one sign, the disabled decimal point adds
    // nothing, only one exponent is kept and the "x" is refused.
    Tap(form.MinusButton);
    Tap(form.MinusButton);
    Tap(form.DigitKeys[0]);
    Tap(form.DPButton);  // disabled: nothing
    QTest::keyClick(form.NumberText, Qt::Key_E, Qt::NoModifier);  // "e"
    QTest::keyClicks(form.NumberText, QStringLiteral("E2x"));
    EXPECT_EQ(form.GetText(), QStringLiteral("-1E2"));
    form.hide();

    TATTRIBUTES small = Descriptor("FRN:0:3:0:0:10:0");
    TKeyboardForm limited;
    limited.Setup(&small, QString(), {}, {}, {}, true, false, false, QString());
    // A limit of 3 characters cuts "1.234" to "1.2".
    QTest::keyClicks(limited.NumberText, QStringLiteral("1.234"));
    EXPECT_EQ(limited.GetText(), QStringLiteral("1.2")) << "the character count limits the text";
}

TEST_F(Keyboard, EnterTabAndEscape) {
    TATTRIBUTES d = Descriptor("FRN:0:10:0:0:10:0.5");
    {
        TKeyboardForm form;
        form.Setup(&d, QStringLiteral("7.7"), {}, {}, {}, false, false, true, QString());
        // The callback runs while `exec` runs modally, so it can inspect and drive the open form.
        WhenModal([&](QWidget*) {
            QTest::keyClick(form.NumberText, Qt::Key_End);
            QTest::keyClick(form.NumberText, Qt::Key_Tab);
            EXPECT_TRUE(form.isVisible());
            // Tab clamps 7.7 to the step of 0.5, giving 7.5, and the form stays open.
            EXPECT_EQ(form.GetText(), QStringLiteral("7.5")) << "Tab clamps and keeps the form open";
            QTest::keyClick(form.NumberText, Qt::Key_Return);
        });
        // Return ends the form with result 1; Escape, below, ends it with 2.
        EXPECT_EQ(form.exec(), 1);
        EXPECT_EQ(form.GetText(), QStringLiteral("7.5"));
    }
    {
        TATTRIBUTES text = Descriptor("SRN:0:30");
        TKeyboardForm form;
        form.Setup(&text, QStringLiteral("a"), {}, {}, {}, true, true, false, QString());
        WhenModal([&](QWidget*) {
            QTest::keyClick(form.StringText, Qt::Key_End);
            QTest::keyClick(form.StringText, Qt::Key_Return);
            Tap(form.TabButton);  // disabled: Next Field not allowed
            EXPECT_EQ(form.GetText(), QStringLiteral("a\n"));
            QTest::keyClick(form.StringText, Qt::Key_Escape);
        });
        EXPECT_EQ(form.exec(), 2);
    }
    {
        TATTRIBUTES text = Descriptor("SRN:0:30");
        TKeyboardForm form;
        // This setup lets Tab act as a space key.
        form.Setup(&text, QStringLiteral("a"), {}, {}, {}, true, false, true, QString());
        form.SetSelection(1, 1);
        Tap(form.TabButton);
        EXPECT_EQ(form.GetText(), QStringLiteral("a ")) << "Next Field types a space when Tab is a space";
        // Without a close box, `close` leaves the form running, so Ok is still needed to end it.
        form.close();  // no close box: nothing happens
        WhenModal([&](QWidget*) { Tap(form.AokButton); });
        EXPECT_EQ(form.exec(), 1);
    }
}

TEST_F(Keyboard, CallerSeesEveryKey) {
    TATTRIBUTES d = Descriptor("SRN:0:30");
    TKeyboardForm form;
    QString seen;
    form.Setup(
        &d, QString(), [&](QObject*, QChar& key) { seen += QStringLiteral("p%1 ").arg(key); },
        [&](QObject*, quint16& key, Qt::KeyboardModifiers) {
            seen += QStringLiteral("d%1 ").arg(QChar(key));
            // The key-down hook rewrites x to y; the press and key-up hooks then see y, and y is
            // typed.
            if (key == 'x') key = 'y';
        },
        [&](QObject*, quint16& key, Qt::KeyboardModifiers) { seen += QStringLiteral("u%1 ").arg(QChar(key)); }, true,
        true, false, QString());
    TapKeys(form, QStringLiteral("x"));
    EXPECT_EQ(form.GetText(), QStringLiteral("y"));
    // The hooks run in the order down, press, up.
    EXPECT_EQ(seen, QStringLiteral("dx py uy "));
}

TEST_F(Keyboard, HeldKeysRepeat) {
    TATTRIBUTES d = Descriptor("SRN:0:30");
    TKeyboardForm form;
    form.Setup(&d, QStringLiteral("abcdefghij"), {}, {}, {}, true, true, false, QString());
    form.SetSelection(10, 10);
    EXPECT_EQ(form.RepeatTimer()->interval(), 16);
    sounds_.clear();
    QTest::mousePress(form.backSpaceButton, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.RepeatTimer()->isActive());
    // The timer is stopped so the test supplies each tick itself.
    form.RepeatTimer()->stop();  // ticks come from the test
    // The first eleven ticks are a delay that types nothing; the twelfth deletes, and after that
    // every second tick deletes (the thirteenth leaves 9 characters, the fourteenth leaves 8).
    for (int tick = 1; tick <= 11; ++tick) form.RepeatTick();
    EXPECT_EQ(form.GetText(), QStringLiteral("abcdefghij"));
    form.RepeatTick();  // the twelfth
    EXPECT_EQ(form.GetText(), QStringLiteral("abcdefghi"));
    form.RepeatTick();
    EXPECT_EQ(form.GetText().size(), 9);
    form.RepeatTick();
    EXPECT_EQ(form.GetText(), QStringLiteral("abcdefgh"));
    QTest::mouseRelease(form.backSpaceButton, Qt::LeftButton, {}, QPoint(5, 5));
    // Releasing the key deletes one more character.
    EXPECT_EQ(form.GetText(), QStringLiteral("abcdefg")) << "plus one on release";
    EXPECT_FALSE(form.RepeatTimer()->isActive());
    // Only the press plays a sound; the repeats and the release are silent.
    EXPECT_EQ(sounds_, "1") << "repeats are silent";

    // The space bar repeats too; Ok does not.
    QTest::mousePress(form.SpaceButton, Qt::LeftButton, {}, QPoint(5, 5));
    form.RepeatTimer()->stop();
    for (int tick = 1; tick <= 12; ++tick) form.RepeatTick();
    QTest::mouseRelease(form.SpaceButton, Qt::LeftButton, {}, QPoint(5, 5));
    // One space comes from the twelfth tick and one from the release.
    EXPECT_EQ(form.GetText(), QStringLiteral("abcdefg  "));
    QTest::mousePress(form.AokButton, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(form.RepeatTimer()->isActive());
}

TEST_F(Keyboard, MoveKeys) {
    TATTRIBUTES d = Descriptor("SRN:0:30");
    TKeyboardForm form;
    // Positions: "abc" holds 0 to 2, the first newline is 3, "de" holds 4 to 5, the second newline
    // is 6, "fghij" holds 7 to 11, and the end is 12.
    form.Setup(&d, QStringLiteral("abc\nde\nfghij"), {}, {}, {}, true, true, false, QString());
    form.SetSelection(2, 2);
    Tap(form.UpButton);
    EXPECT_EQ(form.SelStart(), 2) << "no line above the first";
    Tap(form.DownButton);
    // Column 2 on the first line maps to the end of "de", position 6; moving down again keeps
    // column 2 and lands on 7 + 2 = 9.
    EXPECT_EQ(form.SelStart(), 6);
    Tap(form.DownButton);
    EXPECT_EQ(form.SelStart(), 9);
    form.SetSelection(3, 3);
    Tap(form.DownButton);
    EXPECT_EQ(form.SelStart(), 6) << "never past the end of the shorter line";
    Tap(form.leftButton);
    EXPECT_EQ(form.SelStart(), 5);
    form.SetSelection(1, 3);
    // With a selection from 1 to 3, Right collapses it and moves one past its end, to 4.
    Tap(form.RightButton);
    EXPECT_EQ(form.SelStart(), 4);
    EXPECT_EQ(form.SelEnd(), 4);
    form.SetSelection(12, 12);
    Tap(form.RightButton);
    EXPECT_EQ(form.SelStart(), 12);
    form.SetSelection(0, 0);
    Tap(form.leftButton);
    EXPECT_EQ(form.SelStart(), 0);
}

TEST_F(Keyboard, PasswordModeNeverShowsWhatIsTyped) {
    TATTRIBUTES d = Descriptor("SRN:0:30");
    TKeyboardForm form;
    form.Setup(&d, QString(), {}, {}, {}, true, false, false, QStringLiteral("Password"));
    form.SetPasswordMode(true);
    TapKeys(form, QStringLiteral("se"));
    QTest::keyClicks(form.StringText, QStringLiteral("cret"));
    Tap(form.backSpaceButton);
    EXPECT_EQ(form.GetText(), QStringLiteral("secre"));
    // The edit shows one bullet, U+2022, per character, while `GetText` returns the real text.
    EXPECT_EQ(form.StringText->toPlainText(), QString(5, QChar(0x2022)));
    form.show();
    SaveGrab(&form, QStringLiteral("keyboard_password"));
}

TEST_F(Keyboard, Pictures) {
    TATTRIBUTES d = Descriptor("SRN:0:30");
    TKeyboardForm alpha;
    alpha.Setup(&d, QStringLiteral("Smith"), {}, {}, {}, true, true, false, QStringLiteral("Surname"));
    alpha.show();
    SaveGrab(&alpha, QStringLiteral("keyboard_alpha"));
    TATTRIBUTES n = Descriptor("FRN:0:8:0:-5:5:0");
    TKeyboardForm pad;
    pad.Setup(&n, QStringLiteral("1.5"), {}, {}, {}, true, false, false, QStringLiteral("Gain"));
    pad.show();
    SaveGrab(&pad, QStringLiteral("keyboard_numeric"));
}
