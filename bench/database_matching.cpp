// Placing another station's anonymised patients on the patients here that
// they are. The destination holds 10,000 patients, named, each with the
// first of his tests; the source (another station) holds them anonymised
// (no names, no date of birth), each with that test and a new one. The
// database copy places every one of them on his patient here by the tests
// he brings. Two layouts of the same work: all 10,000 entered at one
// moment (as a database filled in bulk holds them), and each at a moment of
// his own. The goal: per patient, the one moment takes at most twice the
// distinct moments ("x distinct"). The machine's load (/proc/loadavg) is
// given with every figure ("load").
//
// The filled databases are made once and kept in the build's bench-data
// folder; each run copies into a fresh copy of its destination, made
// untimed, and is checked afterwards: every patient here holds his two
// tests, and nobody was added.
//
// Named patients with their dates of birth ("PlaceNamed"): the source holds
// the destination's patients changed since, each with a new test; each is
// placed on his record by his names, one moment beside distinct ones.
//
// Then the same file again ("Reimport"): the destination already holds
// the source's anonymised patients, without tests, each saved at a moment
// of his own; the copy finds each of them as the record he made before
// and adds nothing, again for one moment of entry beside distinct ones.
//
// The same two with dates of birth on both sides ("PlaceBorn",
// "ReimportBorn"), as the program's own anonymised export writes them: at
// one moment every pair of records of other dates of birth conflicts, and
// nothing of that may grow with the square of the patients. Goal: one
// moment at most twice distinct moments at 10,000, and the heap at its
// highest ("MB", sampled every 2 ms, above where the run began; "KB/patient"
// beside it) growing at most linearly from 2,500 to 10,000
// (TAMRIX_BENCH_PATIENTS=2500 beside the default).
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) uses 200 patients;
// TAMRIX_BENCH_PATIENTS sets another number.
#include "database/exchange/copy_thread.h"

#include "bench_heap.h"
#include "bench_load.h"
#include "database_bench_station.h"

#include "core/database_records.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const int kMatched = std::getenv("TAMRIX_BENCH_PATIENTS") ? std::atoi(std::getenv("TAMRIX_BENCH_PATIENTS"))
                     : kBrief                              ? 200
                                                           : 10000;

// The milliseconds per patient of the distinct moments, by benchmark.
double gDistinctMsPerPatient[5] = {0, 0, 0, 0, 0};

// The one protocol of a station's tests, under that number.
void OneProtocol(QSqlDatabase& db, int32_t number) {
    Exec(db, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                            "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (?, 'VEPERG', 'GLINTROVER', "
                            "'P', TIMESTAMP '2019-01-01 00:00:00', TIMESTAMP '2019-01-01 00:00:00', 0, 0)"),
         {number});
}

// The destination's (`anonymised` false) or the source's rows: `patients`
// patients entered at one moment (`spread` 0) or `spread` seconds apart,
// each with one test, and in the source a second one; one protocol. With
// `born` each has a date of birth of his own on both sides.
void FillStation(QSqlDatabase& db, bool anonymised, int spread, bool born = false) {
    const int32_t first = anonymised ? 2 * 1048576 + 1 : 1048577;
    OneProtocol(db, first);
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, SPREAD INTEGER = ?, F INTEGER = ?, ANON INTEGER = ?, BORN INTEGER = ?) AS "
             "DECLARE I INTEGER = 0; BEGIN WHILE (I < N) DO BEGIN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, LAST_UPDATED, DELETED) "
             "VALUES (:F + :I, IIF(:ANON = 1, NULL, 'P' || :I), IIF(:ANON = 1, NULL, 'Q'), IIF(:BORN = 1, "
             "DATEADD(MOD(:I, 20000) DAY TO DATE '1940-01-01'), NULL), DATEADD(:I * :SPREAD SECOND TO "
             "TIMESTAMP '2010-01-01 00:00:00'), TIMESTAMP '2020-01-01 00:00:00', 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (:F + 2 * :I, :F + :I, :F, DATEADD(:I MINUTE TO TIMESTAMP '2021-01-01 00:00:00'), 0, 0, "
             "TIMESTAMP '2021-06-01 00:00:00', 0); "
             "IF (ANON = 1) THEN INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, "
             "LAST_UPDATED, DELETED) VALUES (:F + 2 * :I + 1, :F + :I, :F, DATEADD(:I MINUTE TO TIMESTAMP '2022-01-01 "
             "00:00:00'), 0, 0, TIMESTAMP '2022-06-01 00:00:00', 0); "
             "I = I + 1; END END"),
         {kMatched, spread, first, anonymised ? 1 : 0, born ? 1 : 0});
}

