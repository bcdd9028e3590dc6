#include "tesslate_fixture.h"

#include "../stimulators/stimulus_test_text.h"
#include "core/touch_screen_keyboard.h"
#include "core/win1252.h"

#include <QRegularExpression>

#include "stimulators/pattern/vsg_form.h"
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

// Keys typed on a keyboard into a field of choices of Define ("Size", in
// degrees) are taken: with the touch screen on (as the station's settings
// have it) the on-screen keyboard opens with the first key, and Ok sets the
// stimulus with the size typed.
TEST_F(TesslateTest, ASizeTypedInDefineIsTaken) {
    Start();
    ASSERT_EQ(Form().Client()->ModuleName(), "VSGPATTERN");
    ASSERT_TRUE(TouchScreenKeyboard);
    QString shown, typed;
    WhenModal([&](QWidget* dialog) {
        auto* form = qobject_cast<TVSGForm*>(dialog);
        ASSERT_NE(form, nullptr);
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        QTest::mouseClick(form->SpatialSizeCombo, Qt::LeftButton);
        WhenModal([&shown](QWidget* box) {
            auto* keyboard = qobject_cast<TKeyboardForm*>(box);
            ASSERT_NE(keyboard, nullptr);
            shown = keyboard->GetText();
            for (const char c : std::string(".75\r")) keyboard->Processkey(QLatin1Char(c), true);
        });
        QTest::keyClick(QApplication::focusWidget(), '0');
        typed = form->SpatialSizeCombo->GetText();
        PushButton(dialog, QStringLiteral("Ok"));
    });
    Push(Form().DefineButton);
    EXPECT_EQ(shown, QStringLiteral("0"));
    EXPECT_EQ(typed, QStringLiteral("0.75"));
    EXPECT_EQ(Form().Settings().section(QLatin1Char(':'), 5, 5), QStringLiteral("0.75"))
        << Form().Settings().toStdString();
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

namespace {
using Items = std::initializer_list<std::pair<int, QString>>;
const QRegularExpression kFlashOrRun(QStringLiteral("^(5:|8:\\d+,3$)"));
}  // namespace

// A user file refused at Apply (a duration below 1 ms, an LED value beyond
// what the head gives: a drive of 500 %, 1E9 cd/m2) uploads nothing and
// starts nothing: neither the flash (command 5) nor the run (command 8 with
// 3) that would replay the last good file the console still holds. "Apply"
// comes up and the heads are stopped as with "Apply" up; the good file runs
// again after.
TEST_F(TesslateTest, ARefusedUserFileStartsNothing) {
    Start();
    Choose(QStringLiteral("GLINTROVER"));
    const auto Glintrover = [](Items items) { return WithLines(Defaults(QStringLiteral("GLINTROVER")), items); };
    folder_.Write(QStringLiteral("GOOD.COL"), "BLOCK\tRED$\t1\tMS$\t10\r\nBLOCK\tMS$\t30\r\n");
    folder_.Write(QStringLiteral("good.stm"), ToWin1252(Glintrover({{10, "2"}, {16, "GOOD.COL"}})) + "\r\n");
    const struct {
        const char* file;
        QByteArray text;
        QString why;         // after the file's path
        const char* named;  // as the settings name it, when not as on disk
    } cases[] = {
        {"SHORT.COL", "BLOCK\tRED$\t1\tMS$\t10\r\nBLOCK\tMS$\t-1\r\n", " block no. 2 is below 1 ms", nullptr},
        {"DRIVE.COL", "BLOCK\tRED$\t5\tMS$\t100\r\n",
         " block no. 1 needs 500% of full drive, beyond what the stimulator can produce", nullptr},
        {"LUMINANCE.COL", "BLOCK\tRED$\t1e9\tFLAGS$\t65536\tMS$\t100\r\n",
         " block no. 1 needs 58,241,118% of full drive, beyond what the stimulator can produce", nullptr},
        // The refusal names the file as it is on disk, whatever case the
        // settings give its name in.
        {"F8XE.COL", "BLOCK\tRED$\t5\tMS$\t100\r\n",
         " block no. 1 needs 500% of full drive, beyond what the stimulator can produce", "f8xe.col"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QLatin1String(c.file);
        folder_.Write(file, c.text);
        const QString named = c.named ? QLatin1String(c.named) : file;
        folder_.Write(QStringLiteral("refused.stm"), ToWin1252(Glintrover({{10, "2"}, {16, named}})) + "\r\n");
        messages_.clear();  // the stand-in heads' matrices, told as the module opened
        Open(folder_.File(QStringLiteral("good.stm")));
        size_t from = Mark();
        Push(Form().ApplyButton);
        QStringList sent = Sent(from);
        EXPECT_EQ(sent.filter(QRegularExpression(QStringLiteral("^29:"))).size(), 2);
        EXPECT_EQ(sent.filter(kFlashOrRun).size(), 2) << sent.join(' ').toStdString();
        Push(Form().ApplyButton);
        ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

        Open(folder_.File(QStringLiteral("refused.stm")));
        from = Mark();
        Push(Form().ApplyButton);
        sent = Sent(from);
        const QString what = file == QLatin1String("SHORT.COL") ? QStringLiteral("Duration in user file ")
                                                                 : QStringLiteral("Red of stimulator 1 in user file ");
        EXPECT_EQ(messages_, QStringList({what + folder_.File(file) + c.why}));
        EXPECT_TRUE(sent.filter(QRegularExpression(QStringLiteral("^29:"))).isEmpty());
        EXPECT_TRUE(sent.filter(kFlashOrRun).isEmpty()) << sent.join(' ').toStdString();
        EXPECT_TRUE(sent.contains(QStringLiteral("4:2,1,0,0,0,0"))) << sent.join(' ').toStdString();
        EXPECT_FALSE(Form().Running());
        EXPECT_FALSE(Form().ApplyButton->GetDown());
        EXPECT_EQ(sent.last(), QStringLiteral("8:2,32771")) << sent.join(' ').toStdString();

        Open(folder_.File(QStringLiteral("good.stm")));
        from = Mark();
        Push(Form().ApplyButton);
        EXPECT_EQ(Sent(from).filter(kFlashOrRun).size(), 2);
        EXPECT_TRUE(Form().Running());
        EXPECT_TRUE(Form().ApplyButton->GetDown());
        Push(Form().ApplyButton);
    }
}

// A colour outside the heads' gamut, or an intensity above what they give,
// drives nothing; Tesslate says why when the file is opened, at Apply and
// when the dialog's Ok takes the settings. The settings are taken as they
// are.
TEST_F(TesslateTest, SaysWhyAColourOrIntensityCannotBeProduced) {
    StartWithLocal("[GLINTROVER]\r\nColor Name=Orange|Violet|SANU:0:16:0:0:0:0\r\n"
                   "Color CIE(x)=0.55|0.9|FANU:0:8:0:0:1:0.001\r\nColor CIE(y)=0.42|0.05|FANU:0:8:0:0:1:0.001\r\n",
                   QStringLiteral("GLINTROVER"));
    const auto Glintrover = [](Items items) { return WithLines(Defaults(QStringLiteral("GLINTROVER")), items); };
    const struct {
        const char* name;
        QString settings;
        QString why;
    } cases[] = {
        {"violet flash", Glintrover({{3, "Violet"}, {2, "0.04"}}), "Flash Color Violet is outside the stimulator color gamut"},
        {"violet background", Glintrover({{5, "Violet"}, {4, "1"}}),
         "Background Color Violet is outside the stimulator color gamut"},
        {"a million of red", Glintrover({{3, "Red"}, {2, "1000000"}}),
         "Pulse Intensity 1000000 of Red is beyond what the stimulator can produce"},
        {"a bright background", Glintrover({{5, "Blue"}, {4, "1E6"}}),
         "Background Intensity 1E6 of Blue is beyond what the stimulator can produce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder_.Write(QStringLiteral("case.stm"), ToWin1252(c.settings) + "\r\n");
        messages_.clear();
        Open(folder_.File(QStringLiteral("case.stm")));
        EXPECT_EQ(Form().Settings(), c.settings);
        EXPECT_EQ(messages_, QStringList{c.why});

        messages_.clear();
        Push(Form().ApplyButton);
        EXPECT_TRUE(Form().Running());
        EXPECT_EQ(messages_, QStringList{c.why});
        Push(Form().ApplyButton);

        messages_.clear();
        WhenModal([](QWidget* dialog) { PushButton(dialog, QStringLiteral("Ok")); });
        Push(Form().DefineButton);
        EXPECT_EQ(messages_, QStringList{c.why});
    }
    // Settings the heads can produce say nothing.
    messages_.clear();
    Choose(QStringLiteral("GLINTROVER"));
    Push(Form().ApplyButton);
    Push(Form().ApplyButton);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// A stimulus file naming a colour the module's list lacks plays the list's
// first colour: Tesslate says which when the file is opened and at Apply,
// and keeps the settings as they are. A user file's COLOR$ likewise, told
// once at its first Apply.
TEST_F(TesslateTest, SaysWhichColourPlaysForANameTheListLacks) {
    Start();
    Choose(QStringLiteral("GLINTROVER"));
    const QString settings =
        WithLines(Defaults(QStringLiteral("GLINTROVER")), {{3, "Purple"}, {2, "0.4"}, {5, "Mauve"}, {4, "1"}});
    const QStringList told = {"Flash Color Purple is not in the color list; White-6500K is used instead\n"
                              "Background Color Mauve is not in the color list; White-6500K is used instead"};
    folder_.Write(QStringLiteral("purple.stm"), ToWin1252(settings) + "\r\n");
    messages_.clear();
    Open(folder_.File(QStringLiteral("purple.stm")));
    EXPECT_EQ(messages_, told);
    EXPECT_EQ(Form().Settings(), settings);
    messages_.clear();
    size_t from = Mark();
    Push(Form().ApplyButton);
    EXPECT_EQ(messages_, told);
    EXPECT_TRUE(Form().Running());
    const QStringList purple = Sent(from).filter(QRegularExpression(QStringLiteral("^[45]:")));
    Push(Form().ApplyButton);

    // What plays is White-6500K's flash on White-6500K's background.
    const QString white = WithLines(settings, {{3, "White-6500K"}, {5, "White-6500K"}});
    folder_.Write(QStringLiteral("white.stm"), ToWin1252(white) + "\r\n");
    Open(folder_.File(QStringLiteral("white.stm")));
    from = Mark();
    Push(Form().ApplyButton);
    EXPECT_EQ(Sent(from).filter(QRegularExpression(QStringLiteral("^[45]:"))), purple);
    Push(Form().ApplyButton);

    folder_.Write(QStringLiteral("PURPLE.COL"), "BLOCK\tCOLOR$\tPurple\tLUM$\t10\tMS$\t10\r\n");
    folder_.Write(QStringLiteral("user.stm"), ToWin1252(WithLines(white, {{10, "2"}, {16, "PURPLE.COL"}})) + "\r\n");
    Open(folder_.File(QStringLiteral("user.stm")));
    messages_.clear();
    from = Mark();
    Push(Form().ApplyButton);
    EXPECT_EQ(messages_, QStringList({"Color Purple in user file " + folder_.File(QStringLiteral("PURPLE.COL")) +
                                      " block no. 1 is not in the color list; White-6500K is used instead"}));
    EXPECT_TRUE(Form().Running());
    EXPECT_EQ(Sent(from).filter(QRegularExpression(QStringLiteral("^29:"))).size(), 1);
    Push(Form().ApplyButton);
    messages_.clear();
    Push(Form().ApplyButton);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    Push(Form().ApplyButton);
}
