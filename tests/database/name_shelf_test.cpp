// The key by which names are looked for: two names that agree by the
// matcher's rule always have one key, so that a record that a source record
// may be is never missed by a search by its key (of a database, of a file,
// or of the records of a group); and a plain name's key holds only the
// names of its letters.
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

TEST(NameKey, NamesThatAgreeHaveOneKey) {
    // Case, outer blanks, Windows-1252 degrading ("?" for what the code page
    // cannot hold), letters that case-fold to ASCII ones (which stay
    // themselves), characters beyond the basic plane, empty names.
    const QStringList names = {QStringLiteral("SMITH"),        QStringLiteral("smith"),     QStringLiteral("  Smith\t"),
                               QStringLiteral("SMYTH"),        QStringLiteral("SM?TH"),     QStringLiteral("SM\u0130TH"),
                               QStringLiteral("SM\u00CFTH"),   QStringLiteral("sm\u00efth"), QStringLiteral("\u017FMITH"),
                               QStringLiteral("\u212AING"),    QStringLiteral("KING"),      QStringLiteral("\u0141\u00D3D\u0179"),
                               QStringLiteral("?\u00D3D?"),    QStringLiteral("?\u00f3d?"), QStringLiteral("WA\u0141\u0118SA"),
                               QStringLiteral("WA??SA"),       QStringLiteral("wa??sa"),    QStringLiteral("\U00020BB7X"),
                               QStringLiteral("?X"),           QStringLiteral(""),          QStringLiteral("   "),
                               QStringLiteral("O'NEIL-DE LA"), QStringLiteral("o'neil-de la"), QStringLiteral("100%_\\"),
                               QStringLiteral("\uFEFFSmith"), QStringLiteral("YAMADA\u3000"), QStringLiteral("YAMADA?"),
                               QStringLiteral("\u2028YAMADA\u0085")};
    int agreeing = 0;
    for (const QString& a : names)
        for (const QString& b : names) {
            if (!Known(a) || !Known(b) || !TextsAgree(a, b)) continue;
            ++agreeing;
            EXPECT_EQ(NameKey(a), NameKey(b)) << a.toStdString() << " / " << b.toStdString();
        }
    EXPECT_GT(agreeing, int(names.size()) + 10);
    EXPECT_TRUE(TextsAgree(QStringLiteral("WA\u0141\u0118SA"), QStringLiteral("wa??sa")));
    EXPECT_TRUE(TextsAgree(QStringLiteral("\U00020BB7X"), QStringLiteral("?x")));
    EXPECT_FALSE(TextsAgree(QStringLiteral("SMITH"), QStringLiteral("SMYTH")));
    EXPECT_EQ(NameKey(QStringLiteral(" Wa\u0141\u0118sa ")), QStringLiteral("WA??SA"));
    EXPECT_EQ(NameKey(QStringLiteral("   ")), QString());
    // What shows nothing at an end is no part of a name, whether
    // Windows-1252 holds it or not; degraded, such a blank reads "?".
    EXPECT_TRUE(TextsAgree(QStringLiteral("\uFEFFSMITH"), QStringLiteral("smith")));
    EXPECT_EQ(NameForm(QStringLiteral("\uFEFFSmith\u3000")), NameForm(QStringLiteral("SMITH")));
    EXPECT_FALSE(Known(QStringLiteral("\uFEFF\u3000 ")));
    EXPECT_TRUE(TextsAgree(QStringLiteral("YAMADA\u3000"), QStringLiteral("YAMADA?")));
    EXPECT_FALSE(TextsAgree(QStringLiteral("YAMADA"), QStringLiteral("YAMADA?")));

    // The records here that the decision links with a source record of
    // each name: every one whose names agree, and for a plain name not
    // those of other plain names.
    for (const QString& a : names) {
        TMomentGroup group;
        group.source << TMomentRecord{1, Named(a), {}};
        for (qsizetype i = 0; i < names.size(); ++i) group.here << TMomentRecord{int32_t(i + 1), Named(names.at(i)), {}};
        TMomentDecider decider(group);
        const std::optional<TMomentQuestion> question = decider.Next();
        const QList<int32_t> linked = question ? question->candidates : QList<int32_t>{};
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
