// The database copy appending to a database that holds patients: another
// station's 10,000 patients (filled in bulk, so all entered at one moment)
// with 50,000 tests and their diagnoses, numbered as this station numbers
// its own (both on site 1), copied into a database of the 100,000 patients
// of the patient-list benchmark. Beside it, the same copy into an existing
// file made from EMPTY.DAT: the goal is the append within 3 times that.
// Both run as the Copy button runs an existing destination (forced writes
// on), each into a fresh copy of its destination made untimed.
//
// The filled databases are made once and kept in the build's bench-data
// folder. After each run the destination is checked: it holds every
// patient, test and diagnosis of the source, each test and diagnosis under
// the patient of its own name.
//
// Then an import of the source's first 500 patients with their tests (and
// the protocols) from a transfer file into the database of patients, in
// milliseconds, statements prepared and transactions ended per record. Last,
// the append stopped as Cancel stops it in each phase of its work: how soon
// the worker sees the request, how long it takes to end, and how soon the
// progress first moved.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) uses 200 patients
// with 1,000 tests appended to 2,000: it only shows that the append runs
// and places everything.
#include "core/database_records.h"
#include "core/record_stream.h"
#include "database/exchange/copy_thread.h"
#include "database/exchange/transfer_file.h"
#include "database/protocol_module.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"

#include "database_bench_station.h"
#include "tests/support/engine_calls.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QSqlRecord>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const int kSourcePatients = kBrief ? 200 : 10000;
const int kTargetPatients = kBrief ? 2000 : kPatients;
// Tests of each source patient: two from Fill, three more here.
constexpr int kMoreTests = 3;

TSQLBASE* gSource = nullptr;
QString gFilledTarget;
double gEmptySeconds = 0;
double gAppendSeconds = 0;

QString Destination() { return QDir(DataFolder()).filePath(QStringLiteral("APPEND-TARGET.FDB")); }

// Three more tests of every source patient, numbered after Fill's.
void AddTests(QSqlDatabase& db, int patients) {
    for (int from = 0; from < patients; from += kChunk)
        Exec(db,
             QStringLiteral("EXECUTE BLOCK (I0 INTEGER = ?, N INTEGER = ?, K0 INTEGER = ?) AS DECLARE I INTEGER; "
                            "DECLARE K INTEGER; BEGIN I = I0; WHILE (I < I0 + N) DO BEGIN K = 0; WHILE (K < %1) DO "
                            "BEGIN INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, "
                            "LAST_UPDATED, DELETED) VALUES (:K0 + :I * %1 + :K, 1048577 + :I, 1048577 + MOD(:K, 10), "
                            "DATEADD(-(100 + :K) DAY TO CURRENT_TIMESTAMP), 0, 0, CURRENT_TIMESTAMP, 0); K = K + 1; END "
                            "I = I + 1; END END")
                 .arg(kMoreTests),
             {from, std::min(kChunk, patients - from), 1048577 + 2 * patients});
}

