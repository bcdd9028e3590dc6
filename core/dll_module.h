#pragma once

#include "core/host_command.h"
#include "core/module_list.h"
#include "core/transfer_buffer.h"

#include <QString>
#include <cstdint>
#include <memory>

// TDLLMODULE: a caller's handle on one module. It finds the module by name,
// keeps it open for as long as it lives, and turns each module operation into
// one call of the host command function, moving settings texts and lists
// through its own transfer buffer.
//
// Settings text: the module's settings as items separated by ":", item 0 the
// module name (see SettingsStringToList in core/module_list.h).
class TDLLMODULE {
public:
    // Asks the host for the module's index (host service 4) and opens it (host
    // service 5), which runs the version check and initialise command of a
    // module's first client. Raises ETAMRIXERROR "<name> module not installed
    // (DLL not found)" for handle -1, "<name> module not OPENed" for -2,
    // "Error in initialising <name>" for other negative handles; errors of the
    // open reach the caller too.
    TDLLMODULE(const QString& moduleName, intptr_t user, THostCommand host);
    // Closes the module (host service 6); the last client's close shuts it down.
    virtual ~TDLLMODULE();
    TDLLMODULE(const TDLLMODULE&) = delete;
    TDLLMODULE& operator=(const TDLLMODULE&) = delete;

    const QString& ModuleName() const { return moduleName_; }
    int32_t Handle() const { return handle_; }
    intptr_t UserValue() const { return user_; }
    THostCommand HostCommand() const { return host_; }
    TTRANSFERBUFFER* Buffer() const { return buffer_.get(); }

    // One call of the host command function with the client's handle and user value.
    int32_t SendCommand(int32_t command, intptr_t x, intptr_t y);
    // -1: the module's status word.
    int32_t HardwareStatus();
    // -2 after setting the settings; `pointer` is the module's argument (for
    // stimulus modules a record of three 32-bit integers).
    int32_t Execute(const QString& settings, int32_t mode, intptr_t pointer);
    // -3 after setting the settings. Flags 32, or an answer other than 1, give
    // 2 and leave the text; otherwise the text becomes the module's settings and
    // the result is 1.
    int32_t ShowDialog(QString& settings, int32_t flags, intptr_t pointer);
    // -4: four lines per setting (label, value, units, style). With a reference
    // text that differs from the settings text (case ignored), groups whose
    // label is missing from the reference report or whose value differs get the
    // style "BoldItalic".
    void DescribeSettings(int32_t mode, const QString& reference, const QString& settings, TMODULELIST& lines);
    // reset 1 first sends -6 (defaults); then -8: the module name and the
    // settings lines joined by ":".
    QString GetSettings(int32_t reset);
    // -7: an empty text does nothing (0). The module keeps the items as its
    // settings when `pointer` is 0, else only in its work list. Settings of
    // another module raise ETAMRIXERROR "Module Data for ..." before anything
    // is sent.
    int32_t SetSettings(intptr_t pointer, const QString& settings);
    // -11: the list goes to the module; an answer other than 0 replaces it by
    // the module's list and gives true.
    bool Calibrate(int32_t mode, TMODULELIST& list);
    // -15 after setting the settings; a non-zero answer replaces the text by
    // the module's corrected settings and fills the message.
    int32_t ValidateSettings(QString& settings, QString& message);
    // -16: the list becomes the module's description and value lines.
    bool GetInfo(TMODULELIST& list);
    // -17.
    int32_t CheckBeforeTest(int32_t value, intptr_t pointer);
    // -18: 1 when going from the current to the new settings needs a rebuild.
    int32_t SettingsChanged(const QString& current, const QString& next);
    // Stimulus commands 1 to 4.
    int32_t StimulusPeriod(const QString& settings);
    int32_t TriggerConfig();
    // `pointer`: a THostText for the result text of kinds 1 and 2, or 0.
    int32_t SpatialInfo(const QString& settings, int32_t kind, intptr_t pointer);
    int32_t SetTestValues(double a, double b);

private:
    struct BufferDeleter {
        void operator()(TTRANSFERBUFFER* buffer) const { FreeTransferBuffer(buffer); }
    };

    THostCommand host_ = nullptr;
    std::unique_ptr<TTRANSFERBUFFER, BufferDeleter> buffer_;
    QString moduleName_;
    int32_t handle_ = -1;
    intptr_t user_ = 0;
};

// The client of a test-method module (user value 0).
class TDLLTESTMETHOD : public TDLLMODULE {
public:
    TDLLTESTMETHOD(const QString& moduleName, THostCommand host) : TDLLMODULE(moduleName, 0, host) {}
};

// The client of a stimulus module (user value 0).
class TDLLSTIMULUS : public TDLLMODULE {
public:
    TDLLSTIMULUS(const QString& moduleName, THostCommand host) : TDLLMODULE(moduleName, 0, host) {}
};
