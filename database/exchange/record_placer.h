#pragma once

#include "database/exchange/identity_index.h"
#include "database/exchange/kept_answers.h"
#include "database/exchange/moment_decision.h"
#include "database/exchange/moment_patients.h"
#include "database/exchange/patient_group.h"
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
#include <memory>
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
// - Patients are placed by the one rule of patient_matcher.h, a group at a
//   time: when the first patient of a group comes, the group (the closure
//   of the records of both sides that could be one person, patient_group.h:
//   the source's, and the patients here as they were before the run) is
//   gathered to its end and decided as a whole (moment_decision.h), every
//   question the group needs put to the owner then, shown what tells the
//   records apart; each patient of the group then takes what was decided
//   for his person. Of the owner's answers, "to all" answers the questions
//   of the same kind (a conflict of names, date of birth or hospital
//   number, or an agreement as far as it tells), never refuses a certain
//   link with nothing differing, and never picks one of several.
// - Answers hold: where this database keeps them (PATIENTANSWERS), the
//   place each patient of the source took here (the patient he was found
//   or answered to be, or the one made of him) and each answer "another"
//   is kept, in the run's own transaction, for the two numbers (one
//   answer for the two, following the source's record through its changes
//   there) with digests of what told each record (kept_answers.h). A later run finds
//   the place a source record took whatever else it finds here (a record
//   without names, moment or tests included): the group takes it in, and
//   the decision takes the answer without asking where it holds as it was
//   given and nothing stronger tells otherwise, else asks again
//   (moment_decision.h). (A database made before such answers were kept
//   decides as before and keeps none.)
// - Records of the source that are one person are joined as one record
//   here: they make one record first, in the order of their last change
//   (of one moment, by their contents), the newest counting, also whether
//   it is hidden; that record is placed, and the others counted as joined.
//   A person new here is entered at the earliest moment of his records, or
//   at none where none of them has one. A test that a patient here other
//   than his holds is not stored twice: it is left out, and counted.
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
        // this question (shown marked, never offered again unmarked); of
        // them, those answered so about the record of this number in an
        // earlier run only (not offered, and said so).
        QSet<int32_t> refused;
        QSet<int32_t> refusedBefore;
        // An answer "the same" of an earlier run about him and the patient
        // here, asked again: why; and whether someone answered it (else the
        // program placed him so without asking).
        TAskedAgain again = TAskedAgain::No;
        bool againAnswered = false;
        // Of a record changed at its source since (SourceChanged), whether
        // it is known to be the record answered or placed then (entered at
        // the moment that one was), not another station's of the number.
        bool againSameRecord = false;
        // Of someone's answer asked again, what of the two differed when it
        // was given (DifferingFields; -1 not known): not what changed since.
        int againDiffered = -1;
        // Of the tests he brings, how many the patient asked about does not
        // hold.
        int testsNotHeld = 0;
        // Asked although "No to all" was answered for its kind: he is
        // certainly the patient asked about, by a test both hold (3) or by
        // his names with his date of birth or hospital number (2), nothing
        // differing; 0 otherwise.
        int certainAfterNoToAll = 0;
        // Then, the patients here he is certain of that way: more than one
        // where nothing tells which of them he is.
        QList<int32_t> certainOf;
    };
    struct TQuestions {
        // The answer about a patient entered at the same moment as one
        // here, under other names or date of birth; `forAll` set when the
        // answer holds for every such patient of the run.
        std::function<TSamePatient(const TConflict&, bool& forAll)> samePatient;
        // The answer when the same record here is not older than the one
        // coming (the kind named); empty: it is kept.
        std::function<TOlder(TKind)> olderRecord;
        // The source's patients (their rows hold SUBJECT_NO and at least
        // the columns the placer is given, moments in any form MomentOf
        // reads), asked for when the first patient is placed.
        std::function<TPatientSide&()> source;
        // Whether the run is to end now (a signal): asked while a group is
        // decided, which then stops as the owner's Cancel does.
        std::function<bool()> stopping;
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
    // Tests only: called as a group's decision begins (its links not yet
    // built; `begun`) and as it ends decided (not when stopped), so that a
    // test can meet a decision there.
    static void SetDecidingForTests(std::function<void(bool begun)> hook);
    ~TRecordPlacer();

    // Reads the moments the patients here were entered at, at once, after
    // Begin(), for the patients placed until End(), instead of one search
    // per moment (a copy, which brings every patient of a database);
    // `going` hears how many were read and may stop the reading (false
    // returned, nothing placed).
    bool ReadPatientsAtOnce(const TPatientIndex::TGoing& going);
    // Whether ReadPatientsAtOnce found no patient here (a new file): there
    // is nothing to place the source's patients against.
    bool NobodyHere() const;
    // Then, instead of a group at a time, every patient of the source
    // decided at once, before the first is placed: `rows` as the source side
    // gives them (SUBJECT_NO and the columns the placer is given), `tests`
    // the moments of each one's tests (by his number). Each person of the
    // source is a patient of his own, his records made one as his group's
    // decision would make them; the places are kept (KeepAnswers) as the
    // groups' would be. False when the run is to end (the questions'
    // `stopping`, asked every few hundred patients): none is to be placed.
    bool DecideWithNobodyHere(const QList<QSqlRecord>& rows, const QHash<int32_t, QList<double>>& tests);

    // Before records are placed in a new pair of transactions (the copy's,
    // per table), and before those transactions end.
    void Begin();
    void End();
    // Called before the placer reads the destination through the writing
    // connection: a source that holds rows back to write many at a time
    // writes them first, so that the placer sees every row placed. From the
    // next Begin().
    void SetBeforeReading(std::function<void()> before) { FBeforeReading = std::move(before); }

    TPlacement Place(TKind kind, TRow& row);
    // After a Write: the number the record got here (0 or below when the
    // destination refused it: left out and counted), and whether its row
    // was written.
    void Placed(TKind kind, const TRow& row, const TPlacement& placement, int32_t number, bool written);

    // Keeps the places the patients of the source took here and the
    // answers "another" of this run (where the database keeps answers),
    // through the writing transaction, before it ends. Raises ETAMRIXERROR.
    // `going` hears how far it is (0 to 1) every few hundred patients, and
    // may stop it (false returned: not all is kept, and the transaction is
    // to be rolled back).
    using TKeeping = std::function<bool(double done)>;
    bool KeepAnswers(const TKeeping& going = {});

    // A diagnosis code of the source: written when this database does not
    // have it; a code here keeps its wording.
    bool NewCode(const QString& code);

    // What the run placed, moved out whole, to be freed where it costs the
    // run no time (a copy frees it while the engine builds the indices
    // again): the placer places nothing more, and keeps its counts.
    std::shared_ptr<void> TakeMemory();

    const TExchangeCounts& Counts() const { return FCounts; }
    TExchangeCounts& Counts() { return FCounts; }

    // Whether a row of the kind here holds the number: one written in this
    // run, or one there before it.
    bool NumberTaken(TKind kind, int32_t number);

private:
    struct TBrought {
        int32_t number = 0;  // here
        // What made it itself (after its links): the values of the kind's
        // IdentityColumns, then its number at the source (its key).
        QVariantList columns;
        bool added = false;         // new here in this run
        int32_t sourceSubject = 0;  // its patient in the source
        // The value of a column of those, by name (none of another).
        QVariant Value(TKind kind, const QString& column) const;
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
    // The patients here, searched as they were before the run.
    TPatientSide& HereSide(const TRow& row);
    // The record here that is the same as the incoming one (not a patient).
    int32_t Find(TKind kind, const TRow& row);
    // The person of the source whose record this is, his group decided
    // first where it was not (false: the owner stopped at a question).
    bool PersonOf(const TRow& row, int32_t own, int& person);
    bool DecideGroup(const TRow& row, int32_t own);
    // A person of the source as decided, his records' rows gathered.
    void AddPerson(const TMomentDecision::TPerson& decided);
    // Whether this database keeps answers (a table made for them), and
    // with them what told otherwise of an answer given over it.
    bool KeepsAnswers();
    bool KeepsOverKeys();
    bool KeepsDiffered();
    bool KeepsSourceEntered();
    // The answers this database keeps, read when first asked for; null
    // where it keeps none.
    TKeptAnswers* Kept();
    // The person's records of the source made one, in the order of their
    // last change: set into the row.
    void JoinRecords(const QList<int32_t>& records, TRow& row);
    // Whether the stored record is the same as the incoming one come again
    // (SameRecordComeAgain).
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
    std::function<void()> FBeforeReading;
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
    // The answers "to all" (the same, or another), by the kind of the
    // question (a conflict, a weak match).
    std::optional<bool> FSamePatientForAll[2];
    std::optional<TPatientIndex> FPatientIndex;
    std::optional<TDatabaseSide> FHereSide;
    // The persons of the source decided so far, each with the patient here
    // he is (0: his own), the number his first record got here in this run,
    // the earliest moment of his records (as the source holds it), the
    // moments of his tests (milliseconds) held here by another patient, and
    // his records.
    struct TPerson {
        int32_t here = 0;
        int32_t placed = 0;
        QVariant entered;
        QSet<int64_t> heldElsewhere;
        QList<int32_t> records;
    };
    QList<TPerson> FPersons;
    QHash<int32_t, int> FPersonOf;  // by the source's number
    // The source's patients of the groups decided, by their numbers there,
    // as they came; the place each took here, and this run's answers
    // "another".
    QHash<int32_t, QSqlRecord> FSourceRows;
    QHash<int32_t, QList<double>> FSourceTests;  // the moments of their tests, as gathered
    QHash<int32_t, int32_t> FPlaces;
    // Where nobody was here before the run (NobodyHere): the digest of each
    // patient written here, as written, by his number here; KeepAnswers
    // needs not read them back.
    QHash<int32_t, QString> FWrittenDigests;
    QList<TRecordPair> FRefusals;
    // Of the places, those the operator answered "the same" (the source's
    // records); of them, those answered so although a test or a certain
    // match told otherwise, with what did (TMomentDecider::Outweighing).
    QSet<int32_t> FAnsweredSame;
    QHash<int32_t, QString> FOverStronger;
    std::optional<bool> FKeepsAnswers;
    std::optional<bool> FKeepsOverKeys;
    std::optional<bool> FKeepsDiffered;
    std::optional<bool> FKeepsSourceEntered;
    std::optional<TKeptAnswers> FKept;
    TExchangeCounts FCounts;
};

// The question about the same patient as the operator is shown it: the
// question the decision of the group gives, with who each record is and
// their tests.
TRecordPlacer::TConflict SamePatientConflict(const TMomentQuestion& question, const TMomentDecider& decider,
                                             const TMomentGroup& group);

// Puts the questions of a group's decision to the operator through `ask`
// (the question, shown as SamePatientConflict makes it; `all` set for an
// answer "to all"), one by one until it gives none. The answers "to all" of
// the run (the same, or another), by the kind of the question (a conflict
// 0, else 1), stand from the start, and those given now are kept there.
// False when the operator stopped, or the decision was ended (its `stop`).
using TAskSamePatient = std::function<TRecordPlacer::TSamePatient(
    const TMomentQuestion& question, const TRecordPlacer::TConflict& conflict, bool& all)>;
bool AskSamePatients(TMomentDecider& decider, const TMomentGroup& group, std::optional<bool> (&forAll)[2],
                     const TAskSamePatient& ask);

// The word of the kind in the newer-record question ("Subject", "Test", ...).
QString RecordWord(TExchangeCounts::Kind kind);
