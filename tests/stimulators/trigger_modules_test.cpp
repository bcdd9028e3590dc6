/*
 * Drives the external trigger output and input clients through the fixture's command channel and
 * checks which commands each run mode sends, as well as how the clients' settings strings are
 * read, held within limits, compared, described and edited in their dialog. Run gives back the
 * commands that one execution sent. Mark and Sent bracket what was sent between two points, so a
 * Mark taken just before an action isolates that action's commands. The dialog tests queue a
 * handler with WhenModal, which works the modal form before ShowDialog returns its result.
 */
#include "ganz_fixture.h"

#include "../touchkit/touch_test_support.h"
#include "stimulators/trigger/ext_trig_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QStackedWidget>
#include <QTest>

namespace {
using TriggerModules = StimulatorProgramTest;

TEST_F(TriggerModules, OutputPulseTrainForEveryMode) {
    TDLLSTIMULUS client(QStringLiteral("EXTOUTTRIG"), GLOBALCommand);
    const QString d = client.GetSettings(1);
    EXPECT_EQ(d, "EXTOUTTRIG:256:10:990:0:0:0:0:0");
    // The defaults are a 10 ms mark and a 990 ms space, and the set-up sends their sum, 1000, as
    // the period, with trigger configuration 288 and glitch removal 0. Modes 0 and 2 send the
    // set-up and the start "8:0,2", mode 3 sends the start alone, modes 5, 7 and -1 send
    // "8:0,32770", and modes 1, 4 and 6 send nothing.
    const QStringList setup = {"31:288", "26:0,0", "5:0,1,0,0,0,0,0,10,1000,0,0,0,1,0"};
    const struct {
        int mode;
        QStringList sent;
    } cases[] = {
        {0, setup + QStringList{"8:0,2"}}, {1, {}}, {2, setup + QStringList{"8:0,2"}}, {3, {"8:0,2"}},
        {4, {}},  {5, {"8:0,32770"}}, {6, {}}, {7, {"8:0,32770"}}, {-1, {"8:0,32770"}},
        // Only the low four bits of a mode count.
        {18, setup + QStringList{"8:0,2"}}, {19, {"8:0,2"}}, {21, {"8:0,32770"}}, {22, {}},
    };
    // Every mode reports 1 through the result pointer, whether or not it sends anything.
    for (const auto& c : cases) {
        int32_t result = 0;
        EXPECT_EQ(Run(client, d, c.mode, &result), c.sent) << "mode " << c.mode;
        EXPECT_EQ(result, 1);
    }
    // Mark 10 and space 40, three pulses, inverted, 2 ms glitch removal.
    EXPECT_EQ(Run(client, "EXTOUTTRIG:256:10:40:3:1:2:0:0", 0),
              QStringList({"31:800", "26:0,2", "5:0,1,0,0,0,0,0,10,50,0,3,0,1,0", "8:0,2"}));
    // Unreadable numbers take the defaults: 1 ms each, continuous.
    EXPECT_EQ(Run(client, "EXTOUTTRIG:256:x:y:z:w:v", 2),
              QStringList({"31:288", "26:0,0", "5:0,1,0,0,0,0,0,1,2,0,0,0,1,0", "8:0,2"}));
    // The configuration follows the last run, which was not inverted; the inverted run before it
    // sent 800 instead.
    EXPECT_EQ(client.TriggerConfig(), 288);
}

// Settings that reach Execute without the validation (a stored protocol, a
// stimulus file) go out held within the periods' limits, as the validation
// would hold them: the mark 1 to 10000 ms, the space 1 to 60000 ms.
TEST_F(TriggerModules, PeriodsOutsideTheirLimitsAreHeldAsTheValidationHoldsThem) {
    TDLLSTIMULUS client(QStringLiteral("EXTOUTTRIG"), GLOBALCommand);
    const struct {
        const char* mark;
        const char* space;
        const char* sent;
    } cases[] = {
        {"10", "40", "5:0,1,0,0,0,0,0,10,50,0,0,0,1,0"},
        {"-5", "40", "5:0,1,0,0,0,0,0,1,41,0,0,0,1,0"},
        {"0", "0", "5:0,1,0,0,0,0,0,1,2,0,0,0,1,0"},
        {"20000", "70000", "5:0,1,0,0,0,0,0,10000,70000,0,0,0,1,0"},
        {"-2147483648", "-1", "5:0,1,0,0,0,0,0,1,2,0,0,0,1,0"},
    };
    // Worked cases: a mark of -5 is held at 1, so the period is 1 + 40 = 41. A mark of 20000 and a
    // space of 70000 are held at 10000 and 60000, so the period sent is 70000. A mark of 0 or the
    // most negative int falls to 1 ms, as does a space of 0 or -1, giving a period of 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        const QString settings = QStringLiteral("EXTOUTTRIG:256:%1:%2:0:0:0:0:0").arg(QLatin1String(c.mark), QLatin1String(c.space));
        EXPECT_EQ(Run(client, settings, 0), QStringList({"31:288", "26:0,0", QLatin1String(c.sent), "8:0,2"}));
    }
}

