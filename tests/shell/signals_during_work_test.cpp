// A signal that ends a program in the middle of its work: the programs run
// as processes of their own on one station (Tamrix through a helper that
// works its screens, the service programs on the simulated station through
// another) and get SIGTERM once the work is under way. Each ends within 5 s
// with status 0 and leaves nothing half-done: an import or an unconfirmed
// new record leaves the database as it was, a recording is saved as the
// close's Yes saves it, a calibration run stops its light and writes no
// file; the log says what was done; the database is whole (gfix).
#include "program_station.h"
#include "station_database.h"
#include "prepared_protocol.h"

#include "core/database_records.h"
#include "core/module_registry.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "database/protocol_module.h"
#include "database/raw_deflate.h"
#include "database/subjects_module.h"
#include "database/exchange/transfer_file.h"
#include "engine/test_model.h"
#include "hardware/console_routines.h"
#include "hardware/hardware_module.h"
#include "screens/test_method_module.h"
#include "stimulators/pattern/pattern_module.h"
#include "stimulators/trigger/ext_trig_modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString kUid = QString::number(static_cast<qulonglong>(::getuid()));

// How a program ended after the signal.
struct TEnd {
    bool said = false;   // it reached the work
    bool ended = false;  // within 5 s of the signal
    int status = -1;     // -1 when it ended by a signal (a crash)
    QString errors;      // its standard error: the log
    QList<qint64> children;  // its child processes at the signal
};

}  // namespace

class SignalsDuringWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { station_ = new TProgramStation; }
    static void TearDownTestSuite() {
        delete station_;
        station_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(station_->Ready());
        // Nothing asked before a run; the station's database new.
        QFile local(station_->File(QStringLiteral("TXLOCAL.INI")));
        ASSERT_TRUE(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
        local.write("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n"
                    "Backup Frequency=Never|Daily|Weekly|Monthly|SMNU:0:7:0:0:0:0\r\n"
                    "Subject Check before Test=Off|On|BMN:0:3:0:0:0:0\r\n");
        local.close();
        ASSERT_TRUE(MakeStationDatabase(station_->File(QStringLiteral("TAMRIX.FDB"))));
    }
    void TearDown() override { SetProgramFolder(QString()); }

    // The station's database opened in this process for `work`, and closed
    // again (the program opens it alone).
    void WithDatabase(const std::function<void(TSQLBASE&)>& work) {
        SetProgramFolder(station_->Path());
        TGlobal registry;
        registry.LoadSettings();
        TSQLBASE base(registry);
        base.SetConnected(true);
        ASSERT_TRUE(base.IsConnected());
        work(base);
        base.SetConnected(false);
        SetProgramFolder(QString());
    }
    // The rows of every table, to compare before and after.
    QList<int> Rows() {
        QList<int> rows;
        WithDatabase([&](TSQLBASE& base) {
            for (const char* table : {"SUBJECTS", "PROTOCOL", "TESTS", "NORMALS", "DIAGNOSIS", "REPORTS"})
                rows << DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
        });
        return rows;
    }
    static void Exec(TSQLBASE& base, const QString& sql, const QVariantList& values = {}) {
        QSqlQuery query(base.Database());
        ASSERT_TRUE(query.prepare(sql));
        for (const QVariant& v : values) query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << sql.toStdString();
    }

    // Starts the program, waits until it says `line` (and `afterMs` more),
    // sends the signal and waits at most 5 s for its end.
    TEnd SignalWhen(const QString& executable, const QStringList& arguments, const QByteArray& line,
                    const QProcessEnvironment& extra = {}, int afterMs = 0, int signal = SIGTERM) {
        TEnd end;
        QProcess process;
        QProcessEnvironment env = station_->Environment(tmp_, runtime_);
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        });
        process.start(executable, arguments);
        if (!process.waitForStarted(10000)) return end;
        QByteArray said;
        end.said = QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(20);
                while (process.canReadLine()) said += process.readLine();
                return said.split('\n').contains(line) || process.state() == QProcess::NotRunning;
            },
            90000) &&
                   said.split('\n').contains(line);
        if (end.said && afterMs > 0) QThread::msleep(static_cast<unsigned long>(afterMs));
        if (end.said) {
            end.children = ChildProcesses(process.processId());
            ::kill(static_cast<pid_t>(process.processId()), signal);
        }
        end.ended = end.said && process.waitForFinished(5000);
        if (!end.ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        end.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        end.errors = QString::fromLocal8Bit(process.readAllStandardError());
        if (!end.said) ADD_FAILURE() << "never said " << line.toStdString() << "; said " << said.toStdString();
        return end;
    }
    TEnd Tamrix(const QString& script, const QByteArray& line, int afterMs = 0) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("TAMRIX_TEST_SCRIPT"), script);
        return SignalWhen(Helper("tamrix_pressing_start"), {}, line, env, afterMs);
    }
    // The station's database with ANN ADAMS and the protocol PATTERN VEP
    // (its data as prepared).
    void AddPatientAndProtocol(const QString& stimulus, const QByteArray& protocolData) {
        WithDatabase([&](TSQLBASE& base) {
            Exec(base,
                 QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, LAST_UPDATED, DELETED) "
                                "VALUES (?, 'ADAMS', 'ANN', CURRENT_TIMESTAMP, 0)"),
                 {(1 << 20) + 1});
            Exec(base,
                 QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                                "TOTAL_CHANNELS, PROTOCOL_FLAGS, PROTOCOL_DATA, LAST_UPDATED, DELETED) "
                                "VALUES (?, 'VEPERG', ?, 'PATTERN VEP', 2, 0, ?, CURRENT_TIMESTAMP, 0)"),
                 {(1 << 20) + 2, stimulus, protocolData});
        });
    }
    // A protocol of one step of three trials a result through the
    // stimulator, prepared with the program's modules.
    QByteArray PreparedProtocol(const QString& stimulus, const std::function<void(TSTEPCLASS&)>& shape) {
        const QString protocolFile = tmp_.File(QStringLiteral("protocol.tmx"));
        SetProgramFolder(station_->Path());
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterModuleEntry(QStringLiteral("HARDWARE"), HardwareEntry);
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), ExtOutTrigEntry);
        RegisterModuleEntry(QStringLiteral("VSGPATTERN"), VsgPatternEntry);
        RegisterModuleEntry(QStringLiteral("VEPERG"), VepErgEntry);
        SavePreparedProtocol(protocolFile, stimulus, 2, [&](TTESTCLASS& protocol) {
            for (int s = 0; s < protocol.StepCount(); ++s) shape(*protocol.GetStep(s));
            protocol.StepSequencer = 0;
        });
        CloseIOCard();
        ClearModuleEntries();
        SetProgramFolder(QString());
        QFile prepared(protocolFile);
        return prepared.open(QIODevice::ReadOnly) ? prepared.readAll() : QByteArray();
    }
    static QString Helper(const char* name) {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
    }

    // gfix finds nothing wrong in the station's database.
    void ExpectDatabaseWhole() {
        const TGfixRun gfix = RunGfix({QStringLiteral("-v"), QStringLiteral("-full")},
                                      station_->File(QStringLiteral("TAMRIX.FDB")),
                                      tmp_.File(QStringLiteral("tamrix-firebird-") + kUid));
        EXPECT_EQ(gfix.exitCode, 0);
        EXPECT_TRUE(gfix.output.isEmpty()) << gfix.output.toStdString();
    }
    static void ExpectEndedWell(const TEnd& end) {
        EXPECT_TRUE(end.ended) << "still running 5 s after the signal";
        EXPECT_EQ(end.status, 0) << end.errors.toStdString();
    }

    // A stored test (its record stream) as a review reads it, handed to
    // `look`. False when the stream cannot be laid down to be read.
    bool WithStoredTest(const QByteArray& testData, const std::function<void(const TTESTCLASS&)>& look) {
        const QString file = tmp_.File(QStringLiteral("stored.tmx"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(testData) != testData.size()) return false;
        out.close();
        SetProgramFolder(station_->Path());
        {
            TEngineContext context;
            TTESTRECORD record;
            record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
            record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
            record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
            record.SetTempFile(kTestDataSlot, file);
            const TTESTCLASS test(context, record, tmLoadOnly);
            look(test);
        }
        SetProgramFolder(QString());
        return true;
    }

    // The results of a stored test that hold fewer trials than their step
    // asks for, as the log names them at signal 15.
    QStringList ShortResults(const QByteArray& testData) {
        QStringList lines;
        const bool read = WithStoredTest(testData, [&](const TTESTCLASS& test) {
            for (int32_t s = 0; s < test.StepCount(); ++s) {
                const TSTEPCLASS& step = *test.GetStep(s);
                for (int32_t c = 0; c < step.ChannelCount(); ++c)
                    for (int32_t r = 0; r < step.GetChannel(c)->ResultCount(); ++r) {
                        const TRESULTCLASS& result = *step.GetChannel(c)->GetResult(r);
                        if (result.TrialsInResult >= step.TrialsPerResult) continue;
                        lines << QStringLiteral("Step %1, channel %2, result %3 was cut short at signal 15 with %4 of %5 "
                                                "trials")
                                     .arg(s + 1)
                                     .arg(c + 1)
                                     .arg(r + 1)
                                     .arg(result.TrialsInResult)
                                     .arg(step.TrialsPerResult);
                    }
            }
        });
        if (!read) return {QStringLiteral("cannot lay down the stored test")};
        return lines;
    }

    static TProgramStation* station_;
    TestFolder tmp_;
    TestFolder runtime_;
};

