/*
 * Drives the client side of the module interface, TDLLMODULE and its test-method and stimulus
 * forms, against the servers and shared state of ModuleFrameworkTest (method, stimulus,
 * hardwareLog, methodVersion). A client finds and opens its module by name in its constructor. The
 * first client to open a module initialises it, and the last to go shuts it down, as the module's
 * open count shows. The tests follow settings texts with a module-name prefix into the server and
 * back, check which commands reach Query, and check that errors come out as ETAMRIXERROR with
 * their messages. They also check that a client created inside another client's execute runs and
 * closes before the outer call returns.
 */
#include "module_fixture.h"

#include "core/dll_module.h"
#include "core/tamrix_error.h"

#include <memory>

namespace {
using ModuleClientTest = ModuleFrameworkTest;

// Returns the message of an ETAMRIXERROR thrown by the action, or an empty text when nothing is
// thrown. Other exception types are not caught.
QString ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ETAMRIXERROR& e) {
        return e.Message();
    }
    return QString();
}

TEST_F(ModuleClientTest, ConstructorFindsAndOpensTheModule) {
    // An unknown name and a null host command fail with different messages.
    EXPECT_EQ(ErrorOf([] { TDLLMODULE client(QStringLiteral("NOSUCH"), 0, &GLOBALCommand); }),
              QStringLiteral("NOSUCH module not installed (DLL not found)"));
    EXPECT_EQ(ErrorOf([] { TDLLMODULE client(QStringLiteral("VEPERG"), 0, nullptr); }),
              QStringLiteral("Error in initialising VEPERG"));
    // A version error leaves the constructor and the module closed.
    methodVersion = 0x02000100;
    // A nonzero methodVersion makes the server report an older version. It is reset right after so
    // later steps open the module normally.
    EXPECT_EQ(ErrorOf([] { TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand); }),
              QStringLiteral("Module VEPERG in library TXVEP.DLL version is out of date"));
    EXPECT_EQ(Module("VEPERG")->OpenCount(), 0);
    methodVersion = 0;

    // Two clients: initialised by the first, shut down when the second goes.
    auto first = std::make_unique<TDLLTESTMETHOD>(QStringLiteral("veperg"), &GLOBALCommand);
    // The lower-case name finds the same module, and the handle is that module's index.
    EXPECT_EQ(first->Handle(), Index("VEPERG"));
    EXPECT_EQ(first->UserValue(), 0);
    auto second = std::make_unique<TDLLTESTMETHOD>(QStringLiteral("VEPERG"), &GLOBALCommand);
    // The log has one Initialise and one SetupForm, so the second client reused the open module.
    EXPECT_EQ(method.log, (QStringList{"Initialise VEPERG=VEP and ERG tests|vep.ico", "SetupForm"}));
    first.reset();
    // The second client still holds the module, so closing the first sends nothing.
    EXPECT_EQ(method.log.size(), 2);
    second.reset();
    EXPECT_EQ(method.log.mid(2), (QStringList{"Shutdown", "FreeForm"}));
    EXPECT_EQ(Module("VEPERG")->OpenCount(), 0);
}

