#include "tesslate_fixture.h"

#include "core/win1252.h"

// Without TESSLAT.INI Tesslate starts on the pattern stimulator with its
// defaults, offers the five stimulus modules in order, and "Exit" writes the
// settings as the one line of TESSLAT.INI.
TEST_F(TesslateTest, StartsOnThePatternDefaultsAndExitWritesThem) {
    Start();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Form().windowTitle(), "Tamrix Stimulus Generation");
    QStringList offered;
    for (int i = 0; i < Form().StimulusCombo->count(); ++i) offered << Form().StimulusCombo->ModuleAt(i);
    EXPECT_EQ(offered, QStringList({"VSGPATTERN", "GLINTROVER", "EXTOUTTRIG", "LANTERNWISP", "AURAVAULT"}));
    ASSERT_NE(Form().Client(), nullptr);
    EXPECT_EQ(Form().Client()->ModuleName(), "VSGPATTERN");
    EXPECT_EQ(Form().StimulusCombo->currentIndex(), 0);
    const QString settings = Form().Settings();
    EXPECT_TRUE(settings.startsWith(QLatin1String("VSGPATTERN:"))) << settings.toStdString();
    EXPECT_EQ(settings, Defaults(QStringLiteral("VSGPATTERN")));
    // The shipped pattern stimulator has no configuration of its own, but a
    // calibration; the software card runs it (hardware status 0x80).
    EXPECT_FALSE(Form().ConfigureButton->isVisible());
    EXPECT_TRUE(Form().CalibrateButton->isVisible());
    EXPECT_EQ(Form().Client()->HardwareStatus(), 0x80);
    SaveGrab(&Form(), QStringLiteral("tesslate"));

    Push(Form().ExitButton);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Form().Registry(), nullptr);
    EXPECT_EQ(LastSettings(), ToWin1252(settings) + "\r\n");
    // The card was switched on for this run only.
    EXPECT_FALSE(folder_.Read(QStringLiteral("TXLOCAL.INI")).contains("Pattern Stimulator Enabled"));
}
