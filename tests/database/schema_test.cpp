// The template database and its procedures, called as the program calls
// them: by an ordinary user, parameters by position.
#include "database_fixture.h"

#include "core/tamrix_error.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>

namespace {
// Record numbers are built as site times kSite plus a sequence, so site 5, sequence 1 gives 5 *
// 1048576 + 1 = 5242881. Dividing by kSite gives back the site, and the remainder gives the
// sequence. The largest allowed number, 2047 * kSite + kSite - 1, equals 2^31 - 1, the top of a
// signed 32-bit int.
constexpr qint64 kSite = 1048576;

// Binds the values in order to the query's positional markers and returns the first column of each
// row. Each value is trimmed because the catalogue's names come back padded to their column width.
// If the query fails, the result is a one-element list holding the engine's error text, so a
// comparison against an expected list fails and shows that text rather than an empty list.
QStringList Column(QSqlDatabase db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant& v : values) query.addBindValue(v);
    QStringList out;
    if (!query.exec()) return {query.lastError().text()};
    while (query.next()) out << query.value(0).toString().trimmed();
    return out;
}
}  // namespace

// Every case connects to a fresh database right after the base setup. The helpers call the
// procedures by position, inputs only, and read outputs in the order the catalogue lists them:
// number, date, then the is-new flag.
class SchemaTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        Connect();
    }
    // The table and condition are pasted into the SQL as text, so callers pass only names and
    // numbers the test itself made. The default condition counts every row.
    int Count(const QString& table, const QString& where = QStringLiteral("1 = 1")) {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toInt();
    }
    // Passing 0 as the number asks the procedure for a fresh one, here for site 1. Element 0 of
    // the outputs is the number handed out.
    int NewSubject(int site = 1) { return Call(QStringLiteral("NEWSUBJECT"), {0, site}).at(0).toInt(); }
    int NewProtocol(int site = 1) { return Call(QStringLiteral("NEWPROTOCOL"), {0, site}).at(0).toInt(); }
    // Creates a test for the given patient and protocol at site 1 with a named doctor and returns
    // its number.
    int NewTest(int subject, int protocol) {
        return Call(QStringLiteral("NEWTEST"), {0, 1, subject, protocol, QStringLiteral("Dr Adams")}).at(0).toInt();
    }
};

// Each NEW procedure is called twice, first with number 0 to get a fresh row and then with that
// same number, which must give back the existing row without adding one.
TEST_F(SchemaTest, EveryNewProcedureHandsOutNumbersOfTheSite) {
    const int subject = NewSubject();
    const int protocol = NewProtocol();
    const struct {
        const char* procedure;
        QVariantList inputs;
        const char* table;
        const char* key;
    } cases[] = {
        {"NEWSUBJECT", {0, 5}, "SUBJECTS", "SUBJECT_NO"},
        {"NEWPROTOCOL", {0, 5}, "PROTOCOL", "PROTOCOL_NO"},
        {"NEWNORMAL", {0, 5}, "NORMALS", "NORMAL_NO"},
        {"NEWTEST", {0, 5, subject, protocol, QStringLiteral("Dr Adams")}, "TESTS", "TEST_NO"},
        {"NEWDIAGNOSIS", {0, 5, subject, QStringLiteral("H35.3"), QStringLiteral("Dr Adams")}, "DIAGNOSIS",
         "DIAGNOSIS_NO"},
        {"NEWREPORT", {0, 5, subject, QStringLiteral("Dr Brown")}, "REPORTS", "REPORT_NO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.procedure);
        const double before = NowDateTime();
        // The outputs are the number, the entered or creation date, and a flag that is non-zero
        // only when a row was added.
        const QVariantList first = Call(QLatin1String(c.procedure), c.inputs);
        ASSERT_EQ(first.size(), 3);
        const qint64 number = first[0].toLongLong();
        // The site part of the number must equal the site passed in (5), and the sequence part
        // must be at least 1.
        EXPECT_EQ(number / kSite, 5);
        EXPECT_GT(number % kSite, 0);
        EXPECT_NE(first[2].toInt(), 0);
        EXPECT_TRUE(first[1].toDateTime().isValid());
        (void)before;
        // The row is there, ordinary and stamped.
        const QString where = QStringLiteral("%1 = %2 AND DELETED = 0 AND LAST_UPDATED IS NOT NULL")
                                  .arg(QLatin1String(c.key))
                                  .arg(number);
        EXPECT_EQ(Count(QLatin1String(c.table), where), 1);
        // The same number again: that row, not new, with its LAST_UPDATED.
        QVariantList again = c.inputs;
        // Passing an existing number as the first input turns the call into a lookup of that row.
        again[0] = number;
        const QVariantList second = Call(QLatin1String(c.procedure), again);
        EXPECT_EQ(second[0].toLongLong(), number);
        EXPECT_EQ(second[2].toInt(), 0);
        // For an existing row, the date output is the row's LAST_UPDATED, read back here by key.
        EXPECT_EQ(second[1].toDateTime(),
                  Scalar(QStringLiteral("SELECT LAST_UPDATED FROM %1 WHERE %2 = ?").arg(c.table, c.key), {number})
                      .toDateTime());
        EXPECT_EQ(Count(QLatin1String(c.table), QStringLiteral("%1 = %2").arg(c.key).arg(number)), 1);
    }
    // Two fresh numbers differ.
    const QVariantList a = Call(QStringLiteral("NEWNORMAL"), {0, 3});
    const QVariantList b = Call(QStringLiteral("NEWNORMAL"), {0, 3});
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0].toLongLong() / kSite, 3);
    EXPECT_EQ(b[0].toLongLong() / kSite, 3);
}

