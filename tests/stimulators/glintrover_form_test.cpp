/*
 * Tests the stimulator settings dialog by opening it through a TDLLSTIMULUS client and working it
 * from WhenModal callbacks. The settings string goes through the form and back, and the dialog is
 * driven as an operator would drive it. The tests cover xenon flashing, the pages each model
 * shows, the colour table and picker, an empty table, and the progress shown while a long user
 * file is read. Each WhenModal callback is armed before the call that opens the modal. It ends
 * with Ok or Cancel, which lets that call return. Message boxes are captured by the fixture, so no
 * test waits on one.
 */
#include "ganz_fixture.h"

#include "../touchkit/touch_test_support.h"
#include "core/module_list.h"
#include "stimulators/common/color_picker.h"
#include "stimulators/fullfield/ganz_settings.h"
#include "stimulators/fullfield/glintrover_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace {

// Fixture shared by every test here: the stimulator program, the touch kit and a message handler
// that records boxes instead of showing them.
class GlintroverDialog : public StimulatorProgramTest {
protected:
    void SetUp() override {
        StimulatorProgramTest::SetUp();
        InitTouchKit();
        // The kit's message box would wait for a touch: keep the texts.
        SetMessageHandler([this](const QString& caption, const QString& text, int flags) {
            messages.boxes.push_back({caption, text});
            messages.lastFlags = flags;
            return 1;
        });
    }

    // The form the server holds between dialogs, used when a test checks it outside a modal
    // callback.
    TGlintroverForm& Form() { return GanzServer().Form(); }

    // The settings through the dialog: shown, then taken back with "Ok"
    // after `act` has worked on the open dialog.
    QString Edit(TDLLSTIMULUS& client, QString settings, const std::function<void(TGlintroverForm&)>& act = {},
                 int flags = 0, const QString& grab = QString()) {
        int result = 0;
        // Armed before ShowDialog because ShowDialog does not return while the dialog is modal.
        // Clicking Ok both takes the form's values back and closes it.
        WhenModal([&](QWidget* modal) {
            auto* form = qobject_cast<TGlintroverForm*>(modal);
            // A failed ASSERT here returns from the callback before the Ok click.
            ASSERT_TRUE(form);
            if (act) act(*form);
            // The grab is taken after `act`, so the saved image shows the edited dialog.
            if (!grab.isEmpty()) SaveGrab(form, grab);
            QTest::mouseClick(form->OkButton, Qt::LeftButton);
        });
        // The client writes the dialog's result into `settings`. 1 is the Ok result, and Cancel
        // gives 2.
        result = client.ShowDialog(settings, flags, 0);
        EXPECT_EQ(result, 1);
        return settings;
    }
};

