#include "database/exchange/copy_thread.h"

#include "core/database_records.h"
#include "core/tamrix_error.h"
#include "database/column_widths.h"
#include "database/exchange/moment.h"
#include "database/exchange/read_ahead.h"
#include "database/data_module_support.h"
#include "database/engine_status.h"
#include "database/open_refusal.h"
#include "database/sql_identifier.h"
#include "platform/partial_file.h"
#include "platform/termination_signals.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <utility>

// Every row comes after the rows it links to: a copy stopped between two
// tables leaves no link to a row it did not bring.
const TCopyThread::TTable TCopyThread::kTables[8] = {
    {"SUBJECTS", "SUBJECT_NO", 4, TExchangeCounts::Patients},
    {"PROTOCOL", "PROTOCOL_NO", 2, TExchangeCounts::Protocols},
    {"DIAGNOSIS", "DIAGNOSIS_NO", 0, TExchangeCounts::Diagnoses},
    {"DIAGNOSISCODES", "DIAGNOSIS_CODE", -1, std::nullopt},
    {"TESTS", "TEST_NO", 5, TExchangeCounts::Tests},
    {"NORMALS", "NORMAL_NO", 1, TExchangeCounts::Normals},
    {"REPORTS", "REPORT_NO", 3, TExchangeCounts::Reports},
    {"REPORTTESTS", "REPORT_NO,TEST_NO", -1, TExchangeCounts::ReportTests},
};

