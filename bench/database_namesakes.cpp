// A moment of namesakes: N SMITHs without a date of birth on each side of
// one entry moment, each with a test of his own, N = 40, 160, 500, 640 and
// 2,000, in three crowds:
// - "JohnSmiths": N JOHN SMITHs on each side. Nothing tells them apart:
//   every one of the source may be every one here.
// - "FirstNames": each SMITH of a first name of his own, the same N first
//   names on each side: each may be the one of his first name, and conflicts
//   with every other (same moment, other names).
// - "HospitalNumbers": JOHN SMITHs of hospital numbers of their own, those
//   of the source other than those here: no two are one person.
//
// - "NoToAllImport/<crowd>/N": this station takes the other station's
//   transfer file, each question answered "No to all" (JohnSmiths: one
//   question, FirstNames: one of each kind, HospitalNumbers: none): 2N
//   patients afterwards, each with his test. Then the same file again: it
//   asks nothing and adds nothing ("s again" beside "s"). Each run's heap at
//   its highest, above where it began, in MB ("MB", "MB again", sampled
//   every 2 ms), and the second run's time and heap against the first's
//   ("again x first", "MB again x first"). The crowds other than JohnSmiths
//   beside JohnSmiths of the same N ("x JohnSmiths").
// - "NoToAllAppend/N": this station appends its N JOHN SMITHs to the other
//   station's file, the first question answered "No to all" as well: the
//   file holds 2N patients afterwards.
// - "Links/<crowd>/N": the moment's links built once, without a database
//   ("ms links"), beside JohnSmiths of the same N ("x JohnSmiths").
// - "DecisionPerQuestion/N": the decision of the JOHN SMITHs' moment
//   answered "No" one question at a time (the first 400 questions, of N x
//   N): the time the decision takes per question ("us/question"), and with
//   the list of every record here he may be that the question shows
//   ("us/question listed").
//
// Goals: from 500 to 2,000 the time of the import and of the append grows
// at most 20-fold ("x 500"); the decision's time per question at 2,000 is
// at most twice that at 40 ("x 40"); at 2,000 the import of FirstNames
// takes at most 3 times that of JohnSmiths, and the same file again of
// every crowd is no slower and takes no more heap than the first run. The
// machine's load (/proc/loadavg) is given with every figure ("load").
//
// The stations' databases are made once and kept in the build's bench-data
// folder; each run works on fresh copies made untimed. The brief run of the
// test suite (TAMRIX_BENCH_BRIEF) uses 40 and 160, and imports the crowds
// other than the JOHN SMITHs at 40 only.
#include "database/exchange/moment_decision.h"
#include "database/exchange/same_patient_question.h"
#include "touchkit/touch_btn.h"

#include "bench_heap.h"
#include "bench_load.h"
#include "database_bench_answering.h"
#include "database_bench_export.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

