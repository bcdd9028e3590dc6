/*
 * Tests the hardware module as the program starts, reloads and closes it. Each test writes lines
 * of a local settings file, loads the settings through a fresh registry (which opens the module),
 * then checks the messages shown, the card and button box objects chosen, the answers to host
 * commands and the information list. The fixture records every message box in a list, points the
 * program and temp folders at test folders, and clears the hooks and factories in TearDown.
 * Console traffic goes through a loopback link to a recording peer, the button box through a
 * pseudo-terminal pair served by an instrument simulator, and the pattern card through a recording
 * fake.
 */
#include "hardware/hardware_module.h"

#include "core/host_command.h"
#include "core/host_text.h"
#include "core/message_hook.h"
#include "core/module.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/transfer_buffer.h"
#include "hardware/button_box.h"
#include "hardware/calibration_store.h"
#include "hardware/com_port_names.h"
#include "hardware/console_link.h"
#include "hardware/console_peer.h"
#include "hardware/console_routines.h"
#include "hardware/fake_card.h"
#include "hardware/io_card.h"
#include "hardware/loopback_link.h"
#include "hardware/usb_card.h"
#include "platform/pattern_card.h"
#include "touchkit/message_form.h"
#include "platform/port_io.h"
#include "platform/temp_folder.h"

#include "serial_sim.h"
#include "support/calibration_spellings.h"
#include "simulators/instrument_answers.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// A pattern card that answers the probe as a present card and records the
// calls it gets.
class RecordingPatternCard : public TPatternCard {
public:
    // The log list is not owned and must outlive the card. startResult is what Initialise hands
    // back, so a test can make the card's start succeed (0) or fail (-5 in the button box test,
    // which expects the GSP error text).
    explicit RecordingPatternCard(QStringList* log, int32_t startResult) : log_(log), start_(startResult) {}
    // Sets IOAddress to 0x2C0, which the module passes on as the logged "SetAddress 704". It also
    // logs the last progress message if one is up, so the expected call list proves the progress
    // form shows during the read. It returns 1 only when the file exists.
    int32_t ReadConfig(const QString& file, TVSGConfig& config, int32_t) override {
        config.IOAddress = 0x2C0;
        if (!ProgressMessages().isEmpty()) *log_ << QStringLiteral("Progress ") + ProgressMessages().last()->MessageText();
        *log_ << QStringLiteral("ReadConfig ") + QFileInfo(file).fileName();
        return QFileInfo(file).isFile() ? 1 : 0;
    }
    // Every register access and drawing call is logged with its arguments, so the whole start
    // sequence can be compared as one list.
    void SetAddress(int32_t a) override { *log_ << QStringLiteral("SetAddress %1").arg(a); }
    void Poke(int32_t r, int32_t v) override { *log_ << QStringLiteral("Poke %1 %2").arg(r).arg(v); }
    // The expected sequence peeks registers 6 and 8; only 8 answers non-zero, which is what makes
    // the probe see a card.
    int32_t Peek(int32_t r) override {
        *log_ << QStringLiteral("Peek %1").arg(r);
        return r == 8 ? 0x0004 : 0;  // bits 2-4 = 1: a card of kind 3
    }
    int32_t Initialise(const QString& file, int32_t options) override {
        *log_ << QStringLiteral("Initialise %1 %2").arg(QFileInfo(file).fileName()).arg(options);
        return start_;
    }
    // With these sizes the expected logo position 400, 300 equals half of each size rounded down.
    int32_t ScreenWidth() override { return 801; }
    int32_t ScreenHeight() override { return 600; }
    void SetDrawPage(int32_t p, int32_t c) override { *log_ << QStringLiteral("SetDrawPage %1 %2").arg(p).arg(c); }
    void SetDrawMode(int32_t m) override { *log_ << QStringLiteral("SetDrawMode %1").arg(m); }
    void ClearPalette(int32_t a, int32_t b, double r, double g, double bl) override {
        *log_ << QStringLiteral("ClearPalette %1 %2 %3 %4 %5").arg(a).arg(b).arg(r).arg(g).arg(bl);
    }
    void ImportPicture(int32_t m, int32_t x, int32_t y, const QString& f) override {
        *log_ << QStringLiteral("ImportPicture %1 %2 %3 %4").arg(m).arg(x).arg(y).arg(QFileInfo(f).fileName());
    }
    void SetDisplayPage(int32_t p, int32_t m) override { *log_ << QStringLiteral("SetDisplayPage %1 %2").arg(p).arg(m); }

private:
    // Not owned; filled by every logged call.
    QStringList* log_;
    int32_t start_;
};

