// The protocols' data module on a real database: the conditions of the
// list, saves with the protocol data file, and protocol records in transfer
// files.
#include "data_fixture.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "database/protocol_module.h"
#include "database/raw_deflate.h"

namespace {
// Builds a deterministic byte pattern of the given length, each byte being (i * 31) mod 251, so
// that a file can be compared byte for byte after a round trip; for example i = 9 gives 279 mod
// 251 = 28.
QByteArray ProtocolFile(int size) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(char((i * 31) % 251));
    return data;
}
}  // namespace

// Every test starts from the same rows: six protocols, two subjects and five tests, with the sort
// reset so that each list's order is predictable.
class ProtocolModuleTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Protocols 1, 3 and 6 share compatibility codes with one another (111, 111 and 0) so that
        // the compatible filters have more than one row to choose among.
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"CATEGORY", "VEP"},
                        {"COMPATIBILITY_CODE", 111}, {"TOTAL_CHANNELS", 2}, {"DESCRIPTION", "FLASH VEP"}});
        AddProtocol(2, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "VSGPATTERN"}, {"CATEGORY", "VEP"},
                        {"COMPATIBILITY_CODE", 222}, {"PROTOCOL_FLAGS", 1}});
        // Protocols 3 and 4 carry flags 2 and 16 and drop out of any list built without its hidden
        // argument, while protocol 2's flag 1 keeps it listed.
        AddProtocol(3, {{"METHOD_MODULE", "ERGTEST"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"CATEGORY", "ERG"},
                        {"COMPATIBILITY_CODE", 111}, {"PROTOCOL_FLAGS", 2}});
        AddProtocol(4, {{"METHOD_MODULE", "EOGTEST"}, {"STIMULUS_MODULE", "EOGLEDS"}, {"CATEGORY", "EOG"},
                        {"COMPATIBILITY_CODE", 333}, {"PROTOCOL_FLAGS", 16}});
        // Protocol 5 is the only deleted row and is the only one a list of deleted protocols
        // shows.
        AddProtocol(5, {{"METHOD_MODULE", "VEPERG"}, {"DELETED", 1}});
        AddProtocol(6, {{"METHOD_MODULE", "VEPERG"}, {"STIMULUS_MODULE", "GLINTROVER"}, {"CATEGORY", "RESEARCH"},
                        {"COMPATIBILITY_CODE", 0}});
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
        // The tests are AddTest(number, subject, protocol, time): subject 1 has two live tests of
        // protocol 1 and a deleted one of protocol 2, and subject 2 has one test each of protocols
        // 1 and 6.
        AddTest(1, 1, 1, At(Today().addDays(-5)));
        AddTest(2, 1, 1, At(Today().addDays(-2)));
        AddTest(3, 1, 2, At(Today()), {{"DELETED", 1}});
        AddTest(4, 2, 1, At(Today()));
        AddTest(5, 2, 6, At(Today()));
        Protocols().Sort = {1, 0};
    }

    // A new protocol record with its protocol data file.
    TPROTOCOLRECORD NewRecord(const QByteArray& data) {
        TPROTOCOLRECORD record;
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("GLINTROVER"));
        // Slot 4 is set by its number because the record type exposes no named constant for it;
        // the round-trip tests compare it like every other field.
        record.SetString(4, QStringLiteral("EXTOUTTRIG"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("PATTERN REVERSAL"));
        record.SetInteger(TPROTOCOLRECORD::CompatibilityNumber, -123456789);
        record.SetInteger(TPROTOCOLRECORD::Flags, 4);
        record.SetString(TPROTOCOLRECORD::Category, QStringLiteral("VEP"));
        record.SetInteger(TPROTOCOLRECORD::Deleted, 0);
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 4);
        // The record's data file is written through its temporary file path, so callers must
        // delete it with DeleteTempFiles once they are done.
        const QString file = record.GetTempFile(kProtocolDataSlot);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return record;
    }

    TDMProtocol& Protocols() { return base_->Protocols(); }
};