namespace {

// Called before a table's rows are committed, and after (tests).
std::function<void(const QString&)>& BeforeCommit() {
    static std::function<void(const QString&)> hook;
    return hook;
}
std::function<void(const QString&, const TCopyThread&)>& AfterCommit() {
    static std::function<void(const QString&, const TCopyThread&)> hook;
    return hook;
}

// The sequence part of a record number (the site is above it).
constexpr int32_t kSequenceMask = (1 << 20) - 1;

// The engine's text of a date and time ("2026-03-01 09:30:15.2500").
constexpr char kTimestampText[] = "VARCHAR(24)";

// One value of a statement with its values bound by position; raises
// ETAMRIXERROR when the statement fails.
QVariant Single(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    return QueryRows(db, sql, values, 1).value(0).value(0);
}

// Attaches the database file on a connection of its own with the engine's
// forced-writes option (on, off, or left as it is when `set` is negative)
// and notes whether forced writes are on; false with the engine's message
// when it cannot. Only the database's owner may change the option: the
// file is attached in-process, where the engine takes the name it is given
// without a password (the file's own permissions guard it), as the
// template's owner SYSDBA.
bool AttachForForcedWrites(const QString& file, int set, bool* on, QString* error) {
    QByteArray dpb(1, char(isc_dpb_version1));
    const auto add = [&dpb](char item, const QByteArray& value) {
        dpb.append(item);
        dpb.append(char(value.size()));
        dpb.append(value);
    };
    add(isc_dpb_user_name, QByteArrayLiteral("SYSDBA"));
    if (set >= 0) add(isc_dpb_force_write, QByteArray(1, char(set)));
    QByteArray path = QFile::encodeName(file);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const bool attached = isc_attach_database(status, 0, path.data(), &db, short(dpb.size()), dpb.data()) == 0;
    KeepTerminationSignals();  // the engine took them on attaching
    if (!attached) {
        if (error) *error = EngineStatusText(status);
        return false;
    }
    char item = isc_info_forced_writes;
    char answer[16] = {};
    const bool read = isc_database_info(status, &db, 1, &item, short(sizeof answer), answer) == 0 &&
                      answer[0] == isc_info_forced_writes;
    if (read && on) *on = isc_vax_integer(answer + 3, short(isc_vax_integer(answer + 1, 2))) != 0;
    if (!read && error) *error = EngineStatusText(status);
    ISC_STATUS_ARRAY detach{};
    isc_detach_database(detach, &db);
    return read;
}

// An engine name in SQL text: in double quotes, a quote in it doubled.
QString QuotedName(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A connection of its own to the database file as its owner, who alone may
// switch its indices (as AttachForForcedWrites attaches); empty with the
// engine's message when it does not open.
QString OpenAsOwner(const QString& name, const QString& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setDatabaseName(file);
    db.setUserName(QStringLiteral("SYSDBA"));
    const bool opened = db.open();
    KeepTerminationSignals();  // the engine took them on attaching
    return opened ? QString() : SqlErrorText(db.lastError());
}

}  // namespace

void TCopyThread::SetBeforeCommitForTests(std::function<void(const QString& table)> hook) {
    BeforeCommit() = std::move(hook);
}

void TCopyThread::SetAfterCommitForTests(std::function<void(const QString& table, const TCopyThread& worker)> hook) {
    AfterCommit() = std::move(hook);
}

TCopyThread::TCopyThread(const TCopyConnection& source, const TCopyConnection& destination, bool newDestination)
    : FSource(source), FDestination(destination), FNewDestination(newDestination) {}

TCopyThread::~TCopyThread() {
    FStop = true;
    wait();
    // The credentials go with the worker.
    FSource.password.fill(QLatin1Char(' '));
    FDestination.password.fill(QLatin1Char(' '));
}

QString TCopyThread::PhaseTable() const {
    const int table = FPhaseTable;
    return table < 0 ? QString() : QLatin1String(kTables[table].name);
}

void TCopyThread::run() {
    static std::atomic<int> serial{0};
    const int n = ++serial;
    const QString source = QStringLiteral("TAMRIXFROM-%1").arg(n);
    const QString destination = QStringLiteral("TAMRIXTO-%1").arg(n);
    // The destination as it was before each table: where the rows of the
    // source are matched (never with each other).
    const QString lookup = QStringLiteral("TAMRIXLOOKUP-%1").arg(n);
    // A file made for this copy takes the rows without the engine syncing
    // every page it writes (most of the copy's time otherwise); it gets its
    // forced writes back, and the whole file is synced, before the copy
    // ends. Only a file this process reaches directly: a server's file is
    // written as it is set.
    const QString file = FDestination.databaseName;
    bool forcedWritesOff = false;
    if (FNewDestination && QFileInfo(file).isFile()) {
        bool on = false;
        forcedWritesOff = AttachForForcedWrites(file, -1, &on, nullptr) && on &&
                          AttachForForcedWrites(file, 0, &on, nullptr) && !on;
        SetIndicesInactive(file, n);
    } else if (QFileInfo(file).isFile()) {
        // An existing database takes the rows with forced writes, also one
        // that a copy killed before it could turn them back on left without.
        bool on = true;
        if (AttachForForcedWrites(file, -1, &on, nullptr) && !on) AttachForForcedWrites(file, 1, &on, nullptr);
    }
    // What the placer held, freed beside the end of the copy.
    std::jthread freeing;
    {
        const auto open = [](const QString& name, const TCopyConnection& to) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
            db.setDatabaseName(to.databaseName);
            db.setUserName(to.userName);
            db.setPassword(to.password);
            db.setConnectOptions(to.connectOptions);
            const bool opened = db.open();
            KeepTerminationSignals();  // the engine took them on attaching
            db.setPassword(QString());
            return opened ? QString() : OpenRefusalReason(to.databaseName, db.lastError());
        };
        QString error = open(source, FSource);
        if (!error.isEmpty()) {
            FFailure = QStringLiteral("The current database could not be opened for the copy: ") + error;
        } else if (!(error = open(destination, FDestination)).isEmpty() ||
                   !(error = open(lookup, FDestination)).isEmpty()) {
            FFailure = QStringLiteral("The destination database could not be opened: ") + error;
        } else if (QSqlDatabase from = QSqlDatabase::database(source, false); !from.transaction()) {
            FFailure = QStringLiteral("The current database could not be read for the copy: ") +
                       SqlErrorText(from.lastError());
        } else {
            // The source in one snapshot: what another station enters there
            // meanwhile (a patient and his tests) comes whole or not at all.
            Copy(source, destination, lookup);
            if (FPlacer) freeing = std::jthread([memory = FPlacer->TakeMemory()]() mutable { memory.reset(); });
            FPlacer.reset();
            FSourceQueries.reset();
            from.rollback();
        }
        FPhase = TPhase::Ending;
        FPlacer.reset();
        for (const QString& name : {source, destination, lookup}) QSqlDatabase::database(name, false).close();
    }
    for (const QString& name : {source, destination, lookup}) QSqlDatabase::removeDatabase(name);
    // A whole copy into a new file: its indices built again. (A file that
    // is not whole is not made.)
    if (!FIndices.isEmpty() && FFailure.isEmpty() && !FStop) SetIndicesActive(file, n);
    if (freeing.joinable()) freeing.join();
    FPhase = TPhase::Ending;
    if (forcedWritesOff) {
        bool on = false;
        QString error;
        const bool attached = AttachForForcedWrites(file, 1, &on, &error);
        if (attached && !on)
            error = QStringLiteral("the engine kept them off");
        else if (attached && !SyncFileToDisk(file))
            error = QStringLiteral("the file could not be written to the disk");
        if (!error.isEmpty() && FFailure.isEmpty())
            FFailure = QStringLiteral("The forced writes of the destination database could not be turned back on: ") +
                       error;
    }
    FDone = true;
}