// The program with the shipped default settings, a local settings file the
// test writes, and the hardware module registered as the program does.
class HardwareModuleTest : public ::testing::Test {
protected:
    // The folders are set first because the settings are read from the program folder. The shipped
    // default settings are copied in before the local file is written by Start.
    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        // Records each box as "caption: text (flags)", dropping the caption part when it is empty.
        // Every box answers 1. The start's boxes show flags 48, so expected texts end in "(48)".
        SetMessageHandler([this](const QString& caption, const QString& text, int flags) {
            messages << (caption.isEmpty() ? QString() : caption + QStringLiteral(": ")) +
                            QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 1;
        });
        // ASSERT here stops the test if the shipped settings cannot be read, rather than running
        // it on an empty program folder.
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        folder.Write(QStringLiteral("TAMRIX.INI"), shipped.readAll());
        // No database question at start.
        Set("DATABASE", "Create Default Database=Off|On|BMN:0:3:0:0:0:0");
        // The module is registered once per test; each Start builds a new registry that opens it.
        InstallModuleFramework();
        RegisterHardwareModule();
    }

    // The registry goes first, so modules close while folders and factories are still in place.
    // Every global hook a test may have set is then cleared so none carries into the next test.
    void TearDown() override {
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetMessageHandler({});
        SetPatternCard(nullptr);
        SetConsoleLinkFactory({});
        SetPortIOFactory({});
        SetComPortMap({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // A parameter line for the local settings file (replacing one of the same name).
    void Set(const char* section, const char* line) {
        // operator[] creates the section when the test names a new one.
        QStringList& lines = local[QString::fromLatin1(section)];
        const QString text = QString::fromLatin1(line);
        // The name keeps its '=', so "IO Card Type=" never removes "IO Card Type Extra=...". A
        // line without '=' gives an empty name, which every line starts with, so the whole section
        // would be cleared.
        const QString name = text.left(text.indexOf(QLatin1Char('=')) + 1);
        // Erase-remove drops any earlier line of the same name, so a later Set replaces rather
        // than duplicates it.
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(name); }),
                    lines.end());
        lines << text;
    }

    // Loads the settings, which opens (initialises) the hardware module.
    void Start() {
        // QMap iterates its keys in sorted order, so sections are written alphabetically, each
        // line ending in CRLF. The file is rewritten whole on every Start.
        QByteArray text;
        for (auto it = local.cbegin(); it != local.cend(); ++it) {
            text += "[" + it.key().toLatin1() + "]\r\n";
            for (const QString& line : it.value()) text += line.toLatin1() + "\r\n";
        }
        folder.Write(QStringLiteral("TXLOCAL.INI"), text);
        // The new registry is built before the old one is destroyed, so tests call Finish before a
        // second Start to close the module first.
        registry = std::make_unique<TGlobal>();
        registry->Reload();
    }

    // The program closing: every module is closed.
    void Finish() { registry.reset(); }

    // Every host shortcut goes through the host service handle. X and Y default to 0 for commands
    // without arguments.
    static int32_t Host(int32_t command, intptr_t x = 0, intptr_t y = 0) {
        return GLOBALCommand(HostServiceHandle, 0, command, x, y);
    }
    // The host writes the path into the text buffer whose address it is given.
    static QString PatternFile() {
        THostText text;
        Host(HostPatternFile, 0, text.Address());
        return text.Text();
    }
    // The information lines through the module's own handle.
    QStringList Info(int32_t* result = nullptr) {
        TTRANSFERBUFFER* buffer = AllocTransferBuffer();
        const int32_t r =
            GLOBALCommand(registry->IndexOfModule(QStringLiteral("HARDWARE")), 0, CmdGetInfo, 0,
                          reinterpret_cast<intptr_t>(buffer));
        if (result) *result = r;
        TMODULELIST list;
        list.LoadFromBuffer(buffer);
        FreeTransferBuffer(buffer);
        return list.ToStringList();
    }

    // The program folder: shipped and local settings, .CAL files and pattern files are written
    // here.
    TestFolder folder;
    TestFolder temp;
    // Every message box of the current run, in the order shown.
    QStringList messages;
    // Local settings by section name, written out by Start.
    QMap<QString, QStringList> local;
    // Null between Finish and the next Start.
    std::unique_ptr<TGlobal> registry;
};

// The value that follows a description line of the information list.
QString After(const QStringList& lines, const char* description) {
    // A description that is absent, or is the last line, gives "<missing>". A failed lookup then
    // shows as a readable mismatch instead of an out-of-range access.
    const qsizetype i = lines.indexOf(QString::fromLatin1(description));
    return i >= 0 && i + 1 < lines.size() ? lines[i + 1] : QStringLiteral("<missing>");
}

}  // namespace

// ---- start on the demonstration card -----------------------------------------------------

TEST_F(HardwareModuleTest, StartsOnTheDemonstrationCardWithNoDevices) {
    // The station chooses the USB console, which is not attached.
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:1:5:0:0:0:0");
    // No link factory is set, so the USB console cannot open and the module falls back to the fake
    // card, saying so once.
    Start();
    EXPECT_EQ(messages, QStringList{"USB DSP did not initialise correctly, disabling USB interface (48)"});
    EXPECT_NE(dynamic_cast<TFAKECARD*>(IOCardObject()), nullptr);
    // The server still answers with the fake card in place.
    EXPECT_EQ(HardwareServer().GetVersion(), 256);
    EXPECT_FALSE(PortIOEnabled());

    // Acquisition always; no pattern stimulator, no button box.
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);
    EXPECT_EQ(Host(HostChannelCount), 5);
    // The console port matches parameter 8 of a default-built card.
    EXPECT_EQ(Host(HostConsolePort), TIOCARD().GetParam(8));
    // With no pattern file setting, the default name is joined to the program folder.
    EXPECT_EQ(PatternFile(), folder.Path() + QStringLiteral("/VSGCONF.VSG"));
    // The button box shortcuts do nothing without a box.
    EXPECT_EQ(Host(HostReadButtonKey), 0);
    THostText text(QStringLiteral("Ready"));
    EXPECT_EQ(Host(HostButtonText, 0, text.Address()), 0);
    EXPECT_EQ(Host(HostButtonBeep, 1000, 100), 0);
    // An unknown entry code (77) also gives 0.
    EXPECT_EQ(HardwareEntry(0, 77, 0, 0), 0);

    int32_t result = 0;
    const QStringList info = Info(&result);
    EXPECT_EQ(result, 1);
    // The list opens with the module version and the acquisition state, in that order.
    EXPECT_EQ(info.mid(0, 4), (QStringList{"Module version", "V1.00", "Acquisition system", "Enabled"}));
    EXPECT_TRUE(After(info, "   Firmware version").startsWith('V'));
    EXPECT_TRUE(info.contains(QStringLiteral("   Amplifier version")));
    EXPECT_TRUE(info.contains(QStringLiteral("5V Reading")));
    EXPECT_TRUE(info.contains(QStringLiteral("5V Compensated")));
    EXPECT_TRUE(info.contains(QStringLiteral("Stimulator 1")));
    EXPECT_TRUE(info.contains(QStringLiteral("Stimulator 2")));
    EXPECT_EQ(After(info, "VSG Pattern stimulator"), QStringLiteral("Disabled"));
    EXPECT_EQ(After(info, "Button box"), QStringLiteral("Disabled"));
    // The button box value comes last when there is no box.
    EXPECT_EQ(info.last(), QStringLiteral("Disabled"));

    // Closing frees both card pointers; the entry point then answers queries with 0 instead of
    // using a freed card.
    Finish();
    EXPECT_EQ(IOCardObject(), nullptr);
    EXPECT_EQ(HardwareServer().Card(), nullptr);
    EXPECT_EQ(HardwareEntry(0, TDLLHARDWARE::QueryChannelCount, 0, 0), 0);
}

