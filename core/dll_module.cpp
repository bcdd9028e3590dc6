/*
 * Implements the caller side of a module: each operation writes settings or a list into the
 * object's own transfer buffer, then makes one host command call with the handle found at
 * construction and the fixed user value, and reads any answer back from the same buffer. Many
 * operations first send the settings text, so the module acts on the settings given; the one
 * buffer is reused by every call and its content belongs to the last one.
 */
#include "core/dll_module.h"

#include "core/conversions.h"
#include "core/host_text.h"
#include "core/tamrix_error.h"

#include <QDebug>

TDLLMODULE::TDLLMODULE(const QString& moduleName, intptr_t user, THostCommand host)
    : host_(host), buffer_(AllocTransferBuffer()), moduleName_(moduleName), user_(user) {
    if (!host_) throw ETAMRIXERROR(QStringLiteral("Error in initialising ") + moduleName_);
    THostText name(moduleName_);
    // Starts negative so a host that never writes the index is taken as not installed.
    int32_t handle = -1;
    host_(HostServiceHandle, 0, HostFindModule, name.Address(), reinterpret_cast<intptr_t>(&handle));
    if (handle < 0) {
        if (handle == -1) throw ETAMRIXERROR(moduleName_ + QStringLiteral(" module not installed (DLL not found)"));
        if (handle == -2) throw ETAMRIXERROR(moduleName_ + QStringLiteral(" module not OPENed"));
        throw ETAMRIXERROR(QStringLiteral("Error in initialising ") + moduleName_);
    }
    handle_ = handle;
    // The open receives the address of handle_ itself rather than of a copy.
    host_(HostServiceHandle, 0, HostOpenModule, reinterpret_cast<intptr_t>(&handle_), 0);
}

TDLLMODULE::~TDLLMODULE() {
    try {
        // A local copy goes to the close; its failures are only logged so that destroying a client
        // never throws.
        int32_t handle = handle_;
        host_(HostServiceHandle, 0, HostCloseModule, reinterpret_cast<intptr_t>(&handle), 0);
    } catch (const ETAMRIXERROR& e) {
        qWarning().noquote() << "Closing module" << moduleName_ << "failed:" << e.Message();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Closing module" << moduleName_ << "failed:" << e.what();
    }
}

int32_t TDLLMODULE::SendCommand(int32_t command, intptr_t x, intptr_t y) { return host_(handle_, user_, command, x, y); }

int32_t TDLLMODULE::HardwareStatus() { return SendCommand(CmdHardwareStatus, 0, 0); }

int32_t TDLLMODULE::Execute(const QString& settings, int32_t mode, intptr_t pointer) {
    SetSettings(0, settings);
    return SendCommand(CmdExecute, mode, pointer);
}

int32_t TDLLMODULE::ShowDialog(QString& settings, int32_t flags, intptr_t pointer) {
    SetSettings(0, settings);
    const int32_t result = SendCommand(CmdShowDialog, flags, pointer);
    // Flags 32 gives 2 even after the dialog ran, so the caller keeps its text; only an answer of
    // exactly 1 reads the edited settings back.
    if (flags == 32 || result != 1) return 2;
    settings = GetSettings(0);
    return 1;
}

void TDLLMODULE::DescribeSettings(int32_t mode, const QString& reference, const QString& settings,
                                  TMODULELIST& lines) {
    TMODULELIST scratch;
    // Comparing is skipped for an empty reference or one equal to the settings apart from case, so
    // then no line gets marked.
    const bool compare = !reference.isEmpty() && reference.compare(settings, Qt::CaseInsensitive) != 0;
    if (compare) {
        // The reference report is taken first so the module is left holding `settings`, the one
        // sent last.
        SetSettings(0, reference);
        buffer_->Reset();
        SendCommand(CmdDescribeSettings, mode, reinterpret_cast<intptr_t>(buffer_.get()));
        scratch.LoadFromBuffer(buffer_.get());
    }
    SetSettings(0, settings);
    buffer_->Reset();
    SendCommand(CmdDescribeSettings, mode, reinterpret_cast<intptr_t>(buffer_.get()));
    lines.LoadFromBuffer(buffer_.get());
    if (!compare) return;
    // Walks whole groups of four; the label is searched anywhere in the reference report and its
    // value is the line after it, so settings in another order still match.
    for (int i = 0; i + 3 < lines.Count(); i += 4) {
        const int found = scratch.IndexOf(lines.Strings(i));
        if (found < 0 || scratch.GetLine(found + 1).compare(lines.Strings(i + 1), Qt::CaseInsensitive) != 0)
            lines.Put(i + 3, QStringLiteral("BoldItalic"));
    }
}

