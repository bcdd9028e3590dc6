// The shelves on which the patients of a moment are looked for by their
// family names: two records whose names agree by the matcher's rule are
// always on one shelf, or one of them is on a shelf that is looked at for
// every name; otherwise a certain match, or another person of the source
// who agrees with it, could be missed.
#include "database/exchange/moment_patients.h"
#include "database/exchange/patient_identity.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TPatientIdentity Named(const QString& family) {
    TPatientIdentity identity;
    identity.entered = 45000.5;
    identity.familyName = family;
    identity.firstName = QStringLiteral("JO");
    return identity;
}

}  // namespace

TEST(NameShelf, NamesThatAgreeAreFoundOnTheirShelves) {
    // Case, outer blanks, Windows-1252 degrading ("?" for what the code page
    // cannot hold), letters that fold to ASCII ones, empty names.
    const QStringList names = {QStringLiteral("SMITH"),       QStringLiteral("smith"),     QStringLiteral("  Smith "),
                               QStringLiteral("SMYTH"),       QStringLiteral("SM?TH"),     QStringLiteral("SM\u0130TH"),
                               QStringLiteral("SM\u00CFTH"),  QStringLiteral("sm\u00efth"), QStringLiteral("\u017FMITH"),
                               QStringLiteral("\u212AING"),   QStringLiteral("KING"),      QStringLiteral("\u0141\u00D3D\u0179"),
                               QStringLiteral("?\u00D3D?"),   QStringLiteral(""),          QStringLiteral("   "),
                               QStringLiteral("O'NEIL-DE LA"), QStringLiteral("o'neil-de la")};
    const auto lookedAtForAll = [](const QString& shelf) { return shelf == kAnyName || shelf == kLooseName; };
    int agreeing = 0;
    for (const QString& a : names)
        for (const QString& b : names) {
            if (!NamesAndBirthAgree(Named(a), Named(b))) continue;
            ++agreeing;
            const QString x = NameShelf(a);
            const QString y = NameShelf(b);
            EXPECT_TRUE(x == y || lookedAtForAll(x) || lookedAtForAll(y))
                << a.toStdString() << " / " << b.toStdString();
        }
    EXPECT_GT(agreeing, int(names.size()));

    // The patients of a moment that may agree with each of them: at least
    // every one that does, and for a plain name not those of other plain
    // names.
    TPatientCandidates patients;
    for (qsizetype i = 0; i < names.size(); ++i) patients.append({int32_t(i + 1), Named(names.at(i))});
    TMomentPatients moment([&](double) { return patients; }, {});
    for (const QString& a : names) {
        QList<int32_t> found;
        for (const auto& [number, identity] : moment.Agreeing(45000.5, Named(a))) found << number;
        for (const auto& [number, identity] : patients) {
            if (NamesAndBirthAgree(identity, Named(a))) {
                EXPECT_TRUE(found.contains(number)) << a.toStdString();
            }
        }
    }
    QList<int32_t> smith;
    for (const auto& [number, identity] : moment.Agreeing(45000.5, Named(QStringLiteral("SMITH")))) smith << number;
    EXPECT_FALSE(smith.contains(4)) << "SMYTH";
    EXPECT_FALSE(smith.contains(11)) << "KING";
}
