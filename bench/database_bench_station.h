/*
 * Sets up a benchmark station and fills its database. The constructor makes a program folder under
 * the bench-data folder, named after the database file. It copies the shipped settings into it,
 * writes a local settings file that points at the database, and makes the database from EMPTY.DAT
 * when needed. Then it loads the settings and connects a TSQLBASE. Callers that see `fresh` call
 * Fill, which sends each statement through Exec, and then create the `filled` mark; any failure
 * ends the process through Fail.
 */
#pragma once

// The station of the database benchmarks: a program folder in the build's
// bench-data folder with the shipped settings and a database made from
// EMPTY.DAT, and the 100,000 patients of the patient-list benchmark.
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "database/sql_base.h"
#include "platform/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPatients = 100000;
// Patients per EXECUTE BLOCK statement: 100,000 patients take ten statements, and 25,000 take
// 10,000, 10,000 and 5,000.
constexpr int kChunk = 10000;
inline QString DataFolder() { return QStringLiteral(TAMRIX_BENCH_DATA_DIR); }

// Prints to stderr and exits with status 1, so no benchmark runs on a half-made station.
[[noreturn]] inline void Fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::exit(1);
}

// Runs one statement with positional values in a transaction of its own and commits it.
inline void Exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    if (!db.transaction()) Fail(db.lastError().text());
    {
        // The query lives in an inner block, so it is finished and destroyed before the commit.
        QSqlQuery query(db);
        if (!query.prepare(sql)) Fail(query.lastError().text());
        for (const QVariant& v : values) query.addBindValue(v);
        if (!query.exec()) Fail(query.lastError().text());
        query.finish();
    }
    if (!db.commit()) Fail(db.lastError().text());
}

// `patients` patients of site 1 (100,000 unless asked otherwise), each with
// two tests (on one of the last 1800 days) and one or two of 200 diagnosis
// codes; ten protocols.
inline void Fill(QSqlDatabase& db, int patients = kPatients) {
    // Protocol numbers 1048577 to 1048586 with compatibility codes 1 to 10; the tests below point
    // into this range through MOD(I + K, 10).
    for (int p = 1; p <= 10; ++p)
        Exec(db, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, STIMULUS_MODULE, DESCRIPTION, "
                                "COMPATIBILITY_CODE, PROTOCOL_FLAGS, DELETED) VALUES (?, 'VEPERG', 'GLINTROVER', ?, ?, "
                                "0, 0)"),
             {1048576 + p, QStringLiteral("PROTOCOL %1").arg(p), p});
    for (int from = 0; from < patients; from += kChunk) {
        Exec(db, QStringLiteral(
                     "EXECUTE BLOCK (I0 BIGINT = ?, N BIGINT = ?) AS "
                     "DECLARE I BIGINT; DECLARE A BIGINT; DECLARE S BIGINT; DECLARE K INTEGER; "
                     "DECLARE F VARCHAR(40); DECLARE G VARCHAR(40); "
                     "BEGIN I = I0; WHILE (I < I0 + N) DO BEGIN "
                     "A = MOD(I * 7919, 997); "
                     "F = ASCII_CHAR(65 + MOD(A, 26)) || ASCII_CHAR(65 + MOD(A / 26, 26)) || "
                     "ASCII_CHAR(65 + MOD(A * 7, 26)) || ASCII_CHAR(65 + MOD(A * 11, 26)) || 'SON'; "
                     "A = MOD(I * 104723, 211); "
                     "G = ASCII_CHAR(65 + MOD(A, 26)) || ASCII_CHAR(65 + MOD(A * 3, 26)) || 'A'; "
                     "S = 1048577 + I; "
                     "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, INITIAL, DOB, HOSPITAL_CODE, SEX, "
                     "CATEGORY, NORMAL, ENTERED_DATE, LAST_UPDATED, DELETED) VALUES (:S, :F, :G, "
                     "ASCII_CHAR(65 + MOD(:I, 26)), DATEADD(MOD(:I * 104729, 36500) DAY TO DATE '1920-01-01'), "
                     "'H' || LPAD(MOD(:I * 15485863, 10000000), 7, '0'), IIF(MOD(:I, 2) = 0, 'M', 'F'), "
                     "IIF(MOD(:I, 20) = 0, 'RESEARCH', IIF(MOD(:I, 7) = 0, 'NORMAL', 'PATIENT')), "
                     "IIF(MOD(:I, 7) = 0, 1, 0), CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 0); "
                     "K = 0; WHILE (K < 2) DO BEGIN "
                     "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, NORMAL, TEST_FLAGS, "
                     "LAST_UPDATED, DELETED) VALUES (1048577 + :I * 2 + :K, :S, 1048577 + MOD(:I + :K, 10), "
                     "DATEADD(-(1 + MOD(:I * 31 + :K * 17, 1800)) DAY TO CURRENT_TIMESTAMP), 0, 0, CURRENT_TIMESTAMP, 0); "
                     "K = K + 1; END "
                     "INSERT INTO DIAGNOSIS (DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE, DIAGNOSIS_DATE, DELETED) "
                     "VALUES (1048577 + :I * 2, :S, 'C' || MOD(:I * 13, 200), CURRENT_TIMESTAMP, 0); "
                     "IF (MOD(I, 3) = 0 AND MOD(I * 13, 200) <> MOD(I * 17 + 5, 200)) THEN "
                     "INSERT INTO DIAGNOSIS (DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE, DIAGNOSIS_DATE, DELETED) "
                     "VALUES (1048578 + :I * 2, :S, 'C' || MOD(:I * 17 + 5, 200), CURRENT_TIMESTAMP, 0); "
                     "I = I + 1; END END"),
             {from, std::min(kChunk, patients - from)});
    }
}

