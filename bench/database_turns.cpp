// Saves of one row from several stations, with turns and without: 1, 2 and
// 3 stations, each a program of its own (turns_station), save one patient's
// details, or tests of one patient, back to back on a Firebird server that
// the benchmark starts itself, on a database made from EMPTY.DAT and on one
// made before turns (the same, without TURNS and TAKETURN). The stations of
// a run are all told to go at once, and each says when its first save
// began and its last one ended: a case whose stations did not save at the
// same time fails, and so does one whose saves with turns, or without them,
// all stored nothing, or (but in the brief run) one of several stations
// whose saves took no turn. Each station saves a fixed number of times in each
// round, the rounds with turns and without them one after the other. The
// figures that count are those of the saves begun while every station of
// the run was saving: the time of one save at the 50th and 99th percentile,
// the longest and the mean, how many were stored per second, and where a
// save's time went (taking its turn, waiting for the turn before, for the
// row, beginning afresh, and locking, writing and committing); the same of
// all saves beside them, how many stored nothing, and the machine's load
// (/proc/loadavg) as each case began and ended. The tables at the end set
// each figure with turns against the one without; the goal is at most 1.1
// times at the 50th percentile and at most 1 time at the 99th.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) saves a few times
// per station only: it shows that the stations still save.
//   TAMRIX_BENCH_ROUNDS=16 build/bench/bench_database_turns
#include "tests/database/firebird_server.h"

#include "bench_load.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

const bool kBrief = std::getenv("TAMRIX_BENCH_BRIEF") != nullptr;
// Each station's saves in each round, and the rounds of each case
// (TAMRIX_BENCH_ROUNDS sets more, for figures of a higher percentile that
// stand still from one run to the next).
const int kSaves = kBrief ? 4 : 25;
int Rounds() {
    const char* rounds = std::getenv("TAMRIX_BENCH_ROUNDS");
    return kBrief ? 1 : rounds ? std::max(1, std::atoi(rounds)) : 4;
}
const int kRounds = Rounds();
constexpr int32_t kSite = 1 << 20;
constexpr int32_t kProtocol = kSite + 1;
// One patient for each round of each case, numbered from here.
constexpr int32_t kFirstPatient = kSite + 1;
constexpr int kPatients = 64;

[[noreturn]] void Fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// The server with its two databases, started at the first case.
class TServer {
public:
    static TServer& Instance() {
        static TServer server;
        return server;
    }
    QString Database(bool turns) const { return FFolder.filePath(turns ? "TURNS.FDB" : "BEFORE.FDB"); }
    // The program folder of a station of the site on a database.
    QString StationFolder(int site, bool turns) {
        const QString folder = FFolder.filePath(QStringLiteral("station-%1-%2").arg(site).arg(turns));
        if (QDir(folder).exists()) return folder;
        QDir().mkpath(folder);
        if (!QFile::copy(QStringLiteral(TAMRIX_SOURCE_DIR "/core/files/TAMRIX.INI"),
                         QDir(folder).filePath(QStringLiteral("TAMRIX.INI"))))
            Fail(QStringLiteral("The shipped settings cannot be copied"));
        QFile local(QDir(folder).filePath(QStringLiteral("TXLOCAL.INI")));
        if (!local.open(QIODevice::WriteOnly)) Fail(local.fileName());
        local.write(QStringLiteral("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nSerial Number=%1|IMN:0:6:0:0:0:0\r\n"
                                   "[DATABASE]\r\nDatabase Path=%2|PMN:0:80:0:0:0:0\r\n"
                                   "User Name=%3|SMN:0:30:0:0:0:0\r\nPassword=%4|SMN:0:30:0:0:0:0\r\n")
                        .arg(site)
                        .arg(FServer.Path(Database(turns)), firebird_server::kUser, firebird_server::kPassword)
                        .toUtf8());
        local.close();
        local.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return folder;
    }
    // The next case's patient.
    int32_t NextPatient() { return kFirstPatient + FCases++ % kPatients; }
    void Stop() {
        for (const bool turns : {true, false}) FServer.Stop(Database(turns));
    }

private:
    TServer() {
        if (!FTemp.isValid()) Fail(QStringLiteral("No temporary folder"));
        FFolder = QDir(FTemp.path());
        // The patients of the cases and the protocol of the tests, in both
        // databases; the one made before turns has none.
        QByteArray rows = "INSERT INTO PROTOCOL (PROTOCOL_NO, DESCRIPTION, PROTOCOL_FLAGS, DELETED) VALUES (" +
                          QByteArray::number(kProtocol) + ", 'PATTERN', 0, 0);\n";
        for (int i = 0; i < kPatients; ++i)
            rows += "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DELETED, LAST_UPDATED) VALUES (" +
                    QByteArray::number(kFirstPatient + i) + ", 'NAKAMURA', 'YUKI', 0, CURRENT_TIMESTAMP);\n";
        rows += "COMMIT;\n";
        for (const bool turns : {true, false})
            if (!QFile::copy(QStringLiteral(TAMRIX_PROGRAM_DIR "/EMPTY.DAT"), Database(turns)))
                Fail(QStringLiteral("EMPTY.DAT cannot be copied (build the program first)"));
        if (!FServer.Start(FFolder.path())) Fail(QStringLiteral("The server does not start: ") + FServer.Error());
        if (!FServer.AsOwner(Database(true), rows) ||
            !FServer.AsOwner(Database(false), "DROP PROCEDURE TAKETURN;\nDROP TABLE TURNS;\nCOMMIT;\n" +
                                                  rows))
            Fail(QStringLiteral("The databases cannot be made: ") + FServer.Error());
    }
    QTemporaryDir FTemp;
    QDir FFolder;
    TFirebirdServer FServer;
    int FCases = 0;
};

