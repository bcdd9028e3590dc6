#pragma once

#include "database/exchange/patient_identity.h"

#include <QHash>
#include <QList>
#include <cstdint>
#include <functional>
#include <utility>

// The records of a group's two sides (moment_decision.h) by what the
// matcher reads of them (patient_matcher.h), so that the loose links of a
// decision (a possible match, a conflict of agreeing family names) are
// found without comparing every source record with every record here.
//
// - Records alike in every field the matcher reads (the entry moment as
//   stored, the names, the date of birth, the hospital number, the traits)
//   are one class, compared once.
// - A source class is compared only with the classes here whose family
//   names and hospital numbers may agree with its own: those that share a
//   key (NameKeys), or unknown on a side. Known texts that share none never
//   agree nor may agree (NameKeys), so the others are told apart by the
//   matcher (hospital numbers that differ) or lack the family names a
//   conflict needs.
// - What two classes give is read from the matcher once per kind of pair:
//   whether each side knows a family name, a first name and a hospital
//   number (Known) and whether they agree (TextsAgree; the names, else
//   whether they may agree, TextsMayAgree), whether each knows
//   its date of birth and they are equal, whether each moment is none (0)
//   or one MomentMilliseconds reads and they are the same (SameMoment), and
//   whether a trait differs (TraitsContradict). The first pair of a kind is
//   put to MatchPatients, AnotherPerson and TraitsContradict themselves,
//   every other pair of the kind takes what they said.
// The NameKeys of a known text (a name, a hospital number); one empty key
// for a text not known. Known texts that share no key never agree.
QStringList KnownNameKeys(const QString& text);

class TIdentityClasses {
public:
    // What a source record and a record here give (the decision's loose
    // links): a possible match (Weak or Same, no trait differing); a
    // conflict whose family names agree; whether they are shown to be two
    // people (AnotherPerson); and a certain match (Same).
    enum : uint8_t { kPossible = 1, kConflict = 2, kDiffers = 4, kSame = 8 };

    TIdentityClasses(const QList<const TPatientIdentity*>& source, const QList<const TPatientIdentity*>& here);

    int SourceClassCount() const { return int(FSource.size()); }
    int SourceClassOf(int record) const { return FSourceClassOf.at(record); }
    int HereClassOf(int record) const { return FHereClassOf.at(record); }
    // The records here of a class, in the order they were given.
    const QList<int>& HereMembers(int hereClass) const { return FHere.at(hereClass).members; }

    // Every class here the source class may be linked with (possible,
    // conflict or certain), with what the two give; no other class here
    // is.
    void Linked(int sourceClass, const std::function<void(int hereClass, uint8_t flags)>& visit);
    // Every class here the source class is certain of (kSame). Certain only
    // of both names known on both sides: a source class without them looks
    // at no class here.
    void Certain(int sourceClass, const std::function<void(int hereClass)>& visit);
    // Every source class that may be linked with the class here (possible
    // or conflict), with what the two give: the other way of Linked.
    void LinkedHere(int hereClass, const std::function<void(int sourceClass, uint8_t flags)>& visit);
    // The source records of a class, in the order they were given.
    const QList<int>& SourceMembers(int sourceClass) const { return FSource.at(sourceClass).members; }
    // What a source class and a class here give.
    uint8_t Between(int sourceClass, int hereClass);

private:
    struct TClass {
        const TPatientIdentity* identity = nullptr;
        int entered = 0;  // of FMoments
        int family = 0;   // of FTexts
        int first = 0;
        int code = 0;
        int traits = 0;  // of FTraits
        QList<int> members;
    };
    struct TText {
        bool known = false;
        QList<int> keys;  // of the NameKeys met (above 0); none for an unknown text
    };
    QList<TClass> Classes(const QList<const TPatientIdentity*>& records, QList<int>& classOf);
    int Text(const QString& text);
    bool Agree(int a, int b);
    // Whether two texts (by id) that do not agree may agree (TextsMayAgree).
    bool MayAgree(int a, int b);
    uint32_t Kind(const TClass& a, const TClass& b);

    QHash<QString, int> FTextIds;
    QList<QString> FTextsById;
    QList<TText> FTexts;
    QHash<QString, int> FKeys;  // a key of NameKeys -> id above 0
    struct TMoment {
        double day = 0;
        bool none = false;   // 0
        bool valid = false;  // read by MomentMilliseconds
    };
    QHash<uint64_t, int> FMomentIds;  // by the day number's bits
    QList<TMoment> FMoments;
    QHash<QStringList, int> FTraitIds;
    QList<QStringList> FTraits;
    QHash<uint64_t, bool> FAgree, FMayAgree, FSameMoment, FContradict;
    QList<int8_t> FSelfAgree;  // by text: whether it agrees with itself, -1 not asked yet
    // The last pair of moments and of traits looked at, and what they gave.
    uint64_t FLastMoments = ~uint64_t(0), FLastTraits = ~uint64_t(0);
    bool FLastSameMoment = false, FLastContradict = false;
    QHash<uint32_t, uint8_t> FByKind;
    QList<TClass> FSource, FHere;
    QList<int> FSourceClassOf, FHereClassOf;
    // The classes of each side by each key of their family name, then of
    // their hospital number (0: unknown); whether a class of the side has
    // more than one of either, and so stands on more than one shelf.
    using TByKeys = QHash<int, QHash<int, QList<int>>>;
    struct TShelves {
        TByKeys byKeys;
        bool manyKeys = false;
    };
    TShelves FHereShelves, FSourceShelves;
    void Shelve(TShelves& shelves, const QList<TClass>& classes);
    // Each class of `shelves` (once) whose keys may agree with those of the
    // texts given: a text unknown on a side, or a key shared.
    void Among(const TShelves& shelves, int family, int code, const std::function<void(int)>& visit) const;
};
