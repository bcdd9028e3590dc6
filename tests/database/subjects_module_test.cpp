// The patients' data module on a real database: what each filter lists, the
// order and its reversal, print lines, saves and patient records in
// transfer files.
#include "data_fixture.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/record_stream.h"
#include "database/subjects_module.h"

// Fixture that puts five patients, one protocol, five tests and six diagnosis rows into the
// database before each test, and exposes the patients' module owned by base_.
class SubjectsModuleTest : public DataModuleTest {
protected:
    // The base SetUp runs first so that the database exists before rows are added; the DD/MM/YYYY
    // short format is what the date filters, FindSubject's date lookups and the print lines below
    // are written in.
    void SetUp() override {
        DataModuleTest::SetUp();
        SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
        // Taken once, so every test time is relative to the same day and the "today" and
        // "yesterday" filters hold however long the run takes.
        const QDate today = Today();
        // ADAMS is the only PATIENT category and the only row with an INITIAL, which is why his
        // name reads "JOHN Q ADAMS".
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "JOHN"}, {"INITIAL", "Q"}, {"DOB", QDate(1980, 5, 1)},
                       {"HOSPITAL_CODE", "H1"}, {"CATEGORY", "PATIENT"}, {"NORMAL", 0}, {"SEX", "M"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}, {"FIRST_NAME", "MARY"}, {"DOB", QDate(1975, 2, 3)},
                       {"HOSPITAL_CODE", "H2"}, {"CATEGORY", "NORMAL"}, {"NORMAL", 1}, {"SEX", "F"}});
        // CLARK has no NORMAL flag set and no SEX; its hospital code starts with X, which
        // FindSubject on column 3 relies on.
        AddSubject(3, {{"FAMILY_NAME", "CLARK"}, {"FIRST_NAME", "ANN"}, {"DOB", QDate(1990, 7, 9)},
                       {"HOSPITAL_CODE", "X3"}, {"CATEGORY", "RESEARCH"}, {"NORMAL", 0}});
        // DAVIS is hidden, so he appears only when BuildList is asked for deleted rows.
        AddSubject(4, {{"FAMILY_NAME", "DAVIS"}, {"DELETED", 1}});
        // The lower-case family name sorts after the upper-case ones, so evans comes first in a
        // descending list and last in an ascending one; FindSubject("ev") shows that matching
        // ignores case.
        AddSubject(5, {{"FAMILY_NAME", "evans"}, {"FIRST_NAME", "ZOE"}, {"NORMAL", 1}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}});
        // Subject 1 is tested today at 09:00, which is what CountTests reports as his last test.
        AddTest(1, 1, 1, At(today, 9));
        // A second test of subject 1 is hidden: it must neither count in CountTests nor match a
        // date filter.
        AddTest(2, 1, 1, At(today.addDays(-30)), {{"DELETED", 1}});
        // Subject 2's test is at 23:00 yesterday, so "YESTERDAY" must cover the whole of that day.
        AddTest(3, 2, 1, At(today.addDays(-1), 23));
        // Subject 3's test is at midnight three days back, which puts it on the edge of the "one
        // day" and range filters.
        AddTest(4, 3, 1, At(today.addDays(-3), 0));
        // Subject 5's test is ten days back, on the first day of the range case.
        AddTest(5, 5, 1, At(today.addDays(-10)));
        struct Diagnosis {
            int subject;
            const char* code;
            int deleted;
        };
        // Subject 1 holds D1 and D2, subject 2 D1, subject 3 D2, subject 5 D1 and a hidden D2, so
        // only subject 1 has both live codes.
        const Diagnosis diagnoses[] = {{1, "D1", 0}, {1, "D2", 0}, {2, "D1", 0},
                                       {3, "D2", 0}, {5, "D1", 0}, {5, "D2", 1}};
        // DIAGNOSIS_NO is made from the subject number and the code's digit, so it is unique for
        // each pair: subject 5 with "D2" gives kSite + 50 + 2.
        for (const Diagnosis& d : diagnoses)
            Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + d.subject * 10 + d.code[1] - '0'},
                                                 {"SUBJECT_NO", kSite + d.subject},
                                                 {"DIAGNOSIS_CODE", d.code},
                                                 {"DELETED", d.deleted}});
    }
    // Shortcut to the module under test; base_ owns it.
    TDMSUBJECTS& Subjects() { return base_->Subjects(); }
};

