#pragma once

#include <cstdint>

// The host command function: the one function through which clients call
// modules and modules call back into the host. Arguments X and Y carry
// integers or addresses depending on the command, so they are pointer-sized.
using THostCommand = int32_t (*)(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y);

// Handles other than module indexes.
enum : int32_t {
    HostServiceHandle = -1,      // host services (below)
    DatabaseServiceHandle = -2,  // the database services, relayed by the main screen
};

// Host services (handle -1). Texts are THostText buffers (core/host_text.h),
// indexes are addressed 32-bit integers, lists travel in transfer buffers.
enum : int32_t {
    HostGetText = 1,          // X index (-5 colours, -4 description, -3 icon file, >= 0 text), Y text in/out
    HostGetOption = 2,        // X -> index; result 0/1
    HostGetInteger = 3,       // X -> index; result the integer
    HostFindModule = 4,       // X text (module name), Y -> int32 (out: index, -1 when none)
    HostOpenModule = 5,       // X -> module index, Y user pointer
    HostCloseModule = 6,      // X -> module index
    HostHardwareStatus = 7,   // HARDWARE entry (0, -1, X, Y)
    HostReadButtonKey = 8,    // HARDWARE entry (0, 1, X, Y)
    HostButtonBeep = 9,       // HARDWARE entry (0, 0, X, Y): X frequency, Y duration
    HostPatternFile = 10,     // HARDWARE entry (0, 2, 0, Y): Y text (out)
    HostChannelCount = 11,    // HARDWARE entry (0, 3, 0, 0)
    HostModuleParameters = 12,  // X text (module name), Y transfer buffer; result 1 when found
    HostConsolePort = 13,     // HARDWARE entry (0, 4, 0, 0)
    HostSetOption = 14,       // X option index, Y value
    HostButtonText = 15,      // HARDWARE entry (0, 5, X, Y): X line, Y text
    HostSystemInfo = -16,     // Y transfer buffer
};

// Database services (handle -2); the user value carries the record kind.
enum : int32_t {
    DbCompatibleTests = 1,  // Y transfer buffer (out); result the line count
    DbReadRecord = 2,       // X text (record number), Y transfer buffer (out); result 1 when found
    DbSaveRecord = 3,       // X transfer buffer (in); result the record number, 0 when not saved
    DbSubjectField = 4,     // X field index, Y text (out)
    DbMatchingNormal = 5,   // Y transfer buffer (in and out); result 1 when a normal matched
};

// Record kinds of the database services.
enum : int32_t {
    RecordKindOther = 0,
    RecordKindProtocol = 1,
    RecordKindTest = 2,
    RecordKindNormal = 3,
    RecordKindSubject = 4,
};

// Module commands (negative codes) and stimulus commands (small positive codes).
enum : int32_t {
    CmdSettingsChanged = -18,
    CmdCheckBeforeTest = -17,
    CmdGetInfo = -16,
    CmdValidateSettings = -15,
    CmdFeatureMask = -14,
    CmdSettingsChecksum = -13,
    CmdVersion = -12,
    CmdCalibrate = -11,
    CmdShutdown = -10,
    CmdInitialise = -9,
    CmdGetSettings = -8,
    CmdSetSettings = -7,
    CmdMakeDefaults = -6,
    CmdDescribeSettings = -4,
    CmdShowDialog = -3,
    CmdExecute = -2,
    CmdHardwareStatus = -1,
    CmdStimulusPeriod = 1,
    CmdTriggerConfig = 2,
    CmdSpatialInfo = 3,
    CmdSetTestValues = 4,
};

// The module version word: its upper 16 bits must be 256.
constexpr uint32_t ModuleVersionHigh = 0x100;

// The program's host command function, reaching the program-wide registry
// (TGlobal::Instance()):
// - handle 0 or more: the module at that index (a bad index raises
//   ETAMRIXERROR); its entry's result. A module without an entry function
//   raises ETAMRIXERROR: its commands are never taken as host services.
// - handle -1: the host services above; other commands give 0.
// - handle -2: the registry's database callback, 0 when none is installed.
// - other handles: 0.
int32_t GLOBALCommand(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y);
