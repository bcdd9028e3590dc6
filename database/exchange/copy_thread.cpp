#include "database/exchange/copy_thread.h"

#include "core/tamrix_error.h"
#include "database/data_module_support.h"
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

#include <ibase.h>

#include <algorithm>

const TCopyThread::TTable TCopyThread::kTables[8] = {
    {"SUBJECTS", "SUBJECT_NO", 4},
    {"PROTOCOL", "PROTOCOL_NO", 2},
    {"NORMALS", "NORMAL_NO", 1},
    {"DIAGNOSIS", "DIAGNOSIS_NO", 0},
    {"DIAGNOSISCODES", "DIAGNOSIS_CODE", -1},
    {"TESTS", "TEST_NO", 5},
    {"REPORTS", "REPORT_NO", 3},
    {"REPORTTESTS", "REPORT_NO,TEST_NO", -1},
};

namespace {

// The sequence part of a record number (the site is above it).
constexpr int32_t kSequenceMask = (1 << 20) - 1;

// The engine's text of a date and time ("2026-03-01 09:30:15.2500").
constexpr char kTimestampText[] = "VARCHAR(24)";

// One value of a statement with its values bound by position; raises
// ETAMRIXERROR when the statement fails.
QVariant Single(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    return QueryRows(db, sql, values, 1).value(0).value(0);
}

QString StatusText(const ISC_STATUS* status) {
    QString text;
    char line[512];
    const ISC_STATUS* vector = status;
    while (fb_interpret(line, sizeof line, &vector) > 0) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::fromLocal8Bit(line);
    }
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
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
        if (error) *error = StatusText(status);
        return false;
    }
    char item = isc_info_forced_writes;
    char answer[16] = {};
    const bool read = isc_database_info(status, &db, 1, &item, short(sizeof answer), answer) == 0 &&
                      answer[0] == isc_info_forced_writes;
    if (read && on) *on = isc_vax_integer(answer + 3, short(isc_vax_integer(answer + 1, 2))) != 0;
    if (!read && error) *error = StatusText(status);
    ISC_STATUS_ARRAY detach{};
    isc_detach_database(detach, &db);
    return read;
}

}  // namespace

TCopyThread::TCopyThread(const TCopyConnection& source, const TCopyConnection& destination, bool newDestination)
    : FSource(source), FDestination(destination), FNewDestination(newDestination) {}

TCopyThread::~TCopyThread() {
    FStop = true;
    wait();
    // The credentials go with the worker.
    FSource.password.fill(QLatin1Char(' '));
    FDestination.password.fill(QLatin1Char(' '));
}

void TCopyThread::run() {
    static std::atomic<int> serial{0};
    const int n = ++serial;
    const QString source = QStringLiteral("TAMRIXFROM-%1").arg(n);
    const QString destination = QStringLiteral("TAMRIXTO-%1").arg(n);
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
    } else if (QFileInfo(file).isFile()) {
        // An existing database takes the rows with forced writes, also one
        // that a copy killed before it could turn them back on left without.
        bool on = true;
        if (AttachForForcedWrites(file, -1, &on, nullptr) && !on) AttachForForcedWrites(file, 1, &on, nullptr);
    }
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
            return opened ? QString() : SqlErrorText(db.lastError());
        };
        QString error = open(source, FSource);
        if (!error.isEmpty()) {
            FFailure = QStringLiteral("The current database could not be opened for the copy: ") + error;
        } else if (!(error = open(destination, FDestination)).isEmpty()) {
            FFailure = QStringLiteral("The destination database could not be opened: ") + error;
        } else {
            Copy(source, destination);
        }
        QSqlDatabase::database(source, false).close();
        QSqlDatabase::database(destination, false).close();
    }
    QSqlDatabase::removeDatabase(source);
    QSqlDatabase::removeDatabase(destination);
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

void TCopyThread::Answer(const QSet<int32_t>& leaveOut, bool stop) {
    FLeftOutSubjects = leaveOut;
    if (stop) FStop = true;
    // No longer awaiting once answered, so the questions are never put twice.
    FAwaiting = false;
    FAnswered = true;
}

namespace {

// Whether the table has a row.
bool HasRows(const QSqlDatabase& db, const QString& table) {
    return !QueryRows(db, QStringLiteral("SELECT FIRST 1 1 FROM ") + CheckedIdentifier(table), {}, 1).isEmpty();
}

}  // namespace

