#pragma once

// The stations of the exchange tests, exchanging records as clinics do: each in a program
// folder of its own with its own database made from EMPTY.DAT, both on the
// shipped "Serial Number=1", so that they number their patients, protocols,
// tests, diagnoses and reports alike. Records are made through the data
// modules, travel through real transfer files (with and without "Patient
// anonymity") and real copies both ways, and after every exchange every
// patient holds exactly its own tests (with their protocols), diagnoses
// and reports, under the names typed (Western, Polish, Greek, Chinese).
#include "question_grid.h"
#include "transfer_fixture.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/module.h"
#include "core/module_list.h"
#include "database/diagnosis_module.h"
#include "database/raw_deflate.h"
#include "database/report_module.h"
#include "support/database_owner.h"
#include "touchkit/touch_radio.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A patient of the exchange: who it is and where it was entered.
struct TPerson {
    const char* label;
    const char* family;
    const char* first;
    QDate born;
    QDateTime entered;
};

const TPerson kAdams{"ADAMS", "ADAMS", "ANN", QDate(1950, 5, 6), QDateTime(QDate(2020, 1, 1), QTime(9, 0, 0, 125))};
const TPerson kWhite{"WHITE", "WIŚNIEWSKA", "ŁUCJA", QDate(1961, 2, 3), QDateTime(QDate(2020, 1, 2), QTime(9, 0, 0, 250))};
const TPerson kCarter{"CARTER", "王", "芳", QDate(1980, 7, 8), QDateTime(QDate(2021, 5, 6), QTime(14, 0, 0, 5))};
const TPerson kNovak{"NOVAK", "ΠΑΠΑΔΟΠΟΥΛΟΣ", "ΝΙΚΟΣ", QDate(1975, 9, 10), QDateTime(QDate(2021, 5, 7), QTime(15, 30, 0, 0))};

// The engine's text of a moment, as the holdings are keyed.
QString MomentText(const QDateTime& at) { return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz0")); }

QString FileText(const QVariant& blob, int flags) {
    const QByteArray data = blob.toByteArray();
    return QString::fromLatin1((flags & 1) ? RawInflate(data) : data);
}

}  // namespace

// Texts read as texts in a failure.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{ \"" << texts.join(QStringLiteral("\", \"")).toStdString() << "\" }";
}

// Each patient as he is described, with his tests, sorted.
inline QStringList ByPatient(const QMap<int32_t, QString>& who, const QMap<int32_t, QStringList>& tests) {
    QStringList patients;
    for (auto it = who.cbegin(); it != who.cend(); ++it) {
        QStringList own = tests.value(it.key());
        own.sort();
        patients << it.value() + QStringLiteral(": ") + own.join(QStringLiteral(", "));
    }
    patients.sort();
    return patients;
}

class StationExchangeTest : public ::testing::Test {
protected:
    struct TStation {
        std::unique_ptr<TestFolder> folder;
        std::unique_ptr<TGlobal> registry;
        std::unique_ptr<TSQLBASE> base;
        QString Database() const { return folder->File(QStringLiteral("TAMRIX.FDB")); }
    };

