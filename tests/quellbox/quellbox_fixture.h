#pragma once

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "hardware/console_routines.h"
#include "platform/temp_folder.h"
#include "programs/quellbox/eeprom_page.h"
#include "programs/quellbox/ganz_form.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "support/test_support.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"
#include "touchkit/touchkit_init.h"
#include "../touchkit/touch_test_support.h"

#include <QFile>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Words = std::vector<uint32_t>;

// The tick clock, moved by the test; with a step, every reading moves it
// on by that many milliseconds (for waits that run inside the program).
class QuellboxClock {
public:
    QuellboxClock() {
        SetTickSource([this] {
            now += step;
            return now;
        });
    }
    ~QuellboxClock() { SetTickSource({}); }
    int64_t now = 100000;
    int64_t step = 0;
};

// Quellbox started with "--simulate" (and the test's further words) in a
// program folder with the shipped settings, on a clock the test moves. The
// status timer is stopped: the tests run its ticks.
class QuellboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        QFile::copy(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"), folder_.File(QStringLiteral("TAMRIX.INI")));
        folder_.Write(QStringLiteral("TXLOCAL.INI"),
                      "[MODULES]\r\nVERSION=2\r\n\r\n[DATABASE]\r\n"
                      "Create Default Database=Off|On|BMN:0:3:0:0:0:0\r\n");
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        SetMessageHandler([this](const QString&, const QString& text, int) {
            messages_.append(text);
            return 1;
        });
    }
    void TearDown() override {
        form_.reset();
        CloseIOCard();
        run_.reset();
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // `words`: what follows the program path on the command line.
    void Start(QStringList words = {QStringLiteral("--simulate")}) {
        words.prepend(QStringLiteral("/opt/tamrix/quellbox"));
        run_ = StartSimulatedStation(words);
        form_ = std::make_unique<TGanzForm>(words);
        form_->Timer->stop();
        form_->show();
    }
    TGanzForm& Form() { return *form_; }
    TSimulatedStation& Station() { return run_->Station(); }

    // Packets of one command the console received from packet `from` on.
    std::vector<Words> Packets(int command, size_t from = 0) { return Station().Packets(command, from); }
    size_t Mark() { return Station().PacketCount(); }

    static void Type(TTouchEdit* edit, const QString& text) {
        edit->SetText(text);
        edit->Change();
    }
    static void Push(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void Tick(int64_t ms = 0) {
        clock_.now += ms;
        Form().TimerTimer();
        Form().Timer->stop();
    }
    QString Cell(TEepromPage* page, int row) {
        const QTableWidgetItem* item = page->Grid->item(row, 1);
        return item ? item->text() : QString();
    }

    QuellboxClock clock_;
    TestFolder folder_;
    TestFolder temp_;
    QStringList messages_;
    std::unique_ptr<TStationRun> run_;
    std::unique_ptr<TGanzForm> form_;
};
