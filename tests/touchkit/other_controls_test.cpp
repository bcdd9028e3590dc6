/*
 * Tests the touch switch, speed button, string and draw grids, and memo. It checks when a press
 * makes a sound, when a release still counts as a push, how switch states map to texts and item
 * strings, and how groups decide the down state. It also checks when the memo edits through the
 * on-screen keyboard form. Each test builds its own controls and drives them with QTest mouse and
 * key events. The fixture's sounds_ collects what presses record. TouchScreenKeyboard is a global
 * that the memo test sets and resets.
 */
#include "core/touch_screen_keyboard.h"
#include "touch_test_support.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_memo.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QLineEdit>
#include <QTest>

class OtherControls : public TouchKitTest {};

TEST_F(OtherControls, SwitchTogglesOnEveryReleaseButPushesOnlyInside) {
    TTouchRadio radio;
    // 45 by 45 is the switch's own size, and the release points below are measured against it.
    EXPECT_EQ(radio.size(), QSize(45, 45));
    int pushes = 0;
    radio.OnPush = [&](QObject*) { ++pushes; };
    // The sound is recorded on the press, before any release.
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(sounds_, "1");
    QTest::mouseRelease(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(radio.GetDown());
    EXPECT_EQ(pushes, 1);
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    // y 56 is 11 pixels below the 45-pixel switch: the state still flips, but OnPush does not run,
    // so pushes stays 1.
    QTest::mouseRelease(&radio, Qt::LeftButton, {}, QPoint(5, 45 + 11));
    EXPECT_FALSE(radio.GetDown()) << "a release outside still toggles";
    EXPECT_EQ(pushes, 1);
    QTest::mousePress(&radio, Qt::LeftButton, {}, QPoint(5, 5));
    // y 55 is only 10 pixels below the switch, so this release counts as a push, while the one at
    // 11 pixels did not.
    QTest::mouseRelease(&radio, Qt::LeftButton, {}, QPoint(45, 55));
    EXPECT_EQ(pushes, 2);
}

TEST_F(OtherControls, SwitchValueTexts) {
    // Each row gives an item string, the down state that string sets, and the texts GetValueText
    // returns when down and when up. The last two rows show that the texts written in the string
    // are not always the ones returned.
    const struct {
        const char* items;
        bool down;
        const char* whenDown;
        const char* whenUp;
    } cases[] = {
        {"Off|On|SRN:1:3:0:0:0:0", true, "On", "Off"},
        {"1|SRN:0:3:0:0:0:0", true, "On", "False"},
        {"False|True|BRN:1:0:0:0:0:0", true, "True", "False"},
        {"False|True|BRN:0:0:0:0:0:0", false, "True", "False"},
        {"no|yes|SRN:0:3", false, "On", "False"},
    };
    for (const auto& c : cases) {
        TTouchRadio radio;
        radio.SetItemsString(QString::fromLatin1(c.items));
        EXPECT_EQ(radio.GetDown(), c.down) << c.items;
        // SetDown is called after the string is read, so both texts are checked whatever state the
        // string set.
        radio.SetDown(true);
        EXPECT_EQ(radio.GetValueText(), QString::fromLatin1(c.whenDown)) << c.items;
        radio.SetDown(false);
        EXPECT_EQ(radio.GetValueText(), QString::fromLatin1(c.whenUp)) << c.items;
    }
    TTouchRadio radio;
    radio.SetItemsString(QStringLiteral("False|True|SRN:1:5:0:0:0:0"));
    EXPECT_TRUE(radio.GetDown());
    // Reading the string back gives BRNS in place of SRN. SetValueText("off") puts the switch up,
    // which changes the first number from 1 to 0.
    EXPECT_EQ(radio.GetItemsString(), QStringLiteral("False|True|BRNS:1:5:0:0:0:0"));
    radio.SetValueText(QStringLiteral("off"));
    EXPECT_EQ(radio.GetItemsString(), QStringLiteral("False|True|BRNS:0:5:0:0:0:0"));
}

TEST_F(OtherControls, SwitchFollowsItsEnableGroup) {
    TTouchRadio radio;
    TTouchEnableGroup group;
    group.Add(&radio);
    // While the group is disabled, SetEnabled(true) on the switch does not enable it; only
    // enabling the group does.
    group.SetEnabled(false);
    EXPECT_FALSE(radio.GetEnabled());
    radio.SetEnabled(true);
    EXPECT_FALSE(radio.GetEnabled());
    group.SetEnabled(true);
    EXPECT_TRUE(radio.GetEnabled());
}

TEST_F(OtherControls, SpeedButtonSoundFocusAndPush) {
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* speed = new TTouchSpeed(QStringLiteral("7"), &form);
    speed->setGeometry(0, 40, 50, 50);
    // With Sound set to -2, the press records "2", as checked below.
    speed->Sound = -2;
    form.show();
    // The window must be active before setFocus can give the edit the focus checked next.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());

    QString order;
    speed->OnPush = [&](QObject*) { order += "push "; };
    QTest::mousePress(speed, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(sounds_, "2");
    EXPECT_FALSE(edit->hasFocus()) << "a press takes the focus from the field being edited";
    // The release at y 60 is 10 pixels below the 50-pixel button, so it pushes; y 61 is 11 below
    // and does not.
    QTest::mouseRelease(speed, Qt::LeftButton, {}, QPoint(25, 60));
    EXPECT_EQ(order, "push ");
    QTest::mousePress(speed, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(speed, Qt::LeftButton, {}, QPoint(25, 61));
    EXPECT_EQ(order, "push ");
    // A right-button click also runs OnPush, although Pushed counts left-button pushes only, as
    // the test further down shows.
    QTest::mousePress(speed, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(speed, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(order, "push push ");

    // A release whose press the button never saw runs the press first.
    sounds_.clear();
    QTest::mouseRelease(speed, Qt::LeftButton, {}, QPoint(5, 5));
    // "2" shows that the missing press ran, with its sound, before the push.
    EXPECT_EQ(sounds_, "2");
    EXPECT_EQ(order, "push push push ");
}

TEST_F(OtherControls, SpeedButtonGroupsAndItems) {
    QWidget form;
    auto* a = new TTouchSpeed(QStringLiteral("A"), &form);
    auto* b = new TTouchSpeed(QStringLiteral("B"), &form);
    a->resize(40, 40);
    b->resize(40, 40);
    // Without a group index SetDown is ignored, so the button does not go down.
    a->SetDown(true);
    EXPECT_FALSE(a->GetDown()) << "no group index, no down state";
    a->SetGroupIndex(3);
    b->SetGroupIndex(3);
    // In one group, pressing b puts a up. Pressing b again keeps it down until AllowAllUp lets the
    // last down button go up.
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(a->GetDown());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b->GetDown());
    EXPECT_FALSE(a->GetDown());
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(b->GetDown()) << "stays down without AllowAllUp";
    b->AllowAllUp = true;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(b->GetDown());

    // An item string sets the speed button down as it does the switch, and ValueText then gives
    // the down text.
    a->SetItemsString(QStringLiteral("Off|On|SRN:1:3:0:0:0:0"));
    EXPECT_TRUE(a->GetDown());
    EXPECT_EQ(a->ValueText(), QStringLiteral("On"));
}

namespace {
// Counts the calls to Pushed, so the test can see which clicks reach it.
class CountingSpeed : public TTouchSpeed {
public:
    using TTouchSpeed::TTouchSpeed;
    void Pushed() override { ++pushed; }
    int pushed = 0;
};
}  // namespace

TEST_F(OtherControls, PushedFollowsOnlyLeftButtonPushes) {
    CountingSpeed speed;
    speed.resize(40, 40);
    QTest::mouseClick(&speed, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&speed, Qt::RightButton, {}, QPoint(5, 5));
    // Only the left-button click reaches Pushed, so the count is 1.
    EXPECT_EQ(speed.pushed, 1);
}

TEST_F(OtherControls, GridsPushRules) {
    TTouchStringGrid strings;
    strings.setColumnCount(3);
    strings.setRowCount(4);
    strings.resize(300, 200);
    // A cell that was never set, such as (2, 3), reads as an empty string.
    strings.SetCells(1, 2, QStringLiteral("x"));
    EXPECT_EQ(strings.Cells(1, 2), QStringLiteral("x"));
    EXPECT_EQ(strings.Cells(2, 3), QString());
    strings.show();
    int pushes = 0;
    // The grid reports y in its own coordinates, so the release below is given on the viewport as
    // 210 minus the viewport's offset.
    strings.OnPush = [&](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int y) {
        EXPECT_EQ(button, Qt::LeftButton);
        EXPECT_EQ(y, 210);
        ++pushes;
    };
    QWidget* port = strings.viewport();
    const QPoint offset = port->pos();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(sounds_, "1");
    // The grid is 200 pixels tall, so y 210 is ten pixels below its bottom.
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(10, 210) - offset);
    EXPECT_EQ(pushes, 1) << "ten pixels below still push";

    TTouchDrawGrid draw;
    draw.setColumnCount(3);
    draw.setRowCount(8);
    draw.resize(300, 200);
    draw.show();
    int drawPushes = 0;
    draw.OnPush = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++drawPushes; };
    QWidget* dport = draw.viewport();
    // The row height is read so that the second release lands exactly one row lower.
    const int rowHeight = draw.rowHeight(0);
    QTest::mousePress(dport, Qt::LeftButton, {}, QPoint(10, 5));
    // Moving sideways within the same row, here from x 10 to x 60, still pushes, and PressRow
    // reports row 0.
    QTest::mouseRelease(dport, Qt::LeftButton, {}, QPoint(60, 6));
    EXPECT_EQ(drawPushes, 1);
    EXPECT_EQ(draw.PressRow(), 0);
    QTest::mousePress(dport, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseRelease(dport, Qt::LeftButton, {}, QPoint(10, 5 + rowHeight));
    EXPECT_EQ(drawPushes, 1) << "another row";
    QTest::mousePress(dport, Qt::LeftButton, {}, QPoint(10, 5));
    // y 205 is five pixels below the 200-pixel grid: unlike the string grid, the draw grid does
    // not push there.
    QTest::mouseRelease(dport, Qt::LeftButton, {}, QPoint(10, 205) - draw.viewport()->pos());
    EXPECT_EQ(drawPushes, 1) << "below the grid";

    // Owner drawing with the centred text.
    draw.SetNoSelected(true);
    draw.SetNoFocus(true);
    int drawn = 0;
    draw.OnDrawCell = [&](QObject*, int col, int row, const QRect& rect, bool, bool) {
        ++drawn;
        draw.DrawCenteredText(rect, QStringLiteral("%1/%2").arg(col).arg(row));
    };
    draw.setCurrentCell(1, 1);
    // grab forces a paint, which runs OnDrawCell for the visible cells; DrawCenteredText draws
    // only during that paint.
    draw.grab();  // paints the cells
    SaveGrab(&draw, QStringLiteral("draw_grid"));
    EXPECT_GT(drawn, 0);
    draw.DrawCenteredText(QRect(0, 0, 10, 10), QStringLiteral("no canvas"));  // outside drawing: nothing
}

TEST_F(OtherControls, MemoEditsOnTheKeyboardOnlyWithTheTouchScreen) {
    TTouchMemo memo;
    memo.resize(200, 100);
    memo.show();
    // The memo's attributes allow up to 32000 characters.
    EXPECT_EQ(memo.Attributes().GetInteger(TATTRIBUTES::Characters), 32000);
    // With TouchScreenKeyboard off, keys type straight into the memo.
    TouchScreenKeyboard = false;
    EXPECT_FALSE(memo.EditWithKeyboard());
    QTest::keyClicks(&memo, QStringLiteral("ab"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("ab"));

    // With it on, a key opens the keyboard form on the memo's text instead of typing, and that key
    // is dropped.
    TouchScreenKeyboard = true;
    // Cleared so the check below shows that accepting the keyboard marks the document modified.
    memo.document()->setModified(false);
    WhenModal([](QWidget* w) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(w);
        ASSERT_NE(keyboard, nullptr);
        EXPECT_EQ(keyboard->GetText(), QStringLiteral("ab"));
        QTest::keyClick(keyboard->StringText, Qt::Key_End);
        QTest::keyClicks(keyboard->StringText, QStringLiteral("c"));
        QTest::keyClick(keyboard->StringText, Qt::Key_Return);  // New Line allowed
        QTest::keyClick(keyboard->StringText, Qt::Key_Tab);     // typed as a space? no: Tab clamps
        QTest::mouseClick(keyboard->AokButton, Qt::LeftButton, {}, QPoint(5, 5));
    });
    QTest::keyClicks(&memo, QStringLiteral("z"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("abc\n")) << "the key that opened the keyboard is not typed";
    EXPECT_TRUE(memo.document()->isModified());

    // This time the keyboard is opened by a mouse click and left with Cancel: the typed "gone" is
    // dropped, and the document stays unmodified.
    WhenModal([](QWidget* w) {
        auto* keyboard = qobject_cast<TKeyboardForm*>(w);
        QTest::keyClicks(keyboard->StringText, QStringLiteral("gone"));
        QTest::mouseClick(keyboard->ACancelButton, Qt::LeftButton, {}, QPoint(5, 5));
    });
    memo.document()->setModified(false);
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("abc\n"));
    EXPECT_FALSE(memo.document()->isModified());
    // Reset because TouchScreenKeyboard is global and would otherwise affect later tests.
    TouchScreenKeyboard = false;
}

TEST_F(OtherControls, Pictures) {
    QWidget form;
    form.resize(200, 50);
    // Each pair sets enabled, then down, covering all four looks. The switches are placed 49
    // pixels apart: 45 wide plus a 4-pixel gap.
    const bool looks[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    int left = 2;
    for (const auto& look : looks) {
        auto* radio = new TTouchRadio(&form);
        radio->move(left, 2);
        radio->SetDown(look[1]);
        radio->SetEnabled(look[0]);
        left += 49;
    }
    form.show();
    SaveGrab(&form, QStringLiteral("switches"));
}