TEST_F(SubjectsModuleTest, EveryFilterListsItsPatients) {
    const QDate today = Today();
    // One row of the table: deleted picks hidden or visible rows, diagnosis turns on the code
    // filter, normals keeps NORMAL = 1 rows, and filtered is the module's own report of whether
    // any filter was applied.
    struct Case {
        const char* what;
        int32_t deleted;
        bool diagnosis;
        bool normals;
        QString filter;
        QStringList codes;
        QList<qint64> expected;
        bool filtered;
    };
    // Worked cases: the range from ten to three days back lists 3 and 5 but not yesterday's 2;
    // "TODAY SQL: DOB < 01/01/1979" drops TODAY and keeps BROWN (1975); "filters together" gives
    // category NORMAL {2}, normals {2,5} and D1 {1,2,5}, so only 2. Codes without the diagnosis
    // flag, or the flag with no codes, leave everyone listed and Filtered false.
    const Case cases[] = {
        {"everyone", 0, false, false, {}, {}, Keys({1, 2, 3, 5}), false},
        {"hidden rows", 1, false, false, {}, {}, Keys({4}), false},
        {"tested today", 0, false, false, QStringLiteral("today"), {}, Keys({1}), true},
        {"yesterday or today", 0, false, false, QStringLiteral("YESTERDAY TODAY"), {}, Keys({1, 2}), true},
        {"one day", 0, false, false, FormatShortDate(today.addDays(-3)), {}, Keys({3}), true},
        {"a range with its last day", 0, false, false,
         FormatShortDate(today.addDays(-10)) + QLatin1Char(' ') + FormatShortDate(today.addDays(-3)), {},
         Keys({3, 5}), true},
        {"a category", 0, false, false, QStringLiteral("PATIENT"), {}, Keys({1}), true},
        {"two blanks are a category", 0, false, false, QStringLiteral("TODAY TODAY TODAY"), {}, {}, true},
        {"an unreadable date is a category", 0, false, false, QStringLiteral("31/02/2020"), {}, {}, true},
        {"normal subjects", 0, false, true, {}, {}, Keys({2, 5}), true},
        {"both diagnoses (a hidden one does not count)", 0, true, false, {}, {"D1", "D2"}, Keys({1}), true},
        {"one diagnosis", 0, true, false, {}, {"D1"}, Keys({1, 2, 5}), true},
        {"no codes: no diagnosis filter", 0, true, false, {}, {}, Keys({1, 2, 3, 5}), false},
        {"codes without the filter", 0, false, false, {}, {"D2"}, Keys({1, 2, 3, 5}), false},
        {"the operator's own filter", 0, false, false,
         QStringLiteral("SQL:FAMILY_NAME STARTING WITH 'B' OR NORMAL = 1"), {}, Keys({2, 5}), true},
        {"what stands before SQL: is passed over", 0, false, false, QStringLiteral("TODAY SQL: DOB < 01/01/1979"), {},
         Keys({2}), true},
        {"a value longer than its column", 0, false, false, QString(200, QLatin1Char('Z')), {}, {}, true},
        {"filters together", 0, true, true, QStringLiteral("NORMAL"), {"D1"}, Keys({2}), true},
    };
    // With -1 as the column BuildList keeps this sort, and the expected lists are in ascending
    // family-name order: ADAMS, BROWN, CLARK, evans.
    Subjects().Sort = {1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Subjects().BuildList(-1, c.deleted, c.diagnosis, c.normals, c.filter, c.codes);
        EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), c.expected);
        EXPECT_EQ(Subjects().Filtered, c.filtered);
        // HasSubjects must follow the last built list, so it turns false after each case that
        // lists nobody.
        EXPECT_EQ(base_->HasSubjects(), !c.expected.isEmpty());
    }
}

