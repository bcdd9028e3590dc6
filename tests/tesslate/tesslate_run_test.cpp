#include "tesslate_fixture.h"

#include "stimulators/trigger/ext_trig_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

#include <QImage>

// "Apply" runs the selected module with mode 0 and "Apply" up stops it with
// -1; choosing another module while running stops the old one first and
// leaves "Apply" up. The trigger output and a full-field head, each on the
// simulated station.
TEST_F(TesslateTest, ApplyStartsAndStopsAndAModuleChangeStopsFirst) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    EXPECT_EQ(Form().Settings(), "EXTOUTTRIG:256:10:990:0:0:0:0:0");
    EXPECT_FALSE(Form().ConfigureButton->isVisible());
    EXPECT_FALSE(Form().CalibrateButton->isVisible());

    size_t from = Mark();
    Push(Form().ApplyButton);
    EXPECT_TRUE(Form().Running());
    EXPECT_TRUE(Form().ApplyButton->GetDown());
    // Trigger output, glitch removal, the 10 ms mark in a 1000 ms period,
    // the train started.
    EXPECT_EQ(Sent(from), QStringList({"31:288", "26:0,0", "5:0,1,0,0,0,0,0,10,1000,0,0,0,1,0", "8:0,2"}));
    from = Mark();
    Push(Form().ApplyButton);
    EXPECT_FALSE(Form().Running());
    EXPECT_EQ(Sent(from), QStringList({"8:0,32770"}));

    // Running, then another module: the train stops before the flash
    // module comes up.
    Push(Form().ApplyButton);
    from = Mark();
    Choose(QStringLiteral("GLINTROVER"));
    QStringList sent = Sent(from);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), "8:0,32770");
    EXPECT_FALSE(Form().Running());
    EXPECT_FALSE(Form().ApplyButton->GetDown());
    EXPECT_EQ(Form().Client()->ModuleName(), "GLINTROVER");
    EXPECT_EQ(Form().StimulusCombo->currentText(), "GLINTROVER");
    EXPECT_TRUE(Form().ConfigureButton->isVisible());
    EXPECT_TRUE(Form().CalibrateButton->isVisible());

    // The flash on head 1: the single flash runs, then stops.
    from = Mark();
    Push(Form().ApplyButton);
    EXPECT_TRUE(Sent(from).contains("8:0,3"));
    from = Mark();
    Choose(QStringLiteral("EXTOUTTRIG"));
    sent = Sent(from);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), "8:2,32771");
    EXPECT_FALSE(Form().ApplyButton->GetDown());

    // Choosing the module already selected keeps its client and resets its
    // settings to the defaults.
    TDLLSTIMULUS* client = Form().Client();
    Form().SelectModule(QStringLiteral("EXTOUTTRIG"), false);
    EXPECT_EQ(Form().Client(), client);
}

// "Define" opens the module's dialog with its Apply button (flags 128); Ok
// takes the edited settings, Cancel leaves them.
TEST_F(TesslateTest, DefineTakesTheDialogsSettingsOnOkOnly) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    for (const bool ok : {false, true}) {
        WhenModal([ok](QWidget* dialog) {
            auto* form = qobject_cast<TExtTrigForm*>(dialog);
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(form->ApplyButton->isVisible());
            form->ExtOutMarkCombo->SetText(QStringLiteral("25"));
            form->ExtOutMarkCombo->Change();
            PushButton(dialog, ok ? QStringLiteral("Ok") : QStringLiteral("Cancel"));
        });
        Push(Form().DefineButton);
        EXPECT_EQ(Form().Settings(), ok ? "EXTOUTTRIG:256:25:990:0:0:0:0:0" : "EXTOUTTRIG:256:10:990:0:0:0:0:0");
    }
}

// "Exit" while a train runs switches it off before the settings are written
// and the client goes.
TEST_F(TesslateTest, ExitSwitchesARunningStimulusOff) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    Push(Form().ApplyButton);
    const size_t from = Mark();
    Push(Form().ExitButton);
    const QStringList sent = Sent(from);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), "8:0,32770");
    EXPECT_EQ(LastSettings(), "EXTOUTTRIG:256:10:990:0:0:0:0:0\r\n");
}

// A module with an icon file shows its icon, centred at the form icon's
// size; the others show their names.
TEST_F(TesslateTest, ChoicesShowTheModuleIcons) {
    QImage icon(TStimulusCombo::kIconSize, TStimulusCombo::kIconSize, QImage::Format_RGB32);
    icon.fill(Qt::red);
    icon.save(folder_.File(QStringLiteral("GLRV.PNG")));
    folder_.Write(QStringLiteral("TXLOCAL.INI"), QByteArray(kLocal) + "\r\n[GLINTROVER MODULE]\r\nIconFile=GLRV.PNG\r\n");
    Start();
    Choose(QStringLiteral("GLINTROVER"));
    const QImage shown = Form().StimulusCombo->grab().toImage();
    const QPoint centre = Form().StimulusCombo->rect().center();
    EXPECT_EQ(shown.pixelColor(centre), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(centre + QPoint(TStimulusCombo::kIconSize / 2 + 2, 0)), QColor(Qt::red));
    SaveGrab(Form().StimulusCombo, QStringLiteral("tesslate_icon"));
}
