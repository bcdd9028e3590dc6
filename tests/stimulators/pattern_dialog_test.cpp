// The pattern stimulator dialog and its colour list editor, driven as an
// operator drives them: opened through the module's clients, pushed with
// the mouse, grabbed to pictures (TAMRIX_GRAB_DIR) for looking at.
#include "pattern_program.h"
#include "pattern_test_support.h"

#include "core/conversions.h"
#include "core/host_command.h"
#include "stimulators/common/color_picker.h"
#include "stimulators/pattern/vsg_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

// Presses the left button at the widget's centre, so the click lands inside it whatever its size.
void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2)); }

// Runs `during` once the next modal dialog is up; a dialog still open ten
// seconds later is cancelled so a failing test cannot hang.
void WhenShown(std::function<void()> during) {
    // A zero-delay timer runs only once the event loop turns, and ShowDialog or Calibrate turns it
    // inside the modal dialog's own loop, so `during` finds the dialog already up.
    QTimer::singleShot(0, qApp, std::move(during));
    // This timer stays armed even after the dialog closes normally. done(2) gives the same result
    // as Cancel, so a test that hangs ends with 2 and any flag set at the end of `during` stays
    // false.
    QTimer::singleShot(10000, qApp, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(2);
    });
}

// Renders the widget off screen as it stands at this moment, so each grab shows the state left by
// the steps before it.
void Grab(QWidget* w, const QString& name) { SaveImageForLooking(w->grab().toImage(), name); }

}  // namespace

class PatternDialogTest : public PatternProgram {
protected:
    // The dialog is the one held by the pattern server, so it is the same object whether the
    // stimulus client or the hardware client opened it.
    TVSGForm* Form() { return PatternServer().Form(); }
};