// One save as its station said it: its time in milliseconds, the moment it
// began (microseconds of the steady clock), where its time went
// (milliseconds until its turn was taken, until the turn before had ended,
// until its waits for the row were done, until its unit had begun afresh,
// and then until it was stored) and whether it took a turn.
struct TSave {
    double milliseconds = 0;
    qint64 began = 0;
    std::array<double, 5> steps{};
    bool turned = false;
};

// What the stations of one run said: their saves, how many stored nothing,
// when every station was saving (from the latest first save's beginning to
// the earliest last save's end; none when `from` is not before `to`), and
// from the first save's beginning to the last save's end.
struct TRun {
    std::vector<TSave> saves;
    int refused = 0;
    qint64 from = 0;
    qint64 to = 0;
    qint64 span = 0;
};

TRun RunStations(int stations, bool details, bool turns) {
    TServer& server = TServer::Instance();
    const int32_t patient = server.NextPatient();
    std::vector<std::unique_ptr<QProcess>> running;
    for (int site = 3; site < 3 + stations; ++site) {
        auto station = std::make_unique<QProcess>();
        station->setProcessChannelMode(QProcess::SeparateChannels);
        station->start(QCoreApplication::applicationDirPath() + QStringLiteral("/turns_station"),
                       {server.StationFolder(site, turns), QString::number(patient),
                        details ? QStringLiteral("details") : QStringLiteral("tests"), QString::number(kProtocol),
                        QString::number(kSaves)});
        if (!station->waitForStarted()) Fail(QStringLiteral("The station does not start"));
        while (!station->canReadLine())
            if (!station->waitForReadyRead(60000)) Fail(QStringLiteral("The station does not connect: ") +
                                                        QString::fromLocal8Bit(station->readAllStandardError()));
        if (station->readLine().trimmed() != "ready") Fail(QStringLiteral("The station is not ready"));
        running.push_back(std::move(station));
    }
    // Every station is told to go, and the word has reached each of them,
    // before the benchmark waits for any.
    for (auto& station : running) station->write("go\n");
    for (auto& station : running)
        if (station->bytesToWrite() > 0 && !station->waitForBytesWritten(60000))
            Fail(QStringLiteral("A station was not told to go"));
    TRun run;
    run.from = std::numeric_limits<qint64>::min();
    run.to = std::numeric_limits<qint64>::max();
    qint64 firstBegan = std::numeric_limits<qint64>::max();
    qint64 lastEnded = std::numeric_limits<qint64>::min();
    for (auto& station : running) {
        if (!station->waitForFinished(300000) || station->exitCode() != 0)
            Fail(QStringLiteral("The station failed: ") + QString::fromLocal8Bit(station->readAllStandardError()));
        int said = 0;
        for (const QByteArray& line : station->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words[0] == "took:" && words.size() == 3) {
                run.saves.push_back({words[1].toDouble() / 1000.0, words[2].toLongLong(), {}, false});
            } else if (words[0] == "steps:" && words.size() == 7 && !run.saves.empty()) {
                for (size_t i = 0; i < 5; ++i) run.saves.back().steps[i] = words[qsizetype(i) + 1].toDouble() / 1000.0;
                run.saves.back().turned = words[6] == "1";
            } else if (words[0] == "refused:") {
                run.refused += words.value(1).toInt();
            } else if (words[0] == "first:") {
                const qint64 began = words.value(1).toLongLong();
                firstBegan = std::min(firstBegan, began);
                run.from = std::max(run.from, began);
                ++said;
            } else if (words[0] == "last:") {
                const qint64 ended = words.value(1).toLongLong();
                lastEnded = std::max(lastEnded, ended);
                run.to = std::min(run.to, ended);
                ++said;
            }
        }
        if (said != 2) Fail(QStringLiteral("A station did not say when it saved"));
    }
    if (int(run.saves.size()) != stations * kSaves) Fail(QStringLiteral("A station did not say its saves"));
    run.span = lastEnded - firstBegan;
    return run;
}

