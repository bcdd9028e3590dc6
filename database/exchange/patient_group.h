#pragma once

#include "database/exchange/moment_decision.h"
#include "database/exchange/moment_patients.h"
#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSqlRecord>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class TPatientIndex;
class TPreparedQueries;

// The patients that one placement decides together, whichever of them it
// meets first: the closure of one relation over the source's patients (a
// transfer file's, a copied database's, this database's for an export
// that appends to a file) and the patients where they come, both sides at
// once. Two records are related where they could be one person
// (CouldBeSamePerson, patient_matcher.h: entered at the same moment, or
// names that agree with a date of birth and a hospital number that do not
// differ where a moment is unknown), or where they hold a test of the same
// moment, or where the source's record took the record here as its place
// in an earlier run (kept in this database, TKeptPlaces). The group is
// gathered to its end before anything is decided, and every side is
// searched by the same comparison: its candidates are found by what agrees
// with a record (NameKeys), never by an exact name.

// Records kept by the keys of their names (NameKeys), to find those whose
// names may agree with a record's as TPatientSide::NamedLike says: the
// records of a key of a known family name, or of an empty family name and
// a key of a known first name, or (the record's family name unknown) of a
// key of a first name, shared with the record's. Each record is kept by a
// number of its own (a place in a list, a record number).
class TNameShelves {
public:
    void Add(int index, const QString& familyName, const QString& firstName, bool atMoment);
    // The records found (in the order added, those of the family name
    // first); `withoutMoment`: only those of no known moment.
    QList<int> Find(const TPatientIdentity& of, bool withoutMoment) const;

private:
    struct TShelved {
        int index = 0;
        bool familyKnown = false;
        bool atMoment = false;
    };
    QHash<QString, QList<TShelved>> FByFamily;
    QHash<QString, QList<TShelved>> FByFirst;
};

// One side of a placement, searched for the records related to one.
// Rows hold SUBJECT_NO and at least the columns TPatientIdentity reads.
class TPatientSide {
public:
    virtual ~TPatientSide() = default;
    // The records entered at the moment (a millisecond either way).
    virtual QList<QSqlRecord> EnteredAt(double moment) = 0;
    // The record of that number (none, or one).
    virtual QList<QSqlRecord> Numbered(int32_t number) = 0;
    // At least every record whose names may agree with the identity's and
    // that shares a known name with it: a known family name that shares a
    // key (NameKeys) with its own, or an empty family name and a known first
    // name that shares one, or (the identity's family name unknown) a first
    // name that shares one; `withoutMoment`: only those entered at no known moment. The
    // caller keeps those that could be the same person.
    virtual QList<QSqlRecord> NamedLike(const TPatientIdentity& of, bool withoutMoment) = 0;
    // Whether any of its records was entered at no known moment (NULL, or
    // day number 0: NoMomentCondition).
    virtual bool HasRecordsWithoutMoment() = 0;
    // The records holding a test of the moment (a millisecond either way).
    virtual QList<QSqlRecord> Holding(double test) = 0;
    // The moments of the tests of the record of that number, entered at
    // `entered` (0: none).
    virtual QList<double> TestsOf(int32_t number, double entered) = 0;
};

// A database's patients, through its prepared statements: `columns` is the
// select list of a row (with SUBJECT_NO; ENTERED_DATE best as
// MomentColumn). Where `index` holds the moments the database's patients
// were entered at, read at once, a moment none of them was entered at is
// not searched, and a database without patients (a new file) is not
// searched at all. Where `of` is given, only the patients it takes (by
// number) are the side's. Raises ETAMRIXERROR when a query fails.
class TDatabaseSide : public TPatientSide {
public:
    using TOf = std::function<bool(int32_t number)>;
    TDatabaseSide(TPreparedQueries& db, QString columns, const TPatientIndex* index = nullptr, TOf of = {});
    QList<QSqlRecord> EnteredAt(double moment) override;
    QList<QSqlRecord> Numbered(int32_t number) override;
    QList<QSqlRecord> NamedLike(const TPatientIdentity& of, bool withoutMoment) override;
    bool HasRecordsWithoutMoment() override;
    QList<QSqlRecord> Holding(double test) override;
    QList<double> TestsOf(int32_t number, double entered) override;

private:
    // The records whose family or first name the search by the beginning
    // of its key cannot find (one that begins with a blank, or that holds a
    // "?" or a character beyond ASCII anywhere, which the keys read
    // otherwise than the engine does): read once, by their names' keys.
    TNameShelves& OddNamed();
    // The rows the side takes.
    QList<QSqlRecord> Taken(QList<QSqlRecord> rows) const;
    // Whether the index read tells that the database holds no patient.
    bool Nobody() const { return FIndex && FIndex->Empty(); }

    TPreparedQueries& FDb;
    TOf FOf;
    QString FColumns;
    const TPatientIndex* FIndex;
    std::optional<bool> FWithoutMoment;
    std::optional<TNameShelves> FOddNamed;
    TMomentPatients FTests;
};

// Records listed in memory (a transfer file's patients), each with the
// moments of its tests. A number listed again stands for the later record.
class TListedSide : public TPatientSide {
public:
    void Add(const QSqlRecord& row, const QList<double>& tests);
    QList<QSqlRecord> EnteredAt(double moment) override;
    QList<QSqlRecord> Numbered(int32_t number) override;
    QList<QSqlRecord> NamedLike(const TPatientIdentity& of, bool withoutMoment) override;
    bool HasRecordsWithoutMoment() override { return FWithoutMoment > 0; }
    QList<QSqlRecord> Holding(double test) override;
    QList<double> TestsOf(int32_t number, double entered) override;

private:
    struct TListed {
        QSqlRecord row;
        TPatientIdentity identity;
        QList<double> tests;
        bool current = true;  // not listed again since
    };
    QList<QSqlRecord> RowsOf(const QList<int>& listed, bool withoutMoment) const;

    QList<TListed> FListed;
    QHash<int32_t, int> FByNumber;
    QHash<int64_t, QList<int>> FByMoment;  // by the milliseconds of the moment
    QHash<int64_t, QList<int>> FByTest;
    TNameShelves FByName;
    int FWithoutMoment = 0;
};

// The places the source's records took here in earlier runs, as far as
// this database keeps them: a relation of the group's, followed from either
// side.
class TKeptPlaces {
public:
    virtual ~TKeptPlaces() = default;
    // The records here where the source's record of that number, who it is
    // now with the moments of its tests, went.
    virtual QList<int32_t> PlacesOf(int32_t source, const TPatientIdentity& identity, const QList<double>& tests) = 0;
    // The numbers of the source's records that went to the record here.
    virtual QList<int32_t> PlacedOn(int32_t here) = 0;
};

// A record of a group: its row, and who it is with the moments of its
// tests, as they were read while the group was gathered.
struct TGatheredPatient {
    QSqlRecord row;
    TMomentRecord record;
};
// The group of the source's record `start` (its row): the records of both
// sides by their numbers.
struct TPatientGroup {
    QMap<int32_t, TGatheredPatient> source;
    QMap<int32_t, TGatheredPatient> here;
};
TPatientGroup GatherGroup(const QSqlRecord& start, TPatientSide& source, TPatientSide& here,
                          TKeptPlaces* places = nullptr);