// The five tabs, their enable rules and units, Apply with Pass, and the
// settings that Ok gives back.
TEST_F(PatternDialogTest, StimulusPageRulesUnitsApplyAndOk) {
    // The card is chosen before Start, so the start already sees it.
    UseCard();
    Start();
    // The stimulus client reaches the VSGPATTERN module through GLOBALCommand, as the program's
    // callers do.
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    // GetSettings(1) gives the module's settings string; ShowDialog edits this string in place,
    // and only Ok writes it back.
    QString settings = client.GetSettings(1);
    // Set only at the end of `during`, so a failed ASSERT inside it, or the ten-second cancel,
    // shows up below as checked still false.
    bool checked = false;
    WhenShown([&] {
        TVSGForm* f = Form();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Pattern Stimulator"));
        EXPECT_EQ(f->Notebook->currentIndex(), 0);
        EXPECT_TRUE(f->ApplyButton->isVisible());
        // Minutes: the size field shows 60 for 1 degree.
        EXPECT_EQ(f->DegreesSpeed->GetCaption(), QStringLiteral("min"));
        EXPECT_EQ(f->SpatialUnitLabel->text(), QStringLiteral("min"));
        Grab(f, QStringLiteral("pattern-dialog-stimulus"));

        // Bars: the angle opens, the size becomes cycles per minute.
        EXPECT_FALSE(f->AngleCombo->isEnabled());
        Choose(f->StimulusTypeCombo, kBars);
        EXPECT_TRUE(f->AngleCombo->isEnabled());
        EXPECT_EQ(f->Spatiallabel->text(), QStringLiteral("Cycles"));
        EXPECT_EQ(f->SpatialUnitLabel->text(), QStringLiteral("per min"));
        // Clicking the units switch turns minutes into degrees, and the spatial unit label follows
        // at once.
        Click(f->DegreesSpeed);
        EXPECT_EQ(f->DegreesSpeed->GetCaption(), QStringLiteral("deg"));
        EXPECT_EQ(f->SpatialUnitLabel->text(), QStringLiteral("per deg"));

        // Temporal tab: choosing onset/offset presentation swaps the frequency field for the onset
        // and offset fields.
        f->StimulusTabs->setCurrentIndex(1);
        EXPECT_TRUE(f->FrequencyCombo->isEnabled());
        EXPECT_FALSE(f->OnsetCombo->isEnabled());
        Choose(f->PresentationCombo, kOnsetOffset);
        EXPECT_FALSE(f->FrequencyCombo->isEnabled());
        EXPECT_TRUE(f->OnsetCombo->isEnabled() && f->OffsetCombo->isEnabled());
        EXPECT_TRUE(f->TriggerPhaseCombo->isEnabled());
        // With frame triggering chosen, the trigger phase has nothing to set and is disabled.
        Click(f->FrameTrigRadio);
        EXPECT_FALSE(f->TriggerPhaseCombo->isEnabled());
        Grab(f, QStringLiteral("pattern-dialog-temporal"));

        // Patch tab: the shape opens only once the patch is switched on, and size, eccentricity
        // and rotation open only once a shape is chosen.
        f->StimulusTabs->setCurrentIndex(3);
        EXPECT_FALSE(f->PatchShapeCombo->isEnabled());
        Click(f->PatchEnabledRadio);
        EXPECT_TRUE(f->PatchShapeCombo->isEnabled());
        EXPECT_FALSE(f->PatchSizeCombo->isEnabled());
        Choose(f->PatchShapeCombo, kPatchSquare);
        EXPECT_TRUE(f->PatchSizeCombo->isEnabled() && f->PatchEccentricityCombo->isEnabled() &&
                    f->PatchRotationCombo->isEnabled());
        EXPECT_EQ(f->PatchSizeUnitLabel->text(), QStringLiteral("deg"));
        Grab(f, QStringLiteral("pattern-dialog-patch"));

        f->StimulusTabs->setCurrentIndex(2);
        EXPECT_TRUE(f->FixShapeCombo->isEnabled());
        // The fixation fields start enabled; this click locks all three of them.
        Click(f->FixEnabledRadio);
        EXPECT_FALSE(f->FixShapeCombo->isEnabled() || f->FixSizeCombo->isEnabled() || f->FixColorCOmbo->isEnabled());

        f->StimulusTabs->setCurrentIndex(4);
        f->Color1Combo->SetValue(QStringLiteral("Red"), false);
        f->Color2Combo->SetValue(QStringLiteral("Green"), false);
        // Types the luminance as an operator would, through the field's own edit path.
        Type(f->LuminanceCombo, QStringLiteral("20"));
        Grab(f, QStringLiteral("pattern-dialog-color"));
        // The swatch at the right end of the field: a black frame, red inside.
        const QImage field = f->Color1Combo->grab().toImage();
        // The cell is the field without its 1-pixel border. The swatch is sampled 8 pixels down:
        // 16 pixels in from the right edge is its frame, 8 in is its fill.
        const QRect cell = f->Color1Combo->rect().adjusted(1, 1, -1, -1);
        EXPECT_EQ(QColor(field.pixel(cell.right() - 16, cell.top() + 8)), QColor(Qt::black));
        EXPECT_EQ(QColor(field.pixel(cell.right() - 8, cell.top() + 8)), QColor(255, 0, 0));

        // With colours the display can make, Apply shows Pass in green and leaves the card running
        // the stimulus.
        Click(f->ApplyButton);
        EXPECT_EQ(f->VectorFailPanel->GetCaption(), QStringLiteral("Pass"));
        EXPECT_EQ(f->VectorFailPanel->GetColor(), QColor(0, 255, 0));
        EXPECT_TRUE(card->Running());
        Grab(f, QStringLiteral("pattern-dialog-apply"));
        checked = true;
        Click(f->OkButton);
    });
    // Ok ends the dialog with 1 and copies the edited fields into `settings`.
    EXPECT_EQ(client.ShowDialog(settings, 0, 0), 1);
    ASSERT_TRUE(checked);
    // The settings are colon-separated. Field n sits at index 1 + n, the same n that WithLines
    // takes below: field 6, the first colour, is items[7].
    const QStringList items = settings.split(QLatin1Char(':'));
    ASSERT_EQ(items.size(), 35);
    EXPECT_EQ(items[1 + 1], QStringLiteral("1"));
    EXPECT_EQ(items[1 + 21], QStringLiteral("1"));
    EXPECT_EQ(items[1 + 15], QStringLiteral("8"));
    // The option bits are the patch, the degree and the no-frame-lock bits, the three that the
    // patch, units and frame-trigger clicks above turned on.
    EXPECT_EQ(items[1 + 10].toInt(), kOptionPatch | kOptionDegrees | kOptionNoFrameLock);
    EXPECT_EQ(items[1 + 14].toInt(), kOptionPatch);
    EXPECT_EQ(items.mid(1 + 6, 3), (QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("20")}));
    EXPECT_EQ(items.mid(1 + 24, 6), (QStringList{QStringLiteral("-4"), QStringLiteral("-4"), QStringLiteral("-3"),
                                                QStringLiteral("-3"), QStringLiteral("-4"), QStringLiteral("-4")}));
    // Any message said during the dialog would fail here, so every expected message must be taken
    // off the list where it arises.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// Locks of the dialog's callers: 0x20 every field but the units and the