QList<TCopyThread::TConflict> TCopyThread::FindConflicts(const QString& source, const QString& destination) const {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    const QSqlDatabase to = QSqlDatabase::database(destination, false);
    QList<TConflict> conflicts;
    if (from.record(QStringLiteral("SUBJECTS")).isEmpty() || to.record(QStringLiteral("SUBJECTS")).isEmpty() ||
        !HasRows(to, QStringLiteral("SUBJECTS")))
        return conflicts;
    QSqlQuery query(from);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT SUBJECT_NO, ENTERED_DATE, FAMILY_NAME, FIRST_NAME, DOB FROM SUBJECTS ORDER "
                                   "BY SUBJECT_NO")))
        throw ETAMRIXERROR(SqlErrorText(query.lastError()));
    while (query.next()) {
        const int32_t number = query.value(0).toInt();
        const TPatientIdentity incoming = TPatientIdentity::FromRow(query.record());
        const TFoundPatient found = FindPatient(to, number, incoming);
        if (found.match == TPatientMatch::Conflict) conflicts.append({number, found.number, found.stored, incoming});
    }
    query.finish();
    return conflicts;
}

int32_t TCopyThread::NewNumber(const QSqlDatabase& to, const TTable& table, const TColumnValue& value) const {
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
    const QSqlRecord answer = QueryRows(to, QStringLiteral("EXECUTE PROCEDURE ") + call, inputs, 1).value(0);
    if (answer.isEmpty()) throw ETAMRIXERROR(QStringLiteral("unknown error"));
    return answer.value(2).toInt() < 0 ? 0 : answer.value(0).toInt();
}

