#include "database/exchange/identity_classes.h"

#include "database/exchange/moment.h"
#include "database/exchange/patient_matcher.h"
#include "database/exchange/record_identity.h"

#include <bit>

namespace {

uint64_t PairOf(int a, int b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

}  // namespace

QString KnownNameKey(const QString& text) { return Known(text) ? NameKey(text) : QString(); }

TIdentityClasses::TIdentityClasses(const QList<const TPatientIdentity*>& source,
                                   const QList<const TPatientIdentity*>& here) {
    FTexts << TText{};  // the empty text: id 0
    FTextsById << QString();
    FSelfAgree << -1;
    FTextIds.insert(QString(), 0);
    FSource = Classes(source, FSourceClassOf);
    FHere = Classes(here, FHereClassOf);
    for (int c = 0; c < FHere.size(); ++c) {
        const TClass& of = FHere.at(c);
        FHereByKeys[FTexts.at(of.family).key][FTexts.at(of.code).key] << c;
    }
    for (int k = 0; k < FSource.size(); ++k) {
        const TClass& of = FSource.at(k);
        FSourceByKeys[FTexts.at(of.family).key][FTexts.at(of.code).key] << k;
    }
}

int TIdentityClasses::Text(const QString& text) {
    const auto known = FTextIds.constFind(text);
    if (known != FTextIds.cend()) return *known;
    TText of;
    of.known = Known(text);
    const QString key = KnownNameKey(text);
    if (!key.isEmpty()) {
        auto it = FKeys.constFind(key);
        if (it == FKeys.cend()) it = FKeys.insert(key, int(FKeys.size()) + 1);
        of.key = *it;
    }
    const int id = int(FTexts.size());
    FTexts << of;
    FTextsById << text;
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
    classOf.reserve(records.size());
    for (int r = 0; r < records.size(); ++r) {
        const TPatientIdentity& p = *records.at(r);
        TClass of;
        of.identity = &p;
        const uint64_t bits = std::bit_cast<uint64_t>(p.entered);
        auto moment = FMomentIds.constFind(bits);
        if (moment == FMomentIds.cend()) {
            int64_t ms = 0;
            moment = FMomentIds.insert(bits, int(FMoments.size()));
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

bool TIdentityClasses::Agree(int a, int b) {
    const int x = FTexts.at(a).key;
    const int y = FTexts.at(b).key;
    // Known texts of different keys never agree.
    if (x != 0 && y != 0 && x != y) return false;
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
        if (pair != FLastMoments) {
            auto it = FSameMoment.constFind(pair);
            if (it == FSameMoment.cend()) it = FSameMoment.insert(pair, SameMoment(x.day, y.day));
            FLastMoments = pair;
            FLastSameMoment = *it;
        }
        put(FLastSameMoment);
    }
    for (const auto& [m, n] : {std::pair{a.family, b.family}, std::pair{a.first, b.first}, std::pair{a.code, b.code}}) {
        put(FTexts.at(m).known);
        put(FTexts.at(n).known);
        put(Agree(m, n));
    }
    const QDate& born = a.identity->dateOfBirth;
    const QDate& other = b.identity->dateOfBirth;
    put(born.isValid());
    put(other.isValid());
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
        if (match != TPatientMatch::Different && match != TPatientMatch::Conflict && !TraitsContradict(in, there))
            of |= kPossible;
        if (match == TPatientMatch::Conflict && TextsAgree(in.familyName, there.familyName)) of |= kConflict;
        if (AnotherPerson(in, there)) of |= kDiffers;
        if (match == TPatientMatch::Same) of |= kSame;
        it = FByKind.insert(kind, of);
    }
    return *it;
}

void TIdentityClasses::Among(const TByKeys& byKeys, int family, int code,
                             const std::function<void(const QList<int>&)>& visit) {
    const auto look = [&](const QHash<int, QList<int>>& byCode) {
        if (code == 0) {
            for (const QList<int>& classes : byCode) visit(classes);
        } else {
            if (const auto it = byCode.constFind(0); it != byCode.cend()) visit(*it);
            if (const auto it = byCode.constFind(code); it != byCode.cend()) visit(*it);
        }
    };
    if (family == 0) {
        for (const QHash<int, QList<int>>& byCode : byKeys) look(byCode);
    } else {
        if (const auto it = byKeys.constFind(0); it != byKeys.cend()) look(*it);
        if (const auto it = byKeys.constFind(family); it != byKeys.cend()) look(*it);
    }
}

void TIdentityClasses::Linked(int sourceClass, const std::function<void(int hereClass, uint8_t flags)>& visit) {
    const TClass& of = FSource.at(sourceClass);
    Among(FHereByKeys, FTexts.at(of.family).key, FTexts.at(of.code).key, [&](const QList<int>& classes) {
        for (const int c : classes) {
            const uint8_t flags = Between(sourceClass, c);
            if (flags & (kPossible | kConflict | kSame)) visit(c, flags);
        }
    });
}

void TIdentityClasses::Certain(int sourceClass, const std::function<void(int hereClass)>& visit) {
    const TClass& of = FSource.at(sourceClass);
    // Certain only of both names known on both sides.
    if (!FTexts.at(of.family).known || !FTexts.at(of.first).known) return;
    Among(FHereByKeys, FTexts.at(of.family).key, FTexts.at(of.code).key, [&](const QList<int>& classes) {
        for (const int c : classes)
            if (Between(sourceClass, c) & kSame) visit(c);
    });
}

void TIdentityClasses::LinkedHere(int hereClass, const std::function<void(int sourceClass, uint8_t flags)>& visit) {
    const TClass& of = FHere.at(hereClass);
    Among(FSourceByKeys, FTexts.at(of.family).key, FTexts.at(of.code).key, [&](const QList<int>& classes) {
        for (const int k : classes) {
            const uint8_t flags = Between(k, hereClass);
            if (flags & (kPossible | kConflict)) visit(k, flags);
        }
    });
}
