#pragma once

#include "database/exchange/patient_identity.h"
#include "database/exchange/record_identity.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>

// The table of a kind of record, its key column, and what the operator
// calls one ("patient", "normal value").
QString KindTable(TExchangeCounts::Kind kind);
QString KindKey(TExchangeCounts::Kind kind);
QString KindWord(TExchangeCounts::Kind kind);
// What the operator calls a record of the table; "record" for a table of
// no kind.
QString TableWord(const QString& table);
// The columns that make a record of the kind itself (after its links).
const QStringList& IdentityColumns(TExchangeCounts::Kind kind);
// The one rule of each kind by which two records are the same
// (record_identity.h), given their columns; never of patients, whom
// patient_matcher.h tells apart (false).
bool SameRecord(TExchangeCounts::Kind kind, const TColumnValue& a, const TColumnValue& b);

// Records of one source known by what makes each itself, to find the one
// that is the same as another record of that source by the kind's rule
// (one person twice in one database, or in a transfer file another station
// appended to). Records that their own source may hold twice as two are
// never taken for each other: records without a moment whose number tells
// nothing (0). Patients are not kept: who is one person is decided a moment
// at a time (patient_matcher.h).
class TIdentityIndex {
public:
    void Add(TExchangeCounts::Kind kind, const TColumnValue& value, int32_t number);
    // The number of the record added that is the same as this one; 0 for
    // none.
    int32_t FindSame(TExchangeCounts::Kind kind, const TColumnValue& value) const;

    // Where records that may be the same by the kind's rule are kept: by
    // what makes each itself, its moment to the millisecond (none: the
    // lowest value), a number (the record's patient, or without a moment
    // its own) and a text.
    struct TKey {
        int kind = 0;
        int64_t moment = 0;
        int64_t number = 0;
        QString text;
        bool operator==(const TKey&) const = default;
    };

private:
    struct TKept {
        QVariantList columns;  // of IdentityColumns()
        int32_t number = 0;
    };
    QHash<TKey, QList<TKept>> FKept;
};

size_t qHash(const TIdentityIndex::TKey& key, size_t seed = 0);