TProgramStation* SignalsDuringWorkTest::station_ = nullptr;

// Transfer In stopped by the signal, in the middle of its records or while
// it asks whether an older protocol may overwrite the stored one: the whole
// import rolls back (the question's end is no Cancel that keeps what came
// before), and the log says so.
TEST_F(SignalsDuringWorkTest, AnImportLeavesTheDatabaseAsItWas) {
    const QString file = tmp_.File(QStringLiteral("IN.EXP"));
    const int32_t site = 3 << 20;
    struct Case {
        const char* name;
        bool question;
        const char* line;
    };
    for (const Case& c : {Case{"in the middle", false, "importing"}, Case{"at the newer-record question", true, "asking"}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        WithDatabase([&](TSQLBASE& base) {
            // A stored protocol, changed today; the file's copy is older.
            Exec(base,
                 QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, DESCRIPTION, PROTOCOL_FLAGS, LAST_UPDATED, DELETED) "
                                "VALUES (?, 'FLASH', 0, CURRENT_TIMESTAMP, 0)"),
                 {site + 1});
            TRECORDSTREAM stream(file, QIODevice::ReadWrite | QIODevice::Truncate);
            TransferFile::WriteHeader(stream, {0, QStringLiteral("1.0"), 3});
            for (int i = 0; i < (c.question ? 20 : 600); ++i) {
                TSUBJECTRECORD patient;
                patient.SetInteger(TSUBJECTRECORD::RecordNumber, site + 100 + i);
                patient.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("PATIENT %1").arg(i));
                base.Subjects().WriteToStream(patient, stream);
            }
            if (c.question) {
                TPROTOCOLRECORD protocol;
                protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, site + 1);
                protocol.SetString(TPROTOCOLRECORD::Description, QStringLiteral("FLASH"));
                protocol.SetDateTime(TPROTOCOLRECORD::ModificationDate, 40000.5);
                base.Protocols().ExportRecord(protocol, stream);
            }
            const int32_t at = TransferFile::WriteIndex(stream, TransferFile::TKeyIndex{});
            stream.seek(0);
            TransferFile::WriteHeader(stream, {at, QStringLiteral("1.0"), 3});
            stream.Finish();
        });
        const QList<int> before = Rows();
        const TEnd end = Tamrix(QStringLiteral("import:") + file, c.line);
        ExpectEndedWell(end);
        EXPECT_TRUE(end.errors.contains(QLatin1String("Transfer In of")) &&
                    end.errors.contains(QLatin1String("the program was asked to end (signal 15)")))
            << end.errors.toStdString();
        EXPECT_EQ(Rows(), before);
        ExpectDatabaseWhole();
    }
}

