// The tests' data module on a real database: the conditions of the list
// (with the protocol columns of a LEFT JOIN and number sets of any size),
// saves with both files, refused orphans and test records in transfer files.
#include "data_fixture.h"

#include "core/database_records.h"
#include "core/date_format.h"
#include "core/record_stream.h"
#include "database/protocol_module.h"
#include "database/raw_deflate.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"

namespace {
// Builds a deterministic byte pattern, so two calls with the same size and seed give equal data to
// compare against. Each byte is (i * seed + i / 7) % 253, so it stays within 0..252; for seed 3
// and i = 7 it is (21 + 1) % 253 = 22.
QByteArray TestFile(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(char((i * seed + i / 7) % 253));
    return data;
}
// Truncate matters when a smaller file replaces a larger one, as "OLDER" replaces "NEW" later: no
// old bytes may stay behind. A failed ASSERT_TRUE here only returns from this helper, so the test
// goes on to its next check.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}
}  // namespace

class TestsModuleTest : public DataModuleTest {
protected:
    // Test 5 names protocol 99, which has no row, and test 6 is hidden. This gives the list a row
    // that the LEFT JOIN can only fill with empty protocol columns, and a row that only the
    // deleted filter shows. Tests 2 and 4 are the only normals. The dates run from four days ago
    // (test 1) to today (tests 5 and 6).
    void SetUp() override {
        DataModuleTest::SetUp();
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"COMPATIBILITY_CODE", 7},
                        {"DESCRIPTION", "FLASH"}});
        AddProtocol(2, {{"METHOD_MODULE", "ERGTEST"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"COMPATIBILITY_CODE", 8}});
        AddProtocol(3, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"COMPATIBILITY_CODE", 7}});
        const QDate today = Today();
        AddTest(1, 1, 1, At(today.addDays(-4)), {{"COMMENT", "FIRST"}});
        AddTest(2, 1, 2, At(today.addDays(-3)), {{"NORMAL", 1}});
        AddTest(3, 1, 3, At(today.addDays(-2)));
        AddTest(4, 2, 1, At(today.addDays(-1)), {{"NORMAL", 1}});
        AddTest(5, 2, 99, At(today));  // its protocol row is gone
        AddTest(6, 1, 1, At(today), {{"DELETED", 1}});
    }

    // A test of patient 1 with protocol 1, with its two files.
    TTESTRECORD NewRecord(const QByteArray& test, const QByteArray& report) {
        // The protocol number and method go into the test record through the protocol record's
        // field indices. TestFlags starts at 2; a save that deflates adds 1, as the saving test
        // expects.
        TTESTRECORD record;
        record.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 1);
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 1);
        record.SetDateTime(TTESTRECORD::TestDate, 46100.25);
        record.SetString(TTESTRECORD::Technician, QStringLiteral("DR WHO"));
        record.SetString(TTESTRECORD::Comment, QStringLiteral("Left eye: fine"));
        record.SetInteger(TTESTRECORD::TestFlags, 2);
        record.SetInteger(TTESTRECORD::FromNormal, 1);
        record.SetInteger(TTESTRECORD::TestDeleted, 0);
        WriteFile(record.GetTempFile(kTestDataSlot), test);
        // A null array skips the report file, but QByteArray("") is not null. So an empty report
        // file is still written and has to come back empty.
        if (!report.isNull()) WriteFile(record.GetTempFile(kReportFileSlot), report);
        return record;
    }
    // The table name is joined into the SQL text as is, so only literal table names are passed.
    int Count(const char* table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    TDMTests& Tests() { return base_->Tests(); }
};

