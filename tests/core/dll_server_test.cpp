/*
 * Exercises the server side, TDLLSERVER and its test-method and stimulus forms, by calling
 * Dispatch directly with command codes, user values and transfer buffers. FakeHost stands in for
 * the host command function. Database requests go to the RecordingDatabase of the running
 * ServerTest, which SetUp links through gDatabase. Every other request is recorded in gHostCalls,
 * and text requests get a reply built from their arguments, so tests can see which host calls a
 * server made. Further tests cover THostText, the length-prefixed text buffer passed between host
 * and module, and ForwardWithSelection, which sets a model selection only for one call and
 * restores it afterwards.
 */
#include "module_fixture.h"

#include "core/database_records.h"
#include "core/module_selection.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "support/world_texts.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace {
// A host without registry: handle -2 goes to the recording database, handle
// -1 answers the option and text services from fixed values.
RecordingDatabase* gDatabase = nullptr;
// Each non-database host call, as "handle user command".
QStringList gHostCalls;

// For a text request the buffer at y is rewritten as "x of <previous text>". A server that passes
// -4 and its name therefore reads back "-4 of Vep", which shows both arguments. Options always
// answer 0.
int32_t FakeHost(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    if (handle == DatabaseServiceHandle) return RelayDatabaseService(*gDatabase, user, command, x, y);
    gHostCalls << QStringLiteral("%1 %2 %3").arg(handle).arg(user).arg(command);
    if (handle == HostServiceHandle && command == HostGetText)
        SetHostTextAt(y, QStringLiteral("%1 of %2").arg(x).arg(HostTextAt(y)));
    if (handle == HostServiceHandle && command == HostGetOption) return 0;
    return 0;
}

class ServerTest : public ::testing::Test {
protected:
    // gDatabase points at this test's database only while the test runs.
    void SetUp() override {
        gDatabase = &database;
        gHostCalls.clear();
    }
    // Initialise changes these globals, so they are reset for the tests that follow.
    void TearDown() override {
        gDatabase = nullptr;
        TouchScreenKeyboard = false;
        SetPlaySounds(false);
    }
    // Gives the server its definitions and the fake host.
    template <typename Server>
    void Initialise(Server& server, const QString& header) {
        // The definitions carry the header and one parameter line, and are packed into a transfer
        // buffer that the unique_ptr deleter frees. CmdInitialise is sent with user value 5 and
        // FakeHost as y.
        TMODULELIST definitions;
        definitions.SetHeader(header);
        definitions.Add(QStringLiteral("Rate=1|2|IMN:0:3:0:0:0:0"));
        std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), &FreeTransferBuffer);
        definitions.SaveToBuffer(buffer.get());
        EXPECT_EQ(server.Dispatch(5, CmdInitialise, reinterpret_cast<intptr_t>(buffer.get()),
                                  reinterpret_cast<intptr_t>(&FakeHost)),
                  1);
    }
    RecordingDatabase database;
};

TEST_F(ServerTest, VersionWordAndItsText) {
    struct Case {
        int32_t set;
        const char* text;
        int32_t low;
    };
    for (const Case& c : {Case{256, "V1.00", 256}, Case{6661, "V1A.05", 0x1A05}, Case{0x7FFF0001, "V0.01", 1},
                          Case{-1, "VFF.FF", 0xFFFF}}) {
        // SetVersion keeps only the low 16 bits, so 0x7FFF0001 gives 1 and -1 gives 0xFFFF. The
        // text shows each byte in hex: 6661 is 0x1A05, which reads "V1A.05".
        SCOPED_TRACE(c.text);
        TDLLSERVER server;
        server.SetVersion(c.set);
        EXPECT_EQ(server.GetVersion(), c.low);
        // The high half of the version answer is 0x100 whatever version was set.
        EXPECT_EQ(static_cast<uint32_t>(server.Dispatch(0, CmdVersion, 0, 0)) >> 16, 0x100u);
        TMODULELIST info;
        EXPECT_EQ(server.GetInfo(info), 1);
        EXPECT_EQ(info.ToStringList(), (QStringList{"Module version", QString::fromLatin1(c.text)}));
    }
    TDLLSERVER fresh;
    EXPECT_EQ(fresh.Dispatch(0, CmdVersion, 0, 0), 0x01000100);
}

