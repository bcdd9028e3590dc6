// The same records again, where many share what the first look at a record
// reads: names, the moment of entry and the moment of the last change.
//
// - "ImportAgain/Anonymised/N" (N = 2,500 and 10,000): another station's
//   transfer file of N anonymised patients as a bulk fill leaves them (no
//   names, each with his date of birth and a test of his own, all entered at
//   one moment and changed last at one moment) taken in by a station that
//   holds none of them ("s"), then the same file again ("s again"), which
//   asks nothing and adds nothing. Goal: again no slower than the first run
//   ("again x first" at most 1).
// - "ImportAgain/AnonymisedUnborn/N" (N = 2,500 and 10,000): the same
//   without a date of birth: the records then differ only in their sex and
//   their test. Goal as above.
// - "MixedWorld/10000": a station of 10,000 patients (70 % named, each
//   entered and changed at a moment of his own; 20 % anonymised and 10 %
//   JOHN SMITHs of dates of birth of their own, each of these two entered at
//   one moment and changed last at one moment), each with a test: its
//   transfer file taken in by a station that holds none of them ("s"), the
//   same file again ("s again"), then a copy of its database into the
//   result ("s copy"); again and the copy ask nothing and add nothing.
//   Goal: each no slower than the first import ("again x first", "copy x
//   first" at most 1). Beside it, the longest the copy's gauge stood still
//   ("s gauge still"), and the same copy stopped once its gauge has moved in
//   each phase: reading the patients here, writing the patients, keeping
//   where each went, writing the tests: the milliseconds from Stop to the
//   copy's end ("ms stop ..."; goal: below 1,000).
//
// Each run's heap at its highest above where it began ("MB", "MB again",
// "MB copy", sampled every 2 ms). The machine's load (/proc/loadavg) is given
// with every figure ("load"). The source stations are filled once and kept
// in the build's bench-data folder; each run takes the file into a fresh
// station. The brief run of the test suite (TAMRIX_BENCH_BRIEF) uses 200
// patients.
#include "core/database_records.h"
#include "database/exchange/copy_thread.h"
#include "database/exchange/same_patient_question.h"
#include "touchkit/touch_btn.h"

#include "bench_heap.h"
#include "bench_load.h"
#include "database_bench_answering.h"
#include "database_bench_export.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMouseEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;

// One protocol, and `patients` patients each with one test: `anonymised`
// in a hundred of them nameless, `namesakes` JOHN SMITHs (those two each
// entered at one moment and changed last at one moment, each with a date of
// birth of his own, or the nameless ones without one where not `born`),
// the others named and entered and changed at moments of their own.
void FillWorld(QSqlDatabase& db, int patients, int anonymised, int namesakes, bool born) {
    Exec(db, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                            "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (1048577, 'VEPERG', "
                            "'GLINTROVER', 'P', TIMESTAMP '2009-01-01 00:00:00', TIMESTAMP '2009-01-01 00:00:00', 0, 0)"));
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, A INTEGER = ?, S INTEGER = ?, B INTEGER = ?) AS DECLARE I INTEGER = 0; DECLARE K INTEGER; "
             "BEGIN WHILE (I < N) DO BEGIN K = MOD(I, 100); "
             "IF (K < A) THEN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, DOB, SEX, TOWN, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES "
             "(1048577 + :I, IIF(:B = 1, DATEADD(MOD(:I, 30000) DAY TO DATE '1930-01-01'), NULL), "
             "IIF(MOD(:I, 2) = 0, 'M', 'F'), "
             "'LEEDS', TIMESTAMP '2009-01-01 00:00:00', TIMESTAMP '2019-01-01 00:00:00', 0); "
             "ELSE IF (K < A + S) THEN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, SEX, ENTERED_DATE, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 'SMITH', 'JOHN', DATEADD(MOD(:I, 30000) DAY TO DATE '1930-01-01'), "
             "'M', TIMESTAMP '2009-06-01 00:00:00', TIMESTAMP '2019-06-01 00:00:00', 0); "
             "ELSE "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, SEX, ENTERED_DATE, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 'P' || :I, 'Q', DATEADD(MOD(:I, 30000) DAY TO DATE '1930-01-01'), "
             "IIF(MOD(:I, 2) = 0, 'M', 'F'), DATEADD(:I SECOND TO TIMESTAMP '2010-01-01 00:00:00'), DATEADD(:I "
             "SECOND TO TIMESTAMP '2020-01-01 00:00:00'), 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 1048577 + :I, 1048577, DATEADD(:I MINUTE TO TIMESTAMP '2021-01-01 "
             "00:00:00'), 0, 0, TIMESTAMP '2021-06-01 00:00:00', 0); "
             "I = I + 1; END END"),
         {patients, anonymised, namesakes, born ? 1 : 0});
}

