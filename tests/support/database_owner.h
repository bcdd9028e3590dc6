#pragma once

// Statements of a database's owner (definitions the programs never issue, a
// rule that makes the database refuse a write), run on a connection of its
// own. The programs' connections to the file are to be closed first:
// objects in use cannot be altered. For test suites that link Qt's SQL
// module.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

inline void RunAsOwner(const QString& file, const QStringList& statements, const QString& password = QString(),
                       const QString& connectOptions = QString()) {
    const QString connection = QStringLiteral("TEST-DATABASE-OWNER");
    {
        QSqlDatabase owner = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
        owner.setDatabaseName(file);
        owner.setUserName(QStringLiteral("SYSDBA"));
        owner.setPassword(password);
        owner.setConnectOptions(connectOptions);
        const bool open = owner.open();
        EXPECT_TRUE(open) << owner.lastError().text().toStdString();
        for (const QString& statement : open ? statements : QStringList()) {
            QSqlQuery query(owner);
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        owner.close();
    }
    QSqlDatabase::removeDatabase(connection);
}
