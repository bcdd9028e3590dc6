#pragma once

#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

class QSqlError;
class QSqlQuery;
class TDIAGNOSISRECORD;
class TNORMALRECORD;
class TPROTOCOLRECORD;
class TTESTRECORD;

// Which stored record is the same as one that comes from another database
// (a transfer file, the source of a copy, the file an export appends to).
//
// Every station numbers its records from the same start (site * 2^20 +
// sequence, and many stations keep the shipped site 1), so a number never
// tells by itself that two records are the same: records are matched by
// what makes each one itself, and a stored record is written over only by
// the same record. A record that is new here keeps its number when no row
// holds it, else it gets a new number of this station, and what refers to
// it (a test's patient and protocol, a diagnosis's or report's patient, a
// normal value's patient and test, a report's tests) follows it.
//
// What makes each kind itself:
// - patient: the moment it was entered (ENTERED_DATE, kept wherever the
//   patient is copied or transferred), its names, its date of birth and its
//   hospital number, by the one rule of patient_matcher.h, which also says
//   which of several patients that agree with him he is (never by order or
//   number) and when the operator is asked.
// - protocol: the moment it was created (CREATION_DATE) and its test-method
//   module; without a creation moment, the same number, description and
//   test-method module.
// - test: its patient (after the patient's own match) and the moment it was
//   recorded (TEST_DATE); without that moment, the same number and patient.
// - diagnosis: its patient and its code (a patient carries a code once).
// - report document: its patient and the moment it was created
//   (CREATION_DATE); without that moment, the same number and patient.
// - normal value: the moment it was entered (ENTERED_DATE), its name and its
//   method and stimulus modules; without that moment, the same number, name
//   and modules.
// Moments agree to the millisecond (the day numbers of transfer files are
// not exact beyond that).
//
// Hidden records: a stored record keeps whether it is hidden (DELETED) when
// the same record comes again. A test, diagnosis or report new here whose
// patient is hidden here comes hidden with him, as a hide takes the
// patient's records along: a hidden patient is never shown again through
// his records, and nothing that came is dropped.
//
// The finders search one database through its prepared statements
// (TPreparedQueries) and raise ETAMRIXERROR when a query fails; they use
// only the connection they are given, so a worker may call them on its own
// connections. Each kind has one rule, Same: a finder reads the candidates
// of a key (the rows of its moment, and the row of its number) and takes
// the first that is the same by that rule (for the kinds other than
// patients, whose keys one record holds: a patient's search gives every
// candidate, patient_identity.h).

// An error of the engine as the operator is told it (EngineRefusalText):
// the system's words with the engine's code; its own words go to the log.
QString SqlErrorText(const QSqlError& error);
// The query of the finders: runs one statement on the connection with its
// values bound by position and gives up to `limit` of its rows (-1: all;
// none for a statement that gives no rows). Raises ETAMRIXERROR in the system's
// words (SqlErrorText) when it fails.
QList<QSqlRecord> QueryRows(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {},
                            int limit = -1);

// Statements on one connection within one of its transactions, each
// prepared the first time it runs and run again with new values after that.
// A statement belongs to the transaction it was prepared in: Clear() (or
// the end of the object) before that transaction ends. One thread.
class TPreparedQueries {
public:
    explicit TPreparedQueries(const QSqlDatabase& db);
    ~TPreparedQueries();
    TPreparedQueries(const TPreparedQueries&) = delete;
    TPreparedQueries& operator=(const TPreparedQueries&) = delete;

    // As QueryRows.
    QList<QSqlRecord> Rows(const QString& sql, const QVariantList& values = {}, int limit = -1);
    // The first value of the first row; invalid without one.
    QVariant Value(const QString& sql, const QVariantList& values = {});
    // Each row in turn, as the query stands on it, until `row` returns
    // false; false when it did. For many rows, which are not gathered.
    bool Each(const QString& sql, const QVariantList& values, const std::function<bool(const QSqlQuery&)>& row);
    void Clear();
    // Called before every statement runs: a writer that holds rows back to
    // write many at a time writes them first, so that every statement sees
    // them.
    void SetBeforeRunning(std::function<void()> before) { FBefore = std::move(before); }

private:
    // The statement, prepared the first time, run with the values.
    QSqlQuery& Run(const QString& sql, const QVariantList& values);