// The source station of a world, filled once, and its transfer file
// (written once a run).
struct TWorld {
    QString database;
    QString file;
    int patients = 0;
};
TWorld World(const QString& name, int patients, int anonymised, int namesakes, bool born = true) {
    TWorld world;
    world.patients = patients;
    TBenchStation station(QStringLiteral("AGAIN-%1-%2.FDB").arg(name).arg(patients));
    if (station.fresh) {
        QSqlDatabase db = station.base->Database();
        FillWorld(db, patients, anonymised, namesakes, born);
        QFile mark(station.filled);
        if (!mark.open(QIODevice::WriteOnly)) Fail(station.filled);
    }
    world.database = station.database;
    world.file = QDir(DataFolder()).filePath(QStringLiteral("AGAIN-%1-%2.EXP").arg(name).arg(patients));
    QFile::remove(world.file);
    ExportPatients(*station.base, world.file, false);
    station.base->SetConnected(false);
    return world;
}

int Count(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    const int count = query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return count;
}

// A station that holds none of the world's patients, on a fresh database.
std::unique_ptr<TBenchStation> Empty() {
    const QString file = QDir(DataFolder()).filePath(QStringLiteral("AGAIN-RUN/AGAIN-RUN.FDB"));
    QDir().mkpath(QFileInfo(file).path());
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".FILLED"));
    auto station = std::make_unique<TBenchStation>(QStringLiteral("AGAIN-RUN.FDB"));
    if (!station->fresh) Fail(QStringLiteral("The run's station is not fresh"));
    return station;
}

// The world's file taken in: the seconds and the heap; fails where it asked
// about a patient or does not end with every patient and test once.
std::pair<double, double> Import(TBenchStation& station, const TWorld& world, const char* run) {
    TAnswering answering;
    THeapPeak peak;
    QElapsedTimer clock;
    clock.start();
    if (!station.base->ImportFromFile(world.file)) Fail(QStringLiteral("The import did not run to its end"));
    const double seconds = clock.elapsed() / 1000.0;
    const double heap = peak.Stop();
    const QSqlDatabase db = station.base->Database();
    if (answering.questions != 0 || Count(db, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) != world.patients ||
        Count(db, QStringLiteral("SELECT COUNT(*) FROM TESTS")) != world.patients)
        Fail(QStringLiteral("The import (%1) asked %2 questions or did not end with %3 patients and tests")
                 .arg(QLatin1String(run))
                 .arg(answering.questions)
                 .arg(world.patients));
    return {seconds, heap};
}

// The world's database copied into the station's: the seconds, the heap
// and the longest the gauge (the rows done) stood still; fails where it
// asked, stopped, or added or changed a patient.
struct TCopied {
    double seconds = 0;
    double heap = 0;
    double still = 0;
};
TCopyConnection Connection(const TBenchStation& station, const QString& database) {
    const QSqlDatabase main = station.base->Database();
    return {database, main.userName(), main.password(), main.connectOptions()};
}
TCopied CopyAgain(TBenchStation& station, const TWorld& world) {
    const TCopyConnection from = Connection(station, world.database);
    const TCopyConnection to = Connection(station, station.database);
    station.base->SetConnected(false);
    TCopied copied;
    THeapPeak peak;
    QElapsedTimer clock;
    clock.start();
    TCopyThread worker(from, to, false);
    worker.start();
    int64_t rows = -1;
    qint64 moved = 0;
    while (!worker.wait(QDeadlineTimer(10))) {
        if (worker.AwaitingAnswer()) {
            worker.Stop();
            worker.wait();
            Fail(QStringLiteral("The copy asked about patient %1").arg(RecordNumberText(worker.Question().incomingNumber)));
        }
        if (worker.RowsDone() != rows) {
            rows = worker.RowsDone();
            moved = clock.elapsed();
        }
        copied.still = std::max(copied.still, (clock.elapsed() - moved) / 1000.0);
    }
    copied.seconds = clock.elapsed() / 1000.0;
    copied.heap = peak.Stop();
    if (!worker.Failure().isEmpty()) Fail(worker.Failure());
    if (worker.Stopped()) Fail(QStringLiteral("The copy stopped"));
    const TExchangeCounts::TCount& patients = worker.Counts()[TExchangeCounts::Patients];
    if (patients.added + patients.renumbered + patients.updated != 0)
        Fail(QStringLiteral("The copy did not know the patients again:\n") + worker.Counts().Text());
    station.base->SetConnected(true);
    if (Count(station.base->Database(), QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) != world.patients)
        Fail(QStringLiteral("The copy did not end with %1 patients").arg(world.patients));
    return copied;
}