TEST_F(ModuleClientTest, InitialiseGivesTheServerItsNameAndHostSettings) {
    TouchScreenKeyboard = false;
    SetPlaySounds(false);
    // Both globals start false. Constructing the client initialises the server, which reads host
    // options 0 and 8 and turns them on.
    TDLLSTIMULUS client(QStringLiteral("EXTOUTTRIG"), &GLOBALCommand);
    EXPECT_EQ(stimulus.ModuleName(), QStringLiteral("EXTOUTTRIG"));
    EXPECT_EQ(stimulus.ModuleDescription(), QStringLiteral("Trigger output"));
    EXPECT_EQ(stimulus.ModuleIconFile(), QString());
    EXPECT_TRUE(TouchScreenKeyboard) << "host option 0";
    EXPECT_TRUE(PlaySounds()) << "host option 8";
    EXPECT_EQ(stimulus.Definitions().GetHeader(), QStringLiteral("EXTOUTTRIG=Trigger output|"));
    EXPECT_EQ(stimulus.GetOwnHostString(-4), QStringLiteral("Trigger output"));
    EXPECT_EQ(stimulus.GetHostInteger(5), 1);
    TMODULELIST parameters;
    // A known section fills the list with one item.
    EXPECT_TRUE(stimulus.GetModuleParameters(QStringLiteral("HARDWARE"), parameters));
    EXPECT_EQ(parameters.Count(), 1);
    // An unknown section returns false and leaves the list as it was.
    EXPECT_FALSE(stimulus.GetModuleParameters(QStringLiteral("NOSUCH"), parameters));
    EXPECT_EQ(parameters.Count(), 1);
}

TEST_F(ModuleClientTest, SettingsTravelBothWays) {
    TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand);
    method.log.clear();

    // Defaults, then the settings read back as a settings text.
    EXPECT_EQ(client.GetSettings(1), QStringLiteral("VEPERG:10:20"));
    // Before any SetSettings both modes return the defaults as "name:item:item".
    EXPECT_EQ(client.GetSettings(0), QStringLiteral("VEPERG:10:20"));
    // Set with a nil pointer: stored and upgraded; with a pointer: work list only.
    EXPECT_EQ(client.SetSettings(0, QStringLiteral("veperg:3::x")), 0);
    // The name is matched without case, and empty items are kept, so "3::x" stores three items and
    // the server's Upgrade sees them joined by commas.
    EXPECT_EQ(method.Settings().ToStringList(), (QStringList{"3", "", "x"}));
    EXPECT_EQ(method.log, QStringList{"Upgrade 3,,x"});
    // A non-zero first argument fills only the work list, and the stored settings stay as before.
    client.SetSettings(1, QStringLiteral("VEPERG:8"));
    EXPECT_EQ(method.Work().ToStringList(), QStringList{"8"});
    EXPECT_EQ(method.Settings().ToStringList(), (QStringList{"3", "", "x"}));
    // Texts that begin with a version item are taken for the client's module.
    client.SetSettings(0, QStringLiteral("V01:4"));
    EXPECT_EQ(method.Settings().ToStringList(), (QStringList{"V01", "4"}));
    // Settings of another module are refused before anything is sent.
    method.log.clear();
    EXPECT_EQ(ErrorOf([&] { client.Execute(QStringLiteral("GLINTROVER:1"), 1, 0); }),
              QStringLiteral("Module Data for GLINTROVER has been sent to module VEPERG"));
    EXPECT_TRUE(method.log.isEmpty());
    // An empty text returns 0 and reaches nothing in the server.
    EXPECT_EQ(client.SetSettings(0, QString()), 0);
    EXPECT_TRUE(method.log.isEmpty());

    // Execute sends the settings first.
    int32_t progress[3] = {0, 4, 50};
    method.onExecute = [&](int32_t, intptr_t pointer, TMODULELIST&) {
        return reinterpret_cast<const int32_t*>(pointer)[2];
    };
    // The pointer is passed through as an integer, and the server's answer, element 2 of the array
    // (50), is Execute's result. The log shows mode 3 with the settings 6,7, so the settings went
    // out before the execute.
    EXPECT_EQ(client.Execute(QStringLiteral("VEPERG:6:7"), 3, reinterpret_cast<intptr_t>(progress)), 50);
    EXPECT_EQ(method.log.last(), QStringLiteral("Execute 3 6,7"));

    // ShowDialog: 1 reads the edited settings back; flags 32 or another answer leave the text.
    QString settings = QStringLiteral("VEPERG:6:7");
    method.dialogAnswer = 1;
    method.log.clear();
    // With answer 1 the edited form is read back, and item 0 comes back as 12.
    EXPECT_EQ(client.ShowDialog(settings, 0, 55), 1);
    EXPECT_EQ(settings, QStringLiteral("VEPERG:12:7"));
    EXPECT_EQ(method.log, (QStringList{"Upgrade 6,7", "SettingsToForm", "ShowDialog 0 55", "FormToSettings"}));
    // Flag 32 and any answer other than 1 both return 2 and leave the text as it was.
    EXPECT_EQ(client.ShowDialog(settings, 32, 0), 2);
    EXPECT_EQ(settings, QStringLiteral("VEPERG:12:7"));
    method.dialogAnswer = 3;
    EXPECT_EQ(client.ShowDialog(settings, 0, 0), 2);
    EXPECT_EQ(settings, QStringLiteral("VEPERG:12:7"));

    // ValidateSettings: a non-zero answer returns the corrected text and the message.
    QString message = QStringLiteral("old");
    // message starts as "old" to show that a zero answer clears it.
    EXPECT_EQ(client.ValidateSettings(settings, message), 0);
    EXPECT_EQ(message, QString());
    method.validateAnswer = 1;
    EXPECT_EQ(client.ValidateSettings(settings, message), 1);
    EXPECT_EQ(settings, QStringLiteral("VEPERG:5:7"));
    EXPECT_EQ(message, QStringLiteral("Item 0 was too large"));

    // SettingsChanged: only the line whose default carries no object counts.
    EXPECT_EQ(client.SettingsChanged(QStringLiteral("VEPERG:1:2"), QStringLiteral("VEPERG:1:9")), 0);
    // Both the module name and the items are compared without case.
    EXPECT_EQ(client.SettingsChanged(QStringLiteral("VEPERG:a:2"), QStringLiteral("veperg:A:9")), 0)
        << "compared without regard to case";
    EXPECT_EQ(client.SettingsChanged(QStringLiteral("VEPERG:1:2"), QStringLiteral("VEPERG:3:2")), 1);
    // The new text is accepted without its module name.
    EXPECT_EQ(client.SettingsChanged(QStringLiteral("VEPERG:1:2"), QStringLiteral("3:2")), 1)
        << "a new text without the module name";
    // After the comparison the work list holds the items of the new text.
    EXPECT_EQ(method.Work().ToStringList(), (QStringList{"3", "2"}));
}