TEST_F(ServerTest, StartAndStopGoThroughTheForm) {
    TestMethodServer server;
    server.Settings().SetStrings({"4", "x"});
    // With hardware status 0, Start returns 1 and never executes.
    server.hardwareStatus = 0;
    EXPECT_EQ(server.Start(), 1);
    EXPECT_EQ(server.log, QStringList{"HardwareStatus"}) << "no execute without hardware";
    server.log.clear();
    server.hardwareStatus = 1;
    server.onExecute = [](int32_t mode, intptr_t, TMODULELIST&) { return 10 + mode; };
    // Start executes mode 0 (10 + 0) and Stop mode -1 (10 - 1). Each first checks the hardware and
    // reads the form.
    EXPECT_EQ(server.Start(), 10);
    EXPECT_EQ(server.Stop(), 9);
    EXPECT_EQ(server.log, (QStringList{"HardwareStatus", "FormToSettings", "Execute 0 8,x", "HardwareStatus",
                                       "FormToSettings", "Execute -1 8,x"}));
    // The execute saw the form's "8,x" while Settings kept "4,x", so the form is read into a copy.
    EXPECT_EQ(server.Settings().ToStringList(), (QStringList{"4", "x"})) << "the form works on a copy";
}

TEST_F(ServerTest, BaseOperationsAndUnknownCommands) {
    TDLLSERVER server;
    // HardwareStatus stores the user value of the call, 9.
    EXPECT_EQ(server.Dispatch(9, CmdHardwareStatus, 0, 0), 1);
    EXPECT_EQ(server.UserValue(), 9);
    EXPECT_EQ(server.Dispatch(0, CmdExecute, 1, 0), 1);
    EXPECT_EQ(server.Dispatch(0, CmdShowDialog, 0, 0), 2);
    EXPECT_EQ(server.Dispatch(0, CmdCheckBeforeTest, 1, 0), 1);
    EXPECT_EQ(server.Dispatch(0, CmdFeatureMask, 0, 0), 15);
    EXPECT_EQ(server.Dispatch(0, CmdValidateSettings, 0, 0), 0) << "no message buffer is fine";
    EXPECT_EQ(server.Dispatch(0, -5, 0, 0), 0);
    // Unknown codes, negative or positive, answer 0.
    EXPECT_EQ(server.Dispatch(0, 123, 0, 0), 0);
    // Without defaults nothing shapes the stimulus.
    TMODULELIST a, b;
    b.Add(QStringLiteral("1"));
    EXPECT_EQ(server.SettingsChanged(a, b), 0);
    EXPECT_EQ(server.Dispatch(0, CmdShutdown, 0, 0), 0);
}

TEST_F(ServerTest, MissingBuffersAreRefused) {
    TestStimulusServer server;
    server.Settings().Add(QStringLiteral("kept"));
    for (int32_t command : {CmdSettingsChanged, CmdGetInfo, CmdCalibrate, CmdInitialise, CmdGetSettings,
                            CmdSetSettings, CmdDescribeSettings}) {
        // Each of these commands needs a buffer. A null one throws before the stored settings are
        // touched.
        SCOPED_TRACE(command);
        EXPECT_THROW(server.Dispatch(0, command, 0, 0), ETAMRIXERROR);
    }
    EXPECT_EQ(server.Settings().ToStringList(), QStringList{"kept"});
    EXPECT_EQ(server.HostCommand(), nullptr);
    double value = 1;
    // Only x is given, so the missing second value throws and a stays 0.
    EXPECT_THROW(server.Dispatch(0, CmdSetTestValues, reinterpret_cast<intptr_t>(&value), 0), ETAMRIXERROR);
    EXPECT_EQ(server.a, 0);
    // A spent or foreign buffer reads as an empty list.
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), &FreeTransferBuffer);
    // Slot 1 is set to a value the buffer does not carry itself.
    buffer->SetSlot(1, 5000);
    server.Dispatch(0, CmdSetSettings, reinterpret_cast<intptr_t>(buffer.get()), 0);
    EXPECT_TRUE(server.Settings().IsEmpty());
    // Before the initialise command the host calls answer nothing.
    EXPECT_EQ(server.GetOwnHostString(1), QString());
    // There is no host command yet, so each host request gives an empty or zero answer.
    EXPECT_FALSE(server.GetHostOption(0));
    EXPECT_EQ(server.HardwareReady(), 0);
    QString field = QStringLiteral("x");
    server.GetSubjectField(0, field);
    EXPECT_EQ(field, QString());
}

