// The keys by which names are looked for: two names that agree by the
// matcher's rule always share a key, so that a record that a source record
// may be is never missed by a search by its key (of a database, of a file,
// or of the records of a group); and a plain name's key holds only the
// names of its letters.
#include "database/exchange/moment_decision.h"
#include "database/exchange/patient_group.h"
#include "database/exchange/patient_identity.h"
#include "database/exchange/patient_matcher.h"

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

namespace {

// Whether the two texts share a key.
bool ShareAKey(const QString& a, const QString& b) {
    const QStringList keys = NameKeys(b);
    for (const QString& key : NameKeys(a))
        if (keys.contains(key)) return true;
    return false;
}

}  // namespace

TEST(NameKey, NamesThatAgreeShareAKey) {
    // Case, outer blanks, Windows-1252 degrading ("?" for what the code page
    // cannot hold), letters that case-fold to ASCII ones (which stay
    // themselves, but for the Kelvin sign, which is a K), characters beyond
    // the basic plane, empty names.
    const QStringList names = {QStringLiteral("SMITH"),        QStringLiteral("smith"),     QStringLiteral("  Smith\t"),
                               QStringLiteral("SMYTH"),        QStringLiteral("SM?TH"),     QStringLiteral("SM\u0130TH"),
                               QStringLiteral("SM\u00CFTH"),   QStringLiteral("sm\u00efth"), QStringLiteral("\u017FMITH"),
                               QStringLiteral("\u212AING"),    QStringLiteral("KING"),      QStringLiteral("\u0141\u00D3D\u0179"),
                               QStringLiteral("?\u00D3D?"),    QStringLiteral("?\u00f3d?"), QStringLiteral("WA\u0141\u0118SA"),
                               QStringLiteral("WA??SA"),       QStringLiteral("wa??sa"),    QStringLiteral("\U00020BB7X"),
                               QStringLiteral("?X"),           QStringLiteral(""),          QStringLiteral("   "),
                               QStringLiteral("O'NEIL-DE LA"), QStringLiteral("o'neil-de la"), QStringLiteral("100%_\\"),
                               QStringLiteral("\uFEFFSmith"), QStringLiteral("YAMADA\u3000"), QStringLiteral("YAMADA?"),
                               QStringLiteral("\u2028YAMADA\u0085"),
                               // Invisible characters anywhere, accents written
                               // apart, signs that stand for letters, and what
                               // the code page reads of them.
                               QStringLiteral("SMI\u200BTH"), QStringLiteral("\u00ADSMITH\u2060"),
                               QStringLiteral("S\u200D\u200CM\u200EI\u202ATH\u2064"), QStringLiteral("REN\u00C9"),
                               QStringLiteral("RENE\u0301"), QStringLiteral("re\u200Bne\u0301"),
                               QStringLiteral("\u0141\u00D3D\u0179\u3000"), QStringLiteral("\u2028\u0141o\u0301d\u0179"),
                               QStringLiteral("GRO\u00DF"), QStringLiteral("GRO\u1E9E"), QStringLiteral("GRO?"),
                               QStringLiteral("\u00C5SE"), QStringLiteral("\u212BSE"), QStringLiteral("A\u030ASE"),
                               QStringLiteral("?SE"), QStringLiteral("\u200B"), QStringLiteral("\u2060\uFEFF\u00AD")};
    int agreeing = 0;
    for (const QString& a : names)
        for (const QString& b : names) {
            if (!Known(a) || !Known(b) || !TextsAgree(a, b)) continue;
            ++agreeing;
            EXPECT_TRUE(ShareAKey(a, b)) << a.toStdString() << " / " << b.toStdString();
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

    // An invisible character is no part of a name wherever it stands; one
    // of them alone is no name. Accents written apart read as the letter
    // they make, the Angstrom and Kelvin signs as their letters.
    const QString smith = NameForm(QStringLiteral("SMITH"));
    for (const QChar invisible : QStringView(u"\u00AD\u200B\u200C\u200D\u200E\u200F\u202A\u202E\u2060\u2064\uFEFF")) {
        const int code = invisible.unicode();
        const QString in = QStringLiteral("SMI") + invisible + QStringLiteral("TH");
        EXPECT_EQ(NameForm(in), smith) << code;
        EXPECT_EQ(NameForm(invisible + QStringLiteral("SMITH") + invisible), smith) << code;
        EXPECT_TRUE(TextsAgree(in, QStringLiteral("smith"))) << code;
        EXPECT_EQ(NameKey(in), QStringLiteral("SMITH")) << code;
        EXPECT_FALSE(Known(QString(invisible) + invisible)) << code;
        EXPECT_EQ(NameKey(QString(invisible)), QString()) << code;
    }
    EXPECT_EQ(NameForm(QStringLiteral("RENE\u0301")), NameForm(QStringLiteral("ren\u00E9")));
    EXPECT_EQ(NameForm(QStringLiteral("\u212BSE")), NameForm(QStringLiteral("\u00C5SE")));
    EXPECT_EQ(NameForm(QStringLiteral("\u212AING")), NameForm(QStringLiteral("KING")));
    EXPECT_NE(NameForm(QStringLiteral("\u017FMITH")), NameForm(QStringLiteral("SMITH")));
    // Through the code page, with what shows nothing at an end held or
    // left off by the station, and a character whose other case or form
    // the code page cannot hold.
    for (const auto& [degraded, name] : {std::pair{"?\u00D3D?", "\u0141\u00D3D\u0179\u3000"},
                                         std::pair{"?\u00D3D?", "\u2028\u0141\u00D3D\u0179"},
                                         std::pair{"?\u00D3D??", "\u0141\u00D3D\u0179\u3000"},
                                         std::pair{"GRO?", "GRO\u00DF"}, std::pair{"?SE", "\u00C5SE"},
                                         std::pair{"?se", "\u00E5se"}}) {
        EXPECT_TRUE(TextsAgree(QString::fromUtf8(degraded), QString::fromUtf8(name))) << degraded << " / " << name;
        EXPECT_TRUE(ReadsThrough1252(QString::fromUtf8(degraded), QString::fromUtf8(name))) << degraded << " / " << name;
        EXPECT_FALSE(ReadsThrough1252(QString::fromUtf8(name), QString::fromUtf8(degraded))) << degraded << " / " << name;
    }
    // A "?" is never a letter of ASCII, nor stands for more than an end
    // holds.
    for (const auto& [degraded, name] : {std::pair{"?ING", "\u212AING"}, std::pair{"GRO???", "GRO\u00DF\u3000"},
                                         std::pair{"GRO?", "GROS"},
                                         std::pair{"?\u00D3D???", "\u0141\u00D3D\u0179\u3000"}}) {
        EXPECT_FALSE(TextsAgree(QString::fromUtf8(degraded), QString::fromUtf8(name))) << degraded << " / " << name;
    }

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

// A station of Windows-1252 writes "?" for each character it cannot hold,
// an invisible one and an accent written apart among them: its name agrees
// with the name here where such a character stands in it (or may stand:
// an accented letter may have been written as its letter and the accent),
// and nowhere else; the two then share a key.
TEST(NameKey, ADegradedNameAgreesWhereAnInvisibleCharacterOrAnAccentApartStood) {
    // `may`: not agreeing, the degraded name may still be the name here, a
    // "?" standing where it has nothing (a character that shows nothing
    // the station held there, or a letter the code page lacks).
    const struct {
        const char* degraded;
        const char* here;
        bool agree;
        bool may;
    } cases[] = {
        {"SMI?TH", "SMI\u200BTH", true, false},
        {"smi?th", "SMI\u2060TH", true, false},
        {"SMI??TH", "SMI\u200B\u200CTH", true, false},
        {"S?MI?TH", "S\u200BMI\u200BTH", true, false},
        {"E?MILE", "E\u0301MILE", true, false},
        {"E?MILE", "\u00C9MILE", true, false},
        {"e?mile", "\u00E9mile", true, false},
        {"RENE?", "REN\u00C9", true, false},
        {"E?MI?LE", "\u00C9MI\u200BLE", true, false},
        {"?MI?LE", "\u0112MI\u200BLE", true, false},
        {"\u00C9MI?LE", "\u00C9MI\u200BLE", true, false},
        {"WA??SA", "WA\u0141\u0118SA", true, false},
        // Where nothing the code page cannot hold stands here: it may stand
        // for something that shows nothing, where a "?" takes no letter's
        // place.
        {"SMI?TH", "SMITH", false, true},
        {"S?MITH", "SMI\u200BTH", false, true},
        {"SMI??TH", "SMI\u200BTH", false, true},
        {"E?MILE", "EMILE", false, true},
        {"YAMADA?", "YAMADA", false, true},
        {"WA???SA", "WA\u0141\u0118SA", false, true},
        {"SM?TH", "SMI\u200BTH", false, false},
        {"EM?ILE", "\u00C9MILE", false, false},
        {"?EMILE", "\u00C9MILE", false, false},
        {"SM?TH", "SMITH", false, false},
        {"SMI?TH", "SMYTH", false, false},
        {"WA?SA", "WA\u0141\u0118SA", false, false},
        // The soft hyphen is a character of the code page: kept, not "?"
        // (another invisible character may have stood there).
        {"SMI?TH", "SMI\u00ADTH", false, true},
    };
    for (const auto& c : cases) {
        const QString degraded = QString::fromUtf8(c.degraded);
        const QString here = QString::fromUtf8(c.here);
        SCOPED_TRACE(std::string(c.degraded) + " / " + c.here);
        EXPECT_EQ(TextsAgree(degraded, here), c.agree);
        EXPECT_EQ(TextsAgree(here, degraded), c.agree);
        EXPECT_EQ(ReadsThrough1252(degraded, here), c.agree);
        EXPECT_FALSE(ReadsThrough1252(here, degraded));
        EXPECT_EQ(TextsMayAgree(degraded, here), c.may);
        EXPECT_EQ(TextsMayAgree(here, degraded), c.may);
        if (c.may) {
            // Asked about, never certain: a possible match shown to differ
            // (a conflict at one moment).
            TPatientIdentity a = Named(degraded), b = Named(here);
            a.entered = 0;
            EXPECT_EQ(MatchPatients(a, b), TPatientMatch::Weak);
            EXPECT_TRUE(AnotherPerson(a, b));
            b.entered = a.entered = 45000.5;
            EXPECT_EQ(MatchPatients(a, b), TPatientMatch::Conflict);
        }
        if (!c.agree && !c.may) {
            TPatientIdentity a = Named(degraded), b = Named(here);
            a.entered = 0;
            EXPECT_EQ(MatchPatients(a, b), TPatientMatch::Different);
        }
        if (!c.agree && !c.may) continue;
        EXPECT_TRUE(ShareAKey(degraded, here));
        // A record of either name is found by the other's keys.
        for (const auto& [kept, sought] : {std::pair{here, degraded}, std::pair{degraded, here}}) {
            TNameShelves shelves;
            shelves.Add(7, kept, QStringLiteral("JO"), false);
            EXPECT_TRUE(shelves.Find(Named(sought), false).contains(7)) << kept.toStdString();
        }
    }
}