QString TDLLMODULE::GetSettings(int32_t reset) {
    if (reset == 1) SendCommand(CmdMakeDefaults, 0, 0);
    buffer_->Reset();
    SendCommand(CmdGetSettings, 0, reinterpret_cast<intptr_t>(buffer_.get()));
    TMODULELIST list;
    list.LoadFromBuffer(buffer_.get());
    return SettingsListToString(moduleName_, list);
}

int32_t TDLLMODULE::SetSettings(intptr_t pointer, const QString& settings) {
    TMODULELIST list;
    // A text that does not convert sends nothing and gives 0.
    if (!SettingsStringToList(moduleName_, settings, list)) return 0;
    list.SaveToBuffer(buffer_.get());
    return SendCommand(CmdSetSettings, reinterpret_cast<intptr_t>(buffer_.get()), pointer);
}

bool TDLLMODULE::Calibrate(int32_t mode, TMODULELIST& list) {
    list.SaveToBuffer(buffer_.get());
    const int32_t result = SendCommand(CmdCalibrate, reinterpret_cast<intptr_t>(buffer_.get()), mode);
    if (result == 0) return false;
    list.LoadFromBuffer(buffer_.get());
    return true;
}

int32_t TDLLMODULE::ValidateSettings(QString& settings, QString& message) {
    SetSettings(0, settings);
    THostText text;
    // The module writes its message into the host text whose address goes as Y.
    const int32_t result = SendCommand(CmdValidateSettings, 0, text.Address());
    if (result != 0) {
        settings = GetSettings(0);
        message = text.Text();
    } else {
        message.clear();
    }
    return result;
}

bool TDLLMODULE::GetInfo(TMODULELIST& list) {
    buffer_->Reset();
    const int32_t result = SendCommand(CmdGetInfo, 0, reinterpret_cast<intptr_t>(buffer_.get()));
    list.LoadFromBuffer(buffer_.get());
    return result != 0;
}

int32_t TDLLMODULE::CheckBeforeTest(int32_t value, intptr_t pointer) {
    return SendCommand(CmdCheckBeforeTest, value, pointer);
}

int32_t TDLLMODULE::SettingsChanged(const QString& current, const QString& next) {
    SetSettings(0, current);
    QStringList items;
    // The next settings go over as a bare item list: a leading item equal to the module name, case
    // ignored, is dropped first.
    SplitText(next, QLatin1Char(':'), items);
    if (!items.isEmpty() && items.first().compare(moduleName_, Qt::CaseInsensitive) == 0) items.removeFirst();
    TMODULELIST list;
    list.SetStrings(items);
    list.SaveToBuffer(buffer_.get());
    return SendCommand(CmdSettingsChanged, reinterpret_cast<intptr_t>(buffer_.get()), 0);
}

int32_t TDLLMODULE::StimulusPeriod(const QString& settings) {
    SetSettings(0, settings);
    return SendCommand(CmdStimulusPeriod, 0, 0);
}

int32_t TDLLMODULE::TriggerConfig() { return SendCommand(CmdTriggerConfig, 0, 0); }

int32_t TDLLMODULE::SpatialInfo(const QString& settings, int32_t kind, intptr_t pointer) {
    SetSettings(0, settings);
    return SendCommand(CmdSpatialInfo, kind, pointer);
}

int32_t TDLLMODULE::SetTestValues(double a, double b) {
    // The module gets the addresses of the two parameters, valid only while this call runs.
    return SendCommand(CmdSetTestValues, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b));
}