// Subject 3 gets 60 extra codes, and the list is asked to require all of them, given twice, so
// duplicates must not stop a match.
TEST_F(SubjectsModuleTest, ManyDiagnosisCodesTogether) {
    QStringList codes;
    for (int i = 0; i < 60; ++i) {
        codes << QStringLiteral("X%1").arg(i);
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 1000 + i},
                                             {"SUBJECT_NO", kSite + 3},
                                             {"DIAGNOSIS_CODE", codes.last()},
                                             {"DELETED", 0}});
    }
    // Only subject 3 carries every X code, so it is listed alone.
    Subjects().BuildList(0, 0, true, false, {}, codes + codes);
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({3}));
    // The appended D1, which subject 3 lacks, empties the list; codes is changed in place by <<.
    Subjects().BuildList(0, 0, true, false, QStringLiteral("RESEARCH"), codes << QStringLiteral("D1"));
    EXPECT_TRUE(Subjects().IsEmpty());
    // An empty result still leaves the grid open instead of closing it.
    EXPECT_TRUE(Subjects().TASUBJECTSGRID.IsOpen());
}

// AnswerNextBox answers the next message box with Ok and captures its text.
TEST_F(SubjectsModuleTest, AFilterNotUnderstoodIsShownAndListsNobody) {
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // The parser stops at "1=1" because it expects a column name after OR, and the list is then
    // left empty.
    Subjects().BuildList(0, 0, false, false, QStringLiteral("SQL: FAMILY_NAME = 'A' OR 1=1"), {});
    EXPECT_EQ(text, QStringLiteral("The filter is not understood at \"1=1\": a column name is expected"));
    EXPECT_TRUE(Subjects().IsEmpty());
    // With no current row the name is empty and the subject number is 0.
    EXPECT_EQ(Subjects().GetName(), QString());
    EXPECT_EQ(Subjects().GetSubjectNumber(), 0);
}

TEST_F(SubjectsModuleTest, SortingReversingAndKeepingThePatient) {
    EXPECT_EQ(Subjects().Sort.column, 0);
    EXPECT_EQ(Subjects().Sort.direction, 0);
    Subjects().BuildList(-1, 0, false, false, {}, {});
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({5, 3, 2, 1}));  // descending at first: lower case sorts last
    // Choosing the column that is already sorted flips the direction, here from descending to
    // ascending.
    Subjects().BuildList(0, 0, false, false, {}, {});
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({1, 2, 3, 5}));
    EXPECT_EQ(Subjects().Sort.direction, 1);
    // Another column keeps the direction; NULL dates come first ascending.
    Subjects().BuildList(2, 0, false, false, {}, {});
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({5, 2, 1, 3}));
    // The same column again reverses it: 1990, 1980, 1975, then the NULL date last.
    Subjects().BuildList(2, 0, false, false, {}, {});
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({3, 1, 2, 5}));
    // A position outside the 26 columns means the family name.
    Subjects().BuildList(26, 0, false, false, {}, {});
    EXPECT_EQ(Subjects().Sort.column, 0);
    // The column changes from 2 to 0, so the descending direction is kept: evans, CLARK, BROWN,
    // ADAMS.
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({5, 3, 2, 1}));

    // The current patient stays current through a rebuild; one that is no
    // longer listed gives the first row.
    ASSERT_TRUE(Subjects().LocateSubject(kSite + 2));
    // Column 3 is a new sort, yet the rebuild keeps BROWN current.
    Subjects().BuildList(3, 0, false, false, {}, {});
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 2);
    // The PATIENT filter lists only ADAMS, so the current row falls back to the first one.
    Subjects().BuildList(-1, 0, false, false, QStringLiteral("PATIENT"), {});
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 1);
    // A patient who is not listed cannot be located, and a failed attempt leaves the current row
    // unchanged.
    EXPECT_FALSE(Subjects().LocateSubject(kSite + 2));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 1);
    EXPECT_TRUE(Subjects().ReopenAt(kSite + 1));

    // Finding by the beginning of a value, without regard to case.
    Subjects().BuildList(0, 0, false, false, {}, {});
    // Column 0 matches the start of the family name with case ignored: "ev" finds evans.
    EXPECT_TRUE(Subjects().FindSubject(0, QStringLiteral("ev")));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 5);
    EXPECT_TRUE(Subjects().FindSubject(1, QStringLiteral("Ma")));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 2);
    // Lower-case "x" finds the hospital code X3.
    EXPECT_TRUE(Subjects().FindSubject(3, QStringLiteral("x")));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 3);
    // On the date column the text is read as a date in the short format set in SetUp and compared
    // as a date.
    EXPECT_TRUE(Subjects().FindSubject(2, QStringLiteral("01/05/1980")));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 1);
    EXPECT_FALSE(Subjects().FindSubject(2, QStringLiteral("not a date")));
    // No family name starts with Q (that is ADAMS's initial), so the search fails and ADAMS stays
    // current.
    EXPECT_FALSE(Subjects().FindSubject(0, QStringLiteral("Q")));
    EXPECT_EQ(Subjects().GetSubjectNumber(), kSite + 1);
}