TEST_F(TestsModuleTest, TheListsConditions) {
    TNumberSet none;
    TNumberSet two;
    // One set serves both set cases. kSite + 3 has a protocol row but no patient row, so the
    // patient case finds only patient 2's tests 4 and 5, and the protocol case finds tests 2 and
    // 3.
    two.numbers = {kSite + 2, kSite + 3};
    struct Case {
        const char* what;
        int32_t deleted;
        int32_t subject;
        int32_t protocol;
        int32_t normals;
        QStringList methods;
        QStringList stimuli;
        const TNumberSet* subjects;
        const TNumberSet* protocols;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {"all live tests, the one without protocol first", 0, 0, 0, 0, {}, {}, nullptr, nullptr,
         Keys({5, 2, 1, 3, 4})},
        {"hidden ones", 1, 0, 0, 0, {}, {}, nullptr, nullptr, Keys({6})},
        {"one patient", 0, kSite + 1, 0, 0, {}, {}, nullptr, nullptr, Keys({2, 1, 3})},
        {"one patient and protocol", 0, kSite + 1, kSite + 1, 0, {}, {}, nullptr, nullptr, Keys({1})},
        {"normals only", 0, 0, 0, 1, {}, {}, nullptr, nullptr, Keys({2, 4})},
        {"a given empty set beats the single number", 0, kSite + 1, 0, 0, {}, {}, &none, nullptr,
         Keys({5, 2, 1, 3, 4})},
        {"a set of patients", 0, 0, 0, 0, {}, {}, &two, nullptr, Keys({5, 4})},
        {"a set of protocols", 0, 0, 0, 0, {}, {}, nullptr, &two, Keys({2, 3})},
        {"excluded methods, and no test without its protocol", 0, 0, 0, 0, {"ERGTEST"}, {}, nullptr, nullptr,
         Keys({1, 3, 4})},
        {"excluded stimulators", 0, 0, 0, 0, {}, {"VSGPATTERN"}, nullptr, nullptr, Keys({1, 4})},
    };
    // The sort is set once, and every expected order is read under it.
    Tests().Sort = {1, 0};
    for (const Case& c : cases) {
        // Names the case in any failure inside this pass of the loop.
        SCOPED_TRACE(c.what);
        // The excluded-stimulator case leaves 1 and 4. VSGPATTERN removes tests 2 and 3 through
        // their protocols, and test 5 goes too, because its empty joined columns cannot pass the
        // exclusion.
        Tests().BuildList(-1, c.deleted, c.subject, c.protocol, c.normals, c.methods, c.stimuli, c.subjects,
                          c.protocols, false);
        EXPECT_EQ(Listed(Tests().TATestGrid), c.expected);
    }
}