// A non-zero number that is not yet in use is stored as given, and later fresh numbers step over
// it.
TEST_F(SchemaTest, ImportedNumbersAreKeptAndFreshNumbersSkipThem) {
    // A number that does not exist yet is taken as it is (an import).
    const qint64 imported = 7 * kSite + 2;
    QVariantList out = Call(QStringLiteral("NEWNORMAL"), {imported, 1});
    EXPECT_EQ(out[0].toLongLong(), imported);
    EXPECT_NE(out[2].toInt(), 0);
    // Site 7's generator hands out 1, then skips 2 (in use) and gives 3.
    EXPECT_EQ(Call(QStringLiteral("NEWNORMAL"), {0, 7})[0].toLongLong(), 7 * kSite + 1);
    EXPECT_EQ(Call(QStringLiteral("NEWNORMAL"), {0, 7})[0].toLongLong(), 7 * kSite + 3);
    // The imported row and the two fresh ones make three rows.
    EXPECT_EQ(Count(QStringLiteral("NORMALS")), 3);

    // Site numbers outside 0..2047 and a used-up sequence are refused.
    EXPECT_THROW(Call(QStringLiteral("NEWNORMAL"), {0, 2048}), ETAMRIXERROR);
    EXPECT_THROW(Call(QStringLiteral("NEWNORMAL"), {0, -1}), ETAMRIXERROR);
    // Sets generator 1 (NORMALS) to kSite - 1 = 1048575. The next sequence would then be kSite
    // itself, which would spill into the site part.
    Call(QStringLiteral("UPDATEGENERATOR"), {1, int(kSite - 1)});
    try {
        Call(QStringLiteral("NEWNORMAL"), {0, 2047});
        ADD_FAILURE() << "a sequence past 2^20 - 1 was handed out";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("No record numbers are left"))) << e.Message().toStdString();
    }
    // None of the refused calls left a row behind.
    EXPECT_EQ(Count(QStringLiteral("NORMALS")), 3);
}