// Output File stopped by the signal: the walk ends at its next record and
// no file is left, neither the transfer file nor its part.
TEST_F(SignalsDuringWorkTest, AnExportLeavesNoFile) {
    WithDatabase([&](TSQLBASE& base) {
        for (int i = 0; i < 600; ++i)
            Exec(base,
                 QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, LAST_UPDATED, DELETED) "
                                "VALUES (?, ?, CURRENT_TIMESTAMP, 0)"),
                 {(1 << 20) + 1 + i, QStringLiteral("PATIENT %1").arg(i)});
    });
    const QString file = tmp_.File(QStringLiteral("OUT.EXP"));
    const TEnd end = Tamrix(QStringLiteral("export:") + file, "exporting");
    ExpectEndedWell(end);
    EXPECT_TRUE(end.errors.contains(QLatin1String("Output File to")) &&
                end.errors.contains(QLatin1String("stopped at signal 15")))
        << end.errors.toStdString();
    EXPECT_EQ(QDir(tmp_.Path()).entryList({QStringLiteral("OUT.EXP*")}, QDir::Files | QDir::Hidden), QStringList());
    ExpectDatabaseWhole();
}

// A new patient or protocol whose details are open and not yet saved goes
// at the signal, as Cancel lets it go; the next start lists nothing blank.
TEST_F(SignalsDuringWorkTest, ANewRecordNotYetSavedIsThrownAway) {
    for (const char* script : {"new-patient", "new-protocol"}) {
        SCOPED_TRACE(script);
        SetUp();
        const QList<int> before = Rows();
        const TEnd end = Tamrix(QLatin1String(script), "editing");
        ExpectEndedWell(end);
        EXPECT_TRUE(end.errors.contains(QLatin1String("not yet saved, was thrown away at signal 15")))
            << end.errors.toStdString();
        EXPECT_EQ(Rows(), before);
        ExpectDatabaseWhole();
    }
}