void Fresh(const QString& from) {
    QFile::remove(Destination());
    if (!QFile::copy(from, Destination())) Fail(Destination());
    QFile::setPermissions(Destination(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Fails unless every patient of the source is in the destination (by its
// entry moment and names) with exactly its tests (by their moments) and its
// diagnosis codes.
void CheckAppend(const QSqlDatabase& source, const TCopyConnection& to) {
    const QString name = QStringLiteral("APPEND-CHECK");
    const QString holdings = QStringLiteral(
        "SELECT S.FAMILY_NAME || '/' || S.FIRST_NAME || '/' || CAST(S.ENTERED_DATE AS VARCHAR(24)) || '/' || "
        "(SELECT LIST(CAST(T.TEST_DATE AS VARCHAR(24)), ',') FROM (SELECT TEST_DATE FROM TESTS WHERE SUBJECT_NO = "
        "S.SUBJECT_NO ORDER BY TEST_DATE) T) || '/' || COALESCE((SELECT LIST(D.DIAGNOSIS_CODE, ',') FROM (SELECT "
        "DIAGNOSIS_CODE FROM DIAGNOSIS WHERE SUBJECT_NO = S.SUBJECT_NO ORDER BY DIAGNOSIS_CODE) D), '') FROM SUBJECTS S "
        "WHERE S.ENTERED_DATE = ?");
    QVariant moment;
    const auto read = [&](const QSqlDatabase& db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (moment.isNull()) {
            if (!query.exec(QStringLiteral("SELECT FIRST 1 ENTERED_DATE FROM SUBJECTS")) || !query.next())
                Fail(QStringLiteral("The source has no patient"));
            moment = query.value(0);
        }
        query.prepare(holdings);
        query.addBindValue(moment);
        if (!query.exec()) Fail(query.lastError().text());
        QStringList rows;
        while (query.next()) rows << query.value(0).toString();
        rows.sort();
        return rows;
    };
    const QStringList expected = read(source);
    QStringList held;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        copy.setDatabaseName(to.databaseName);
        copy.setUserName(to.userName);
        copy.setPassword(to.password);
        copy.setConnectOptions(to.connectOptions);
        if (!copy.open()) Fail(QStringLiteral("The destination does not open: ") + copy.lastError().text());
        held = read(copy);
        copy.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (expected.size() != kSourcePatients)
        Fail(QStringLiteral("The source holds %1 patients of its moment").arg(expected.size()));
    if (held != expected) Fail(QStringLiteral("The destination does not hold the source's patients as they are"));
}

// The copy of the source into a fresh copy of the target (made untimed), as
// the Copy button starts it for an existing file; the worker runs when this
// returns, and `clock` started with it.
struct TAppend {
    TAppend(benchmark::State& state, const QString& target) {
        const QSqlDatabase main = gSource->Database();
        source = {main.databaseName(), main.userName(), main.password(), main.connectOptions()};
        destination = source;
        destination.databaseName = Destination();
        state.PauseTiming();
        Fresh(target);
        state.ResumeTiming();
        clock.start();
        worker.emplace(source, destination, false);
        worker->start(QThread::HighestPriority);
    }
    TCopyConnection source;
    TCopyConnection destination;
    QElapsedTimer clock;
    std::optional<TCopyThread> worker;
};

void Run(benchmark::State& state, const QString& target, double& seconds) {
    for (auto _ : state) {
        TAppend append(state, target);
        TCopyThread& worker = *append.worker;
        const QElapsedTimer& clock = append.clock;
        const TCopyConnection& destination = append.destination;
        const QSqlDatabase main = gSource->Database();
        worker.wait();
        seconds = clock.elapsed() / 1000.0;
        if (!worker.Failure().isEmpty()) Fail(worker.Failure());
        if (worker.AwaitingAnswer() || worker.Stopped()) Fail(QStringLiteral("The copy asked or stopped"));
        state.counters["rows"] = double(worker.RowsDone());
        state.PauseTiming();
        CheckAppend(main, destination);
        state.ResumeTiming();
    }
}

// The append stopped as Cancel stops it, in one phase of its work: while it
// reads the destination's patients (at their first progress), or halfway
// through the rows of a table it writes. Gives how long after the request
// the worker saw it ("seen ms": it began to undo the open table, or ended),
// how long it took to end ("ended ms": the open table rolled back), and
// how long after the start the progress first moved ("first progress ms").
void StopIn(benchmark::State& state, TCopyThread::TPhase phase, const char* table, int64_t rows) {
    for (auto _ : state) {
        TAppend append(state, gFilledTarget);
        TCopyThread& worker = *append.worker;
        const QElapsedTimer& clock = append.clock;
        qint64 moved = -1;
        int64_t from = -1;
        const auto there = [&] {
            if (worker.Phase() != phase || (table && worker.PhaseTable() != QLatin1String(table))) return false;
            if (from < 0) from = worker.RowsDone();
            return worker.RowsDone() - from >= rows;
        };
        while (!worker.Finished() && !there()) {
            if (moved < 0 && worker.RowsDone() > 0) moved = clock.elapsed();
            QThread::usleep(100);
        }
        if (moved < 0 && worker.RowsDone() > 0) moved = clock.elapsed();
        if (worker.Finished()) {
            // The brief run's tables may pass quicker than they are looked at.
            if (kBrief) continue;
            Fail(QStringLiteral("The copy ended before it could be stopped"));
        }
        QElapsedTimer stopping;
        stopping.start();
        worker.Stop();
        qint64 seen = -1;
        while (!worker.wait(QDeadlineTimer(0))) {
            if (seen < 0 && (worker.Phase() == TCopyThread::TPhase::RollingBack ||
                             worker.Phase() == TCopyThread::TPhase::Ending))
                seen = stopping.elapsed();
            QThread::usleep(100);
        }
        const qint64 ended = stopping.elapsed();
        state.counters["seen ms"] = double(seen < 0 ? ended : seen);
        state.counters["ended ms"] = double(ended);
        state.counters["first progress ms"] = double(moved);
        if (!worker.Failure().isEmpty()) Fail(worker.Failure());
        if (!worker.Stopped()) Fail(QStringLiteral("The copy did not stop"));
    }
}

// The import of the same station's first patients with their tests, from a
// transfer file, into the database of patients: the time per record.
const int kImportPatients = kBrief ? 20 : 500;

QString ImportFile() { return QDir(DataFolder()).filePath(QStringLiteral("APPEND-IMPORT.EXP")); }

// The first patients of the source with their tests and the protocols, as
// an export writes them (protocols first here).
void WriteImportFile() {
    TSQLBASE& base = *gSource;
    TRECORDSTREAM stream(ImportFile(), QIODevice::ReadWrite | QIODevice::Truncate);
    TransferFile::WriteHeader(stream, {0, QStringLiteral("1.0"), 1});
    for (int p = 1; p <= 10; ++p) {
        TPROTOCOLRECORD protocol;
        if (!base.Protocols().OpenProtocol(1048576 + p, false) || !base.Protocols().CopyToRecord(protocol))
            Fail(QStringLiteral("The source's protocol cannot be read"));
        base.Protocols().ExportRecord(protocol, stream);
        protocol.DeleteTempFiles();
    }
    QSqlQuery tests(base.Database());
    tests.prepare(QStringLiteral("SELECT TEST_NO FROM TESTS WHERE SUBJECT_NO = ? ORDER BY TEST_NO"));
    for (int i = 0; i < kImportPatients; ++i) {
        TSUBJECTRECORD patient;
        if (!base.Subjects().OpenSubject(1048577 + i, false) || !base.Subjects().CopyToRecord(patient))
            Fail(QStringLiteral("The source's patient cannot be read"));
        base.Subjects().WriteToStream(patient, stream);
        tests.addBindValue(1048577 + i);
        if (!tests.exec()) Fail(tests.lastError().text());
        QList<int32_t> numbers;
        while (tests.next()) numbers << tests.value(0).toInt();
        for (int32_t number : numbers) {
            TTESTRECORD test;
            if (!base.Tests().OpenTest(number, false) || !base.Tests().CopyToRecord(test))
                Fail(QStringLiteral("The source's test cannot be read"));
            base.Tests().ExportRecord(test, stream);
            test.DeleteTempFiles();
        }
    }
    const int32_t at = TransferFile::WriteIndex(stream, TransferFile::TKeyIndex{});
    stream.seek(0);
    TransferFile::WriteHeader(stream, {at, QStringLiteral("1.0"), 1});
    stream.Finish();
}

void ImportIntoPatients(benchmark::State& state) {
    WriteImportFile();
    const int records = 10 + kImportPatients * (2 + kMoreTests + 1);
    for (auto _ : state) {
        state.PauseTiming();
        Fresh(gFilledTarget);
        // A station of its own over the fresh copy.
        TBenchStation target(QStringLiteral("APPEND-TARGET.FDB"));
        target.base->SetConnected(false);
        target.base->ConnectToFile(Destination());
        if (!target.base->IsConnected()) Fail(QStringLiteral("The import's station does not connect"));
        // The summary is answered as it shows.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->done(1);
        });
        answer.start(20);
        EngineCalls::ForgetTexts();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const EngineCalls::TCounts before = EngineCalls::Now();
        if (!target.base->ImportFromFile(ImportFile())) Fail(QStringLiteral("The import did not run to its end"));
        state.counters["ms/record"] = double(clock.elapsed()) / records;
        const EngineCalls::TCounts after = EngineCalls::Now();
        state.counters["prepared/record"] = double(after.prepared - before.prepared) / records;
        state.counters["transactions/record"] = double(after.ended - before.ended) / records;
        EngineCalls::PrintMostPrepared(12);
        state.PauseTiming();
        answer.stop();
        target.base->SetConnected(false);
        state.ResumeTiming();
    }
    state.counters["records"] = records;
}

void IntoEmptyFile(benchmark::State& state) {
    Run(state, QStringLiteral(TAMRIX_PROGRAM_DIR "/EMPTY.DAT"), gEmptySeconds);
}

void IntoPatients(benchmark::State& state) {
    Run(state, gFilledTarget, gAppendSeconds);
    if (gEmptySeconds > 0) state.counters["x empty"] = gAppendSeconds / gEmptySeconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        // The destination with patients, filled once and closed: each run
        // copies its file.
        const QString targetName = kBrief ? QStringLiteral("APPEND-BASE-BRIEF.FDB") : QStringLiteral("APPEND-BASE.FDB");
        {
            TBenchStation target(targetName);
            if (target.fresh) {
                QSqlDatabase db = target.base->Database();
                Fill(db, kTargetPatients);
                QFile mark(target.filled);
                if (!mark.open(QIODevice::WriteOnly)) Fail(target.filled);
            }
            gFilledTarget = target.database;
            target.base->SetConnected(false);
        }
        TBenchStation station(kBrief ? QStringLiteral("APPEND-SOURCE-BRIEF.FDB") : QStringLiteral("APPEND-SOURCE.FDB"));
        if (station.fresh) {
            QSqlDatabase db = station.base->Database();
            Fill(db, kSourcePatients);
            AddTests(db, kSourcePatients);
            QFile mark(station.filled);
            if (!mark.open(QIODevice::WriteOnly)) Fail(station.filled);
        }
        gSource = station.base.get();
        benchmark::RegisterBenchmark("Append/IntoExistingEmptyFile", IntoEmptyFile)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Append/IntoPatients", IntoPatients)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Import/IntoPatients", ImportIntoPatients)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        // Halfway through each table: the source's patients, their
        // diagnoses (one or two each) and tests (five each).
        const struct {
            const char* name;
            TCopyThread::TPhase phase;
            const char* table;
            int64_t rows;
        } stops[] = {
            {"Append/Stop/ReadingPatients", TCopyThread::TPhase::ReadingPatients, nullptr, 1},
            {"Append/Stop/WritingPatients", TCopyThread::TPhase::Writing, "SUBJECTS", kSourcePatients / 2},
            {"Append/Stop/WritingDiagnoses", TCopyThread::TPhase::Writing, "DIAGNOSIS", kSourcePatients * 2 / 3},
            {"Append/Stop/WritingTests", TCopyThread::TPhase::Writing, "TESTS", kSourcePatients * 5 / 2},
        };
        for (const auto& stop : stops)
            benchmark::RegisterBenchmark(stop.name,
                                         [stop](benchmark::State& state) {
                                             StopIn(state, stop.phase, stop.table, stop.rows);
                                         })
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->UseRealTime();
        benchmark::RunSpecifiedBenchmarks();
        gSource = nullptr;
        QFile::remove(Destination());
    }
    benchmark::Shutdown();
    return 0;
}