TEST_F(SubjectsModuleTest, QuestionsAboutTheCurrentPatient) {
    Subjects().BuildList(0, 0, false, false, {}, {});
    ASSERT_TRUE(Subjects().LocateSubject(kSite + 1));
    // The name is built as first name, initial and family name, with the stored case kept, as "ZOE
    // evans" shows.
    EXPECT_EQ(Subjects().GetName(), QStringLiteral("JOHN Q ADAMS"));
    EXPECT_EQ(DateTimeToQt(Subjects().GetDateOfBirth()).date(), QDate(1980, 5, 1));
    EXPECT_EQ(Subjects().GetHospitalCode(), QStringLiteral("H1"));
    EXPECT_EQ(Subjects().GetSex(), QStringLiteral("M"));
    EXPECT_EQ(Subjects().GetNormal(), 0);
    // CountTests returns the number of live tests and writes the time of the latest one into last.
    double last = 0;
    EXPECT_EQ(Subjects().CountTests(last), 1);  // the hidden test does not count
    EXPECT_EQ(DateTimeToQt(last), At(Today(), 9));
    ASSERT_TRUE(Subjects().LocateSubject(kSite + 5));
    EXPECT_EQ(Subjects().GetName(), QStringLiteral("ZOE evans"));

    // Deleting by the setting ("Hide" in the shipped file) hides the patient
    // with his tests; the list goes on at its first row.
    Subjects().DeleteCurrent();
    EXPECT_EQ(Listed(Subjects().TASUBJECTSGRID), Keys({1, 2, 3}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM TESTS WHERE TEST_NO = ?"), {kSite + 5}).toInt(), 1);
    QList<int32_t> numbers;
    // The numbers come out in the list's order, which here is ascending by family name.
    Subjects().ListSubjectNumbers(numbers);
    EXPECT_EQ(numbers, (QList<int32_t>{kSite + 1, kSite + 2, kSite + 3}));
    EXPECT_EQ(Subjects().SubjectNumbers().numbers, numbers);
    // With no filter in force, SubjectNumbers carries an empty subSelect.
    EXPECT_TRUE(Subjects().SubjectNumbers().subSelect.isEmpty());

}

// Each print setting is a string of 0/1 marks, one per field position; the marked fields of ADAMS
// are joined into one line.
TEST_F(SubjectsModuleTest, PrintLinesFollowTheSettings) {
    struct Case {
        const char* print;
        const char* line;
    };
    // Name parts are joined by spaces; the other fields follow as ", Label:value", with Normal
    // printed as NO for 0; marks past position 31, and empty values, add nothing.
    const Case cases[] = {
        {"111", "ADAMS JOHN Q"},
        {"0111100000", "JOHN Q, Date of birth:01/05/1980, Hospital number:H1"},
        {"1000010001", "ADAMS, Sex:M, Normal:NO"},
        // Empty values (street, telephone) print nothing; past 31 nothing.
        {"00000000000000000000000000000011111", ""},
        {"0000000010000000000000000000000", "Category:PATIENT"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.print);
        // Reconnect loads the new setting, so the list is built and ADAMS located again before
        // reading the line.
        Reconnect(QByteArray("Subject Field Print=") + c.print + "|SMN:0:40:0:0:0:0\r\n");
        Subjects().BuildList(0, 0, false, false, {}, {});
        ASSERT_TRUE(Subjects().LocateSubject(kSite + 1));
        EXPECT_EQ(Subjects().GetPrintLine(), QString::fromLatin1(c.line));
    }
    // The labels come from "Subject Field Names": a position without a label
    // prints nothing.
    Reconnect("Subject Field Print=0000000001|SMN:0:40:0:0:0:0\r\n"
             "Subject Field Names=A|B|C|D|E|F|G|H|I|SRN:0:30:0:0:0:0\r\n");
    Subjects().BuildList(0, 0, false, false, {}, {});
    ASSERT_TRUE(Subjects().LocateSubject(kSite + 2));
    EXPECT_EQ(Subjects().GetPrintLine(), QString());
}

TEST_F(SubjectsModuleTest, TheShippedFieldNamesLabelAllThirtyOnePositions) {
    // The shipped names, codes and print marks cover the same 31 fields.
    const TMODULELIST& shipped = registry_->DatabaseModule()->Parameters();
    // The shipped names, codes and print marks each count 31 entries.
    EXPECT_EQ(shipped.GetValueItems(QStringLiteral("Subject Field Names"))->Count(), 31);
    EXPECT_EQ(shipped.GetCurrentValue(QStringLiteral("Subject Field Codes")).size(), 31);
    EXPECT_EQ(shipped.GetCurrentValue(QStringLiteral("Subject Field Print")).size(), 31);
    Reconnect("Subject Field Print=1111111111111111111111111111111|SMN:0:40:0:0:0:0\r\n");
    TSUBJECTRECORD record;
    // Each position first gets "V" and its own index; the typed fields after this overwrite theirs
    // with real values.
    for (int i = 1; i <= 31; ++i) record.SetString(i, QStringLiteral("V%1").arg(i));
    record.SetDateTime(TSUBJECTRECORD::DateOfBirth, 29000);
    record.SetInteger(TSUBJECTRECORD::IsNormal, 1);
    record.SetDateTime(TSUBJECTRECORD::EnteredDate, 0);
    record.SetDateTime(TSUBJECTRECORD::LastUpdated, 0);
    record.SetInteger(TSUBJECTRECORD::AliasNumber, 0);
    record.SetInteger(TSUBJECTRECORD::Flags, 0);
    record.SetInteger(TSUBJECTRECORD::Deleted, 0);
    record.SetString(TSUBJECTRECORD::Sex, QStringLiteral("F"));
    const int32_t number = Subjects().SaveSubject(record, true);
    ASSERT_NE(number, 0);
    Subjects().BuildList(0, 0, false, false, {}, {});
    ASSERT_TRUE(Subjects().LocateSubject(number));
    // Print positions are not record indices: the initial prints V5 and the hospital number V4,
    // and the last six marked positions repeat street to telephone.
    EXPECT_EQ(Subjects().GetPrintLine(),
              QStringLiteral("V1 V2 V5, Date of birth:") + FormatShortDate(DateTimeToQt(29000).date()) +
                  QStringLiteral(", Hospital number:V4, Sex:F, Referring doctor:V14, Ethnic origin:V20, "
                                 "Category:V21, Normal:YES, Street:V7, Town:V8, County:V9, Post code:V10, "
                                 "Country:V11, Telephone:V12, OD acuity:V16, OD refraction:V25, OS acuity:V15, "
                                 "OS refraction:V24, Comment:V17, Eye color:V23, User field 1:V29, User field 2:V30, "
                                 "User field 3:V31, Street:V7, Town:V8, County:V9, Post code:V10, Country:V11, "
                                 "Telephone:V12"));
}

TEST_F(SubjectsModuleTest, SavingNewExistingAndOlderPatients) {
    // A new patient: the number and dates from NEWSUBJECT, every field written.
    TSUBJECTRECORD record;
    record.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("FRY"));
    record.SetString(TSUBJECTRECORD::Comment, QStringLiteral("mixed Case comment"));
    record.SetDateTime(TSUBJECTRECORD::DateOfBirth, DateTimeFromQt(QDateTime(QDate(2001, 1, 2), QTime(0, 0))));
    // true skips the check against the stored row's last change, so the new row is written without
    // a question.
    const int32_t number = Subjects().SaveSubject(record, true);
    ASSERT_GT(number, 0);
    // The new number has 1 in the bits above the twentieth.
    EXPECT_EQ(number >> 20, 1);
    EXPECT_EQ(record.GetInteger(TSUBJECTRECORD::RecordNumber), number);
    EXPECT_GT(record.GetDateTime(TSUBJECTRECORD::EnteredDate), 0);
    // A new row gets an entry moment, and its last change is set to the same value.
    EXPECT_EQ(record.GetString(TSUBJECTRECORD::LastUpdated), record.GetString(TSUBJECTRECORD::EnteredDate));
    ASSERT_TRUE(Subjects().OpenSubject(number, false));
    TSUBJECTRECORD read;
    ASSERT_TRUE(Subjects().CopyToRecord(read));
    // The four integer fields are compared as integers and every other index up to 31 as text, so
    // all fields must survive the round trip.
    for (int i = 0; i <= 31; ++i) {
        SCOPED_TRACE(i);
        if (i == TSUBJECTRECORD::Deleted || i == TSUBJECTRECORD::Flags || i == TSUBJECTRECORD::AliasNumber ||
            i == TSUBJECTRECORD::IsNormal)
            EXPECT_EQ(read.GetInteger(i), record.GetInteger(i));
        else
            EXPECT_EQ(read.GetString(i), record.GetString(i));
    }

    // The stored row changed no earlier than the incoming record: the
    // question; No keeps the row, Cancel gives 0, Yes writes.
    record.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("OLDER"));
    QString question;
    // The stored row's last change equals the record's, so the save asks before writing.
    AnswerNextBox(QStringLiteral("No"), &question);
    // No still returns the number but leaves the stored row as it was.
    EXPECT_EQ(Subjects().SaveSubject(record, false), number);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Subject record being added to the database is not the most")));
    AnswerNextBox(QStringLiteral("Cancel"));
    // Cancel returns 0, and FRY is still stored.
    EXPECT_EQ(Subjects().SaveSubject(record, false), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).toString(),
              QStringLiteral("FRY"));
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_EQ(Subjects().SaveSubject(record, false), number);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).toString(),
              QStringLiteral("OLDER"));
    // A newer record, or the date check skipped, writes without asking.
    record.SetDateTime(TSUBJECTRECORD::LastUpdated, 60000);
    record.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("NEWER"));
    // A later LastUpdated than the stored one writes without a question; no box is answered here.
    EXPECT_EQ(Subjects().SaveSubject(record, false), number);
    record.SetDateTime(TSUBJECTRECORD::LastUpdated, 1);
    // An older moment with the check skipped also writes without a question.
    EXPECT_EQ(Subjects().SaveSubject(record, true), number);
    // A number that names no row (an imported patient) is kept; an entry
    // moment it does not bring stays unknown (it tells stations the
    // patient, and is never made up), and so does a moment of its last
    // change, as a copy of its database keeps it (any record of him that
    // tells when it was changed is newer).
    TSUBJECTRECORD stranger;
    stranger.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 999);
    // An unknown number is kept as the new row's number, and no dates are invented for it.
    EXPECT_EQ(Subjects().SaveSubject(stranger, false), kSite + 999);
    EXPECT_EQ(stranger.GetDateTime(TSUBJECTRECORD::EnteredDate), 0);
    EXPECT_EQ(stranger.GetDateTime(TSUBJECTRECORD::LastUpdated), 0);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT ENTERED_DATE FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 999}).isNull());
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT LAST_UPDATED FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 999}).isNull());
}