// A factory that returns no port object makes the ISA card unreachable. COM2 maps to a path that
// does not exist, so the box cannot open.
TEST_F(HardwareModuleTest, MissingDevicesLeaveTheProgramOnTheDemonstrationCard) {
    // An ISA card that cannot be reached and a button box on a port that
    // does not exist.
    SetPortIOFactory([](int, int) { return std::unique_ptr<TPortIO>(); });
    SetComPortMap({{QStringLiteral("COM2"), folder.File(QStringLiteral("no-such-port"))}});
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:1:5:0:0:0:0");
    Set("HARDWARE", "IO Card Type=ISA Card|USB Console|IMN:0:3:0:0:0:0");
    Set("HARDWARE", "Button Box Enabled=False|True|BMN:1:5:0:0:0:0");
    Set("HARDWARE", "Button Box Port=COM1|COM2|COM3|COM4|SMN:1:4:0:0:0:0");
    Start();
    // The test fixes this order: the com port failure is shown before the DSP failure.
    ASSERT_EQ(messages.size(), 2) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to open com port. Last error: "))) << qPrintable(messages[0]);
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("(48)")));
    EXPECT_EQ(messages[1], QStringLiteral("ADI DSP did not initialise correctly, disabling DSP interface (48)"));
    EXPECT_NE(dynamic_cast<TFAKECARD*>(IOCardObject()), nullptr);
    // Port access is on while the ISA card is chosen, even though it failed, and off again after
    // Finish.
    EXPECT_TRUE(PortIOEnabled());  // the ISA card was chosen
    EXPECT_EQ(HardwareServer().ButtonBox(), nullptr);
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);
    EXPECT_EQ(Host(HostReadButtonKey), 0);
    EXPECT_EQ(Host(HostChannelCount), 5);
    Finish();
    EXPECT_FALSE(PortIOEnabled());
}

// Each case builds the five console definitions and checks what SelectConsole picks. Disabled
// gives card type -1, port 672 and voltage 0. Type 1 (USB) takes the given port and voltage. An
// empty port and a voltage of "x" fall back to 672 and 4095. Restricted without direct port access
// refuses the ISA card (-1), while restricted with direct IO on keeps it with the given values.
TEST(HardwareModuleSettings, ConsoleSelection) {
    const auto definitions = [](const char* enabled, int type, const char* port, const char* voltage, int directIO) {
        TMODULELIST list;
        // Only the first letter is tested, so "True" selects index 1 and anything not starting
        // with 'T' selects 0.
        list.Add(QStringLiteral("IO Card Enabled=False|True|BMN:%1:5:0:0:0:0").arg(enabled[0] == 'T' ? 1 : 0));
        list.Add(QStringLiteral("IO Card Type=ISA Card|USB Console|IMN:%1:3:0:0:0:0").arg(type));
        list.Add(QStringLiteral("IO Card Port=%1|IMN:0:4:0:256:1023:16").arg(QLatin1String(port)));
        list.Add(QStringLiteral("IO Card Voltage Reading=%1|IMN:0:5:0:0:65535:1").arg(QLatin1String(voltage)));
        list.Add(QStringLiteral("Windows XP Direct IO=Off|On|BMN:%1:3:0:0:0:0").arg(directIO));
        return list;
    };
    const struct {
        const char* enabled;
        int type;
        const char* port;
        const char* voltage;
        int directIO;
        bool restricted;
        TConsoleSelection expected;
    } cases[] = {
        {"False", 1, "800", "3000", 1, false, {-1, 672, 0}},
        {"True", 1, "800", "3000", 0, false, {1, 800, 3000}},
        {"True", 0, "", "x", 0, false, {0, 672, 4095}},
        {"True", 0, "800", "3000", 0, true, {-1, 672, 0}},  // no direct port access
        {"True", 0, "800", "3000", 1, true, {0, 800, 3000}},
    };
    for (const auto& c : cases) {
        const TConsoleSelection s = SelectConsole(definitions(c.enabled, c.type, c.port, c.voltage, c.directIO), c.restricted);
        EXPECT_EQ(s.cardType, c.expected.cardType) << c.enabled << c.type << c.restricted;
        EXPECT_EQ(s.port, c.expected.port) << c.port;
        EXPECT_EQ(s.voltageReading, c.expected.voltageReading) << c.voltage << c.restricted;
    }
}

