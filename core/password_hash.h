#pragma once

#include <QByteArray>
#include <QString>

// The operator password is kept as a salted PBKDF2-HMAC-SHA256 hash:
// "PBKDF2-SHA256$<iterations>$<salt hex>$<hash hex>". Nothing else in the
// settings holds it in the clear.

// PBKDF2 with HMAC-SHA256 as the pseudo-random function.
QByteArray Pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);

// The rounds this program writes; a stored hash asking for more is refused.
constexpr int kPasswordHashIterations = 100000;

// True when the stored text is a hash in the form above (whatever its
// rounds).
bool IsPasswordHash(const QString& stored);

// True when the stored text is a hash asking for more rounds than the
// program writes: it never matches, so that a settings file cannot make a
// check take minutes.
bool PasswordHashRefused(const QString& stored);

// A fresh hash of a password with a random 16-byte salt.
QString HashPassword(const QString& password, int iterations = kPasswordHashIterations);

// Exact comparison of an entered password with a stored hash (in constant
// time). A stored text that is not a hash is a clear-text value of an older
// settings file and is compared exactly with the entry. A refused hash
// matches nothing.
bool CheckPassword(const QString& stored, const QString& entered);