TEST_F(ModuleClientTest, ListsCommandsAndStatus) {
    TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand);
    method.log.clear();

    // Calibrate: 0 leaves the caller's list; 1 replaces it and the definitions.
    TMODULELIST list;
    list.SetHeader(QStringLiteral("VEPERG=VEP and ERG tests|vep.ico"));
    list.Add(QStringLiteral("Notes Template File=a.txt|PRN:0:80:0:0:0:0"));
    // A zero answer returns false and leaves the caller's list with its one item.
    EXPECT_FALSE(client.Calibrate(1, list));
    EXPECT_EQ(list.Count(), 1);
    method.calibrateAnswer = 1;
    // With answer 1 the server's list replaces the caller's, and the server's definitions become
    // that same list and header.
    EXPECT_TRUE(client.Calibrate(0, list));
    EXPECT_EQ(list.ToStringList(), (QStringList{"Notes Template File=a.txt|PRN:0:80:0:0:0:0", "Calibrated=1"}));
    EXPECT_EQ(method.Definitions().ToStringList(), list.ToStringList());
    EXPECT_EQ(method.Definitions().GetHeader(), list.GetHeader());
    EXPECT_EQ(method.log, (QStringList{"Calibrate 1 Notes Template File=a.txt|PRN:0:80:0:0:0:0",
                                       "Calibrate 0 Notes Template File=a.txt|PRN:0:80:0:0:0:0"}));

    TMODULELIST info;
    info.Add(QStringLiteral("stale"));
    // GetInfo clears the "stale" item before filling in the version lines.
    EXPECT_TRUE(client.GetInfo(info));
    EXPECT_EQ(info.ToStringList(), (QStringList{"Module version", "V1.00"}));

    EXPECT_EQ(client.HardwareStatus(), 1);
    EXPECT_EQ(client.CheckBeforeTest(1, 9), 7);
    method.queryAnswer = 31;
    // Negative codes go to Query, and for a test method positive codes do too, so both return
    // queryAnswer.
    EXPECT_EQ(client.SendCommand(-5, 1, 2), 31) << "-5 reaches Query";
    EXPECT_EQ(client.SendCommand(7, 3, 4), 31) << "a test method answers with Query";
    // The feature mask, checksum and version are answered without Query, since the log below has
    // no entries for them.
    EXPECT_EQ(client.SendCommand(CmdFeatureMask, 0, 0), 15);
    client.SetSettings(0, QStringLiteral("VEPERG:ab"));
    // The checksum follows the settings just stored, so it equals the server's own checksum of
    // "ab".
    EXPECT_EQ(static_cast<uint32_t>(client.SendCommand(CmdSettingsChecksum, 0, 0)), method.Settings().Checksum());
    EXPECT_EQ(client.SendCommand(CmdVersion, 0, 0), TDLLSERVER::InitialVersion);
    EXPECT_EQ(method.log.mid(2), (QStringList{"HardwareStatus", "CheckBeforeTest 1 9", "Query -5 1 2", "Query 7 3 4",
                                              "Upgrade ab"}));
}