// Index -1 gives the same value as 0; index 3 and the out-of-range 9 both give 1280, the same as
// 1. Error codes with their own text are -1, -6 and -13. Other codes, negative or positive, get
// the generic "DLL reports error number N".
TEST(HardwareModuleSettings, TriggerOutputAndStartErrorTexts) {
    const struct {
        int index;
        int32_t value;
    } triggers[] = {{-1, 1024}, {0, 1024}, {1, 1280}, {2, 1792}, {3, 1280}, {9, 1280}};
    for (const auto& t : triggers) EXPECT_EQ(TriggerOutputValue(t.index), t.value) << t.index;

    EXPECT_EQ(VsgErrorText(-1), QStringLiteral("Can't find the CONFIG file"));
    EXPECT_EQ(VsgErrorText(-6), QStringLiteral("No DSP card found when one was expected"));
    EXPECT_EQ(VsgErrorText(-13), QStringLiteral("Wrong version of DSPCORE file"));
    EXPECT_EQ(VsgErrorText(-14), QStringLiteral("DLL reports error number -14"));
    EXPECT_EQ(VsgErrorText(3), QStringLiteral("DLL reports error number 3"));

    // A plain name is joined to the folder with exactly one slash, whether or not the folder ends
    // in one. A name with a folder part has its backslashes turned into slashes and is not joined.
    // An absolute path is kept, and an empty name stays empty.
    EXPECT_EQ(InProgramFolder(QStringLiteral("/opt/tx/"), QStringLiteral("A.VSG")), QStringLiteral("/opt/tx/A.VSG"));
    EXPECT_EQ(InProgramFolder(QStringLiteral("/opt/tx"), QStringLiteral("A.VSG")), QStringLiteral("/opt/tx/A.VSG"));
    EXPECT_EQ(InProgramFolder(QStringLiteral("/opt/tx/"), QStringLiteral("CFG\\A.VSG")), QStringLiteral("CFG/A.VSG"));
    EXPECT_EQ(InProgramFolder(QStringLiteral("/opt/tx/"), QStringLiteral("/etc/A.VSG")), QStringLiteral("/etc/A.VSG"));
    EXPECT_EQ(InProgramFolder(QStringLiteral("/opt/tx/"), QString()), QString());
}

// ---- the console's settings ------------------------------------------------------------------

namespace {
// The commands of one code that the console received, payload only.
std::vector<std::vector<uint32_t>> Sent(const TConsolePeer& peer, int code) {
    // Word 0 of each packet is the header; only non-escaped packets of the given command are kept,
    // without the header. Empty packets are skipped before packet[0] is read.
    std::vector<std::vector<uint32_t>> out;
    for (const auto& packet : peer.Packets()) {
        if (packet.empty() || SplitHeader(packet[0]).escape != 0 || SplitHeader(packet[0]).command != code) continue;
        out.emplace_back(packet.begin() + 1, packet.end());
    }
    return out;
}
}  // namespace

// The amplifier lists hold odd fields on purpose. "x" in gain +ve gives 1 for channel 4. The three
// offset -ve values leave channels 3 and 4 at 1. The ADC scalings are sent times ten: "1000.5"
// gives 10005, and "2000,5" gives 20005, so a comma is read as the decimal point. The empty field
// is expected as 10680. Headbox detection off is sent as 0xFFFFFFFE, and trigger index 2 as 1792.
TEST_F(HardwareModuleTest, SendsTheAmplifierMainsVoltageHeadboxAndTriggerSettings) {
    TConsolePeer peer;
    // The lambda holds the peer by reference, so links opened after the peer is reset still record
    // into the same object.
    SetConsoleLinkFactory([&peer] { return std::make_unique<TLoopbackLink>(peer); });
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:1:5:0:0:0:0");
    Set("HARDWARE", "IO Card Voltage Reading=3000|IMN:0:5:0:0:65535:1");
    Set("HARDWARE", "BNC Trigger Output=Off|Stimulus|Stimulus Inverted|Trigger|IMN:2:3:0:0:0:0");
    Set("GLOBAL", "Mains Frequency=50|60|IMN:0:2:0:0:0:0:\"Hz\"");
    Set("AMPLIFIER", "Impedance Gain +ve=2|3|4|5|x|IRT:0:6:0:0:65535:1");
    Set("AMPLIFIER", "Impedance Gain -ve=12|13|14|15|16|IRT:0:6:0:0:65535:1");
    Set("AMPLIFIER", "Impedance Offset +ve=22|23|24|25|26|IRT:0:6:0:0:65535:1");
    Set("AMPLIFIER", "Impedance Offset -ve=32|33|34|IRT:0:6:0:0:65535:1");
    Set("AMPLIFIER", "ADC Scaling=1000|1000.5||1068|2000,5|FRT:0:8:0:0:100000:0.1");
    Set("AMPLIFIER", "Headbox Detection Enabled=Off|On|BMN:0:3:0:0:0:0");
    Start();
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    ASSERT_NE(dynamic_cast<TUSBCARD*>(IOCardObject()), nullptr);

    // One scaling packet per channel, five in all.
    const auto scaling = Sent(peer, kCmdAmplifierScaling);
    ASSERT_EQ(scaling.size(), 5u);
    const int32_t gainPos[] = {2, 3, 4, 5, 1}, offsetNeg[] = {32, 33, 34, 1, 1};
    const int32_t adc[] = {10000, 10005, 10680, 10680, 20005};
    for (uint32_t c = 0; c < 5; ++c) {
        const auto& p = scaling[c];
        // Words are channel, offset +ve, gain +ve, offset -ve, gain -ve, ADC scaling, then word 7
        // for high gain; words 6 and 8 are not checked.
        ASSERT_EQ(p.size(), 9u);
        EXPECT_EQ(p[0], c);
        EXPECT_EQ(p[1], 22 + c) << "offset +ve";
        EXPECT_EQ(p[2], static_cast<uint32_t>(gainPos[c])) << "gain +ve";
        EXPECT_EQ(p[3], static_cast<uint32_t>(offsetNeg[c])) << "offset -ve";
        EXPECT_EQ(p[4], 12 + c) << "gain -ve";
        EXPECT_EQ(p[5], static_cast<uint32_t>(adc[c])) << "ADC scaling of channel " << c;
        EXPECT_EQ(p[7], 10680u) << "high gain scaling of channel " << c;
    }
    EXPECT_EQ(Sent(peer, kCmdMainsFrequency), (std::vector<std::vector<uint32_t>>{{50}}));
    EXPECT_EQ(Sent(peer, kCmdVoltageReading), (std::vector<std::vector<uint32_t>>{{3000}}));
    EXPECT_EQ(Sent(peer, kCmdHeadbox), (std::vector<std::vector<uint32_t>>{{0xFFFFFFFEu}}));
    EXPECT_EQ(Sent(peer, kCmdTriggerOutput), (std::vector<std::vector<uint32_t>>{{1792}}));
    EXPECT_EQ(Host(HostChannelCount), 5);
    EXPECT_FALSE(PortIOEnabled());

    // A reload closes the console and opens it again with the new settings.
    peer = TConsolePeer();
    Set("AMPLIFIER", "Headbox Detection Enabled=Off|On|BMN:1:3:0:0:0:0");
    Set("HARDWARE", "BNC Trigger Output=Off|Stimulus|Stimulus Inverted|Trigger|IMN:3:3:0:0:0:0");
    Finish();
    Start();
    // With detection on, no headbox command is sent at all; trigger index 3 is sent as 1280.
    EXPECT_TRUE(Sent(peer, kCmdHeadbox).empty());
    EXPECT_EQ(Sent(peer, kCmdTriggerOutput), (std::vector<std::vector<uint32_t>>{{1280}}));
}

