// The patient list on a database of 100,000 patients (each with two tests,
// one or two diagnoses): a list build with its first grid page of 16 rows for
// the patient screen's four sort columns both ways, a category, TODAY, two
// diagnoses, a structured filter, finding by a name prefix and the last page.
// Beside each, the peer: one plain QSqlQuery of the same 16 rows (same
// columns, conditions and order).
//
// The filled database is made once from EMPTY.DAT and kept in the build's
// bench-data folder; later runs reuse it.
#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "platform/temp_folder.h"
#include "database_bench_station.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Rows of one grid page; the peer's ROWS clause uses the same number, so both sides fetch the same
// count of rows.
constexpr int kPage = 16;

TSQLBASE* gBase = nullptr;
// The two diagnosis codes from SharedCodes; RegisterAll reads gCodes[0] and gCodes[1], so
// PrepareData must fill this before any case is registered.
QStringList gCodes;

// Sixty patients tested today (the day the benchmark runs).
void TestToday(QSqlDatabase& db) {
    // Tests numbered from 2097152 are only those this function adds, so deleting them first keeps
    // reruns from piling up extra tests today.
    Exec(db, QStringLiteral("DELETE FROM TESTS WHERE TEST_NO >= 1048576 * 2"));
    // Patient numbers step by 1601 from 1048577, so the sixty land far apart in the list: the last
    // is 1048577 + 59 × 1601 = 1143036.
    Exec(db, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 60) DO BEGIN "
                            "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, DELETED) VALUES "
                            "(2097152 + :I, 1048577 + :I * 1601, 1048577, CURRENT_TIMESTAMP, 0); I = I + 1; END END"));
}

// Two codes that patients 3, 603, 1203, ... carry together.
QStringList SharedCodes(QSqlDatabase& db) {
    const QStringList codes{QStringLiteral("C39"), QStringLiteral("C56")};
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS A JOIN DIAGNOSIS B ON B.SUBJECT_NO = A.SUBJECT_NO "
                                 "AND B.DIAGNOSIS_CODE = ? WHERE A.DIAGNOSIS_CODE = ?"));
    // The first placeholder is B's code and the second A's, so codes[1] is bound before codes[0].
    query.addBindValue(codes[1]);
    query.addBindValue(codes[0]);
    if (!query.exec() || !query.next()) Fail(query.lastError().text());
    // The count of patients carrying both codes is only printed, not checked.
    std::fprintf(stderr, "Two-code filter: %s and %s, %d patients\n", qPrintable(codes[0]), qPrintable(codes[1]),
                 query.value(0).toInt());
    return codes;
}

// Fills a fresh database (and marks it filled), adds today's tests and
// picks the diagnosis codes.
void PrepareData(TSQLBASE& base, bool fresh, const QString& filledMark) {
    QSqlDatabase db = base.Database();
    // A reused database skips the fill; the mark file is created, empty, only after Fill has
    // returned.
    if (fresh) {
        QElapsedTimer timer;
        timer.start();
        Fill(db);
        std::fprintf(stderr, "Filled %d patients in %.1f s\n", kPatients, timer.elapsed() / 1000.0);
        QFile mark(filledMark);
        if (!mark.open(QIODevice::WriteOnly)) Fail(filledMark);
    }
    // Today's tests and the codes are redone on every start, fresh or reused, because "today"
    // moves from one run to the next.
    TestToday(db);
    gCodes = SharedCodes(db);
}

// ---- the measured cases ------------------------------------------------------------------

const char* const kColumnNames[] = {"FAMILY_NAME", "FIRST_NAME", "DOB", "HOSPITAL_CODE"};

// One measured list: `column` indexes kColumnNames and is the second member of Sort, `filter` goes
// to BuildList as it stands, and `diagnosis` makes BuildList use gCodes.
struct ListCase {
    int column = 0;
    bool ascending = true;
    bool diagnosis = false;
    QString filter;
    // The peer's joins, its condition (besides DELETED) and their values.
    QString peerJoins;
    QString peerCondition;
    QVariantList peerJoinValues;
    QVariantList peerValues;
};