TEST_F(SubjectsModuleTest, ASaveThatFailsLeavesNoRowBehind) {
    // The row count before the save lets the test prove that a failed save adds nothing.
    const int before = Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt();
    // Damaged fields: a name longer than its column, a date outside the
    // calendar, a number past 32 bits.
    TSUBJECTRECORD record;
    record.SetString(TSUBJECTRECORD::FamilyName, QString(500, QLatin1Char('N')));
    // An unreadable date given as text, which a later save stores as NULL.
    record.SetString(TSUBJECTRECORD::DateOfBirth, QStringLiteral("1e300"));
    // An alias number too large for 32 bits, which a later save stores as 0.
    record.SetString(TSUBJECTRECORD::AliasNumber, QStringLiteral("99999999999"));
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // The long name makes the save fail: 0 is returned and a message box reports it.
    EXPECT_EQ(Subjects().SaveSubject(record, true), 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save the Subject record, "))) << text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(), before);
    // The same record with a fitting name is stored, the bad date as none.
    record.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("FIT"));
    const int32_t number = Subjects().SaveSubject(record, true);
    ASSERT_NE(number, 0);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT DOB FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).isNull());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ALIAS_NO FROM SUBJECTS WHERE SUBJECT_NO = ?"), {number}).toInt(), 0);

    // Writing without an open row: read-only.
    Subjects().TASUBJECTS.Close();
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_FALSE(Subjects().WriteSubjectFields(record));
    EXPECT_EQ(text, QStringLiteral("Subject database is read-only"));
    TSUBJECTRECORD none;
    EXPECT_FALSE(Subjects().CopyToRecord(none));
    EXPECT_FALSE(Subjects().OpenSubject(kSite + 12345, true));
}