// ---- the button box -----------------------------------------------------------------------

namespace {
// Runs the box on COM2 through a pseudo-terminal pair and skips the test when socat is missing.
// The clock runs four times faster than real time. The console is off, so only the box talks on a
// port.
class HardwareButtonBoxTest : public HardwareModuleTest {
protected:
    void SetUp() override {
        HardwareModuleTest::SetUp();
        if (!pair.Start(folder.Path())) GTEST_SKIP() << "socat is not available";
        SetComPortMap({{QStringLiteral("COM2"), pair.NearPath()}});
        UseFastClock(4);
        Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
        Set("HARDWARE", "Button Box Enabled=False|True|BMN:1:5:0:0:0:0");
        Set("HARDWARE", "Button Box Port=COM1|COM2|COM3|COM4|SMN:1:4:0:0:0:0");
    }
    // The base TearDown closes the module first, so the box releases its port before the simulator
    // and pair stop.
    void TearDown() override {
        HardwareModuleTest::TearDown();
        sim.Stop();
        pair.Stop();
        UseSystemClock();
    }
    // The handler gets each byte the box sends and returns the bytes to answer with.
    void Serve(InstrumentSim::Handler handler) { ASSERT_TRUE(sim.Start(pair.FarPath(), std::move(handler))); }
    // Real-time waits for the bytes to cross the pair.
    QByteArray ReceivedAtLeast(int count) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000 && sim.Received().size() < count) QThread::msleep(1);
        return sim.Received();
    }
    // Waits until the box has queued input. The box must exist, since it is dereferenced without a
    // check.
    static bool KeyArrived() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            if (HardwareServer().ButtonBox()->InputCount() > 0) return true;
            QThread::msleep(1);
        }
        return false;
    }
    // Opening COM2 here throws while the module still holds the port, so success means the module
    // has let it go.
    bool PortIsFree() {
        TComport port;
        port.Port = ptCOM2;
        try {
            port.Open();
            return true;
        } catch (const EComPort&) {
            return false;
        }
    }

    PtyPair pair;
    InstrumentSim sim;
};
}  // namespace

// Each byte the box sends gets no answer.
TEST_F(HardwareButtonBoxTest, MwyBoxAnswersTheHostShortcutsAndIsFreedAtShutDown) {
    Serve([](uint8_t) { return QByteArray(); });
    Start();
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    ASSERT_NE(dynamic_cast<TMWY*>(HardwareServer().ButtonBox()), nullptr);
    // An open box adds 4 and 256 to the status.
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64 | 4 | 256);
    EXPECT_FALSE(PortIsFree());
    // Opening the box sends 0xFF.
    EXPECT_EQ(ReceivedAtLeast(1), QByteArray("\xFF"));

    // Beep: frequency X, duration Y.
    Host(HostButtonBeep, 1000, 200);
    EXPECT_EQ(ReceivedAtLeast(2), QByteArray("\xFF\x91"));

    // Keys: the first mask is the reference, a new bit is its key.
    EXPECT_EQ(Host(HostReadButtonKey), 0);
    sim.Send(QByteArray(1, '\0'));
    ASSERT_TRUE(KeyArrived());
    EXPECT_EQ(Host(HostReadButtonKey), 0);
    sim.Send("\x04");
    ASSERT_TRUE(KeyArrived());
    EXPECT_EQ(Host(HostReadButtonKey), 3);

    // An MWY box reports type RQ1 and no version line.
    const QStringList info = Info();
    EXPECT_EQ(After(info, "Button box"), QStringLiteral("Enabled"));
    EXPECT_EQ(After(info, "Type"), QStringLiteral("RQ1"));
    EXPECT_FALSE(info.contains(QStringLiteral("Version")));

    Finish();
    EXPECT_EQ(HardwareServer().ButtonBox(), nullptr);
    EXPECT_TRUE(PortIsFree());
}