TEST_F(ServerTest, InitialiseTakesNameAndHostFromTheCommand) {
    // Both start true. FakeHost answers options with 0, so initialising turns them off.
    TouchScreenKeyboard = true;
    SetPlaySounds(true);
    TestMethodServer server;
    Initialise(server, QStringLiteral("Vep=Tests|vep.ico"));
    EXPECT_EQ(server.ModuleName(), QStringLiteral("Vep"));
    // The name is the header's part before '='. The description and icon are then asked of the
    // host with -4 and -3, as the replies show.
    EXPECT_EQ(server.ModuleDescription(), QStringLiteral("-4 of Vep"));
    EXPECT_EQ(server.ModuleIconFile(), QStringLiteral("-3 of Vep"));
    EXPECT_EQ(server.UserValue(), 5);
    EXPECT_FALSE(TouchScreenKeyboard);
    EXPECT_FALSE(PlaySounds());
    // Four host requests: two with command 1 and two with command 2, each with user value 0.
    EXPECT_EQ(gHostCalls, (QStringList{"-1 0 1", "-1 0 1", "-1 0 2", "-1 0 2"}));
    // A header without "=" is the name.
    Initialise(server, QStringLiteral("EOGTEST"));
    // Initialising again replaces the name.
    EXPECT_EQ(server.ModuleName(), QStringLiteral("EOGTEST"));
}

TEST_F(ServerTest, DatabaseServicesCarryTheRecordKind) {
    TestMethodServer server;
    Initialise(server, QStringLiteral("VEPERG=Tests|"));
    struct Case {
        std::unique_ptr<TRECORDCLASS> record;
        int32_t kind;
    };
    Case cases[] = {{std::make_unique<TPROTOCOLRECORD>(), 1}, {std::make_unique<TTESTRECORD>(), 2},
                    {std::make_unique<TNORMALRECORD>(), 3},   {std::make_unique<TSUBJECTRECORD>(), 4},
                    {std::make_unique<TDIAGNOSISRECORD>(), 0}, {std::make_unique<TRECORDCLASS>(), 0}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Protocol, test, normal and subject records map to kinds 1 to 4. Any other record maps to
        // 0.
        EXPECT_EQ(TDLLSERVER::RecordKind(*c.record), c.kind);
        database.log.clear();
        c.record->SetLine(3, QStringLiteral("Marker"));
        // The database answers a save with 99 only for a known kind, and a save of kind 0 returns
        // 0.
        EXPECT_EQ(server.SaveRecord(*c.record), c.kind > 0 ? 99 : 0);
        // Record "7" is not found. The read returns 0 and leaves the record as it was.
        EXPECT_EQ(server.ReadRecord(QStringLiteral("7"), *c.record), 0);
        EXPECT_EQ(c.record->GetLine(3), QStringLiteral("Marker")) << "a record not found stays as it was";
        // Record "42" is found and replaces the whole record with its id and the module name.
        EXPECT_EQ(server.ReadRecord(QStringLiteral("42"), *c.record), 1);
        EXPECT_EQ(c.record->ToStringList(), (QStringList{"42", "VEPERG"}));
        EXPECT_EQ(database.log, (QStringList{QStringLiteral("save %1 Marker").arg(c.kind),
                                             QStringLiteral("read 7 %1").arg(c.kind),
                                             QStringLiteral("read 42 %1").arg(c.kind)}));
    }
    TNORMALRECORD normal;
    normal.SetLine(3, QStringLiteral("P100"));
    EXPECT_TRUE(server.FindMatchingNormal(normal));
    EXPECT_EQ(normal.GetLine(15), QStringLiteral("1.5"));
    EXPECT_EQ(normal.GetLine(3), QStringLiteral("P100"));
    TMODULELIST tests;
    EXPECT_EQ(server.GetCompatibleTests(tests), 1);
    EXPECT_EQ(tests.ToStringList(), QStringList{"01-Feb-2026"});
    EXPECT_EQ(tests.Objects(0), 1048577);
    QString field;
    server.GetSubjectField(0, field);
    // The subject field comes back 255 characters long.
    EXPECT_EQ(field.size(), 255);
}