TEST_F(TestsModuleTest, OrderCompatibleTestsAndNumberSetsPastTheInLimit) {
    // The screen's start: the newest first.
    Tests().Sort = {0, -1};
    // The first argument names the sort column, and the last argument is true here. Calling again
    // with the same column reverses the order, as the second call below shows.
    Tests().BuildList(6, 0, kSite + 1, 0, 0, {}, {}, nullptr, nullptr, true);
    EXPECT_EQ(Listed(Tests().TATestGrid), Keys({3, 2, 1}));
    ASSERT_TRUE(Tests().LocateTest(kSite + 1));
    EXPECT_EQ(Tests().CurrentProtocolNumber(), kSite + 1);
    EXPECT_EQ(Tests().CurrentSubjectNumber(), kSite + 1);
    EXPECT_EQ(Tests().CurrentCompatibilityCode(), 7);
    TMODULELIST compatible;
    // The current test has compatibility code 7. Patient 1's tests with code 7 are test 3
    // (protocol 3) and test 1 itself, newer first. Test 2 is left out because its protocol has
    // code 8.
    EXPECT_EQ(Tests().ListCompatibleTests(compatible), 2);
    EXPECT_EQ(compatible.Objects(0), kSite + 3);
    EXPECT_EQ(compatible.Objects(1), kSite + 1);
    EXPECT_EQ(compatible.Strings(1), FormatShortDate(Today().addDays(-4)));
    // The same column again: oldest first, the current test kept.
    Tests().BuildList(6, 0, kSite + 1, 0, 0, {}, {}, nullptr, nullptr, true);
    EXPECT_EQ(Tests().CurrentTestNumber(), kSite + 1);
    EXPECT_EQ(Listed(Tests().TATestGrid), Keys({1, 2, 3}));
    EXPECT_EQ(Tests().CountRows(), 3);
    // Deleting by the setting ("Hide" in the shipped file).
    ASSERT_TRUE(Tests().LocateTest(kSite + 2));
    // The row is not removed: DELETED becomes 1 and the list drops it, as the next two checks
    // show.
    Tests().DeleteCurrent();
    EXPECT_EQ(Listed(Tests().TATestGrid), Keys({1, 3}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM TESTS WHERE TEST_NO = ?"), {kSite + 2}).toInt(), 1);
    // Patient 2 with protocol 1 lists only test 4, so its one compatible test is itself.
    Tests().BuildList(-1, 0, kSite + 2, kSite + 1, 0, {}, {}, nullptr, nullptr, false);
    EXPECT_EQ(Tests().ListCompatibleTests(compatible), 1);
    // A patient without tests lists nothing. The result, and the list filled by the call before,
    // both come back empty.
    Tests().BuildList(-1, 0, kSite + 9, 0, 0, {}, {}, nullptr, nullptr, false);
    EXPECT_EQ(Tests().ListCompatibleTests(compatible), 0);
    EXPECT_EQ(compatible.Count(), 0);

    // 1600 more patients of one category, each with a test: the patient list
    // hands the test list its own query instead of 1600 numbers.
    ASSERT_TRUE(base_->Database().transaction());
    // The block inserts 1600 patients of category BULK, each with one test of protocol 1048577, in
    // one statement inside the transaction.
    QSqlQuery fill(base_->Database());
    ASSERT_TRUE(fill.exec(QStringLiteral(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1600) DO BEGIN "
        "INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, CATEGORY, DELETED) VALUES (2097152 + :I, 'MANY', 'BULK', 0); "
        "INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, DELETED) VALUES (2097152 + :I, 2097152 + :I, 1048577, 0); "
        "I = I + 1; END END")))
        << fill.lastError().text().toStdString();
    // Releases the statement before the transaction is committed.
    fill.finish();
    ASSERT_TRUE(base_->Database().commit());
    base_->Subjects().BuildList(0, 0, false, false, QStringLiteral("BULK"), {});
    // With this many patients the set carries a sub-select instead of numbers, and the checks
    // below confirm it.
    const TNumberSet many = base_->Subjects().SubjectNumbers();
    EXPECT_TRUE(many.numbers.isEmpty());
    EXPECT_FALSE(many.subSelect.isEmpty());
    Tests().BuildList(-1, 0, 0, 0, 0, {}, {}, &many, nullptr, false);
    EXPECT_EQ(Tests().CountRows(), 1600);
    // A plain list of 1601 numbers works as well.
    TNumberSet listed;
    base_->Subjects().ListSubjectNumbers(listed.numbers);
    // The 1601 numbers match 1602 tests: the 1600 bulk tests plus patient 2's tests 4 and 5. Test
    // 5 counts although its protocol row is missing.
    listed.numbers << kSite + 2;
    ASSERT_EQ(listed.numbers.size(), 1601);
    Tests().BuildList(-1, 0, 0, 0, 0, {}, {}, &listed, nullptr, false);
    EXPECT_EQ(Tests().CountRows(), 1602);
}

TEST_F(TestsModuleTest, SavingWritesRowAndBothFilesTogether) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        // Switches whether the next saves deflate the stored files; each pass runs the whole save
        // and read once.
        Compress(compress);
        const QByteArray test = TestFile(80000, 3);
        // The report is empty: the flag still says the test file is deflated.
        TTESTRECORD record = NewRecord(test, QByteArray(""));
        // A record without a test number gets a new one, above every number SetUp used. The record
        // is updated with that number, so the later save of the same record updates the row.
        const int32_t number = Tests().SaveTest(record, true);
        ASSERT_GT(number, kSite + 6);
        EXPECT_EQ(record.GetInteger(TTESTRECORD::TestRecordNumber), number);
        EXPECT_EQ(record.GetInteger(TTESTRECORD::TestFlags), compress ? 3 : 2);
        const QByteArray blob =
            Scalar(QStringLiteral("SELECT TEST_DATA FROM TESTS WHERE TEST_NO = ?"), {number}).toByteArray();
        // Uncompressed, the column holds the test file byte for byte; compressed, it holds raw
        // deflate data that inflates to it.
        EXPECT_EQ(compress ? RawInflate(blob) : blob, test);

        TTESTRECORD read;
        ASSERT_TRUE(base_->ReadTestWithProtocol(number, read));
        EXPECT_EQ(FileBytes(read.GetTempFile(kTestDataSlot)), test);
        EXPECT_EQ(FileBytes(read.GetTempFile(kReportFileSlot)), QByteArray());
        // Fields 17 to 25 must read back as they were saved.
        for (int i : {17, 18, 19, 20, 21, 22, 23, 24, 25}) EXPECT_EQ(read.GetString(i), record.GetString(i)) << i;
        // The description was never set on the saved record. It comes from protocol 1's row,
        // joined in by the read.
        EXPECT_EQ(read.GetString(TPROTOCOLRECORD::Description), QStringLiteral("FLASH"));

        // Now with a report: both files come back.
        const QByteArray report = TestFile(5000, 11);
        WriteFile(record.GetTempFile(kReportFileSlot), report);
        // The record now holds its number, so this save updates that row and returns the same
        // number.
        ASSERT_EQ(Tests().SaveTest(record, true), number);
        TTESTRECORD again;
        ASSERT_TRUE(Tests().OpenTest(number, false));
        ASSERT_TRUE(Tests().CopyToRecord(again));
        EXPECT_EQ(FileBytes(again.GetTempFile(kTestDataSlot)), test);
        EXPECT_EQ(FileBytes(again.GetTempFile(kReportFileSlot)), report);
        // Each pass removes the temporary files of all three records it made.
        for (TTESTRECORD* r : {&record, &read, &again}) r->DeleteTempFiles();
    }
}