TEST_F(TriggerModules, InputSetUpOnlyBeforeTheFirstSweep) {
    size_t from = Mark();
    {
        TDLLSTIMULUS client(QStringLiteral("EXTINTRIG"), GLOBALCommand);
        // Constructing the input client sends its trigger configuration at once, before any run.
        EXPECT_EQ(Sent(from), QStringList({"31:16"}));
        const QString d = client.GetSettings(1);
        EXPECT_EQ(d, "EXTINTRIG:256:True:False:1:100:5:0:0:0:0");
        // Only mode 2 sends the input set-up; mode 18 sends nothing here, although its low four
        // bits are 2, unlike on the output client.
        for (int mode : {-1, 0, 1, 3, 4, 5, 6, 7, 18}) EXPECT_EQ(Run(client, d, mode), QStringList()) << mode;
        // The analogue words go out as stored, whether or not it is on.
        EXPECT_EQ(Run(client, d, 2), QStringList({"7:1,0,0,100,5", "26:0,0"}));
        // Worked case: Off and On read as false and true, channel 3 goes out as 2 (channel 1 went
        // out as 0), and glitch removal 4 goes out in its own "26:0,4" command.
        EXPECT_EQ(Run(client, "EXTINTRIG:256:Off:On:3:50:2:4", 2), QStringList({"7:0,1,2,50,2", "26:0,4"}));
        EXPECT_EQ(client.TriggerConfig(), 16);
        EXPECT_EQ(client.StimulusPeriod(d), 0);
        // The mark is taken inside the scope so that only what the client's destruction sends is
        // checked below.
        from = Mark();
    }
    // The last client's close switches glitch removal off.
    EXPECT_EQ(Sent(from), QStringList({"26:0,0"}));
}