TEST_F(HardwareButtonBoxTest, MwxBoxShowsTextAndItsInformation) {
    // The simulator answers the opening questions, so the version 0x13 is reported as "V1.3".
    MwxSim box;
    box.version = 0x13;  // V1.3
    Serve([&box](uint8_t b) { return box.Answer(b); });
    Set("HARDWARE", "Button Box Type=MWY (RQ1)|MWX|IMN:1:3:0:0:0:0");
    Start();
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    ASSERT_NE(dynamic_cast<TMWX*>(HardwareServer().ButtonBox()), nullptr);
    // The opening exchange is counted and dropped, so only the text and beep bytes are compared.
    const int opened = static_cast<int>(ReceivedAtLeast(20).size());
    sim.ClearReceived();

    THostText text(QStringLiteral("Hi"));
    Host(HostButtonText, 1, text.Address());
    Host(HostButtonBeep, 1000, 50);
    // The text frame for "Hi" and the beep frame make up exactly these 10 bytes, including the
    // zeros.
    EXPECT_EQ(ReceivedAtLeast(10), QByteArray("FHi\0\0G341\0", 10)) << opened;

    // Key code 5 stays in the information list until another key arrives.
    sim.Send("\x05");
    ASSERT_TRUE(KeyArrived());
    const QStringList info = Info();
    EXPECT_EQ(After(info, "Type"), QStringLiteral("MWX7"));
    EXPECT_EQ(After(info, "Version"), QStringLiteral("V1.3"));
    EXPECT_EQ(After(info, "Serial Number"), QStringLiteral("4660"));
    EXPECT_EQ(After(info, "Key code"), QStringLiteral("5"));
    EXPECT_EQ(HardwareServer().LastKeyCode(), 5);
    // No key since: the last one is still shown.
    EXPECT_EQ(After(Info(), "Key code"), QStringLiteral("5"));
}

// A start result of -5 gives the GSP error. The status drops back to 1|64, so the box's bits go
// with the pattern card.
TEST_F(HardwareButtonBoxTest, PatternStartErrorAlsoDisablesTheButtonBox) {
    Serve([](uint8_t) { return QByteArray(); });
    QStringList calls;
    SetPatternCard(std::make_unique<RecordingPatternCard>(&calls, -5));
    folder.Write(QStringLiteral("VSGCONF.VSG"), "config");
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0");
    Start();
    EXPECT_EQ(messages, QStringList{"VSG Initialisation Error: Error reading GSP file,card disabled! (48)"});
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);
    // The box was still opened and sent its opening byte.
    EXPECT_EQ(ReceivedAtLeast(1), QByteArray("\xFF"));
    sim.ClearReceived();
    // These two shortcuts must send nothing now; a byte written straight to the port afterwards
    // arrives with nothing before it.
    Host(HostButtonBeep, 1000, 200);
    THostText text(QStringLiteral("x"));
    Host(HostButtonText, 0, text.Address());
    // A mark written on the box's port after them arrives alone: nothing
    // went before it.
    ASSERT_NE(HardwareServer().ButtonBox(), nullptr);
    HardwareServer().ButtonBox()->Write("M", 1, true);
    EXPECT_EQ(ReceivedAtLeast(1), QByteArray("M"));
    // The information list reports the box disabled even though its port is still held.
    EXPECT_EQ(After(Info(), "Button box"), QStringLiteral("Disabled"));
    // The box stays open until the shut-down frees it.
    EXPECT_FALSE(PortIsFree());
    Finish();
    EXPECT_TRUE(PortIsFree());
}

// ---- the pattern stimulator card ---------------------------------------------------------------

TEST_F(HardwareModuleTest, PatternCardMissingOrAbsentIsReportedAndLeftOut) {
    // The configured file is missing, so the generator is disabled with the full path in the
    // message.
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0");
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Config File=CARD.VSG|PMN:0:80:0:0:0:0");
    Start();
    EXPECT_EQ(messages, QStringList{"Pattern stimulator configuration file " + folder.Path() +
                                    "/CARD.VSG not found, disabling generator (48)"});
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);
    // The pattern file shortcut still reports the configured path while the card is disabled.
    EXPECT_EQ(PatternFile(), folder.Path() + QStringLiteral("/CARD.VSG"));

    // With its configuration file the card is probed; the built-in layer
    // is a PC without the card.
    folder.Write(QStringLiteral("CARD.VSG"), "config");
    messages.clear();
    Finish();
    Start();
    EXPECT_EQ(messages, QStringList{"VSG Pattern stimulator not detected, disabling stimulator (48)"});
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);
    EXPECT_EQ(After(Info(), "VSG Pattern stimulator"), QStringLiteral("Disabled"));
}

// Expects the whole start sequence: the progress form during ReadConfig, the address from the
// config, the pokes and peeks of the probe, Initialise with options 16448, then clearing page 0
// and drawing the logo. The progress form is gone afterwards, and the status adds 8 and 128.
TEST_F(HardwareModuleTest, PatternCardThatStartsShowsTheLogo) {
    QStringList calls;
    SetPatternCard(std::make_unique<RecordingPatternCard>(&calls, 0));
    folder.Write(QStringLiteral("VSGCONF.VSG"), "config");
    folder.Write(QStringLiteral("LOGO.BMP"), "picture");
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0");
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Logo File=LOGO.BMP|PMN:0:80:0:0:0:0");
    Start();
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    EXPECT_EQ(calls, (QStringList{"Progress Initializing, this may take a few moments, please wait...",
                                  "ReadConfig VSGCONF.VSG", "SetAddress 704", "Poke 12 0", "Poke 14 0", "Poke 6 0",
                                  "Peek 6", "Peek 8", "Initialise VSGCONF.VSG 16448", "SetDrawPage 0 255",
                                  "SetDrawMode 64", "ClearPalette 0 255 0 0 0", "ImportPicture 260 400 300 LOGO.BMP",
                                  "SetDisplayPage 0 -2"}));
    EXPECT_TRUE(ProgressMessages().isEmpty());
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64 | 8 | 128);
    EXPECT_EQ(After(Info(), "VSG Pattern stimulator"), QStringLiteral("VSG2/x"));

    // Switched off in the settings: the next load leaves the card alone.
    calls.clear();
    // Disabled in the settings: the next load makes no card call and drops 8 and 128.
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:0:5:0:0:0:0");
    Finish();
    Start();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64);

    // And on again: a reload starts it afresh.
    Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0");
    Finish();
    Start();
    EXPECT_EQ(Host(HostHardwareStatus), 1 | 64 | 8 | 128);
}