    QSqlDatabase FDb;
    QHash<QString, QSqlQuery*> FQueries;
    std::function<void()> FBefore;
};

// The other kinds. Each key is made from a record or from column values
// (by column name), compared with another, and looked up in a database:
// Find gives the number of the stored record that is the same, 0 for none.

struct TProtocolKey {
    int32_t number = 0;
    double created = 0;
    QString method;
    QString description;
    static TProtocolKey FromRecord(const TPROTOCOLRECORD& record);
    static TProtocolKey FromColumns(const TColumnValue& value);
    // The columns FromColumns reads.
    static QStringList Columns();
    bool Same(const TProtocolKey& other) const;
    int32_t Find(TPreparedQueries& db) const;
};

// `subject` is the test's patient in the database searched (after the
// patient's own match).
struct TTestKey {
    int32_t number = 0;
    int32_t subject = 0;
    double date = 0;
    static TTestKey FromRecord(const TTESTRECORD& record);
    static TTestKey FromColumns(const TColumnValue& value);
    // The columns FromColumns reads.
    static QStringList Columns();
    bool Same(const TTestKey& other) const;
    int32_t Find(TPreparedQueries& db) const;
};

struct TDiagnosisKey {
    int32_t number = 0;
    int32_t subject = 0;
    QString code;
    static TDiagnosisKey FromRecord(const TDIAGNOSISRECORD& record);
    static TDiagnosisKey FromColumns(const TColumnValue& value);
    // The columns FromColumns reads.
    static QStringList Columns();
    bool Same(const TDiagnosisKey& other) const;
    int32_t Find(TPreparedQueries& db) const;
};

struct TReportKey {
    int32_t number = 0;
    int32_t subject = 0;
    double created = 0;
    static TReportKey FromColumns(const TColumnValue& value);
    // The columns FromColumns reads.
    static QStringList Columns();
    bool Same(const TReportKey& other) const;
    int32_t Find(TPreparedQueries& db) const;
};

struct TNormalKey {
    int32_t number = 0;
    double entered = 0;
    QString name;
    QString method;
    QString stimulus;
    static TNormalKey FromRecord(const TNORMALRECORD& record);
    static TNormalKey FromColumns(const TColumnValue& value);
    // The columns FromColumns reads.
    static QStringList Columns();
    bool Same(const TNormalKey& other) const;
    int32_t Find(TPreparedQueries& db) const;
};

// Whether a value is a number 0 where the other is NULL: one value, as a
// record's integer field holds NULL (a row of an older build) once it has
// been through a transfer file.
bool ZeroForNull(const QVariant& value, const QVariant& other);

// Whether the stored record holds every field that the incoming one brings
// (not empty) of the columns, its own number (`key`) aside: the same record
// come again, the moment of its last change included. Texts are compared
// without their outer blanks, a number 0 as the NULL it stands for
// (ZeroForNull), the columns of `moments` as moments to the
// millisecond; whether a record's file is stored deflated (the lowest bit of
// a column ending in "_FLAGS") is each database's own. The one rule by which
// an import, a copy and an export that appends to a file know a record come
// again.
bool SameRecordComeAgain(const TColumnValue& incoming, const TColumnValue& stored, const QStringList& columns,
                         const QString& key, const QSet<QString>& moments);

// Tests only: the pairs of records compared so far, in every thread, by the
// matcher (a source class with a class here, identity_classes.h) and by the
// test of a record come again; CountPairCompared() counts one.
int64_t PairsComparedForTests();
void CountPairCompared();

