#pragma once

// A station for a clinic day through the real pieces: the main screen on an
// embedded database made from EMPTY.DAT in a program folder of its own, the
// real test-method module and trigger-output module on the demonstration
// card, and a prepared protocol that stands in for the module's protocol
// dialog. Every wait is bounded by a watchdog.
#include "shell_fixture.h"
#include "clinic_screens.h"
#include "prepared_protocol.h"
#include "run_watchdog.h"

#include "core/database_records.h"
#include "core/database_services.h"
#include "core/dll_module.h"
#include "database/protocol_form.h"
#include "database/protocol_module.h"
#include "database/sql_base.h"
#include "database/subjects_form.h"
#include "database/subjects_module.h"
#include "database/test_form.h"
#include "database/tests_module.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "hardware/console_routines.h"
#include "hardware/hardware_module.h"
#include "hardware/io_card.h"
#include "screens/export_form.h"
#include "screens/print_form.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "stimulators/trigger/ext_trig_modules.h"
#include "shell/background_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/db_controls.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>

inline void Tap(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

// Runs the script once the module's screen shows as the modal window.
inline void WhenTestScreen(std::function<void(TVEPForm&)> script) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, script]() {
        TVEPForm* screen = TestMethodModule().Screen();
        if (!screen || !screen->isVisible() || QApplication::activeModalWidget() != screen) return;
        timer->stop();
        timer->deleteLater();
        script(*screen);
    });
    timer->start();
}

inline const QString kStimulus = QStringLiteral("EXTOUTTRIG:256:10:490:0:0:0:0:0");
// The test day, 14-Dec-2026 at noon; the patient is 13464 days old then.
constexpr double kTestDay = 46370.5;
constexpr int32_t kAgeDays = 13464;

constexpr int32_t kTimeMean = 5000;
constexpr int32_t kTimeDeviation = 400;
constexpr int32_t kAmplitudeMean = 1200;
constexpr int32_t kAmplitudeDeviation = 300;

// The shipped settings, with no backup question and no patient check
// before the run, as the program folder's TAMRIX.INI.
inline void WriteQuietSettings(TestFolder& folder) {
    QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray settings = shipped.readAll();
    // No backup question and no patient check before the run.
    settings.replace("Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:2:",
                     "Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:0:");
    settings.replace("Subject Check before Test=Off|On|BMN:1:", "Subject Check before Test=Off|On|BMN:0:");
    folder.Write(QStringLiteral("TAMRIX.INI"), settings);
}

// The station; the test day is "now".
class ClinicStation : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        InitShellResources();
        ASSERT_NO_FATAL_FAILURE(WriteQuietSettings(folder_));
        folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n");
        ASSERT_TRUE(MakeStationDatabase(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        SetNowSource([]() { return kTestDay; });
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterModuleEntry(QStringLiteral("HARDWARE"), HardwareEntry);
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), ExtOutTrigEntry);
        // The module itself, but its protocol dialog hands back the prepared
        // protocol.
        RegisterModuleEntry(QStringLiteral("VEPERG"), [this](intptr_t u, int32_t c, intptr_t x, intptr_t y) {
            if (c != CmdShowDialog) return VepErgEntry(u, c, x, y);
            auto* buffer = reinterpret_cast<TTRANSFERBUFFER*>(y);
            TPROTOCOLRECORD record;
            record.LoadFromBuffer(buffer);
            const QString path = record.GetTempFile(kProtocolDataSlot);
            QFile::remove(path);
            if (!QFile::copy(protocolFile_, path)) return 2;
            record.SaveToBuffer(buffer);
            ++dialogs_;
            return 1;
        });
        PrepareProtocol();
        // Every wait is bounded: past the limit the test fails and any modal
        // window left is closed.
        watchdog_.Start(25000, "the clinic day");
    }
    void TearDown() override {
        watchdog_.Stop();
        CloseIOCard();
        ClearModuleEntries();
        SetNowSource({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The default protocol of the module with the shipped method settings:
    // each step 3 trials at 1000 Hz on two channels, an automatic P50 peak,
    // normal values looked up.
    void PrepareProtocol(const QString& description = QStringLiteral("PATTERN VEP")) {
        protocolFile_ = folder_.File(QStringLiteral("prepared.tmx"));
        SavePreparedProtocol(protocolFile_, QStringLiteral("EXTOUTTRIG"), 2, [&](TTESTCLASS& protocol) {
            for (int s = 0; s < protocol.StepCount(); ++s) {
                TSTEPCLASS* step = protocol.GetStep(s);
                SetUpPlainRecording(*step, 3, kStimulus);
                while (step->MarkerCount() > 0) step->DeleteMarker(0);
                AddAutoPlacedP50(*step);
            }
            protocol.StepSequencer = 0;
            protocol.Description = description;
            protocol.SetFlag(tfNormalsEnabled, true);
            protocol.SetFlag(tfNormalsUseAge, true);
            protocol.SetFlag(tfDisplayTable, true);
        });
    }

    // New on the protocol screen under the description, the prepared
    // protocol given as the module's dialog, and saved.
    void NewPreparedProtocol(TProtocolForm& protocols, TSQLBASE& base,
                             const QString& description = QStringLiteral("PATTERN VEP")) {
        protocols.NewButtonPush();
        TypeInto(protocols.DescriptionEdit, description);
        TDatabaseRow& row = base.Protocols().TAProtocol;
        row.SetValue(QStringLiteral("METHOD_MODULE"), QStringLiteral("VEPERG"));
        row.SetValue(QStringLiteral("STIMULUS_MODULE"), QStringLiteral("EXTOUTTRIG"));
        row.SetValue(QStringLiteral("TOTAL_CHANNELS"), 2);
        const int dialogs = dialogs_;
        protocols.ParametersButtonPush();
        EXPECT_EQ(dialogs_, dialogs + 1);
        AnswerNextBox(QStringLiteral("Yes"));
        EXPECT_TRUE(protocols.CloseDetails());
    }

    // A normal value of the P50 marker for this method, stimulator and
    // stimulus, for the ages from `age` on, `range` days long, stored
    // through the database service.
    int32_t StoreNormal(TSQLBASE& base, int32_t age, int32_t range, int32_t timeMean = kTimeMean) {
        TNORMALRECORD normal;
        normal.SetInteger(TNORMALRECORD::Age, age);
        normal.SetInteger(TNORMALRECORD::AgeRange, range);
        normal.SetString(TNORMALRECORD::Name, QStringLiteral("P50"));
        normal.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPERG"));
        normal.SetString(TNORMALRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        normal.SetString(TNORMALRECORD::StimulusModuleData, kStimulus);
        normal.SetInteger(TNORMALRECORD::TotalInAverage, 12);
        normal.SetInteger(TNORMALRECORD::TimeMean, timeMean);
        normal.SetInteger(TNORMALRECORD::TimeDeviation, kTimeDeviation);
        normal.SetInteger(TNORMALRECORD::AmplitudeMean, kAmplitudeMean);
        normal.SetInteger(TNORMALRECORD::AmplitudeDeviation, kAmplitudeDeviation);
        TTRANSFERBUFFER* buffer = AllocTransferBuffer();
        normal.SaveToBuffer(buffer);
        const int32_t number = base.SaveRecord(buffer, 3);
        FreeTransferBuffer(buffer);
        return number;
    }

    TestFolder folder_;
    TestFolder temp_;
    TestFolder out_;
    QString protocolFile_;
    int dialogs_ = 0;
    RunWatchdog watchdog_;
};