TEST_F(TestsModuleTest, OrphansOlderRecordsAndFailedSavesWriteNothing) {
    // Every refused case must leave this count as it is.
    const int tests = Count("TESTS");
    struct Case {
        const char* what;
        int32_t number;
        int32_t subject;
        int32_t protocol;
        const char* message;
    };
    const Case cases[] = {
        {"a new test of a missing patient", 0, kSite + 77, kSite + 1, "Subject"},
        {"a new test of a missing protocol", 0, kSite + 1, kSite + 77, "Protocol"},
        {"an existing test moved to a missing patient", kSite + 1, kSite + 77, kSite + 1, "Subject"},
        {"a test without any fields of its own", 0, 0, 0, "Subject"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTESTRECORD record = NewRecord("T", "R");
        record.SetInteger(TTESTRECORD::TestRecordNumber, c.number);
        record.SetInteger(TTESTRECORD::SubjectRecordNumber, c.subject);
        record.SetInteger(TPROTOCOLRECORD::RecordNumber, c.protocol);
        QString text;
        AnswerNextBox(QStringLiteral("Ok"), &text);
        // A refused save returns 0 and shows one box, whose text AnswerNextBox captures when it
        // presses Ok.
        EXPECT_EQ(Tests().SaveTest(record, true), 0);
        // A test recorded here for a patient that is not there any more:
        // the patient it was recorded for was deleted for good meanwhile.
        const QString deleted =
            c.subject != 0 && QLatin1String(c.message) == QLatin1String("Subject")
                ? QStringLiteral(": patient %1 has been deleted for good").arg(RecordNumberText(c.subject))
                : QString();
        EXPECT_EQ(text, QString::fromLatin1(c.message) +
                            QStringLiteral(" record referenced by test being added not found in database, "
                                           "ignoring current record") +
                            deleted);
        EXPECT_EQ(Count("TESTS"), tests);
        record.DeleteTempFiles();
    }
    // The refused move leaves test 1 with its own patient.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT SUBJECT_NO FROM TESTS WHERE TEST_NO = ?"), {kSite + 1}).toInt(), kSite + 1);

    // A test recorded for a patient hidden meanwhile is stored hidden with
    // him, and the operator is told where it is.
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET DELETED = 1 WHERE SUBJECT_NO = ?"), {kSite + 2});
    TTESTRECORD hidden = NewRecord("H", "");
    hidden.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 2);
    QString told;
    AnswerNextBox(QStringLiteral("Ok"), &told);
    const int32_t stored = Tests().SaveTest(hidden, true);
    EXPECT_GT(stored, 0);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Another station has hidden patient %1: this test is stored hidden")
                                    .arg(RecordNumberText(kSite + 2))))
        << told.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DELETED FROM TESTS WHERE TEST_NO = ?"), {stored}).toInt(), 1);
    // Removes the hidden test directly, so the row count is back to the starting count.
    Run(base_->Database(), QStringLiteral("DELETE FROM TESTS WHERE TEST_NO = ?"), {stored});
    EXPECT_EQ(Count("TESTS"), tests);
    hidden.DeleteTempFiles();

    // An older import asks; No keeps the stored test.
    TTESTRECORD record = NewRecord("NEW", "");
    const int32_t number = Tests().SaveTest(record, true);
    ASSERT_NE(number, 0);
    // Changes the test file on disk without touching the record's fields, so the stored row can
    // show which save won.
    WriteFile(record.GetTempFile(kTestDataSlot), "OLDER");
    QString question;
    AnswerNextBox(QStringLiteral("No"), &question);
    // A second argument of false makes the save ask before replacing a stored test. No keeps the
    // row and still returns its number.
    EXPECT_EQ(Tests().SaveTest(record, false), number);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Test record being added")));
    // The stored data is inflated here because this test never turns compression off.
    EXPECT_EQ(RawInflate(Scalar(QStringLiteral("SELECT TEST_DATA FROM TESTS WHERE TEST_NO = ?"), {number})
                             .toByteArray()),
              QByteArray("NEW"));
    // A comment longer than its column: refused whole, the old files stay.
    record.SetString(TTESTRECORD::Comment, QString(400, QLatin1Char('C')));
    QString text;
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // The over-long comment fails the whole save. The row's stored file still inflates to "NEW",
    // so the file columns were not written either.
    EXPECT_EQ(Tests().SaveTest(record, true), 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save the Test record, "))) << text.toStdString();
    EXPECT_EQ(RawInflate(Scalar(QStringLiteral("SELECT TEST_DATA FROM TESTS WHERE TEST_NO = ?"), {number})
                             .toByteArray()),
              QByteArray("NEW"));
    record.DeleteTempFiles();
    // Writing without an open row; deleting by number.
    Tests().TATest.Close();
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_FALSE(Tests().WriteTestFields(record));
    EXPECT_EQ(text, QStringLiteral("Test database is read-only"));
    // Deleting by number needs no open row; afterwards OpenTest can no longer open the test.
    EXPECT_TRUE(Tests().CallDeleteTest(number, -1));
    EXPECT_FALSE(Tests().OpenTest(number, false));
    // Without a connection, deleting by number fails.
    base_->SetConnected(false);
    EXPECT_FALSE(Tests().CallDeleteTest(kSite + 1, -1));
}

