#pragma once

// The calibration screens on a simulated station: the USB console on a
// link to the station (a Glintrover head on connector 1, the dome on
// connector 2), the IL1700 reading the heads' light on COM2, a program
// folder for the saved files, and a tick clock that moves on with every
// look once the meter has answered, so that the screens' waits pass
// quickly.

#include "../touchkit/touch_test_support.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "hardware/calibration_store.h"
#include "hardware/com_port_names.h"
#include "hardware/console_routines.h"
#include "hardware/console_unit.h"
#include "hardware/io_card.h"
#include "hardware/usb_card.h"
#include "simulators/simulated_station.h"
#include "stimulators/calibration/calibration_data.h"
#include "stimulators/calibration/calibration_run.h"
#include "stimulators/calibration/il1700_form.h"
#include "support/test_support.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A station whose heads never end a flash sequence (every sequence runs
// until it is stopped).
class EndlessStation : public TSimulatedStation {
public:
    bool endless = false;
    int HandleCommand(const uint32_t* packet, int words, std::vector<uint32_t>& reply) override {
        if (endless && SplitHeader(packet[0]).command == kCmdFlash && words > 11) {
            std::vector<uint32_t> copy(packet, packet + words);
            copy[11] = 0;
            return TSimulatedStation::HandleCommand(copy.data(), words, reply);
        }
        return TSimulatedStation::HandleCommand(packet, words, reply);
    }
};

class CalibrationStationTest : public ::testing::Test {
protected:
    struct Box {
        QString caption, text;
        int flags;
    };

    void SetUp() override {
        InitTouchKit();
        // The meter answers before the clock moves on.
        SetTickSource([this] {
            if (!station.ServePhotometer(now) && !station.PhotometerBusy()) now += step;
            return now;
        });
        SetNowSource([] { return 46000.5; });
        SetProgramFolder(folder.Path());
        SetMessageHandler([this](const QString& caption, const QString& text, int flags) {
            boxes.push_back({caption, text, flags});
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            // OK to the run's question, No to saving.
            return (flags & 0xF) == 3 ? 7 : 1;
        });
        meterAttached = station.AttachLightMeter(QStringLiteral("COM2"));
        auto* card = new TUSBCARD(station.CreateLink());
        card->OpenDevice();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
        OpenCalibrationStore();
    }

    void TearDown() override {
        CloseIOCard();
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetNowSource({});
        SetTickSource({});
    }

    // Changes to the light while the meter may be reading.
    template <typename F>
    void Light(F&& change) {
        change(station.MeterView());
    }

    static void Type(TTouchEdit* field, const QString& text) {
        field->SetText(text);
        field->Change();
    }
    static void Push(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // The texts of the message boxes shown since `from`.
    QStringList Texts(size_t from = 0) const {
        QStringList out;
        for (size_t i = from; i < boxes.size(); ++i) out.append(boxes[i].text);
        return out;
    }

    // Packets of one command the console received since packet `from`.
    std::vector<std::vector<uint32_t>> Packets(int command, size_t from = 0) {
        std::vector<std::vector<uint32_t>> out;
        const auto& all = station.Peer().Packets();
        for (size_t i = from; i < all.size(); ++i)
            if (SplitHeader(all[i][0]).command == command) out.push_back(all[i]);
        return out;
    }
    size_t Mark() { return station.Peer().Packets().size(); }

    int64_t now = 1000000;
    int64_t step = 50;
    TestFolder folder;
    EndlessStation station;
    bool meterAttached = false;
    std::vector<Box> boxes;
    std::vector<int> answers;
};

// The calibration screen open on the Glintrover head of connector 1.
class CalibrationScreenTest : public CalibrationStationTest {
protected:
    void SetUp() override {
        CalibrationStationTest::SetUp();
        if (!meterAttached) GTEST_SKIP() << "no pseudo-terminal for the meter";
        form = std::make_unique<TIL1700Form>();
        ASSERT_TRUE(form->Open(true));
        form->show();
    }
    void TearDown() override {
        form.reset();
        CalibrationStationTest::TearDown();
    }
    void Head(int head) {
        form->StimulatorCombo->SetItemIndex(head);
        form->StimulatorCombo->Change();
    }
    // The LED ranges a run measures and whether it follows the plans.
    void ChooseLeds(bool bright, bool dim, bool low, bool full) {
        form->BrightRadio->SetDown(bright);
        form->DimRadio->SetDown(dim);
        form->LowRadio->SetDown(low);
        form->LEDTestRadio->SetDown(full);
    }
    // The LED parameters of the strength shown (main tab 1 bright, 2 dim,
    // 3 low).
    void LedPlan(int tab, int flashSteps, int backgroundSteps, int flashes, int frequency) {
        form->MainTabControl->setCurrentIndex(tab);
        Type(form->FlashStepsEdit, QString::number(flashSteps));
        Type(form->BackStepsEdit, QString::number(backgroundSteps));
        Type(form->TotalFlashesEdit, QString::number(flashes));
        Type(form->FrequencyEdit, QString::number(frequency));
    }

    std::unique_ptr<TIL1700Form> form;
};
