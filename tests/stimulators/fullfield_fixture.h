#pragma once

#include "hardware/calibration_store.h"
#include "hardware/console_test_support.h"
#include "hardware/io_card.h"
#include "stimulators/fullfield/full_field_state.h"
#include "support/test_support.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

// The dialog's labels and power indicator as the module leaves them.
class RecordingDisplay : public TFullFieldDisplay {
public:
    void SetLabel(int head, TFullFieldLabel label, const QString& text) override { labels[{head, label}] = text; }
    void PaintPowerIndicator(uint32_t colour) override { paints.push_back(colour); }
    void ShowProgress(const QString& text) override { events.push_back("show " + text); }
    void SetProgressText(const QString& text) override { events.push_back("text " + text); }
    void CloseProgress() override { events.push_back("close"); }
    QString Label(int head, TFullFieldLabel label) const {
        const auto it = labels.find({head, label});
        return it == labels.end() ? QString() : it->second;
    }
    std::map<std::pair<int, TFullFieldLabel>, QString> labels;
    std::vector<uint32_t> paints;
    // Progress messages, and the message boxes when a test adds them.
    QStringList events;
};

// The tick clock, moved only by the test.
class ManualClock {
public:
    ManualClock() { SetTickSource([this] { return now; }); }
    ~ManualClock() { SetTickSource({}); }
    int64_t now = 10000;
};

constexpr int32_t kSerial1 = 101;
constexpr int32_t kSerial2 = 202;

// A head's calibration record as every test fixes it: the built-in LED
// matrices, read from a calibration file, xenon energies 4 and 8 cd.s/m2 and
// a dim red that was never measured scotopically.
inline TCalibrationRecord FixedRecord(int type, int32_t serial) {
    namespace CO = CalibrationOffset;
    TCalibrationRecord r;
    DefaultCalibration(r, type, serial);
    r.SetInt(CO::Source, 2);
    r.SetReal(CO::XenonBPhotopic + CO::XenonFactor, 4);
    r.SetReal(CO::XenonBScotopic + CO::XenonFactor, 8);
    r.SetInt(CO::TubesInstalled, 2);
    r.SetMatrix(CO::MatrixD, CO::MatrixScotopic, 0, 9999);
    return r;
}

// Full-drive photopic luminances of the fixed records (red, green, blue).
constexpr double kBrightRed = 1717, kBrightGreen = 7700, kBrightBlue = 1742;
constexpr double kDimRed = 12.163, kDimGreen = 58.013, kDimBlue = 12.55;
constexpr double kLowRed = 0.0725;

// The module's state on a console peer whose two connectors carry heads
// with fixed calibration records.
class FullFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Emulator().SetDevice(0, kHardwareGlintrover, kSerial1);
        Emulator().SetDevice(1, kHardwareGlintrover, kSerial2);
        OpenCalibrationStore();
        Store(FixedRecord(kHardwareGlintrover, kSerial1));
        Store(FixedRecord(kHardwareGlintrover, kSerial2));
        state.display = &display;
    }

    TConsoleEmulator& Emulator() { return console.peer.Emulator(); }
    static void Store(const TCalibrationRecord& r) { ConsoleCalibrations()->Store(r); }
    void Initialise(const QString& names = QString(), const QString& x = QString(), const QString& y = QString()) {
        state.InitialiseColours(names, x, y);
    }

    // Packets of one command the peer has received since packet `from`.
    std::vector<std::vector<uint32_t>> Packets(int command, size_t from = 0) const {
        std::vector<std::vector<uint32_t>> out;
        const auto& all = console.peer.Packets();
        for (size_t i = from; i < all.size(); ++i)
            if (SplitHeader(all[i][0]).command == command) out.push_back(all[i]);
        return out;
    }
    size_t PacketCount() const { return console.peer.Packets().size(); }

    ManualClock clock;
    MessageCapture messages;
    LoopbackConsole console;
    RecordingDisplay display;
    TFullFieldState state;
};