// colour-centre switches, 0x10 the stimulus fields only, 0x100 no Apply.
TEST_F(PatternDialogTest, CallerFlagsLockFieldsAndHideApply) {
    UseCard();
    Start();
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    const QString defaults = client.GetSettings(1);
    // Each flag value, with the fields it should leave enabled and whether Apply shows. The units
    // switch and the colour-centre switch stay enabled under every flag.
    const struct {
        int32_t flags;
        bool stimulus, viewing, apply;
    } cases[] = {{0, true, true, true}, {0x10, false, true, true}, {0x20, false, false, true}, {0x100, true, true, false}};
    for (const auto& c : cases) {
        QString settings = defaults;
        WhenShown([&] {
            TVSGForm* f = Form();
            EXPECT_EQ(f->ContrastCombo->isEnabled(), c.stimulus) << c.flags;
            EXPECT_EQ(f->RestrictRadio->isEnabled(), c.stimulus) << c.flags;
            EXPECT_EQ(f->ViewDistanceCombo->isEnabled(), c.viewing) << c.flags;
            EXPECT_EQ(f->FixEnabledRadio->isEnabled(), c.viewing) << c.flags;
            EXPECT_TRUE(f->DegreesSpeed->isEnabled());
            EXPECT_TRUE(f->Color1CenterRadio->isEnabled());
            EXPECT_EQ(f->ApplyButton->isVisible(), c.apply) << c.flags;
            Click(f->CancelButton);
        });
        // Cancel ends with 2 and leaves the caller's settings as they were, whatever the flags.
        EXPECT_EQ(client.ShowDialog(settings, c.flags, 0), 2);
        EXPECT_EQ(settings, defaults);
    }
}

// Colours the display cannot make: Apply reports Fail on red.
TEST_F(PatternDialogTest, ApplyFailsOnColoursTheDisplayCannotMake) {
    UseCard();
    Start();
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    // Fields 6, 7 and 8 are set to Blue, Red and a luminance of 150, which Apply must reject.
    QString settings = WithLines(client.GetSettings(1), {{6, QStringLiteral("Blue")},
                                                         {7, QStringLiteral("Red")},
                                                         {8, QStringLiteral("150")}});
    WhenShown([&] {
        TVSGForm* f = Form();
        Click(f->ApplyButton);
        EXPECT_EQ(f->VectorFailPanel->GetCaption(), QStringLiteral("Fail"));
        EXPECT_EQ(f->VectorFailPanel->GetColor(), QColor(255, 0, 0));
        Click(f->CancelButton);
    });
    EXPECT_EQ(client.ShowDialog(settings, 0, 0), 2);
}

// The generator has no circle mark and no square patch; the items say so
// and stay selectable.
TEST_F(PatternDialogTest, QvtMarksWhatItCannotShow) {
    UseQvt();
    Start();
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    // Start alone builds the form, so its item lists can be read without opening the dialog.
    TVSGForm* f = Form();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FixShapeCombo->Items().at(kFixCircle), QStringLiteral("N/A"));
    EXPECT_EQ(f->PatchShapeCombo->Items().at(kPatchSquare), QStringLiteral("N/A"));
    // The patch shapes keep all nine entries: an unsupported shape reads N/A in place, so indexes
    // such as kPatchSquare still point at the same item.
    EXPECT_EQ(f->PatchShapeCombo->Items().size(), 9);
}

