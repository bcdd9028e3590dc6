// Placing another station's anonymised patients on the patients here that
// they are. The destination holds 10,000 patients, named, each with the
// first of his tests; the source (another station) holds them anonymised
// (no names, no date of birth), each with that test and a new one. The
// database copy places every one of them on his patient here by the tests
// he brings. Two layouts of the same work: all 10,000 entered at one
// moment (as a database filled in bulk holds them), and each at a moment of
// his own. The goal: per patient, the one moment takes at most twice the
// distinct moments ("x distinct").
//
// The filled databases are made once and kept in the build's bench-data
// folder; each run copies into a fresh copy of its destination, made
// untimed, and is checked afterwards: every patient here holds his two
// tests, and nobody was added.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) uses 200 patients.
#include "database/exchange/copy_thread.h"

#include "database_bench_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const int kMatched = kBrief ? 200 : 10000;

double gDistinctMsPerPatient = 0;

// The destination's (`anonymised` false) or the source's rows: `patients`
// patients entered at one moment (`spread` 0) or `spread` seconds apart,
// each with one test, and in the source a second one; one protocol.
void FillStation(QSqlDatabase& db, bool anonymised, int spread) {
    const int32_t first = anonymised ? 2 * 1048576 + 1 : 1048577;
    Exec(db, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                            "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (?, 'VEPERG', 'GLINTROVER', "
                            "'P', TIMESTAMP '2019-01-01 00:00:00', TIMESTAMP '2019-01-01 00:00:00', 0, 0)"),
         {first});
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, SPREAD INTEGER = ?, F INTEGER = ?, ANON INTEGER = ?) AS DECLARE I INTEGER = "
             "0; BEGIN WHILE (I < N) DO BEGIN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES "
             "(:F + :I, IIF(:ANON = 1, NULL, 'P' || :I), IIF(:ANON = 1, NULL, 'Q'), DATEADD(:I * :SPREAD SECOND TO "
             "TIMESTAMP '2010-01-01 00:00:00'), TIMESTAMP '2020-01-01 00:00:00', 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (:F + 2 * :I, :F + :I, :F, DATEADD(:I MINUTE TO TIMESTAMP '2021-01-01 00:00:00'), 0, 0, "
             "TIMESTAMP '2021-06-01 00:00:00', 0); "
             "IF (ANON = 1) THEN INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, "
             "LAST_UPDATED, DELETED) VALUES (:F + 2 * :I + 1, :F + :I, :F, DATEADD(:I MINUTE TO TIMESTAMP '2022-01-01 "
             "00:00:00'), 0, 0, TIMESTAMP '2022-06-01 00:00:00', 0); "
             "I = I + 1; END END"),
         {kMatched, spread, first, anonymised ? 1 : 0});
}

// A station's database of the layout, filled once; its file.
QString Filled(const QString& name, bool anonymised, int spread) {
    TBenchStation station(name);
    if (station.fresh) {
        QSqlDatabase db = station.base->Database();
        FillStation(db, anonymised, spread);
        QFile mark(station.filled);
        if (!mark.open(QIODevice::WriteOnly)) Fail(station.filled);
    }
    station.base->SetConnected(false);
    return station.database;
}

// The destination of a layout's runs (a file of its own: the engine may
// still hold the last run's file of a name for a moment).
QString Target(bool oneMoment) {
    return QDir(DataFolder()).filePath(oneMoment ? QStringLiteral("MATCH-TARGET-ONE.FDB")
                                                 : QStringLiteral("MATCH-TARGET-MANY.FDB"));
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

void Place(benchmark::State& state, const QString& source, const QString& destination, bool oneMoment) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString target = Target(oneMoment);
        QFile::remove(target);
        if (!QFile::copy(destination, target)) Fail(target);
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TBenchStation station(QStringLiteral("MATCH-RUN.FDB"));
        const QSqlDatabase main = station.base->Database();
        const TCopyConnection from{source, main.userName(), main.password(), main.connectOptions()};
        const TCopyConnection to{target, main.userName(), main.password(), main.connectOptions()};
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        TCopyThread worker(from, to, false);
        worker.start();
        worker.wait();
        const double ms = double(clock.elapsed());
        state.PauseTiming();
        if (!worker.Failure().isEmpty()) Fail(worker.Failure());
        if (worker.Stopped()) Fail(QStringLiteral("The copy asked or stopped"));
        if (Count(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt() != kMatched ||
            Count(to, QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt() != 2 * kMatched ||
            Count(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS S WHERE (SELECT COUNT(*) FROM TESTS T WHERE "
                                     "T.SUBJECT_NO = S.SUBJECT_NO) <> 2"))
                    .toInt() != 0)
            Fail(QStringLiteral("The patients were not placed on their own:\n") + worker.Counts().Text());
        state.ResumeTiming();
        const double perPatient = ms / kMatched;
        state.counters["ms/patient"] = perPatient;
        if (oneMoment) {
            if (gDistinctMsPerPatient > 0) state.counters["x distinct"] = perPatient / gDistinctMsPerPatient;
        } else {
            gDistinctMsPerPatient = perPatient;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString brief = kBrief ? QStringLiteral("-BRIEF") : QString();
    const QString distinctSource = Filled(QStringLiteral("MATCH-MANY-SRC%1.FDB").arg(brief), true, 60);
    const QString distinctTarget = Filled(QStringLiteral("MATCH-MANY-DST%1.FDB").arg(brief), false, 60);
    const QString oneSource = Filled(QStringLiteral("MATCH-ONE-SRC%1.FDB").arg(brief), true, 0);
    const QString oneTarget = Filled(QStringLiteral("MATCH-ONE-DST%1.FDB").arg(brief), false, 0);
    benchmark::RegisterBenchmark("Place/DistinctMoments",
                                 [&](benchmark::State& state) { Place(state, distinctSource, distinctTarget, false); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Place/OneMoment",
                                 [&](benchmark::State& state) { Place(state, oneSource, oneTarget, true); })
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    QFile::remove(Target(false));
    QFile::remove(Target(true));
    benchmark::Shutdown();
    return 0;
}