TEST_F(ProtocolModuleTest, TheListsConditions) {
    struct Case {
        const char* what;
        int32_t deleted;
        QString filter;
        QString category;
        QStringList methods;
        QStringList stimuli;
        bool hidden;
        QList<qint64> expected;
        bool filtered;
    };
    // The cases run in order against the same module, and the last one depends on the one before
    // it leaving the list empty.
    const Case cases[] = {
        {"the flag list and DELETED", 0, {}, {}, {}, {}, false, Keys({1, 2, 6}), false},
        {"hidden too", 0, {}, {}, {}, {}, true, Keys({4, 3, 1, 2, 6}), false},
        {"deleted ones", 1, {}, {}, {}, {}, true, Keys({5}), false},
        {"without excluded methods", 0, {}, {}, {"VEPERG", "NONE"}, {}, true, Keys({4, 3}), false},
        {"without excluded stimulators", 0, {}, {}, {}, {"GLINTROVER"}, true, Keys({4, 2}), false},
        {"a test method's protocols", 0, QStringLiteral("VEPERG"), {}, {"VEPERG"}, {}, false, Keys({1, 2, 6}), true},
        {"a stimulator's protocols", 0, QStringLiteral("GLINTROVER"), {}, {}, {}, true, Keys({3, 1, 6}), true},
        {"an unknown module filters nothing", 0, QStringLiteral("NOSUCH"), {}, {"VEPERG"}, {}, false,
         Keys({1, 2, 6}), false},
        {"a category", 0, {}, QStringLiteral("ERG"), {}, {}, true, Keys({3}), true},
        {"an unknown category", 0, {}, QStringLiteral("NONE"), {}, {}, true, {}, true},
        // The list is empty now: compatible with code 0.
        {"compatible on an empty list", 0, QStringLiteral("compatible protocols"), {}, {}, {}, true, Keys({6}), true},
    };
    // ListFiltered is checked together with the rows: a filter naming an unknown module leaves it
    // false, while a category that matches nothing still sets it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Protocols().BuildList(kSite + 1, -1, c.deleted, c.filter, c.category, c.methods, c.stimuli, c.hidden, true);
        EXPECT_EQ(Listed(Protocols().TAProtocolGrid), c.expected);
        EXPECT_EQ(Protocols().ListFiltered, c.filtered);
    }
    // Compatible with the current protocol (code 111).
    Protocols().BuildList(kSite + 1, -1, 0, {}, {}, {}, {}, true, true);
    ASSERT_TRUE(Protocols().LocateProtocol(kSite + 1));
    // Protocol 1 is current with code 111, so only protocols 1 and 3 share its code; protocol 6's
    // code 0 is no longer matched.
    Protocols().BuildList(kSite + 1, -1, 0, QStringLiteral("Compatible Protocols"), {}, {}, {}, true, true);
    EXPECT_EQ(Listed(Protocols().TAProtocolGrid), Keys({3, 1}));
}

TEST_F(ProtocolModuleTest, TotalsOfThePatientOrderAndCurrentRow) {
    // Ordered by the patient's last test date, newest first: protocols
    // without a test of the patient come last.
    Protocols().Sort = {1, 7};
    // Column 7 orders by the patient's last test: for subject 1, protocol 1 has its latest live
    // test two days ago, and protocols 6 and 2 have no live test of that patient, so they follow
    // it.
    Protocols().BuildList(kSite + 1, 7, 0, {}, {}, {}, {}, false, false);
    EXPECT_EQ(Protocols().Sort.direction, 0);
    EXPECT_EQ(Listed(Protocols().TAProtocolGrid), Keys({1, 6, 2}));
    ASSERT_TRUE(Protocols().LocateProtocol(kSite + 1));
    const QSqlRecord row = Protocols().TAProtocolGrid.Current();
    EXPECT_EQ(row.value(QStringLiteral("LAST_DATE")).toDateTime(), At(Today().addDays(-2)));
    // SUBJECT_TOTAL counts the patient's live tests of the row (tests 1 and 2), whereas
    // CurrentTestsTotal counts every patient's (tests 1, 2 and 4 gives 3); the deleted test 3 is
    // counted by neither.
    EXPECT_EQ(row.value(QStringLiteral("SUBJECT_TOTAL")).toInt(), 2);
    EXPECT_EQ(Protocols().CurrentTestsTotal(), 3);
    EXPECT_EQ(Protocols().CurrentMethodModule(), QStringLiteral("VEPERG"));
    EXPECT_EQ(Protocols().CurrentStimulusModule(), QStringLiteral("GLINTROVER"));
    EXPECT_EQ(Protocols().CurrentDescription(), QStringLiteral("FLASH VEP"));
    EXPECT_EQ(Protocols().CurrentCategory(), QStringLiteral("VEP"));
    EXPECT_EQ(Protocols().CurrentTotalChannels(), 2);
    EXPECT_EQ(Protocols().CurrentCompatibilityCode(), 111);
    EXPECT_EQ(Protocols().CurrentExtraModule(), QString());
    // Another patient's totals, ascending (the same column again).
    Protocols().BuildList(kSite + 2, 7, 0, {}, {}, {}, {}, false, true);
    EXPECT_EQ(Protocols().Sort.direction, 1);
    EXPECT_EQ(Protocols().CurrentNumber(), kSite + 1);  // kept
    EXPECT_EQ(Protocols().TAProtocolGrid.Value(QStringLiteral("SUBJECT_TOTAL")).toInt(), 1);
    // For subject 2, protocol 2 has no test and comes first in ascending order, followed by
    // protocols 1 and 6, each with one test today.
    EXPECT_EQ(Listed(Protocols().TAProtocolGrid), Keys({2, 1, 6}));
    QList<int32_t> numbers;
    Protocols().GetProtocolNumbers(numbers);
    EXPECT_EQ(numbers, (QList<int32_t>{kSite + 2, kSite + 1, kSite + 6}));
    EXPECT_EQ(Protocols().ProtocolNumbers().numbers, numbers);
    EXPECT_EQ(Protocols().CountRows(), 3);
    // A reset orders by the method without changing the direction.
    Protocols().Sort.column = -1;
    // Column -1 stays as it is in Sort, while the query itself orders by column 0.
    Protocols().BuildList(kSite + 2, -1, 0, {}, {}, {}, {}, false, false);
    EXPECT_EQ(Protocols().Sort.column, -1);
    EXPECT_EQ(Protocols().TAProtocolGrid.Query().orderColumn, 0);

    // Deleting only the tests keeps the protocol ("Hide" in the shipped file).
    ASSERT_TRUE(Protocols().LocateProtocol(kSite + 1));
    // DeleteCurrent(true) marks only the protocol's tests deleted, so the protocol stays listed;
    // DeleteCurrent(false) removes the row from the list.
    Protocols().DeleteCurrent(true);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE PROTOCOL_NO = ? AND DELETED = 0"),
                     {kSite + 1}).toInt(), 0);
    EXPECT_EQ(Listed(Protocols().TAProtocolGrid), Keys({1, 2, 6}));
    ASSERT_TRUE(Protocols().LocateProtocol(kSite + 2));
    Protocols().DeleteCurrent(false);
    EXPECT_EQ(Listed(Protocols().TAProtocolGrid), Keys({1, 6}));
}