TEST_F(ModuleClientTest, DescribeSettingsMarksWhatDiffersFromTheReference) {
    TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand);
    method.log.clear();
    TMODULELIST lines;
    // The described values come from the third text and are compared with the second. A reference
    // equal apart from case sends one Describe and leaves every mark empty.
    client.DescribeSettings(2, QStringLiteral("VEPERG:1:B"), QStringLiteral("veperg:1:b"), lines);
    EXPECT_EQ(method.log.filter(QStringLiteral("Describe")), QStringList{"Describe 2"})
        << "an equal reference sends -4 once";
    EXPECT_EQ(lines.ToStringList(), (QStringList{"Item 0", "1", "ms", "", "Item 1", "b", "ms", ""}));

    method.log.clear();
    // Lines come in fours: name, value, units and mark. Item 1 ("c" against "B") and item 2
    // (absent from the second text) are marked, and the difference costs a second Describe.
    client.DescribeSettings(0, QStringLiteral("VEPERG:1:B"), QStringLiteral("VEPERG:1:c:z"), lines);
    EXPECT_EQ(method.log.filter(QStringLiteral("Describe")).size(), 2);
    EXPECT_EQ(lines.ToStringList(), (QStringList{"Item 0", "1", "ms", "", "Item 1", "c", "ms", "BoldItalic", "Item 2",
                                                 "z", "ms", "BoldItalic"}));
    // With an empty second text there is nothing to compare, so no item is marked.
    client.DescribeSettings(0, QString(), QStringLiteral("VEPERG:1"), lines);
    EXPECT_EQ(lines.ToStringList(), (QStringList{"Item 0", "1", "ms", ""}));
}

