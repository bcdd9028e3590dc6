/*
 * Implements the module side: the host reaches a TDLLSERVER through the callback from
 * DispatchEntry, and Dispatch turns each command into one of the virtual operations a module
 * overrides, moving lists in and out of the transfer buffers the host passes. Three lists hold the
 * state: definitions_ from initialise and calibrate, settings_ as the module's settings, and work_
 * as scratch for incoming and outgoing lists. Calls back into the host go through CallHost, which
 * gives 0 until the initialise command has stored the host function. TDLLSERVERSTIMULUS handles
 * the non-negative stimulus commands and hands negative ones to the base.
 */
#include "core/dll_server.h"

#include "core/database_records.h"
#include "core/host_text.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "core/touch_screen_keyboard.h"

namespace {
template <typename T>
T* Required(intptr_t argument, const char* what) {
    // A null address for an argument the command dereferences ends the call with an error naming
    // what was missing.
    if (argument == 0)
        throw ETAMRIXERROR(QStringLiteral("Module command called without its ") + QString::fromLatin1(what));
    return reinterpret_cast<T*>(argument);
}

TTRANSFERBUFFER* BufferAt(intptr_t argument) { return Required<TTRANSFERBUFFER>(argument, "transfer buffer"); }

// Keeps only the low 32 bits of a pointer-sized argument, for commands whose X or Y is a plain
// number.
int32_t Narrow(intptr_t value) { return static_cast<int32_t>(value); }
}  // namespace

TDLLSERVER::TDLLSERVER() : buffer_(AllocTransferBuffer()) {}

TDLLSERVER::~TDLLSERVER() = default;

// ---- virtual operations --------------------------------------------------------

int32_t TDLLSERVER::ReservedA(int32_t) { return 0; }

void TDLLSERVER::GetSubjectField(int32_t index, QString& text) {
    THostText field;
    // The database relay writes the field into the host text at Y; with no host stored nothing is
    // called and the text is returned as constructed.
    CallHost(DatabaseServiceHandle, 0, DbSubjectField, index, field.Address());
    text = field.Text();
}

void TDLLSERVER::ReservedB(int32_t, int32_t) {}
int32_t TDLLSERVER::Execute(int32_t, intptr_t, TMODULELIST&) { return 1; }
int32_t TDLLSERVER::Start() { return ExecuteWith(0); }
int32_t TDLLSERVER::Stop() { return ExecuteWith(-1); }
int32_t TDLLSERVER::GetFeatureMask() { return 15; }
int32_t TDLLSERVER::CheckBeforeTest(intptr_t, intptr_t) { return 1; }
int32_t TDLLSERVER::SettingsChecksum(TMODULELIST& settings) { return static_cast<int32_t>(settings.Checksum()); }
int32_t TDLLSERVER::Query(int32_t, intptr_t, intptr_t) { return 0; }

int32_t TDLLSERVER::SettingsChanged(TMODULELIST& current, TMODULELIST& next) {
    TMODULELIST defaults;
    // Only settings whose default line carries object 0 count; lines are compared by position with
    // case ignored, and the first such line that differs gives 1.
    MakeDefaults(definitions_, defaults);
    for (int i = 0; i < defaults.Count(); ++i) {
        if (defaults.Objects(i) != 0) continue;
        if (next.GetLine(i).compare(current.GetLine(i), Qt::CaseInsensitive) != 0) return 1;
    }
    return 0;
}

int32_t TDLLSERVER::Calibrate(int32_t, TMODULELIST&) { return 0; }
int32_t TDLLSERVER::HardwareStatus() { return 1; }
int32_t TDLLSERVER::ShowDialog(int32_t, intptr_t) { return 2; }

