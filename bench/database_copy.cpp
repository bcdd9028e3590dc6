// The database copy: the 100,000 patients of the patient-list benchmark
// (with their 200,000 tests and diagnoses) plus 20,000 tests that carry
// 16 KB stored files, copied into a new file made from EMPTY.DAT by the copy
// worker. Beside it, the peer: gbak's backup of the same database piped
// into gbak's restore of a new file, run in the same process environment.
//
// The filled source is made once and kept in the build's bench-data folder.
// After the timed copy, the destination is compared with the source: every
// table's rows in key order, value by value, stored files byte for byte.
//
// Each side's seconds are printed at the end with their ratio (the copy's
// goal: at most 3 times the pipe) and the machine's load beside each.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) copies a small source
// of its own instead (1,000 patients, 200 tests with stored files): it only
// shows that the copy still runs and copies everything.
#include "database/exchange/copy_thread.h"

#include "bench_load.h"
#include "database_bench_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlRecord>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFileSize = 16 * 1024;
const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const int kSourcePatients = kBrief ? 1000 : kPatients;
const int kFileTests = kBrief ? 200 : 20000;

TSQLBASE* gBase = nullptr;
int64_t gRows = 0;
double gMegabytes = 0;

// The last timed run of each side: its seconds and the load (the average
// of runnable tasks over a minute) as it began and as it ended.
struct TSide {
    double seconds = -1;
    double loadBefore = -1;
    double loadAfter = -1;
};
TSide gCopy;
TSide gGbak;

// 20,000 tests (200 in the brief run) of the first patients with a 16 KB
// test file each.
void AddFileTests(QSqlDatabase& db) {
    for (int from = 0; from < kFileTests; from += 2000)
        Exec(db,
             QStringLiteral("EXECUTE BLOCK (I0 INTEGER = ?, N INTEGER = ?) AS DECLARE I INTEGER; DECLARE K INTEGER; "
                            "DECLARE B BLOB SUB_TYPE 0; BEGIN I = I0; WHILE (I < I0 + N) DO BEGIN "
                            "B = ''; K = 0; WHILE (K < %1) DO BEGIN "
                            "B = B || RPAD(:I || '-' || :K || '-', 1024, 'TAMRIX-' || MOD(:I * 7919 + :K, 104729)); "
                            "K = K + 1; END "
                            "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, TEST_FLAGS, TEST_DATA, "
                            "LAST_UPDATED, DELETED) VALUES (3145728 + :I, 1048577 + :I, 1048577, CURRENT_TIMESTAMP, 0, "
                            ":B, CURRENT_TIMESTAMP, 0); I = I + 1; END END")
                 .arg(kFileSize / 1024),
             {from, std::min(2000, kFileTests - from)});
}

QString Destination() { return QDir(DataFolder()).filePath(QStringLiteral("COPY-TARGET.FDB")); }

