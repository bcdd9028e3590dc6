#pragma once

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/sound_cue.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"
#include "programs/huecraft/color_lux_form.h"
#include "programs/huecraft/huecraft_entry.h"
#include "programs/huecraft/huecraft_form.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

using Words = std::vector<uint32_t>;

// Saves a picture of the widget when TAMRIX_GRAB_DIR names a folder.
inline void SaveGrab(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The operator at the screen: every modal box or dialog that shows is
// handed to `answer`, which pushes its buttons (without one, a message box
// gets OK, or Yes). Every message box's text is kept in `texts`.
class TestOperator : public QObject {
public:
    std::function<void(QWidget*)> answer;
    QStringList texts;

    TestOperator() {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }

    static void Push(QMessageBox* box, QMessageBox::StandardButton button) { box->button(button)->click(); }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || busy_) return;
        busy_ = true;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) texts << box->text();
        if (answer)
            answer(modal);
        else if (auto* box = qobject_cast<QMessageBox*>(modal))
            Push(box, box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
        busy_ = false;
    }
    QTimer timer_;
    bool busy_ = false;
};

// Huecraft started on the simulated station in a program folder with the
// shipped settings, on a tick clock that steps with every look (and stands
// still while the photometer's answer waits to be read), with a fixed
// wall-clock now. The poll timer is stopped: the tests poll.
class HuecraftTest : public ::testing::Test {
protected:
    // 14/03/2026 10:15:30
    static double FixedNow() { return DateTimeFromQt(QDateTime(QDate(2026, 3, 14), QTime(10, 15, 30))); }

    void SetUp() override {
        QFile::copy(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"), folder_.File(QStringLiteral("TAMRIX.INI")));
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        folder_.Write(QStringLiteral("TXWAV1.WAV"), "RIFF");
        SetProgramFolder(folder_.Path());
        SetNowSource([] { return FixedNow(); });
        SetPlaySounds(true);
        SetSoundPlayer([this](const QString&) { ++beeps_; });
        SetMessageHandler([this](const QString&, const QString& text, int) {
            consoleMessages_ << text;
            return 1;
        });
    }
    void TearDown() override {
        form_.reset();
        CloseIOCard();
        SetTickSource({});
        run_.reset();
        SetNowSource({});
        SetSoundPlayer({});
        SetPlaySounds(false);
        SetMessageHandler({});
        SetProgramFolder(QString());
    }

    // `kind` 0 leaves connector 0 empty, -1 as the words make it.
    void Start(int kind = 6, int serial = 1234, QStringList words = {QStringLiteral("--simulate")}) {
        words.prepend(QStringLiteral("/opt/tamrix/huecraft"));
        run_ = StartSimulatedStation(words);
        ASSERT_NE(run_, nullptr);
        if (kind == 0)
            Station().Unplug(0);
        else if (kind > 0)
            Station().Plug(0, kind, serial);
        ASSERT_TRUE(Station().AttachPhotometer(QStringLiteral("COM1")));
        ASSERT_TRUE(Station().AttachPhotometer(QStringLiteral("COM2")));
        SetTickSource([this] {
            if (!Station().ServePhotometer(now_) && !Station().PhotometerBusy()) now_ += step_;
            return now_;
        });
        form_ = std::make_unique<THuecraftForm>(words);
        ConnectSimulatedMeter(*form_, Station());
        form_->Timer->stop();
        form_->show();
    }
    THuecraftForm& Form() { return *form_; }
    TSimulatedStation& Station() { return run_->Station(); }
    const THeadLightModel& Model() { return Station().Head(0).model; }

    void Poll() {
        Form().TimerTimer();
        Form().Timer->stop();
    }
    std::vector<Words> Packets(int command, size_t from = 0) { return Station().Packets(command, from); }
    size_t Mark() { return Station().PacketCount(); }

    TestFolder folder_;
    int64_t now_ = 1000000;
    int64_t step_ = 100;
    int beeps_ = 0;
    QStringList consoleMessages_;
    TestOperator operator_;
    std::unique_ptr<TStationRun> run_;
    std::unique_ptr<THuecraftForm> form_;
};

// QString in test messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
