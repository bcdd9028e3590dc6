/*
 * Checks the shared press and release rule of four touch controls, then keyboard activation,
 * multi-state buttons, modal results, derived colours, panel down state, enable groups and
 * pictures. CheckPushRule drives each control through a table of release points and expects OnPush
 * only after a release inside the control or up to ten pixels below it, with one sound logged in
 * the fixture's sounds_ on each press. Other tests tell OnPush from OnClick: a Return press pushes
 * and its release clicks, while Space and accelerators click without pushing. Dialog tests use
 * WhenModal and ModalResult, and the picture test saves a grab.
 */
#include "touch_test_support.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_label.h"
#include "touchkit/touch_panel.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>

namespace {

// A release point relative to a control of the given size.
struct Release {
    // Coordinates are in the control's own pixels; pushes says whether a release there must fire
    // OnPush.
    int x, y;
    bool pushes;
};

// For a 120 by 60 control it accepts releases at (60,30), (0,0), (120,70) and (120,0) and rejects
// (60,71), (-1,30), (121,30) and (60,-1), testing both edges of a zone from column 0 to w and row
// 0 to h plus ten.
std::vector<Release> PushTable(int w, int h) {
    return {
        {w / 2, h / 2, true}, {0, 0, true},       {w, h + 10, true},   {w / 2, h + 11, false},
        {-1, h / 2, false},   {w + 1, h / 2, false}, {w / 2, -1, false}, {w, 0, true},
    };
}

// Every press is at (5,5) and must log one sound but no push; only where the matching release
// lands decides the push, and each push must name the control itself as sender.
template <class Control>
void CheckPushRule(Control* control, QString& sounds) {
    int pushes = 0;
    control->OnPush = [&](QObject* sender) {
        EXPECT_EQ(sender, control);
        ++pushes;
    };
    for (const Release& r : PushTable(control->width(), control->height())) {
        pushes = 0;
        sounds.clear();
        QTest::mousePress(control, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(sounds, "1");
        EXPECT_EQ(pushes, 0) << "no push on the press";
        QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(r.x, r.y));
        EXPECT_EQ(pushes, r.pushes ? 1 : 0) << control->metaObject()->className() << " at " << r.x << "," << r.y;
    }
    // Right button: only the 3D button takes it as a push.
    pushes = 0;
    QTest::mousePress(control, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(control, Qt::RightButton, {}, QPoint(5, 5));
    // The compile-time type check turns "only TTouchButton takes the right button" into the
    // expected count.
    const int expected = std::is_same_v<Control, TTouchButton> ? 1 : 0;
    EXPECT_EQ(pushes, expected) << control->metaObject()->className();
}

}  // namespace

class TouchButtons : public TouchKitTest {};

// A 3D button, a plain button, a panel and a label on one form all go through the same release
// table.
TEST_F(TouchButtons, EveryControlPushesOnReleaseWithinTheSlackBelow) {
    QWidget form;
    auto* button = new TTouchButton(&form);
    button->setGeometry(10, 10, 120, 60);
    auto* btn = new TTouchBtn(QStringLiteral("Ok"), &form);
    btn->setGeometry(10, 80, 80, 41);
    auto* panel = new TTouchPanel(&form);
    panel->setGeometry(10, 130, 200, 41);
    auto* label = new TTouchLabel(QStringLiteral("Label"), &form);
    label->setGeometry(10, 180, 100, 30);
    form.show();
    CheckPushRule(button, sounds_);
    CheckPushRule(btn, sounds_);
    CheckPushRule(panel, sounds_);
    CheckPushRule(label, sounds_);
}

TEST_F(TouchButtons, SoundsOnlyWithTheOption) {
    TTouchButton button;
    button.resize(80, 40);
    // With sounds switched off a full click logs nothing.
    SetPlaySounds(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(sounds_.isEmpty());
}

// Return and keypad Enter each push a focused button once and play its sound; with Control, Shift
// or Alt held nothing is pushed, and the dialog never closes because of the key.
TEST_F(TouchButtons, EnterPushesAFocusedButtonButNotWithModifiers) {
    QDialog form;
    auto* button = new TTouchButton(&form);
    button->setGeometry(10, 10, 120, 60);
    auto* btn = new TTouchBtn(QStringLiteral("Ok"), &form);
    btn->setGeometry(10, 80, 80, 41);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    int pushes = 0;
    button->OnPush = btn->OnPush = [&](QObject*) { ++pushes; };
    for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(btn)}) {
        control->setFocus();
        pushes = 0;
        sounds_.clear();
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_EQ(pushes, 1);
        EXPECT_EQ(sounds_, "1");
        QTest::keyClick(control, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(pushes, 2);
        for (auto mod : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
            QTest::keyClick(control, Qt::Key_Return, mod);
            EXPECT_EQ(pushes, 2);
        }
        EXPECT_TRUE(form.isVisible()) << "Enter never closes the form by itself";
    }
}

// Enter pressed elsewhere (a file dialog that closed on it and gave the
// focus back to the button) does not click the button on its release;
// Enter pressed on the button pushes on the press and clicks on the release.
TEST_F(TouchButtons, OnlyAnEnterPressedOnTheButtonClicksOnItsRelease) {
    QWidget form;
    auto* button = new TTouchButton(&form);
    button->setGeometry(10, 10, 120, 60);
    auto* other = new QLineEdit(&form);
    other->setGeometry(10, 80, 120, 30);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    int pushes = 0, clicks = 0;
    button->OnPush = [&](QObject*) { ++pushes; };
    button->OnClick = [&](QObject*) { ++clicks; };

    // A press that went to the line edit leaves its release on the button with neither push nor
    // click.
    other->setFocus();
    QTest::keyPress(other, Qt::Key_Return);
    button->setFocus();
    QTest::keyRelease(button, Qt::Key_Return);
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(clicks, 0);

    // A whole press and release on the button gives one push, from the press, and one click, from
    // the release.
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(clicks, 1);

    // The focus went away and came back between press and release.
    QTest::keyPress(button, Qt::Key_Enter, Qt::KeypadModifier);
    other->setFocus();
    button->setFocus();
    QTest::keyRelease(button, Qt::Key_Enter, Qt::KeypadModifier);
    // The push came with the press, but the focus leaving between press and release costs the
    // click.
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(clicks, 1);
}

// SetDown is ignored without bsMultiState. With it, a press and inside release leave the button
// down, the next inside release brings it up, and a release outside leaves it up; on this
// 50-pixel-high button y 60 is still inside and y 61 is not.
TEST_F(TouchButtons, MultiStateButtonKeepsItsStateOnlyWhenReleasedInside) {
    TTouchButton button;
    button.resize(100, 50);
    button.SetDown(true);
    EXPECT_FALSE(button.GetDown()) << "SetDown needs the multi-state style";

    button.SetStyle(button.GetStyle() | TTouchButton::bsMultiState);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(button.GetDown());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_TRUE(button.GetDown());
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button.GetDown());
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 61));
    EXPECT_FALSE(button.GetDown()) << "a release outside leaves it up";

    // Without the style the button is down only between press and release.
    TTouchButton plain;
    plain.resize(100, 50);
    QTest::mousePress(&plain, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(plain.State(), TTouchButton::stDown);
    QTest::mouseRelease(&plain, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(plain.State(), TTouchButton::stUp);
}

// WhenModal clicks the button once the dialog runs; the ModalResult of 6 becomes exec's return
// value, after exactly one push.
TEST_F(TouchButtons, ModalResultEndsTheDialogAfterTheClick) {
    QDialog dialog;
    auto* button = new TTouchButton(&dialog);
    button->setGeometry(10, 10, 100, 50);
    button->ModalResult = 6;
    int pushes = 0;
    button->OnPush = [&](QObject*) { ++pushes; };
    WhenModal([&](QWidget*) { QTest::mouseClick(button, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), 6);
    EXPECT_EQ(pushes, 1);
}

TEST_F(TouchButtons, DerivedColours) {
    TTouchButton button;
    button.SetColor(QColor(10, 200, 250));
    // Shadow and highlight move each channel by 64 within 0 to 255: 10, 200, 250 gives 0, 136, 186
    // and 74, 255, 255, and 128, 0, 0 gives a highlight of 192, 64, 64.
    EXPECT_EQ(button.ShadowColor(), QColor(0, 136, 186));
    EXPECT_EQ(button.HighlightColor(), QColor(74, 255, 255));
    // The six fully saturated primaries and secondaries get a white highlight instead of the
    // shifted one.
    for (QColor pure : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0),
                        QColor(0, 255, 255), QColor(255, 0, 255)}) {
        button.SetColor(pure);
        EXPECT_EQ(button.HighlightColor(), QColor(Qt::white)) << pure.name().toStdString();
    }
    button.SetColor(QColor(128, 0, 0));
    EXPECT_EQ(button.HighlightColor(), QColor(192, 64, 64));

    // Highlighting writes the face directly: derived colours stay.
    HighlightButton(&button, true);
    EXPECT_EQ(button.GetColor(), QColor(Qt::black));
    EXPECT_EQ(button.GetFontColor(), QColor(Qt::white));
    EXPECT_EQ(button.HighlightColor(), QColor(192, 64, 64));
    HighlightButton(&button, false);
    // Switching the highlight off brings back the face and font colours from before.
    EXPECT_EQ(button.GetColor(), QColor(128, 0, 0));
    EXPECT_EQ(button.GetFontColor(), QColor(Qt::black));

    // A panel highlight also sets a black face and restores yellow afterwards.
    TTouchPanel panel;
    panel.SetColor(Qt::yellow);
    HighlightPanel(&panel, true);
    EXPECT_EQ(panel.GetColor(), QColor(Qt::black));
    HighlightPanel(&panel, false);
    EXPECT_EQ(panel.GetColor(), QColor(Qt::yellow));
}

