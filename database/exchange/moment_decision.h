#pragma once

#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

// Who the patients of one group are (patient_group.h): the source's records
// (a transfer file's, a copied database's, or for an export that appends to
// a file this database's) against the records where they come (this
// database, or the file appended to), decided as a whole by the rule
// written down in patient_matcher.h. Nothing here reads a database: the
// caller gathers the group and asks the operator each question the
// decision gives, until it gives none. The result depends only on the
// records and the answers, never on the order in which they are listed.
//
// The group's links are built once, the records of each side compared a
// class at a time (identity_classes.h): the work grows with the links there
// are, not with every pair of records. The decisive links (a test, a
// certain match, the same record come again) are found by what they share
// (a test's moment, both names, an index of what a record brings); the
// loose ones (possible matches, conflicts) only for a person left without
// a decisive link, and persons of one record alike in what the matcher
// reads share one list of them: records of one moment without names,
// each of them known by a test or as come again, are not compared with
// every record here, and no link is kept per pair. Each answer decides
// again only what it changed: a group of many namesakes is decided
// question by question in about the same time per question as a small
// one, and an answer "to all" settles every question it answers in one
// pass.

class TIdentityClasses;

// A record of one side: its number there, who it is and the moments of its
// tests.
struct TMomentRecord {
    int32_t number = 0;
    TPatientIdentity identity;
    QList<double> tests;
};

// A source record and a record here, by their numbers on their sides.
using TRecordPair = std::pair<int32_t, int32_t>;

struct TMomentGroup {
    QList<TMomentRecord> source;
    QList<TMomentRecord> here;
    // The pairs whose record here holds every field the source record
    // brings (the moment of its last change included): the same record come
    // again, as far as its fields tell (SameRecordComeAgain).
    QSet<TRecordPair> identical;
    // Where given, instead of `identical`: the records here a source record
    // is the same record come again of (by its number), and whether it is
    // of one record here; asked for only as the decision needs them.
    std::function<QList<int32_t>(int32_t source)> identicalOf = {};
    std::function<bool(int32_t source, int32_t here)> identicalTo = {};
};

// An answer of an earlier run about a pair as it holds now: "another";
// "the same", where someone answered it and both records say what they
// said, or nothing the source's record came with since contradicts it
// (SameOverStronger: given when asked again although a test or a certain
// match told otherwise); Placed: the place the program gave the source's
// record without a question, where it is known again as no other station's
// record is and both records still say what they said; or "the same" to be
// asked again, where the record here has changed since, or the source's
// record may be another station's of the same number and names.
// SameSourceChanged: the place an earlier run gave the source's record of
// that number, which comes changed since (or is another station's record of
// the number): a candidate of its own.
enum class TKeptAnswer { Another, Same, SameHereChanged, SameSourceUnsure, SameOverStronger, SameSourceChanged, Placed };
// Why an answer "the same" of an earlier run is asked again
// (OutweighedFurther: given over what told otherwise, which has grown
// since: a further test both hold or a further certain match;
// SourceChanged: an earlier run placed the source's record of that number
// there, and it comes changed since).
enum class TAskedAgain { No, HereChanged, SourceUnsure, Outweighed, OutweighedFurther, SourceChanged };
using TMomentAnswers = QHash<TRecordPair, TKeptAnswer>;

// A question about one person of the source.
struct TMomentQuestion {
    int person = -1;            // of TMomentDecision::persons
    int32_t source = 0;         // the record of his shown
    int32_t here = 0;           // the record here asked about now
    QList<int32_t> candidates;  // every record here he may be, in the order he is asked about them
    QSet<int32_t> refused;      // of the records here, those answered "another" for him
    QSet<int32_t> refusedBefore;  // of those, the ones answered so in an earlier run only
    // The kind: names, date of birth or hospital number known on both sides
    // differ (a record corrected, or another person); else he agrees with
    // it only as far as he tells.
    bool conflict = false;
    // The source's other persons not yet placed who may be the same record
    // here.
    int alike = 0;
    // An answer "the same" of an earlier run about the two, asked again:
    // why (Outweighed: a test he and another record hold, or a certain
    // match of his with another, tells otherwise).
    TAskedAgain again = TAskedAgain::No;
    // Asked although "No to all" stands for its kind, which never refuses a
    // link certain with nothing differing: 3 a test both hold, 2 a certain
    // match; 0 otherwise.
    int certainAfterNoToAll = 0;
    // Then, the records here he is certain of that way (listed questions
    // only), those answered "another" in this run among them: more than
    // one where nothing tells which of them he is.
    QList<int32_t> certainOf;
};

struct TMomentDecision {
    struct TPerson {
        QList<int32_t> records;  // his records at the source, by content
        int32_t here = 0;        // the record here he is; 0: a patient of his own
        // The moments of his tests that a record here other than his holds:
        // not to be stored twice.
        QList<double> heldElsewhere;
    };
    QList<TPerson> persons;
};

