#pragma once

#include "database/exchange/identity_index.h"
#include "database/exchange/moment_decision.h"
#include "database/exchange/moment_patients.h"
#include "database/exchange/patient_identity.h"
#include "database/exchange/patient_matcher.h"
#include "database/exchange/record_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>

// The one rule by which records from a source (a transfer file read by the
// import, another database read by the copy) come into this database. Each
// record is placed in turn:
//
// - Its links (a test's patient and protocol, a diagnosis's or report's
//   patient, a normal value's patient and test, a report link's report and
//   test) are followed only to a record the same source brought in this
//   run, to what that record became here. A test, diagnosis, report or
//   report link whose linked record the source did not bring is left out
//   and counted; a normal value without its patient or test keeps no link
//   to it (0), as a normal value entered by hand, unless it is the same as
//   one here, which keeps its own. A report link to another patient's test,
//   and a normal value of one patient from another's test, are left out.
// - It is matched with this database's records by what makes it itself
//   (record_identity.h), searched as the database was before the run, and
//   with the records this source brought earlier in the run: one that is
//   the same by that rule (one person twice in one source, her protocol,
//   tests and a diagnosis code) is placed on the same record here, written
//   over only by a newer one and never put to the owner. Records of one
//   source that only share a moment stay apart (an anonymised patient is
//   never taken for another of the source).
// - Patients are placed by the one rule of patient_matcher.h, a moment at
//   a time: when the first patient of a moment comes, the source's
//   patients of that moment and the patients here of it (as they were
//   before the run), with the records without a moment that could be any
//   of them, are decided as a whole (moment_decision.h), every question
//   the group needs put to the owner then, shown what tells the records
//   apart; each patient of the group then takes what was decided for his
//   person. Within a run a patient here takes at most one person of the
//   source, and a patient here taken in it is known by the person who took
//   it. Of the owner's answers, "to all" answers the questions of the same
//   kind (a conflict of names, date of birth or hospital number, or an
//   agreement as far as it tells) and never picks one of several.
// - Records of the source that are one person are joined as one record
//   here: the newest counts, also whether it is hidden; they are counted
//   as joined. A person new here is entered at the earliest moment of his
//   records. A test that a patient here other than his holds is not
//   stored twice: it is left out, and counted.
// - A record new here keeps its number when no row holds it, else it gets a
//   new number of this station. A test, diagnosis or report new here that
//   is shown, of a patient hidden here, comes hidden with him.
// - The same record here is written over only by a newer one (the moments
//   of their last change, which a record keeps wherever it goes, compared):
//   the stored one keeps whether it is hidden. An older (or as old) record
//   is put to the owner where the source asks (the import's newer-record
//   question); otherwise it writes nothing over. Of a patient, the fields
//   each record brings decide (MergePatient, patient_identity.h): the
//   stored one keeps what the newer one lacks, an anonymised record does
//   not make the named fields here newer, and an older record fills in
//   what is empty or degraded here, put to the owner only where writing it
//   over would do more.
//
// The placer only decides and counts: the source writes each record as it
// was told and reports the number it got. It reads the destination through
// two connections: `destination`, the connection that writes, in the
// transaction that writes; `lookup`, a connection of its own to the same
// database whose transaction began after the writing one did (so it sees
// every row committed before the writing transaction began, and none that
// this run writes). One thread.
class TRecordPlacer {
public:
    using TKind = TExchangeCounts::Kind;

    // The questions a placement may ask.
    enum class TSamePatient { Same, Another, Stop };
    enum class TOlder { Keep, WriteOver, Stop };
    // A patient's tests: how many, and the moment of the latest (0: none).
    struct TTests {
        int count = 0;
        double latest = 0;
    };
    struct TConflict {
        int32_t storedNumber = 0;  // the patient here asked about
        TPatientIdentity stored;
        TPatientIdentity incoming;
        int32_t incomingNumber = 0;  // his number at the source
        // When several patients here may be him, and nothing he brings
        // tells which: all of them (each is asked about in turn).
        TPatientCandidates candidates;
        // The source's other patients that agree with them as he does.
        int alike = 0;
        // The kind of the question: he agrees with them only weakly (an
        // anonymised record, no date of birth); else his names or date of
        // birth differ from theirs.
        bool weak = false;
        // The tests he brings, and those of each patient here asked about.
        TTests incomingTests;
        QHash<int32_t, TTests> testsHere;
        // Of the patients here asked about, those already answered "No" in
        // this question (shown marked, never offered again unmarked).
        QSet<int32_t> refused;
    };
    struct TQuestions {
        // The answer about a patient entered at the same moment as one
        // here, under other names or date of birth; `forAll` set when the
        // answer holds for every such patient of the run.
        std::function<TSamePatient(const TConflict&, bool& forAll)> samePatient;
        // The answer when the same record here is not older than the one
        // coming (the kind named); empty: it is kept.
        std::function<TOlder(TKind)> olderRecord;
        // The moments of the tests that the source brings of one of its
        // patients (by his number there); empty: none are known.
        std::function<QList<double>(int32_t patient)> patientTests;
        // The source's patient rows (SUBJECT_NO and at least the columns
        // the placer is given, moments in any form MomentOf reads): those
        // entered at the moment (a millisecond either way), those without a
        // moment, and those of a family name (trimmed, in capitals); and
        // the tests of the patients entered at the moment. Empty: none.
        std::function<QList<QSqlRecord>(double moment)> patientRowsAt;
        std::function<QList<QSqlRecord>()> patientRowsWithoutMoment;
        std::function<QList<QSqlRecord>(const QString& family)> patientRowsNamed;
        // The source's patient rows holding a test of the moment (a
        // millisecond either way).
        std::function<QList<QSqlRecord>(double test)> patientRowsHolding;
        TMomentPatients::TReadTests testsAt;
    };