bool TCopyThread::PlaceRow(const QSqlDatabase& to, const TTable& table, const QStringList& columns,
                           const TRowColumns& at, QVariantList& row, QSqlQuery* selectStored) {
    const QLatin1String name(table.name);
    const TColumnValue value = [&](const QString& column) {
        const int i = int(columns.indexOf(column));
        return i < 0 ? QVariant() : row.at(i);
    };
    const auto number = [&](int i) { return i < 0 || row.at(i).isNull() ? 0 : row.at(i).toInt(); };
    // A reference to what a record became in the destination.
    const auto follow = [&](int i, const QHash<int32_t, int32_t>& numbers) {
        if (i >= 0 && !row.at(i).isNull() && !numbers.isEmpty())
            row[i] = numbers.value(row.at(i).toInt(), row.at(i).toInt());
    };

    if (name == QLatin1String("DIAGNOSISCODES")) return true;
    if (name == QLatin1String("REPORTTESTS")) {
        if (FLeftOutTests.contains(number(at.test)) || FLeftOutReports.contains(number(at.report))) return false;
        follow(at.test, FTests);
        follow(at.report, FReports);
        return true;
    }

    const bool patients = name == QLatin1String("SUBJECTS");
    const TExchangeCounts::Kind kind = patients                                ? TExchangeCounts::Patients
                                       : name == QLatin1String("PROTOCOL")     ? TExchangeCounts::Protocols
                                       : name == QLatin1String("NORMALS")      ? TExchangeCounts::Normals
                                       : name == QLatin1String("DIAGNOSIS")    ? TExchangeCounts::Diagnoses
                                       : name == QLatin1String("TESTS")        ? TExchangeCounts::Tests
                                                                               : TExchangeCounts::Reports;
    TExchangeCounts::TCount& count = FCounts[kind];
    const int32_t own = number(at.key);
    QHash<int32_t, int32_t>* numbers = patients                          ? &FSubjects
                                       : kind == TExchangeCounts::Protocols ? &FProtocols
                                       : kind == TExchangeCounts::Tests     ? &FTests
                                       : kind == TExchangeCounts::Reports   ? &FReports
                                                                            : nullptr;
    const auto leaveOut = [&]() {
        ++count.leftOut;
        if (patients) FLeftOutSubjects.insert(own);
        if (kind == TExchangeCounts::Tests) FLeftOutTests.insert(own);
        if (kind == TExchangeCounts::Reports) FLeftOutReports.insert(own);
        return false;
    };

    // The records of a patient left out stay out with him.
    if (patients ? FLeftOutSubjects.contains(own) : FLeftOutSubjects.contains(number(at.subject))) return leaveOut();
    if (!patients) follow(at.subject, FSubjects);
    if (kind == TExchangeCounts::Tests) follow(at.protocol, FProtocols);

    // The same record in the destination (none in a table that had no rows).
    int32_t stored = 0;
    const bool matching = selectStored != nullptr;
    if (matching) {
        if (patients) {
            const TFoundPatient found = FindPatient(to, own, TPatientIdentity::FromColumns(value));
            if (found.match == TPatientMatch::Conflict) return leaveOut();  // answered before
            stored = found.number;
        } else if (kind == TExchangeCounts::Protocols) {
            stored = TProtocolKey::FromColumns(value).Find(to);
        } else if (kind == TExchangeCounts::Normals) {
            stored = TNormalKey::FromColumns(value).Find(to);
        } else if (kind == TExchangeCounts::Diagnoses) {
            stored = TDiagnosisKey::FromColumns(value).Find(to);
        } else if (kind == TExchangeCounts::Tests) {
            stored = TTestKey::FromColumns(value).Find(to);
        } else {
            stored = TReportKey::FromColumns(value).Find(to);
        }
    }

    // A record new here that is shown, of a patient hidden here, comes
    // hidden with him.
    bool hiddenWithPatient = false;
    if (stored == 0 && at.deleted >= 0 && number(at.deleted) == 0 &&
        (kind == TExchangeCounts::Tests || kind == TExchangeCounts::Diagnoses || kind == TExchangeCounts::Reports)) {
        if (const int32_t hidden = FHiddenPatients.value(number(at.subject))) {
            row[at.deleted] = hidden;
            hiddenWithPatient = true;
        }
    }

    int32_t placed = own;
    if (stored != 0) {
        placed = stored;
        if (numbers && stored != own) numbers->insert(own, stored);
        selectStored->bindValue(0, stored);
        if (!selectStored->exec()) throw ETAMRIXERROR(SqlErrorText(selectStored->lastError()));
        const QSqlRecord here = selectStored->next() ? selectStored->record() : QSqlRecord();
        selectStored->finish();
        if (here.isEmpty()) return false;
        // Written over only by a newer record.
        const int updated = int(columns.indexOf(QStringLiteral("LAST_UPDATED")));
        if (updated < 0 || !IsLater(MomentOf(row.at(updated)), MomentOf(here.value(QStringLiteral("LAST_UPDATED")))))
            return false;
        QStringList kept{QStringLiteral("DELETED")};
        if (patients)
            kept = KeptPatientColumns(here, [&](const QString& column) {
                const QVariant v = value(column);
                return v.isNull() ? QString() : v.toString();
            });
        for (const QString& column : kept)
            if (const int i = int(columns.indexOf(column)); i >= 0) row[i] = here.value(column);
        ++count.updated;
    } else if (matching && NumberTaken(to, QLatin1String(table.name), QLatin1String(table.keys), own)) {
        placed = NewNumber(to, table, value);
        if (placed == 0) return leaveOut();
        if (numbers) numbers->insert(own, placed);
        ++count.renumbered;
    } else {
        ++count.added;
    }
    if (hiddenWithPatient) ++count.hidden;
    row[at.key] = placed;
    if (kind == TExchangeCounts::Normals && number(at.test) != 0) FNormalTests.append({placed, number(at.test)});
    return true;
}