// The value at that fraction of the sorted values (nearest rank).
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// Saves of one kind (with turns or without) of a case, and how long they
// took to make.
struct TSaves {
    std::vector<TSave> saves;
    qint64 microseconds = 0;
};

// The figures of saves: the time of one at the 50th and 99th percentile,
// the longest, the mean (milliseconds), how many were stored per second
// while they were made, where a save's time went on average (as TSave) and
// the share of them that took a turn.
struct TFigures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
    double rate = 0;
    std::array<double, 5> steps{};
    double turned = 0;
    size_t count = 0;
};

TFigures FiguresOf(const TSaves& saves) {
    TFigures figures;
    figures.count = saves.saves.size();
    if (saves.saves.empty()) return figures;
    std::vector<double> milliseconds;
    for (const TSave& save : saves.saves) {
        milliseconds.push_back(save.milliseconds);
        figures.mean += save.milliseconds;
        for (size_t i = 0; i < figures.steps.size(); ++i) figures.steps[i] += save.steps[i];
        figures.turned += save.turned ? 1 : 0;
    }
    const double count = double(figures.count);
    figures.p50 = Percentile(milliseconds, 0.5);
    figures.p99 = Percentile(milliseconds, 0.99);
    figures.max = *std::max_element(milliseconds.begin(), milliseconds.end());
    figures.mean /= count;
    for (double& step : figures.steps) step /= count;
    figures.turned /= count;
    figures.rate = saves.microseconds > 0 ? count * 1e6 / double(saves.microseconds) : 0.0;
    return figures;
}

// The figures of each case: (details, stations) -> with turns and without,
// of the saves begun while every station was saving and of all of them,
// and the machine's load as the case began and as it ended.
struct TCase {
    TFigures turns;
    TFigures before;
    TFigures allTurns;
    TFigures allBefore;
    double loadBefore = 0;
    double loadAfter = 0;
};
std::map<std::pair<bool, int>, TCase>& Cases() {
    static std::map<std::pair<bool, int>, TCase> cases;
    return cases;
}