// A signal during a recording: the run stops and the results recorded so
// far are saved as the close's Yes saves them, without the question; the
// log says which results the signal cut short, with the trials they hold.
// The signal comes between two trials of the second result (a trial each
// half second): a run that stored no result short (its trial not yet in)
// is tried again.
TEST_F(SignalsDuringWorkTest, ARecordingIsSavedAtTheSignal) {
    // The protocol: each step three trials at 1000 Hz, three results a run,
    // through the trigger output on the demonstration card.
    const QByteArray protocolData = PreparedProtocol(QStringLiteral("EXTOUTTRIG"), [](TSTEPCLASS& step) {
        SetUpPlainRecording(step, 3, QStringLiteral("EXTOUTTRIG:256:10:490:0:0:0:0:0"));
        step.ResultsPerRun = 3;
    });
    ASSERT_FALSE(protocolData.isEmpty());

    QStringList cutShort;
    for (int attempt = 1; attempt <= 3 && cutShort.isEmpty(); ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt > 1) SetUp();
        AddPatientAndProtocol(QStringLiteral("EXTOUTTRIG"), protocolData);

        // "recording" comes as the first result is complete.
        const TEnd end = Tamrix(QStringLiteral("record"), "recording", 750);
        ExpectEndedWell(end);
        EXPECT_TRUE(end.errors.contains(QLatin1String("The recorded test was closed at signal 15 and saved as test")))
            << end.errors.toStdString();
        QByteArray stored;
        WithDatabase([&](TSQLBASE& base) {
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
            EXPECT_EQ(DatabaseScalar(base, QStringLiteral("SELECT SUBJECT_NO FROM TESTS")).toInt(), (1 << 20) + 1);
            // The whole test: the protocol and the completed results.
            const QByteArray data = DatabaseScalar(base, QStringLiteral("SELECT TEST_DATA FROM TESTS")).toByteArray();
            const bool deflated = DatabaseScalar(base, QStringLiteral("SELECT TEST_FLAGS FROM TESTS")).toInt() & 1;
            stored = deflated ? RawInflate(data) : data;
            EXPECT_GT(stored.size(), protocolData.size());
        });
        ExpectDatabaseWhole();
        // The results stored with fewer trials than their step's are those
        // the log names, with the trials the stored test gives them.
        cutShort = ShortResults(stored);
        QStringList said;
        for (const QString& line : end.errors.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("was cut short"))) said << line;
        EXPECT_EQ(said.join(QLatin1Char('\n')).toStdString(), cutShort.join(QLatin1Char('\n')).toStdString())
            << end.errors.toStdString();
    }
    EXPECT_FALSE(cutShort.isEmpty()) << "no run was stopped between the trials of a result";
}

// A pattern VEP recorded on the simulated station, its stimulus in the
// window that a thread of its own draws through OpenGL (on an X display of
// the test's own, as on a clinic's PC with one screen): each of the three
// signals ends Tamrix as its Finish does, with status 0 (no crash: no frame
// is drawn once the window is gone), the station's socat pair gone with it,
// the recording saved; the start for the next signal, on the same display
// with the same runtime folder, runs again (a Tamrix left running would
// only have been brought to the front).
TEST_F(SignalsDuringWorkTest, APatternRecordingEndsWithItsWindowAndHelpers) {
    TXServer display;
    if (!display.Start()) GTEST_SKIP() << "Xvfb is not available";
    const QByteArray protocolData = PreparedProtocol(QStringLiteral("VSGPATTERN"), [](TSTEPCLASS& step) {
        SetUpPlainRecording(step, 3, step.StimulusSettings);
        step.ResultsPerRun = 3;
    });
    ASSERT_FALSE(protocolData.isEmpty());
    QProcessEnvironment env;
    env.insert(QStringLiteral("TAMRIX_TEST_SCRIPT"), QStringLiteral("record"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.Display());
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        SetUp();
        AddPatientAndProtocol(QStringLiteral("VSGPATTERN"), protocolData);
        const TEnd end =
            SignalWhen(Helper("tamrix_pressing_start"), {QStringLiteral("--simulate")}, "recording", env, 0, signal);
        ExpectEndedWell(end);
        EXPECT_FALSE(end.children.isEmpty()) << "no socat pair to see go";
        for (const qint64 child : end.children)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ProcessAlive(child); }, 2000)) << "child " << child << " left";
        EXPECT_TRUE(end.errors.contains(QStringLiteral("The recorded test was closed at signal %1").arg(signal)))
            << end.errors.toStdString();
        ExpectDatabaseWhole();
    }
}