// Value in ms and frame time in µs. At 10000 µs, "206" is 20.6 frames and shows 210, while "205",
// 20.5 frames, shows 200. At 16667 µs, "40" is 2.4 frames and shows 2 × 16.667 = 33.334. "3" is
// raised to the low of 10, "0" stays 0, and text that is not a number or a frame time of 0 leaves
// the value as given.
TEST(PatternOnsets, ShownInWholeFrames) {
    const struct {
        const char* value;
        double frame, low, high;
        const char* shown;
    } cases[] = {
        {"200", 10000, 10, 10000, "200"},        {"206", 10000, 10, 10000, "210"},        {"205", 10000, 10, 10000, "200"},
        {"200", 16667, 10, 10000, "200.004"},    {"40", 16667, 10, 10000, "33.334"},
        {"3", 10000, 10, 10000, "10"},           {"0", 10000, 10, 10000, "0"},
        {"soon", 10000, 10, 10000, "soon"},      {"200", 0, 10, 10000, "200"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnsetInWholeFrames(QString::fromLatin1(c.value), c.frame, c.low, c.high), QString::fromLatin1(c.shown))
            << c.value << " at " << c.frame;
}

// ---- the colour list editor ------------------------------------------------------------------------------

class ColourEditorTest : public PatternDialogTest {
protected:
    // The configuration screen's "Configure Colors": the hardware module's
    // parameters go to the editor and come back when it ends with Ok.
    int32_t Configure(TMODULELIST& list, std::function<void(TVSGForm*)> during) {
        // The list starts as a copy of the hardware module's parameters; the editor writes into
        // it, and Calibrate reports whether it ended with Ok.
        TModule* module = registry->FindModule(QStringLiteral("VSGPATTERNHARDWARE"));
        list.Assign(module->Parameters());
        TDLLMODULE client(QStringLiteral("VSGPATTERNHARDWARE"), 0, &GLOBALCommand);
        WhenShown([this, during] { during(Form()); });
        return client.Calibrate(0, list) ? 1 : 2;
    }
    void UseColours(const QString& names, const QString& x, const QString& y) {
        // Each value is the colours separated by '|', each followed by a '|', then the field's
        // type descriptor. The three lists are parallel: entry i of each belongs to one colour.
        Set("VSGPATTERNHARDWARE", QStringLiteral("Color Name=") + names + QStringLiteral("SRNU:0:16:0:0:0:0"));
        Set("VSGPATTERNHARDWARE", QStringLiteral("Color CIE(x)=") + x + QStringLiteral("SRNU:0:8:0:0:0:0"));
        Set("VSGPATTERNHARDWARE", QStringLiteral("Color CIE(y)=") + y + QStringLiteral("SRNU:0:8:0:0:0:0"));
    }
};

TEST_F(ColourEditorTest, EditsTheListAndPreviewsOnTheCard) {
    UseCard();
    UseColours(QStringLiteral("Amber|"), QStringLiteral("0.5|"), QStringLiteral("0.4|"));
    Start();
    TMODULELIST list;
    const int32_t result = Configure(list, [&](TVSGForm* f) {
        EXPECT_EQ(f->Notebook->currentIndex(), 1);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Pattern Stimulator Hardware"));
        // The grid has one row above the colours, so one colour gives two rows and sixteen give
        // seventeen.
        EXPECT_EQ(f->ColorGrid->rowCount(), 2);
        EXPECT_EQ(f->ColorNameEdit->GetText(), QStringLiteral("Amber"));
        // The brightest amber the display gives, shown green, and put on
        // the whole screen of the card.
        EXPECT_GT(TextToFloatDef(f->MaxLumpanel->GetCaption(), 0), 0);
        EXPECT_EQ(f->MaxLumpanel->GetColor(), QColor(Qt::green));
        // The preview clears the card's palette. The last ClearPalette call recorded is the one
        // the selected colour made.
        const QStringList palette = CardCalls(QStringLiteral("ClearPalette"));
        ASSERT_FALSE(palette.isEmpty());
        EXPECT_TRUE(palette.last().startsWith(QStringLiteral("ClearPalette(0, 0, 255,"))) << palette.last().toStdString();

        Click(f->NewButton);
        EXPECT_EQ(f->ColorGrid->rowCount(), 3);
        EXPECT_EQ(f->ColorNameEdit->GetText(), QStringLiteral("New Color"));
        f->ColorNameEdit->SetText(QStringLiteral("Peak"));
        Click(f->SaveColorButton);
        // "Peak" is an internal colour name, so saving it is refused. takeLast removes the
        // message, so later checks of the message list are not spoiled by it.
        EXPECT_EQ(messages.takeLast(), QStringLiteral("Color name is already assigned to an internal color"));
        // "amber" differs from "Amber" only in case. Save accepts it, but Ok below treats the two
        // as the same name.
        f->ColorNameEdit->SetText(QStringLiteral("amber"));
        f->COlorCieXEdit->SetText(QStringLiteral("0.2"));
        f->ColorCieyEdit->SetText(QStringLiteral("0.33"));
        Click(f->SaveColorButton);
        EXPECT_EQ(f->ColorGrid->Cells(0, 2), QStringLiteral("amber"));
        Grab(f, QStringLiteral("pattern-colour-editor"));
        // Names must differ: the later row is selected and the editor stays.
        Click(f->ColorOkButton);
        EXPECT_EQ(messages.takeLast(), QStringLiteral("Color names must be unique"));
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->ColorGrid->currentRow(), 2);
        f->ColorNameEdit->SetText(QStringLiteral("Cyan"));
        Click(f->SaveColorButton);
        // Up moves the selection to the row above, not the colour itself: the editor now shows
        // Amber, and the list stays Amber then Cyan.
        Click(f->UpButton);
        EXPECT_EQ(f->ColorNameEdit->GetText(), QStringLiteral("Amber"));
        Click(f->ColorOkButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list.Values(QStringLiteral("Color Name")), QStringLiteral("Amber|Cyan|SRNU:0:16:0:0:0:0"));
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(x)")), QStringLiteral("0.5|0.2|SRNU:0:8:0:0:0:0"));
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(y)")), QStringLiteral("0.4|0.33|SRNU:0:8:0:0:0:0"));
}

// Sixteen user colours at most; deleting the last one leaves an empty list
// shown as one blank row.
TEST_F(ColourEditorTest, SixteenAtMostAndAnEmptyListIsOneBlankRow) {
    // Sixteen colours C0 to C15, all at chromaticity 0.3, 0.3: the most the editor allows.
    QString names, x, y;
    for (int i = 0; i < 16; ++i) {
        names += QStringLiteral("C%1|").arg(i);
        x += QStringLiteral("0.3|");
        y += QStringLiteral("0.3|");
    }
    UseColours(names, x, y);
    Start();
    TMODULELIST list;
    EXPECT_EQ(Configure(list, [&](TVSGForm* f) {
                  EXPECT_EQ(f->ColorGrid->rowCount(), 17);
                  EXPECT_FALSE(f->NewButton->isEnabled());
                  // Calling the handler directly gets past the disabled button. The row count
                  // staying at 17 shows that the handler itself keeps the limit.
                  f->NewButton->OnPush(f->NewButton);
                  EXPECT_EQ(f->ColorGrid->rowCount(), 17);
                  for (int i = 0; i < 16; ++i) Click(f->DeleteButton);
                  EXPECT_TRUE(f->ColourListEmpty());
                  // An empty list still shows one blank row, so the row count cannot tell it from
                  // one colour; ColourListEmpty does.
                  EXPECT_EQ(f->ColorGrid->rowCount(), 2);
                  EXPECT_TRUE(f->ColorGrid->Cells(0, 1).isEmpty());
                  EXPECT_FALSE(f->DeleteButton->isEnabled());
                  EXPECT_FALSE(f->ColorEditorButton->isEnabled());
                  EXPECT_TRUE(f->NewButton->isEnabled());
                  // New on the empty list fills the blank row instead of adding one.
                  Click(f->NewButton);
                  EXPECT_EQ(f->ColorGrid->rowCount(), 2);
                  EXPECT_FALSE(f->ColourListEmpty());
                  Click(f->DeleteButton);
                  Click(f->ColorOkButton);
              }),
              1);
    // With every colour deleted, each list keeps only its type descriptor.
    EXPECT_EQ(list.Values(QStringLiteral("Color Name")), QStringLiteral("SRNU:0:16:0:0:0:0"));
}

// "Color Editor" opens the picker at the row's chromaticity with half the
// most the display gives it; Ok brings the chosen x and y back.
TEST_F(ColourEditorTest, ThePickerChoosesTheChromaticity) {
    UseCard();
    UseColours(QStringLiteral("Amber|"), QStringLiteral("0.5|"), QStringLiteral("0.4|"));
    Start();
    TMODULELIST list;
    double maximum = 0;
    Configure(list, [&](TVSGForm* f) {
        maximum = TextToFloatDef(f->MaxLumpanel->GetCaption(), 0);
        // The picker is a second modal dialog opened by the click below. This timer, queued first,
        // runs inside the picker's loop once it is up.
        QTimer::singleShot(0, qApp, [&] {
            auto* picker = qobject_cast<TColorPickForm*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->ColourSpace, COLOR_CIE_XYY);
            EXPECT_NEAR(picker->Colour[0], 0.5, 1e-6);
            // The picker opens at half the maximum shown in MaxLumpanel, within a tolerance of 0.1
            // % of that maximum.
            EXPECT_NEAR(picker->Colour[2], maximum / 2, 1e-3 * maximum);
            Grab(picker, QStringLiteral("pattern-colour-picker"));
            picker->ManualXEdit->SetText(QStringLiteral("0.4"));
            picker->ManualYEdit->SetText(QStringLiteral("0.45"));
            // The values typed in are taken only when Change runs on the x field.
            picker->ManualXEdit->Change();
            Click(picker->OkButton);
        });
        Click(f->ColorEditorButton);
        // The chosen x and y come back written with three decimals, and those strings are what get
        // saved.
        EXPECT_EQ(f->COlorCieXEdit->GetText(), QStringLiteral("0.400"));
        EXPECT_EQ(f->ColorCieyEdit->GetText(), QStringLiteral("0.450"));
        Click(f->SaveColorButton);
        Click(f->ColorOkButton);
    });
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(x)")), QStringLiteral("0.400|SRNU:0:8:0:0:0:0"));
}