TEST_F(ProtocolModuleTest, SavingWritesTheRowAndItsFileTogether) {
    // Each pass saves a new record, so the second pass gets another number; compression only
    // changes how the blob is stored, not what is read back.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        const QByteArray data = ProtocolFile(50000);
        TPROTOCOLRECORD record = NewRecord(data);
        const int32_t number = Protocols().SaveProtocol(record, true);
        ASSERT_GT(number, kSite + 6);
        EXPECT_EQ(record.GetInteger(TPROTOCOLRECORD::RecordNumber), number);
        // Saving with compression on adds 1 to the record's flags (4 becomes 5), and the stored
        // blob must then be inflated before it matches the file.
        EXPECT_EQ(record.GetInteger(TPROTOCOLRECORD::Flags), compress ? 5 : 4);
        EXPECT_EQ(record.GetString(TPROTOCOLRECORD::CreationDate), record.GetString(TPROTOCOLRECORD::ModificationDate));
        const QByteArray blob =
            Scalar(QStringLiteral("SELECT PROTOCOL_DATA FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {number}).toByteArray();
        EXPECT_EQ(compress ? RawInflate(blob) : blob, data);

        ASSERT_TRUE(Protocols().OpenProtocol(number, false));
        TPROTOCOLRECORD read;
        ASSERT_TRUE(Protocols().CopyToRecord(read));
        EXPECT_EQ(FileBytes(read.GetTempFile(kProtocolDataSlot)), data);
        // Only these field slots are compared between the saved and the reread record.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13}) EXPECT_EQ(read.GetString(i), record.GetString(i)) << i;
        read.DeleteTempFiles();
        record.DeleteTempFiles();
    }
    // An empty blob leaves the record's file as it was.
    ASSERT_TRUE(Protocols().OpenProtocol(kSite + 1, false));
    TPROTOCOLRECORD keep;
    const QString file = keep.GetTempFile(kProtocolDataSlot);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("KEEP");
    f.close();
    ASSERT_TRUE(Protocols().CopyToRecord(keep));
    EXPECT_EQ(FileBytes(file), QByteArray("KEEP"));
    EXPECT_EQ(keep.GetInteger(TPROTOCOLRECORD::CompatibilityNumber), 111);
}

TEST_F(ProtocolModuleTest, ExistingOlderAndUnstorableRecords) {
    TPROTOCOLRECORD record = NewRecord(ProtocolFile(100));
    const int32_t number = Protocols().SaveProtocol(record, true);
    ASSERT_NE(number, 0);
    // Import mode: the stored row is not older, so the question comes.
    record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("OLDER"));
    QString question;
    // With overwrite false the stored row is not older than the record, so a question is asked: No
    // keeps the existing number, Cancel returns 0, and neither writes the new description.
    AnswerNextBox(QStringLiteral("No"), &question);
    EXPECT_EQ(Protocols().SaveProtocol(record, false), number);
    EXPECT_TRUE(question.startsWith(QStringLiteral("Protocol record being added")));
    AnswerNextBox(QStringLiteral("Cancel"));
    EXPECT_EQ(Protocols().SaveProtocol(record, false), 0);
    // The services save with overwrite: no question.
    EXPECT_EQ(Protocols().SaveProtocol(record, true), number);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DESCRIPTION FROM PROTOCOL WHERE PROTOCOL_NO = ?"), {number}).toString(),
              QStringLiteral("OLDER"));

    // A description longer than its column: the engine's refusal is shown
    // and the new row goes with it.
    const int before = Scalar(QStringLiteral("SELECT COUNT(*) FROM PROTOCOL")).toInt();
    QString text;
    TPROTOCOLRECORD wordy = NewRecord(ProtocolFile(10));
    wordy.SetString(TPROTOCOLRECORD::Description, QString(300, QLatin1Char('D')));
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // A failed save returns 0 after the message is shown, and the row count is unchanged, so no
    // half-written protocol remains.
    EXPECT_EQ(Protocols().SaveProtocol(wordy, true), 0);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to save the Protocol record, "))) << text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM PROTOCOL")).toInt(), before);
    // Writing without an open row.
    Protocols().TAProtocol.Close();
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_FALSE(Protocols().WriteProtocolFields(wordy));
    EXPECT_EQ(text, QStringLiteral("Protocol database is read-only"));
}