// Each case sends a settings string through the form and back, with no dialog shown. It compares
// the string that comes out, field by field, through With on the defaults.
TEST_F(GlintroverDialog, SettingsComeBackAsTheyWent) {
    folder.Write(QStringLiteral("ONEVAR.COL"), "GLOBAL\tV1NAME$\tRate\tV1DEFAULT$\t9\tTITLE$\tRamp\r\n");
    folder.Write(QStringLiteral("CRVARS.COL"), "BLOCK\tMS$\t1\rGLOBAL\tV1NAME$\tRate\rGLOBAL\tV2NAME$\tDepth\r");
    // The first GLOBAL line runs from byte 4086 to 4104, across the 4 KiB
    // pieces the header is read in.
    const QByteArray padded = "BLOCK\tMS$\t1" + QByteArray(4074, ' ');
    // The prefix is 11 bytes plus 4074 spaces, 4085 in all, so the CR sits at byte 4085 and GLOBAL
    // starts just after it.
    folder.Write(QStringLiteral("CRLONG.COL"), padded + "\rGLOBAL\tV1NAME$\tRate\rGLOBAL\tV2NAME$\tDepth\r");
    // A GLOBAL line longer than the header reads is passed over.
    folder.Write(QStringLiteral("OVERLONG.COL"), "GLOBAL\tV1NAME$\tRate\nGLOBAL\tV2NAME$\tDepth\t;" + QByteArray(5000, 'x') + "\n");
    // GetSettings(1) gives the module's default string. Every case is written as changes to it.
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = client.GetSettings(1);
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        // The frequency shows what the console plays.
        {"defaults", d, With(d, {{1, "1.00"}})},
        {"300 Hz", With(d, {{1, "300"}}), With(d, {{1, "333.33"}})},
        // A stored luminance is held as its energy and saved as one.
        {"luminance", With(d, {{6, "79"}, {2, "2500"}, {7, "10"}}), With(d, {{1, "1.00"}, {6, "15"}, {2, "10"}, {7, "10"}})},
        {"trolands", With(d, {{6, QString::number(15 | kGanzTrolands)}}),
         With(d, {{1, "1.00"}, {6, QString::number(15 | kGanzTrolands)}, {9, "269"}})},
        {"file with a drive", With(d, {{10, "2"}, {16, "C%\\STIM\\A.COL"}, {17, "4"}, {6, QString::number(15 | 0x400)}}),
         With(d, {{1, "1.00"}, {10, "2"}, {16, "C%\\STIM\\A.COL"}, {17, "4"}, {6, QString::number(15 | 0x400)}})},
        // The file names one variable: the second is no longer offered.
        {"variables", With(d, {{10, "2"}, {16, "ONEVAR.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}}),
         With(d, {{1, "1.00"}, {10, "2"}, {16, "ONEVAR.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0x400)}})},
        // Lines ended by CR alone: both variables are named.
        {"CR line ends", With(d, {{10, "2"}, {16, "CRVARS.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}}),
         With(d, {{1, "1.00"}, {10, "2"}, {16, "CRVARS.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}})},
        {"CR line across a piece", With(d, {{10, "2"}, {16, "CRLONG.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}}),
         With(d, {{1, "1.00"}, {10, "2"}, {16, "CRLONG.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}})},
        {"overlong line", With(d, {{10, "2"}, {16, "OVERLONG.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0xC00)}}),
         With(d, {{1, "1.00"}, {10, "2"}, {16, "OVERLONG.COL"}, {17, "4"}, {18, "5"}, {6, QString::number(15 | 0x400)}})},
        {"continuous", With(d, {{6, "14"}, {15, "0"}, {1, "2"}}), With(d, {{6, "14"}, {15, "0"}, {1, "2.00"}, {9, "12"}})},
        {"fixation right, alternate, bright only", With(d, {{6, QString::number(0x20 | 0x80 | 0x4000 | 13)}}),
         With(d, {{1, "1.00"}, {6, QString::number(0x20 | 0x80 | 0x4000 | 13)}, {9, QString::number(0x80 | 13)}})},
        {"scotopic", With(d, {{6, "3"}}), With(d, {{1, "1.00"}, {6, "3"}, {9, "1"}})},
        // What the fields cannot hold takes the defaults.
        {"bad input", With(d, {{3, "Magenta"}, {24, "2.5"}, {10, "9"}, {12, "17"}}),
         With(d, {{1, "1.00"}, {3, "White-6500K"}, {24, "1"}, {10, "0"}, {12, "0"}})},
    };
    // A fresh list for each case keeps one case's fields out of the next. The case name is
    // streamed so a failure names its row.
    for (const auto& c : cases) {
        TMODULELIST list;
        SettingsStringToList(QStringLiteral("GLINTROVER"), c.in, list);
        GanzServer().SettingsToForm(list);
        GanzServer().FormToSettings(list);
        EXPECT_EQ(SettingsListToString(QStringLiteral("GLINTROVER"), list), c.out) << c.name;
    }
    // The luminance on show while the energy is held.
    TMODULELIST list;
    // Round trip as before, but the form is then inspected directly to see which value and unit it
    // displays.
    SettingsStringToList(QStringLiteral("GLINTROVER"), With(d, {{6, "79"}, {2, "2500"}, {7, "10"}}), list);
    GanzServer().SettingsToForm(list);
    EXPECT_EQ(Form().IntensityEdit->GetText(), "2500");
    EXPECT_EQ(Form().IntensityUnits->text(), "cd/m\u00B2");
    EXPECT_EQ(Form().PulseEnergy(), "10");
    // Typing an on time switches the display from the stored luminance to the held energy, and the
    // units with it.
    Type(Form().OnTimeEdit, QStringLiteral("4"));
    EXPECT_EQ(Form().IntensityEdit->GetText(), "10");
    EXPECT_EQ(Form().IntensityUnits->text(), "cd.s/m\u00B2");
}

// Three passes: two edits taken with Ok, each checked as changes to the defaults, then a Cancel
// that must leave the string untouched.
TEST_F(GlintroverDialog, TheOperatorEditsAStep) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString d = client.GetSettings(1);
    // Waveform, 40 Hz exponential with a 5 ms time constant on stimulator 2.
    QString settings = Edit(client, d, [](TGlintroverForm& f) {
        // Choose sets the item and fires the change, so dependent widgets such as the page and the
        // time constant field update at once.
        Choose(f.FlashModeEdit, 1);
        EXPECT_EQ(f.StimulusPages->currentIndex(), 1);
        EXPECT_FALSE(f.TimeConstantEdit->isEnabled());  // a sine has none
        Choose(f.ShapeEdit, 4);
        EXPECT_TRUE(f.TimeConstantEdit->isEnabled());
        Type(f.TimeConstantEdit, QStringLiteral("5"));
        Type(f.WaveFrequencyEdit, QStringLiteral("40"));
        Choose(f.OutputEdit, 1);
    });
    EXPECT_EQ(settings, With(d, {{1, "1.00"}, {10, "1"}, {12, "4"}, {13, "5"}, {11, "40"}, {21, "1"}}));

    // Pulse: the on time turns the intensity into a luminance; trolands.
    settings = Edit(client, d, [](TGlintroverForm& f) {
        Type(f.OnTimeEdit, QStringLiteral("20"));
        // The intensity field follows the on time as soon as the on time is typed.
        EXPECT_EQ(f.IntensityEdit->GetText(), "750");
        Type(f.IntensityEdit, QStringLiteral("500"));
        QTest::mouseClick(f.TrolandsButton, Qt::LeftButton);
        EXPECT_EQ(f.IntensityUnits->text(), "td/m\u00B2");
        QTest::mouseClick(f.FlashPhotopicButton, Qt::LeftButton);
        EXPECT_EQ(f.FlashPhotopicButton->GetCaption(), "Scotopic");
        Type(f.FrequencyEdit, QStringLiteral("1000"));
        // The frequency field shows the value the console can play, not the value typed. That
        // shown value is what field 1 saves.
        EXPECT_EQ(f.FrequencyEdit->GetText(), "500.00");
    });
    EXPECT_EQ(settings, With(d, {{1, "500.00"}, {7, "20"}, {2, "2"}, {6, QString::number(11 | kGanzTrolands)},
                                 {9, QString::number(9 | kGanzTrolands)}}));

    // Cancel leaves the settings.
    WhenModal([](QWidget* modal) { QTest::mouseClick(qobject_cast<TGlintroverForm*>(modal)->CancelButton, Qt::LeftButton); });
    QString kept = d;
    // A copy is passed so a write-back on Cancel would show as a difference from d.
    EXPECT_EQ(client.ShowDialog(kept, 0, 0), 2);
    EXPECT_EQ(kept, d);
}

// Sets up a device and a calibration record on both slots, with distinct serials, before the
// Auravault client reads them.
TEST_F(GlintroverDialog, XenonFlashesAreSingleAndPaceTheirCharge) {
    for (int slot = 0; slot < 2; ++slot) {
        Emulator().SetDevice(slot, kHardwareAuravault, slot ? kSerial2 : kSerial1);
        ConsoleCalibrations()->Store(FixedRecord(kHardwareAuravault, slot ? kSerial2 : kSerial1));
    }
    TDLLSTIMULUS client(QStringLiteral("AURAVAULT"), GLOBALCommand);
    // Starts from a continuous step with a 20 ms on time, so the xenon choice visibly resets the
    // on time, the cycles and field 15.
    const QString d = With(client.GetSettings(1), {{6, "14"}, {15, "0"}, {7, "20"}});
    QStringList countdown;
    const QString settings = Edit(
        client, d,
        [&](TGlintroverForm& f) {
            // indexOf returns -1 when Xenon is not offered, which the ASSERT turns into an early
            // return.
            const int xenon = static_cast<int>(f.FlashColorEdit->Items().indexOf(QStringLiteral("Xenon")));
            ASSERT_GE(xenon, 0);
            EXPECT_EQ(f.BackColorEdit->Items().indexOf(QStringLiteral("Xenon")), -1);
            Choose(f.FlashColorEdit, xenon);
            EXPECT_EQ(f.OnTimeEdit->GetText(), "0");
            EXPECT_EQ(f.CyclesEdit->GetText(), "Single");
            EXPECT_FALSE(f.AlternateRadio->isEnabled());
            EXPECT_FALSE(f.OnTimeEdit->isEnabled());
            // Apply fires the flash and counts the charge down on the
            // power indicator every 75 ms.
            Emulator().StartCharging(0, 4);
            // Mark records where the sent log stands. Sent(from) then returns only what was sent
            // after this point.
            const size_t from = Mark();
            QTest::mouseClick(f.ApplyButton, Qt::LeftButton);
            EXPECT_TRUE(f.ChargeTimer->isActive());
            EXPECT_EQ(f.ChargeTimer->interval(), 75);
            EXPECT_FALSE(Sent(from).filter(QStringLiteral("8:0,3")).isEmpty());
            QElapsedTimer charging;
            charging.start();
            // Polls the power caption every 20 ms for at most 10 s, keeping a caption only when it
            // differs from the last one kept. This gives the sequence of the countdown.
            while (f.ChargeTimer->isActive() && charging.elapsed() < 10000) {
                QTest::qWait(20);
                const QString shown = f.PowerPanel->GetCaption();
                if (countdown.isEmpty() || countdown.last() != shown) countdown << shown;
            }
            EXPECT_FALSE(f.ChargeTimer->isActive()) << "the charge was still counted down after 10 s";
            // Stop ends the flashing.
            const size_t stop = Mark();
            QTest::mouseClick(f.DeleteButton, Qt::LeftButton);
            EXPECT_EQ(Sent(stop), QStringList({"8:2,32771"}));
        },
        0, QStringLiteral("auravault_xenon"));
    // Field 1 is overwritten with "0" on both sides, so its value takes no part in the comparison.
    EXPECT_EQ(With(settings, {{1, "0"}}), With(d, {{1, "0"}, {3, "Xenon"}, {7, "0"}, {15, "1"}, {6, "15"}, {9, "13"}}));
    ASSERT_FALSE(countdown.isEmpty());
    EXPECT_EQ(countdown.last(), "");
    // Besides ending blank, the countdown must have shown some intermediate count. The whole list
    // is printed on failure.
    EXPECT_TRUE(countdown.contains("1") || countdown.contains("2") || countdown.contains("3")) << countdown.join(',').toStdString();
}

TEST_F(GlintroverDialog, PagesOfEachModel) {
    // Debug Mode set globally makes the debug panel visible in the first dialog.
    SetGlobalIndex(QStringLiteral("Debug Mode"), 1);
    {
        TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
        Edit(client, With(client.GetSettings(1), {{3, "Red"}, {5, "Green"}, {4, "10"}}),
             [this](TGlintroverForm& f) {
                 EXPECT_EQ(f.Pages->currentWidget(), f.FlashPage);
                 EXPECT_TRUE(f.DebugPanel->isVisible());
                 EXPECT_TRUE(f.TrolandsButton->isVisible());
                 EXPECT_EQ(f.DeleteButton->GetCaption(), "Stop");
                 EXPECT_TRUE(f.ApplyButton->isVisible());
                 EXPECT_FALSE(f.SourceEdit->isVisible());
                 EXPECT_EQ(f.MatrixLabel[0]->text(), "Cal");
                 EXPECT_EQ(f.FactorLabel[0][0]->text(), "1.00");
                 // The drive levels a step sends show in the debug panel.
                 QTest::mouseClick(f.ApplyButton, Qt::LeftButton);
                 // 750 cd/m2 of red on the bright ring plus the background's
                 // green there; the background itself, 10 cd/m2, on the dim.
                 QStringList flash, background;
                 // Six labels per row: flash drive levels from row [0][0], background from row
                 // [0][1].
                 for (int c = 0; c < 6; ++c) {
                     flash << f.DebugLabel[0][0][c]->text();
                     background << f.DebugLabel[0][1][c]->text();
                 }
                 EXPECT_EQ(flash, QStringList({"27956", "83", "0", "0", "0", "Bri"}));
                 EXPECT_EQ(background, QStringList({"0", "11032", "0", "0", "", "Dim"}));
                 EXPECT_EQ(f.FlashMaxPanel->GetCaption(), "6.86 cd.s/m\u00B2");
             },
             0, QStringLiteral("glintrover_pulse"));
        // After Ok, the Apply button must not be showing on a visible form.
        EXPECT_FALSE(Form().ApplyButton->isVisible() && Form().isVisible());
        // The flags passed with the settings hide or disable parts of the dialog. The streamed
        // texts tie each expectation to its bit.
        Edit(client, With(client.GetSettings(1), {{10, "1"}}), [](TGlintroverForm& f) {
            EXPECT_FALSE(f.ApplyButton->isVisible()) << "flags 0x100";
            EXPECT_FALSE(f.FlashModeEdit->isEnabled()) << "flags 0x10";
            EXPECT_TRUE(f.FixationEdit->isEnabled());
        }, 0x110, QStringLiteral("glintrover_waveform"));
        // The user file's TITLE$ and variable names feed the title panel and the variable labels.
        // Only two variables are named, so the third edit stays hidden.
        folder.Write(QStringLiteral("SWEEP.COL"), "GLOBAL\tV1NAME$\tSpeed\tV2NAME$\tSize\tTITLE$\tColour sweep\r\n");
        Edit(client, With(client.GetSettings(1), {{10, "2"}, {16, "SWEEP.COL"}}), [](TGlintroverForm& f) {
            EXPECT_TRUE(f.BrowseButton->isVisible());
            EXPECT_FALSE(f.TrolandsButton->isVisible());
            EXPECT_EQ(f.TitlePanel->GetCaption(), "Colour sweep");
            EXPECT_EQ(f.VariableLabels[1]->text(), "Size");
            EXPECT_FALSE(f.VariableEdit[2]->isVisible());
            EXPECT_FALSE(f.FixationEdit->isEnabled()) << "flags 0x20";
            EXPECT_FALSE(f.FileEdit->isEnabled() && f.VariableEdit[0]->isEnabled());
        }, 0x120, QStringLiteral("glintrover_user_file"));
    }
    {
        // Slot 0 gets device 7 before the LANTERNWISP client is created, so the client sees it.
        Emulator().SetDevice(0, 7, kSerial1);
        TDLLSTIMULUS client(QStringLiteral("LANTERNWISP"), GLOBALCommand);
        Edit(client, With(client.GetSettings(1), {{10, "1"}}), [](TGlintroverForm& f) {
            EXPECT_TRUE(f.SourceEdit->isVisible());
            EXPECT_FALSE(f.FixationGroup->isVisible());
            EXPECT_FALSE(f.OutputEdit->isVisible());
            EXPECT_FALSE(f.TrolandsButton->isVisible());
            EXPECT_FALSE(f.FlashPhotopicButton->isVisible());
            EXPECT_EQ(f.BackColorEdit->Items(), QStringList({"Both", "Background", "Stimulus"}));
        }, 0, QStringLiteral("lanternwisp_waveform"));
    }
    // An EOGLEDS client opens the same form on its EOG page. Its edits come back as fields 0, 1, 5
    // and 6.
    TDLLSTIMULUS eog(QStringLiteral("EOGLEDS"), GLOBALCommand);
    const QString e = eog.GetSettings(1);
    const QString edited = Edit(eog, e, [](TGlintroverForm& f) {
        EXPECT_EQ(f.Pages->currentWidget(), f.EogPage);
        EXPECT_FALSE(f.BrowseButton->isVisible());
        EXPECT_FALSE(f.DeleteButton->isVisible());
        EXPECT_FALSE(f.TrolandsButton->isVisible());
        QTest::mouseClick(f.SineRadio, Qt::LeftButton);
        QTest::mouseClick(f.EogBackPhotopicButton, Qt::LeftButton);
        Type(f.ReversalsEdit, QStringLiteral("1"));
    }, 0, QStringLiteral("eog_leds"));
    EXPECT_EQ(edited, With(e, {{0, "263"}, {1, "1"}, {5, QString::number(kEogSine)}, {6, QString::number(kEogSine)}}));
}

TEST_F(GlintroverDialog, ColorTableEditor) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    // The list holds the module's registered parameters, including the colour table the editor
    // opens on.
    TMODULELIST list(registry->FindModule(QStringLiteral("GLINTROVER"))->Parameters());
    const size_t from = Mark();
    WhenModal([&](QWidget* modal) {
        auto& f = *qobject_cast<TGlintroverForm*>(modal);
        EXPECT_EQ(f.Pages->currentWidget(), f.ColorPage);
        EXPECT_FALSE(f.ApplyButton->isVisible());
        EXPECT_FALSE(f.CalibrationGroup->isVisible());
        // Three rows: the header row plus the two stored colours. Cells takes the column first, so
        // Cells(0,1) is the name in row 1.
        EXPECT_EQ(f.ColorGrid->rowCount(), 3);
        EXPECT_EQ(f.ColorNameEdit->GetText(), "Orange");
        EXPECT_EQ(f.CieXEdit->GetText(), "0.55");
        // A name of a built-in colour or with "Xenon" in it is refused.
        for (const char* name : {"red", "My Xenon"}) {
            f.ColorNameEdit->SetText(QString::fromLatin1(name));
            QTest::mouseClick(f.SaveColorButton, Qt::LeftButton);
            EXPECT_EQ(f.ColorGrid->Cells(0, 1), "Orange");
        }
        EXPECT_EQ(messages.boxes.size(), 2u);
        // New colours up to sixteen.
        for (int i = 0; i < 15; ++i) QTest::mouseClick(f.NewButton, Qt::LeftButton);
        EXPECT_EQ(f.ColorGrid->rowCount(), 17);
        EXPECT_FALSE(f.NewButton->isEnabled());
        QTest::mouseClick(f.NewButton, Qt::LeftButton);
        EXPECT_EQ(f.ColorGrid->rowCount(), 17);
        // Delete moves the rows below up; Up and Down only select.
        f.ColorGrid->setCurrentCell(1, 0);
        QTest::mouseClick(f.DeleteButton, Qt::LeftButton);
        EXPECT_EQ(f.ColorGrid->rowCount(), 16);
        EXPECT_EQ(f.ColorGrid->Cells(0, 1), "Cyan");
        QTest::mouseClick(f.DownButton, Qt::LeftButton);
        EXPECT_EQ(f.ColorGrid->currentRow(), 2);
        EXPECT_EQ(f.ColorNameEdit->GetText(), "New Color");
        f.ColorNameEdit->SetText(QStringLiteral("Lilac"));
        f.CieXEdit->SetText(QStringLiteral("0.3"));
        f.CieYEdit->SetText(QStringLiteral("0.25"));
        QTest::mouseClick(f.SaveColorButton, Qt::LeftButton);
        // Deleting row 3 until three rows remain leaves Cyan and Lilac.
        while (f.ColorGrid->rowCount() > 3) {
            f.ColorGrid->setCurrentCell(3, 0);
            QTest::mouseClick(f.DeleteButton, Qt::LeftButton);
        }
        QTest::mouseClick(f.NewButton, Qt::LeftButton);
        // "CYAN" against "Cyan" is refused at Ok as a duplicate, so name comparison ignores case.
        f.ColorNameEdit->SetText(QStringLiteral("CYAN"));
        QTest::mouseClick(f.SaveColorButton, Qt::LeftButton);
        SaveGrab(&f, QStringLiteral("color_table"));
        // Names must differ; the second of the pair is selected.
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(messages.boxes.back().second, "Color names must be unique");
        EXPECT_EQ(f.ColorGrid->currentRow(), 3);
        f.ColorNameEdit->SetText(QStringLiteral("Teal"));
        QTest::mouseClick(f.SaveColorButton, Qt::LeftButton);
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
    });
    // Calibrate returns true only when the editor closed with Ok. The list then carries the edited
    // table.
    ASSERT_TRUE(client.Calibrate(0, list));
    // Each value list ends with its format suffix after the last '|'. Teal was never given a
    // chromaticity and saves 0, 0.
    EXPECT_EQ(list.Values(QStringLiteral("Color Name")), "Cyan|Lilac|Teal|SANU:0:16:0:0:0:0");
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(x)")), "0.2|0.3|0|FANU:0:8:0:0:1:0.001");
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(y)")), "0.35|0.25|0|FANU:0:8:0:0:1:0.001");
    const QStringList sent = Sent(from);
    // Head 1 held for the preview, lit with each colour shown, dark at the end.
    EXPECT_EQ(sent.at(1), "8:0,1");
    EXPECT_EQ(sent.last(), "4:0,0,0,0,0,0");
    // More than three commands start with the head-1 prefix: one for each colour previewed, plus
    // the final dark one.
    EXPECT_GT(sent.filter(QStringLiteral("4:0,0,")).size(), 3);
    // Orange (x 0.55, y 0.42) lies outside the bright LEDs' gamut: its
    // preview leaves head 1 dark rather than light another colour; Cyan
    // lights it.
    EXPECT_EQ(sent.first(), "4:0,0,0,0,0,0") << "Orange is not previewed";
    EXPECT_NE(sent.at(2), "4:0,0,0,0,0,0") << "Cyan lights head 1";

    // The picker's preview keeps the ratios, the largest level at 0.1.
    const size_t picked = Mark();
    // Scaled so the largest level is 0.1: 0.5, 0.25, 0 becomes 0.1, 0.05, 0. The second call's
    // largest, 0.05, is already under 0.1 and is sent as given.
    Form().PreviewPickedColor(0.5, 0.25, 0);
    Form().PreviewPickedColor(0.05, 0.02, 0.01);
    EXPECT_EQ(Sent(picked), QStringList({"4:0,0," + Level(0.1) + "," + Level(0.05) + ",0,0",
                                         "4:0,0," + Level(0.05) + "," + Level(0.02) + "," + Level(0.01) + ",0"}));
}

// "Color Editor" opens the colour selector on head 1's bright transform at
// 5 % of the brightest colour of the row's chromaticity; its moves light
// head 1 (the ratios kept, the largest level 0.1); Ok takes the picked
// chromaticity into the row, Cancel shows the row again.
TEST_F(GlintroverDialog, ColorEditorPicksAChromaticity) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    TMODULELIST list(registry->FindModule(QStringLiteral("GLINTROVER"))->Parameters());
    QStringList previews;
    WhenModal([&](QWidget* modal) {
        auto& f = *qobject_cast<TGlintroverForm*>(modal);
        f.ColorGrid->setCurrentCell(2, 0);  // Cyan
        // The picker should open at 5 % of this brightest value, within a tolerance of 0.1 % of
        // it.
        const double brightest = f.PhotopicMaxPanel->GetCaption().toDouble();
        ASSERT_GT(brightest, 0);
        // Armed before the Color Editor click, because the picker is a second modal opened from
        // inside the first callback.
        WhenModal([&](QWidget* picking) {
            auto* picker = qobject_cast<TColorPickForm*>(picking);
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->ColourSpace, COLOR_CIE_XYY);
            EXPECT_NEAR(picker->Colour[0], 0.2, 1e-6);
            EXPECT_NEAR(picker->Colour[1], 0.35, 1e-6);
            EXPECT_NEAR(picker->Colour[2], brightest * 0.05, 1e-3 * brightest);
            SaveGrab(picker, QStringLiteral("color_picker"));
            const size_t from = Mark();
            picker->ManualXEdit->SetText(QStringLiteral("0.4"));
            picker->ManualYEdit->SetText(QStringLiteral("0.45"));
            // Change fires the edit's handler once both fields hold new values, which sends the
            // preview commands captured next.
            picker->ManualXEdit->Change();
            previews = Sent(from);
            QTest::mouseClick(picker->OkButton, Qt::LeftButton);
        });
        QTest::mouseClick(f.ColorEditorButton, Qt::LeftButton);
        EXPECT_EQ(f.CieXEdit->GetText(), "0.400");
        EXPECT_EQ(f.CieYEdit->GetText(), "0.450");
        EXPECT_EQ(f.ColorGrid->Cells(1, 2), "0.400");

        f.ColorGrid->setCurrentCell(1, 0);  // Orange
        WhenModal([](QWidget* picking) {
            auto* picker = qobject_cast<TColorPickForm*>(picking);
            ASSERT_NE(picker, nullptr);
            picker->ManualXEdit->SetText(QStringLiteral("0.3"));
            picker->ManualXEdit->Change();
            QTest::mouseClick(picker->CancelButton, Qt::LeftButton);
        });
        QTest::mouseClick(f.ColorEditorButton, Qt::LeftButton);
        // After Cancel, the row's stored x is shown again, not the 0.3 typed in the picker.
        EXPECT_EQ(f.CieXEdit->GetText(), "0.55");
        EXPECT_EQ(f.ColorGrid->Cells(1, 1), "0.55");
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
    });
    ASSERT_TRUE(client.Calibrate(0, list));
    // Two colours, Orange unchanged and Cyan's x taken from the picker, with three decimals as the
    // picker writes them.
    EXPECT_EQ(list.Values(QStringLiteral("Color CIE(x)")), "0.55|0.400|FANU:0:8:0:0:1:0.001");
    // Each preview on head 1 keeps its largest level at 0.1 at the most.
    ASSERT_FALSE(previews.filter(QStringLiteral("4:0,0,")).isEmpty());
    for (const QString& p : previews.filter(QStringLiteral("4:0,0,"))) {
        // mid(2) drops the leading "4:". Fields 2 to 4 are the three levels checked against the
        // 0.1 ceiling, and field 5 must stay 0.
        const QStringList w = p.mid(2).split(',');
        EXPECT_LE(std::max({w[2].toInt(), w[3].toInt(), w[4].toInt()}), 6554) << p.toStdString();
        EXPECT_EQ(w[5], "0") << "amber";
    }
}

// The table is built by hand with no values before each format suffix, so the editor opens with no
// colours.
TEST_F(GlintroverDialog, EmptyColorTable) {
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    TMODULELIST list;
    list.Add(QStringLiteral("Color Name=|SANU:0:16:0:0:0:0"));
    list.Add(QStringLiteral("Color CIE(x)=|FANU:0:8:0:0:1:0.001"));
    list.Add(QStringLiteral("Color CIE(y)=|FANU:0:8:0:0:1:0.001"));
    WhenModal([](QWidget* modal) {
        auto& f = *qobject_cast<TGlintroverForm*>(modal);
        EXPECT_TRUE(f.colorTableEmpty);
        EXPECT_FALSE(f.SaveColorButton->isEnabled());
        EXPECT_FALSE(f.DeleteButton->isEnabled());
        QTest::mouseClick(f.NewButton, Qt::LeftButton);
        EXPECT_EQ(f.ColorGrid->rowCount(), 2);
        EXPECT_TRUE(f.DeleteButton->isEnabled());
        // Deleting the one new colour returns the editor to the empty state.
        QTest::mouseClick(f.DeleteButton, Qt::LeftButton);
        EXPECT_TRUE(f.colorTableEmpty);
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
    });
    ASSERT_TRUE(client.Calibrate(0, list));
    // Ok on an empty table saves an empty value list, keeping only its suffix.
    EXPECT_EQ(list.Values(QStringLiteral("Color Name")), "|SANU:0:16:0:0:0:0");
    // After the colour editor closes, the form is back on its flash page.
    EXPECT_EQ(GanzServer().Form().Pages->currentWidget(), GanzServer().Form().FlashPage);
}
// A user file that takes long to read shows the program's progress message
// while a step is prepared with it, and closes it when the step is ready.
TEST_F(GlintroverDialog, LongUserFileShowsItsProgress) {
    // One block repeated 3000 times, so preparing the step reads long enough for the progress
    // message to appear.
    folder.Write(QStringLiteral("LONG.COL"), "BLOCK\tREPEAT$\t1\tUNTIL$\t3000\tINC$\t1\tRED$\t%0/3000\tMS$\t1\r\n");
    TDLLSTIMULUS client(QStringLiteral("GLINTROVER"), GLOBALCommand);
    const QString settings = With(client.GetSettings(1), {{10, "2"}, {16, "LONG.COL"}, {21, "2"}});
    // Each look at the clock finds 5 ms gone and what the screen shows.
    QStringList shown;
    // Every look at the clock advances it 5 ms and records any new progress text on screen. This
    // stands in for real time passing during the read.
    SetTickSource([&] {
        for (TMessageForm* form : ProgressMessages())
            if (form->isVisible() && !shown.contains(form->MessageText())) shown << form->MessageText();
        return clock.now += 5;
    });
    int32_t result = 0;
    // Runs a step with the settings instead of opening the dialog. result receives the step's
    // return code.
    Run(client, settings, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(messages.boxes.empty());
    // At least two texts means the block count in the message changed while the file was read.
    ASSERT_GE(shown.size(), 2);
    for (const QString& text : shown)
        EXPECT_TRUE(text.startsWith("Reading user stimulus file LONG.COL ... block ")) << text.toStdString();
    // The progress message must be closed once the step is ready.
    EXPECT_TRUE(ProgressMessages().isEmpty());
}

}  // namespace