    // The columns of one kind's rows as the source brings them, by name.
    class TShape {
    public:
        explicit TShape(const QStringList& columns);
        int IndexOf(const QString& column) const { return FIndex.value(column, -1); }
        const QStringList& Columns() const { return FColumns; }

    private:
        QStringList FColumns;
        QHash<QString, int> FIndex;
    };

    // One record as the source brings it: its values in the order of the
    // shape. The placer changes its links, its DELETED and (of a patient
    // the same as one here) the columns the stored one keeps or fills in.
    class TRow {
    public:
        TRow(const TShape& shape, QVariantList values);
        QVariant Value(const QString& column) const;
        // Sets a column the row has (others are passed over).
        void Set(const QString& column, const QVariant& value);
        QStringList Changed() const;
        const TShape& Shape() const { return *FShape; }
        QVariantList TakeValues() { return std::move(FValues); }
        TColumnValue Reader() const {
            return [this](const QString& column) { return Value(column); };
        }

    private:
        const TShape* FShape;
        QVariantList FValues;
        QList<bool> FChanged;
    };

    struct TPlacement {
        enum Action {
            Write,      // write the row, under `number` (0: a new number of this station)
            Unchanged,  // the same record is here (`number`), nothing to write
            LeftOut,    // not brought in (counted)
            Stop,       // the owner stopped at a question
        };
        Action action = LeftOut;
        int32_t number = 0;
        // The record's own number in the source, and its patient's there.
        int32_t source = 0;
        int32_t sourceSubject = 0;
        // Write, new here: it comes hidden with its patient hidden here.
        bool hiddenWithPatient = false;
        // Write: over the same record here, as read (moments as text).
        bool existing = false;
        QSqlRecord stored;
        // Of a patient written over: `filling` the stored record takes only
        // `columns` of the incoming one (an older one fills in, and may
        // bring its moment of last change with them); otherwise the
        // incoming one takes `columns` of the stored one (already set in
        // the row where it has them; among them the stored moment of last
        // change, where an anonymised record does not make it newer).
        bool filling = false;
        QStringList columns;
        // Over a record this source brought earlier in the run (one person
        // twice in one source): counted as joined.
        bool joined = false;
    };

    TRecordPlacer(const QSqlDatabase& destination, const QSqlDatabase& lookup, TQuestions questions);
    ~TRecordPlacer();

    // Reads the patients here at once, after Begin(), for the patients
    // placed until End(), instead of one search per patient (a copy, which
    // brings every patient of a database); `going` hears how many were
    // read and may stop the reading (false returned, nothing placed).
    bool ReadPatientsAtOnce(const TPatientIndex::TGoing& going);

    // Before records are placed in a new pair of transactions (the copy's,
    // per table), and before those transactions end.
    void Begin();
    void End();

    TPlacement Place(TKind kind, TRow& row);
    // After a Write: the number the record got here (0 or below when the
    // destination refused it: left out and counted), and whether its row
    // was written.
    void Placed(TKind kind, const TRow& row, const TPlacement& placement, int32_t number, bool written);

    // A diagnosis code of the source: written when this database does not
    // have it; a code here keeps its wording.
    bool NewCode(const QString& code);

    const TExchangeCounts& Counts() const { return FCounts; }
    TExchangeCounts& Counts() { return FCounts; }