void TCopyThread::Copy(const QString& source, const QString& destination) {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    QSqlDatabase to = QSqlDatabase::database(destination, false);

    // A different patient of the same number is never written over: the
    // owner is asked before anything is written.
    try {
        FConflicts = FindConflicts(source, destination);
    } catch (const ETAMRIXERROR& e) {
        FFailure = QStringLiteral("The patients of the two databases could not be compared: ") + e.Message();
        return;
    }
    if (!FConflicts.isEmpty()) {
        FAwaiting = true;
        while (!FAnswered && !FStop) msleep(10);
        FAwaiting = false;
        if (FStop) return;
    }

    int32_t format = 0;
    try {
        format = Single(from, QStringLiteral("EXECUTE PROCEDURE VERSION")).toInt();
    } catch (const ETAMRIXERROR&) {
        format = 0;
    }
    // Rows to copy, for the progress.
    int64_t total = 0;
    for (const TTable& table : kTables) {
        if (from.record(QLatin1String(table.name)).isEmpty()) continue;
        try {
            total += Single(from, QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table.name)).toLongLong();
        } catch (const ETAMRIXERROR&) {
        }
    }
    FRowsTotal = total;

    // Records made in the destination later must not take the numbers of
    // copied ones: its generators go past the source's (never back).
    for (const TTable& table : kTables) {
        if (table.generator < 0) continue;
        if (FStop) return;
        const int32_t last = ReadLastKey(source, format, table);
        try {
            if (!to.transaction()) throw ETAMRIXERROR(SqlErrorText(to.lastError()));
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

    for (const TTable& table : kTables) {
        if (FStop || !CopyTable(source, destination, table)) return;
    }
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
        return Single(from, QStringLiteral("SELECT MAX(BIN_AND(%1, %2)) FROM %3")
                                .arg(key)
                                .arg(kSequenceMask)
                                .arg(QLatin1String(table.name)))
            .toInt();
    } catch (const ETAMRIXERROR&) {
        return -1;
    }
}

