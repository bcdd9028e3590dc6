/*
 * Returns the name in capitals when it is a letter followed by up to 62 letters, digits, "_" or
 * "$"; anything else throws.
 */
#include "database/sql_identifier.h"

#include "core/tamrix_error.h"

#include <QRegularExpression>

QString CheckedIdentifier(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!plain.match(name).hasMatch()) throw ETAMRIXERROR(QStringLiteral("Not a database name: ") + name);
    return name.toUpper();
}