// The station; `fresh` when its database file was made anew from the
// template (the caller fills it and makes the `filled` mark).
struct TBenchStation {
    // COPY-SOURCE.FDB, for example, gets the folder COPY-SOURCE in the bench-data folder.
    explicit TBenchStation(const QString& name = QStringLiteral("TAMRIX.FDB")) {
        // A program folder of its own per database: the benchmarks may run
        // side by side, and each writes its settings files at start.
        const QDir data(QDir(DataFolder()).filePath(QFileInfo(name).completeBaseName()));
        QDir().mkpath(data.path());
        // QFile::copy does not overwrite, so the old settings file goes first.
        QFile::remove(data.filePath(QStringLiteral("TAMRIX.INI")));
        if (!QFile::copy(QStringLiteral(TAMRIX_SOURCE_DIR "/core/files/TAMRIX.INI"),
                         data.filePath(QStringLiteral("TAMRIX.INI"))))
            Fail(QStringLiteral("The shipped settings cannot be copied"));
        QFile local(data.filePath(QStringLiteral("TXLOCAL.INI")));
        if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail(QStringLiteral("TXLOCAL.INI"));
        // The database path is the bare file name given to the constructor.
        local.write("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nDatabase Path=" + name.toLatin1() +
                    "|PMN:0:80:0:0:0:0\r\n");
        local.close();
        local.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Until the destructor runs, settings and temporary files resolve to this folder and to
        // `temp`.
        SetProgramFolder(data.path());
        SetPrivateTempFolder(temp.path());

        database = data.filePath(name);
        filled = database + QStringLiteral(".FILLED");
        const QString empty = QStringLiteral(TAMRIX_PROGRAM_DIR "/EMPTY.DAT");
        // A new template (another schema) makes the database again.
        fresh = !QFile::exists(database) || !QFile::exists(filled) ||
                QFileInfo(empty).lastModified() > QFileInfo(filled).lastModified();
        if (fresh) {
            QFile::remove(filled);
            QFile::remove(database);
            // Copying under a `.part` name and then renaming means an interrupted copy never
            // leaves a partial file under the database's name.
            const QString part = database + QStringLiteral(".part");
            QFile::remove(part);
            if (!QFile::copy(empty, part)) Fail(QStringLiteral("EMPTY.DAT cannot be copied (build the program first)"));
            // The copy is made owner-readable and owner-writable whatever permissions the template
            // carries.
            QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (!QFile::rename(part, database)) Fail(database);
        }
        registry = std::make_unique<TGlobal>();
        registry->LoadSettings();
        // The base takes the registry by reference, so the registry must be created first and must
        // outlive it.
        base = std::make_unique<TSQLBASE>(*registry);
        base->SetConnected(true);
        if (!base->IsConnected()) Fail(QStringLiteral("The bench database does not connect"));
    }
    // The base is released before the registry it refers to, and both before the folders are
    // cleared.
    ~TBenchStation() {
        base.reset();
        registry.reset();
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // Declared first, so the temporary folder exists before the constructor body passes its path
    // on.
    QTemporaryDir temp;
    std::unique_ptr<TGlobal> registry;
    std::unique_ptr<TSQLBASE> base;
    // Set only by the constructor; true means the database holds just the template's contents
    // until the caller fills it.
    bool fresh = false;
    QString database;
    QString filled;
};

}  // namespace