TEST_F(SubjectsModuleTest, PatientRecordsInTransferFiles) {
    ASSERT_TRUE(Subjects().OpenSubject(kSite + 1, false));
    TSUBJECTRECORD record;
    ASSERT_TRUE(Subjects().CopyToRecord(record));
    const QString first = folder_.File(QStringLiteral("FIRST.EXP"));
    {
        TRECORDSTREAM stream(first, QIODevice::WriteOnly | QIODevice::Truncate);
        // The real record is written first, then three hand-built subject records of versions 1, 3
        // and 2.
        Subjects().WriteToStream(record, stream);
        // Versions 1 and 3 of the same record follow.
        stream.BeginWriteRecord(TSUBJECTRECORD::kType, 1, 0);
        // The second text lands in the family name field, as the reads below check.
        StreamWriteTextList(stream, QStringList{QStringLiteral("7"), QStringLiteral("OLD")});
        stream.EndWriteRecord();
        stream.BeginWriteRecord(TSUBJECTRECORD::kType, 3, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("8"), QStringLiteral("FUTURE")});
        stream.EndWriteRecord();
        stream.BeginWriteRecord(TSUBJECTRECORD::kType, 2, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("9"), QStringLiteral("LAST")});
        stream.EndWriteRecord();
    }
    const QByteArray bytes = FileBytes(first);
    // The file starts with a four-byte header, then version 2 at byte 4 and tag 0 at byte 8.
    EXPECT_EQ(bytes.mid(0, 4), QByteArray("TMX\x30", 4));
    EXPECT_EQ(bytes.at(4), 2);  // version 2, tag 0
    EXPECT_EQ(bytes.at(8), 0);

    TSUBJECTRECORD back;
    const QString second = folder_.File(QStringLiteral("SECOND.EXP"));
    {
        TRECORDSTREAM in(first, QIODevice::ReadOnly);
        // The first record read back must match the one written, field for field.
        ASSERT_TRUE(Subjects().ReadFromStream(back, in));
        EXPECT_EQ(back.ToStringList(), record.ToStringList());
        TSUBJECTRECORD old;
        EXPECT_TRUE(Subjects().ReadFromStream(old, in));
        EXPECT_EQ(old.GetString(TSUBJECTRECORD::FamilyName), QStringLiteral("OLD"));
        TSUBJECTRECORD future;
        // A version-3 record is refused and its fields are not taken, yet the stream moves past
        // it, so the version-2 record after it still reads.
        EXPECT_FALSE(Subjects().ReadFromStream(future, in));
        EXPECT_NE(future.GetString(TSUBJECTRECORD::FamilyName), QStringLiteral("FUTURE"));
        TSUBJECTRECORD last;
        EXPECT_TRUE(Subjects().ReadFromStream(last, in));
        EXPECT_EQ(last.GetString(TSUBJECTRECORD::FamilyName), QStringLiteral("LAST"));
    }
    // Stored again under its own number and written out: the same bytes.
    back.SetDateTime(TSUBJECTRECORD::LastUpdated, 46300);
    // Both copies get the same LastUpdated, so the written files can be compared byte for byte.
    record.SetDateTime(TSUBJECTRECORD::LastUpdated, 46300);
    // Saved under its own number, the read-back record must replace subject 1 and not add a new
    // row.
    ASSERT_EQ(Subjects().SaveSubject(back, false), kSite + 1);
    ASSERT_TRUE(Subjects().OpenSubject(kSite + 1, false));
    TSUBJECTRECORD again;
    ASSERT_TRUE(Subjects().CopyToRecord(again));
    {
        TRECORDSTREAM stream(second, QIODevice::WriteOnly | QIODevice::Truncate);
        Subjects().WriteToStream(again, stream);
        TRECORDSTREAM check(folder_.File(QStringLiteral("CHECK.EXP")), QIODevice::WriteOnly | QIODevice::Truncate);
        Subjects().WriteToStream(record, check);
    }
    // Equal bytes show that save, reopen and copy keep every field of the record.
    EXPECT_EQ(FileBytes(second), FileBytes(folder_.File(QStringLiteral("CHECK.EXP"))));
}
