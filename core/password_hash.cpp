/*
 * Derives, writes and checks salted PBKDF2-HMAC-SHA256 password strings of the form
 * prefix$rounds$salt hex$hash hex. HashPassword draws a random salt and formats the output of
 * Pbkdf2HmacSha256. ParseHash is the one validator that IsPasswordHash, PasswordHashRefused and
 * CheckPassword share, so all three agree on what counts as a hash. CheckPassword derives again
 * with the stored salt, rounds and hash length, then compares with SameBytes.
 */
#include "core/password_hash.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const QString kPrefix = QStringLiteral("PBKDF2-SHA256");

// Only the length check returns early. The bytes are OR-combined over the whole length, so the
// loop takes the same number of steps wherever the first difference lies.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

struct ParsedHash {
    qulonglong iterations = 0;  // more than the program writes: refused
    QByteArray salt;
    QByteArray hash;
};

bool ParseHash(const QString& stored, ParsedHash* out) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kPrefix) return false;
    const QString& rounds = parts.at(1);
    // At most 19 digits keeps toULongLong from overflowing, because the largest such value,
    // 9999999999999999999, is below 2^64.
    if (rounds.isEmpty() || rounds.size() > 19) return false;
    for (QChar c : rounds)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const qulonglong iterations = rounds.toULongLong();
    if (iterations < 1) return false;
    static const auto isHex = [](const QString& s) {
        if (s.isEmpty() || s.size() % 2 != 0) return false;
        for (QChar c : s)
            if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))) return false;
        return true;
    };
    if (!isHex(parts.at(2)) || !isHex(parts.at(3))) return false;
    // Each byte is two hex characters, so the salt is 1 to 64 bytes (isHex refuses an empty one)
    // and the hash is 16 to 64 bytes.
    if (parts.at(2).size() > 128 || parts.at(3).size() < 32 || parts.at(3).size() > 128) return false;
    out->iterations = iterations;
    out->salt = QByteArray::fromHex(parts.at(2).toLatin1());
    out->hash = QByteArray::fromHex(parts.at(3).toLatin1());
    return true;
}
}  // namespace

QByteArray Pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int length) {
    QByteArray out;
    if (iterations < 1 || length < 1) return out;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    // Each block is one 32-byte SHA-256 MAC keyed once with the password. reset drops the data but
    // keeps the key. For length 40, two blocks give 64 bytes and truncate keeps the first 40.
    for (quint32 block = 1; out.size() < length; ++block) {
        // The block index follows the salt in big-endian order, so block 1 is 00 00 00 01.
        QByteArray counter(4, '\0');
        counter[0] = static_cast<char>(block >> 24);
        counter[1] = static_cast<char>(block >> 16);
        counter[2] = static_cast<char>(block >> 8);
        counter[3] = static_cast<char>(block);
        mac.reset();
        mac.addData(salt);
        mac.addData(counter);
        QByteArray u = mac.result();
        QByteArray t = u;
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            // t becomes the XOR of U1 through U(iterations), where each U is the MAC of the one
            // before.
            for (qsizetype k = 0; k < t.size(); ++k) t[k] = static_cast<char>(t.at(k) ^ u.at(k));
        }
        out += t;
    }
    out.truncate(length);
    return out;
}

bool IsPasswordHash(const QString& stored) {
    ParsedHash parsed;
    return ParseHash(stored, &parsed);
}

QString HashPassword(const QString& password, int iterations) {
    QByteArray salt(16, '\0');
    for (qsizetype i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    const QByteArray hash = Pbkdf2HmacSha256(password.toUtf8(), salt, iterations, 32);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kPrefix)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool PasswordHashRefused(const QString& stored) {
    ParsedHash parsed;
    return ParseHash(stored, &parsed) && parsed.iterations > static_cast<qulonglong>(kPasswordHashIterations);
}

bool CheckPassword(const QString& stored, const QString& entered) {
    ParsedHash parsed;
    if (!ParseHash(stored, &parsed)) return SameBytes(stored.toUtf8(), entered.toUtf8());
    // After this check the rounds are at most 100000, so the cast to int below cannot overflow.
    if (parsed.iterations > static_cast<qulonglong>(kPasswordHashIterations)) return false;
    // Deriving as many bytes as the stored hash holds lets a stored hash of 16 to 64 bytes be
    // compared at equal size.
    const QByteArray hash = Pbkdf2HmacSha256(entered.toUtf8(), parsed.salt, static_cast<int>(parsed.iterations),
                                             static_cast<int>(parsed.hash.size()));
    return SameBytes(hash, parsed.hash);
}