TEST_F(TriggerModules, SettingsOperations) {
    {
        TDLLSTIMULUS out(QStringLiteral("EXTOUTTRIG"), GLOBALCommand);
        // Mark 10 plus space 40 gives 50000. A count of 1 gives 0, while counts 0 and 7 keep the
        // period.
        EXPECT_EQ(out.StimulusPeriod("EXTOUTTRIG:256:10:40:0:0:0"), 50000);
        EXPECT_EQ(out.StimulusPeriod("EXTOUTTRIG:256:10:40:1:0:0"), 0);
        EXPECT_EQ(out.StimulusPeriod("EXTOUTTRIG:256:10:40:7:0:0"), 50000);
        // A change of the mark alone is not reported as a change of settings.
        EXPECT_EQ(out.SettingsChanged("EXTOUTTRIG:256:10:40:0:0:0", "EXTOUTTRIG:256:20:40:0:0:0"), 0);
        // Older settings kept the pulse count as a truth value.
        for (const char* stored : {"True", "false"}) {
            // A truth value in the count's place is read, and written back, as 1 or 0.
            out.SetSettings(0, QStringLiteral("EXTOUTTRIG:256:10:40:%1:0:0:0:0").arg(stored));
            EXPECT_EQ(out.GetSettings(0), QStringLiteral("EXTOUTTRIG:256:10:40:%1:0:0:0:0").arg(*stored == 'T' ? 1 : 0));
        }
        TMODULELIST lines;
        out.DescribeSettings(0, QString(), "EXTOUTTRIG:256:10:40:3:1:2:0:0", lines);
        // Each setting is described as four strings: its name, its value, its unit and an empty
        // one.
        EXPECT_EQ(lines.ToStringList(), QStringList({"Pulse Mark Period", "10", "ms", "", "Pulse Space Period", "40", "ms",
                                                     "", "Pulse Count", "3", "", "", "Glitch Removal", "2", "ms", "",
                                                     "Invert Output", "True", "", ""}));
        QString settings = "EXTOUTTRIG:256:0:70000:0:0:0:0:0";
        QString message;
        // Validation holds each period within its limits, rewrites the string in place and adds
        // one message line for each value changed.
        EXPECT_EQ(out.ValidateSettings(settings, message), 4);
        EXPECT_EQ(settings, "EXTOUTTRIG:256:1:60000:0:0:0:0:0");
        EXPECT_EQ(message, "Pulse Mark Period changed from 0ms to 1ms\n"
                           "Pulse Space Period changed from 70000ms to 60000ms");
        EXPECT_EQ(out.HardwareStatus(), 0x40);
        // With this status set in the fixture, the client's hardware status reads 0 instead of
        // 0x40.
        hardwareStatus = 0x81;
        EXPECT_EQ(out.HardwareStatus(), 0);
    }
    TDLLSTIMULUS in(QStringLiteral("EXTINTRIG"), GLOBALCommand);
    const QString d = in.GetSettings(1);
    const struct {
        QString next;
        int32_t changed;
    } changes[] = {
        {"EXTINTRIG:256:1:0:1:100:5:0", 0},   // booleans by value
        {"EXTINTRIG:256:True:False:1:100:5:9", 0},  // glitch removal is not compared
        {"EXTINTRIG:256:True:On:1:100:5:0", 1},
        {"EXTINTRIG:256:True:False:2:100:5:0", 1},
        {"EXTINTRIG:256:True:False:1:90:5:0", 1},
        {"EXTINTRIG:256:True:False:1:100:6:0", 1},
    };
    // Booleans are compared by value, so 1 and 0 equal True and False; glitch removal is left out
    // of the comparison.
    for (const auto& c : changes) EXPECT_EQ(in.SettingsChanged(d, c.next), c.changed) << c.next.toStdString();
    TMODULELIST lines;
    in.DescribeSettings(0, QString(), d, lines);
    EXPECT_EQ(lines.ToStringList(), QStringList({"Digital", "True", "", "", "Analogue", "False", "", "", "Glitch Removal",
                                                 "0", "ms", ""}));
    in.DescribeSettings(0, QString(), "EXTINTRIG:256:False:True:2:50:3:1", lines);
    // Skipping the first twelve strings, three rows, leaves the rows that analogue input adds,
    // with volts in microvolts.
    EXPECT_EQ(lines.ToStringList().mid(12), QStringList({"Channel", "2", "", "", "Volts", "50", "\u00B5V", "", "Time",
                                                         "3", "ms", ""}));
    QString settings = "EXTINTRIG:256:True:True:7:0:5:0:0:0:0";
    QString message;
    // Channel 7 is held at 5 and volts 0 at 1, with a message line for each.
    EXPECT_EQ(in.ValidateSettings(settings, message), 3);
    EXPECT_EQ(settings, "EXTINTRIG:256:True:True:5:1:5:0:0:0:0");
    EXPECT_EQ(message, "Channel changed from 7 to 5\nVolts changed from 0uV to 1uV");
}

class TriggerDialog : public StimulatorProgramTest {
protected:
    void SetUp() override {
        StimulatorProgramTest::SetUp();
        InitTouchKit();
        // Message boxes are recorded instead of shown, and are answered with 1.
        SetMessageHandler([this](const QString& caption, const QString& text, int) {
            messages.boxes.push_back({caption, text});
            return 1;
        });
    }
};