namespace {

enum class TCrowd { JohnSmiths, FirstNames, HospitalNumbers };
const char* Name(TCrowd crowd) {
    switch (crowd) {
        case TCrowd::JohnSmiths: return "JohnSmiths";
        case TCrowd::FirstNames: return "FirstNames";
        case TCrowd::HospitalNumbers: return "HospitalNumbers";
    }
    return "";
}

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
const QList<int> kSizes = kBrief ? QList<int>{40, 160} : QList<int>{40, 160, 500, 640, 2000};
// The sizes of a crowd: the brief run imports the crowds other than the
// JOHN SMITHs at the smallest only.
QList<int> SizesOf(TCrowd crowd) { return kBrief && crowd != TCrowd::JohnSmiths ? QList<int>{40} : kSizes; }
const QString kMoment = QStringLiteral("2009-01-01 00:00:00");

// The figures of each benchmark by size, for the goals.
std::map<QString, std::map<int, double>> gFigures;

// `patients` SMITHs of the crowd without a date of birth entered at
// kMoment, each changed at a moment of his own and with one test, from
// `tests` on; hospital numbers (of the crowd) begin with `code`.
void FillNamesakes(QSqlDatabase& db, int patients, const QString& tests, TCrowd crowd, const QString& code) {
    Exec(db,
         QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                        "CREATION_DATE, LAST_UPDATED, PROTOCOL_FLAGS, DELETED) VALUES (1048577, 'VEPERG', "
                        "'GLINTROVER', 'P', CAST(? AS TIMESTAMP), CAST(? AS TIMESTAMP), 0, 0)"),
         {kMoment, kMoment});
    Exec(db,
         QStringLiteral(
             "EXECUTE BLOCK (N INTEGER = ?, E VARCHAR(24) = ?, T VARCHAR(24) = ?, K INTEGER = ?, C VARCHAR(4) = ?) "
             "AS DECLARE I INTEGER = 0; "
             "BEGIN WHILE (I < N) DO BEGIN "
             "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, HOSPITAL_CODE, ENTERED_DATE, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 'SMITH', IIF(:K = 1, 'F' || :I, 'JOHN'), IIF(:K = 2, :C || :I, NULL), "
             "CAST(:E AS TIMESTAMP), DATEADD(:I SECOND TO CAST(:T AS TIMESTAMP)), 0); "
             "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, LAST_UPDATED, "
             "DELETED) VALUES (1048577 + :I, 1048577 + :I, 1048577, DATEADD(:I MINUTE TO CAST(:T AS "
             "TIMESTAMP)), 0, 0, CAST(:T AS TIMESTAMP), 0); "
             "I = I + 1; END END"),
         {patients, kMoment, tests, int(crowd), code});
}

// The station of a side of a crowd and size, its database filled once.
std::unique_ptr<TBenchStation> Station(const char* side, int patients, TCrowd crowd = TCrowd::JohnSmiths) {
    const QString crowdName = crowd == TCrowd::JohnSmiths ? QString() : QLatin1String(Name(crowd)) + QLatin1Char('-');
    auto station = std::make_unique<TBenchStation>(
        QStringLiteral("NAMESAKES-%1%2-%3.FDB").arg(crowdName.toUpper(), QLatin1String(side)).arg(patients));
    if (station->fresh) {
        QSqlDatabase db = station->base->Database();
        const bool here = QLatin1String(side) == QLatin1String("HERE");
        FillNamesakes(db, patients, here ? QStringLiteral("2020-01-01 00:00:00") : QStringLiteral("2021-01-01 00:00:00"),
                      crowd, here ? QStringLiteral("H") : QStringLiteral("K"));
        QFile mark(station->filled);
        if (!mark.open(QIODevice::WriteOnly)) Fail(station->filled);
    }
    return station;
}

// A fresh copy of a file beside it.
QString Fresh(const QString& from, const QString& name) {
    const QString to = QDir(DataFolder()).filePath(name);
    QFile::remove(to);
    if (!QFile::copy(from, to)) Fail(to);
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return to;
}

// The other station's file of a crowd and size, written once a run.
QString SourceFile(int size, TCrowd crowd = TCrowd::JohnSmiths) {
    static QSet<QString> written;
    const QString file =
        QDir(DataFolder()).filePath(QStringLiteral("NAMESAKES-%1-%2.EXP").arg(QLatin1String(Name(crowd))).arg(size));
    if (!written.contains(file)) {
        written.insert(file);
        QFile::remove(file);
        const auto source = Station("SOURCE", size, crowd);
        ExportPatients(*source->base, file, false);
    }
    return file;
}

int Count(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    return query.exec(sql) && query.next() ? query.value(0).toInt() : -1;
}

// The figure of a size with its growth from 500 (or the smallest size).
void Report(benchmark::State& state, const QString& name, int size, double value, const char* unit, int from) {
    gFigures[name][size] = value;
    state.counters[unit] = value;
    state.counters["load"] = Load();
    const auto base = gFigures[name].find(from);
    if (size != from && base != gFigures[name].end() && base->second > 0)
        state.counters[from == 40 ? "x 40" : "x 500"] = value / base->second;
}

