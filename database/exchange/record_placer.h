#pragma once

#include "database/exchange/identity_index.h"
#include "database/exchange/patient_identity.h"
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

class QWidget;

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
// - A patient is never placed on one of several patients here by order or
//   number. Where he is, or conflicts with, several patients here alike
//   (an anonymised record of one of several entered at one moment without
//   a date of birth), or where the source's other patients of his moment
//   agree with the one patient here as he does, the tests the source
//   brings of him tell which he is (a patient here holding a test of his,
//   and none holding a test of theirs); else, where his record agrees with
//   them all and he is the source's only one of them, his sex, town,
//   state, country, ethnic origin and eye colour may; else the owner is
//   asked about each in turn, all named.
// - A patient entered at the same moment as a patient here whose names or
//   date of birth differ is put to the owner: the same patient with
//   corrected details (the newer record counts, and what comes with it is
//   filed under him), another patient (added), or stop with nothing added;
//   "to all" answers every such question of the run, but never picks one
//   of several.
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
    struct TConflict {
        int32_t storedNumber = 0;  // the patient here asked about
        TPatientIdentity stored;
        TPatientIdentity incoming;
        // When the incoming patient is, or conflicts with, several patients
        // here alike (or the source's other patients agree with the one
        // here as he does), and nothing he brings tells which: all of them
        // (each is asked about in turn).
        TPatientCandidates candidates;
        // The source's other patients that agree with them as he does.
        int alike = 0;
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
        // patients (by his number there), which tell apart the patients
        // here that he may be; empty: none are known.
        std::function<QList<double>(int32_t patient)> patientTests;
        // The source's patients entered at the moment (by their numbers
        // there); empty: none are known.
        std::function<TPatientCandidates(double moment)> patientsAt;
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
    QSqlRecord StoredRow(TKind kind, const TRow& row, int32_t number);
    int32_t Find(TKind kind, const TRow& row, int32_t own, TPlacement& placement);
    // The patient here that the incoming one is (0: another patient), put
    // to the owner where it must be.
    int32_t FindPatientHere(const TRow& row, int32_t own, TPlacement& placement);
    // What the patients here hold of the tests the source brings: `his`,
    // those who hold one of its patient `own`'s; `open`, of the others,
    // those who hold none of its patients `others`'.
    struct TTold {
        TPatientCandidates his;
        TPatientCandidates open;
    };
    TTold TellApartByTests(const TPatientCandidates& here, int32_t own, const TPatientCandidates& others);
    // The owner's answer whether the incoming patient is the one asked
    // about (among the candidates named, when there are several): his
    // number, or 0.
    int32_t Ask(const TPatientIdentity& incoming, const std::pair<int32_t, TPatientIdentity>& asked,
                const TPatientCandidates& candidates, TPlacement& placement, int alike = 0);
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
    // The same again by what makes each itself: one person twice in one
    // source is one record here.
    TIdentityIndex FBroughtSame;
    QHash<int, QSet<int32_t>> FWritten;
    QHash<int, bool> FHadRows;
    QHash<int, QString> FStoredSql;
    QHash<int32_t, int32_t> FHiddenPatients;
    std::optional<TSamePatient> FSamePatientForAll;
    std::optional<TPatientIndex> FPatientIndex;
    TExchangeCounts FCounts;
};

// The word of the kind in the newer-record question ("Subject", "Test", ...).
QString RecordWord(TExchangeCounts::Kind kind);

// The question about a patient entered at the same moment as one in the
// named database whose names or date of birth differ (or, with candidates,
// about one of several patients there whom nothing tells apart), `action`
// what is being done ("added", "copied"), asked in a touch message box
// ("Yes to all" and "No to all" answer it for every such patient of the
// run; a "Yes to all" never picks one of several).
TRecordPlacer::TSamePatient AskSamePatient(QWidget* owner, const TRecordPlacer::TConflict& conflict,
                                           const QString& database, const QString& action, bool& forAll);
