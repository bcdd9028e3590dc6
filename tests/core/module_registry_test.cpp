/*
 * Tests the module registry, driving it mostly through GLOBALCommand as a loaded module would. The
 * entry table binds functions to a fixed set of names, matched without regard to case. Registry
 * modules count their opens: the first open checks the version and initialises, and the last close
 * shuts the module down. Host-service commands read texts, options and module parameters from the
 * registry, and hardware and database commands are forwarded to the hardware entry or the
 * installed callback. The fixture's method.log, hardwareLog and messages record what reached each
 * side, and several tests clear them before acting.
 */
#include "module_fixture.h"

#include "core/tamrix_error.h"
#include "core/transfer_buffer.h"

#include <memory>

namespace {
// Address arguments travel in the intptr_t parameters x and y, and both default to 0, so commands
// that need no arguments can omit them.
int32_t Host(int32_t command, intptr_t x = 0, intptr_t y = 0) {
    return GLOBALCommand(HostServiceHandle, 0, command, x, y);
}

intptr_t Address(const void* p) { return reinterpret_cast<intptr_t>(p); }

// The table holds 19 fixed names. A lookup finds a function only after RegisterModuleEntry has put
// one in that name's slot, whatever the case used to register or find it.
TEST(ModuleEntryTable, OnlyTheProgramsNamesBind) {
    ClearModuleEntries();
    EXPECT_EQ(ModuleEntryNames().size(), 19);
    // The entry returns the command it receives, so calling it with -12 and getting -12 back
    // proves this exact function was bound.
    const TModuleEntry entry = [](intptr_t, int32_t command, intptr_t, intptr_t) { return command; };
    EXPECT_FALSE(RegisterModuleEntry(QStringLiteral("MYLIB"), entry)) << "a name outside the table never binds";
    EXPECT_FALSE(FindModuleEntry(QStringLiteral("MYLIB")));
    EXPECT_FALSE(FindModuleEntry(QStringLiteral("GLINTROVER2HARDWARE"))) << "an empty slot binds nothing";
    EXPECT_TRUE(RegisterModuleEntry(QStringLiteral("glintrover2hardware"), entry));
    ASSERT_TRUE(FindModuleEntry(QStringLiteral("GlintRover2Hardware")));
    EXPECT_EQ(FindModuleEntry(QStringLiteral("GLINTROVER2HARDWARE"))(0, -12, 0, 0), -12);
    EXPECT_FALSE(FindModuleEntry(QStringLiteral("GLINTROVER"))) << "each name has its own slot";
    ClearModuleEntries();
    EXPECT_FALSE(FindModuleEntry(QStringLiteral("GLINTROVER2HARDWARE")));
}

using ModuleRegistryTest = ModuleFrameworkTest;

TEST_F(ModuleRegistryTest, FirstOpenChecksVersionAndInitialisesLastCloseShutsDown) {
    // The INTERNAL hardware module was opened by the load: initialised, no version check.
    EXPECT_EQ(Module("HARDWARE")->OpenCount(), 1);
    ASSERT_EQ(hardwareLog.size(), 1);
    // A hardware log line lists the entry's first two arguments and then x and y. Loading the
    // registry sent -9, and a reload sends -10 first and then -9 again.
    EXPECT_TRUE(hardwareLog[0].startsWith(QStringLiteral("0 -9 ")));

    TModule* vep = Module("VEPERG");
    EXPECT_EQ(vep->OpenCount(), 0) << "DYNAMIC modules wait for their first client";
    int32_t index = Index("VEPERG");
    // Only the first opener's y value (1234) travels with the initialise command. The second open
    // with 5678 just raises the count to 2.
    Host(HostOpenModule, Address(&index), 1234);
    Host(HostOpenModule, Address(&index), 5678);
    EXPECT_EQ(vep->OpenCount(), 2);
    EXPECT_EQ(vep->Version(), TDLLSERVER::InitialVersion);
    EXPECT_EQ(method.log, (QStringList{"Initialise VEPERG=VEP and ERG tests|vep.ico", "SetupForm"}));
    EXPECT_EQ(method.UserValue(), 1234) << "the first opener's user pointer goes with the initialise command";
    EXPECT_EQ(method.HostCommand(), &GLOBALCommand);
    EXPECT_EQ(method.Definitions().Strings(0), QStringLiteral("Notes Template File=notes.txt|PRN:0:80:0:0:0:0"));
    EXPECT_EQ(method.ModuleName(), QStringLiteral("VEPERG"));

    method.log.clear();
    // Closing takes the count from 2 to 1, so nothing is shut down until the next close reaches 0.
    Host(HostCloseModule, Address(&index));
    EXPECT_TRUE(method.log.isEmpty());
    Host(HostCloseModule, Address(&index));
    EXPECT_EQ(method.log, (QStringList{"Shutdown", "FreeForm"}));
    // A close too many changes nothing.
    Host(HostCloseModule, Address(&index));
    EXPECT_EQ(vep->OpenCount(), 0);
    EXPECT_EQ(method.log.size(), 2);
    // Open again: a fresh version check and initialise.
    method.log.clear();
    Host(HostOpenModule, Address(&index), 0);
    EXPECT_EQ(method.log.first(), QStringLiteral("Initialise VEPERG=VEP and ERG tests|vep.ico"));
    // A reload shuts every open module down and opens the INTERNAL and STATIC
    // ones again: the same server is initialised afresh.
    hardwareLog.clear();
    method.log.clear();
    registry->Reload();
    ASSERT_EQ(hardwareLog.size(), 2);
    EXPECT_EQ(hardwareLog[0], QStringLiteral("0 -10 0 0"));
    EXPECT_TRUE(hardwareLog[1].startsWith(QStringLiteral("0 -9 ")));
    EXPECT_EQ(method.log, (QStringList{"Shutdown", "FreeForm"}));
    // The registry's end closes every module once.
    index = Index("VEPERG");
    Host(HostOpenModule, Address(&index), 0);
    method.log.clear();
    // Destroying the registry closes VEPERG, which was opened once after the reload, so Shutdown
    // and FreeForm appear exactly once.
    registry.reset();
    EXPECT_EQ(method.log, (QStringList{"Shutdown", "FreeForm"}));
}

// Only the upper 16 bits are compared. 0x0100FFFF and 0x01000000 both have 0x0100 there and pass.
// 0x01010100 (0x0101) and 0x00000100 (0x0000) fail, whatever their lower halves.
TEST_F(ModuleRegistryTest, VersionCheckLooksAtTheUpperHalfOnly) {
    struct Case {
        uint32_t word;
        bool passes;
    };
    for (const Case& c : {Case{0x0100FFFFu, true}, Case{0x01000000u, true}, Case{0x01010100u, false},
                          Case{0x00000100u, false}}) {
        SCOPED_TRACE(c.word);
        method.log.clear();
        messages.clear();
        // The fixture's module reports methodVersion as its version, so each case changes only the
        // word under test.
        methodVersion = static_cast<int32_t>(c.word);
        TModule* vep = Module("VEPERG");
        if (c.passes) {
            registry->OpenModule(vep);
            EXPECT_EQ(vep->OpenCount(), 1);
            EXPECT_EQ(static_cast<uint32_t>(vep->Version()), c.word);
            registry->CloseModule(vep);
        } else {
            try {
                registry->OpenModule(vep);
                ADD_FAILURE() << "no version error";
            } catch (const ETAMRIXERROR& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Module VEPERG in library TXVEP.DLL version is out of date"));
            }
            EXPECT_EQ(vep->OpenCount(), 0);
            EXPECT_TRUE(method.log.isEmpty()) << "no initialise after a failed version check";
            // After a failed open the count is 0, and closing again must leave it at 0 without
            // sending Shutdown.
            registry->CloseModule(vep);
            EXPECT_EQ(vep->OpenCount(), 0);
            EXPECT_TRUE(method.log.isEmpty());
        }
    }
}

TEST_F(ModuleRegistryTest, ModulesWithoutEntryAreNeverServedAsHostServices) {
    // No load mode: counts as bound, is never opened, has no entry.
    EXPECT_TRUE(registry->CheckModule(QStringLiteral("plain")));
    TModule* plain = Module("PLAIN");
    registry->OpenModule(plain);
    EXPECT_EQ(plain->OpenCount(), 0);
    THostText text(QStringLiteral("VEPERG"));
    // The buffer still holds "VEPERG" afterwards, which shows that HostGetText was not forwarded
    // to the host services through a module that has no entry.
    EXPECT_THROW(GLOBALCommand(Index("PLAIN"), 0, HostGetText, -4, text.Address()), ETAMRIXERROR);
    EXPECT_EQ(text.Text(), QStringLiteral("VEPERG")) << "the command must not reach the host services";

    // A name outside the binding: not available, never opened, errors.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(registry->CheckModule(QStringLiteral("UNBOUND")));
    EXPECT_FALSE(registry->CheckModule(QStringLiteral("NOSUCH")));
    // Each failed CheckModule adds one message, in call order, naming the module and code 48.
    EXPECT_EQ(messages, (QStringList{
                            "MODULE UNBOUND is not enabled or registered with the current program (48)",
                            "MODULE NOSUCH is not enabled or registered with the current program (48)",
                        }));
    TModule* unbound = Module("UNBOUND");
    registry->OpenModule(unbound);
    registry->CloseModule(unbound);
    EXPECT_EQ(unbound->OpenCount(), 0);
    try {
        GLOBALCommand(Index("UNBOUND"), 0, CmdHardwareStatus, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("UNBOUND")));
    }
    // ModuleCount is one past the last valid index, so it throws like any other unusable handle.
    EXPECT_THROW(GLOBALCommand(registry->ModuleCount(), 0, CmdHardwareStatus, 0, 0), ETAMRIXERROR);
}