// The service programs' calibration runs: the signal stops the run at its
// next step, the head or monitor is dark when the program has gone (as the
// simulated station saw the console's commands), and no calibration file
// was written.
TEST_F(SignalsDuringWorkTest, ACalibrationRunStopsItsLight) {
    struct Case {
        const char* name;
        QStringList arguments;
        const char* script;
    };
    const Case cases[] = {
        {"Huecraft's LED run", {QStringLiteral("huecraft"), QStringLiteral("--simulate")}, "led-run"},
        {"Tesslate's full-field run", {QStringLiteral("tesslate"), QStringLiteral("--simulate")}, "full-field-run"},
        {"Tesslate's QVT monitor calibration", {QStringLiteral("tesslate"), QStringLiteral("--simulate=QVT")},
         "qvt-run"},
    };
    const QStringList calibrationFiles{QStringLiteral("*.CAL"), QStringLiteral("*.DAT"), QStringLiteral("*.TXT")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList files = QDir(station_->Path()).entryList(calibrationFiles, QDir::Files);
        QProcessEnvironment env;
        env.insert(QStringLiteral("TAMRIX_TEST_SCRIPT"), QLatin1String(c.script));
        env.insert(QStringLiteral("TAMRIX_TEST_STATION_FILE"), tmp_.File(QStringLiteral("station.txt")));
        QFile::remove(tmp_.File(QStringLiteral("station.txt")));
        const TEnd end = SignalWhen(Helper("service_program_calibrating"), c.arguments, "running", env);
        ExpectEndedWell(end);
        EXPECT_EQ(tmp_.Read(QStringLiteral("station.txt")), QByteArray("lit 0\nflashing 0\nadaptometer 0\nmonitor 0\n"));
        EXPECT_EQ(QDir(station_->Path()).entryList(calibrationFiles, QDir::Files), files);
    }
}

