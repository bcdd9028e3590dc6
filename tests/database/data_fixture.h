#pragma once

#include "database_fixture.h"

#include "core/date_time.h"
#include "core/module_registry.h"
#include "core/tamrix_error.h"
#include "database/paged_list.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QVariantMap>

// Binds a module name to a test's own module object (a TDLLSERVER of the
// kind the name stands for).
template <class Module>
void BindModuleEntry(const QString& name, Module& module) {
    RegisterModuleEntry(name, [&module](intptr_t u, int32_t c, intptr_t x, intptr_t y) {
        return module.Dispatch(u, c, x, y);
    });
}

// A connected station whose tables the test fills row by row with plain SQL
// (numbers of site 1: 1048576 + n).
class DataModuleTest : public DatabaseTest {
protected:
    static constexpr int32_t kSite = 1 << 20;

    void SetUp() override {
        DatabaseTest::SetUp();
        Connect();
    }
    void TearDown() override {
        CloseOther();
        DatabaseTest::TearDown();
    }

    // Loads the settings again with these local lines and connects again
    // (the data modules are new then).
    void Reconnect(const QByteArray& localLines) {
        WriteLocal(localLines);
        Load();
        Connect();
    }
    void Compress(bool on) {
        Reconnect(on ? "Compress Data Records=Off|On|BMN:1:3:0:0:0:0\r\n"
                     : "Compress Data Records=Off|On|BMN:0:3:0:0:0:0\r\n");
    }
    // The key of every listed row, first to last.
    static QList<qint64> Listed(TPagedList& list) {
        QList<qint64> keys;
        if (list.IsEmpty() || !list.First()) return keys;
        do keys << list.CurrentKey();
        while (list.Next());
        return keys;
    }

    // Inserts one row; the values by column name. Fails the test when the
    // engine refuses.
    void Insert(const QString& table, const QVariantMap& values) {
        QStringList marks;
        for (qsizetype i = 0; i < values.size(); ++i) marks << QStringLiteral("?");
        QSqlQuery query(base_->Database());
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(table, values.keys().join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
            << query.lastError().text().toStdString();
        for (const QVariant& v : values) query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    void AddSubject(int32_t n, const QVariantMap& values) {
        QVariantMap row = values;
        row[QStringLiteral("SUBJECT_NO")] = kSite + n;
        if (!row.contains(QStringLiteral("DELETED"))) row[QStringLiteral("DELETED")] = 0;
        Insert(QStringLiteral("SUBJECTS"), row);
    }
    void AddProtocol(int32_t n, const QVariantMap& values) {
        QVariantMap row = values;
        row[QStringLiteral("PROTOCOL_NO")] = kSite + n;
        if (!row.contains(QStringLiteral("DELETED"))) row[QStringLiteral("DELETED")] = 0;
        if (!row.contains(QStringLiteral("PROTOCOL_FLAGS"))) row[QStringLiteral("PROTOCOL_FLAGS")] = 0;
        Insert(QStringLiteral("PROTOCOL"), row);
    }
    void AddTest(int32_t n, int32_t subject, int32_t protocol, const QDateTime& date, const QVariantMap& values = {}) {
        QVariantMap row = values;
        row[QStringLiteral("TEST_NO")] = kSite + n;
        row[QStringLiteral("SUBJECT_NO")] = kSite + subject;
        row[QStringLiteral("PROTOCOL_NO")] = kSite + protocol;
        row[QStringLiteral("TEST_DATE")] = date;
        if (!row.contains(QStringLiteral("DELETED"))) row[QStringLiteral("DELETED")] = 0;
        Insert(QStringLiteral("TESTS"), row);
    }
    // A database file in the test folder made from the template, as the
    // program makes one.
    QString FromTemplate(const QString& name) {
        const QString file = folder_.File(name);
        EXPECT_TRUE(QFile::copy(EmptyDatabase(), file)) << file.toStdString();
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file;
    }
    // A connection of the test's own to another database file (one at a
    // time: opening another closes it).
    QSqlDatabase Other(const QString& file) {
        CloseOther();
        QSqlDatabase db = base_->CloneConnection(QString::fromLatin1(kOtherConnection));
        db.setDatabaseName(file);
        EXPECT_TRUE(db.open()) << file.toStdString();
        return db;
    }
    void CloseOther() {
        if (!QSqlDatabase::contains(QString::fromLatin1(kOtherConnection))) return;
        QSqlDatabase::database(QString::fromLatin1(kOtherConnection), false).close();
        QSqlDatabase::removeDatabase(QString::fromLatin1(kOtherConnection));
    }
    // Runs one statement in a transaction of its own; fails the test when
    // the engine refuses.
    static void Run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
        QSqlDatabase conn = db;
        conn.transaction();
        QSqlQuery query(conn);
        ASSERT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (const QVariant& v : values) query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        query.finish();
        conn.commit();
    }

    // Numbers of site 1 as the tests write them.
    static QList<qint64> Keys(std::initializer_list<int> ns) {
        QList<qint64> keys;
        for (int n : ns) keys << kSite + n;
        return keys;
    }
    // The day the tests' clock stands at (46100.5: 2026-03-18 12:00).
    static QDate Today() { return DateTimeToQt(46100.5).date(); }
    static QDateTime At(const QDate& day, int hour = 10) { return QDateTime(day, QTime(hour, 0)); }

private:
    static constexpr const char* kOtherConnection = "DATA-TEST-OTHER";
};