TEST_F(TriggerDialog, OutputPage) {
    TDLLSTIMULUS client(QStringLiteral("EXTOUTTRIG"), GLOBALCommand);
    QString settings = "EXTOUTTRIG:256:10:40:0:1:2:0:0";
    size_t closed = 0;
    WhenModal([&](QWidget* modal) {
        auto& f = *qobject_cast<TExtTrigForm*>(modal);
        EXPECT_EQ(f.Pages->currentWidget(), f.TriggerOut);
        EXPECT_EQ(f.windowTitle(), "External Trigger Output");
        EXPECT_TRUE(f.ExtOutInvertRadio->GetDown());
        EXPECT_EQ(f.EXTOUTModeCombo->GetText(), "0");
        ASSERT_TRUE(f.ApplyButton->isVisible());
        // Apply starts the train with what the dialog shows.
        f.ExtOutSpaceCombo->SetItemIndex(1);
        const size_t from = Mark();
        QTest::mouseClick(f.ApplyButton, Qt::LeftButton);
        EXPECT_EQ(Sent(from), QStringList({"31:800", "26:0,2", "5:0,1,0,0,0,0,0,10,50,0,0,0,1,0", "8:0,2"}));
        // Mark index 0 gives a 1 ms mark, and the click clears the inversion, as the string after
        // OK shows.
        f.ExtOutMarkCombo->SetItemIndex(0);
        QTest::mouseClick(f.ExtOutInvertRadio, Qt::LeftButton);
        SaveGrab(&f, QStringLiteral("trigger_out"));
        // Marked just before OK, so that the stop sent on closing is all that follows.
        closed = Mark();
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
    });
    // OK returns 1 and writes the dialog's values back into the settings string.
    ASSERT_EQ(client.ShowDialog(settings, 0, 0), 1);
    EXPECT_EQ(settings, "EXTOUTTRIG:256:1:40:0:0:2:0:0");
    // The train ends with the dialog.
    EXPECT_EQ(Sent(closed), QStringList({"8:0,32770"}));

    // Viewing only: everything but the inversion is held; no Apply.
    WhenModal([](QWidget* modal) {
        auto& f = *qobject_cast<TExtTrigForm*>(modal);
        EXPECT_FALSE(f.ApplyButton->isVisible());
        EXPECT_FALSE(f.ExtOutMarkCombo->isEnabled());
        EXPECT_FALSE(f.ExtOutGlitchCombo->isEnabled());
        EXPECT_FALSE(f.EXTOUTModeCombo->isEnabled());
        EXPECT_TRUE(f.ExtOutInvertRadio->isEnabled());
        QTest::mouseClick(f.CancelButton, Qt::LeftButton);
    });
    // Cancel returns 2 and leaves the settings as they were.
    EXPECT_EQ(client.ShowDialog(settings, 0x120, 0), 2);
    // Without the console there is nothing to apply.
    hardwareStatus = 1;
    // With this status Apply stays hidden, yet the fields can still be edited.
    WhenModal([](QWidget* modal) {
        auto& f = *qobject_cast<TExtTrigForm*>(modal);
        EXPECT_FALSE(f.ApplyButton->isVisible());
        EXPECT_TRUE(f.ExtOutMarkCombo->isEnabled());
        QTest::mouseClick(f.CancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(client.ShowDialog(settings, 0, 0), 2);
}

TEST_F(TriggerDialog, InputPage) {
    TDLLSTIMULUS client(QStringLiteral("EXTINTRIG"), GLOBALCommand);
    QString settings = client.GetSettings(1);
    WhenModal([](QWidget* modal) {
        auto& f = *qobject_cast<TExtTrigForm*>(modal);
        EXPECT_EQ(f.Pages->currentWidget(), f.TriggerIn);
        EXPECT_FALSE(f.ApplyButton->isVisible());
        EXPECT_TRUE(f.ExtInDigitalRadio->GetDown());
        EXPECT_FALSE(f.ExtInChannelCombo->isEnabled());
        // Choosing analogue enables the channel and time fields, which are disabled while only
        // digital is chosen.
        QTest::mouseClick(f.ExtInAnalogRadio, Qt::LeftButton);
        EXPECT_TRUE(f.ExtInChannelCombo->isEnabled());
        EXPECT_TRUE(f.ExtInTimeCombo->isEnabled());
        // Channel index 2 and volts index 1 come out as channel 3 and 20 in the stored string.
        f.ExtInChannelCombo->SetItemIndex(2);
        f.ExtInVoltsCombo->SetItemIndex(1);
        SaveGrab(&f, QStringLiteral("trigger_in"));
        QTest::mouseClick(f.OkButton, Qt::LeftButton);
    });
    ASSERT_EQ(client.ShowDialog(settings, 0, 0), 1);
    EXPECT_EQ(settings, "EXTINTRIG:256:True:True:3:20:5:0:0:0:0");
    // The inputs can be held while their details stay free.
    WhenModal([](QWidget* modal) {
        auto& f = *qobject_cast<TExtTrigForm*>(modal);
        EXPECT_FALSE(f.ExtInDigitalRadio->isEnabled());
        EXPECT_FALSE(f.ExtInAnalogRadio->isEnabled());
        EXPECT_TRUE(f.ExtinGlitchCombo->isEnabled());
        EXPECT_TRUE(f.ExtInVoltsCombo->isEnabled());
        QTest::mouseClick(f.CancelButton, Qt::LeftButton);
    });
    EXPECT_EQ(client.ShowDialog(settings, 0x10 | 0x100, 0), 2);
}
}  // namespace
