// The hardware module's part of the start-up: stimulator calibrations from
// the module parameters and from the calibration files of the program folder.
#include "hardware/hardware_module.h"

#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/calibration_record.h"
#include "hardware/io_card.h"

namespace {
constexpr int kWarning = 48;
constexpr int32_t kSourceSettings = 1;
constexpr int32_t kSourceFile = 2;
}  // namespace

void TDLLHARDWARE::ParseModuleCalibrations() {
    const struct {
        const char* module;
        int type;
    } sources[] = {{"GLINTROVER1HARDWARE", kHardwareGlintrover},
                   {"GLINTROVER2HARDWARE", kHardwareGlintrover},
                   {"QVTPATTERNHARDWARE", kHardwarePattern}};
    for (const auto& source : sources) {
        TMODULELIST parameters;
        if (!GetModuleParameters(QString::fromLatin1(source.module), parameters)) continue;
        // Bad values in one module's settings cost that calibration only.
        try {
            TCalibrationRecord record;
            if (card_->ParseCalibration(record, source.type, kSourceSettings, parameters))
                card_->StoreCalibration(0, record);
        } catch (const ETAMRIXERROR& e) {
            ShowMessageBox(QString(),
                           QStringLiteral("%1 (settings of %2)").arg(e.Message(), QLatin1String(source.module)),
                           kWarning);
        }
    }
}

void TDLLHARDWARE::LoadStimulatorCalibrations(const QString& moduleName, const QString& prefix, int type) {
    TMODULELIST parameters;
    if (!GetModuleParameters(moduleName, parameters)) return;
    TMODULELIST serials;
    parameters.GetValueItemsInto(QStringLiteral("Serial Number"), serials);
    if (serials.Count() <= 1) return;

    const QString folder = GetOwnHostString(3);
    const QString hardware = HardwareName(type);
    for (int i = 0; i < serials.Count() - 1; ++i) {
        const QString item = serials.Strings(i);
        if (item == QLatin1String("0")) continue;
        // Only a serial number of digits names a file; anything else finds none.
        QString name;
        try {
            name = CalibrationFileName(prefix, item);
        } catch (const ETAMRIXERROR&) {
            name.clear();
        }
        bool read = false;
        // The first section of the file that is there but gives no serial
        // number above 0.
        QString unnumbered;
        TCalibrationRecord record;
        if (!name.isEmpty()) {
            // A file that cannot be read, holds a value that is not a number
            // as written, or whose name several files match only by case, is
            // reported and skipped; the other files still load.
            try {
                const THeadCalibrationFile found =
                    ReadHeadCalibrationFile(record, type, FindFileInFolder(folder, name), kSourceFile);
                read = found.read;
                if (!read) unnumbered = found.section;
            } catch (const ETAMRIXERROR& e) {
                ShowMessageBox(QString(), e.Message(), kWarning);
                continue;
            }
        } else {
            name = prefix + item + QStringLiteral(".CAL");
        }
        if (!read && !unnumbered.isEmpty()) {
            ShowMessageBox(QString(),
                           QStringLiteral("%1 gives no serial number above 0 in its [%2] section")
                               .arg(name, unnumbered),
                           kWarning);
            continue;
        }
        if (!read) {
            ShowMessageBox(QString(),
                           QStringLiteral("Unable to find the calibration file %1 for hardware %2, serial number %3")
                               .arg(name, hardware, item),
                           kWarning);
            continue;
        }
        const int32_t serial = TextToIntDef(item, 0);
        if (record.Serial() != serial) {
            ShowMessageBox(QString(),
                           QStringLiteral("Serial number (%1) in calibration file %2 does not match filename serial "
                                          "number (%3). Defaulting to filename serial number")
                               .arg(record.Serial())
                               .arg(name)
                               .arg(serial),
                           kWarning);
            record.SetSerial(serial);
        }
        card_->StoreCalibration(0, record);
    }
}