bool TCopyThread::CopyTable(const QString& source, const QString& destination, const TTable& table) {
    const QSqlDatabase from = QSqlDatabase::database(source, false);
    QSqlDatabase to = QSqlDatabase::database(destination, false);
    const QString name = QLatin1String(table.name);
    const QSqlRecord sourceColumns = from.record(name);
    // A table an older database does not have is passed over.
    if (sourceColumns.isEmpty()) return true;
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
                selected << QStringLiteral("CAST(%1 AS %2) AS %1").arg(columns.last(), QLatin1String(kTimestampText));
                marks << QStringLiteral("CAST(? AS %1)").arg(QLatin1String(kTimestampText));
                parameters << QStringLiteral("P%1 %2 = ?").arg(index, QLatin1String(kTimestampText));
            } else {
                selected << columns.last();
                marks << QStringLiteral("?");
                parameters << QStringLiteral("P%1 TYPE OF COLUMN %2.%3 = ?").arg(index, name, columns.last());
            }
            values << QStringLiteral(":P") + index;
        }
    } catch (const ETAMRIXERROR& e) {
        return fail(e.Message());
    }
    const QString firstKey = QString::fromLatin1(table.keys).section(QLatin1Char(','), 0, 0);
    if (!columns.contains(firstKey)) return fail(QStringLiteral("the source has no column ") + firstKey);
    // Each row is written by its key. The driver closes a statement's
    // cursor before every execution, and for a statement that has none it
    // looks the engine's complaint up in the message file: most of what a
    // short row costs. So the statement runs inside a selectable block,
    // whose cursor is open when the next row comes. A row the block
    // refuses goes through the statement alone (from then on every row
    // does), so that an error reads as it always has.
    const auto statement = [&](const QStringList& of) {
        return QStringLiteral("UPDATE OR INSERT INTO ") + name + QStringLiteral(" (") + columns.join(QLatin1Char(',')) +
               QStringLiteral(") VALUES (") + of.join(QLatin1Char(',')) + QStringLiteral(") MATCHING (") +
               QLatin1String(table.keys) + QLatin1Char(')');
    };
    const QString single = statement(marks);
    const QString block = QStringLiteral("EXECUTE BLOCK (") + parameters.join(QLatin1Char(',')) +
                          QStringLiteral(") RETURNS (WRITTEN INTEGER) AS BEGIN ") + statement(values) +
                          QStringLiteral("; WRITTEN = 1; SUSPEND; END");
    // The destination's row of the same record, in the form the source's
    // rows are read: of a patient every column (what the incoming one lacks
    // may stay), else only what decides and what stays.
    QStringList storedColumns;
    for (int i = 0; i < columns.size(); ++i)
        if (name == QLatin1String("SUBJECTS") || columns.at(i) == firstKey ||
            columns.at(i) == QLatin1String("LAST_UPDATED") || columns.at(i) == QLatin1String("DELETED"))
            storedColumns << selected.at(i);
    const QString selectStored = QStringLiteral("SELECT ") + storedColumns.join(QLatin1Char(',')) +
                                 QStringLiteral(" FROM ") + name + QStringLiteral(" WHERE ") + firstKey +
                                 QStringLiteral(" = ?");

    // Rows of a table the destination has none of keep their numbers and
    // are only followed to what their references became; otherwise each is
    // matched with the destination's rows.
    bool matching = false;
    try {
        matching = HasRows(to, name);
    } catch (const ETAMRIXERROR& e) {
        return fail(e.Message());
    }
    const bool tests = name == QLatin1String("TESTS");
    const auto position = [&](const QString& column) { return int(columns.indexOf(column)); };
    const TRowColumns at{position(firstKey),
                         position(QStringLiteral("SUBJECT_NO")),
                         position(QStringLiteral("PROTOCOL_NO")),
                         position(QStringLiteral("TEST_NO")),
                         position(QStringLiteral("REPORT_NO")),
                         position(QStringLiteral("DELETED"))};
    // The patients hidden here so far (the patients are copied first).
    if (name == QLatin1String("DIAGNOSIS") || tests || name == QLatin1String("REPORTS")) {
        try {
            FHiddenPatients = HiddenPatients(to);
            if (tests) FNewTestTakesHidden = NewTestTakesHidden(to);
        } catch (const ETAMRIXERROR& e) {
            return fail(e.Message());
        }
    }
    if (!to.transaction()) return fail(SqlErrorText(to.lastError()));
    QString error;
    {
        QSqlQuery read(from);
        read.setForwardOnly(true);
        QSqlQuery blockWrite(to);
        blockWrite.setForwardOnly(true);
        QSqlQuery write(to);
        QSqlQuery stored(to);
        stored.setForwardOnly(true);
        bool inBlock = blockWrite.prepare(block);
        if (!read.exec(QStringLiteral("SELECT ") + selected.join(QLatin1Char(',')) + QStringLiteral(" FROM ") + name)) {
            error = SqlErrorText(read.lastError());
        } else if (matching && !stored.prepare(selectStored)) {
            error = SqlErrorText(stored.lastError());
        } else if (!inBlock && !write.prepare(single)) {
            error = SqlErrorText(write.lastError());
        } else {
            QVariantList row;
            while (read.next()) {
                if (FStop) break;
                row.clear();
                for (int i = 0; i < columns.size(); ++i) row << read.value(i);
                try {
                    if (!PlaceRow(to, table, columns, at, row, matching ? &stored : nullptr)) {
                        ++FRowsDone;
                        continue;
                    }
                } catch (const ETAMRIXERROR& e) {
                    error = e.Message();
                    break;
                }
                if (inBlock) {
                    for (int i = 0; i < columns.size(); ++i) blockWrite.bindValue(i, row.at(i));
                    if (blockWrite.exec() && blockWrite.next()) {
                        ++FRowsDone;
                        continue;
                    }
                    inBlock = false;
                    blockWrite.finish();
                    if (!write.prepare(single)) {
                        error = SqlErrorText(write.lastError());
                        break;
                    }
                }
                for (int i = 0; i < columns.size(); ++i) write.bindValue(i, row.at(i));
                if (!write.exec()) {
                    error = SqlErrorText(write.lastError());
                    break;
                }
                ++FRowsDone;
            }
            if (error.isEmpty() && !FStop && read.lastError().isValid()) error = SqlErrorText(read.lastError());
        }
        blockWrite.finish();
        write.finish();
        stored.finish();
        read.finish();
    }
    // The normal values copied follow the tests they came from.
    if (error.isEmpty() && !FStop && tests) {
        QSqlQuery update(to);
        if (!update.prepare(QStringLiteral("UPDATE NORMALS SET TEST_NO = ? WHERE NORMAL_NO = ?")))
            error = SqlErrorText(update.lastError());
        for (const auto& [normal, test] : std::as_const(FNormalTests)) {
            if (!error.isEmpty()) break;
            const bool out = FLeftOutTests.contains(test);
            if (!out && !FTests.contains(test)) continue;
            update.bindValue(0, out ? 0 : FTests.value(test));
            update.bindValue(1, normal);
            if (!update.exec()) error = SqlErrorText(update.lastError());
        }
        update.finish();
    }
    if (FStop || !error.isEmpty()) {
        to.rollback();
        return error.isEmpty() ? false : fail(error);
    }
    if (!to.commit()) {
        error = SqlErrorText(to.lastError());
        to.rollback();
        return fail(error);
    }
    ++FCopiedTables;
    return true;
}