TEST_F(ProtocolModuleTest, ProtocolRecordsInTransferFiles) {
    const QByteArray data = ProtocolFile(30000);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        TPROTOCOLRECORD record = NewRecord(data);
        ASSERT_NE(Protocols().SaveProtocol(record, true), 0);
        const QString first = folder_.File(QStringLiteral("P1.EXP"));
        {
            TRECORDSTREAM stream(first, QIODevice::WriteOnly | QIODevice::Truncate);
            EXPECT_TRUE(Protocols().ExportRecord(record, stream));
            // A later version of the record follows.
            stream.BeginWriteRecord(TPROTOCOLRECORD::kType, 2, 0);
            StreamWriteTextList(stream, QStringList{QStringLiteral("0"), QStringLiteral("LATER")});
            stream.EndWriteRecord();
        }
        const QByteArray bytes = FileBytes(first);
        EXPECT_EQ(bytes.mid(0, 4), QByteArray("TMX\x20", 4));
        // Byte 8 of the header holds the compression setting, and the raw data appears in the file
        // only when it is stored uncompressed.
        EXPECT_EQ(bytes.at(8), compress ? 1 : 0);
        EXPECT_EQ(bytes.contains(data), !compress);

        TPROTOCOLRECORD back;
        qint64 end = 0;
        {
            TRECORDSTREAM in(first, QIODevice::ReadOnly);
            ASSERT_TRUE(Protocols().ImportRecord(back, in));
            // The position after the first import marks where the first record ends, and the
            // export below is compared against exactly that prefix.
            end = in.pos();
            TPROTOCOLRECORD later;
            // The later record is not imported and does not fill in the method, yet the stream is
            // still read to its end.
            EXPECT_FALSE(Protocols().ImportRecord(later, in));
            EXPECT_NE(later.GetString(TPROTOCOLRECORD::MethodModule), QStringLiteral("LATER"));
            EXPECT_EQ(in.pos(), in.size());
        }
        EXPECT_EQ(back.ToStringList(), record.ToStringList());
        EXPECT_EQ(FileBytes(back.GetTempFile(kProtocolDataSlot)), data);
        // Stored and written out again: the same bytes.
        ASSERT_EQ(Protocols().SaveProtocol(back, true), record.GetInteger(0));
        ASSERT_TRUE(Protocols().OpenProtocol(record.GetInteger(0), false));
        TPROTOCOLRECORD again;
        ASSERT_TRUE(Protocols().CopyToRecord(again));
        const QString second = folder_.File(QStringLiteral("P2.EXP"));
        {
            TRECORDSTREAM stream(second, QIODevice::WriteOnly | QIODevice::Truncate);
            Protocols().ExportRecord(again, stream);
        }
        EXPECT_EQ(FileBytes(second), bytes.left(end));
        for (TPROTOCOLRECORD* r : {&record, &back, &again}) r->DeleteTempFiles();
    }
}