// ---- stimulator calibrations ----------------------------------------------------------------------

TEST_F(HardwareModuleTest, CalibrationFilesAndSettingsFillTheStore) {
    // GLRV1234.CAL names 1200 in its section; the mismatch is shown and the record is stored under
    // 1234. AURAVAULT 77 has no file, and "../etc/x" is used as written in the file name and
    // reported as not found. qvt55.cal is found despite its lower case. The head in the settings
    // is stored with source 1, the files' records with source 2, three records in all.
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    // "0" and the descriptor are skipped; 1234 names a file whose section
    // carries another serial; 77 has no file; 55 has only the "1" section.
    Set("GLINTROVERHARDWARE", "Serial Number=0|1234|IAN:0:8:0:0:0:0");
    Set("AURAVAULTHARDWARE", "Serial Number=77|../etc/x|IAN:0:8:0:0:0:0");
    Set("QVTPATTERNHARDWARE", "Serial Number=55|IAN:0:8:0:0:0:0");
    // A head calibrated in the settings themselves.
    folder.Write(QStringLiteral("TAMRIX.INI"), folder.Read(QStringLiteral("TAMRIX.INI")) +
                                                   "\r\n[GLINTROVER1HARDWARE]\r\nSerial Number=4321|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("GLRV1234.CAL"), "[GLINTROVERHARDWARE]\r\nSerial Number=1200|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("qvt55.cal"), "[QVT1HARDWARE]\r\nSerial Number=55|IRN:0:0:1:0:0:0\r\n");
    Start();
    EXPECT_EQ(messages,
              (QStringList{"Serial number (1200) in calibration file GLRV1234.CAL does not match filename serial "
                           "number (1234). Defaulting to filename serial number (48)",
                           "Unable to find the calibration file AVLT77.CAL for hardware AURAVAULT, serial number 77 (48)",
                           "Unable to find the calibration file AVLT../etc/x.CAL for hardware AURAVAULT, serial number "
                           "../etc/x (48)"}));
    const TMATRICES* store = ConsoleCalibrations();
    ASSERT_NE(store, nullptr);
    const struct {
        int type;
        int32_t serial;
        int32_t source;
    } stored[] = {{5, 1234, 2}, {5, 4321, 1}, {3, 55, 2}};
    for (const auto& s : stored) {
        const int i = store->Find(s.type, s.serial);
        ASSERT_GE(i, 0) << s.serial;
        EXPECT_EQ(store->Record(i).Serial(), s.serial);
        EXPECT_EQ(store->Record(i).Source(), s.source) << s.serial;
    }
    EXPECT_EQ(store->Count(), 3);
}

// The calibration file of a head is the one of exactly its name where there
// is one; where several files match the name only by case, none is read and
// the start says which they are.
TEST_F(HardwareModuleTest, ACalibrationFileNameOfSeveralFilesByCaseIsRefused) {
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("AURAVAULTHARDWARE", "Serial Number=1234|55|IAN:0:8:0:0:0:0");
    folder.Write(QStringLiteral("avlt1234.cal"), "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("Avlt1234.CAL"), "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("avlt55.cal"), "[AURAVAULTHARDWARE]\r\nSerial Number=55|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("AVLT55.CAL"), "[AURAVAULTHARDWARE]\r\nSerial Number=55|IRN:0:0:1:0:0:0\r\n");
    Start();
    EXPECT_EQ(messages.join('\n').toStdString(), QStringLiteral("AVLT1234.CAL in %1 names several files that differ "
                                                                "only in case: Avlt1234.CAL, avlt1234.cal (48)")
                                                     .arg(folder.Path())
                                                     .toStdString());
    ASSERT_NE(ConsoleCalibrations(), nullptr);
    EXPECT_LT(ConsoleCalibrations()->Find(6, 1234), 0);
    EXPECT_GE(ConsoleCalibrations()->Find(6, 55), 0);
}

// A file that is there but gives no serial number above 0 is told as such,
// not as a file the start cannot find.
TEST_F(HardwareModuleTest, ACalibrationFileWithoutASerialNumberIsToldAsSuch) {
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("AURAVAULTHARDWARE", "Serial Number=61|62|IAN:0:8:0:0:0:0");
    folder.Write(QStringLiteral("AVLT61.CAL"), "[AURAVAULTHARDWARE]\r\nSerial Number=0|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("AVLT62.CAL"), "[AURAVAULT1HARDWARE]\r\nSerial Number=|IRN:0:0:1:0:0:0\r\n");
    Start();
    EXPECT_EQ(messages.join('\n').toStdString(),
              QStringLiteral("AVLT61.CAL gives no serial number above 0 in its [AURAVAULTHARDWARE] section (48)\n"
                             "AVLT62.CAL gives no serial number above 0 in its [AURAVAULT1HARDWARE] section (48)")
                  .toStdString());
    ASSERT_NE(ConsoleCalibrations(), nullptr);
    EXPECT_EQ(ConsoleCalibrations()->Count(), 0);
}

// The bad scotopic terms line refuses AVLT42.CAL with one message naming the key. AVLT43.CAL is
// still stored, and the store is freed at Finish.
TEST_F(HardwareModuleTest, BadCalibrationFileIsReportedAndTheRestStillLoads) {
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("AURAVAULTHARDWARE", "Serial Number=42|43|IAN:0:8:0:0:0:0");
    Set("HARDWARE", "BNC Trigger Output=Off|Stimulus|Stimulus Inverted|Trigger|IMN:1:3:0:0:0:0");
    folder.Write(QStringLiteral("AVLT42.CAL"),
                 "[AURAVAULTHARDWARE]\r\nSerial Number=42|\r\nXenonD Scotopic Terms=3|12|1|IRN:0:0:1:0:0:0\r\n");
    folder.Write(QStringLiteral("AVLT43.CAL"), "[AURAVAULTHARDWARE]\r\nSerial Number=43|IRN:0:0:1:0:0:0\r\n");
    Start();
    ASSERT_EQ(messages.size(), 1) << qPrintable(messages.join('\n'));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("XenonD Scotopic Terms"))) << qPrintable(messages[0]);
    ASSERT_NE(ConsoleCalibrations(), nullptr);
    EXPECT_LT(ConsoleCalibrations()->Find(6, 42), 0);
    EXPECT_GE(ConsoleCalibrations()->Find(6, 43), 0);
    // The console was still set up after the bad file.
    EXPECT_EQ(Host(HostChannelCount), 5);
    Finish();
    EXPECT_EQ(ConsoleCalibrations(), nullptr);
}

