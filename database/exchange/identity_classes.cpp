/*
 * Sorts the patient records of two sides into classes of records that are equal in every field the
 * matcher reads, and turns texts, moments and trait lists into small integer ids that both sides
 * share. Each side's classes are then shelved by the keys of their family name and then of their
 * hospital number. Linked, Certain and LinkedHere walk the other side's shelves through Among, and
 * Between reduces each pair to a bit pattern from Kind, so MatchPatients is asked only about the
 * first pair of each pattern. Every cache is filled on demand, which is why the lookups are not
 * const.
 */
#include "database/exchange/identity_classes.h"

#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"
#include "database/exchange/record_identity.h"

#include <QSet>

#include <algorithm>
#include <bit>
#include <tuple>

namespace {

// Packs two ids into one cache key, a in the high 32 bits and b in the low, so order matters:
// PairOf(3, 5) is 3 << 32 | 5, and PairOf(5, 3) differs from it.
uint64_t PairOf(int a, int b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

// Whether the set held the value; it holds it after.
bool Contains(QSet<int>& set, int value) {
    // If the size is unchanged after the insert, the value was already there, so one hash
    // operation both tests and records it.
    const qsizetype before = set.size();
    set.insert(value);
    return set.size() == before;
}

}  // namespace

QStringList KnownNameKeys(const QString& text) { return Known(text) ? NameKeys(text) : QStringList{QString()}; }

TIdentityClasses::TIdentityClasses(const QList<const TPatientIdentity*>& source,
                                   const QList<const TPatientIdentity*>& here) {
    // Id 0 is the empty, unknown text and is made before any record, so that a TClass field left
    // at 0 and the shelf key 0 both mean unknown. FTexts, FTextsById and FSelfAgree are parallel
    // lists by text id and must grow together.
    FTexts << TText{};  // the empty text: id 0
    FTextsById << QString();
    FSelfAgree << -1;
    FTextIds.insert(QString(), 0);
    // Both sides draw on the same text, moment and trait ids, so ids compare directly across
    // sides.
    FSource = Classes(source, FSourceClassOf);
    FHere = Classes(here, FHereClassOf);
    Shelve(FHereShelves, FHere);
    Shelve(FSourceShelves, FSource);
}

void TIdentityClasses::Shelve(TShelves& shelves, const QList<TClass>& classes) {
    static const QList<int> kUnknown{0};
    for (int c = 0; c < classes.size(); ++c) {
        const TClass& of = classes.at(c);
        const QList<int>& families = FTexts.at(of.family).keys;
        const QList<int>& codes = FTexts.at(of.code).keys;
        // Once any class has more than one family or code key, Among has to drop classes it has
        // already visited; otherwise every class stands on exactly one shelf.
        if (families.size() > 1 || codes.size() > 1) shelves.manyKeys = true;
        // A text without keys is shelved under 0. A class with two family keys and three code keys
        // stands on six shelves.
        for (const int family : families.isEmpty() ? kUnknown : families)
            for (const int code : codes.isEmpty() ? kUnknown : codes) shelves.byKeys[family][code] << c;
    }
}

// Returns the id a text already has. Otherwise it appends a new entry holding the ids of its
// NameKeys, adding any key not met before.
int TIdentityClasses::Text(const QString& text) {
    const auto known = FTextIds.constFind(text);
    if (known != FTextIds.cend()) return *known;
    TText of;
    of.known = Known(text);
    if (of.known) {
        for (const QString& key : NameKeys(text)) {
            auto it = FKeys.constFind(key);
            // Key ids start at 1 (the first key met gets 1), which leaves 0 for unknown.
            if (it == FKeys.cend()) it = FKeys.insert(key, int(FKeys.size()) + 1);
            of.keys << *it;
        }
    }
    const int id = int(FTexts.size());
    FTexts << of;
    FTextsById << text;
    // -1 means that whether the text agrees with itself has not been asked yet; Agree fills it in.
    FSelfAgree << -1;
    FTextIds.insert(text, id);
    return id;
}

QList<TIdentityClasses::TClass> TIdentityClasses::Classes(const QList<const TPatientIdentity*>& records,
                                                           QList<int>& classOf) {
    QList<TClass> classes;
    // Records of the same values are one class: the moment by its bits, the
    // texts as they stand.
    QHash<QList<int>, int> byValues;
    // classOf gets one class index per record, in record order. Each class keeps its first record
    // as the identity that the matcher is shown.
    classOf.reserve(records.size());
    for (int r = 0; r < records.size(); ++r) {
        const TPatientIdentity& p = *records.at(r);
        TClass of;
        of.identity = &p;
        // The moment is keyed by the bit pattern of the stored double, so values that compare
        // equal but differ in bits, such as 0.0 and -0.0, get separate moment ids.
        const uint64_t bits = std::bit_cast<uint64_t>(p.entered);
        auto moment = FMomentIds.constFind(bits);
        if (moment == FMomentIds.cend()) {
            int64_t ms = 0;
            moment = FMomentIds.insert(bits, int(FMoments.size()));
            // none is an entered value of exactly 0, and valid is whether MomentMilliseconds could
            // read it. The milliseconds written to ms are not kept.
            FMoments << TMoment{p.entered, p.entered == 0, MomentMilliseconds(p.entered, ms)};
        }
        of.entered = *moment;
        of.family = Text(p.familyName);
        of.first = Text(p.firstName);
        of.code = Text(p.hospitalCode);
        auto traits = FTraitIds.constFind(p.traits);
        if (traits == FTraitIds.cend()) {
            traits = FTraitIds.insert(p.traits, int(FTraits.size()));
            FTraits << p.traits;
        }
        of.traits = *traits;
        // A missing date becomes -1, so all records without a date share that slot of the class
        // key.
        const int born = p.dateOfBirth.isValid() ? int(p.dateOfBirth.toJulianDay()) : -1;
        const QList<int> values{of.entered, of.family, of.first, of.code, of.traits, born};
        auto it = byValues.constFind(values);
        if (it == byValues.cend()) {
            it = byValues.insert(values, int(classes.size()));
            classes << of;
        }
        classes[*it].members << r;
        classOf << *it;
    }
    return classes;
}

// Gives up early only when both texts have keys and none of them is shared. Otherwise it asks
// TextsAgree once per ordered pair and caches the answer.
bool TIdentityClasses::Agree(int a, int b) {
    const QList<int>& x = FTexts.at(a).keys;
    const QList<int>& y = FTexts.at(b).keys;
    // Known texts that share no key never agree.
    if (!x.isEmpty() && !y.isEmpty() &&
        std::none_of(x.cbegin(), x.cend(), [&y](int key) { return y.contains(key); }))
        return false;
    // A text's agreement with itself is not taken for granted but asked of TextsAgree once and
    // kept in FSelfAgree.
    if (a == b) {
        int8_t& self = FSelfAgree[a];
        if (self < 0) self = TextsAgree(FTextsById.at(a), FTextsById.at(a)) ? 1 : 0;
        return self != 0;
    }
    const uint64_t pair = PairOf(a, b);
    auto it = FAgree.constFind(pair);
    if (it == FAgree.cend()) it = FAgree.insert(pair, TextsAgree(FTextsById.at(a), FTextsById.at(b)));
    return *it;
}

// Returns false, without asking TextsMayAgree, for the same id and for any text without keys.
bool TIdentityClasses::MayAgree(int a, int b) {
    const QList<int>& x = FTexts.at(a).keys;
    const QList<int>& y = FTexts.at(b).keys;
    // Known texts that share no key never may agree.
    if (a == b || x.isEmpty() || y.isEmpty() ||
        std::none_of(x.cbegin(), x.cend(), [&y](int key) { return y.contains(key); }))
        return false;
    const uint64_t pair = PairOf(a, b);
    auto it = FMayAgree.constFind(pair);
    if (it == FMayAgree.cend()) it = FMayAgree.insert(pair, TextsMayAgree(FTextsById.at(a), FTextsById.at(b)));
    return *it;
}

// Packs 20 facts into bits 0 to 19 in a fixed order: moments in bits 0 to 4, family in 5 to 8,
// first name in 9 to 12, hospital number in 13 to 15, birth dates in 16 to 18 and traits in 19.
// Each fact needs its own bit, or pairs the matcher tells apart would share one cached answer.
uint32_t TIdentityClasses::Kind(const TClass& a, const TClass& b) {
    uint32_t kind = 0;
    int bit = 0;
    const auto put = [&](bool value) { kind |= uint32_t(value) << bit++; };
    const TMoment& x = FMoments.at(a.entered);
    const TMoment& y = FMoments.at(b.entered);
    put(x.none);
    put(y.none);
    put(x.valid);
    put(y.valid);
    {
        const uint64_t pair = PairOf(a.entered, b.entered);
        // A one-entry memo placed in front of the hash. Its starting value of all ones never
        // matches, because two non-negative ids below 2^31 never pack to all ones.
        if (pair != FLastMoments) {
            auto it = FSameMoment.constFind(pair);
            if (it == FSameMoment.cend()) it = FSameMoment.insert(pair, SameMoment(x.day, y.day));
            FLastMoments = pair;
            FLastSameMoment = *it;
        }
        put(FLastSameMoment);
    }
    for (const auto& [m, n, name] :
         {std::tuple{a.family, b.family, true}, std::tuple{a.first, b.first, true}, std::tuple{a.code, b.code, false}}) {
        put(FTexts.at(m).known);
        put(FTexts.at(n).known);
        const bool agree = Agree(m, n);
        put(agree);
        // (Names that do not agree may agree: MatchPatients reads them so.)
        if (name) put(!agree && MayAgree(m, n));
    }
    const QDate& born = a.identity->dateOfBirth;
    const QDate& other = b.identity->dateOfBirth;
    put(born.isValid());
    put(other.isValid());
    // Two missing dates also compare equal; bits 16 and 17 tell that case apart.
    put(born == other);
    {
        const uint64_t pair = PairOf(a.traits, b.traits);
        if (pair != FLastTraits) {
            auto it = FContradict.constFind(pair);
            if (it == FContradict.cend()) it = FContradict.insert(pair, TraitsContradict(*a.identity, *b.identity));
            FLastTraits = pair;
            FLastContradict = *it;
        }
        put(FLastContradict);
    }
    return kind;
}

// Counts every call, including the ones answered from FByKind. It then looks up the pair's kind
// and asks the matcher functions only on the first pair of that kind.
uint8_t TIdentityClasses::Between(int sourceClass, int hereClass) {
    CountPairCompared();
    const TClass& a = FSource.at(sourceClass);
    const TClass& b = FHere.at(hereClass);
    const uint32_t kind = Kind(a, b);
    auto it = FByKind.constFind(kind);
    if (it == FByKind.cend()) {
        // The first pair of its kind, put to the matcher itself.
        const TPatientIdentity& in = *a.identity;
        const TPatientIdentity& there = *b.identity;
        const TPatientMatch match = MatchPatients(in, there);
        uint8_t of = 0;
        // The flags are set independently of each other, so one pair can carry several of them,
        // for example kPossible together with kSame.
        if (match != TPatientMatch::Different && match != TPatientMatch::Conflict && !TraitsContradict(in, there))
            of |= kPossible;
        if (match == TPatientMatch::Conflict && TextsAgree(in.familyName, there.familyName)) of |= kConflict;
        if (AnotherPerson(in, there)) of |= kDiffers;
        if (match == TPatientMatch::Same) of |= kSame;
        it = FByKind.insert(kind, of);
    }
    return *it;
}

// A text without keys walks every shelf on its level. A text with keys walks shelf 0, for unknown
// texts on the shelved side, and then one shelf per key: family keys {4, 7} walk shelves 0, 4 and
// 7.
void TIdentityClasses::Among(const TShelves& shelves, int family, int code, const std::function<void(int)>& visit) const {
    const QList<int>& families = FTexts.at(family).keys;
    const QList<int>& codes = FTexts.at(code).keys;
    // A class on more than one shelf is visited once.
    QSet<int> seen;
    // When manyKeys is false, each class stands on one shelf, so the set is not used.
    const auto take = [&](const QList<int>& classes) {
        for (const int c : classes)
            if (!shelves.manyKeys || !Contains(seen, c)) visit(c);
    };
    const auto look = [&](const QHash<int, QList<int>>& byCode) {
        if (codes.isEmpty()) {
            for (const QList<int>& classes : byCode) take(classes);
        } else {
            if (const auto it = byCode.constFind(0); it != byCode.cend()) take(*it);
            for (const int key : codes)
                if (const auto it = byCode.constFind(key); it != byCode.cend()) take(*it);
        }
    };
    if (families.isEmpty()) {
        for (const QHash<int, QList<int>>& byCode : shelves.byKeys) look(byCode);
    } else {
        if (const auto it = shelves.byKeys.constFind(0); it != shelves.byKeys.cend()) look(*it);
        for (const int key : families)
            if (const auto it = shelves.byKeys.constFind(key); it != shelves.byKeys.cend()) look(*it);
    }
}

// A pair that gives only kDiffers is not visited.
void TIdentityClasses::Linked(int sourceClass, const std::function<void(int hereClass, uint8_t flags)>& visit) {
    const TClass& of = FSource.at(sourceClass);
    Among(FHereShelves, of.family, of.code, [&](int c) {
        const uint8_t flags = Between(sourceClass, c);
        if (flags & (kPossible | kConflict | kSame)) visit(c, flags);
    });
}

void TIdentityClasses::Certain(int sourceClass, const std::function<void(int hereClass)>& visit) {
    const TClass& of = FSource.at(sourceClass);
    // Certain only of both names known on both sides.
    if (!FTexts.at(of.family).known || !FTexts.at(of.first).known) return;
    // Walks the same candidates as Linked but keeps only the pairs that give kSame.
    Among(FHereShelves, of.family, of.code, [&](int c) {
        if (Between(sourceClass, c) & kSame) visit(c);
    });
}

// Walks the source shelves with the keys of the class here. Unlike Linked, kSame on its own does
// not count as a link.
void TIdentityClasses::LinkedHere(int hereClass, const std::function<void(int sourceClass, uint8_t flags)>& visit) {
    const TClass& of = FHere.at(hereClass);
    Among(FSourceShelves, of.family, of.code, [&](int k) {
        const uint8_t flags = Between(k, hereClass);
        if (flags & (kPossible | kConflict)) visit(k, flags);
    });
}
