#include "core/password_hash.h"

#include <gtest/gtest.h>

// Known answers computed independently of this code (RFC 7914 section 11 and
// the same construction with other inputs).
TEST(PasswordHash, Pbkdf2HmacSha256KnownAnswers) {
    const struct {
        const char* password;
        const char* salt;
        int iterations;
        int length;
        const char* hex;
    } cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 2, 32, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length).toHex(), QByteArray(c.hex)) << c.password;
}

TEST(PasswordHash, HashesAreSaltedAndComparedExactly) {
    const QString a = HashPassword(QStringLiteral("Secret"), 1000);
    const QString b = HashPassword(QStringLiteral("Secret"), 1000);
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QStringLiteral("Secret")));
    EXPECT_TRUE(CheckPassword(a, QStringLiteral("Secret")));
    EXPECT_FALSE(CheckPassword(a, QStringLiteral("secret")));
    EXPECT_FALSE(CheckPassword(a, QString()));
    // A clear-text value from an old file compares exactly, too.
    EXPECT_FALSE(IsPasswordHash(QStringLiteral("Secret")));
    EXPECT_TRUE(CheckPassword(QStringLiteral("Secret"), QStringLiteral("Secret")));
    EXPECT_FALSE(CheckPassword(QStringLiteral("Secret"), QStringLiteral("SECRET")));
    // Malformed hash texts are not hashes.
    for (const char* bad : {"PBKDF2-SHA256$0$00$" "00000000000000000000000000000000",
                            "PBKDF2-SHA256$-5$00$00000000000000000000000000000000",
                            "PBKDF2-SHA256$10$zz$00000000000000000000000000000000", "PBKDF2-SHA256$10$00"})
        EXPECT_FALSE(IsPasswordHash(QString::fromLatin1(bad))) << bad;
}

// A stored hash asking for more rounds than the program writes would hold
// the screen for many seconds per check: it matches nothing, not even its
// own text, and is never taken for a clear-text password.
TEST(PasswordHash, HashesAskingForMoreRoundsThanWrittenAreRefused) {
    const QString written = HashPassword(QStringLiteral("Secret"));
    EXPECT_TRUE(written.startsWith(QStringLiteral("PBKDF2-SHA256$100000$")));
    EXPECT_FALSE(PasswordHashRefused(written));
    QString costly = written;
    costly.replace(QStringLiteral("$100000$"), QStringLiteral("$100001$"));
    for (const QString& stored : {costly, QString(written).replace(QStringLiteral("$100000$"), QStringLiteral("$10000000$")),
                                  QString(written).replace(QStringLiteral("$100000$"), QStringLiteral("$99999999999999$"))}) {
        EXPECT_TRUE(IsPasswordHash(stored)) << stored.toStdString();
        EXPECT_TRUE(PasswordHashRefused(stored)) << stored.toStdString();
        EXPECT_FALSE(CheckPassword(stored, QStringLiteral("Secret")));
        EXPECT_FALSE(CheckPassword(stored, stored));
    }
}