// Names of every script reach a module exactly; a text longer than the
// buffer holds is cut between two characters, never inside one.
TEST(HostText, TextsOfEveryScriptAndTheirCut) {
    for (const QString& name : WorldTexts()) {
        EXPECT_EQ(THostText(name).Text(), name);
        // The name repeats until it passes 300 characters, so it no longer fits the buffer and
        // must be cut.
        QString longer;
        while (longer.size() < 300) longer += name;
        const QString cut = THostText(longer).Text();
        EXPECT_GT(cut.size(), 0);
        EXPECT_TRUE(longer.startsWith(cut)) << cut.toStdString();
        // The cut never ends on a high surrogate, so no character is split.
        EXPECT_FALSE(cut.back().isHighSurrogate());
    }
    // Texts of the code page keep their bytes and their cut at 255.
    const QString text = Windows1252Texts()[2];
    THostText same(text);
    // The stored bytes equal the text's Windows-1252 encoding.
    EXPECT_EQ(QByteArray(same.chars, same.length), ToWin1252(text));
    // 300 characters of one byte each are cut to the first 255.
    const QString full(300, QChar(0x00e9));
    EXPECT_EQ(THostText(full).Text(), full.left(255));
}

// Two entries of one shared server: each selects its variant for its own call only.
TEST(ModuleSelection, NestedEntriesCannotChangeTheOuterSelection) {
    struct Model {
        int model;
        int hardware;
        bool operator==(const Model&) const = default;
    };
    // TriggerConfig records the selection before and after an inner call. inside is moved out
    // before it runs, so the nested entry calls TriggerConfig again without running it a second
    // time.
    class Shared : public TDLLSERVERSTIMULUS {
    public:
        Model current{-1, -1};
        std::function<void()> inside;
        QStringList seen;
        int32_t TriggerConfig() override {
            seen << QStringLiteral("%1/%2").arg(current.model).arg(current.hardware);
            if (inside) {
                auto call = std::move(inside);
                call();
            }
            seen << QStringLiteral("%1/%2").arg(current.model).arg(current.hardware);
            return current.model;
        }
    } server;
    // Each entry forwards through the same server with its own model.
    auto glintrover = [&](int32_t command) {
        return ForwardWithSelection(server, server.current, Model{0, 5}, 0, command, 0, 0);
    };
    auto auravault = [&](int32_t command) {
        return ForwardWithSelection(server, server.current, Model{3, 6}, 0, command, 0, 0);
    };
    server.inside = [&] { EXPECT_EQ(auravault(CmdTriggerConfig), 3); };
    EXPECT_EQ(glintrover(CmdTriggerConfig), 0);
    // The outer entry sets 0/5, the inner one 3/6 and then restores 0/5, and the outer one
    // restores the starting -1/-1.
    EXPECT_EQ(server.seen, (QStringList{"0/5", "3/6", "3/6", "0/5"}));
    EXPECT_EQ(server.current, (Model{-1, -1}));
    // Also when the call fails.
    EXPECT_THROW(glintrover(CmdSetTestValues), ETAMRIXERROR);
    // CmdSetTestValues with no buffers throws, and the selection is still restored.
    EXPECT_EQ(server.current, (Model{-1, -1}));
}

TEST(HostText, LengthPrefixedAndCut) {
    THostText text(QStringLiteral("Größe"));
    EXPECT_EQ(text.length, 5);
    // Each character takes one byte, so the length is 5 and 'ö' is stored as 0xF6.
    EXPECT_EQ(static_cast<unsigned char>(text.chars[2]), 0xF6);
    EXPECT_EQ(text.Text(), QStringLiteral("Größe"));
    text.SetText(QString(400, QLatin1Char('a')));
    EXPECT_EQ(text.length, 255);
    // Address 0 reads as an empty text, and writing to it does nothing.
    EXPECT_EQ(HostTextAt(0), QString());
    SetHostTextAt(0, QStringLiteral("nothing happens"));
    // Any 256 bytes read as a text within the buffer.
    text.length = 0xFF;
    // Even with the length byte and every char at 0xFF, reading stays inside the buffer and yields
    // 255 characters.
    std::fill(std::begin(text.chars), std::end(text.chars), '\xFF');
    EXPECT_EQ(text.Text().size(), 255);
}
}  // namespace
