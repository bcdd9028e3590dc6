#pragma once

#include "core/host_command.h"
#include "core/module.h"
#include "core/module_list.h"
#include "core/transfer_buffer.h"

#include <QString>
#include <cstdint>
#include <memory>

class TRECORDCLASS;

// TDLLSERVER: the module side. Every module is one program-wide object of a
// subclass; its entry function forwards each command to Dispatch, which keeps
// the module's three lists, moves them through the transfer buffer and calls
// the virtual operations below. Subclasses override what they need.
//
// Lists: the settings list (the module's current settings: the items of a
// settings text without the module name), the work list (scratch for incoming
// and outgoing lists) and the definitions list (the module's parameters from
// the registry, received with the initialise command; its header holds
// "<name>=<description>|<icon file>").
class TDLLSERVER {
public:
    // Initial version word: upper and lower half 256.
    static constexpr int32_t InitialVersion = 0x01000100;

    TDLLSERVER();
    virtual ~TDLLSERVER();
    TDLLSERVER(const TDLLSERVER&) = delete;
    TDLLSERVER& operator=(const TDLLSERVER&) = delete;

    // ---- virtual operations (base behaviour in the comments) -----------------
    virtual int32_t ReservedA(int32_t value);                             // 0
    // A field of the current test's patient: database service 4.
    virtual void GetSubjectField(int32_t index, QString& text);
    virtual void ReservedB(int32_t a, int32_t b);                         // nothing
    virtual int32_t Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings);  // 1
    virtual int32_t Start();                                              // ExecuteWith(0)
    virtual int32_t Stop();                                               // ExecuteWith(-1)
    virtual int32_t GetFeatureMask();                                     // 15
    virtual int32_t CheckBeforeTest(intptr_t value, intptr_t pointer);    // 1
    virtual int32_t SettingsChecksum(TMODULELIST& settings);              // the list's checksum
    virtual int32_t Query(int32_t command, intptr_t x, intptr_t y);       // 0
    // 1 when a line whose default carries no object differs (case ignored).
    virtual int32_t SettingsChanged(TMODULELIST& current, TMODULELIST& next);
    virtual int32_t Calibrate(int32_t mode, TMODULELIST& list);           // 0
    virtual int32_t HardwareStatus();                                     // 1
    virtual int32_t ShowDialog(int32_t flags, intptr_t pointer);          // 2
    // Adds "Module version" and "V<major hex>.<minor, two hex digits>"; 1.
    virtual int32_t GetInfo(TMODULELIST& list);
    virtual int32_t Initialise(TMODULELIST& definitions);                 // 1
    virtual int32_t ValidateSettings(TMODULELIST& settings, QString& message);  // 0
    virtual void Shutdown();                                              // nothing
    virtual void SetupForm(TMODULELIST& definitions);                     // nothing
    virtual void MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings);  // nothing
    virtual void FreeForm();                                              // nothing
    virtual void UpgradeSettings(TMODULELIST& settings);                  // nothing
    virtual void SettingsToForm(TMODULELIST& settings);                   // nothing
    virtual void FormToSettings(TMODULELIST& settings);                   // nothing
    virtual void DescribeSettings(int32_t mode, TMODULELIST& definitions, TMODULELIST& lines,
                                  TMODULELIST& settings);                 // nothing
    // Serves one command (see dll_server.cpp for the table).
    virtual int32_t Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y);

    // ---- state -----------------------------------------------------------------
    // The version word gets the upper half 256 and the value's low 16 bits.
    void SetVersion(int32_t value);
    int32_t GetVersion() const { return version_ & 0xFFFF; }
    int32_t VersionWord() const { return version_; }
    // When HardwareStatus is 0: 1 without doing anything; otherwise Execute
    // with a copy of the settings passed through FormToSettings.
    int32_t ExecuteWith(int32_t mode);

    const QString& ModuleName() const { return moduleName_; }
    const QString& ModuleDescription() const { return moduleDescription_; }
    const QString& ModuleIconFile() const { return moduleIconFile_; }
    intptr_t UserValue() const { return user_; }
    THostCommand HostCommand() const { return host_; }
    TTRANSFERBUFFER* Buffer() const { return buffer_.get(); }
    TMODULELIST& Settings() { return settings_; }
    TMODULELIST& Work() { return work_; }
    TMODULELIST& Definitions() { return definitions_; }

    // ---- calls into the host (nothing happens and 0 / empty comes back before
    // the initialise command has given the host command function) -------------
    // Host text: index -5 colour line, -4 description and -3 icon file of the
    // named module, 0 and up the registry's texts.
    QString GetHostString(const QString& moduleName, int32_t index);
    QString GetOwnHostString(int32_t index) { return GetHostString(moduleName_, index); }
    // True when the module exists; the list is then replaced by its parameters.
    bool GetModuleParameters(const QString& moduleName, TMODULELIST& list);
    bool GetHostOption(int32_t index);
    void SetHostOption(int32_t index, bool value);
    int32_t GetHostInteger(int32_t index);
    int32_t HardwareReady();
    int32_t ReadButtonBoxKey();
    void ButtonBoxBeep(int32_t frequency, int32_t duration);
    void ButtonBoxText(int32_t line, const QString& text);
    // Database services.
    int32_t GetCompatibleTests(TMODULELIST& list);
    int32_t ReadRecord(const QString& key, TRECORDCLASS& record);
    int32_t SaveRecord(TRECORDCLASS& record);
    // True with the matching normal in the record; false with the request
    // given back (what the stored normals lack in its comment, when told).
    bool FindMatchingNormal(TRECORDCLASS& normal);

    // The record kind a record travels with: 1 protocol, 2 test, 3 normal,
    // 4 subject, 0 other.
    static int32_t RecordKind(const TRECORDCLASS& record);