void TCopyThread::SetIndicesInactive(const QString& file, int serial) {
    const QString name = QStringLiteral("TAMRIXINDICES-%1").arg(serial);
    if (OpenAsOwner(name, file).isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QStringList tables;
        QVariantList names;
        for (const TTable& table : kTables) {
            tables << QStringLiteral("?");
            names << QLatin1String(table.name);
        }
        try {
            // The indices of no constraint (a key's index finds the row
            // that a row of the same key writes over), active now.
            QStringList indices;
            QStringList of;
            for (const QSqlRecord& row :
                 QueryRows(db,
                           QStringLiteral("SELECT TRIM(I.RDB$INDEX_NAME), TRIM(I.RDB$RELATION_NAME) FROM RDB$INDICES I "
                                          "WHERE I.RDB$RELATION_NAME IN (%1) AND COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND "
                                          "COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 AND NOT EXISTS (SELECT 1 FROM "
                                          "RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME) "
                                          "ORDER BY I.RDB$RELATION_NAME, I.RDB$INDEX_NAME")
                               .arg(tables.join(QLatin1Char(','))),
                           names)) {
                indices << row.value(0).toString();
                of << row.value(1).toString();
            }
            if (!db.transaction()) throw ETAMRIXERROR(SqlErrorText(db.lastError()));
            for (const QString& index : std::as_const(indices))
                QueryRows(db, QStringLiteral("ALTER INDEX %1 INACTIVE").arg(QuotedName(index)));
            if (!db.commit()) throw ETAMRIXERROR(SqlErrorText(db.lastError()));
            FIndices = indices;
            FIndexTables = of;
        } catch (const ETAMRIXERROR&) {
            // The rows go in with the indices as they are: slower, as whole.
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TCopyThread::SetIndicesActive(const QString& file, int serial) {
    FPhase = TPhase::Indexing;
    // Each index is built in a transaction of its own (the engine builds it
    // as it commits), several at once on connections of their own: the
    // gauge moves with each, and a stop request is seen between them.
    std::atomic<qsizetype> next{0};
    std::mutex failing;
    QString error;
    const auto build = [&](int builder) {
        const QString name = QStringLiteral("TAMRIXINDICES-%1-%2").arg(serial).arg(builder);
        QString failure = OpenAsOwner(name, file);
        if (failure.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            for (qsizetype i = next++; i < FIndices.size() && !FStop && failure.isEmpty(); i = next++) {
                {
                    const std::lock_guard lock(failing);
                    if (!error.isEmpty()) break;
                }
                try {
                    if (!db.transaction()) throw ETAMRIXERROR(SqlErrorText(db.lastError()));
                    QueryRows(db, QStringLiteral("ALTER INDEX %1 ACTIVE").arg(QuotedName(FIndices.at(i))));
                    if (!db.commit()) throw ETAMRIXERROR(SqlErrorText(db.lastError()));
                    FRowsDone += FIndexSteps.value(FIndexTables.at(i));
                } catch (const ETAMRIXERROR& e) {
                    db.rollback();
                    failure = e.Message();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        const std::lock_guard lock(failing);
        if (error.isEmpty()) error = failure;
    };
    {
        // At most four at once: more gain little, as the engine then waits
        // for the disk.
        const int builders =
            int(std::max<qsizetype>(1, std::min<qsizetype>({QThread::idealThreadCount(), 4, FIndices.size()})));
        std::vector<std::jthread> threads;
        for (int builder = 1; builder < builders; ++builder) threads.emplace_back(build, builder);
        build(0);
    }
    if (!error.isEmpty() && FFailure.isEmpty())
        FFailure = QStringLiteral("The indices of the destination database could not be built: ") + error;
}

void TCopyThread::Answer(TRecordPlacer::TSamePatient answer, bool forAll) {
    FAnswer = answer;
    FAnswerForAll = forAll;
    if (answer == TRecordPlacer::TSamePatient::Stop) FStop = true;
    // No longer awaiting once answered, so the question is never put twice.
    FAwaiting = false;
    FAnswered = true;
}

TRecordPlacer::TSamePatient TCopyThread::AskOwner(const TRecordPlacer::TConflict& conflict, bool& forAll) {
    FQuestion = conflict;
    FAnswered = false;
    FAwaiting = true;
    while (!FAnswered && !FStop) msleep(10);
    FAwaiting = false;
    if (FStop) return TRecordPlacer::TSamePatient::Stop;
    forAll = FAnswerForAll;
    return FAnswer;
}

int32_t TCopyThread::NewNumber(TPreparedQueries& to, const TTable& table, const TColumnValue& value) const {
    if (FFreshNumbers) {
        // The next of the table's sequence, as the NEW procedures take it.
        static const char* const kGenerators[] = {"GEN_DIAGNOSIS", "GEN_NORMALS", "GEN_PROTOCOL",
                                                  "GEN_REPORTS",   "GEN_SUBJECTS", "GEN_TESTS"};
        const QString next = QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE")
                                 .arg(QLatin1String(kGenerators[table.generator]));
        for (;;) {
            const qint64 sequence = to.Value(next).toLongLong();
            if (sequence < 1 || sequence > kSequenceMask)
                throw ETAMRIXERROR(QStringLiteral("No record numbers are left for this site (sequence %1)").arg(sequence));
            const int32_t number = FSite * (kSequenceMask + 1) + int32_t(sequence);
            if (!FPlacer->NumberTaken(*table.kind, number)) return number;
        }
    }
    const QLatin1String name(table.name);
    QString call;
    QVariantList inputs{0, FSite};
    if (name == QLatin1String("SUBJECTS")) {
        call = QStringLiteral("NEWSUBJECT ?, ?");
    } else if (name == QLatin1String("PROTOCOL")) {
        call = QStringLiteral("NEWPROTOCOL ?, ?");
    } else if (name == QLatin1String("NORMALS")) {
        call = QStringLiteral("NEWNORMAL ?, ?");
    } else if (name == QLatin1String("DIAGNOSIS")) {
        call = QStringLiteral("NEWDIAGNOSIS ?, ?, ?, ?, ?");
        inputs << value(QStringLiteral("SUBJECT_NO")) << value(QStringLiteral("DIAGNOSIS_CODE"))
               << value(QStringLiteral("EXAMINING_DOCTOR"));
    } else if (name == QLatin1String("TESTS")) {
        call = QStringLiteral("NEWTEST ?, ?, ?, ?, ?");
        inputs << value(QStringLiteral("SUBJECT_NO")) << value(QStringLiteral("PROTOCOL_NO"))
               << value(QStringLiteral("EXAMINING_DOCTOR"));
        // A hidden test may join its hidden patient.
        const QVariant deleted = value(QStringLiteral("DELETED"));
        if (FNewTestTakesHidden && !deleted.isNull() && deleted.toInt() != 0) {
            call += QStringLiteral(", ?");
            inputs << deleted.toInt();
        }
    } else {
        call = QStringLiteral("NEWREPORT ?, ?, ?, ?");
        inputs << value(QStringLiteral("SUBJECT_NO")) << value(QStringLiteral("REPORTING_DOCTOR"));
    }
    const QSqlRecord answer = to.Rows(QStringLiteral("EXECUTE PROCEDURE ") + call, inputs, 1).value(0);
    if (answer.isEmpty()) throw ETAMRIXERROR(QStringLiteral("unknown error"));
    return answer.value(2).toInt() < 0 ? 0 : answer.value(0).toInt();
}

void TCopyThread::Copy(const QString& source, const QString& destination, const QString& lookup) {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    QSqlDatabase to = QSqlDatabase::database(destination, false);

    int32_t format = 0;
    try {
        format = Single(from, QStringLiteral("EXECUTE PROCEDURE VERSION")).toInt();
    } catch (const ETAMRIXERROR&) {
        format = 0;
    }
    // Rows to copy, for the progress.
    int64_t total = 0;
    QHash<QString, int64_t> sourceRows;
    for (const TTable& table : kTables) {
        if (from.record(QLatin1String(table.name)).isEmpty()) continue;
        try {
            const int64_t rows =
                Single(from, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table.name)).toLongLong();
            total += rows;
            sourceRows.insert(QLatin1String(table.name), rows);
            // An index built again after the rows: a step of the gauge as
            // long as an eighth of its table's rows take (at least one).
            FIndexSteps.insert(QLatin1String(table.name), std::max<int64_t>(1, rows / 8));
        } catch (const ETAMRIXERROR&) {
        }
    }
    for (const QString& table : std::as_const(FIndexTables)) total += FIndexSteps.value(table);
    // Where each patient went, kept in the destination after the patients
    // are written: a step of each.
    if (!to.record(QStringLiteral("PATIENTANSWERS")).isEmpty() && !from.record(QStringLiteral("SUBJECTS")).isEmpty()) {
        try {
            FKeepingSteps = Single(from, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toLongLong();
            total += FKeepingSteps;
        } catch (const ETAMRIXERROR&) {
        }
    }
    // The destination's patients, read for the matching before the first
    // patient is placed.
    if (to.record(QStringLiteral("SUBJECTS")).count() > 0) {
        try {
            const int64_t there = Single(to, QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toLongLong();
            total += there;
            // Where it holds none, the source's patients with the moments of
            // their tests are read at once instead: a step of each row.
            if (there == 0) {
                FAloneSteps = sourceRows.value(QStringLiteral("SUBJECTS")) + sourceRows.value(QStringLiteral("TESTS"));
                total += FAloneSteps;
            }
        } catch (const ETAMRIXERROR&) {
        }
    }
    FRowsTotal = total;

    // Records made in the destination later must not take the numbers of
    // copied ones: its generators go past the source's (never back), and
    // past the numbers of this station's site that the destination holds
    // already (records of a station on the same site, brought under their
    // own numbers), so that a new number is never one taken.
    const int32_t site = FSite * (kSequenceMask + 1);
    for (const TTable& table : kTables) {
        if (table.generator < 0) continue;
        if (FStop) return;
        int32_t last = ReadLastKey(source, format, table);
        try {
            if (!to.transaction()) throw ETAMRIXERROR(SqlErrorText(to.lastError()));
            if (!to.record(QLatin1String(table.name)).isEmpty()) {
                const QVariant held = Single(to, QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 BETWEEN ? AND ?")
                                                     .arg(QString::fromLatin1(table.keys).section(QLatin1Char(','), 0, 0),
                                                          QLatin1String(table.name)),
                                             {site, site + kSequenceMask});
                if (!held.isNull()) last = std::max(last, held.toInt() - site);
            }
            Single(to, QStringLiteral("EXECUTE PROCEDURE UPDATEGENERATOR ?, ?"),
                   {table.generator, std::max(last, 0) + 1});
            if (!to.commit()) throw ETAMRIXERROR(SqlErrorText(to.lastError()));
        } catch (const ETAMRIXERROR& e) {
            to.rollback();
            FFailure = QStringLiteral("The record numbers of the table %1 could not be set in the destination "
                                      "database: %2")
                           .arg(QLatin1String(table.name), e.Message());
            return;
        }
    }

    TRecordPlacer::TQuestions questions;
    questions.samePatient = [this](const TRecordPlacer::TConflict& conflict, bool& forAll) {
        return AskOwner(conflict, forAll);
    };
    // What the source brings of a patient, asked where the patients here
    // must be told apart: in the source's snapshot, by statements prepared
    // once.
    FSourceQueries = std::make_unique<TPreparedQueries>(from);
    questions.stopping = [this] { return FStop.load(); };
    auto side = std::make_shared<std::optional<TDatabaseSide>>();
    questions.source = [this, side]() -> TPatientSide& {
        if (!*side) side->emplace(*FSourceQueries, FSourcePatientColumns);
        return **side;
    };
    FPlacer = std::make_unique<TRecordPlacer>(to, QSqlDatabase::database(lookup, false), questions);
    try {
        // A database of this program's template: its generators, each a
        // table's sequence of this site, and a NEWTEST that takes what the
        // copy writes (a hidden test of a hidden patient). An older one
        // makes its numbers by its NEW procedures, and refuses by them.
        FFreshNumbers = QueryRows(to, QStringLiteral("SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME IN "
                                                     "('GEN_DIAGNOSIS', 'GEN_NORMALS', 'GEN_PROTOCOL', 'GEN_REPORTS', "
                                                     "'GEN_SUBJECTS', 'GEN_TESTS')"))
                                .size() == 6 &&
                        NewTestTakesHidden(to);
    } catch (const ETAMRIXERROR&) {
        FFreshNumbers = false;
    }
    for (const TTable& table : kTables) {
        FPhaseTable = int(&table - kTables);
        const bool copied = !FStop && CopyTable(source, destination, lookup, table);
        FCounts = FPlacer->Counts();
        if (!copied) return;
    }
}

bool TCopyThread::DecideWithNobodyThere(const QSqlDatabase& from) {
    // Counted as read, and stopped there.
    const int64_t before = FRowsDone;
    int64_t read = 0;
    const auto going = [&] {
        if (++read % 256 == 0) FRowsDone = before + std::min(read, FAloneSteps);
        return !FStop;
    };
    // (The row's shape once, then only the values of each row: the driver
    // reads the engine's description of every column for a shape.)
    QList<QSqlRecord> patients;
    QSqlRecord shape;
    if (!FSourceQueries->Each(QStringLiteral("SELECT ") + FSourcePatientColumns + QStringLiteral(" FROM SUBJECTS"), {},
                              [&](const QSqlQuery& row) {
                                  if (shape.isEmpty()) shape = row.record();
                                  QSqlRecord patient = shape;
                                  for (int i = 0; i < patient.count(); ++i) patient.setValue(i, row.value(i));
                                  patients << patient;
                                  return going();
                              }))
        return false;
    // The moments of each one's tests, as the source side reads them.
    QHash<int32_t, QList<double>> tests;
    if (!from.record(QStringLiteral("TESTS")).isEmpty() &&
        !FSourceQueries->Each(QStringLiteral("SELECT SUBJECT_NO, ") + MomentColumn(QStringLiteral("TEST_DATE")) +
                                  QStringLiteral(" FROM TESTS WHERE SUBJECT_NO IS NOT NULL"),
                              {}, [&](const QSqlQuery& row) {
                                  tests[row.value(0).toInt()] << MomentOf(row.value(1));
                                  return going();
                              }))
        return false;
    if (!FPlacer->DecideWithNobodyHere(patients, tests)) return false;
    // They are written as they were read.
    FHeldPatients = std::move(patients);
    return !FStop;
}

int32_t TCopyThread::ReadLastKey(const QString& source, int32_t format, const TTable& table) {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    if (format >= 3) {
        try {
            const QVariant value =
                Single(from, QStringLiteral("EXECUTE PROCEDURE UPDATEGENERATOR ?, ?"), {table.generator, 0});
            if (value.isValid()) return value.toInt();
        } catch (const ETAMRIXERROR&) {
            // Read from the rows below.
        }
    }
    // Without the generator procedure the rows tell: nothing is written to
    // the source.
    if (from.record(QLatin1String(table.name)).isEmpty()) return -1;
    const QString key = QString::fromLatin1(table.keys).section(QLatin1Char(','), 0, 0);
    try {
        // Of the numbers above 0 (a damaged source's others get new ones).
        return Single(from, QStringLiteral("SELECT MAX(BIN_AND(%1, %2)) FROM %3 WHERE %1 > 0")
                                .arg(key)
                                .arg(kSequenceMask)
                                .arg(QLatin1String(table.name)))
            .toInt();
    } catch (const ETAMRIXERROR&) {
        return -1;
    }
}

bool TCopyThread::CopyTable(const QString& source, const QString& destination, const QString& lookup,
                            const TTable& table) {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    QSqlDatabase to = QSqlDatabase::database(destination, false);
    QSqlDatabase before = QSqlDatabase::database(lookup, false);
    const QString name = QLatin1String(table.name);
    const QSqlRecord sourceColumns = from.record(name);
    const auto position = &table - kTables;
    // A table an older database does not have is passed over.
    if (sourceColumns.isEmpty()) {
        FCopiedRows[position] = 0;
        return true;
    }
    const QSqlRecord destinationColumns = to.record(name);
    const auto fail = [&](const QString& why) {
        FFailure = QStringLiteral("The table %1 could not be copied: %2").arg(name, why);
        return false;
    };
    if (destinationColumns.isEmpty()) return fail(QStringLiteral("the destination database has no such table"));
    // The columns both databases have. A date and time goes over as the
    // engine's own text of it, which the engine reads back to the same
    // value: the driver would make a local date and time of it, to the
    // millisecond, and asks the system for the time zone on every value.
    QStringList columns;
    QStringList selected;
    QStringList marks;
    QStringList parameters;
    QStringList values;
    try {
        for (int i = 0; i < sourceColumns.count(); ++i) {
            const QString column = sourceColumns.fieldName(i);
            if (!destinationColumns.contains(column)) continue;
            columns << CheckedIdentifier(column);
            const bool asText = sourceColumns.field(i).metaType().id() == QMetaType::QDateTime &&
                                destinationColumns.field(column).metaType().id() == QMetaType::QDateTime;
            const QString index = QString::number(values.size());
            if (asText) {
                selected << MomentColumn(columns.last());
                marks << QStringLiteral("CAST(? AS %1)").arg(QLatin1String(kTimestampText));
                parameters << QStringLiteral("P%R_%1 %2 = ?").arg(index, QLatin1String(kTimestampText));
            } else {
                selected << columns.last();
                marks << QStringLiteral("?");
                parameters << QStringLiteral("P%R_%1 TYPE OF COLUMN %2.%3 = ?").arg(index, name, columns.last());
            }
            values << QStringLiteral(":P%R_") + index;
        }
    } catch (const ETAMRIXERROR& e) {
        return fail(e.Message());
    }
    const QString firstKey = QString::fromLatin1(table.keys).section(QLatin1Char(','), 0, 0);
    const int key = int(columns.indexOf(firstKey));
    if (key < 0) return fail(QStringLiteral("the source has no column ") + firstKey);
    // Each row is written by its key. The driver closes a statement's
    // cursor before every execution, and for a statement that has none it
    // looks the engine's complaint up in the message file: most of what a
    // short row costs. So the statement runs inside a selectable block,
    // whose cursor is open when the next rows come, and the block writes
    // many rows at a time: the rows placed are held back until there are
    // enough of them, or until anything reads the destination through the
    // writing connection (the placer, a new number), which then sees them.
    // A block the engine refuses undoes what it wrote; its rows then go
    // through the statement alone (and from then on every row does), so
    // that an error reads as it always has, naming its row.
    const auto statement = [&](const QStringList& of) {
        return QStringLiteral("UPDATE OR INSERT INTO ") + name + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
               QStringLiteral(") VALUES (") + of.join(QLatin1Char(',')) + QStringLiteral(") MATCHING (") +
               QLatin1String(table.keys) + QLatin1Char(')');
    };
    const QString single = statement(marks);
    // The block of `rows` rows, its parameters named by row and column.
    const auto block = [&](int rows) {
        QStringList declared;
        QStringList writes;
        for (int r = 0; r < rows; ++r) {
            const QString row = QString::number(r);
            for (const QString& parameter : std::as_const(parameters))
                declared << QString(parameter).replace(QLatin1String("%R"), row);
            writes << statement(QStringList(values).replaceInStrings(QLatin1String("%R"), row)) + QLatin1Char(';');
        }
        return QStringLiteral("EXECUTE BLOCK (") + declared.join(QLatin1Char(',')) +
               QStringLiteral(") RETURNS (WRITTEN INTEGER) AS BEGIN ") + writes.join(QLatin1Char(' ')) +
               QStringLiteral(" WRITTEN = 1; SUSPEND; END");
    };
    // Rows at a time: as many as keep the block's values within what the
    // engine takes in one message (64 KB; a text column counted at four
    // bytes a character, as UTF8 may take), at most 32, a power of two.
    int rowsPerBlock = 1;
    {
        qint64 bytes = 0;
        for (const QString& column : std::as_const(columns)) {
            const QSqlField field = destinationColumns.field(column);
            const int type = field.metaType().id();
            if (type == QMetaType::QString)
                bytes += 4 * qint64(field.length() > 0 ? field.length() : 8191) + 2;
            else if (type == QMetaType::QDateTime)
                bytes += 4 * 24 + 2;
            else
                bytes += 16;
        }
        while (rowsPerBlock < 32 && bytes * (rowsPerBlock * 2) <= 48 * 1024) rowsPerBlock *= 2;
    }
    const TRecordPlacer::TShape shape(columns);
    // The source's patients are read for the placer as they are copied.
    if (table.kind == TExchangeCounts::Patients) FSourcePatientColumns = selected.join(QLatin1Char(','));
    // The columns that hold text here.
    QList<int> texts;
    for (int i = 0; i < columns.size(); ++i)
        if (destinationColumns.field(columns.at(i)).metaType().id() == QMetaType::QString) texts << i;
    const std::optional<TExchangeCounts::Kind> kind = table.kind;

    // The table's transaction, and after it the one that sees the
    // destination as it was when the table began (every row there then,
    // none that this table's rows become): what decides and what is written
    // see the same rows, also of another station writing meanwhile.
    if (!to.transaction()) return fail(SqlErrorText(to.lastError()));
    if (!before.transaction()) {
        const QString error = SqlErrorText(before.lastError());
        to.rollback();
        return fail(error);
    }
    QString error;
    // The rows written, kept with the table's commit.
    int64_t written = 0;
    {
        TPreparedQueries calls(to);
        // The source's rows, read ahead while the rows before them are
        // written; what the placer asks of the source holds the reading.
        std::optional<TReadAhead> read;
        QSqlQuery write(to);
        // The blocks, by the rows each writes; none once the engine refused
        // one (every row then goes alone).
        std::map<int, std::unique_ptr<QSqlQuery>> blocks;
        bool inBlock = true;
        bool alone = false;  // the statement alone prepared
        // The rows placed and not yet written.
        QList<QVariantList> pending;
        // Writes them; false with `error` set when one is refused.
        const auto flush = [&]() -> bool {
            qsizetype done = 0;
            while (inBlock && done < pending.size()) {
                int rows = rowsPerBlock;
                while (rows > pending.size() - done) rows /= 2;
                std::unique_ptr<QSqlQuery>& query = blocks[rows];
                if (!query) {
                    query = std::make_unique<QSqlQuery>(to);
                    query->setForwardOnly(true);
                    if (!query->prepare(block(rows))) {
                        // Too much for one statement: fewer rows at a time.
                        blocks.erase(rows);
                        if (rows == 1) inBlock = false;
                        rowsPerBlock = std::max(1, rows / 2);
                        continue;
                    }
                }
                int parameter = 0;
                for (int r = 0; r < rows; ++r)
                    for (const QVariant& value : std::as_const(pending.at(done + r))) query->bindValue(parameter++, value);
                if (!query->exec() || !query->next()) {
                    inBlock = false;
                    break;
                }
                done += rows;
                written += rows;
                FRowsDone += rows;
            }
            if (!inBlock) {
                for (auto& [rows, query] : blocks) query->finish();
                blocks.clear();
                if (!alone) {
                    if (!write.prepare(single)) {
                        error = SqlErrorText(write.lastError());
                        return false;
                    }
                    alone = true;
                }
                for (; done < pending.size(); ++done) {
                    const QVariantList& row = pending.at(done);
                    for (int i = 0; i < columns.size(); ++i) write.bindValue(i, row.at(i));
                    if (!write.exec()) {
                        error = SqlErrorText(write.lastError());
                        return false;
                    }
                    ++written;
                    ++FRowsDone;
                }
            }
            pending.clear();
            return true;
        };
        // Whatever reads the destination through the writing connection
        // sees the rows held back.
        const auto beforeReading = [&] {
            if (!pending.isEmpty() && !flush()) throw ETAMRIXERROR(error);
        };
        calls.SetBeforeRunning(beforeReading);
        FPlacer->SetBeforeReading(beforeReading);
        bool whole = true;
        // A text longer than its column here is refused, not cut.
        TColumnWidths widths;
        try {
            widths.Read(to, name);
            FPlacer->Begin();
            if (kind == TExchangeCounts::Patients) {
                // The destination's patients, read at once for the
                // matching: counted as they are read, and stopped there.
                FPhase = TPhase::ReadingPatients;
                int64_t counted = 0;
                whole = FPlacer->ReadPatientsAtOnce([this, &counted](int64_t patients) {
                    FRowsDone += patients - counted;
                    counted = patients;
                    return !FStop;
                });
                // Nobody there (a new file): nothing to place the source's
                // patients against, so they are decided all at once, read
                // with the moments of their tests in one pass each.
                const int64_t before = FRowsDone;
                if (whole && FPlacer->NobodyHere()) whole = DecideWithNobodyThere(from);
                if (whole) FRowsDone = before + FAloneSteps;
            }
            FPhase = TPhase::Writing;
            if (kind == TExchangeCounts::Tests) FNewTestTakesHidden = NewTestTakesHidden(to);
        } catch (const ETAMRIXERROR& e) {
            error = e.Message();
        }
        // The source's rows in turn: read now, or the patients as they were
        // read to be decided at once.
        const QList<QSqlRecord> held = std::exchange(FHeldPatients, {});
        const bool holding = kind == TExchangeCounts::Patients && !held.isEmpty();
        qsizetype next = 0;
        const auto nextRow = [&](QVariantList& row) {
            if (holding) {
                if (next == held.size()) return false;
                const QSqlRecord& of = held.at(next++);
                for (int i = 0; i < columns.size(); ++i) row << of.value(i);
                return true;
            }
            return read->Next(row);
        };
        if (!error.isEmpty() || !whole) {
        } else {
            if (!holding) {
                read.emplace(from, QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) +
                                       QStringLiteral(" FROM ") + name,
                             int(columns.size()));
                FSourceQueries->SetBeforeRunning([&read] { read->Hold(); });
            }
            for (;;) {
                QVariantList row;
                row.reserve(columns.size());
                if (!nextRow(row)) break;
                if (FStop) break;
                const QVariant sourceKey = row.at(key);
                // A patient here written over: the columns written (none
                // listed: all of them).
                QList<int> writing;
                try {
                    if (!kind) {
                        // A diagnosis code here keeps its wording.
                        if (!FPlacer->NewCode(row.at(key).toString())) {
                            ++FRowsDone;
                            continue;
                        }
                    } else {
                        TRecordPlacer::TRow placed(shape, std::move(row));
                        const TRecordPlacer::TPlacement placement = FPlacer->Place(*kind, placed);
                        if (placement.action == TRecordPlacer::TPlacement::Stop) {
                            FStop = true;
                            break;
                        }
                        if (placement.action != TRecordPlacer::TPlacement::Write) {
                            ++FRowsDone;
                            continue;
                        }
                        int32_t number = placement.number;
                        if (kind != TExchangeCounts::ReportTests && number == 0) {
                            number = NewNumber(calls, table, placed.Reader());
                            if (number == 0) {
                                FPlacer->Placed(*kind, placed, placement, 0, false);
                                ++FRowsDone;
                                continue;
                            }
                        }
                        if (placement.filling) {
                            // The stored row, with what it lacked.
                            for (const QString& column : columns)
                                if (!placement.columns.contains(column))
                                    placed.Set(column, placement.stored.value(column));
                        }
                        // Counted before it is written: a failing write
                        // ends the table, and its counts go with it.
                        FPlacer->Placed(*kind, placed, placement, kind == TExchangeCounts::ReportTests ? 1 : number,
                                        true);
                        row = placed.TakeValues();
                        if (kind != TExchangeCounts::ReportTests) row[key] = number;
                        // A text the patient here holds as it reads here
                        // stays as it is stored (the driver does not show a
                        // byte-order mark at a text's start, which writing
                        // it back would lose), as the import leaves it.
                        if (kind == TExchangeCounts::Patients && placement.existing) {
                            for (int i = 0; i < columns.size(); ++i) {
                                const QString& column = columns.at(i);
                                if (i != key && texts.contains(i) && placement.stored.contains(column) &&
                                    !row.at(i).isNull() && !placement.stored.isNull(column) &&
                                    placement.stored.value(column).toString() == row.at(i).toString())
                                    continue;
                                if (i != key) writing << i;
                            }
                            if (writing.size() == columns.size() - 1) writing.clear();
                        }
                    }
                    for (const int i : texts)
                        if (!row.at(i).isNull()) {
                            try {
                                widths.Check(columns.at(i), row.at(i).toString());
                            } catch (const ETAMRIXERROR& e) {
                                QString why = e.Message();
                                if (!why.isEmpty()) why[0] = why.at(0).toLower();
                                throw ETAMRIXERROR(QStringLiteral("record %1: %2")
                                                       .arg(sourceKey.typeId() == QMetaType::QString
                                                                ? sourceKey.toString()
                                                                : RecordNumberText(sourceKey.toInt()),
                                                            why));
                            }
                        }
                } catch (const ETAMRIXERROR& e) {
                    error = e.Message();
                    break;
                }
                if (!writing.isEmpty()) {
                    // (The rows held back are written first: the statement
                    // goes through the calls, which write them.)
                    QStringList set;
                    QVariantList values;
                    for (const int i : std::as_const(writing)) {
                        set << columns.at(i) + QStringLiteral(" = ?");
                        values << row.at(i);
                    }
                    values << row.at(key);
                    try {
                        calls.Rows(QStringLiteral("UPDATE ") + name + QStringLiteral(" SET ") +
                                       set.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + columns.at(key) +
                                       QStringLiteral(" = ?"),
                                   values);
                    } catch (const ETAMRIXERROR& e) {
                        error = e.Message();
                        break;
                    }
                    ++written;
                    ++FRowsDone;
                    continue;
                }
                pending << std::move(row);
                if (pending.size() >= rowsPerBlock && !flush()) break;
            }
            if (error.isEmpty() && !FStop && read && !read->Failure().isEmpty()) error = read->Failure();
            if (error.isEmpty() && !FStop) flush();
        }
        // Where each patient of the source went, and the answers "another",
        // kept with the patients: counted as a step of each patient, and
        // stopped there.
        if (kind == TExchangeCounts::Patients) {
            const int64_t before = FRowsDone;
            if (error.isEmpty() && !FStop) {
                FPhase = TPhase::Keeping;
                try {
                    if (!FPlacer->KeepAnswers([&](double done) {
                            FRowsDone = before + int64_t(done * double(FKeepingSteps));
                            return !FStop;
                        }))
                        FStop = true;
                } catch (const ETAMRIXERROR& e) {
                    error = e.Message();
                }
            }
            FRowsDone = before + FKeepingSteps;
        }
        for (auto& [rows, query] : blocks) query->finish();
        blocks.clear();
        write.finish();
        FSourceQueries->SetBeforeRunning({});
        read.reset();
        calls.Clear();
        FPlacer->End();
        FPlacer->SetBeforeReading({});
    }
    before.rollback();
    if (FStop || !error.isEmpty()) {
        // A large table may take a while to undo.
        FPhase = TPhase::RollingBack;
        to.rollback();
        return error.isEmpty() ? false : fail(error);
    }
    // A large table may take a while to commit; a stop request is no
    // longer seen in it.
    FPhase = TPhase::Committing;
    if (const auto& hook = BeforeCommit()) hook(QLatin1String(table.name));
    if (!to.commit()) {
        error = SqlErrorText(to.lastError());
        to.rollback();
        return fail(error);
    }
    ++FCopiedTables;
    FCopiedRows[position] = written;
    if (const auto& hook = AfterCommit()) hook(name, *this);
    return true;
}