// Parameter 85 of the card is set directly; with the global setting off the host still reads no
// key.
TEST_F(HardwareModuleTest, StimulatorButtonsStandInForAMissingButtonBox) {
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Start();
    ASSERT_NE(IOCardObject(), nullptr);
    IOCardObject()->ConsoleParameterTable[85] = 9;  // the stimulator's button word
    EXPECT_EQ(Host(HostReadButtonKey), 0);

    // After a reload with the setting on, the same word is read as key 9. It must be set again
    // because the reload builds a new card.
    Set("GLOBAL", "Stimulator Buttons=Off|On|BMN:1:3:0:0:0:0");
    Finish();
    Start();
    IOCardObject()->ConsoleParameterTable[85] = 9;
    EXPECT_EQ(Host(HostReadButtonKey), 9);
}

// Stopping the simulator and the pair unplugs the box under a running module. The host reads and
// beeps give 0 without throwing. The information command returns 0 and shows one message, and
// Finish still frees the box.
TEST_F(HardwareButtonBoxTest, UnpluggedBoxGivesNothingInsteadOfAnError) {
    Serve([](uint8_t) { return QByteArray(); });
    Start();
    ASSERT_NE(HardwareServer().ButtonBox(), nullptr);
    sim.Stop();
    pair.Stop();
    int32_t key = -1;
    EXPECT_NO_THROW(key = Host(HostReadButtonKey));
    EXPECT_EQ(key, 0);
    EXPECT_NO_THROW(Host(HostButtonBeep, 1000, 200));
    // The information screen reports the failure.
    int32_t result = -1;
    Info(&result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages.size(), 1) << qPrintable(messages.join('\n'));
    Finish();
    EXPECT_EQ(HardwareServer().ButtonBox(), nullptr);
}

// Every calibration value of a file the start reads is the number as
// written, or the file is refused naming the key, the value as written (cut
// when long) and the file, in few words, and none of it is stored: never the
// key's default or 0 in its place. A key without a value or without its line
// reads its default; a word where the descriptor stood is a value.
TEST_F(HardwareModuleTest, CalibrationValuesReadAsWrittenOrAreRefused) {
    namespace cs = calibration_spellings;
    // Each spelling writes its own AVLT4321.CAL from the golden dome file and runs a full Start
    // and Finish. Messages are cleared first, so each case is judged alone.
    Set("HARDWARE", "IO Card Enabled=False|True|BMN:0:5:0:0:0:0");
    Set("AURAVAULTHARDWARE", "Serial Number=4321|IAN:0:8:0:0:0:0");
    const QByteArray dome = cs::GoldenDomeFile(SourceFolder());
    ASSERT_FALSE(dome.isEmpty());
    for (const cs::TSpelling& c : cs::Spellings()) {
        // Failures are labelled with the spelling that produced them.
        SCOPED_TRACE(cs::TraceOf(c));
        const QByteArray bytes = cs::FileOf(dome, c);
        ASSERT_FALSE(bytes.isEmpty());
        folder.Write(QStringLiteral("AVLT4321.CAL"), bytes);
        messages.clear();
        Start();
        const TMATRICES* store = ConsoleCalibrations();
        ASSERT_NE(store, nullptr);
        const int found = store->Find(kHardwareAuravault, cs::kSerial);
        // A refusal is one message starting with the expected text, naming the file, and shorter
        // than kLongestRefusal, with no record stored. Otherwise no message is shown and the
        // stored value equals the spelling's expected read.
        if (c.refusal) {
            EXPECT_EQ(messages.size(), 1) << qPrintable(messages.join('\n'));
            const QString said = messages.value(0);
            EXPECT_TRUE(said.startsWith(cs::RefusalOf(c))) << qPrintable(said.left(cs::kLongestRefusal));
            EXPECT_TRUE(said.contains(folder.File(QStringLiteral("AVLT4321.CAL")))) << qPrintable(said.left(cs::kLongestRefusal));
            EXPECT_LT(said.size(), cs::kLongestRefusal);
            EXPECT_LT(found, 0);
        } else {
            EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
            EXPECT_GE(found, 0);
            if (found >= 0) {
                EXPECT_EQ(cs::ValueOf(store->Record(found), c), c.read);
            }
        }
        // Starting must leave the calibration file byte for byte as written.
        EXPECT_EQ(folder.Read(QStringLiteral("AVLT4321.CAL")), bytes);
        Finish();
    }
}