// The stored records of one side by what SameRecordComeAgain compares,
// each column read once: the records an incoming one is the same record
// come again of are found by the values it brings, not by comparing it
// with every stored record (many records of one side may share their names
// and the moment of their last change, as a bulk fill leaves them). It
// gives exactly the records SameRecordComeAgain takes.
class TComeAgainIndex {
public:
    TComeAgainIndex(const QStringList& columns, const QString& key, const QSet<QString>& moments);
    // A stored record, by its values; `has` tells the columns it holds
    // (every one where not given): a column it lacks is not compared.
    void Add(int32_t id, const TColumnValue& stored, const std::function<bool(const QString&)>& has = {});
    // The stored records the incoming one is the same record come again
    // of, by SameRecordComeAgain; in the order they were added.
    QList<int32_t> Find(const TColumnValue& incoming) const;

private:
    struct TColumn {
        QString name;
        bool moment = false;
        bool flags = false;
        QHash<QString, QList<int>> byText;   // by the text without its outer blanks
        QList<int> nulls;                    // holding NULL
        QHash<int, QList<int>> byFlags;      // a "_FLAGS" column by its value without the lowest bit
        QHash<int64_t, QList<int>> byMoment;  // a moment column by its milliseconds
        QList<int> noMoment;                 // a moment column holding none
        QList<int> lacking;                  // without the column
    };
    QList<TColumn> FColumns;
    QList<int32_t> FIds;
    // The records of exactly the same values (of the same types) are one
    // class, compared once: the lists of the columns hold classes.
    QHash<QString, int> FClassOf;                   // by the values' exact text
    QList<QList<int>> FMembers;                     // by class: its records, in the order added
    QList<QList<std::optional<QVariant>>> FValues;  // by class, by column; none where it lacks it
};

// Whether the database's NEWTEST takes the DELETED of the test to be made
// (its sixth input, IDELETED), by which a hidden test joins its hidden
// patient. A database made from an older template has the first five only:
// it is called with those, and a NEWTEST of such a database that refuses a
// hidden patient leaves the test out.
bool NewTestTakesHidden(const QSqlDatabase& db);

// What an import or a copy did, by kind of record.
struct TExchangeCounts {
    // ReportTests: the links of report documents to tests (of a copy).
    enum Kind { Patients, Protocols, Tests, Diagnoses, Normals, Reports, ReportTests, KindCount };
    struct TCount {
        int added = 0;       // under its own number
        int renumbered = 0;  // added under a new number of this station
        int updated = 0;     // the same record, written over by a newer one
        int leftOut = 0;     // not brought in (said why where it happened)
        int hidden = 0;      // of the added ones, those that came hidden with their patient hidden here
        int filled = 0;      // the same record, not newer: only what was empty or degraded here taken from it
        int joined = 0;      // records of the source that were one with another of it, joined as one here
        int heldElsewhere = 0;  // not stored twice: held here by another patient than the one it came with
        // Of those left out, those that came without their patient, and
        // (tests) without their protocol: the source did not bring it.
        int withoutPatient = 0;
        int withoutProtocol = 0;
    };
    TCount kinds[KindCount];
    TCount& operator[](Kind kind) { return kinds[kind]; }
    const TCount& operator[](Kind kind) const { return kinds[kind]; }
    // One line per kind that has something to count, e.g. "Patients: 2
    // added, 1 under a new number, 0 updated, 1 left out", followed by ", 1
    // filled in from an older record" and ", 1 hidden with its patient" when
    // there are some; then a line for each kind of which records were
    // joined as one, e.g. "Patients: 2 records were joined as one with
    // another of the same patient", and for each kind of which records were
    // held here by another patient, e.g. "Tests: 1 record was held here by
    // another patient and was not stored twice"; then for each kind of
    // which records were left out for want of their patient or protocol,
    // why, e.g. "Tests: 3 records were left out as they came without their
    // protocol"; "Nothing was added or updated" when no kind has anything.
    QString Text() const;
};