// The saves with turns and without them take turns themselves, round by
// round, so that whatever else the machine does meanwhile falls on both
// alike. The figures that count are those of the saves begun while every
// station was saving: a save that one station makes once the others are
// done meets no other.
void BM_Saves(benchmark::State& state, bool details) {
    if (!firebird_server::Installed()) {
        state.SkipWithError("the Firebird server (Debian firebird3.0-server) is not installed");
        return;
    }
    const int stations = int(state.range(0));
    TCase figures;
    figures.loadBefore = Load();
    // With turns and without: the saves begun while every station saved,
    // and all of them.
    TSaves together[2];
    TSaves all[2];
    int refusedOf[2] = {0, 0};
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round)
            for (const bool turns : {true, false}) {
                const TRun run = RunStations(stations, details, turns);
                // Saves that one station made after another had done show
                // nothing of what the stations do to each other.
                if (run.from >= run.to) Fail(QStringLiteral("The stations did not save at the same time"));
                for (const TSave& save : run.saves)
                    if (save.began >= run.from && save.began < run.to) together[turns].saves.push_back(save);
                together[turns].microseconds += run.to - run.from;
                all[turns].saves.insert(all[turns].saves.end(), run.saves.begin(), run.saves.end());
                all[turns].microseconds += run.span;
                refusedOf[turns] += run.refused;
            }
    // Figures of saves that stored nothing, or of turns that none took,
    // measure something else than what they are said to.
    for (const bool turns : {true, false})
        if (refusedOf[turns] >= int(all[turns].saves.size()))
            Fail(QStringLiteral("Every save %1 turns stored nothing").arg(turns ? "with" : "without"));
    if (!kBrief && stations > 1 &&
        std::none_of(all[true].saves.begin(), all[true].saves.end(), [](const TSave& save) { return save.turned; }))
        Fail(QStringLiteral("No save of %1 stations took a turn").arg(stations));
    const int refused = refusedOf[true] + refusedOf[false];
    figures.loadAfter = Load();
    figures.turns = FiguresOf(together[true]);
    figures.before = FiguresOf(together[false]);
    figures.allTurns = FiguresOf(all[true]);
    figures.allBefore = FiguresOf(all[false]);
    state.counters["p50_turns_ms"] = figures.turns.p50;
    state.counters["p99_turns_ms"] = figures.turns.p99;
    state.counters["max_turns_ms"] = figures.turns.max;
    state.counters["p50_before_ms"] = figures.before.p50;
    state.counters["p99_before_ms"] = figures.before.p99;
    state.counters["max_before_ms"] = figures.before.max;
    state.counters["refused"] = refused;
    state.counters["load"] = figures.loadAfter;
    Cases()[{details, stations}] = figures;
}

BENCHMARK_CAPTURE(BM_Saves, details, true)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Saves, tests, false)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);

// Each case with turns against the same without them.
void PrintGoal() {
    const auto caseName = [](const std::pair<bool, int>& which) {
        std::printf("%-8s %3d", which.first ? "details" : "tests", which.second);
    };
    std::printf("\nsaves begun while every station saved, with turns / without (ratio):\n%-12s %26s %26s %19s "
                "%19s %17s %9s %13s\n",
                "saves stn", "p50", "p99", "max", "mean", "saves/s", "counted", "load");
    for (const auto& [which, c] : Cases()) {
        caseName(which);
        std::printf(" %7.1f /%7.1f ms (%4.2f) %7.1f /%7.1f ms (%4.2f) %7.1f /%7.1f ms %7.1f /%7.1f ms %7.1f /%7.1f "
                    "%4zu/%4zu %5.2f-%5.2f\n",
                    c.turns.p50, c.before.p50, c.turns.p50 / c.before.p50, c.turns.p99, c.before.p99,
                    c.turns.p99 / c.before.p99, c.turns.max, c.before.max, c.turns.mean, c.before.mean, c.turns.rate,
                    c.before.rate, c.turns.count, c.before.count, c.loadBefore, c.loadAfter);
    }
    std::printf("goal: ratio at most 1.10 at p50 and at most 1.00 at p99\n");
    std::printf("\nall saves, with turns / without:\n%-12s %26s %26s %19s %19s\n", "saves stn", "p50", "p99", "max",
                "mean");
    for (const auto& [which, c] : Cases()) {
        caseName(which);
        std::printf(" %7.1f /%7.1f ms (%4.2f) %7.1f /%7.1f ms (%4.2f) %7.1f /%7.1f ms %7.1f /%7.1f ms\n",
                    c.allTurns.p50, c.allBefore.p50, c.allTurns.p50 / c.allBefore.p50, c.allTurns.p99,
                    c.allBefore.p99, c.allTurns.p99 / c.allBefore.p99, c.allTurns.max, c.allBefore.max,
                    c.allTurns.mean, c.allBefore.mean);
    }
    std::printf("\nwhere the time of a save begun while every station saved goes, mean ms with turns / without:\n"
                "%-12s %15s %15s %15s %15s %15s %7s\n",
                "saves stn", "take turn", "turn before", "row", "afresh", "lock+write", "turned");
    for (const auto& [which, c] : Cases()) {
        caseName(which);
        for (size_t i = 0; i < c.turns.steps.size(); ++i)
            std::printf("  %5.1f / %5.1f ", c.turns.steps[i], c.before.steps[i]);
        std::printf(" %5.0f %%\n", 100.0 * c.turns.turned);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintGoal();
    if (firebird_server::Installed() && !Cases().empty()) TServer::Instance().Stop();
    benchmark::Shutdown();
    return 0;
}