int32_t TDLLSERVER::GetInfo(TMODULELIST& list) {
    const auto word = static_cast<uint32_t>(version_);
    list.Add(QStringLiteral("Module version"));
    // The high byte of the low 16 bits in hex, then the low byte as two hex digits: a version word
    // ending 0x010A shows as V1.0A.
    list.Add(QStringLiteral("V") + QString::number((word >> 8) & 0xFF, 16).toUpper() + QLatin1Char('.') +
             QStringLiteral("%1").arg(word & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
    return 1;
}

int32_t TDLLSERVER::Initialise(TMODULELIST&) { return 1; }
int32_t TDLLSERVER::ValidateSettings(TMODULELIST&, QString&) { return 0; }
void TDLLSERVER::Shutdown() {}
void TDLLSERVER::SetupForm(TMODULELIST&) {}
void TDLLSERVER::MakeDefaults(TMODULELIST&, TMODULELIST&) {}
void TDLLSERVER::FreeForm() {}
void TDLLSERVER::UpgradeSettings(TMODULELIST&) {}
void TDLLSERVER::SettingsToForm(TMODULELIST&) {}
void TDLLSERVER::FormToSettings(TMODULELIST&) {}
void TDLLSERVER::DescribeSettings(int32_t, TMODULELIST&, TMODULELIST&, TMODULELIST&) {}

// ---- dispatch ------------------------------------------------------------------

int32_t TDLLSERVER::Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    // Recorded before dispatching so the operations reached see the user value of the current
    // call.
    user_ = user;
    switch (command) {
        case CmdSettingsChanged:
            // The proposed settings load into work_, leaving settings_ as the current ones to
            // compare against.
            work_.LoadFromBuffer(BufferAt(x));
            return SettingsChanged(settings_, work_);
        case CmdCheckBeforeTest: return CheckBeforeTest(x, y);
        case CmdGetInfo: {
            TTRANSFERBUFFER* buffer = BufferAt(y);
            work_.Clear();
            const int32_t result = GetInfo(work_);
            work_.SaveToBuffer(buffer);
            return result;
        }
        case CmdValidateSettings: {
            QString message;
            const int32_t result = ValidateSettings(settings_, message);
            SetHostTextAt(y, message);
            return result;
        }
        case CmdFeatureMask: return GetFeatureMask();
        case CmdSettingsChecksum: return SettingsChecksum(settings_);
        case CmdVersion: return version_;
        case CmdCalibrate: {
            TTRANSFERBUFFER* buffer = BufferAt(x);
            work_.LoadFromBuffer(buffer);
            // Only an answer of exactly 1 writes the calibrated list back to the host's buffer and
            // makes it the new definitions; any other answer leaves both and gives 0.
            if (Calibrate(Narrow(y), work_) != 1) return 0;
            work_.SaveToBuffer(buffer);
            definitions_.Assign(work_);
            return 1;
        }
        case CmdShutdown:
            Shutdown();
            FreeForm();
            return 0;
        case CmdInitialise: {
            TTRANSFERBUFFER* buffer = BufferAt(x);
            // The host function comes in Y and must be stored before the calls below reach back
            // into the host.
            host_ = reinterpret_cast<THostCommand>(y);
            definitions_.LoadFromBuffer(buffer);
            const QString header = definitions_.GetHeader();
            const qsizetype eq = header.indexOf(QLatin1Char('='));
            // The name is the header up to its first '=': a header of NAME=value gives NAME, and
            // one without '=' is used whole.
            moduleName_ = eq < 0 ? header : header.left(eq);
            moduleDescription_ = GetHostString(moduleName_, -4);
            moduleIconFile_ = GetHostString(moduleName_, -3);
            TouchScreenKeyboard = GetHostOption(0);
            SetPlaySounds(GetHostOption(8));
            // Initialise runs before SetupForm, both on the definitions just loaded, and
            // Initialise's answer is the command's result.
            const int32_t result = Initialise(definitions_);
            SetupForm(definitions_);
            return result;
        }
        case CmdGetSettings:
            settings_.SaveToBuffer(BufferAt(y));
            return 0;
        case CmdSetSettings: {
            TTRANSFERBUFFER* buffer = BufferAt(x);
            // A non-zero Y keeps the list only in work_; a Y of 0 replaces settings_ and lets
            // UpgradeSettings adjust it.
            if (y != 0) {
                work_.LoadFromBuffer(buffer);
            } else {
                settings_.LoadFromBuffer(buffer);
                UpgradeSettings(settings_);
            }
            return 0;
        }
        case CmdMakeDefaults:
            settings_.Clear();
            MakeDefaults(definitions_, settings_);
            return 0;
        case CmdDescribeSettings: {
            TTRANSFERBUFFER* buffer = BufferAt(y);
            work_.Clear();
            DescribeSettings(Narrow(x), definitions_, work_, settings_);
            work_.SaveToBuffer(buffer);
            return 0;
        }
        case CmdShowDialog: {
            SettingsToForm(settings_);
            const int32_t result = ShowDialog(Narrow(x), y);
            // The form is filled from settings_ before the dialog and read back only on an answer
            // of 1, so any other answer leaves settings_ as it was.
            if (result == 1) FormToSettings(settings_);
            return result;
        }
        case CmdExecute: return Execute(Narrow(x), y, settings_);
        case CmdHardwareStatus: return HardwareStatus();
        // Every command not listed above goes to Query with its arguments unchanged, and Query's
        // answer is the result.
        default: return Query(command, x, y);
    }
}

// ---- state -----------------------------------------------------------------------

void TDLLSERVER::SetVersion(int32_t value) {
    // The high 16 bits come from ModuleVersionHigh and the low 16 from value, so a value of
    // 0x1FFFF keeps only 0xFFFF.
    version_ = static_cast<int32_t>((ModuleVersionHigh << 16) | (static_cast<uint32_t>(value) & 0xFFFFu));
}

int32_t TDLLSERVER::ExecuteWith(int32_t mode) {
    // A hardware status of 0 skips the run and still reports 1.
    if (HardwareStatus() == 0) return 1;
    // The form is read into a copy, so what is shown on it reaches Execute without changing
    // settings_.
    TMODULELIST copy(settings_);
    FormToSettings(copy);
    return Execute(mode, 0, copy);
}

// ---- calls into the host -------------------------------------------------------------

int32_t TDLLSERVER::CallHost(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return host_ ? host_(handle, user, command, x, y) : 0;
}

QString TDLLSERVER::GetHostString(const QString& moduleName, int32_t index) {
    THostText text(moduleName);
    if (!host_) return QString();
    CallHost(HostServiceHandle, 0, HostGetText, index, text.Address());
    return text.Text();
}

bool TDLLSERVER::GetModuleParameters(const QString& moduleName, TMODULELIST& list) {
    THostText name(moduleName);
    buffer_->Reset();
    if (CallHost(HostServiceHandle, 0, HostModuleParameters, name.Address(),
                 reinterpret_cast<intptr_t>(buffer_.get())) == 0)
        return false;
    list.LoadFromBuffer(buffer_.get());
    return true;
}

bool TDLLSERVER::GetHostOption(int32_t index) {
    // The option index goes as the address of a local copy, while SetHostOption passes its index
    // as a plain value.
    return CallHost(HostServiceHandle, 0, HostGetOption, reinterpret_cast<intptr_t>(&index), 0) != 0;
}

void TDLLSERVER::SetHostOption(int32_t index, bool value) {
    CallHost(HostServiceHandle, 0, HostSetOption, index, value ? 1 : 0);
}

int32_t TDLLSERVER::GetHostInteger(int32_t index) {
    return CallHost(HostServiceHandle, 0, HostGetInteger, reinterpret_cast<intptr_t>(&index), 0);
}

int32_t TDLLSERVER::HardwareReady() { return CallHost(HostServiceHandle, 0, HostHardwareStatus, 0, 0); }
int32_t TDLLSERVER::ReadButtonBoxKey() { return CallHost(HostServiceHandle, 0, HostReadButtonKey, 0, 0); }

void TDLLSERVER::ButtonBoxBeep(int32_t frequency, int32_t duration) {
    CallHost(HostServiceHandle, 0, HostButtonBeep, frequency, duration);
}

void TDLLSERVER::ButtonBoxText(int32_t line, const QString& text) {
    THostText buffer(text);
    CallHost(HostServiceHandle, 0, HostButtonText, line, buffer.Address());
}

int32_t TDLLSERVER::GetCompatibleTests(TMODULELIST& list) {
    buffer_->Reset();
    const int32_t result =
        CallHost(DatabaseServiceHandle, 0, DbCompatibleTests, 0, reinterpret_cast<intptr_t>(buffer_.get()));
    list.LoadFromBuffer(buffer_.get());
    return result;
}

int32_t TDLLSERVER::ReadRecord(const QString& key, TRECORDCLASS& record) {
    THostText keyText(key);
    buffer_->Reset();
    const int32_t result = CallHost(DatabaseServiceHandle, RecordKind(record), DbReadRecord, keyText.Address(),
                                    reinterpret_cast<intptr_t>(buffer_.get()));
    // The record is loaded only for a positive answer, so a record not found leaves it as it was.
    if (result > 0) record.LoadFromBuffer(buffer_.get());
    return result;
}

int32_t TDLLSERVER::SaveRecord(TRECORDCLASS& record) {
    record.SaveToBuffer(buffer_.get());
    return CallHost(DatabaseServiceHandle, RecordKind(record), DbSaveRecord, reinterpret_cast<intptr_t>(buffer_.get()),
                    0);
}

bool TDLLSERVER::FindMatchingNormal(TRECORDCLASS& normal) {
    normal.SaveToBuffer(buffer_.get());
    const int32_t result =
        CallHost(DatabaseServiceHandle, 0, DbMatchingNormal, 0, reinterpret_cast<intptr_t>(buffer_.get()));
    // Without a match the request comes back when the database gives it
    // back (with what the stored normals lack in its comment); else it
    // stays as it was.
    if (result != 0 || buffer_->Slot(0) == TTRANSFERBUFFER::Marker) normal.LoadFromBuffer(buffer_.get());
    return result != 0;
}

// Maps a record to the kind number sent as the user value of read and save requests; a record of
// none of these classes gives RecordKindOther.
int32_t TDLLSERVER::RecordKind(const TRECORDCLASS& record) {
    // The most derived class decides: a test record is also a protocol record.
    if (dynamic_cast<const TTESTRECORD*>(&record)) return RecordKindTest;
    if (dynamic_cast<const TPROTOCOLRECORD*>(&record)) return RecordKindProtocol;
    if (dynamic_cast<const TNORMALRECORD*>(&record)) return RecordKindNormal;
    if (dynamic_cast<const TSUBJECTRECORD*>(&record)) return RecordKindSubject;
    return RecordKindOther;
}

// ---- stimulus modules ------------------------------------------------------------------

int32_t TDLLSERVERSTIMULUS::StimulusPeriod(TMODULELIST&) { return 0; }
int32_t TDLLSERVERSTIMULUS::TriggerConfig() { return 0; }
int32_t TDLLSERVERSTIMULUS::SpatialInfo(TMODULELIST&, int32_t, intptr_t) { return 0; }
void TDLLSERVERSTIMULUS::SetTestValues(double, double) {}

int32_t TDLLSERVERSTIMULUS::Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    user_ = user;
    // Negative commands are the common module commands and go to the base dispatch; only
    // non-negative ones are handled here.
    if (command < 0) return TDLLSERVER::Dispatch(user, command, x, y);
    switch (command) {
        case CmdStimulusPeriod: return StimulusPeriod(settings_);
        case CmdTriggerConfig: return TriggerConfig();
        case CmdSpatialInfo: return SpatialInfo(settings_, Narrow(x), y);
        case CmdSetTestValues:
            // Both arguments are addresses of doubles, read before the call; a null one raises the
            // error from Required.
            SetTestValues(*Required<const double>(x, "first value"), *Required<const double>(y, "second value"));
            return 0;
        default:
            // Unlike the base dispatch, Query's answer is dropped and the result is 0.
            Query(command, x, y);
            return 0;
    }
}

TModuleEntry DispatchEntry(TDLLSERVER& server) {
    // The callback holds a reference to the server, which must outlive it.
    return [&server](intptr_t user, int32_t command, intptr_t x, intptr_t y) {
        return server.Dispatch(user, command, x, y);
    };
}