// The figure beside that of the JOHN SMITHs of the same size.
void BesideJohnSmiths(benchmark::State& state, const QString& name, TCrowd crowd, int size, double value) {
    const QString key = name + QLatin1Char('/') + QLatin1String(Name(crowd));
    gFigures[key][size] = value;
    const auto& johns = gFigures[name + QStringLiteral("/JohnSmiths")];
    if (crowd != TCrowd::JohnSmiths && johns.count(size) && johns.at(size) > 0)
        state.counters["x JohnSmiths"] = value / johns.at(size);
}

// The questions each crowd's import asks, answered "No to all".
int QuestionsOf(TCrowd crowd) {
    switch (crowd) {
        case TCrowd::JohnSmiths: return 1;
        case TCrowd::FirstNames: return 2;
        case TCrowd::HospitalNumbers: return 0;
    }
    return 0;
}

void NoToAllImport(benchmark::State& state, int size, TCrowd crowd) {
    const QString file = SourceFile(size, crowd);
    for (auto _ : state) {
        state.PauseTiming();
        QString filled;
        {
            const auto here = Station("HERE", size, crowd);
            filled = here->database;
        }
        TBenchStation station(QStringLiteral("NAMESAKES-WORK.FDB"));
        station.base->SetConnected(false);
        station.base->ConnectToFile(Fresh(filled, QStringLiteral("NAMESAKES-WORK-DB.FDB")));
        if (!station.base->IsConnected()) Fail(QStringLiteral("The import's station does not connect"));
        double seconds[2] = {0, 0};
        double heap[2] = {0, 0};
        for (const int run : {0, 1}) {
            TAnswering answering;
            state.ResumeTiming();
            THeapPeak peak;
            QElapsedTimer clock;
            clock.start();
            if (!station.base->ImportFromFile(file)) Fail(QStringLiteral("The import did not run to its end"));
            seconds[run] = clock.elapsed() / 1000.0;
            heap[run] = peak.Stop();
            state.PauseTiming();
            // The first run asks its questions; the same file again asks
            // nothing and adds nothing.
            const int questions = run == 0 ? QuestionsOf(crowd) : 0;
            if (answering.questions != questions ||
                Count(station.base->Database(), QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")) != 2 * size ||
                Count(station.base->Database(), QStringLiteral("SELECT COUNT(*) FROM TESTS")) != 2 * size)
                Fail(QStringLiteral("The import (%1) asked %2 questions (not %3) or did not end with %4 patients and "
                                    "tests")
                         .arg(run == 0 ? QStringLiteral("first") : QStringLiteral("again"))
                         .arg(answering.questions)
                         .arg(questions)
                         .arg(2 * size));
        }
        station.base->SetConnected(false);
        Report(state, QStringLiteral("import/") + QLatin1String(Name(crowd)), size, seconds[0], "s", 500);
        BesideJohnSmiths(state, QStringLiteral("import"), crowd, size, seconds[0]);
        state.counters["s again"] = seconds[1];
        state.counters["again x first"] = seconds[1] / seconds[0];
        state.counters["MB"] = heap[0];
        state.counters["MB again"] = heap[1];
        if (heap[0] > 0) state.counters["MB again x first"] = heap[1] / heap[0];
        state.ResumeTiming();
    }
}

void NoToAllAppend(benchmark::State& state, int size) {
    const QString source = SourceFile(size);
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = Fresh(source, QStringLiteral("NAMESAKES-APPEND.EXP"));
        const auto here = Station("HERE", size);
        TAnswering answering;
        state.ResumeTiming();
        const double seconds = ExportPatients(*here->base, file, true) / 1000.0;
        state.PauseTiming();
        if (answering.questions != 1 || Records(file, 48) != 2 * size)
            Fail(QStringLiteral("The append asked %1 questions and did not write %2 patients")
                     .arg(answering.questions)
                     .arg(2 * size));
        Report(state, QStringLiteral("append"), size, seconds, "s", 500);
        state.ResumeTiming();
    }
}