// A missing parent gives no row and no exception. Instead, the third output is negative: -1 when
// the patient is missing and -2 when the protocol is missing, with the number output 0.
TEST_F(SchemaTest, TestsAndDiagnosesNeedTheirPatientAndProtocol) {
    const int subject = NewSubject();
    const int protocol = NewProtocol();
    const QVariantList noPatient = Call(QStringLiteral("NEWTEST"), {0, 1, subject + 99, protocol, QString()});
    EXPECT_EQ(noPatient[2].toInt(), -1);
    EXPECT_EQ(noPatient[0].toInt(), 0);
    const QVariantList noProtocol = Call(QStringLiteral("NEWTEST"), {0, 1, subject, protocol + 99, QString()});
    EXPECT_EQ(noProtocol[2].toInt(), -2);
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 0);

    const QVariantList noSubject =
        Call(QStringLiteral("NEWDIAGNOSIS"), {0, 1, subject + 99, QStringLiteral("H35"), QString()});
    EXPECT_LT(noSubject[2].toInt(), 0);
    EXPECT_EQ(Count(QStringLiteral("DIAGNOSIS")), 0);
    // A patient holds a code once: asking again gives the existing row.
    const QVariantList first = Call(QStringLiteral("NEWDIAGNOSIS"), {0, 1, subject, QStringLiteral("H35"), QString()});
    // Same patient and code but another doctor: the call matches on patient and code, so it
    // returns the first row's number with the is-new flag 0.
    const QVariantList second =
        Call(QStringLiteral("NEWDIAGNOSIS"), {0, 1, subject, QStringLiteral("H35"), QStringLiteral("Dr B")});
    EXPECT_NE(first[2].toInt(), 0);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[2].toInt(), 0);
    EXPECT_EQ(Count(QStringLiteral("DIAGNOSIS")), 1);
}