// The same copy stopped once the gauge has moved in the phase (of the
// table): the milliseconds from Stop to the worker's end; -1 where the
// phase went by before it was seen.
double StopIn(TBenchStation& station, const TWorld& world, TCopyThread::TPhase phase, const char* table) {
    const TCopyConnection from = Connection(station, world.database);
    const TCopyConnection to = Connection(station, station.database);
    station.base->SetConnected(false);
    TCopyThread worker(from, to, false);
    worker.start();
    int64_t entered = -1;
    bool stopped = false;
    QElapsedTimer clock;
    while (!worker.wait(QDeadlineTimer(1))) {
        if (worker.AwaitingAnswer()) Fail(QStringLiteral("The copy asked"));
        if (stopped || worker.Phase() != phase || worker.PhaseTable() != QLatin1String(table)) continue;
        if (entered < 0) entered = worker.RowsDone();
        if (worker.RowsDone() > entered) {
            clock.start();
            worker.Stop();
            stopped = true;
        }
    }
    station.base->SetConnected(true);
    // A phase passed before it was seen: -1.
    if (!stopped) return -1;
    const double ms = double(clock.elapsed());
    if (!worker.Stopped() || !worker.Failure().isEmpty()) Fail(QStringLiteral("The copy did not stop: ") + worker.Failure());
    return ms;
}

void Again(benchmark::State& state, const TWorld& world, bool copy) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto station = Empty();
        state.ResumeTiming();
        const auto [first, heap] = Import(*station, world, "first");
        const auto [again, heapAgain] = Import(*station, world, "again");
        state.counters["s"] = first;
        state.counters["s again"] = again;
        state.counters["again x first"] = again / first;
        state.counters["MB"] = heap;
        state.counters["MB again"] = heapAgain;
        if (copy) {
            const TCopied copied = CopyAgain(*station, world);
            state.counters["s copy"] = copied.seconds;
            state.counters["copy x first"] = copied.seconds / first;
            state.counters["MB copy"] = copied.heap;
            state.counters["s gauge still"] = copied.still;
            // Stop, in each phase of the copy, once its gauge has moved.
            state.counters["ms stop reading"] =
                StopIn(*station, world, TCopyThread::TPhase::ReadingPatients, "SUBJECTS");
            state.counters["ms stop patients"] = StopIn(*station, world, TCopyThread::TPhase::Writing, "SUBJECTS");
            state.counters["ms stop keeping"] = StopIn(*station, world, TCopyThread::TPhase::Keeping, "SUBJECTS");
            state.counters["ms stop tests"] = StopIn(*station, world, TCopyThread::TPhase::Writing, "TESTS");
        }
        state.counters["load"] = Load();
        state.PauseTiming();
        station->base->SetConnected(false);
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QList<int> sizes = kBrief ? QList<int>{200} : QList<int>{2500, 10000};
    for (const int size : sizes) {
        benchmark::RegisterBenchmark(QStringLiteral("ImportAgain/Anonymised/%1").arg(size).toStdString().c_str(),
                                     [size](benchmark::State& state) {
                                         const TWorld world = World(QStringLiteral("ANONYMISED"), size, 100, 0);
                                         Again(state, world, false);
                                     })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark(QStringLiteral("ImportAgain/AnonymisedUnborn/%1").arg(size).toStdString().c_str(),
                                     [size](benchmark::State& state) {
                                         const TWorld world = World(QStringLiteral("UNBORN"), size, 100, 0, false);
                                         Again(state, world, false);
                                     })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    const int mixed = kBrief ? 200 : 10000;
    benchmark::RegisterBenchmark(QStringLiteral("MixedWorld/%1").arg(mixed).toStdString().c_str(),
                                 [mixed](benchmark::State& state) {
                                     const TWorld world = World(QStringLiteral("MIXED"), mixed, 20, 10);
                                     Again(state, world, true);
                                 })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