// The moment of a crowd as the decision takes it, without a database.
TMomentGroup Crowd(int size, TCrowd crowd) {
    TMomentGroup group;
    const double moment = 39814;  // the first moment of 2009
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < size; ++i) {
            TMomentRecord r;
            r.number = (1 << 20) + i;
            r.identity.entered = moment;
            r.identity.familyName = QStringLiteral("SMITH");
            r.identity.firstName = crowd == TCrowd::FirstNames ? QStringLiteral("F%1").arg(i) : QStringLiteral("JOHN");
            if (crowd == TCrowd::HospitalNumbers)
                r.identity.hospitalCode = QStringLiteral("%1%2").arg(side == 0 ? QLatin1Char('K') : QLatin1Char('H')).arg(i);
            r.identity.traits = QStringList{QString(), QString(), QString(), QString(), QString(), QString()};
            r.tests << 44000 + side * 3000 + i / 1440.0;
            (side == 0 ? group.source : group.here) << r;
        }
    return group;
}

void Links(benchmark::State& state, int size, TCrowd crowd) {
    const TMomentGroup group = Crowd(size, crowd);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TMomentDecider decider(group);
        const double ms = clock.nsecsElapsed() / 1e6;
        // What the links hold: a question about the first person, of the
        // crowd's kind, or none.
        const std::optional<TMomentQuestion> question = decider.Next(false);
        const bool asks = crowd != TCrowd::HospitalNumbers;
        if (question.has_value() != asks || (question && question->conflict))
            Fail(QStringLiteral("The links of %1 did not give the question expected").arg(QLatin1String(Name(crowd))));
        state.counters["ms links"] = ms;
        state.counters["load"] = Load();
        BesideJohnSmiths(state, QStringLiteral("links"), crowd, size, ms);
    }
}

void DecisionPerQuestion(benchmark::State& state, int size) {
    const TMomentGroup group = Crowd(size, TCrowd::JohnSmiths);
    constexpr int kQuestions = 400;
    for (auto _ : state) {
        for (const bool listed : {false, true}) {
            QElapsedTimer clock;
            clock.start();
            TMomentDecider decider(group);
            const double links = clock.nsecsElapsed() / 1e6;
            std::optional<TMomentQuestion> question = decider.Next(listed);
            int asked = 0;
            clock.restart();
            while (question && asked < kQuestions) {
                ++asked;
                decider.Answer(*question, false);
                question = decider.Next(listed);
            }
            const double perQuestion = clock.nsecsElapsed() / 1e3 / asked;
            if (!question) Fail(QStringLiteral("The decision ended after %1 questions").arg(asked));
            if (listed) {
                state.counters["us/question listed"] = perQuestion;
            } else {
                state.counters["ms links"] = links;
                Report(state, QStringLiteral("question"), size, perQuestion, "us/question", 40);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const int size : kSizes)
        benchmark::RegisterBenchmark(QStringLiteral("DecisionPerQuestion/%1").arg(size).toStdString().c_str(),
                                     [size](benchmark::State& state) { DecisionPerQuestion(state, size); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    for (const TCrowd crowd : {TCrowd::JohnSmiths, TCrowd::FirstNames, TCrowd::HospitalNumbers})
        for (const int size : kSizes)
            benchmark::RegisterBenchmark(QStringLiteral("Links/%1/%2").arg(QLatin1String(Name(crowd))).arg(size).toStdString().c_str(),
                                         [size, crowd](benchmark::State& state) { Links(state, size, crowd); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
    for (const TCrowd crowd : {TCrowd::JohnSmiths, TCrowd::FirstNames, TCrowd::HospitalNumbers})
        for (const int size : SizesOf(crowd))
            benchmark::RegisterBenchmark(
                QStringLiteral("NoToAllImport/%1/%2").arg(QLatin1String(Name(crowd))).arg(size).toStdString().c_str(),
                [size, crowd](benchmark::State& state) { NoToAllImport(state, size, crowd); })
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->UseRealTime();
    for (const int size : kSizes)
        benchmark::RegisterBenchmark(QStringLiteral("NoToAllAppend/%1").arg(size).toStdString().c_str(),
                                     [size](benchmark::State& state) { NoToAllAppend(state, size); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