void NewDestination() {
    QFile::remove(Destination());
    if (!QFile::copy(QStringLiteral(TAMRIX_PROGRAM_DIR "/EMPTY.DAT"), Destination())) Fail(Destination());
    QFile::setPermissions(Destination(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The tables with the columns that order their rows.
const char* const kTables[][2] = {{"SUBJECTS", "SUBJECT_NO"},         {"PROTOCOL", "PROTOCOL_NO"},
                                  {"NORMALS", "NORMAL_NO"},           {"DIAGNOSIS", "DIAGNOSIS_NO"},
                                  {"DIAGNOSISCODES", "DIAGNOSIS_CODE"}, {"TESTS", "TEST_NO"},
                                  {"REPORTS", "REPORT_NO"},           {"REPORTTESTS", "REPORT_NO, TEST_NO"}};

// Fails unless the destination holds the source's rows and nothing else.
void CheckCopy(const QSqlDatabase& source) {
    const QString name = QStringLiteral("COPY-CHECK");
    int64_t rows = 0;
    int64_t bytes = 0;
    {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        copy.setDatabaseName(Destination());
        copy.setUserName(source.userName());
        copy.setPassword(source.password());
        copy.setConnectOptions(source.connectOptions());
        if (!copy.open()) Fail(QStringLiteral("The copy does not open: ") + copy.lastError().text());
        for (const auto& table : kTables) {
            const QString select = QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(QLatin1String(table[0]),
                                                                                        QLatin1String(table[1]));
            QSqlQuery from(source);
            QSqlQuery to(copy);
            from.setForwardOnly(true);
            to.setForwardOnly(true);
            if (!from.exec(select) || !to.exec(select))
                Fail(QStringLiteral("%1 cannot be read: %2%3")
                         .arg(QLatin1String(table[0]), from.lastError().text(), to.lastError().text()));
            const int columns = from.record().count();
            if (to.record().count() != columns) Fail(QStringLiteral("%1: other columns").arg(QLatin1String(table[0])));
            for (;;) {
                const bool more = from.next();
                if (to.next() != more)
                    Fail(QStringLiteral("%1: the copy holds %2 rows").arg(QLatin1String(table[0]),
                                                                         more ? QStringLiteral("fewer")
                                                                              : QStringLiteral("more")));
                if (!more) break;
                ++rows;
                for (int i = 0; i < columns; ++i) {
                    const QVariant a = from.value(i);
                    if (a != to.value(i) || a.isNull() != to.value(i).isNull())
                        Fail(QStringLiteral("%1 %2: %3 differs in the copy")
                                 .arg(QLatin1String(table[0]), from.value(0).toString(), from.record().fieldName(i)));
                    if (a.typeId() == QMetaType::QByteArray) bytes += a.toByteArray().size();
                }
            }
        }
        copy.close();
    }
    QSqlDatabase::removeDatabase(name);
    std::fprintf(stderr, "The copy holds the source's %lld rows and %.0f MB of stored files\n",
                 static_cast<long long>(rows), double(bytes) / 1e6);
}

void CopyWorker(benchmark::State& state) {
    const QSqlDatabase main = gBase->Database();
    const TCopyConnection source{main.databaseName(), main.userName(), main.password(), main.connectOptions()};
    TCopyConnection destination = source;
    destination.databaseName = Destination();
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        NewDestination();
        state.ResumeTiming();
        // As the Copy button does: a new file made from the template.
        gCopy.loadBefore = Load();
        QElapsedTimer timer;
        timer.start();
        TCopyThread worker(source, destination, true);
        worker.start(QThread::HighestPriority);
        worker.wait();
        gCopy.seconds = double(timer.nsecsElapsed()) / 1e9;
        gCopy.loadAfter = Load();
        if (!worker.Failure().isEmpty()) Fail(worker.Failure());
        rows = worker.RowsDone();
    }
    CheckCopy(main);
    state.counters["rows"] = double(rows);
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(gMegabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["load"] = gCopy.loadAfter;
}

void GbakPipe(benchmark::State& state) {
    const QString gbak = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    if (gbak.isEmpty()) {
        state.SkipWithError("gbak is not installed");
        return;
    }
    // A backup is the owner's: the embedded engine takes SYSDBA without a
    // password.
    const QString user = QStringLiteral("SYSDBA");
    // gbak runs the engine in its own process, and this process's engine
    // keeps the source locked: gbak reads a copy of it, made untimed.
    gBase->SetConnected(false);
    const QString source = QDir(DataFolder()).filePath(QStringLiteral("COPY-PEER.FDB"));
    QFile::remove(source);
    if (!QFile::copy(gBase->Database().databaseName(), source)) Fail(source);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(Destination());
        state.ResumeTiming();
        gGbak.loadBefore = Load();
        QElapsedTimer timer;
        timer.start();
        QProcess backup;
        QProcess restore;
        backup.setStandardOutputProcess(&restore);
        backup.start(gbak, {QStringLiteral("-b"), QStringLiteral("-user"), user, source, QStringLiteral("stdout")});
        restore.start(gbak, {QStringLiteral("-c"), QStringLiteral("-user"), user, QStringLiteral("stdin"),
                             Destination()});
        backup.waitForFinished(-1);
        restore.waitForFinished(-1);
        gGbak.seconds = double(timer.nsecsElapsed()) / 1e9;
        gGbak.loadAfter = Load();
        if (backup.exitCode() != 0 || restore.exitCode() != 0)
            Fail(QStringLiteral("gbak failed: ") + QString::fromLocal8Bit(backup.readAllStandardError()) +
                 QString::fromLocal8Bit(restore.readAllStandardError()));
    }
    QFile::remove(source);
    gBase->SetConnected(true);
    state.counters["rows"] = double(gRows);
    state.counters["rows/s"] = benchmark::Counter(double(gRows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] = benchmark::Counter(gMegabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["load"] = gGbak.loadAfter;
}

// The two sides side by side, with the load as each began and ended.
void PrintRatio() {
    const auto side = [](const char* name, const TSide& s) {
        std::fprintf(stderr, "%-28s %8.1f s   load %.2f -> %.2f (%d processors)\n", name, s.seconds, s.loadBefore,
                     s.loadAfter, QThread::idealThreadCount());
    };
    if (gCopy.seconds >= 0) side("Copy into a new file", gCopy);
    if (gGbak.seconds >= 0) side("gbak -b | gbak -c", gGbak);
    if (gCopy.seconds >= 0 && gGbak.seconds > 0)
        std::fprintf(stderr, "The copy takes %.2f times the pipe (goal: at most 3)\n", gCopy.seconds / gGbak.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        TBenchStation station(kBrief ? QStringLiteral("COPY-SOURCE-BRIEF.FDB") : QStringLiteral("COPY-SOURCE.FDB"));
        QSqlDatabase db = station.base->Database();
        if (station.fresh) {
            QElapsedTimer timer;
            timer.start();
            Fill(db, kSourcePatients);
            AddFileTests(db);
            std::fprintf(stderr, "Filled the copy source in %.1f s\n", timer.elapsed() / 1000.0);
            QFile mark(station.filled);
            if (!mark.open(QIODevice::WriteOnly)) Fail(station.filled);
        }
        QSqlQuery count(db);
        for (const auto& table : kTables) {
            if (count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table[0])) && count.next())
                gRows += count.value(0).toLongLong();
        }
        count.finish();
        gMegabytes = double(QFileInfo(station.database).size()) / (1024.0 * 1024.0);
        std::fprintf(stderr, "Source: %lld rows, %.0f MB\n", static_cast<long long>(gRows), gMegabytes);
        gBase = station.base.get();
        benchmark::RegisterBenchmark("Copy/NewFile/Tamrix", CopyWorker)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("Copy/NewFile/GbakPipe", GbakPipe)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RunSpecifiedBenchmarks();
        PrintRatio();
        gBase = nullptr;
        QFile::remove(Destination());
    }
    benchmark::Shutdown();
    return 0;
}
