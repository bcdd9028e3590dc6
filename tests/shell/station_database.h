#pragma once

#include "core/program_folder.h"
#include "database/sql_base.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

// The station's database as a new installation has it: a copy of the built
// EMPTY.DAT that only its owner may read and write.
inline bool MakeStationDatabase(const QString& file) {
    QFile::remove(file);
    if (!QFile::copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")), file)) return false;
    return QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The first column of the first row the query gives on the control
// center's connection; empty when there is none.
inline QVariant DatabaseScalar(TSQLBASE& base, const QString& sql) {
    QSqlQuery query(base.Database());
    if (!query.exec(sql) || !query.next()) return {};
    return query.value(0);
}