// The decision of one group, question by question.
class TMomentDecider {
public:
    // `kept`: answers of earlier runs about the group's pairs, as they hold
    // now (the caller tells): "another" holds wherever it falls. "The same"
    // given over what told otherwise holds as it was given. "The same" is
    // taken without a question where it holds as it was given, or where
    // (asked again only for what changed) what the two hold links them as
    // surely as a question would: a test, a certain match or the same
    // record come again, nothing differing; and nothing stronger tells
    // otherwise: a test he and another record hold, or a certain match of
    // his with another, stronger than what links the two. Else it is asked
    // again before anything else about that person, while he is not placed
    // otherwise and its record here takes nobody else. Of a place the
    // program gave him (Placed, SameSourceUnsure, SameSourceChanged), what
    // a record answered "another" for him holds does not tell otherwise:
    // he was placed there because it was refused. The place of a record
    // come changed (SameSourceChanged) is taken without a question only
    // where a test both hold or a certain match links them, nothing
    // differing, and no other record he was not refused has such a link
    // with him (his number alone never picks one of several he fits);
    // where something stronger tells otherwise it is asked about only if
    // nothing else places him (never a patient of his own unasked); else it
    // is asked about first, as an answer asked again, beside the others he
    // fits.
    // `stop`, asked now and then while the links are built and the
    // questions looked for, ends the decision when it says so (a signal
    // to end the program): Next() then gives none and Stopped() is set.
    // `shown`: of the answers "the same" given over what told otherwise,
    // what told otherwise when each was given (Outweighing()): such an
    // answer holds only while that is all that tells otherwise, else it is
    // asked again (OutweighedFurther); one of no such record holds as it
    // was given.
    explicit TMomentDecider(const TMomentGroup& group, const TMomentAnswers& kept = {},
                            std::function<bool()> stop = {}, const QHash<TRecordPair, QString>& shown = {});
    ~TMomentDecider();
    TMomentDecider(const TMomentDecider&) = delete;
    TMomentDecider& operator=(const TMomentDecider&) = delete;

    // What the operator is asked next; none when all is decided. Its
    // candidates and refusals are listed when asked (`listed`): as many as
    // there are records he may be.
    std::optional<TMomentQuestion> Next(bool listed = true);
    // The operator's answer to the question Next() gave.
    void Answer(const TMomentQuestion& question, bool same);
    // An answer that stands for every later question of a kind ("to all"):
    // "another" refuses every link of the kind but a certain one with
    // nothing differing; "the same" takes a question only where one person
    // and one record here are each the other's only choice.
    void Stand(bool conflict, bool same);
    // Whether the decision was ended by `stop` (nothing of it holds).
    bool Stopped() const { return FStopped; }
    // The persons as decided (when Next() gives none).
    TMomentDecision Decision() const;
    // The source's records of a person (TMomentQuestion::person), by content.
    QList<int32_t> Records(int person) const;
    // What tells otherwise that the person is the record here (by its
    // number): each other record here of a test both hold or a certain
    // match stronger than his link to it, with the tests he and it both
    // hold, as a digest (SHA-256, 64 hex digits); empty where nothing does.
    QString Outweighing(int person, int32_t here) const;

private:
    struct TDecisive {
        int other = 0;     // the record here (of a person's), or the person (of a record's)
        int strength = 0;  // (nothing differs) * 4 + tier
        int tier = 0;      // a test both hold 3, a certain match 2, the same record come again 1
        bool differs = false;
        bool sure = false;  // certain or a test, nothing differing
    };
    enum : uint32_t { kPossible = 1, kConflict = 2, kDiffers = 4 };
    static int Here(uint32_t loose) { return int((loose & 0x7fffffff) >> 3); }