// A panel ignores SetDown until DownEnabled is set; down then shows as a lowered outer bevel and
// up as raised.
TEST_F(TouchButtons, PanelDownOnlyWhenEnabled) {
    TTouchPanel panel;
    panel.SetDown(true);
    EXPECT_FALSE(panel.GetDown());
    EXPECT_EQ(panel.GetBevelOuter(), TTouchPanel::bvRaised);
    panel.DownEnabled = true;
    panel.SetDown(true);
    EXPECT_TRUE(panel.GetDown());
    EXPECT_EQ(panel.GetBevelOuter(), TTouchPanel::bvLowered);
    panel.SetDown(false);
    EXPECT_EQ(panel.GetBevelOuter(), TTouchPanel::bvRaised);
}

// The group switches only touch controls, records what each member asks for while it is off, and
// applies those wishes when it comes back on.
TEST_F(TouchButtons, EnableGroupRemembersWhatEachMemberAskedFor) {
    QWidget form;
    auto* a = new TTouchButton(&form);
    auto* b = new TTouchBtn(&form);
    auto* c = new TTouchButton(&form);
    auto* other = new QWidget(&form);
    c->SetEnabled(false);
    {
        TTouchEnableGroup group;
        for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(c), other})
            group.Add(w);
        EXPECT_EQ(a->GroupLink(), &group);

        group.SetEnabled(false);
        EXPECT_FALSE(a->GetEnabled());
        EXPECT_FALSE(b->GetEnabled());
        EXPECT_FALSE(c->GetEnabled());
        EXPECT_TRUE(other->isEnabled()) << "other controls are listed but never switched";

        a->SetEnabled(false);  // the screen disables it while the group is off
        c->SetEnabled(true);   // and enables this one
        EXPECT_FALSE(c->GetEnabled()) << "only recorded while the group is off";
        EXPECT_EQ(a->State(), TTouchButton::stDisabled);

        group.SetEnabled(true);
        // a stays off because it was disabled while the group was off; c comes back on as it
        // asked.
        EXPECT_FALSE(a->GetEnabled());
        EXPECT_TRUE(b->GetEnabled());
        EXPECT_TRUE(c->GetEnabled());
        EXPECT_EQ(c->State(), TTouchButton::stUp);

        delete b;  // a member going first leaves the group working
        group.SetEnabled(false);
        EXPECT_FALSE(c->GetEnabled());
        group.SetEnabled(true);
    }
    // Destroying the group clears the link, so a's SetEnabled acts directly again.
    EXPECT_EQ(a->GroupLink(), nullptr);
    a->SetEnabled(true);
    EXPECT_TRUE(a->GetEnabled());
}

