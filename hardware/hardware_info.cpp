// The hardware module's lines for the module information screen.
#include "hardware/hardware_module.h"

#include "core/message_hook.h"
#include "core/tamrix_error.h"
#include "hardware/button_box.h"
#include "hardware/calibration_record.h"
#include "hardware/io_card.h"

#include <exception>

namespace {
constexpr int kWarning = 48;

// 318 reads "V3.18".
QString DeviceVersionText(int32_t f) {
    // Two digits after the point only: 1205 gives "V12.05".
    return QStringLiteral("V%1.%2%3").arg(f / 100).arg((f % 100) / 10).arg(f % 10);
}
}  // namespace

int32_t TDLLHARDWARE::GetInfo(TMODULELIST& list) {
    // The base server's lines come first; the hardware lines are appended after them.
    TDLLSERVER::GetInfo(list);
    try {
        const int32_t status = HardwareStatus();
        list.Add(QStringLiteral("Acquisition system"));
        if ((status & 64) != 0) {
            list.Add(QStringLiteral("Enabled"));
            if (card_) {
                // A status request that waits comes first, so the versions and 5 V values below
                // come from a fresh answer.
                card_->RequestStatus(true);
                list.Add(QStringLiteral("   Firmware version"));
                list.Add(DeviceVersionText(card_->GetDeviceVersion(3)));
                list.Add(QStringLiteral("   Amplifier version"));
                list.Add(DeviceVersionText(card_->GetDeviceVersion(4)));
                list.Add(QStringLiteral("5V Reading"));
                list.Add(QString::number(card_->GetIndexedParam(-2, 19)));
                list.Add(QStringLiteral("5V Compensated"));
                list.Add(QString::number(card_->GetIndexedParam(-1, 19)));
            }
        } else {
            list.Add(QStringLiteral("Disabled"));
        }

        for (int slot = 0; slot < 2; ++slot) {
            list.Add(QStringLiteral("Stimulator %1").arg(slot + 1));
            // Without a card both stimulator slots read Disabled.
            const int32_t type = card_ ? card_->GetStimulatorType(slot) : 0;
            list.Add(type == 0 ? QStringLiteral("Disabled") : HardwareName(type));
        }

        list.Add(QStringLiteral("VSG Pattern stimulator"));
        list.Add((status & 128) != 0 ? QStringLiteral("VSG2/x") : QStringLiteral("Disabled"));

        list.Add(QStringLiteral("Button box"));
        // Needs status bit 2, which follows buttonBoxEnabled_, and an opened box object.
        if ((status & 4) != 0 && buttonBox_) {
            list.Add(QStringLiteral("Enabled"));
            list.Add(QStringLiteral("Type"));
            if (auto* mwx = dynamic_cast<TMWX*>(buttonBox_.get())) {
                list.Add(QStringLiteral("MWX") + QString::number(mwx->MWXGetInfo(2)));
                const int v = mwx->MWXGetInfo(3);
                list.Add(QStringLiteral("Version"));
                // The high nibble is the major number and the low nibble, taken mod 10, the minor:
                // 35 (0x23) gives "V2.3".
                list.Add(QStringLiteral("V%1.%2").arg(v / 16).arg((v % 16) % 10));
                list.Add(QStringLiteral("Serial Number"));
                list.Add(QString::number(mwx->MWXGetInfo(1)));
            } else {
                list.Add(QStringLiteral("RQ1"));
            }
            // A read of 0 or less keeps the previous code, so the screen shows the last key seen.
            const int key = buttonBox_->ReadKey();
            if (key > 0) lastKeyCode_ = key;
            list.Add(QStringLiteral("Key code"));
            list.Add(QString::number(lastKeyCode_));
        } else {
            list.Add(QStringLiteral("Disabled"));
        }
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
        return 0;
    } catch (const EComPort& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
        return 0;
    } catch (const std::exception& e) {
        ShowMessageBox(QString(), QString::fromLocal8Bit(e.what()), kWarning);
        return 0;
    }
    return 1;
}