// The patients of the same file again: `kMatched` anonymised patients
// without tests, entered at one moment (`spread` 0) or `spread` seconds
// apart, each saved a second after the one before; with `born` each with a
// date of birth of his own.
void FillAgain(QSqlDatabase& db, int spread, bool born = false) {
    Exec(db,
         QStringLiteral("EXECUTE BLOCK (N INTEGER = ?, SPREAD INTEGER = ?, BORN INTEGER = ?) AS DECLARE I INTEGER = 0; "
                        "BEGIN WHILE (I < N) DO BEGIN INSERT INTO SUBJECTS (SUBJECT_NO, DOB, ENTERED_DATE, LAST_UPDATED, "
                        "DELETED) VALUES (2097153 + :I, IIF(:BORN = 1, DATEADD(MOD(:I, 20000) DAY TO DATE '1940-01-01'), "
                        "NULL), DATEADD(:I * :SPREAD SECOND TO TIMESTAMP '2010-01-01 00:00:00'), DATEADD(:I SECOND TO "
                        "TIMESTAMP '2020-01-01 00:00:00'), 0); I = I + 1; END END"),
         {kMatched, spread, born ? 1 : 0});
}

// Named patients with their dates of birth, `kMatched` of them entered at
// one moment (`spread` 0) or `spread` seconds apart, each with one test: the
// destination's (`source` false), and the source's, the same patients
// changed since, each with a test the destination does not hold.
void FillNamed(QSqlDatabase& db, bool source, int spread) {
    const int32_t first = source ? 2 * 1048576 + 1 : 1048577;
    OneProtocol(db, first);
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, SPREAD INTEGER = ?, F INTEGER = ?, SRC INTEGER = ?) AS DECLARE I INTEGER = "
             "0; BEGIN WHILE (I < N) DO BEGIN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, LAST_UPDATED, "
             "DELETED) VALUES (:F + :I, 'P' || :I, 'Q', DATEADD(MOD(:I, 20000) DAY TO DATE '1940-01-01'), "
             "DATEADD(:I * :SPREAD SECOND TO TIMESTAMP '2010-01-01 00:00:00'), DATEADD(:SRC YEAR TO TIMESTAMP "
             "'2020-01-01 00:00:00'), 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (:F + :I, :F + :I, :F, DATEADD(:I MINUTE TO DATEADD(:SRC YEAR TO TIMESTAMP '2021-01-01 "
             "00:00:00')), 0, 0, TIMESTAMP '2023-06-01 00:00:00', 0); "
             "I = I + 1; END END"),
         {kMatched, spread, first, source ? 1 : 0});
}

// A station's database of the layout, filled once by `fill`; its file.
QString Filled(const QString& name, const std::function<void(QSqlDatabase&)>& fill) {
    TBenchStation station(name);
    if (station.fresh) {
        QSqlDatabase db = station.base->Database();
        fill(db);
        QFile mark(station.filled);
        if (!mark.open(QIODevice::WriteOnly)) Fail(station.filled);
    }
    station.base->SetConnected(false);
    return station.database;
}

// The destination of a benchmark's runs (a file of its own: the engine may
// still hold the last run's file of a name for a moment).
QString Target(bool oneMoment, int of) {
    return QDir(DataFolder()).filePath(QStringLiteral("MATCH-TARGET-%1-%2.FDB").arg(oneMoment ? "ONE" : "MANY").arg(of));
}