    // Whether a row of the kind here holds the number: one written in this
    // run, or one there before it.
    bool NumberTaken(TKind kind, int32_t number);

private:
    struct TBrought {
        int32_t number = 0;         // here
        QVariantMap columns;        // what made it itself (after its links)
        bool added = false;         // new here in this run
        int32_t sourceSubject = 0;  // its patient in the source
    };
    bool TableHadRows(TKind kind);
    // The columns of the kind's rows that StoredRow reads: every column the
    // source brings but files (what the stored one has may stay, or be
    // filled in, and tells whether it is the same record as it was);
    // moments as the engine's text.
    QString StoredColumns(TKind kind, const TRow& row);
    // The patients' columns that the stored rows of a moment are read in:
    // SUBJECT_NO, then StoredColumns.
    QString PatientColumns(const TRow& row) {
        return QStringLiteral("SUBJECT_NO,") + StoredColumns(TExchangeCounts::Patients, row);
    }
    QSqlRecord StoredRow(TKind kind, const TRow& row, int32_t number);
    // The stored rows of the patients here of a moment (as StoredRow reads
    // them), read once per pair of transactions; and of those without a
    // moment, read once per run.
    const QList<QSqlRecord>& RowsAt(double moment, const TRow& row);
    // Patient rows without a moment, by the shelves of their family names
    // and by their numbers.
    struct TWithoutMoment {
        explicit TWithoutMoment(const QList<QSqlRecord>& rows);
        QHash<QString, QList<QSqlRecord>> byShelf;
        QHash<int32_t, QSqlRecord> byNumber;
    };
    const TWithoutMoment& RowsWithoutMoment(const TRow& row);
    // The patients here holding a test, by the milliseconds of its moment;
    // read once per pair of transactions, where first needed.
    const QHash<int64_t, QList<int32_t>>& TestHolders();
    // The patients here of a family name (trimmed, in capitals), any moment.
    QList<QSqlRecord> RowsNamed(const QString& family, const TRow& row);
    // The record here that is the same as the incoming one (not a patient).
    int32_t Find(TKind kind, const TRow& row);
    // The person of the source whose record this is, his group decided
    // first where it was not (false: the owner stopped at a question).
    bool PersonOf(const TRow& row, int32_t own, int& person);
    bool DecideGroup(const TRow& row, int32_t own);
    // Whether the stored record holds every field the incoming one brings
    // (not empty; its number and files aside), the moment of its last
    // change included.
    bool Identical(TKind kind, const TColumnValue& incoming, const QStringList& columns, const QSqlRecord& stored) const;
    // A linked record the source brought (by its number there); null when
    // it did not bring it.
    const TBrought* Brought(TKind kind, const QVariant& value) const;
    // The number here of a linked record the source brought; nullopt when
    // it did not bring it.
    std::optional<int32_t> Linked(TKind kind, const QVariant& value) const;
    TPlacement Leave(TKind kind);

    QSqlDatabase FDestination;
    QSqlDatabase FLookupDatabase;
    TQuestions FQuestions;
    std::optional<TPreparedQueries> FWrite;
    std::optional<TPreparedQueries> FLookup;
    QHash<int, QHash<int32_t, TBrought>> FBrought;
    // The same again by what makes each itself (not patients, whom their
    // persons join): one record twice in one source is one record here.
    TIdentityIndex FBroughtSame;
    QHash<int, QSet<int32_t>> FWritten;
    QHash<int, bool> FHadRows;
    QHash<int, QString> FStoredColumns;
    QHash<int, QString> FStoredSql;
    // The columns of each kind's table that hold a date or a moment.
    QHash<int, QSet<QString>> FMoments;
    QHash<int32_t, int32_t> FHiddenPatients;
    // The answers "to all", by the kind of the question (a conflict, a
    // weak match).
    std::optional<TSamePatient> FSamePatientForAll[2];
    std::optional<TPatientIndex> FPatientIndex;
    // The tests of the patients here of each moment, read once per pair
    // of transactions; the source's, once per run.
    TMomentPatients FHere;
    TMomentPatients FSource;
    // The stored rows of the patients here of each moment, and of those
    // without one (read once per run: the lookup sees the database as it
    // was before it).
    QHash<int64_t, QList<QSqlRecord>> FRowsAt;
    std::optional<TWithoutMoment> FRowsWithoutMoment;
    std::optional<QHash<int64_t, QList<int32_t>>> FTestHolders;
    // The persons of the source decided so far, each with the patient here
    // he is (0: his own), the number his first record got here in this run,
    // the earliest moment of his records (as the source holds it), and the
    // moments of his tests (milliseconds) held here by another patient.
    struct TPerson {
        int32_t here = 0;
        int32_t placed = 0;
        QVariant entered;
        QSet<int64_t> heldElsewhere;
    };
    QList<TPerson> FPersons;
    QHash<int32_t, int> FPersonOf;  // by the source's number
    QSet<int32_t> FClaimed;         // the patients here a person is
    // The source's patients without a moment, read once.
    std::optional<TWithoutMoment> FSourceWithoutMoment;
    TExchangeCounts FCounts;
};

// The word of the kind in the newer-record question ("Subject", "Test", ...).
QString RecordWord(TExchangeCounts::Kind kind);