// The last input decides the delete. -1 removes rows outright, while other values leave the rows
// in place but hidden, with DELETED no longer 0.
TEST_F(SchemaTest, DeletesRemoveOrHideWithTheirDependants) {
    const int normal = Call(QStringLiteral("NEWNORMAL"), {0, 1})[0].toInt();
    const int hidden = Call(QStringLiteral("NEWNORMAL"), {0, 1})[0].toInt();
    Call(QStringLiteral("DELETENORMAL"), {normal, -1});
    Call(QStringLiteral("DELETENORMAL"), {hidden, 1});
    EXPECT_EQ(Count(QStringLiteral("NORMALS"), QStringLiteral("NORMAL_NO = %1").arg(normal)), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM NORMALS WHERE NORMAL_NO = ?"), {hidden}).toInt(), 1);
    EXPECT_EQ(Count(QStringLiteral("NORMALS"), QStringLiteral("DELETED = 0")), 0);

    // A patient's tests, diagnoses and reports follow the patient.
    const int protocol = NewProtocol();
    // The loop runs once with flag 2 (hide) and once with -1 (remove). Each pass uses its own pair
    // of patients, so the counts stay separate.
    for (const int flag : {2, -1}) {
        SCOPED_TRACE(flag);
        const int subject = NewSubject();
        const int other = NewSubject();
        const int test = NewTest(subject, protocol);
        const int kept = NewTest(other, protocol);
        Call(QStringLiteral("NEWDIAGNOSIS"), {0, 1, subject, QStringLiteral("H35"), QString()});
        // The report is linked to the patient's test, so that link must be hidden along with the
        // test.
        const int report = Call(QStringLiteral("NEWREPORT"), {0, 1, subject, QString()})[0].toInt();
        Call(QStringLiteral("NEWREPORTTESTS"), {report, test});
        Call(QStringLiteral("DELETESUBJECT"), {subject, 0, flag});
        const QString mine = QStringLiteral("SUBJECT_NO = %1").arg(subject);
        const QString shown = mine + QStringLiteral(" AND DELETED = 0");
        for (const char* table : {"SUBJECTS", "TESTS", "DIAGNOSIS", "REPORTS"}) {
            EXPECT_EQ(Count(QLatin1String(table), shown), 0) << table;
            // Each table holds exactly one row of this patient (the patient, one test, one
            // diagnosis, one report). That row survives only when it was hidden rather than
            // removed.
            EXPECT_EQ(Count(QLatin1String(table), mine), flag == -1 ? 0 : 1) << table;
        }
        EXPECT_EQ(Count(QStringLiteral("REPORTTESTS"), QStringLiteral("TEST_NO = %1 AND DELETED = 0").arg(test)), 0);
        // The other patient's test, on the same protocol, must stay live.
        EXPECT_EQ(Count(QStringLiteral("TESTS"), QStringLiteral("TEST_NO = %1 AND DELETED = 0").arg(kept)), 1);
    }
    // A protocol's tests alone, then the protocol with them.
    const int subject = NewSubject();
    NewTest(subject, protocol);
    // A second input of 1 touches only the protocol's tests; with -1 they are removed, and the
    // protocol row itself stays.
    Call(QStringLiteral("DELETEPROTOCOL"), {protocol, 1, -1});
    EXPECT_EQ(Count(QStringLiteral("TESTS"), QStringLiteral("PROTOCOL_NO = %1").arg(protocol)), 0);
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO = %1").arg(protocol)), 1);
    NewTest(subject, protocol);
    // A second input of 0 takes the protocol too; with 1 the protocol is hidden, and so are the
    // tests made since.
    Call(QStringLiteral("DELETEPROTOCOL"), {protocol, 0, 1});
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL"), QStringLiteral("DELETED = 1")), 1);
    EXPECT_EQ(Count(QStringLiteral("TESTS"), QStringLiteral("PROTOCOL_NO = %1 AND DELETED = 0").arg(protocol)), 0);
}

TEST_F(SchemaTest, CountsFormatAndGenerators) {
    const int subject = NewSubject();
    const int protocol = NewProtocol();
    EXPECT_EQ(Call(QStringLiteral("COUNTSUBJECTTESTS"), {subject})[0].toInt(), 0);
    const int first = NewTest(subject, protocol);
    const int second = NewTest(subject, protocol);
    // The test dates are written directly on the station's connection, so the count can be checked
    // against known dates. The same prepared statement is run twice with fresh bindings.
    QSqlQuery set(base_->Database());
    set.prepare(QStringLiteral("UPDATE TESTS SET TEST_DATE = ? WHERE TEST_NO = ?"));
    set.addBindValue(QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    set.addBindValue(first);
    ASSERT_TRUE(set.exec());
    set.addBindValue(QDateTime(QDate(2026, 1, 2), QTime(9, 30)));
    set.addBindValue(second);
    ASSERT_TRUE(set.exec());
    // Ends the update statement before the procedures run on the same connection.
    set.finish();
    // Hides the later test (2026), so both the count and the last date must ignore it.
    Call(QStringLiteral("DELETETEST"), {second, 0, 1});
    const QVariantList count = Call(QStringLiteral("COUNTSUBJECTTESTS"), {subject});
    EXPECT_EQ(count[0].toInt(), 1);  // hidden tests do not count
    // The last date comes from the remaining live test only.
    EXPECT_EQ(count[1].toDateTime(), QDateTime(QDate(2025, 3, 4), QTime(10, 0)));

    EXPECT_EQ(Call(QStringLiteral("VERSION"))[0].toInt(), 3);
    EXPECT_EQ(base_->GetDatabaseVersion(), 3);

    // Generator 1 (NORMALS): read with 0; raised to the sequence part of the
    // value; never lowered.
    EXPECT_EQ(Call(QStringLiteral("UPDATEGENERATOR"), {1, 0})[0].toInt(), 0);
    // 3 * kSite + 40 = 3145768. Only the sequence part, 40, is applied, and the site part is
    // dropped.
    EXPECT_EQ(Call(QStringLiteral("UPDATEGENERATOR"), {1, int(3 * kSite + 40)})[0].toInt(), 40);
    // 12 is below 40, so the generator keeps 40.
    EXPECT_EQ(Call(QStringLiteral("UPDATEGENERATOR"), {1, 12})[0].toInt(), 40);
    EXPECT_EQ(Call(QStringLiteral("UPDATEGENERATOR"), {1, 0})[0].toInt(), 40);
    // The next fresh number at site 0 is 0 * kSite + 41 = 41.
    EXPECT_EQ(Call(QStringLiteral("NEWNORMAL"), {0, 0})[0].toInt(), 41);
    // A generator number of 6 is refused with ETAMRIXERROR.
    EXPECT_THROW(Call(QStringLiteral("UPDATEGENERATOR"), {6, 0}), ETAMRIXERROR);
}

TEST_F(SchemaTest, CatalogueHoldsTheTablesGeneratorsAndParameterOrder) {
    QSqlDatabase db = base_->Database();
    // The template's page cache comes with every database made from it.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT MON$PAGE_BUFFERS FROM MON$DATABASE")).toInt(), 8192);
    // Columns are listed by position. The program reads rows by position, so order counts as well
    // as names.
    const QString columns = QStringLiteral(
        "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION");
    const struct {
        const char* table;
        const char* columns;
    } tables[] = {
        {"SUBJECTS",
         "SUBJECT_NO FAMILY_NAME FIRST_NAME INITIAL TITLE DOB HOSPITAL_CODE STREET TOWN STATE ZIPCODE COUNTRY "
         "TELEPHONE SEX REFERRING_DOCTOR OS_ACUITY OD_ACUITY OS_REFRACTION OD_REFRACTION EYE_COLOR ETHNIC_ORIGIN "
         "CATEGORY COMMENT ALIAS_NO NORMAL SUBJECT_FLAGS USER_FIELD1 USER_FIELD2 USER_FIELD3 ENTERED_DATE "
         "LAST_UPDATED DELETED"},
        {"PROTOCOL",
         "PROTOCOL_NO COMPATIBILITY_CODE METHOD_MODULE STIMULUS_MODULE EXTRA_MODULE DESCRIPTION CATEGORY "
         "TOTAL_CHANNELS CREATION_DATE PROTOCOL_FLAGS PROTOCOL_DATA LAST_UPDATED DELETED"},
        {"TESTS",
         "TEST_NO SUBJECT_NO PROTOCOL_NO TEST_DATE EXAMINING_DOCTOR COMMENT NORMAL TEST_FLAGS TEST_DATA REPORT_DATA "
         "LAST_UPDATED DELETED"},
        {"NORMALS",
         "NORMAL_NO TEST_NO SUBJECT_NO NAME METHOD_MODULE STIMULUS_MODULE STIMULUS_DATA SEX AGE AGE_RANGE "
         "ETHNIC_ORIGIN ELECTRODE_TYPE PUPIL_SIZE PUPIL_RANGE AMP_MEAN AMP_DEVIATION TIME_MEAN TIME_DEVIATION "
         "TOTAL_NORMALS NORMAL_FLAGS COMMENT ENTERED_DATE LAST_UPDATED DELETED"},
        {"DIAGNOSIS", "DIAGNOSIS_NO SUBJECT_NO DIAGNOSIS_CODE DIAGNOSIS_DATE EXAMINING_DOCTOR LAST_UPDATED DELETED"},
        {"DIAGNOSISCODES", "DIAGNOSIS_CODE DESCRIPTION"},
        {"REPORTS",
         "REPORT_NO SUBJECT_NO CREATION_DATE REPORTING_DOCTOR DESCRIPTION PROGRAM REPORT_FLAGS REPORT_DATA "
         "LAST_UPDATED DELETED"},
        {"REPORTTESTS", "REPORT_NO TEST_NO DELETED"},
    };
    // Each table's column names, joined by single spaces, must match the expected string exactly.
    // Any extra, missing or moved column fails the check.
    for (const auto& t : tables)
        EXPECT_EQ(Column(db, columns, {QLatin1String(t.table)}).join(QLatin1Char(' ')), QLatin1String(t.columns))
            << t.table;
    // Dates of birth are dates; the other date-times timestamps (type 35).
    EXPECT_EQ(Column(db,
                     QStringLiteral("SELECT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON "
                                    "F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = 'SUBJECTS' "
                                    "AND R.RDB$FIELD_NAME IN ('DOB', 'ENTERED_DATE', 'LAST_UPDATED') ORDER BY "
                                    "R.RDB$FIELD_POSITION")),
              QStringList({QStringLiteral("12"), QStringLiteral("35"), QStringLiteral("35")}));

    // Only user generators are listed (RDB$SYSTEM_FLAG = 0). They are sorted by name, so the order
    // is alphabetical rather than by generator number.
    EXPECT_EQ(Column(db, QStringLiteral("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0 "
                                        "ORDER BY RDB$GENERATOR_NAME")),
              QStringList({QStringLiteral("GEN_DIAGNOSIS"), QStringLiteral("GEN_NORMALS"),
                           QStringLiteral("GEN_PROTOCOL"), QStringLiteral("GEN_REPORTS"),
                           QStringLiteral("GEN_SUBJECTS"), QStringLiteral("GEN_TESTS")}));

    // Sorting by RDB$PARAMETER_TYPE puts inputs (0) before outputs (1). Within each group,
    // parameters follow their number, which is the order in which Call binds inputs and reads
    // outputs.
    const QString parameters = QStringLiteral(
        "SELECT RDB$PARAMETER_NAME FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = ? "
        "ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER");
    const struct {
        const char* procedure;
        const char* parameters;
    } procedures[] = {
        {"NEWSUBJECT", "ISUBJECTNO ISERIALNO OSUBJECTNO OENTEREDDATE OISNEW"},
        {"NEWPROTOCOL", "IPROTOCOLNO ISERIALNO OPROTOCOLNO OCREATIONDATE OISNEW"},
        {"NEWNORMAL", "INORMALNO ISERIALNO ONORMALNO OENTEREDDATE OISNEW"},
        {"NEWTEST", "ITESTNO ISERIALNO ISUBJECTNO IPROTOCOLNO IEXAMDOCTOR IDELETED OTESTNO OENTEREDDATE OISNEW"},
        {"NEWDIAGNOSIS",
         "IDIAGNOSISNO ISERIALNO ISUBJECTNO IDIAGNOSISCODE IDOCTOR ODIAGNOSISNO OENTEREDDATE OISNEW"},
        {"NEWREPORT", "IREPORTNO ISERIALNO ISUBJECTNO IREPORTDOCTOR OREPORTNO OENTEREDDATE OISNEW"},
        {"NEWREPORTTESTS", "IREPORTNO ITESTNO OISNEW"},
        {"DELETESUBJECT", "ISUBJECTNO IFLAG IDELETED"},
        {"DELETEPROTOCOL", "IPROTOCOLNO ITESTSONLY IDELETED"},
        {"DELETENORMAL", "INORMALNO IDELETED"},
        {"DELETETEST", "ITESTNO IFLAG IDELETED"},
        {"DELETEDIAGNOSIS", "ISUBJECTNO IDIAGNOSISCODE IDELETED"},
        {"DELETEREPORT", "IREPORTNO IDELETED"},
        {"DELETEREPORTTESTS", "IREPORTNO ITESTNO IDELETED"},
        {"COUNTSUBJECTTESTS", "ISUBJECTNO OCOUNT OLASTDATE"},
        {"VERSION", "OVERSION"},
        {"UPDATEGENERATOR", "IGENERATOR IVALUE OVALUE"},
    };
    // Every procedure's inputs and outputs must match name for name, in order. A renamed or
    // reordered parameter would silently shift what the program binds.
    for (const auto& p : procedures)
        EXPECT_EQ(Column(db, parameters, {QLatin1String(p.procedure)}).join(QLatin1Char(' ')),
                  QLatin1String(p.parameters))
            << p.procedure;
}

// Built-in relations (RDB$, MON$, SEC$) are left out, so only the template's own grants to PUBLIC
// are compared.
TEST_F(SchemaTest, OrdinaryUsersGetDataRightsOnly) {
    // PUBLIC: select, insert, update, delete, execute and generator usage.
    EXPECT_EQ(Column(base_->Database(),
                     QStringLiteral("SELECT DISTINCT RDB$PRIVILEGE FROM RDB$USER_PRIVILEGES WHERE RDB$USER = "
                                    "'PUBLIC' AND RDB$RELATION_NAME NOT STARTING WITH 'RDB$' AND "
                                    "RDB$RELATION_NAME NOT STARTING WITH 'MON$' AND RDB$RELATION_NAME NOT "
                                    "STARTING WITH 'SEC$' ORDER BY 1")),
              QStringList({QStringLiteral("D"), QStringLiteral("G"), QStringLiteral("I"), QStringLiteral("S"),
                           QStringLiteral("U"), QStringLiteral("X")}));
    // The station's user (not the owner) may not change the schema, even
    // embedded.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE")).toString().trimmed(),
              QStringLiteral("TAMRIX"));
    // Creating and dropping a table, changing a procedure, and setting a generator must each fail
    // for the station's user.
    for (const char* ddl : {"CREATE TABLE INTRUDER (A INTEGER)", "DROP TABLE SUBJECTS",
                            "ALTER PROCEDURE VERSION RETURNS (OVERSION INTEGER) AS BEGIN OVERSION = 9; END",
                            "SET GENERATOR GEN_TESTS TO 5"}) {
        QSqlQuery query(base_->Database());
        EXPECT_FALSE(query.exec(QLatin1String(ddl))) << ddl;
    }
    // VERSION still answers 3, so the refused ALTER PROCEDURE left it unchanged.
    EXPECT_EQ(Call(QStringLiteral("VERSION"))[0].toInt(), 3);
    // Helpers are reached only through the procedures.
    EXPECT_THROW(Call(QStringLiteral("STEPGENERATOR"), {5, 100}), ETAMRIXERROR);
}

// A database built outside the template has a table PUBLIC may use but no VERSION procedure, so
// the program must treat it as format 0 and warn.
TEST_F(SchemaTest, ADatabaseWithoutVersionIsOfFormatZero) {
    const QString bare = folder_.File(QStringLiteral("BARE.FDB"));
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    ASSERT_TRUE(isql.waitForStarted());
    // The statements go to isql's standard input, and closing the write channel lets QUIT end the
    // session.
    isql.write(QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA';\nCREATE TABLE T (A INTEGER);\nGRANT ALL ON T TO "
                              "PUBLIC;\nCOMMIT;\nQUIT;\n")
                   .arg(bare)
                   .toUtf8());
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    // If no file was made, the failure shows isql's error output.
    ASSERT_TRUE(QFile::exists(bare)) << isql.readAllStandardError().toStdString();
    QString message;
    // The format warning box appears during the connect, so its answer is queued first and its
    // text is kept for the check.
    AnswerNextBox(QStringLiteral("Ok"), &message);
    ASSERT_TRUE(base_->ConnectToFile(bare));
    EXPECT_EQ(base_->GetDatabaseVersion(), 0);
    EXPECT_TRUE(message.startsWith(QLatin1String("The current database is not the latest format."))) << message.toStdString();
}

