// The shelves on which the records of a moment are looked for by their
// family names: two records whose names agree by the matcher's rule are
// always on one shelf, or one of them is on a shelf that is looked at for
// every name; otherwise a record here that a source record may be could be
// missed.
#include "database/exchange/moment_decision.h"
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

    // The records here of a moment that the decision links with a source
    // record of each name: at least every one whose names agree, and for a
    // plain name not those of other plain names.
    for (const QString& a : names) {
        TMomentGroup group;
        group.source << TMomentRecord{1, Named(a), {}};
        for (qsizetype i = 0; i < names.size(); ++i) group.here << TMomentRecord{int32_t(i + 1), Named(names.at(i)), {}};
        const TMomentDecision decision = DecideMoment(group, {});
        const QList<int32_t> linked = decision.question ? decision.question->candidates : QList<int32_t>{};
        for (const TMomentRecord& here : std::as_const(group.here))
            if (NamesAndBirthAgree(here.identity, Named(a))) {
                EXPECT_TRUE(linked.contains(here.number)) << a.toStdString() << " / " << here.identity.familyName.toStdString();
            }
        if (a == QLatin1String("SMITH")) {
            EXPECT_FALSE(linked.contains(4)) << "SMYTH";
            EXPECT_FALSE(linked.contains(11)) << "KING";
        }
    }
}