// Builds the peer's query, e.g. column 0 descending ends "ORDER BY S.FAMILY_NAME DESC NULLS LAST,
// S.SUBJECT_NO DESC ROWS 16"; the SUBJECT_NO tie-break makes the order of equal names fixed.
QString PeerSelect(const ListCase& c) {
    QStringList columns;
    for (const QString& name : TDMSUBJECTS::ListColumns()) columns << QStringLiteral("S.") + name;
    const QString dir = c.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM SUBJECTS S") +
                  c.peerJoins + QStringLiteral(" WHERE S.DELETED = ?");
    if (!c.peerCondition.isEmpty()) sql += QStringLiteral(" AND ") + c.peerCondition;
    sql += QStringLiteral(" ORDER BY S.") + QLatin1String(kColumnNames[c.column]) + dir +
           (c.ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST")) +
           QStringLiteral(", S.SUBJECT_NO") + dir + QStringLiteral(" ROWS ") + QString::number(kPage);
    return sql;
}

// Each call runs in a transaction of its own and counts the rows fetched; passing value(0) to
// DoNotOptimize keeps the fetch from being optimised away.
int PeerRows(const QString& sql, const QVariantList& joinValues, const QVariantList& values) {
    QSqlDatabase db = gBase->Database();
    db.transaction();
    int rows = 0;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(sql);
        // The joins' values come first, then DELETED, then the condition's.
        for (const QVariant& v : joinValues) query.addBindValue(v);
        // This binds S.DELETED = 0, so its place between the joins' values and the condition's
        // must match the placeholders' order in PeerSelect.
        query.addBindValue(0);
        for (const QVariant& v : values) query.addBindValue(v);
        if (!query.exec()) Fail(query.lastError().text());
        while (query.next()) {
            benchmark::DoNotOptimize(query.value(0));
            ++rows;
        }
        // The result set is finished before the commit that ends the transaction.
        query.finish();
    }
    db.commit();
    return rows;
}

// Each iteration closes the grid, sets the sort (1 ascending, 0 descending), rebuilds the list and
// takes one page, so every build is timed from closed; the `rows` counter holds the last
// iteration's page size.
void BuildAndShow(benchmark::State& state, const ListCase& c) {
    TDMSUBJECTS& subjects = gBase->Subjects();
    int shown = 0;
    for (auto _ : state) {
        subjects.TASUBJECTSGRID.Close();
        subjects.Sort = {uint8_t(c.ascending ? 1 : 0), c.column};
        // Diagnosis codes are passed only for the diagnosis case; every other case gets an empty
        // list.
        subjects.BuildList(-1, 0, c.diagnosis, false, c.filter, c.diagnosis ? gCodes : QStringList());
        shown = int(subjects.TASUBJECTSGRID.VisibleRows(kPage).size());
    }
    state.counters["rows"] = shown;
}

void Peer(benchmark::State& state, const ListCase& c) {
    const QString sql = PeerSelect(c);
    int rows = 0;
    for (auto _ : state) rows = PeerRows(sql, c.peerJoinValues, c.peerValues);
    state.counters["rows"] = rows;
}