// One value of the destination.
QVariant Count(const TCopyConnection& at, const QString& sql) {
    const QString name = QStringLiteral("MATCH-CHECK");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(at.databaseName);
        db.setUserName(at.userName);
        db.setPassword(at.password);
        if (!db.open()) Fail(db.lastError().text());
        QSqlQuery query(db);
        if (!query.exec(sql) || !query.next()) Fail(query.lastError().text());
        value = query.value(0);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// The copy run to its end; fails where it asked the owner or stopped.
void RunCopy(TCopyThread& worker) {
    worker.start();
    while (!worker.wait(QDeadlineTimer(10)))
        if (worker.AwaitingAnswer()) {
            worker.Stop();
            worker.wait();
            Fail(QStringLiteral("The copy asked about patient %1").arg(RecordNumberText(worker.Question().incomingNumber)));
        }
    if (!worker.Failure().isEmpty()) Fail(worker.Failure());
    if (worker.Stopped()) Fail(QStringLiteral("The copy stopped"));
}

// The milliseconds per patient of a run, and for one moment the times of
// the distinct moments' per patient.
void CountPerPatient(benchmark::State& state, double ms, double heap, bool oneMoment, int of) {
    const double perPatient = ms / kMatched;
    state.counters["ms/patient"] = perPatient;
    state.counters["MB"] = heap;
    state.counters["KB/patient"] = heap * 1024 / kMatched;
    state.counters["load"] = Load();
    if (oneMoment) {
        if (gDistinctMsPerPatient[of] > 0) state.counters["x distinct"] = perPatient / gDistinctMsPerPatient[of];
    } else {
        gDistinctMsPerPatient[of] = perPatient;
    }
}

// The copy from the source into a fresh copy of the destination (made
// untimed); `check` looks at the destination afterwards, untimed.
void Copy(benchmark::State& state, const QString& source, const QString& destination, bool oneMoment, int of,
          const std::function<void(const TCopyConnection&, const TCopyThread&)>& check) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = Target(oneMoment, of);
        QFile::remove(target);
        if (!QFile::copy(destination, target)) Fail(target);
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TBenchStation station(QStringLiteral("MATCH-RUN.FDB"));
        const QSqlDatabase main = station.base->Database();
        const TCopyConnection from{source, main.userName(), main.password(), main.connectOptions()};
        const TCopyConnection to{target, main.userName(), main.password(), main.connectOptions()};
        state.ResumeTiming();
        THeapPeak peak;
        QElapsedTimer clock;
        clock.start();
        TCopyThread worker(from, to, false);
        RunCopy(worker);
        const double ms = double(clock.elapsed());
        const double heap = peak.Stop();
        state.PauseTiming();
        check(to, worker);
        state.ResumeTiming();
        CountPerPatient(state, ms, heap, oneMoment, of);
    }
}