    // A link to ask about: the record, whether something differs, whether
    // it is certain with nothing differing.
    struct TAsked {
        int here = 0;
        bool differs = false;
        bool sure = false;
        int tier = 0;
    };
    bool Refused(int p, int j) const;
    bool Available(int p, int j, const TDecisive& link) const;
    int TopOfPerson(int p);
    int TopOfHere(int j);
    // Whether the person's top link is one the decision keeps (or a
    // certain one waiting for its record), and the records he is kept with.
    bool Linked(int p);
    QList<int> Kept(int p);
    QList<int> KeptAt(int j);
    bool LooseOpen(int p, int j);
    // His links to ask about, strongest first; `all`: not only the first.
    QList<TAsked> Asking(int p, bool all);
    bool Dead(int p);
    // Whether something known on both sides differs between his records
    // and the record here.
    bool Differs(int p, int j) const;
    // His link to the record here (a test, a certain match, the same record
    // come again); null without one.
    const TDecisive* LinkTo(int p, int j) const;
    // Whether a test he and another record hold, or a certain match of his
    // with another, is stronger than his link to the record here; `refused`:
    // counting the records answered "another" for him.
    bool StrongerElsewhere(int p, int j, bool refused = true) const;
    // Whether another record he was not refused has a test both hold or a
    // certain match with him, nothing differing.
    bool SureElsewhere(int p, int j) const;
    // The record here he is asked about again (an answer of an earlier
    // run); -1 none.
    int AskedAgain(int p) const;
    // The earlier place of his changed record that is asked about where
    // nothing else places him; -1 none.
    int Deferred(int p) const;
    void Bind(int p, int j);
    // An answer "the same" (the operator's, his "to all", or of an earlier
    // run): binds the two where the person is not bound yet.
    void Accept(int p, int j);
    // An answer "another": of this run (the operator's, or his "to all"),
    // which keeps what touches it asked, or of an earlier one.
    void Refuse(int p, int j, bool thisRun);
    void Dirty(int p) { FDirty.insert(p); }
    void DirtyAt(int j);
    // Binds whatever is decided without a question.
    void Settle();
    bool SettleAlike(int p, const QList<int>& kept);
    TMomentQuestion Question(int p, int j, bool differs);
    std::optional<TMomentQuestion> LonePair();
    int Alike(int p, int j) const;
    // Whether something known on both sides differs, as the classes of his
    // records and of the record here give it.
    bool DiffersByClass(int p, int j) const;
    // His possible matches and conflicts (possible first, then conflicts,
    // each by record here), looked for the first time they are asked for.
    const QList<uint32_t>& Loose(int p);
    const QList<uint32_t>& LooseOfClass(int sourceClass);

    // Asks `stop` every so many steps.
    bool Stopping();

    std::function<bool()> FStop;
    bool FStopped = false;
    int FSteps = 0;
    QList<TMomentRecord> FSource;
    QList<TMomentRecord> FHere;  // by content
    QStringList FHereKeys;
    QList<QList<int>> FPersons;  // records of the source (FSource indices), by content
    QHash<int32_t, int> FPersonOfNumber;
    QHash<int32_t, int> FHereOfNumber;
    QList<QList<TDecisive>> FDecisive;                      // by person: strongest first, then by record
    QList<QList<TDecisive>> FDecisiveAt;                    // by record here: strongest first, then by person
    QList<QList<uint32_t>> FLoose;                          // by person: possible first, then by record (Here())
    QList<bool> FLooseBuilt;                                // by person: FLoose looked for
    QList<int> FDecisiveFrom, FDecisiveAtFrom, FLooseFrom;  // before them nothing is available again
    // The records of both sides by what the matcher reads of them.
    std::unique_ptr<TIdentityClasses> FClasses;
    struct TClassLinks {
        bool built = false;
        QList<uint32_t> loose;
    };
    QList<TClassLinks> FLooseOfClass;     // by source class
    QList<int> FSingleUnbound;            // by source class: the persons of one record of it not bound
    QList<QList<int>> FSeveralOfClass;    // by source class: the persons of several records with one of it
    QList<int> FBound;                                      // by person: the record here, -1 none
    QList<int> FTakers;                                     // by record here
    QHash<std::pair<int, int>, bool> FAnswered;             // by person and record here
    QList<QList<int>> FRefusalsOf;    // by person: records answered "another", in this run or before
    QList<QList<int>> FRefusedOwn;    // by person: records answered "another" in this run
    QList<QList<int>> FRefusedOwnAt;  // by record here: persons answered so
    QList<int> FLiveRefusals, FLiveRefusalsAt;
    QSet<int> FAnsweredPersons, FAnsweredHere;
    bool FStandNo[2] = {false, false};  // [conflict ? 0 : 1]
    bool FStandYes[2] = {false, false};
    std::set<int> FOpen;                  // persons not bound who may still have links
    std::set<int> FDirty;                 // persons whose links changed, to be settled
    QHash<int64_t, QList<int>> FHolders;  // records here by the milliseconds of a test they hold
    // By person: the records here an answer "the same" of an earlier run
    // is asked again about, and why.
    QList<QList<std::pair<int, TAskedAgain>>> FAskAgain;
    QHash<int, QList<int>> FAskAgainAt;  // by record here: the persons asked again about it
    // By person: the earlier places of his changed record that something
    // stronger outweighs, asked about only where nothing else places him.
    QList<QList<int>> FDeferred;
};

// Who the record is, as a text that orders records by content alone.
QString ContentKey(const TMomentRecord& record);

// The persons of the source's records (the rule is in patient_matcher.h):
// records joined by a chain of certain pairs are one person, unless two of
// them are shown to be two people (each then a person of his own); every
// other record is a person of his own. Each person's records (places in
// `source`) in the order of their contents; the persons, `inOrder`, in the
// order of their first records (else in none). The records where they come
// play no part: a chain of certain pairs never leaves a group, so the
// records of a whole source give the persons every group of it would give.
// `stopping`, asked every few hundred records, ends it (none given).
QList<QList<int>> SourcePersons(const QList<TMomentRecord>& source, bool inOrder,
                                const std::function<bool()>& stopping = {});