TEST_F(ModuleRegistryTest, HostServicesReadTheRegistry) {
    struct TextCase {
        intptr_t index;
        const char* in;
        QString out;
    };
    const QString defaultFile = registry->GetString(8);
    // Indices -4 and -3 take a module name from the buffer and replace it with that module's
    // description or icon, or with an empty text when the name is unknown. The lookup ignores
    // case, as "vePerg" shows. An index outside the table, such as 99, also gives an empty text,
    // and every call returns 0.
    for (const TextCase& c : {TextCase{-5, "", "System Colors=255|65280|SRN:0:30:0:0:0:0"},
                              TextCase{-4, "vePerg", "VEP and ERG tests"}, TextCase{-4, "NOSUCH", ""},
                              TextCase{-3, "VEPERG", "vep.ico"}, TextCase{-3, "NOSUCH", ""},
                              TextCase{0, "", "Dr Brown"}, TextCase{8, "", defaultFile}, TextCase{99, "x", ""}}) {
        SCOPED_TRACE(c.index);
        THostText text{QString::fromLatin1(c.in)};
        EXPECT_EQ(Host(HostGetText, c.index, text.Address()), 0);
        EXPECT_EQ(text.Text(), c.out);
    }
    EXPECT_TRUE(defaultFile.endsWith(QStringLiteral("TAMRIX.INI")));

    int32_t index = 0;
    // HostGetOption and HostGetInteger read the index through a pointer in x and give the value as
    // their result. HostSetOption instead takes the index itself in x and the value in y.
    EXPECT_EQ(Host(HostGetOption, Address(&index)), 1) << "Touch Screen";
    index = 5;
    EXPECT_EQ(Host(HostGetInteger, Address(&index)), 1) << "Serial Number 2049";
    index = 9;
    EXPECT_EQ(Host(HostGetOption, Address(&index)), 0);
    Host(HostSetOption, 9, 1);
    EXPECT_EQ(Host(HostGetOption, Address(&index)), 1);
    // With x left at 0 there is no index to read, and the command throws.
    EXPECT_THROW(Host(HostGetOption), ETAMRIXERROR) << "no index given";

    THostText name(QStringLiteral("extouttrig"));
    int32_t handle = 77;
    // The found index is written through y, and -1 is written when no module has the name. Case
    // does not matter.
    Host(HostFindModule, name.Address(), Address(&handle));
    EXPECT_EQ(handle, Index("EXTOUTTRIG"));
    name.SetText(QStringLiteral("NOSUCH"));
    Host(HostFindModule, name.Address(), Address(&handle));
    EXPECT_EQ(handle, -1);

    // The buffer comes from AllocTransferBuffer and must go back through FreeTransferBuffer, which
    // the unique_ptr deleter does.
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), &FreeTransferBuffer);
    // For an unknown module the result is 0 and the buffer is left as it was. For a known one the
    // result is 1, and the buffer holds a header line followed by its parameter lines.
    EXPECT_EQ(Host(HostModuleParameters, name.Address(), Address(buffer.get())), 0);
    EXPECT_EQ(buffer->Slot(0), 0) << "untouched for an unknown module";
    name.SetText(QStringLiteral("HARDWARE"));
    EXPECT_EQ(Host(HostModuleParameters, name.Address(), Address(buffer.get())), 1);
    TMODULELIST list;
    list.LoadFromBuffer(buffer.get());
    EXPECT_EQ(list.ToStringList(), QStringList{"Port=672|IRN:0:5:0:0:1000:1"});
    EXPECT_EQ(list.GetHeader(), QStringLiteral("HARDWARE=Hardware|"));

    EXPECT_EQ(Host(HostSystemInfo, 0, Address(buffer.get())), 0);
    list.LoadFromBuffer(buffer.get());
    EXPECT_EQ(list.GetLine(0), QStringLiteral("Tamrix Version"));

    EXPECT_EQ(Host(99, 1, 2), 0);
    // Unknown commands and unknown handles both answer 0 rather than throwing.
    EXPECT_EQ(GLOBALCommand(-3, 0, HostGetOption, Address(&index), 0), 0) << "unknown handles give 0";
}