// Each of the source's patients placed on his own here, with both tests;
// `of`: the benchmark's layout.
void Place(benchmark::State& state, const QString& source, const QString& destination, bool oneMoment, int of) {
    Copy(state, source, destination, oneMoment, of, [](const TCopyConnection& to, const TCopyThread& worker) {
        if (Count(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt() != kMatched ||
            Count(to, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt() != 2 * kMatched ||
            Count(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS S WHERE (SELECT COUNT(*) FROM TESTS T WHERE "
                                     "T.SUBJECT_NO = S.SUBJECT_NO) <> 2"))
                    .toInt() != 0)
            Fail(QStringLiteral("The patients were not placed on their own:\n") + worker.Counts().Text());
    });
}

// The same patients again: nothing added, nothing written.
void Again(benchmark::State& state, const QString& patients, bool oneMoment, int of = 1) {
    Copy(state, patients, patients, oneMoment, of, [](const TCopyConnection& to, const TCopyThread& worker) {
        if (Count(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt() != kMatched ||
            worker.Counts()[TExchangeCounts::Patients].added + worker.Counts()[TExchangeCounts::Patients].renumbered +
                    worker.Counts()[TExchangeCounts::Patients].updated !=
                0)
            Fail(QStringLiteral("The patients were not known again:\n") + worker.Counts().Text());
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The filled databases by the number of their patients.
    const QString size = kMatched == 10000 ? QString() : QStringLiteral("-%1").arg(kMatched);
    const auto filled = [&](const char* name, const std::function<void(QSqlDatabase&)>& fill) {
        return Filled(QLatin1String(name) + size + QStringLiteral(".FDB"), fill);
    };
    const QString distinctSource = filled("MATCH-MANY-SRC", [](QSqlDatabase& db) { FillStation(db, true, 60); });
    const QString distinctTarget = filled("MATCH-MANY-DST", [](QSqlDatabase& db) { FillStation(db, false, 60); });
    const QString oneSource = filled("MATCH-ONE-SRC", [](QSqlDatabase& db) { FillStation(db, true, 0); });
    const QString oneTarget = filled("MATCH-ONE-DST", [](QSqlDatabase& db) { FillStation(db, false, 0); });
    const QString distinctAgain = filled("MATCH-MANY-AGAIN", [](QSqlDatabase& db) { FillAgain(db, 60); });
    const QString oneAgain = filled("MATCH-ONE-AGAIN", [](QSqlDatabase& db) { FillAgain(db, 0); });
    benchmark::RegisterBenchmark("Place/DistinctMoments",
                                 [&](benchmark::State& state) { Place(state, distinctSource, distinctTarget, false, 0); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Place/OneMoment",
                                 [&](benchmark::State& state) { Place(state, oneSource, oneTarget, true, 0); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Reimport/DistinctMoments",
                                 [&](benchmark::State& state) { Again(state, distinctAgain, false); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Reimport/OneMoment", [&](benchmark::State& state) { Again(state, oneAgain, true); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    const QString namedDistinctSource = filled("MATCH-NAMED-MANY-SRC", [](QSqlDatabase& db) { FillNamed(db, true, 60); });
    const QString namedDistinctTarget =
        filled("MATCH-NAMED-MANY-DST", [](QSqlDatabase& db) { FillNamed(db, false, 60); });
    const QString namedOneSource = filled("MATCH-NAMED-ONE-SRC", [](QSqlDatabase& db) { FillNamed(db, true, 0); });
    const QString namedOneTarget = filled("MATCH-NAMED-ONE-DST", [](QSqlDatabase& db) { FillNamed(db, false, 0); });
    benchmark::RegisterBenchmark("PlaceNamed/DistinctMoments", [&](benchmark::State& state) {
        Place(state, namedDistinctSource, namedDistinctTarget, false, 2);
    })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlaceNamed/OneMoment", [&](benchmark::State& state) {
        Place(state, namedOneSource, namedOneTarget, true, 2);
    })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    const QString bornDistinctSource =
        filled("MATCH-BORN-MANY-SRC", [](QSqlDatabase& db) { FillStation(db, true, 60, true); });
    const QString bornDistinctTarget =
        filled("MATCH-BORN-MANY-DST", [](QSqlDatabase& db) { FillStation(db, false, 60, true); });
    const QString bornOneSource = filled("MATCH-BORN-ONE-SRC", [](QSqlDatabase& db) { FillStation(db, true, 0, true); });
    const QString bornOneTarget = filled("MATCH-BORN-ONE-DST", [](QSqlDatabase& db) { FillStation(db, false, 0, true); });
    const QString bornDistinctAgain = filled("MATCH-BORN-MANY-AGAIN", [](QSqlDatabase& db) { FillAgain(db, 60, true); });
    const QString bornOneAgain = filled("MATCH-BORN-ONE-AGAIN", [](QSqlDatabase& db) { FillAgain(db, 0, true); });
    benchmark::RegisterBenchmark("PlaceBorn/DistinctMoments", [&](benchmark::State& state) {
        Place(state, bornDistinctSource, bornDistinctTarget, false, 3);
    })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PlaceBorn/OneMoment", [&](benchmark::State& state) {
        Place(state, bornOneSource, bornOneTarget, true, 3);
    })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ReimportBorn/DistinctMoments",
                                 [&](benchmark::State& state) { Again(state, bornDistinctAgain, false, 4); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("ReimportBorn/OneMoment",
                                 [&](benchmark::State& state) { Again(state, bornOneAgain, true, 4); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    for (const int of : {0, 1, 2, 3, 4})
        for (const bool oneMoment : {false, true}) QFile::remove(Target(oneMoment, of));
    benchmark::Shutdown();
    return 0;
}