    void SetUp() override {
        InitTouchKit();
        SetPrivateTempFolder(temp_.Path());
        for (TStation* station : {&a_, &b_}) MakeStation(*station, 0);
        ASSERT_FALSE(HasFatalFailure());
        // Station A: Adams and White, tested with A's protocol "VEP A".
        TSQLBASE& a = At(a_);
        const int32_t vep = Protocol(a, "VEP A", "VEPERG", "VSGPATTERN", {QDate(2019, 6, 1), QTime(8, 0)});
        const int32_t adams = Patient(a, kAdams);
        const int32_t white = Patient(a, kWhite);
        Test(a, adams, vep, "A ADAMS 1", {QDate(2024, 3, 1), QTime(10, 0)});
        Test(a, white, vep, "A WHITE 1", {QDate(2024, 3, 2), QTime(10, 0)});
        Diagnosis(a, adams, "H35.3");
        Report(a, adams, "A-ADAMS.DOC", {QDate(2024, 3, 3), QTime(11, 0)});
        // Station B: Carter and Novak, tested with B's protocol "ERG B";
        // every number the same as one of A's.
        TSQLBASE& b = At(b_);
        const int32_t erg = Protocol(b, "ERG B", "ERGTEST", "GLINTROVER", {QDate(2019, 7, 1), QTime(8, 0)});
        const int32_t carter = Patient(b, kCarter);
        const int32_t novak = Patient(b, kNovak);
        Test(b, carter, erg, "B CARTER 1", {QDate(2024, 4, 1), QTime(10, 0)});
        Test(b, carter, erg, "B CARTER 2", {QDate(2024, 4, 2), QTime(10, 0)});
        Test(b, novak, erg, "B NOVAK 1", {QDate(2024, 4, 3), QTime(10, 0)});
        Diagnosis(b, carter, "H46");
        Diagnosis(b, novak, "H40.1");
        Report(b, carter, "B-CARTER.DOC", {QDate(2024, 4, 4), QTime(11, 0)});
        ASSERT_EQ(adams, carter);
        ASSERT_EQ(vep, erg);
    }
    // A station in a program folder of its own with its database made from
    // the template, connected: on the shipped site number (1) unless `site`
    // names another.
    void MakeStation(TStation& station, int site) {
        station.folder = std::make_unique<TestFolder>();
        const TestFolder& folder = *station.folder;
        ASSERT_TRUE(QFile::copy(QDir(SourceFolder()).filePath(QStringLiteral("core/files/TAMRIX.INI")),
                                folder.File(QStringLiteral("TAMRIX.INI"))));
        ASSERT_TRUE(QFile::copy(EmptyDatabase(), station.Database()));
        QFile::setPermissions(station.Database(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Only the database's place (and a site of its own) is the station's.
        const QString global =
            site == 0 ? QString() : QStringLiteral("[GLOBAL]\r\nSerial Number=%1|IMN:0:6:0:0:0:0\r\n").arg(site);
        folder.Write(QStringLiteral("TXLOCAL.INI"),
                     (QStringLiteral("[MODULES]\r\nVERSION=2\r\n") + global +
                      QStringLiteral("[DATABASE]\r\nDatabase Path=%1|PMN:0:80:0:0:0:0\r\n").arg(station.Database()))
                         .toUtf8());
        SetProgramFolder(folder.Path());
        station.registry = std::make_unique<TGlobal>();
        station.registry->LoadSettings();
        ASSERT_EQ(station.registry->GetInteger(5), site == 0 ? 1 : site);
        station.base = std::make_unique<TSQLBASE>(*station.registry);
        station.base->SetConnected(true);
        ASSERT_TRUE(station.base->IsConnected());
    }

    void TearDown() override {
        for (TStation* station : {&a_, &b_, &c_}) {
            station->base.reset();
            station->registry.reset();
        }
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The station, its folder made the program folder.
    TSQLBASE& At(TStation& station) {
        SetProgramFolder(station.folder->Path());
        return *station.base;
    }

    // ---- records made as the screens make them ----------------------------------------

    static void Stamp(TSQLBASE& base, const QString& sql, const QVariantList& values) {
        QSqlQuery query(base.Database());
        ASSERT_TRUE(query.prepare(sql));
        for (const QVariant& value : values) query.addBindValue(value);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    // The moment a record was made is the station's clock's: set apart for
    // each record here, as records made one after another are.
    static int32_t Patient(TSQLBASE& base, const TPerson& person) {
        TSUBJECTRECORD record;
        record.SetString(TSUBJECTRECORD::FamilyName, QString::fromUtf8(person.family));
        record.SetString(TSUBJECTRECORD::FirstName, QString::fromUtf8(person.first));
        record.SetString(TSUBJECTRECORD::HospitalCode, QStringLiteral("H-") + QLatin1String(person.label));
        record.SetDateTime(TSUBJECTRECORD::DateOfBirth, DateTimeFromQt(QDateTime(person.born, QTime(0, 0))));
        return Saved(base, record, person.entered);
    }
    // The patient saved as the screen saves him, entered at the moment.
    static int32_t Saved(TSQLBASE& base, TSUBJECTRECORD& record, const QDateTime& entered) {
        const int32_t number = base.Subjects().SaveSubject(record, true);
        EXPECT_GT(number, 0);
        Stamp(base, QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"), {entered, number});
        return number;
    }
    // A record of an older build, made at no known moment.
    static void WithoutMoment(TSQLBASE& base, int32_t number) {
        Stamp(base, QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = NULL WHERE SUBJECT_NO = ?"), {number});
    }
    static int32_t Protocol(TSQLBASE& base, const char* description, const char* method, const char* stimulus,
                            const QDateTime& created) {
        TPROTOCOLRECORD record;
        record.SetString(TPROTOCOLRECORD::Description, QLatin1String(description));
        record.SetString(TPROTOCOLRECORD::MethodModule, QLatin1String(method));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QLatin1String(stimulus));
        WriteFile(record.GetTempFile(kProtocolDataSlot), QByteArray("steps of ") + description);
        const int32_t number = base.Protocols().SaveProtocol(record, true);
        record.DeleteTempFiles();
        EXPECT_GT(number, 0);
        Stamp(base, QStringLiteral("UPDATE PROTOCOL SET CREATION_DATE = ? WHERE PROTOCOL_NO = ?"), {created, number});
        return number;
    }
    static int32_t Test(TSQLBASE& base, int32_t subject, int32_t protocol, const char* data, const QDateTime& date) {
        TTESTRECORD record;
        record.SetInteger(TPROTOCOLRECORD::RecordNumber, protocol);
        record.SetInteger(TTESTRECORD::SubjectRecordNumber, subject);
        record.SetDateTime(TTESTRECORD::TestDate, DateTimeFromQt(date));
        record.SetString(TTESTRECORD::Comment, QLatin1String(data));
        WriteFile(record.GetTempFile(kTestDataSlot), data);
        const int32_t number = base.Tests().SaveTest(record, true);
        record.DeleteTempFiles();
        EXPECT_GT(number, 0);
        return number;
    }
    static void Diagnosis(TSQLBASE& base, int32_t subject, const char* code) {
        TDIAGNOSISRECORD record;
        record.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, subject);
        record.SetString(TDIAGNOSISRECORD::Coding, QLatin1String(code));
        EXPECT_GT(base.Diagnoses().SaveDiagnosis(record, true), 0);
    }
    static void Report(TSQLBASE& base, int32_t subject, const char* name, const QDateTime& created) {
        TREPORTRECORD record;
        record.SetInteger(TREPORTRECORD::SubjectRecordNumber, subject);
        record.SetString(TREPORTRECORD::Description, QLatin1String(name));
        WriteFile(record.GetTempFile(kReportDocumentSlot), QByteArray("letter ") + name);
        const int32_t number = base.Reports().SaveReport(record, true);
        record.DeleteTempFiles();
        EXPECT_GT(number, 0);
        Stamp(base, QStringLiteral("UPDATE REPORTS SET CREATION_DATE = ? WHERE REPORT_NO = ?"), {created, number});
    }
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // ---- what the stations hold -------------------------------------------------------

    // By patient (known by the moment it was entered): its tests with
    // their protocols, its diagnoses and (when asked) its reports, sorted.
    // What belongs to no patient is listed under "(none)". `shown`: only
    // what the station shows, hidden records left out (what is shown of a
    // hidden patient comes under "(none)").
    static QMap<QString, QStringList> Holdings(const QSqlDatabase& db, bool reports, bool shown = false) {
        QMap<int32_t, QString> who;
        QMap<QString, QStringList> held;
        const QString only = shown ? QStringLiteral(" WHERE DELETED = 0") : QString();
        const auto rows = [&](const QString& sql, const std::function<void(const QSqlQuery&)>& each) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
            while (query.next()) each(query);
        };
        rows(QStringLiteral("SELECT SUBJECT_NO, CAST(ENTERED_DATE AS VARCHAR(24)) FROM SUBJECTS") + only,
             [&](const QSqlQuery& q) {
                 QString label = q.value(1).toString();
                 for (const TPerson* person : {&kAdams, &kWhite, &kCarter, &kNovak})
                     if (label == MomentText(person->entered)) label = QLatin1String(person->label);
                 who[q.value(0).toInt()] = label;
                 held[label];
             });
        const auto of = [&](const QVariant& subject) { return who.value(subject.toInt(), QStringLiteral("(none)")); };
        rows(QStringLiteral("SELECT T.SUBJECT_NO, T.TEST_DATA, T.TEST_FLAGS, P.DESCRIPTION, P.PROTOCOL_DATA, "
                            "P.PROTOCOL_FLAGS FROM TESTS T LEFT JOIN PROTOCOL P ON P.PROTOCOL_NO = T.PROTOCOL_NO") +
                 (shown ? QStringLiteral(" WHERE T.DELETED = 0") : QString()),
             [&](const QSqlQuery& q) {
                 held[of(q.value(0))] << QStringLiteral("test %1 of %2 (%3)")
                                             .arg(FileText(q.value(1), q.value(2).toInt()), q.value(3).toString(),
                                                  FileText(q.value(4), q.value(5).toInt()));
             });
        rows(QStringLiteral("SELECT SUBJECT_NO, DIAGNOSIS_CODE FROM DIAGNOSIS") + only,
             [&](const QSqlQuery& q) { held[of(q.value(0))] << QStringLiteral("diagnosis ") + q.value(1).toString(); });
        if (reports)
            rows(QStringLiteral("SELECT SUBJECT_NO, DESCRIPTION, REPORT_DATA, REPORT_FLAGS FROM REPORTS") + only,
                 [&](const QSqlQuery& q) {
                     held[of(q.value(0))] << QStringLiteral("report %1: %2")
                                                 .arg(q.value(1).toString(), FileText(q.value(2), q.value(3).toInt()));
                 });
        for (QStringList& items : held) items.sort();
        return held;
    }
    // What each patient holds wherever it is, all of it made at its home.
    static QMap<QString, QStringList> Own(std::initializer_list<const char*> labels, bool reports) {
        const QMap<QString, QStringList> all{
            {QStringLiteral("ADAMS"),
             {QStringLiteral("diagnosis H35.3"), QStringLiteral("report A-ADAMS.DOC: letter A-ADAMS.DOC"),
              QStringLiteral("test A ADAMS 1 of VEP A (steps of VEP A)")}},
            {QStringLiteral("WHITE"), {QStringLiteral("test A WHITE 1 of VEP A (steps of VEP A)")}},
            {QStringLiteral("CARTER"),
             {QStringLiteral("diagnosis H46"), QStringLiteral("report B-CARTER.DOC: letter B-CARTER.DOC"),
              QStringLiteral("test B CARTER 1 of ERG B (steps of ERG B)"),
              QStringLiteral("test B CARTER 2 of ERG B (steps of ERG B)")}},
            {QStringLiteral("NOVAK"),
             {QStringLiteral("diagnosis H40.1"), QStringLiteral("test B NOVAK 1 of ERG B (steps of ERG B)")}},
        };
        QMap<QString, QStringList> own;
        for (const char* label : labels) {
            QStringList items = all.value(QLatin1String(label));
            if (!reports) items.removeIf([](const QString& item) { return item.startsWith(QLatin1String("report")); });
            own[QLatin1String(label)] = items;
        }
        return own;
    }
    // The names of the patients as the station shows them.
    static QMap<QString, QString> Names(const QSqlDatabase& db) {
        QMap<QString, QString> names;
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT CAST(ENTERED_DATE AS VARCHAR(24)), FIRST_NAME, FAMILY_NAME, "
                                              "HOSPITAL_CODE FROM SUBJECTS")));
        while (query.next())
            for (const TPerson* person : {&kAdams, &kWhite, &kCarter, &kNovak})
                if (query.value(0).toString() == MomentText(person->entered))
                    names[QLatin1String(person->label)] =
                        QStringList{query.value(1).toString(), query.value(2).toString(), query.value(3).toString()}
                            .join(QLatin1Char(' '))
                            .trimmed();
        return names;
    }

