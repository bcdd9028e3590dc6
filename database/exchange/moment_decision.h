#pragma once

#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

// Who the patients of one entry moment are: the source's records of the
// moment (a transfer file's, a copied database's, or for an export that
// appends to a file this database's) against the records of that moment
// where they come (this database, or the file appended to), decided as a
// whole (the rule is written down in patient_matcher.h). Records without a
// moment that could be any of them belong to the group as well. Nothing
// here reads a database: the caller gathers the group, and asks the
// operator the question the decision returns, until it returns none. The
// result depends only on the records and the answers, never on the order
// in which they are listed.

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
    // again, as far as its fields tell.
    QSet<TRecordPair> identical;
};

// The operator's answers so far: the same patient (true) or another one.
using TMomentAnswers = QHash<TRecordPair, bool>;

// A question about one person of the source.
struct TMomentQuestion {
    int person = -1;           // of TMomentDecision::persons
    int32_t source = 0;        // the record of his shown
    int32_t here = 0;          // the record here asked about now
    QList<int32_t> candidates; // every record here he may be, in the order he is asked about them
    QSet<int32_t> refused;     // of the records here, those answered "another" for him
    // The kind: names, date of birth or hospital number known on both sides
    // differ (a record corrected, or another person); else he agrees with
    // it only as far as he tells.
    bool conflict = false;
    // The source's other persons of his part (who may be the same records).
    int alike = 0;
};

struct TMomentDecision {
    struct TPerson {
        QList<int32_t> records;  // his records at the source
        int32_t here = 0;        // the record here he is; 0: a patient of his own
        // The moments of his tests that a record here other than his holds:
        // not to be stored twice.
        QList<double> heldElsewhere;
    };
    QList<TPerson> persons;
    // What the operator is asked next; none when all is decided.
    std::optional<TMomentQuestion> question;
};

// An answer that holds for the question without asking ("Yes to all", "No
// to all"); none: the operator is asked.
using TStandingAnswer = std::function<std::optional<bool>(const TMomentQuestion&)>;

TMomentDecision DecideMoment(const TMomentGroup& group, const TMomentAnswers& answers,
                             const TStandingAnswer& standing = {});

// The source's records that are one person (joined only where certain,
// every pair of them), each list sorted by content.
QList<QList<int32_t>> SourcePersons(const QList<TMomentRecord>& source);

// Who the record is, as a text that orders records by content alone.
QString ContentKey(const TMomentRecord& record);