// Four caption looks with different alignment, font style and enabled state sit side by side, then
// a picture button with a caption; the grab shows them together with the first one focused.
TEST_F(TouchButtons, Pictures) {
    QWidget form;
    form.resize(420, 80);
    const struct {
        const char* caption;
        TTouchButton::TAlignment align;
        TTouchButton::TFontStyle style;
        bool enabled;
    } looks[] = {
        {"Start", TTouchButton::alMiddleCenter, TTouchButton::fnNormal, true},
        {"&Raised text that wraps", TTouchButton::alTopLeft, TTouchButton::fnRaised, true},
        {"Lowered", TTouchButton::alBottomRight, TTouchButton::fnLowered, true},
        {"Disabled", TTouchButton::alMiddleCenter, TTouchButton::fnNormal, false},
    };
    int left = 4;
    QFont font(QStringLiteral("Liberation Sans"));
    // A pixel size, unlike a point size, keeps the caption text the same size whatever the
    // screen's dpi.
    font.setPixelSize(16);
    for (const auto& look : looks) {
        auto* b = new TTouchButton(&form);
        b->setFont(font);
        b->setGeometry(left, 4, 100, 70);
        b->SetCaption(QString::fromLatin1(look.caption));
        b->SetAlignment(look.align);
        b->SetFontStyle(look.style);
        b->SetEnabled(look.enabled);
        // Each button is 100 wide with a 4-pixel gap, so after four looks left is 420 and the form
        // grows to 524.
        left += 104;
    }
    auto* picture = new TTouchButton(&form);
    picture->setGeometry(left, 4, 100, 70);
    picture->SetPicture(TouchBitmap(QStringLiteral("KEYBOARD")));
    picture->SetStyle(TTouchButton::bsShowFocus);
    picture->SetAlignment(TTouchButton::alBottomCenter);
    picture->SetCaption(QStringLiteral("Keys"));
    form.resize(left + 104, 80);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.findChildren<TTouchButton*>().first()->setFocus();
    SaveGrab(&form, QStringLiteral("touch_buttons"));
}