    // The station's number of the patient, and of the protocol.
    int32_t NumberOf(TStation& station, const TPerson& person) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE ENTERED_DATE = ?"));
        query.addBindValue(person.entered);
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    }
    int32_t ProtocolAt(TStation& station, const char* description) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT PROTOCOL_NO FROM PROTOCOL WHERE DESCRIPTION = ?"));
        query.addBindValue(QLatin1String(description));
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    }

    // A patient entered at the moment given without a date of birth, as a
    // database filled in bulk holds many.
    static int32_t BulkPatient(TSQLBASE& base, const char* family, const char* first, const char* town,
                               const QDateTime& entered) {
        TSUBJECTRECORD record;
        record.SetString(TSUBJECTRECORD::FamilyName, QLatin1String(family));
        record.SetString(TSUBJECTRECORD::FirstName, QLatin1String(first));
        record.SetString(TSUBJECTRECORD::Town, QLatin1String(town));
        return Saved(base, record, entered);
    }
    // The patients entered at the moment, each as his town and his tests
    // (by what the station that recorded them wrote), sorted.
    static QStringList TestsByPatient(const QSqlDatabase& db, const QDateTime& entered) {
        QMap<int32_t, QStringList> tests;
        QMap<int32_t, QString> towns;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT S.SUBJECT_NO, S.TOWN, T.COMMENT FROM SUBJECTS S LEFT JOIN TESTS T ON "
                                     "T.SUBJECT_NO = S.SUBJECT_NO WHERE S.ENTERED_DATE = ?"));
        query.addBindValue(entered);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        while (query.next()) {
            towns[query.value(0).toInt()] = query.value(1).toString();
            if (!query.value(2).isNull()) tests[query.value(0).toInt()] << query.value(2).toString();
        }
        return ByPatient(towns, tests);
    }

    // A patient as the screen saves him, with what tells him apart: names,
    // date of birth and hospital number (each may be empty), sex and town;
    // entered at the moment.
    static int32_t Someone(TSQLBASE& base, const char* family, const char* first, const QDate& born, const char* code,
                           const char* sex, const char* town, const QDateTime& entered) {
        TSUBJECTRECORD record;
        record.SetString(TSUBJECTRECORD::FamilyName, QString::fromUtf8(family));
        record.SetString(TSUBJECTRECORD::FirstName, QString::fromUtf8(first));
        if (born.isValid()) record.SetDateTime(TSUBJECTRECORD::DateOfBirth, DateTimeFromQt(QDateTime(born, QTime(0, 0))));
        record.SetString(TSUBJECTRECORD::HospitalCode, QLatin1String(code));
        record.SetString(TSUBJECTRECORD::Sex, QLatin1String(sex));
        record.SetString(TSUBJECTRECORD::Town, QLatin1String(town));
        return Saved(base, record, entered);
    }
    // A database file of the files' folder made from the template.
    QString FreshDatabase(const QString& name) {
        const QString file = files_.File(name);
        EXPECT_TRUE(QFile::copy(EmptyDatabase(), file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file;
    }
    // A copy of a database file in the files' folder.
    QString CopyOf(const QString& from, const QString& name) {
        const QString file = files_.File(name);
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(from, file));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return file;
    }
    // The patients entered at the moment, each as his date of birth,
    // hospital number, sex, town, names and hidden flag, and his tests (by
    // what the station that recorded them wrote, and whether each is
    // hidden), sorted.
    static QStringList PeopleAt(const QSqlDatabase& db, const QDateTime& entered) {
        QMap<int32_t, QString> who;
        QMap<int32_t, QStringList> tests;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT S.SUBJECT_NO, S.DOB, S.HOSPITAL_CODE, S.SEX, S.TOWN, S.FIRST_NAME, "
                                     "S.FAMILY_NAME, S.DELETED, T.COMMENT, T.DELETED FROM SUBJECTS S LEFT JOIN TESTS T "
                                     "ON T.SUBJECT_NO = S.SUBJECT_NO WHERE S.ENTERED_DATE = ?"));
        query.addBindValue(entered);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        while (query.next()) {
            const int32_t number = query.value(0).toInt();
            who[number] = QStringList{query.value(1).toDate().toString(Qt::ISODate), query.value(2).toString(),
                                      query.value(3).toString(), query.value(4).toString(),
                                      (query.value(5).toString() + QLatin1Char(' ') + query.value(6).toString()).trimmed(),
                                      query.value(7).toInt() != 0 ? QStringLiteral("hidden") : QString()}
                              .join(QLatin1Char('|'));
            if (!query.value(8).isNull())
                tests[number] << query.value(8).toString() + (query.value(9).toInt() != 0 ? QStringLiteral(" (hidden)")
                                                                                           : QString());
        }
        return ByPatient(who, tests);
    }
    // A database file read by `read` over a connection of its own (as
    // `like`'s user), closed again when it is done.
    static void ReadAside(const QString& file, const QSqlDatabase& like,
                          const std::function<void(const QSqlDatabase&)>& read) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("ASIDE"));
            db.setDatabaseName(file);
            db.setUserName(like.userName());
            db.setPassword(like.password());
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            read(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ASIDE"));
    }
    // What a database file holds, read over a connection of its own.
    static QStringList PeopleIn(const QString& file, const QSqlDatabase& like, const QDateTime& entered) {
        QStringList people;
        ReadAside(file, like, [&](const QSqlDatabase& db) { people = PeopleAt(db, entered); });
        return people;
    }
    // The values of the first column of a statement's rows on a database
    // file, as texts, read over a connection of its own.
    static QStringList ValuesIn(const QString& file, const QSqlDatabase& like, const QString& sql) {
        QStringList values;
        ReadAside(file, like, [&](const QSqlDatabase& db) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
            while (query.next()) values << query.value(0).toString();
        });
        return values;
    }
    // Every patient of a database file with his tests (by what they say),
    // each as his date of birth, hospital number and names, sorted; a test
    // held twice is named in `twice`.
    static QStringList Everyone(const QString& file, const QSqlDatabase& like, QStringList* twice = nullptr) {
        QMap<int32_t, QString> who;
        QMap<int32_t, QStringList> tests;
        QStringList seen;
        ReadAside(file, like, [&](const QSqlDatabase& db) {
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT S.SUBJECT_NO, S.DOB, S.HOSPITAL_CODE, S.FIRST_NAME, "
                                                  "S.FAMILY_NAME, T.COMMENT FROM SUBJECTS S LEFT JOIN TESTS T ON "
                                                  "T.SUBJECT_NO = S.SUBJECT_NO")));
            while (query.next()) {
                const int32_t number = query.value(0).toInt();
                who[number] = QStringList{query.value(1).toDate().toString(Qt::ISODate), query.value(2).toString(),
                                          query.value(3).toString(), query.value(4).toString()}
                                  .join(QLatin1Char('|'));
                if (query.value(5).isNull()) continue;
                const QString test = query.value(5).toString();
                if (twice && seen.contains(test)) *twice << test;
                seen << test;
                tests[number] << test;
            }
        });
        return ByPatient(who, tests);
    }
    // The patients of a list of Everyone's whose family name begins so.
    static QStringList Named(const QStringList& everyone, const QString& family) {
        QStringList named;
        for (const QString& patient : everyone)
            if (patient.section(QLatin1Char('|'), 3).startsWith(family)) named << patient;
        return named;
    }
    // The owner's answers to the boxes to come, each box's text kept.
    static void Answer(const QStringList& answers, QStringList& asked) {
        for (const QString& answer : answers)
            WhenModal([&asked, answer](QWidget* box) {
                asked << QuestionText(box);
                PushButton(box, answer);
            });
    }

    // A station's test of the patient (the first found).
    int32_t TestOf(TStation& station, int32_t subject) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT TEST_NO FROM TESTS WHERE SUBJECT_NO = ?"));
        query.addBindValue(subject);
        return query.exec() && query.next() ? query.value(0).toInt() : 0;
    }
    // A normal value "P100" made at A from Adams's test; its number.
    int32_t AdamsNormal() {
        TSQLBASE& a = At(a_);
        const int32_t adams = NumberOf(a_, kAdams);
        TNORMALRECORD normal;
        normal.SetInteger(TNORMALRECORD::SubjectRecordNumber, adams);
        normal.SetInteger(TNORMALRECORD::TestRecordNumber, TestOf(a_, adams));
        normal.SetString(TNORMALRECORD::Name, QStringLiteral("P100"));
        normal.SetString(TNORMALRECORD::MethodModule, QStringLiteral("VEPERG"));
        const int32_t number = a.Normals().SaveNormal(normal, true);
        EXPECT_GT(number, 0);
        return number;
    }

    // ---- exchanges ----------------------------------------------------------------------

    // Every normal value of the station, from the normal values page alone.
    void ExportNormals(TStation& station, const QString& name) {
        TSQLBASE& base = At(station);
        ListEverything(base);
        ExportThroughOptions(
            base, 3,
            [&]() {
                base.NormalAllRadio->SetDown(true);
                base.NormalOnlyRadio->SetDown(false);
            },
            files_.Path(), name);
    }

    // All patients of the station with their tests into the file; `hidden`:
    // the hidden ones instead ("Show Hidden Records" on); `tests` off: the
    // patients alone ("Include tests" off).
    void ExportAll(TStation& station, const QString& name, bool anonymity, const QList<BoxAnswer>& answers = {},
                   bool hidden = false, bool tests = true) {
        TSQLBASE& base = At(station);
        // Listed by family name ascending, however the list was built
        // before: a build by the column it is ordered by turns it round.
        base.Subjects().Sort = TListSort{1, -1};
        ListEverything(base);
        // "Show Hidden Records" as the settings screen sets it.
        SetListField(station.registry->DatabaseModule()->Parameters(), QStringLiteral("Show Hidden Records"), 2,
                     hidden ? QStringLiteral("SMNU:1:3:0:0:0:0") : QStringLiteral("SMNU:0:3:0:0:0:0"));
        ASSERT_EQ(station.registry->GetInteger(7), hidden ? 1 : 0);
        if (hidden) base.Subjects().BuildList(-1, 1, false, false, QString(), {});
        ExportThroughOptions(
            base, 2,
            [&]() {
                base.SubjectAllRadio->SetDown(true);
                base.SubjectOnlyRadio->SetDown(false);
                base.SubjectTestsRadio->SetDown(tests);
                base.SubjectAnonymityRadio->SetDown(anonymity);
            },
            files_.Path(), name, answers);
    }
    // One patient of the station with his tests into the file (named),
    // the boxes after the browser answered.
    void ExportOne(TStation& station, int32_t patient, const QString& name, const QList<BoxAnswer>& answers = {},
                   bool anonymity = false) {
        TSQLBASE& base = At(station);
        ListEverything(base);
        ASSERT_TRUE(base.Subjects().LocateSubject(patient));
        ExportThroughOptions(
            base, 2,
            [&]() {
                base.SubjectOnlyRadio->SetDown(true);
                base.SubjectAllRadio->SetDown(false);
                base.SubjectTestsRadio->SetDown(true);
                base.SubjectAnonymityRadio->SetDown(anonymity);
            },
            files_.Path(), name, answers);
    }
    // B's records brought into the database file `into`: copied there by B,
    // or B's export `exported` (the file's name) imported there by A, who
    // then lets go of it.
    void BringFromB(const QString& into, const QString& exported, bool copy) {
        if (copy) {
            EXPECT_TRUE(At(b_).CopyToDatabase(into));
            return;
        }
        ASSERT_TRUE(At(a_).ConnectToFile(into));
        EXPECT_TRUE(At(a_).ImportFromFile(files_.File(exported)));
        At(a_).SetConnected(false);
    }
    // B connected to a new database file of the files' folder (named), with
    // one protocol "ERG S"; its number.
    int32_t FreshSource(const QString& name) {
        EXPECT_TRUE(At(b_).ConnectToFile(FreshDatabase(name)));
        return Protocol(At(b_), "ERG S", "ERGTEST", "GLINTROVER", {QDate(2019, 9, 1), QTime(8, 0)});
    }
    // Twins TOM and TIM here, of one moment and birthday, each with his test
    // (A then lets go of its database); and B's twins of that moment
    // anonymised, TOM first, in a new database "TWINS.FDB": exported without
    // their tests ("WITHOUT.EXP"), then with them ("WITH.EXP"), B letting go
    // of it.
    struct TTwins {
        QDateTime moment;
        QDate born;
        int32_t vep = 0;  // A's protocol
        int32_t erg = 0;  // B's protocol
        int32_t tom = 0, tim = 0, bTom = 0, bTim = 0;
        QDateTime tomTest, timTest;
        QString before;   // A's database with its twins, a copy
        QString without;  // B's database without the tests, a copy
        QString with;     // B's database with them, "TWINS.FDB"
        QString aTom, aTim, sTom, sTim;  // the numbers as the boxes show them
    };
    TTwins Twins() {
        TTwins t;
        t.moment = QDateTime(QDate(2001, 1, 1), QTime(1, 0));
        t.born = QDate(2000, 12, 31);
        t.tomTest = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
        t.timTest = QDateTime(QDate(2024, 3, 2), QTime(9, 0));
        TSQLBASE& a = At(a_);
        t.vep = ProtocolAt(a_, "VEP A");
        t.tom = Someone(a, "TWIN", "TOM", t.born, "", "M", "", t.moment);
        t.tim = Someone(a, "TWIN", "TIM", t.born, "", "M", "", t.moment);
        Test(a, t.tom, t.vep, "A TOM", t.tomTest);
        Test(a, t.tim, t.vep, "A TIM", t.timTest);
        At(a_).SetConnected(false);
        t.before = CopyOf(a_.Database(), QStringLiteral("A-BEFORE.FDB"));
        t.erg = FreshSource(QStringLiteral("TWINS.FDB"));
        TSQLBASE& b = At(b_);
        t.bTom = Someone(b, "", "", t.born, "", "M", "", t.moment);
        t.bTim = Someone(b, "", "", t.born, "", "M", "", t.moment);
        ExportAll(b_, QStringLiteral("WITHOUT"), false);
        At(b_).SetConnected(false);
        t.with = files_.File(QStringLiteral("TWINS.FDB"));
        t.without = CopyOf(t.with, QStringLiteral("TWINS-WITHOUT.FDB"));
        EXPECT_TRUE(At(b_).ConnectToFile(t.with));
        Test(b, t.bTom, t.erg, "S TOM", t.tomTest);
        Test(b, t.bTim, t.erg, "S TIM", t.timTest);
        ExportAll(b_, QStringLiteral("WITH"), false);
        At(b_).SetConnected(false);
        t.aTom = RecordNumberText(t.tom);
        t.aTim = RecordNumberText(t.tim);
        t.sTom = RecordNumberText(t.bTom);
        t.sTim = RecordNumberText(t.bTim);
        return t;
    }
    // As BringFromB, the questions answered in turn (their texts in
    // `asked`) and the box that ends the work answered Ok (a copy's offer
    // to connect, No).
    void BringFromBAnswering(const QString& into, const QString& exported, bool copy, const QStringList& answers,
                             QStringList& asked) {
        Answer(answers, asked);
        if (copy) {
            AnswerBoxes({{QStringLiteral("Ok")}, {QStringLiteral("No")}});
            EXPECT_TRUE(At(b_).CopyToDatabase(into));
            return;
        }
        ASSERT_TRUE(At(a_).ConnectToFile(into));
        Import(a_, exported);
        At(a_).SetConnected(false);
    }
    // Transfer In of the file; the summary's text. The summary reports a
    // finished import: it carries the information icon.
    QString Import(TStation& station, const QString& name, QList<BoxAnswer> answers = {}) {
        QString summary;
        QString icon;
        AnswerBoxes(answers);
        WhenModal([&](QWidget* box) {
            summary = BoxText(box);
            icon = BoxIcon(box);
            PushButton(box, QStringLiteral("Ok"));
        });
        EXPECT_TRUE(At(station).ImportFromFile(files_.File(name)));
        EXPECT_EQ(icon.toStdString(), "information") << summary.toStdString();
        return summary;
    }
    // The station's database copied into the other's file; the success
    // message with its summary.
    QString Copy(TStation& from, TStation& into) {
        QString done;
        AnswerBoxes({{QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
        EXPECT_TRUE(At(from).CopyToDatabase(into.Database()));
        return done;
    }
    // The patient alone (his diagnoses with him, no tests) into the file,
    // named or made anonymous.
    void ExportPatient(TStation& station, const TPerson& person, const QString& name, bool anonymity) {
        TSQLBASE& base = At(station);
        ListEverything(base);
        ASSERT_TRUE(base.Subjects().LocateSubject(NumberOf(station, person)));
        ExportThroughOptions(
            base, 2,
            [&]() {
                base.SubjectOnlyRadio->SetDown(true);
                base.SubjectAllRadio->SetDown(false);
                base.SubjectTestsRadio->SetDown(false);
                base.SubjectAnonymityRadio->SetDown(anonymity);
            },
            files_.Path(), name);
    }
    // Transfer In of the file, every question answered No; how many were
    // about a patient (the newer-record question of the kind "Subject").
    // `summary` gets the summary's text.
    int ImportAnsweringNo(TStation& station, const QString& name, QString* summary = nullptr) {
        int asked = 0;
        QString said;
        auto answer = std::make_shared<std::function<void(QWidget*)>>();
        *answer = [&, answer](QWidget* box) {
            if (BoxText(box).startsWith(QLatin1String("Records of "))) {
                said = BoxText(box);
                PushButton(box, QStringLiteral("Ok"));
                return;
            }
            if (BoxText(box).startsWith(QLatin1String("Subject record"))) ++asked;
            WhenModal(*answer);
            PushButton(box, QStringLiteral("No"));
        };
        WhenModal(*answer);
        EXPECT_TRUE(At(station).ImportFromFile(files_.File(name)));
        EXPECT_FALSE(said.isEmpty()) << name.toStdString();
        if (summary) *summary = said;
        *answer = nullptr;
        return asked;
    }
    // The patient's family name, street, telephone and town, and the moment
    // of his last change, as the station holds them.
    QString Address(TStation& station, const TPerson& person) {
        QSqlQuery query(At(station).Database());
        query.prepare(QStringLiteral("SELECT FAMILY_NAME, STREET, TELEPHONE, TOWN, CAST(LAST_UPDATED AS VARCHAR(24)) "
                                     "FROM SUBJECTS WHERE ENTERED_DATE = ?"));
        query.addBindValue(person.entered);
        if (!query.exec() || !query.next()) return QStringLiteral("(not here)");
        QStringList fields;
        for (int i = 0; i < 5; ++i) fields << query.value(i).toString();
        return fields.join(QStringLiteral(" | "));
    }

    // Every question about the same patient answered `answer` (the
    // newer-record question "No"), until the box that ends the work
    // ("Records of ..." or "Database has been ..."), answered Ok (and the
    // copy's question to connect, No); the questions' texts, the closing
    // box's, and how many newer-record questions came.
    struct TAnswered {
        QStringList asked;
        QString closing;
        int older = 0;  // newer-record questions
    };
    static std::shared_ptr<TAnswered> AnswerEvery(const QString& answer) {
        auto answered = std::make_shared<TAnswered>();
        auto next = std::make_shared<std::function<void(QWidget*)>>();
        *next = [answered, next, answer](QWidget* box) {
            const QString text = BoxText(box);
            // The box that ends the work, or says that it stopped.
            if (text.startsWith(QLatin1String("Records of ")) || text.startsWith(QLatin1String("Database has been")) ||
                (!qobject_cast<TSamePatientBox*>(box) && text.contains(QLatin1String(" was stopped")))) {
                answered->closing = text;
                if (text.startsWith(QLatin1String("Database has been"))) AnswerBoxes({{QStringLiteral("No")}});
                PushButton(box, QStringLiteral("Ok"));
                *next = nullptr;
                return;
            }
            WhenModal(*next);
            if (text.contains(QLatin1String("not the most recent"))) {
                ++answered->older;
                PushButton(box, QStringLiteral("No"));
                return;
            }
            answered->asked << text;
            PushButton(box, answer);
        };
        WhenModal(*next);
        return answered;
    }

    // A question about the same patient, as the answer chosen for it sees
    // it: the number of the patient coming, the number of the one asked
    // about, the box's text, and how many the run has asked (this one
    // counted).
    struct TSameQuestion {
        QString incoming;
        QString here;
        QString text;
        int count = 0;
    };
    // What a run was asked, and the answer waiting for its next box (none
    // once the work has ended).
    struct TAsked {
        QList<std::pair<QString, QString>> pairs;  // each question's numbers, coming and asked about
        QStringList texts;                         // the questions' texts
        QString closing;                           // the box that ended the work
        QStringList boxes;                         // the other boxes' texts
        QStringList unexpected;  // of those, the ones neither ending the work nor the newer-record question
        std::function<void(QWidget*)> next;
        // The answer left waiting forgotten (a copy stopped at a question
        // with nothing copied ends without a box).
        void End() {
            if (next) ModalAnswerQueue::Instance().Drop();
            next = nullptr;
        }
    };
    // Every question of a run answered until the box that ends the work
    // ("Records of ...", "Database has been ..." or one saying the work was
    // stopped), answered Ok (a copy's offer to connect after it, No): a
    // question about the same patient by the button `choose` gives, the
    // import's newer-record question `older`, any other box Ok.
    static std::shared_ptr<TAsked> AnswerEach(const std::function<QString(const TSameQuestion&)>& choose,
                                              const QString& older = QStringLiteral("No")) {
        auto asked = std::make_shared<TAsked>();
        std::weak_ptr<TAsked> weak = asked;
        asked->next = [weak, choose, older](QWidget* box) {
            const auto asked = weak.lock();
            if (!asked) return;
            const QString text = BoxText(box);
            auto* question = qobject_cast<TSamePatientBox*>(box);
            if (!question) {
                asked->boxes << text;
                const bool ends = text.startsWith(QLatin1String("Records of ")) ||
                                  text.startsWith(QLatin1String("Database has been")) ||
                                  text.contains(QLatin1String(" was stopped"));
                const bool newer = text.contains(QLatin1String("not the most recent"));
                if (!ends && !newer) asked->unexpected << text;
                if (text.startsWith(QLatin1String("Database has been"))) AnswerBoxes({{QStringLiteral("No")}});
                if (!ends) WhenModal(asked->next);
                PushButton(box, newer ? older : QStringLiteral("Ok"));
                if (ends) {
                    asked->closing = text;
                    asked->next = nullptr;
                }
                return;
            }
            WhenModal(asked->next);
            const QString incoming = question->Cell(1, 1)->text().section(QLatin1Char(' '), 0, 0);
            const QString here = question->Cell(1, question->AskedColumn())->text();
            asked->pairs << std::pair{incoming, here};
            asked->texts << QuestionText(box);
            PushButton(box, choose({incoming, here, text, int(asked->texts.size())}));
        };
        WhenModal(asked->next);
        return asked;
    }
    // Every question about the same patient answered by the pair it asks
    // about (the number of the patient coming, the number asked about):
    // Yes where `same` holds, else No; the newer-record question `older`;
    // the box that ends the work Ok (a copy's offer to connect, No).
    static std::shared_ptr<TAsked> AnswerByPair(const std::function<bool(const QString&, const QString&)>& same,
                                                const QString& older = QStringLiteral("No")) {
        return AnswerEach(
            [same](const TSameQuestion& question) {
                return same(question.incoming, question.here) ? QStringLiteral("Yes") : QStringLiteral("No");
            },
            older);
    }
    // The source's records brought into the database file `into`: by a copy
    // of the database B is connected to, or by A's import of the file.
    void Bring(const QString& into, const QString& exported, bool copy) {
        if (copy) {
            EXPECT_TRUE(At(b_).CopyToDatabase(into));
            return;
        }
        ASSERT_TRUE(At(a_).ConnectToFile(into));
        At(a_).ImportFromFile(files_.File(exported));
        At(a_).SetConnected(false);
    }
    // As Bring, B connected to the database file `source` first and letting
    // go of it after.
    void BringFrom(const QString& source, const QString& into, const QString& exported, bool copy) {
        ASSERT_TRUE(At(b_).ConnectToFile(source));
        ASSERT_NO_FATAL_FAILURE(Bring(into, exported, copy));
        At(b_).SetConnected(false);
    }
    // The values a statement reads from a database file.
    QStringList Column(const QString& file, const QString& sql) { return ValuesIn(file, At(b_).Database(), sql); }

    // B's records brought into a copy of the database file `before` named
    // `name` (by B's copy, or the file `exported` taken in), every question
    // answered `answer`: the copy, and what was asked.
    std::pair<QString, std::shared_ptr<TAnswered>> BringInto(const QString& before, const QString& name,
                                                             const QString& exported, bool copy, const QString& answer) {
        const QString into = CopyOf(before, name);
        auto answered = AnswerEvery(answer);
        BringFromB(into, exported, copy);
        return {into, answered};
    }
    // The records of a transfer file, taken apart for writing again in
    // another order; their files are let go of with them.
    struct TTransferRecords {
        struct TTest {
            int32_t patient;
            std::shared_ptr<TTESTRECORD> record;
        };
        QList<TSUBJECTRECORD> patients;
        QList<std::shared_ptr<TPROTOCOLRECORD>> protocols;
        QList<TTest> tests;
        QList<TDIAGNOSISRECORD> diagnoses;

        TTransferRecords() = default;
        TTransferRecords(const TTransferRecords&) = delete;
        TTransferRecords& operator=(const TTransferRecords&) = delete;
        ~TTransferRecords() {
            for (const auto& protocol : protocols) protocol->DeleteTempFiles();
            for (const TTest& test : tests) test.record->DeleteTempFiles();
        }
    };
    // The patients, protocols, tests and diagnoses of the transfer file, in
    // the order the file holds them.
    void ReadTransfer(const QString& name, TTransferRecords& records) {
        TSQLBASE& base = At(a_);
        TRECORDSTREAM in(files_.File(name), QIODevice::ReadOnly);
        const TransferFile::THeader header = TransferFile::ReadHeader(in);
        while (in.pos() < header.indexPosition) {
            const int type = in.BeginReadRecord(-1);
            in.RestartRecord();
            if (type == TSUBJECTRECORD::kType) {
                records.patients.append(TSUBJECTRECORD());
                ASSERT_TRUE(base.Subjects().ReadFromStream(records.patients.last(), in));
            } else if (type == TPROTOCOLRECORD::kType) {
                records.protocols << std::make_shared<TPROTOCOLRECORD>();
                ASSERT_TRUE(base.Protocols().ImportRecord(*records.protocols.last(), in));
            } else if (type == TTESTRECORD::kType) {
                auto test = std::make_shared<TTESTRECORD>();
                ASSERT_TRUE(base.Tests().ImportRecord(*test, in));
                records.tests << TTransferRecords::TTest{test->GetInteger(TTESTRECORD::SubjectRecordNumber), test};
            } else if (type == TDIAGNOSISRECORD::kType) {
                in.BeginReadRecord(type);
                TDIAGNOSISRECORD diagnosis;
                const QStringList fields = in.ReadFieldTexts();
                for (int i = 0; i < fields.size(); ++i) diagnosis.SetString(i, fields.at(i));
                records.diagnoses << diagnosis;
                in.EndReadRecord();
            } else {
                in.BeginReadRecord(type);
                in.EndReadRecord();
            }
        }
    }
    // The numbers of the transfer file's patients, in the order it holds them.
    QList<int32_t> PatientsOf(const QString& name) {
        TTransferRecords records;
        ReadTransfer(name, records);
        QList<int32_t> numbers;
        for (const TSUBJECTRECORD& patient : records.patients)
            numbers << patient.GetInteger(TSUBJECTRECORD::RecordNumber);
        return numbers;
    }
    // The transfer file rewritten with its patients in the order given (by
    // their places in the file), each followed by his tests; protocols
    // first, diagnoses last.
    void Reordered(const QString& from, const QString& to, const QList<int>& order) {
        TTransferRecords records;
        ASSERT_NO_FATAL_FAILURE(ReadTransfer(from, records));
        ASSERT_EQ(order.size(), records.patients.size());
        TSQLBASE& base = At(a_);
        WriteTransferFile(files_.File(to), 1, [&](TRECORDSTREAM& out) {
            for (const auto& protocol : records.protocols) base.Protocols().ExportRecord(*protocol, out);
            for (const int i : order) {
                base.Subjects().WriteToStream(records.patients.at(i), out);
                for (const TTransferRecords::TTest& test : records.tests)
                    if (test.patient == records.patients.at(i).GetInteger(TSUBJECTRECORD::RecordNumber))
                        base.Tests().ExportRecord(*test.record, out);
            }
            for (const TDIAGNOSISRECORD& diagnosis : records.diagnoses) {
                out.BeginWriteRecord(TDIAGNOSISRECORD::kType, 1, 0);
                StreamWriteTextList(out, diagnosis);
                out.EndWriteRecord();
            }
        });
    }
    // All patients of the station with their tests into the file (named),
    // the file's patients then put in the order of the numbers given (all
    // of them): the order the import reads them in. (The export lists them
    // by name, whatever order they were made in.)
    void ExportAllInOrder(TStation& station, const QString& name, const QList<int32_t>& numbers) {
        const QString listed = name + QStringLiteral("-LISTED");
        ASSERT_NO_FATAL_FAILURE(ExportAll(station, listed, false));
        const QList<int32_t> held = PatientsOf(listed + QStringLiteral(".EXP"));
        QList<int> order;
        for (const int32_t number : numbers) order << int(held.indexOf(number));
        ASSERT_FALSE(order.contains(-1)) << "a patient not in the file";
        ASSERT_NO_FATAL_FAILURE(Reordered(listed + QStringLiteral(".EXP"), name + QStringLiteral(".EXP"), order));
        ASSERT_EQ(PatientsOf(name + QStringLiteral(".EXP")), numbers);
    }

    TestFolder temp_;
    TestFolder files_;
    TStation a_;
    TStation b_;
    TStation c_;  // made by a test that needs a third station
};

