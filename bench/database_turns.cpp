// Saves of one row from several stations, with turns and without: 1, 2 and
// 3 stations, each a program of its own (turns_station), save one patient's
// details, or tests of one patient, back to back on a Firebird server that
// the benchmark starts itself, on a database made from EMPTY.DAT and on one
// made before turns (the same, without TURNS and TAKETURN). Each station
// saves a fixed number of times in each round, the rounds with turns and
// without them one after the other; the counters give the time of one save
// at the 50th and 99th percentile over all the stations' saves of each, and
// how many stored nothing. At the end a table sets each figure with turns against
// the one without; the goal is at most 1.1 times at the 50th percentile and
// at most 1 time at the 99th.
//
// The brief run of the test suite (TAMRIX_BENCH_BRIEF) saves a few times
// per station only: it shows that the stations still save.
//   TAMRIX_BENCH_ROUNDS=16 build/bench/bench_database_turns
#include "tests/database/firebird_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Each save's time in milliseconds, of every station, and how many stored
// nothing.
struct TSaves {
    std::vector<double> milliseconds;
    int refused = 0;
};

TSaves RunStations(int stations, bool details, bool turns) {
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
    for (auto& station : running) station->write("go\n");
    TSaves saves;
    for (auto& station : running) {
        if (!station->waitForFinished(300000) || station->exitCode() != 0)
            Fail(QStringLiteral("The station failed: ") + QString::fromLocal8Bit(station->readAllStandardError()));
        for (const QByteArray& line : station->readAllStandardOutput().split('\n')) {
            if (line.startsWith("took: ")) saves.milliseconds.push_back(line.mid(6).trimmed().toDouble() / 1000.0);
            if (line.startsWith("refused: ")) saves.refused += line.mid(9).trimmed().toInt();
        }
    }
    if (int(saves.milliseconds.size()) != stations * kSaves) Fail(QStringLiteral("A station did not say its saves"));
    return saves;
}

// The value at that fraction of the sorted values (nearest rank).
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The figures of each case: (details, stations) -> p50 and p99 with turns,
// then without.
std::map<std::pair<bool, int>, std::array<double, 4>>& Figures() {
    static std::map<std::pair<bool, int>, std::array<double, 4>> figures;
    return figures;
}

// The saves with turns and without them take turns themselves, round by
// round, so that whatever else the machine does meanwhile falls on both
// alike.
void BM_Saves(benchmark::State& state, bool details) {
    if (!firebird_server::Installed()) {
        state.SkipWithError("the Firebird server (Debian firebird3.0-server) is not installed");
        return;
    }
    const int stations = int(state.range(0));
    TSaves with;
    TSaves without;
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round)
            for (const bool turns : {true, false}) {
                const TSaves saves = RunStations(stations, details, turns);
                TSaves& all = turns ? with : without;
                all.milliseconds.insert(all.milliseconds.end(), saves.milliseconds.begin(), saves.milliseconds.end());
                all.refused += saves.refused;
            }
    const std::array<double, 4> figures = {Percentile(with.milliseconds, 0.5), Percentile(with.milliseconds, 0.99),
                                           Percentile(without.milliseconds, 0.5),
                                           Percentile(without.milliseconds, 0.99)};
    state.counters["p50_turns_ms"] = figures[0];
    state.counters["p99_turns_ms"] = figures[1];
    state.counters["p50_before_ms"] = figures[2];
    state.counters["p99_before_ms"] = figures[3];
    state.counters["refused"] = with.refused + without.refused;
    Figures()[{details, stations}] = figures;
}

BENCHMARK_CAPTURE(BM_Saves, details, true)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Saves, tests, false)->DenseRange(1, 3)->Iterations(1)->Unit(benchmark::kSecond);

// Each case with turns against the same without them.
void PrintGoal() {
    std::printf("\n%-8s %8s %12s %12s %8s %12s %12s %8s\n", "saves", "stations", "p50 turns", "p50 before",
                "ratio", "p99 turns", "p99 before", "ratio");
    for (const auto& [which, figures] : Figures()) {
        const auto [details, stations] = which;
        std::printf("%-8s %8d %9.1f ms %9.1f ms %8.2f %9.1f ms %9.1f ms %8.2f\n", details ? "details" : "tests",
                    stations, figures[0], figures[2], figures[0] / figures[2], figures[1], figures[3],
                    figures[1] / figures[3]);
    }
    std::printf("goal: ratio at most 1.10 at p50 and at most 1.00 at p99\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintGoal();
    if (firebird_server::Installed() && !Figures().empty()) TServer::Instance().Stop();
    benchmark::Shutdown();
    return 0;
}