// Space shows the button down while held and clicks on release without pushing; Alt with the
// letter after & clicks a button with bsSpeedKey, and does nothing on the button whose style drops
// it.
TEST_F(TouchButtons, SpaceAndAcceleratorClick) {
    QDialog form;
    auto* button = new TTouchButton(&form);
    button->setGeometry(10, 10, 120, 60);
    button->SetCaption(QStringLiteral("&Run"));
    auto* plain = new TTouchButton(&form);
    plain->setGeometry(10, 80, 120, 60);
    plain->SetCaption(QStringLiteral("&Stop"));
    plain->SetStyle(plain->GetStyle() & ~TTouchButton::bsSpeedKey);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    int clicks = 0, plainClicks = 0, pushes = 0;
    button->OnClick = [&](QObject*) { ++clicks; };
    button->OnPush = [&](QObject*) { ++pushes; };
    plain->OnClick = [&](QObject*) { ++plainClicks; };

    button->setFocus();
    QTest::keyPress(button, Qt::Key_Space);
    EXPECT_EQ(button->State(), TTouchButton::stDown);
    QTest::keyRelease(button, Qt::Key_Space);
    EXPECT_EQ(button->State(), TTouchButton::stUp);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(pushes, 0) << "Space clicks but does not push";

    QTest::keyClick(&form, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(clicks, 2);
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(plainClicks, 0) << "without the speed-key style & is drawn, not a key";
}