// The template is swept as it is built: no table, the engine's own included,
// holds old versions of records that a station's engine would have to clean
// up (a program killed as it did so left pages gfix warns of).
TEST_F(SchemaTest, TheTemplateHoldsNoOldVersionsOfRecords) {
    // A copy is checked so that fbstat never opens the template itself.
    const QString copy = folder_.File(QStringLiteral("TEMPLATE.FDB"));
    ASSERT_TRUE(QFile::copy(EmptyDatabase(), copy));
    // Makes the copy readable and writable by its owner, whatever the template's own permissions
    // were, before fbstat opens it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess stat;
    stat.setProcessChannelMode(QProcess::MergedChannels);
    // fbstat's -r reports record and version statistics, and -s adds the engine's own tables.
    // Output and errors are read as one stream.
    stat.start(QStringLiteral("fbstat"), {QStringLiteral("-r"), QStringLiteral("-s"), copy});
    ASSERT_TRUE(stat.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(stat.readAll());
    // The report must name a system table, which shows that the engine's own tables were included.
    ASSERT_TRUE(output.contains(QLatin1String("RDB$SECURITY_CLASSES"))) << output.toStdString();
    QStringList withVersions;
    QString table;
    // An unindented line holding " (" starts a table's section, and its first word is kept as the
    // table name. Each later "total versions: N" line belongs to that table, so "SUBJECTS (128)"
    // followed by "total versions: 3" records "SUBJECTS 3".
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('\t')) &&
            line.contains(QLatin1String(" (")))
            table = line.section(QLatin1Char(' '), 0, 0);
        const QRegularExpressionMatch versions =
            QRegularExpression(QStringLiteral("total versions: (\\d+)")).match(line);
        if (versions.hasMatch() && versions.captured(1).toInt() > 0)
            withVersions << table + QLatin1Char(' ') + versions.captured(1);
    }
    // Lists every table with old versions of records, with its count, when any is found.
    EXPECT_TRUE(withVersions.isEmpty()) << withVersions.join(QStringLiteral(", ")).toStdString();
}