// A recording that a signal cuts short, or whose save question a signal
// finds open, is kept, and stored as what it is: SIGTERM and SIGHUP two
// trials into a result of 100, and SIGINT at the save question after Stop
// (the program started with SIGINT not ignored, as from a desktop). Read
// back from the database, the test says so where it is seen: the Comment
// of Old Tests, the first paragraph of its notes (which its report prints),
// the comment of the result left short (the results summary of its report
// and of its export, which its export now gives) and its trials, at which
// step and result, with how many of how many trials, at which signal. The
// next start tells once that the test was kept.
TEST_F(SignalsDuringWorkTest, ARecordingCutShortIsStoredAsCutShort) {
    // One step of 100 trials a result, a trial each half second, through
    // the trigger output on the demonstration card.
    const QByteArray protocolData = PreparedProtocol(QStringLiteral("EXTOUTTRIG"), [](TSTEPCLASS& step) {
        SetUpPlainRecording(step, 100, QStringLiteral("EXTOUTTRIG:256:10:490:0:0:0:0:0"));
    });
    ASSERT_FALSE(protocolData.isEmpty());
    struct Case {
        int signal;
        const char* script;
        const char* line;
        const char* comment;  // how the record's comment begins
        const char* notes;    // and the notes
    };
    const Case cases[] = {
        {SIGTERM, "record-trials", "recording", "STOPPED EARLY at signal 15: step 1 result 1, ",
         "RECORDING STOPPED EARLY. The program was asked to end (signal 15) during the recording; what was recorded "
         "is kept, without the save question: step 1 result 1, "},
        {SIGHUP, "record-trials", "recording", "STOPPED EARLY at signal 1: step 1 result 1, ",
         "RECORDING STOPPED EARLY. The program was asked to end (signal 1) during the recording; what was recorded "
         "is kept, without the save question: step 1 result 1, "},
        {SIGINT, "save-question", "asking", "STOPPED EARLY, kept unasked at signal 2: step 1 result 1, ",
         "RECORDING STOPPED EARLY. The recording was stopped before its results were complete, and the program was "
         "asked to end (signal 2) while the save question was open; the test is kept without an answer: step 1 "
         "result 1, "},
    };
    const QString note = station_->File(QStringLiteral("KEPTTEST.TXT"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script + QStringLiteral(", signal %1").arg(c.signal).toStdString());
        SetUp();
        QFile::remove(note);
        AddPatientAndProtocol(QStringLiteral("EXTOUTTRIG"), protocolData);
        QProcessEnvironment env;
        env.insert(QStringLiteral("TAMRIX_TEST_SCRIPT"), QLatin1String(c.script));
        const TEnd end = SignalWhen(Helper("tamrix_pressing_start"), {}, c.line, env, 0, c.signal);
        ExpectEndedWell(end);
        EXPECT_TRUE(end.errors.contains(QStringLiteral("The recorded test was closed at signal %1 and saved as test")
                                            .arg(c.signal)))
            << end.errors.toStdString();

        QString comment;
        QByteArray stored;
        int32_t number = 0;
        WithDatabase([&](TSQLBASE& base) {
            ASSERT_EQ(DatabaseScalar(base, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
            number = DatabaseScalar(base, QStringLiteral("SELECT TEST_NO FROM TESTS")).toInt();
            comment = DatabaseScalar(base, QStringLiteral("SELECT COMMENT FROM TESTS")).toString();
            const QByteArray data = DatabaseScalar(base, QStringLiteral("SELECT TEST_DATA FROM TESTS")).toByteArray();
            const bool deflated = DatabaseScalar(base, QStringLiteral("SELECT TEST_FLAGS FROM TESTS")).toInt() & 1;
            stored = deflated ? RawInflate(data) : data;
        });
        ExpectDatabaseWhole();
        ASSERT_FALSE(stored.isEmpty());

        // The stored test as a review reads it.
        int32_t trials = -1;
        ASSERT_TRUE(WithStoredTest(stored, [&](const TTESTCLASS& test) {
            ASSERT_EQ(test.StepCount(), 1);
            const TSTEPCLASS& step = *test.GetStep(0);
            ASSERT_EQ(step.TrialsPerResult, 100);
            ASSERT_EQ(step.ChannelCount(), 2);
            // Every channel holds the one result, cut short at the trials it
            // got (the two the signal waited for, or one or two more).
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(step.GetChannel(ch)->ResultCount(), 1);
                const TRESULTCLASS& result = *step.GetChannel(ch)->GetResult(0);
                if (trials < 0) trials = result.TrialsInResult;
                EXPECT_EQ(result.TrialsInResult, trials);
                EXPECT_EQ(result.Description, QStringLiteral("Stopped early: %1 of 100 trials").arg(trials));
            }
            EXPECT_GE(trials, 2);
            EXPECT_LT(trials, 100);
            const QString cut = QStringLiteral("%1 of 100 trials").arg(trials);
            EXPECT_EQ(comment, QLatin1String(c.comment) + cut);
            EXPECT_TRUE(test.GetFlag(tfCommentValid));
            EXPECT_EQ(test.CommentText(), QLatin1String(c.notes) + cut + QLatin1Char('.'));
            // The report prints the notes, the export gives the results summary.
            EXPECT_TRUE(test.GetFlag(tfPrintNotes));
            EXPECT_TRUE(test.GetExportFlag(16));
        }));
        ASSERT_GE(trials, 2);
        const QString cut = QStringLiteral("%1 of 100 trials").arg(trials);

        // The next start tells once that the test was kept, and a further
        // start tells nothing.
        const QString told = QStringLiteral("Test %1 of ANN ADAMS (PATTERN VEP): %2")
                                 .arg(RecordNumberText(number), QLatin1String(c.comment) + cut);
        {
            QFile kept(note);
            EXPECT_TRUE(kept.open(QIODevice::ReadOnly)) << "nothing noted for the next start";
            EXPECT_EQ(QString::fromUtf8(kept.readAll()).trimmed(), told);
        }
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            const TEnd next = SignalWhen(Helper("tamrix_pressing_start"), {}, "connected", {}, 0, SIGTERM);
            ExpectEndedWell(next);
            EXPECT_EQ(next.errors.count(QLatin1String("When Tamrix was last asked to end, it kept the test")),
                      start == 1 ? 1 : 0)
                << next.errors.toStdString();
            EXPECT_EQ(next.errors.contains(told), start == 1) << next.errors.toStdString();
            EXPECT_FALSE(QFileInfo::exists(note));
        }
    }
}