// Registers a pair of benchmarks, "/Tamrix" and "/Peer"; the lambdas copy the case because `c` is
// a local of RegisterAll.
void Register(const QString& name, const ListCase& c) {
    benchmark::RegisterBenchmark(qPrintable(name + QStringLiteral("/Tamrix")),
                                 [c](benchmark::State& s) { BuildAndShow(s, c); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(qPrintable(name + QStringLiteral("/Peer")), [c](benchmark::State& s) { Peer(s, c); })
        ->Unit(benchmark::kMillisecond);
}

// A step on the list by family name, ascending, with the grid page after it.
void Register(const QString& name, const std::function<void(TDMSUBJECTS&)>& step) {
    // Only the step and the page read after it are timed; the list by family name, ascending (Sort
    // {1, 0}), is built once beforehand.
    benchmark::RegisterBenchmark(qPrintable(name), [step](benchmark::State& state) {
        TDMSUBJECTS& subjects = gBase->Subjects();
        subjects.Sort = {1, 0};
        subjects.BuildList(-1, 0, false, false, {}, {});
        int rows = 0;
        for (auto _ : state) {
            step(subjects);
            rows = int(subjects.TASUBJECTSGRID.VisibleRows(kPage).size());
        }
        state.counters["rows"] = rows;
    })->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
    const char* const titles[] = {"FamilyName", "FirstName", "DateOfBirth", "HospitalCode"};
    for (int column = 0; column < 4; ++column)
        for (const bool ascending : {true, false}) {
            ListCase c;
            c.column = column;
            c.ascending = ascending;
            Register(QStringLiteral("Sort/%1/%2").arg(QLatin1String(titles[column]),
                                                      ascending ? QStringLiteral("Ascending")
                                                                : QStringLiteral("Descending")),
                     c);
        }
    ListCase category;
    category.filter = QStringLiteral("RESEARCH");
    category.peerCondition = QStringLiteral("S.CATEGORY = ?");
    category.peerValues = {category.filter};
    Register(QStringLiteral("Filter/Category"), category);

    // Today is taken once at registration, and the peer's range runs from today 00:00 up to, not
    // including, tomorrow 00:00.
    const QDate today = DateTimeToQt(NowDateTime()).date();
    ListCase tested;
    tested.filter = QStringLiteral("TODAY");
    tested.peerJoins = QStringLiteral(" JOIN (SELECT DISTINCT TD.SUBJECT_NO FROM TESTS TD WHERE TD.TEST_DATE >= ? AND "
                                      "TD.TEST_DATE < ?) TS ON TS.SUBJECT_NO = S.SUBJECT_NO");
    tested.peerJoinValues = {QDateTime(today, QTime(0, 0)), QDateTime(today.addDays(1), QTime(0, 0))};
    Register(QStringLiteral("Filter/Today"), tested);

    ListCase diagnoses;
    diagnoses.diagnosis = true;
    // Two joins, D1 and D2, each take one code, bound in the order gCodes[0], gCodes[1].
    for (int i = 1; i <= 2; ++i)
        diagnoses.peerJoins += QStringLiteral(" JOIN DIAGNOSIS D%1 ON D%1.SUBJECT_NO = S.SUBJECT_NO AND "
                                              "D%1.DIAGNOSIS_CODE = ? AND D%1.DELETED = 0")
                                   .arg(i);
    diagnoses.peerJoinValues = {gCodes[0], gCodes[1]};
    Register(QStringLiteral("Filter/TwoDiagnoses"), diagnoses);

    ListCase structured;
    // Given to BuildList as text; the peer's condition is the same test with its values bound.
    structured.filter = QStringLiteral("SQL: FAMILY_NAME STARTING WITH 'K' AND DOB > 01/01/1960 AND SEX = 'F'");
    structured.peerCondition = QStringLiteral("(S.FAMILY_NAME STARTING WITH ? AND S.DOB > ? AND S.SEX = ?)");
    structured.peerValues = {QStringLiteral("K"), QDate(1960, 1, 1), QStringLiteral("F")};
    Register(QStringLiteral("Filter/Structured"), structured);

    // Finding by a name prefix, and the last page, on the list by family name.
    Register(QStringLiteral("Find/NamePrefix/Tamrix"), [](TDMSUBJECTS& subjects) {
        subjects.FindSubject(0, QStringLiteral("ms"));
    });
    ListCase prefix;
    prefix.peerCondition = QStringLiteral("UPPER(S.FAMILY_NAME) STARTING WITH ?");
    prefix.peerValues = {QStringLiteral("MS")};
    benchmark::RegisterBenchmark("Find/NamePrefix/Peer", [prefix](benchmark::State& s) { Peer(s, prefix); })
        ->Unit(benchmark::kMillisecond);
    Register(QStringLiteral("Move/Last/Tamrix"), [](TDMSUBJECTS& subjects) { subjects.TASUBJECTSGRID.Last(); });
    // The list's last page by ascending family name is matched by the peer's first 16 rows in
    // descending order.
    ListCase last;
    last.ascending = false;
    benchmark::RegisterBenchmark("Move/Last/Peer", [last](benchmark::State& s) { Peer(s, last); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // The station gives the database and whether it is fresh, with the path of its filled mark.
    TBenchStation station;
    TSQLBASE* base = station.base.get();
    const bool fresh = station.fresh;
    const QString filled = station.filled;
    PrepareData(*base, fresh, filled);
    // Set only after PrepareData, so gCodes is ready when RegisterAll reads it; every benchmark
    // body then uses this base.
    gBase = base;
    RegisterAll();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleared once the benchmarks have run, before the station goes out of scope at the end of
    // main.
    gBase = nullptr;
    return 0;
}