protected:
    int32_t CallHost(int32_t handle, intptr_t user, int32_t command, intptr_t x, intptr_t y);

private:
    struct BufferDeleter {
        void operator()(TTRANSFERBUFFER* buffer) const { FreeTransferBuffer(buffer); }
    };

    std::unique_ptr<TTRANSFERBUFFER, BufferDeleter> buffer_;
    int32_t version_ = InitialVersion;
    QString moduleName_;
    QString moduleDescription_;
    QString moduleIconFile_;
    intptr_t user_ = 0;
    TMODULELIST settings_;
    TMODULELIST work_;
    TMODULELIST definitions_;
    THostCommand host_ = nullptr;

    friend class TDLLSERVERSTIMULUS;
};

// The base of test-method modules; adds nothing.
class TDLLSERVERMETHOD : public TDLLSERVER {};

// The base of stimulus modules: four stimulus operations with their own
// dispatch of the positive command codes.
class TDLLSERVERSTIMULUS : public TDLLSERVER {
public:
    // Stimulus period in microseconds; 0 here.
    virtual int32_t StimulusPeriod(TMODULELIST& settings);
    // The console trigger-output value; 0 here.
    virtual int32_t TriggerConfig();
    // Kind 0 an integer; kinds 1 and 2 write a text into the THostText at
    // `pointer` (when not 0). 0 here, nothing written.
    virtual int32_t SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer);
    // The two pupil sizes of the running test (OS, OD, in mm); nothing here.
    virtual void SetTestValues(double a, double b);

    // Negative commands as TDLLSERVER; 1 to 4 the operations above; 0 and
    // above 4 reach Query, whose answer is dropped (result 0).
    int32_t Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y) override;
};

// The entry of a module served by one server object: forwards the four values
// unchanged to its dispatcher. The server must outlive the entry, e.g.
//   RegisterModuleEntry(QStringLiteral("HARDWARE"), DispatchEntry(hardwareServer));
TModuleEntry DispatchEntry(TDLLSERVER& server);
