// Output File appending to a transfer file: a station appends its patients,
// each with his test, to a file that holds as many patients of another
// station (both on site 1, so that their numbers are alike), every patient
// entered at a moment of his own; then ("AppendSamePatientsOfOneMoment")
// the file holds the station's own patients as they were, all entered at
// one moment, and the station appends them changed since, each with a new
// test. Each of the station's patients is looked for among the file's
// before he is written. Two sizes, 500 and 2,000
// patients on each side: the goal is a time per patient that does not grow
// with the file ("x smaller": the larger size's time per patient over the
// smaller's).
//
// The stations' databases are made once and kept in the build's bench-data
// folder; the file of the other station is written untimed before each run,
// and checked afterwards: it holds both stations' patients (the same ones
// once) and tests.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) uses 50 and 200.
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "touchkit/touch_radio.h"

#include "database_bench_export.h"

#include "core/record_stream.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const int kSizes[2] = {kBrief ? 50 : 500, kBrief ? 200 : 2000};

double gSmallerMsPerPatient[2] = {0, 0};

// `patients` patients named `prefix` and a number, entered `spread` minutes
// apart from `entered`, saved at `from`, each with one test of a year later;
// one protocol.
void FillStation(QSqlDatabase& db, int patients, const QString& prefix, const QString& from, const QString& entered,
                 int spread) {
    Exec(db, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                            "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (1048577, 'VEPERG', "
                            "'GLINTROVER', ?, CAST(? AS TIMESTAMP), CAST(? AS TIMESTAMP), 0, 0)"),
         {prefix, from, from});
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, P VARCHAR(10) = ?, T VARCHAR(24) = ?, E VARCHAR(24) = ?, S INTEGER = ?) "
             "AS DECLARE I INTEGER = 0; BEGIN "
             "WHILE (I < N) DO BEGIN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, LAST_UPDATED, DELETED) "
             "VALUES (1048577 + :I, :P || :I, 'Q', DATE '1950-01-01', DATEADD(:I * :S MINUTE TO CAST(:E AS "
             "TIMESTAMP)), CAST(:T AS TIMESTAMP), 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 1048577 + :I, 1048577, DATEADD(:I MINUTE TO DATEADD(1 YEAR TO CAST(:T "
             "AS TIMESTAMP))), 0, 0, CAST(:T AS TIMESTAMP), 0); "
             "I = I + 1; END END"),
         {patients, prefix, from, entered, spread});
}

// The station of a side of a size, its database filled once: its patients
// entered a minute apart from `from`, or (`oneMoment`) all at the first
// moment of 2009, where both sides hold the same patients.
std::unique_ptr<TBenchStation> Station(const char* side, int patients, const QString& prefix, const QString& from,
                                       bool oneMoment) {
    auto station = std::make_unique<TBenchStation>(
        QStringLiteral("EXPORT-%1%2-%3.FDB").arg(side, oneMoment ? "-ONE" : "").arg(patients));
    if (station->fresh) {
        QSqlDatabase db = station->base->Database();
        FillStation(db, patients, prefix, from, oneMoment ? QStringLiteral("2009-01-01 00:00:00") : from,
                    oneMoment ? 0 : 1);
        QFile mark(station->filled);
        if (!mark.open(QIODevice::WriteOnly)) Fail(station->filled);
    }
    return station;
}

// The other station's file, and this station's patients appended to it:
// other patients at moments of their own, or (`oneMoment`) the same
// patients changed since, entered at one moment, each found in the file and
// his new test linked to him there.
void Append(benchmark::State& state, int size, bool oneMoment) {
    const QString file = QDir(DataFolder()).filePath(QStringLiteral("EXPORT-APPEND.EXP"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(file);
        {
            const auto other = Station("OTHER", size, oneMoment ? QStringLiteral("P") : QStringLiteral("OTHER"),
                                       QStringLiteral("2010-01-01 00:00:00"), oneMoment);
            ExportPatients(*other->base, file, false);
        }
        const auto ours = Station("OURS", size, oneMoment ? QStringLiteral("P") : QStringLiteral("OURS"),
                                  QStringLiteral("2012-01-01 00:00:00"), oneMoment);
        state.ResumeTiming();
        const double ms = ExportPatients(*ours->base, file, true);
        state.PauseTiming();
        if (Records(file, 48) != (oneMoment ? size : 2 * size) || Records(file, 64) != 2 * size)
            Fail(QStringLiteral("The file does not hold both stations' patients with their tests"));
        state.ResumeTiming();
        const double perPatient = ms / size;
        state.counters["ms/patient"] = perPatient;
        double& smaller = gSmallerMsPerPatient[oneMoment ? 1 : 0];
        if (size == kSizes[0]) {
            smaller = perPatient;
        } else if (smaller > 0) {
            state.counters["x smaller"] = perPatient / smaller;
        }
    }
    QFile::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const bool oneMoment : {false, true})
        for (const int size : kSizes)
            benchmark::RegisterBenchmark(
                QStringLiteral("%1/%2").arg(oneMoment ? "AppendSamePatientsOfOneMoment" : "AppendToFile").arg(size)
                    .toStdString()
                    .c_str(),
                [size, oneMoment](benchmark::State& state) { Append(state, size, oneMoment); })
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