TEST_F(ModuleClientTest, StimulusCommands) {
    TDLLSTIMULUS client(QStringLiteral("EXTOUTTRIG"), &GLOBALCommand);
    // The first item, 25, comes back multiplied by 1000.
    EXPECT_EQ(client.StimulusPeriod(QStringLiteral("EXTOUTTRIG:25:3")), 25000);
    EXPECT_EQ(client.TriggerConfig(), 288);
    THostText text;
    // Index 0 answers 42 with no text. Index 1 fills the text buffer with a label, and index 2
    // with the second settings item.
    EXPECT_EQ(client.SpatialInfo(QStringLiteral("EXTOUTTRIG:25:3"), 0, text.Address()), 42);
    EXPECT_EQ(client.SpatialInfo(QStringLiteral("EXTOUTTRIG:25:3"), 1, text.Address()), 0);
    EXPECT_EQ(text.Text(), QStringLiteral("Size (deg)"));
    client.SpatialInfo(QStringLiteral("EXTOUTTRIG:25:3"), 2, text.Address());
    EXPECT_EQ(text.Text(), QStringLiteral("3"));
    // The two doubles reach the server's a and b unchanged.
    EXPECT_EQ(client.SetTestValues(4.5, 6.25), 0);
    EXPECT_EQ(stimulus.a, 4.5);
    EXPECT_EQ(stimulus.b, 6.25);
    stimulus.queryAnswer = 99;
    stimulus.log.clear();
    // Zero and positive codes still reach Query, as the log shows, but a stimulus client returns 0
    // for them.
    EXPECT_EQ(client.SendCommand(7, 1, 2), 0) << "a stimulus module drops Query's answer";
    EXPECT_EQ(client.SendCommand(0, 0, 0), 0);
    EXPECT_EQ(stimulus.log, (QStringList{"Query 7 1 2", "Query 0 0 0"}));
    EXPECT_EQ(client.SendCommand(-5, 0, 0), 99) << "negative codes keep the module dispatch";
}

// A test method that, inside its execute, runs its stimulator through its own
// host command function, and a stimulator that asks the host while it runs.
TEST_F(ModuleClientTest, NestedCallsRunToTheEnd) {
    TDLLTESTMETHOD client(QStringLiteral("VEPERG"), &GLOBALCommand);
    QString seenByStimulus;
    // Runs inside the stimulator's execute and reads both servers' descriptions through their own
    // host commands. It returns HardwareReady() plus the mode, which gives 99 + 6 below.
    stimulus.onExecute = [&](int32_t mode, intptr_t, TMODULELIST&) {
        seenByStimulus = stimulus.GetOwnHostString(-4) + QStringLiteral(" / ") + method.GetOwnHostString(-4);
        return stimulus.HardwareReady() + mode;
    };
    int32_t stimulatorAnswer = 0;
    method.onExecute = [&](int32_t, intptr_t, TMODULELIST&) {
        // The inner client uses the method server's own host command. While it lives the stimulus
        // module is open once, and its destruction before this lambda returns closes it.
        TDLLSTIMULUS stimulator(QStringLiteral("EXTOUTTRIG"), method.HostCommand());
        stimulatorAnswer = stimulator.Execute(QStringLiteral("EXTOUTTRIG:1"), 6, 0);
        EXPECT_EQ(Module("EXTOUTTRIG")->OpenCount(), 1);
        return 1;
    };
    hardwareLog.clear();
    EXPECT_EQ(client.Execute(QStringLiteral("VEPERG:1"), 2, 0), 1);
    EXPECT_EQ(stimulatorAnswer, 99 + 6);
    EXPECT_EQ(seenByStimulus, QStringLiteral("Trigger output / VEP and ERG tests"));
    // The one HardwareReady request during the run is the single hardware log entry.
    EXPECT_EQ(hardwareLog, QStringList{"0 -1 0 0"});
    EXPECT_EQ(Module("EXTOUTTRIG")->OpenCount(), 0);
    EXPECT_EQ(stimulus.log.filter(QStringLiteral("Shutdown")).size(), 1) << "the inner client's end shut it down";
}

TEST_F(ModuleClientTest, AModuleWithoutEntryAnswersWithAnError) {
    // Construction does not throw for a module without entry, but the module is never opened, and
    // each later call throws.
    TDLLSTIMULUS client(QStringLiteral("UNBOUND"), &GLOBALCommand);
    EXPECT_EQ(Module("UNBOUND")->OpenCount(), 0);
    EXPECT_THROW(client.TriggerConfig(), ETAMRIXERROR);
    EXPECT_THROW(client.GetInfo(*std::make_unique<TMODULELIST>()), ETAMRIXERROR);
}
}  // namespace