TEST_F(ModuleRegistryTest, HardwareShortcutsForwardToTheHardwareEntry) {
    hardwareLog.clear();
    THostText text;
    EXPECT_EQ(Host(HostHardwareStatus, 3, 4), 99);
    EXPECT_EQ(Host(HostReadButtonKey, 5, 6), 101);
    EXPECT_EQ(Host(HostButtonBeep, 440, 50), 0);
    EXPECT_EQ(Host(HostPatternFile, 9, text.Address()), 0);
    EXPECT_EQ(text.Text(), QStringLiteral("PATTERN.CFG"));
    EXPECT_EQ(Host(HostChannelCount, 1, 1), 103);
    EXPECT_EQ(Host(HostConsolePort, 1, 1), 104);
    EXPECT_EQ(Host(HostButtonText, 2, 8), 0);
    const QString y = QString::number(text.Address());
    // The log shows the mapping. HostHardwareStatus sends -1 with x and y, and HostReadButtonKey
    // sends 1 and HostButtonBeep 0, also with both. HostPatternFile sends 2 with x set to 0 and y
    // as the text address. HostChannelCount and HostConsolePort send 3 and 4 with both arguments
    // zeroed, and HostButtonText sends 5 with both passed through.
    EXPECT_EQ(hardwareLog, (QStringList{"0 -1 3 4", "0 1 5 6", "0 0 440 50", "0 2 0 " + y, "0 3 0 0", "0 4 0 0",
                                        "0 5 2 8"}));
    // Without a hardware entry the shortcuts answer 0.
    ClearModuleEntries();
    // After ClearModuleEntries, BindEntry leaves the hardware module with no entry to forward to.
    Module("HARDWARE")->BindEntry();
    EXPECT_EQ(Host(HostHardwareStatus), 0);
}

TEST_F(ModuleRegistryTest, DatabaseServicesGoThroughTheInstalledCallback) {
    THostText text;
    // Before SetDatabaseCallback there is no callback to call, so the command answers 0.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, DbSubjectField, 0, text.Address()), 0)
        << "no callback installed yet";
    RecordingDatabase database;
    registry->SetDatabaseCallback(MakeDatabaseCallback(database));
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, DbSubjectField, 0, text.Address()), 0);
    EXPECT_EQ(text.Text(), QString(255, QLatin1Char('x'))) << "texts are cut to 255 characters";
    // Command 9 answers 0 without reaching the database, and DbCompatibleTests throws. As a result
    // the log holds only the subject-field call.
    EXPECT_EQ(GLOBALCommand(DatabaseServiceHandle, 0, 9, 0, 0), 0);
    EXPECT_THROW(GLOBALCommand(DatabaseServiceHandle, 0, DbCompatibleTests, 0, 0), ETAMRIXERROR);
    EXPECT_EQ(database.log, QStringList{"field 0"});
}
}  // namespace