TEST_F(TestsModuleTest, TestRecordsInTransferFiles) {
    const QByteArray test = TestFile(40000, 5);
    const QByteArray report = TestFile(3000, 9);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        TTESTRECORD record = NewRecord(test, report);
        const int32_t number = Tests().SaveTest(record, true);
        ASSERT_NE(number, 0);
        const QString first = folder_.File(QStringLiteral("T1.EXP"));
        {
            TRECORDSTREAM stream(first, QIODevice::WriteOnly | QIODevice::Truncate);
            EXPECT_TRUE(Tests().ExportRecord(record, stream));
        }
        const QByteArray bytes = FileBytes(first);
        // The record starts with "TMX" and the byte 0x40, the 64 that the transfer tests read as a
        // test record's type.
        EXPECT_EQ(bytes.mid(0, 4), QByteArray("TMX\x40", 4));
        // Byte 8 holds the record's tag, which is 1 when the embedded files are deflated.
        EXPECT_EQ(bytes.at(8), compress ? 1 : 0);
        // Only an uncompressed export holds the files' bytes unchanged.
        EXPECT_EQ(bytes.contains(test), !compress);
        EXPECT_EQ(bytes.contains(report), !compress);

        TTESTRECORD back;
        {
            TRECORDSTREAM in(first, QIODevice::ReadOnly);
            ASSERT_TRUE(Tests().ImportRecord(back, in));
        }
        EXPECT_EQ(back.ToStringList(), record.ToStringList());
        EXPECT_EQ(FileBytes(back.GetTempFile(kTestDataSlot)), test);
        EXPECT_EQ(FileBytes(back.GetTempFile(kReportFileSlot)), report);
        // Saving the imported record updates the same row, because it carries the exported test
        // number.
        ASSERT_EQ(Tests().SaveTest(back, true), number);
        TTESTRECORD again;
        ASSERT_TRUE(Tests().OpenTest(number, false));
        ASSERT_TRUE(Tests().CopyToRecord(again));
        // The export carries the test fields as they were sent; the read-back
        // record holds them as stored.
        const QString second = folder_.File(QStringLiteral("T2.EXP"));
        for (int i = 0; i <= 16; ++i) again.SetString(i, record.GetString(i));
        {
            TRECORDSTREAM stream(second, QIODevice::WriteOnly | QIODevice::Truncate);
            Tests().ExportRecord(again, stream);
        }
        // The second export must match the first byte for byte.
        EXPECT_EQ(FileBytes(second), bytes);
        for (TTESTRECORD* r : {&record, &back, &again}) r->DeleteTempFiles();
    }
    // Another version is passed over.
    const QString other = folder_.File(QStringLiteral("T3.EXP"));
    {
        TRECORDSTREAM stream(other, QIODevice::WriteOnly | QIODevice::Truncate);
        // A test record written with version 5, where version 1 is what the other tests write.
        stream.BeginWriteRecord(TTESTRECORD::kType, 5, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("0")});
        stream.EndWriteRecord();
    }
    TRECORDSTREAM in(other, QIODevice::ReadOnly);
    TTESTRECORD skipped;
    EXPECT_FALSE(Tests().ImportRecord(skipped, in));
    // The refused record is read past in full: the stream ends up at the end of the file.
    EXPECT_EQ(in.pos(), in.size());
}
