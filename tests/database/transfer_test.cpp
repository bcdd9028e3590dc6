// Transfer files on real databases: what an export writes (records, order,
// header and key index, anonymity, append), what an import brings into an
// empty database, the newer-record question, and damaged files that change
// nothing.
#include "data_fixture.h"
#include "question_grid.h"
#include "support/database_owner.h"
#include "transfer_fixture.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "database/diagnosis_module.h"
#include "database/protocol_module.h"
#include "database/raw_deflate.h"
#include "database/subjects_module.h"
#include "database/normals_form.h"
#include "database/normals_module.h"
#include "database/tests_module.h"
#include "database/exchange/site_check.h"
#include "database/exchange/transfer_file.h"
#include "platform/disk_space.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_radio.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QDirIterator>
#include <QtEndian>
#include <zlib.h>

#include <ctime>

namespace {

QByteArray Bytes(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i) data.append(char((i * seed + i / 5) % 251));
    return data;
}

// One record of a transfer file as the tests look at it.
struct Record {
    int type;
    int32_t version;
    int32_t tag;
    qint64 at;
    QStringList fields;
    QList<QByteArray> files;  // embedded, as stored in the file
};

QList<Record> ReadRecords(const QString& path) {
    QList<Record> records;
    TRECORDSTREAM stream(path, QIODevice::ReadOnly);
    while (stream.pos() < stream.size()) {
        Record r{};
        r.at = stream.pos();
        r.type = stream.BeginReadRecord(-1);
        r.version = stream.RecordVersion();
        r.tag = stream.RecordTag();
        if (r.type != 240 && r.type != 255) r.fields = stream.ReadFieldTexts();
        for (int i = 0; i < (r.type == 64 ? 2 : r.type == 32 ? 1 : 0); ++i) {
            QBuffer memory;
            stream.ExtractToMemory(memory);
            r.files << memory.data();
        }
        stream.EndReadRecord();
        records << r;
    }
    return records;
}

QList<int> Types(const QList<Record>& records) {
    QList<int> types;
    for (const Record& r : records) types << r.type;
    return types;
}

}  // namespace

inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{ \"" << texts.join(QStringLiteral("\", \"")).toStdString() << "\" }";
}

class TransferTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}, {"FIRST_NAME", "ANN"}, {"HOSPITAL_CODE", "H-100"},
                       {"INITIAL", "A"}, {"TITLE", "MRS"}, {"STREET", "1 HIGH ST"}, {"ZIPCODE", "LS1"},
                       {"TELEPHONE", "0113"}, {"REFERRING_DOCTOR", "DR FOX"}, {"COMMENT", "Daughter of Mr Adams"},
                       {"USER_FIELD1", "Aunt Jo"}, {"USER_FIELD2", "x"}, {"USER_FIELD3", "y"}, {"ALIAS_NO", 77},
                       {"TOWN", "LEEDS"}, {"COUNTRY", "UK"}, {"SEX", "F"}, {"DOB", QDate(1950, 5, 6)},
                       {"LAST_UPDATED", At(Today().addDays(-30))}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}, {"LAST_UPDATED", At(Today().addDays(-30))}});
        AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"DESCRIPTION", "FLASH"}, {"COMPATIBILITY_CODE", 7},
                        {"PROTOCOL_DATA", protocolData_}, {"LAST_UPDATED", At(Today().addDays(-30))}});
        AddProtocol(2, {{"METHOD_MODULE", "ERGTEST"}, {"DESCRIPTION", "PATTERN"}, {"PROTOCOL_DATA", Bytes(300, 5)},
                        {"LAST_UPDATED", At(Today().addDays(-30))}});
        AddTest(1, 1, 1, At(Today().addDays(-3)),
                {{"TEST_DATA", testData_}, {"REPORT_DATA", reportData_}, {"LAST_UPDATED", At(Today().addDays(-3))}});
        AddTest(2, 1, 2, At(Today().addDays(-2)), {{"TEST_DATA", Bytes(7000, 9)}});
        AddTest(3, 2, 1, At(Today().addDays(-1)), {{"TEST_DATA", Bytes(500, 13)}});
        Insert(QStringLiteral("DIAGNOSIS"), {{"DIAGNOSIS_NO", kSite + 1}, {"SUBJECT_NO", kSite + 1},
                                             {"DIAGNOSIS_CODE", "H35.3"}, {"EXAMINING_DOCTOR", "DR FOX"},
                                             {"DIAGNOSIS_DATE", At(Today().addDays(-3))},
                                             {"LAST_UPDATED", At(Today().addDays(-3))}, {"DELETED", 0}});
        Insert(QStringLiteral("NORMALS"), {{"NORMAL_NO", kSite + 1}, {"ENTERED_DATE", At(Today().addDays(-40))},
                                           {"NAME", "P100"}, {"METHOD_MODULE", "VEPERG"},
                                           {"STIMULUS_MODULE", "VSGPATTERN"}, {"SEX", "B"}, {"AGE", 7300},
                                           {"AMP_MEAN", 12500}, {"TOTAL_NORMALS", 1}, {"DELETED", 0},
                                           {"LAST_UPDATED", At(Today().addDays(-30))}});
        ListEverything();
    }

    void ListEverything() { ::ListEverything(*base_); }

    // The transfer options of the page, set by `choose`, then Output File
    // into the file; the boxes after the browser get the answers.
    void ExportThroughOptions(int page, const std::function<void()>& choose, const QString& name,
                              const QList<BoxAnswer>& answers = {}) {
        ::ExportThroughOptions(*base_, page, choose, folder_.Path(), name, answers);
    }
    QString File(const QString& name) const { return folder_.File(name); }
    // Every patient of the station into the file (with their tests when
    // asked), named.
    void ExportPatients(const QString& name, bool tests) { ExportEveryPatient(*base_, folder_.Path(), name, tests); }

    // Connects the station to a new database made from the template.
    void ConnectToEmpty(const QString& name) {
        ASSERT_TRUE(base_->ConnectToFile(FromTemplate(name)));
    }
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

    // The stored files of a test, as a reader of the database gets them.
    QList<QByteArray> TestFiles(int32_t number) {
        TTESTRECORD record;
        if (!base_->Tests().OpenTest(number, false) || !base_->Tests().CopyToRecord(record)) return {};
        QList<QByteArray> files{FileBytes(record.GetTempFile(kTestDataSlot)),
                                FileBytes(record.GetTempFile(kReportFileSlot))};
        record.DeleteTempFiles();
        return files;
    }

    const QByteArray protocolData_ = Bytes(4000, 3);
    const QByteArray testData_ = Bytes(20000, 7);
    const QByteArray reportData_ = Bytes(900, 11);
};

TEST_F(TransferTest, OneTestWithItsPatientAndProtocolRoundTrips) {
    // Adams as the program makes a patient: with the moment she was entered,
    // by which she is known again wherever she goes, also made anonymous.
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
        {At(Today().addDays(-400)), kSite + 1});
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        ListEverything();
        const QString name = compress ? QStringLiteral("Z.EXP") : QStringLiteral("P.EXP");
        ASSERT_TRUE(base_->Tests().LocateTest(kSite + 1));
        // The options open with "Current test" and "Patient anonymity".
        bool anonymityOffered = false;
        ExportThroughOptions(1, [&]() { anonymityOffered = base_->TestAnonymityRadio->GetDown(); }, name);
        EXPECT_TRUE(anonymityOffered);
        EXPECT_EQ(base_->result(), 1);

        // Header, patient, protocol, test, the patient's diagnosis, key index.
        const QList<Record> records = ReadRecords(File(name));
        ASSERT_EQ(Types(records), (QList<int>{240, 48, 32, 64, 80, 255}));
        TRECORDSTREAM stream(File(name), QIODevice::ReadOnly);
        const TransferFile::THeader header = TransferFile::ReadHeader(stream);
        EXPECT_EQ(header.indexPosition, records.last().at);
        EXPECT_EQ(header.versionText, registry_->GetString(15));
        EXPECT_EQ(header.site, registry_->GetInteger(5));
        TransferFile::TKeyIndex index;
        TransferFile::ReadIndex(stream, header.indexPosition, index);
        EXPECT_EQ(index.subjects.Numbers(), QList<int32_t>{kSite + 1});
        EXPECT_EQ(index.protocols.Numbers(), QList<int32_t>{kSite + 1});
        EXPECT_EQ(index.tests.Numbers(), QList<int32_t>{kSite + 1});
        EXPECT_EQ(index.diagnoses.Numbers(), QList<int32_t>{kSite + 1});
        EXPECT_TRUE(index.normals.Numbers().isEmpty());
        // Versions and tags: patient 2, the others 1; deflated files say so.
        EXPECT_EQ(records[1].version, 2);
        EXPECT_EQ(records[1].tag, 0);
        EXPECT_EQ(records[2].tag, compress ? 1 : 0);
        EXPECT_EQ(records[3].tag, compress ? 1 : 0);
        EXPECT_EQ(compress ? RawInflate(records[3].files[0]) : records[3].files[0], testData_);
        EXPECT_EQ(compress ? RawInflate(records[2].files[0]) : records[2].files[0], protocolData_);

        // Anonymity blanks what names the patient, free text included; the
        // database keeps its patient as it was.
        const QStringList& patient = records[1].fields;
        for (int field : {1, 2, 4, 5, 6, 7, 10, 12, 14, 17, 29, 30, 31})
            EXPECT_EQ(patient.value(field), QString()) << field;
        EXPECT_EQ(patient.value(TSUBJECTRECORD::AliasNumber), QStringLiteral("0"));
        EXPECT_EQ(patient.value(TSUBJECTRECORD::Town), QStringLiteral("LEEDS"));
        EXPECT_EQ(patient.value(TSUBJECTRECORD::Country), QStringLiteral("UK"));
        EXPECT_EQ(patient.value(TSUBJECTRECORD::Sex), QStringLiteral("F"));
        EXPECT_FALSE(patient.value(TSUBJECTRECORD::DateOfBirth).isEmpty());
        EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
                  QStringLiteral("Daughter of Mr Adams"));
    }

    // Into an empty database through Transfer In: the same rows, the same
    // stored files.
    ConnectToEmpty(QStringLiteral("EMPTY2.FDB"));
    QString summary, sameSite;
    WhenModal([&](QWidget* center) {
        // The file was written under this station's site: said first.
        ChooseFile(folder_.Path(), QStringLiteral("Z.EXP"), QStringLiteral("Transfer"),
                   {{QStringLiteral("Yes"), &sameSite}, {QStringLiteral("Ok"), &summary}});
        PushButton(center, QStringLiteral("Transfer In"));
        if (center->isVisible()) PushButton(center, QStringLiteral("Close"));
    });
    base_->ShowControlCenter();
    EXPECT_EQ(base_->result(), 1);
    EXPECT_TRUE(sameSite.contains(QLatin1String("was written by a station of site 1,"))) << sameSite.toStdString();
    EXPECT_EQ(summary, QStringLiteral("Records of Z.EXP in this database:\n"
                                      "Patients: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Tests: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Diagnoses: 1 added, 0 under a new number, 0 updated, 0 left out"));
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 1);
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 1);
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DIAGNOSIS_CODE FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("H35.3"));
    EXPECT_EQ(TestFiles(kSite + 1), (QList<QByteArray>{testData_, reportData_}));
    TPROTOCOLRECORD protocol;
    ASSERT_TRUE(base_->Protocols().OpenProtocol(kSite + 1, false));
    ASSERT_TRUE(base_->Protocols().CopyToRecord(protocol));
    EXPECT_EQ(FileBytes(protocol.GetTempFile(kProtocolDataSlot)), protocolData_);
    protocol.DeleteTempFiles();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("LEEDS"));
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).isNull());

    // The same file again: every record is found as itself, identical to
    // the one stored, so nothing is asked and nothing is added.
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("P.EXP"))));
    EXPECT_EQ(summary, QStringLiteral("Records of P.EXP in this database:\nNothing was added or updated"));
    // The patient changed here since: the file's record is older and holds
    // another town, so the question comes, once: "No to all" answers the
    // rest, and nothing is added.
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET TOWN = 'YORK', LAST_UPDATED = ? WHERE SUBJECT_NO = ?"),
        {At(Today().addDays(1)), kSite + 1});
    QString question;
    AnswerBoxes({{QStringLiteral("No to all"), &question}, {QStringLiteral("Ok"), &summary}});
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("P.EXP"))));
    EXPECT_EQ(question, QStringLiteral("Subject record being added to the database is not the most recent, do you "
                                       "want to overwrite the newer one with the older one"));
    EXPECT_EQ(summary, QStringLiteral("Records of P.EXP in this database:\nNothing was added or updated"));
    // A new import asks again; Cancel stops it after that record and keeps
    // what came before.
    question.clear();
    AnswerBoxes({{QStringLiteral("Cancel"), &question}, {QStringLiteral("Ok")}});
    EXPECT_FALSE(base_->ImportFromFile(File(QStringLiteral("P.EXP"))));
    EXPECT_FALSE(question.isEmpty());
    for (const char* table : {"SUBJECTS", "PROTOCOL", "TESTS", "DIAGNOSIS"}) EXPECT_EQ(Count(QLatin1String(table)), 1) << table;
}

// Names that Windows-1252 holds: the transfer file holds them as the
// earlier program wrote them, byte for byte (a file that program wrote of
// the same rows), and such a file reads back with the names as they were.
TEST_F(TransferTest, CodePageNamesAreWrittenAndReadAsEarlierFilesHoldThem) {
    const QString family = QStringLiteral("M\u00dcLLER-\u00c6R\u00d8"), first = QStringLiteral("JOS\u00c9");
    const QString note = QStringLiteral("\u00b5-rhythm; na\u00efve \u20ac \u00bd \u2013 ok");
    const QString protocol = QStringLiteral("\u00c9CLAIR ERG \u00b0");
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET FAMILY_NAME = ?, FIRST_NAME = ?, COMMENT = ? "
                                          "WHERE SUBJECT_NO = ?"),
        {family, first, note, kSite + 1});
    Run(base_->Database(), QStringLiteral("UPDATE PROTOCOL SET DESCRIPTION = ? WHERE PROTOCOL_NO = ?"),
        {protocol, kSite + 1});
    Run(base_->Database(), QStringLiteral("UPDATE TESTS SET COMMENT = ? WHERE TEST_NO = ?"), {note, kSite + 1});
    ListEverything();
    ASSERT_TRUE(base_->Tests().LocateTest(kSite + 1));
    ExportThroughOptions(1, [&]() { base_->TestAnonymityRadio->SetDown(false); }, QStringLiteral("CODEPAGE"));

    // The records after the header (which names the program's version).
    const auto records = [](const QByteArray& file) {
        const int32_t body = qFromLittleEndian<int32_t>(file.constData() + 12);
        return file.mid(16 + body);
    };
    const QString golden = SourceFolder() + QStringLiteral("/tests/database/data/transfer_code_page.exp");
    const QByteArray written = FileBytes(File(QStringLiteral("CODEPAGE.EXP")));
    if (qEnvironmentVariableIntValue("TAMRIX_WRITE_GOLDEN") == 1) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(written);
    }
    const QByteArray earlier = FileBytes(golden);
    ASSERT_FALSE(earlier.isEmpty()) << golden.toStdString();
    EXPECT_TRUE(records(written) == records(earlier)) << "the records differ from the earlier program's";
    EXPECT_TRUE(records(earlier).contains(QByteArray("M\xdcLLER-\xc6R\xd8")));

    ConnectToEmpty(QStringLiteral("EARLIER.FDB"));
    AnswerNextBox(QStringLiteral("Ok"));  // the summary
    ASSERT_TRUE(base_->ImportFromFile(golden));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FAMILY_NAME FROM SUBJECTS")).toString(), family);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT FIRST_NAME FROM SUBJECTS")).toString(), first);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM SUBJECTS")).toString(), note);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DESCRIPTION FROM PROTOCOL")).toString(), protocol);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM TESTS")).toString(), note);
}

// A transfer file named by a link is written where the link leads, the link
// staying a link, whether overwritten or appended to.
TEST_F(TransferTest, ATransferFileNamedByALinkIsWrittenWhereItLeads) {
    TestFolder elsewhere;
    const QString real = QFileInfo(elsewhere.Path()).canonicalFilePath() + QStringLiteral("/REAL.EXP");
    ExportPatients(QStringLiteral("FIRST.EXP"), false);
    ASSERT_TRUE(QFile::copy(File(QStringLiteral("FIRST.EXP")), real));
    ASSERT_TRUE(QFile::link(real, File(QStringLiteral("LINK.EXP"))));
    for (const char* answer : {"Overwrite", "Append"}) {
        SCOPED_TRACE(answer);
        ExportThroughOptions(
            2,
            [&]() {
                base_->SubjectAllRadio->SetDown(true);
                base_->SubjectOnlyRadio->SetDown(false);
                base_->SubjectTestsRadio->SetDown(false);
            },
            QStringLiteral("LINK.EXP"), {{QLatin1String(answer)}});
        EXPECT_EQ(QFile::symLinkTarget(File(QStringLiteral("LINK.EXP"))), real);
        EXPECT_TRUE(QFileInfo(real).isFile());
        // A whole transfer file there: the records again, or the records
        // after those it held.
        const QList<int> first = Types(ReadRecords(File(QStringLiteral("FIRST.EXP"))));
        const QList<int> types = Types(ReadRecords(real));
        if (QLatin1String(answer) == QLatin1String("Overwrite")) {
            EXPECT_EQ(types, first);
        } else {
            EXPECT_GT(types.size(), first.size());
            EXPECT_EQ(types.value(types.size() - 1), 255);
        }
    }
}

TEST_F(TransferTest, TwoTestsOfOnePatientAndAnAppendOfTheSame) {
    base_->Tests().BuildList(-1, 0, kSite + 1, 0, 0, {}, {}, nullptr, nullptr, false);
    const auto allTests = [&]() { base_->TestAllRadio->SetDown(true); base_->testOnlyRadio->SetDown(false); };
    ExportThroughOptions(1, allTests, QStringLiteral("TWO"));
    const QString file = File(QStringLiteral("TWO.EXP"));
    const QList<Record> first = ReadRecords(file);
    // The patient once; each protocol before its first test.
    EXPECT_EQ(Types(first), (QList<int>{240, 48, 32, 64, 32, 64, 80, 255}));
    const QByteArray before = FileBytes(file);

    // Append the same selection: nothing new, the file stays byte for byte.
    ExportThroughOptions(1, allTests, QStringLiteral("TWO.EXP"), {{QStringLiteral("Append")}});
    EXPECT_EQ(FileBytes(file), before);

    // Append more: only the new test (and its patient) go in, before one
    // key index at the end.
    base_->Tests().BuildList(-1, 0, 0, 0, 0, {}, {}, nullptr, nullptr, false);
    ExportThroughOptions(1, allTests, QStringLiteral("TWO.EXP"), {{QStringLiteral("Append")}});
    const QList<Record> appended = ReadRecords(file);
    EXPECT_EQ(Types(appended), (QList<int>{240, 48, 32, 64, 32, 64, 80, 48, 64, 255}));
    EXPECT_EQ(FileBytes(file).left(first.last().at).mid(64), before.left(first.last().at).mid(64));

    // Overwrite starts the file anew; Cancel at the question leaves it.
    ExportThroughOptions(1, [] {}, QStringLiteral("TWO.EXP"), {{QStringLiteral("Cancel")}});
    EXPECT_EQ(Types(ReadRecords(file)).size(), 10);
    ExportThroughOptions(1, [] {}, QStringLiteral("TWO.EXP"), {{QStringLiteral("Overwrite")}});
    EXPECT_EQ(Types(ReadRecords(file)).size(), 5);  // the current test of patient 2, who has no diagnosis
}

// An append finds the protocols and normal values the file holds by what
// makes each itself: the same record is passed over, another one under the
// number of one in the file is written as a record of its own, under a
// number the file does not hold (a normal value, which carries no number in
// the file, under that number in the key index).
TEST_F(TransferTest, AnAppendFindsTheFilesProtocolsAndNormalValuesByWhatMakesEachItself) {
    struct Case {
        int page;
        const char* file;
        const char* otherRecord;  // makes this database's record another one
        int type;
        int field;  // of the other record's, and its value
        const char* value;
    };
    const Case cases[] = {
        {0, "PROTOCOLS",
         "UPDATE PROTOCOL SET METHOD_MODULE = 'EOGTEST', CREATION_DATE = CURRENT_TIMESTAMP WHERE PROTOCOL_NO = ?", 32,
         TPROTOCOLRECORD::MethodModule, "EOGTEST"},
        {3, "NORMALS", "UPDATE NORMALS SET NAME = 'P200' WHERE NORMAL_NO = ?", 96, TNORMALRECORD::Name, "P200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto all = [&]() {
            (c.page == 0 ? base_->ProtocolAllRadio : base_->NormalAllRadio)->SetDown(true);
            (c.page == 0 ? base_->ProtocolOnlyRadio : base_->NormalOnlyRadio)->SetDown(false);
        };
        const QString name = QLatin1String(c.file);
        ExportThroughOptions(c.page, all, name);
        const QString file = File(name + QStringLiteral(".EXP"));
        const QByteArray before = FileBytes(file);
        ASSERT_GT(Types(ReadRecords(file)).size(), 2);

        ExportThroughOptions(c.page, all, name + QStringLiteral(".EXP"), {{QStringLiteral("Append")}});
        EXPECT_EQ(FileBytes(file), before);

        Run(base_->Database(), QLatin1String(c.otherRecord), {kSite + 1});
        ListEverything();
        const int records = int(Types(ReadRecords(file)).count(c.type));
        ExportThroughOptions(c.page, all, name + QStringLiteral(".EXP"), {{QStringLiteral("Append")}});
        const QList<Record> after = ReadRecords(file);
        EXPECT_EQ(Types(after).count(c.type), records + 1);
        const Record& written = after.at(after.size() - 2);
        EXPECT_EQ(written.fields.value(c.field), QLatin1String(c.value));
        TRECORDSTREAM stream(file, QIODevice::ReadOnly);
        TransferFile::TKeyIndex index;
        TransferFile::ReadIndex(stream, TransferFile::ReadHeader(stream).indexPosition, index);
        const TransferFile::TNumbers& listed = c.type == 32 ? index.protocols : index.normals;
        ASSERT_EQ(listed.Count(), records + 1);
        EXPECT_NE(listed.Numbers().last(), kSite + 1);
        // A protocol carries that number; a normal value carries none, as
        // the one written before it.
        const Record& first = *std::find_if(after.begin(), after.end(), [&](const Record& r) { return r.type == c.type; });
        if (c.type == 32) {
            EXPECT_EQ(written.fields.value(TPROTOCOLRECORD::RecordNumber).toInt(), listed.Numbers().last());
        } else {
            EXPECT_EQ(written.fields.value(TNORMALRECORD::RecordNumber), first.fields.value(TNORMALRECORD::RecordNumber));
        }
        // Once more: both are in the file now, and it stays as it is.
        const QByteArray whole = FileBytes(file);
        ExportThroughOptions(c.page, all, name + QStringLiteral(".EXP"), {{QStringLiteral("Append")}});
        EXPECT_EQ(FileBytes(file), whole);
    }
}

TEST_F(TransferTest, AllPatientsWithTheirTestsIntoAnEmptyDatabase) {
    // Adams was entered at a moment of his own; Brown has none.
    const QDateTime adamsEntered(QDate(2019, 4, 5), QTime(8, 15, 30, 250));
    Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
        {adamsEntered, kSite + 1});
    ExportPatients(QStringLiteral("ALL"), true);
    const QList<Record> records = ReadRecords(File(QStringLiteral("ALL.EXP")));
    EXPECT_EQ(Types(records).count(48), 2);
    EXPECT_EQ(Types(records).count(64), 3);
    EXPECT_EQ(Types(records).count(32), 2);

    ConnectToEmpty(QStringLiteral("B.FDB"));
    AnswerNextBox(QStringLiteral("Ok"));
    ASSERT_TRUE(base_->ImportFromFile(File(QStringLiteral("ALL.EXP"))));
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 2);
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 3);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COMMENT FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toString(),
              QStringLiteral("Daughter of Mr Adams"));
    EXPECT_EQ(TestFiles(kSite + 2).value(0), Bytes(7000, 9));
    EXPECT_EQ(base_->ProgressGauge->position(), 1000);
    // A patient new here keeps the moment it was entered at the other
    // station; one without such a moment stays without one (as a copy
    // keeps him), never given the moment it came.
    const QString entered = QStringLiteral("SELECT ENTERED_DATE FROM SUBJECTS WHERE SUBJECT_NO = ?");
    EXPECT_EQ(Scalar(entered, {kSite + 1}).toDateTime().toString(Qt::ISODateWithMs),
              adamsEntered.toString(Qt::ISODateWithMs));
    EXPECT_TRUE(Scalar(entered, {kSite + 2}).isNull());
}

TEST_F(TransferTest, DamagedOrForeignFilesImportNothing) {
    ExportThroughOptions(
        2, [&]() { base_->SubjectTestsRadio->SetDown(true); }, QStringLiteral("GOLD"));
    const QString gold = File(QStringLiteral("GOLD.EXP"));
    const QByteArray bytes = FileBytes(gold);
    const QList<Record> records = ReadRecords(gold);
    ASSERT_EQ(Types(records), (QList<int>{240, 48, 32, 64, 32, 64, 80, 255}));
    ConnectToEmpty(QStringLiteral("B.FDB"));
    const auto put32 = [](QByteArray b, qint64 at, quint32 v) {
        qToLittleEndian(v, b.data() + at);
        return b;
    };
    const qint64 patient = records[1].at;
    const qint64 test = records[3].at;
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"foreign file", QByteArray("Name,Date of birth\r\nAdams,1950-05-06\r\n")},
        {"signature", put32(bytes, records[4].at, 0x0B584D55)},
        {"unknown type", put32(bytes, records[5].at, 0x4D584D54 | (77u << 24)) },
        {"body length", put32(bytes, test + 12, 0x7FFFFFF0)},
        {"odd body length", put32(bytes, patient + 12, 6)},
        {"field count", put32(bytes, patient + 16, 0x10000000)},
        {"text length", put32(bytes, patient + 20, 0x7FFFFFFF)},
        {"index position", put32(bytes, 8, 0x00FFFFFF)},
        {"cut at a record", bytes.left(records[5].at)},
        {"cut in a record", bytes.left(test + 40)},
        {"cut in the header", bytes.left(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.Write(QStringLiteral("BAD.EXP"), c.file);
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->ImportFromFile(File(QStringLiteral("BAD.EXP"))));
        EXPECT_FALSE(message.isEmpty());
        for (const char* table : {"SUBJECTS", "PROTOCOL", "TESTS", "DIAGNOSIS"}) EXPECT_EQ(Count(QLatin1String(table)), 0) << table;
    }
    // A record of a version this program does not read is passed over; the
    // test of the protocol it held is left out with it (its protocol did
    // not come) and the import goes on.
    folder_.Write(QStringLiteral("BAD.EXP"), put32(bytes, records[4].at + 4, 9));
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("BAD.EXP"))));
    // Both are said: the protocol passed over and its test left out.
    EXPECT_TRUE(summary.contains(QLatin1String("Protocols: 1 added, 0 under a new number, 0 updated, 1 left out")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("Tests: 1 added, 0 under a new number, 0 updated, 1 left out")))
        << summary.toStdString();
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 1);
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 1);
}

TEST_F(TransferTest, AnImportThatStopsOnItsOwnLeavesNothingAndNamesTheRecord) {
    ExportThroughOptions(
        2, [&]() { base_->SubjectTestsRadio->SetDown(true); }, QStringLiteral("GOLD"));
    const QList<Record> records = ReadRecords(File(QStringLiteral("GOLD.EXP")));
    ASSERT_EQ(Types(records), (QList<int>{240, 48, 32, 64, 32, 64, 80, 255}));
    // A database that refuses the patient's diagnosis (a rule of its own).
    const QString file = FromTemplate(QStringLiteral("B.FDB"));
    RunAsOwner(file, {QStringLiteral("ALTER TABLE DIAGNOSIS ADD CONSTRAINT NO_H35 CHECK (DIAGNOSIS_CODE <> 'H35.3')")});
    ASSERT_TRUE(base_->ConnectToFile(file));
    QString refusal;
    QString message;
    AnswerBoxes({{QStringLiteral("Ok"), &refusal}, {QStringLiteral("Ok"), &message}});
    EXPECT_FALSE(base_->ImportFromFile(File(QStringLiteral("GOLD.EXP"))));
    EXPECT_EQ(refusal.toStdString(),
              "Error in creating a new Diagnosis record, Cannot save DIAGNOSIS: the database refused the record "
              "(error -297)");
    // Named: the diagnosis, the 7th record, where it is in the file.
    EXPECT_TRUE(message.contains(QStringLiteral("(record 7, diagnosis at byte %1 of GOLD.EXP; nothing was imported)")
                                     .arg(records[6].at)))
        << message.toStdString();
    for (const char* table : {"SUBJECTS", "PROTOCOL", "TESTS", "DIAGNOSIS"})
        EXPECT_EQ(Count(QLatin1String(table)), 0) << table;
}

// A record whose patient or protocol the file did not bring (a file joined
// or edited elsewhere, a patient's number damaged) is left out and counted:
// never filed under this database's record of that number.
TEST_F(TransferTest, RecordsWhosePatientOrProtocolTheFileDidNotBringAreLeftOut) {
    ExportThroughOptions(
        2, [&]() { base_->SubjectTestsRadio->SetDown(true); }, QStringLiteral("GOLD"));
    QByteArray bytes = FileBytes(File(QStringLiteral("GOLD.EXP")));
    const QList<Record> records = ReadRecords(File(QStringLiteral("GOLD.EXP")));
    ASSERT_EQ(Types(records), (QList<int>{240, 48, 32, 64, 32, 64, 80, 255}));
    // The patient's number text damaged (same length, well framed): the
    // patient comes as another one, and his tests and diagnosis name a
    // patient 1-1 the file did not bring.
    const QByteArray number = QByteArray::number(kSite + 1);
    const qint64 at = bytes.indexOf(number, records[1].at);
    ASSERT_GT(at, records[1].at);
    ASSERT_LT(at, records[2].at);
    bytes.replace(at, number.size(), QByteArray("9999999"));
    folder_.Write(QStringLiteral("DAMAGED.EXP"), bytes);
    // Another station, whose patients 1-1 and 1-2 are other people.
    ConnectToEmpty(QStringLiteral("B.FDB"));
    Run(base_->Database(), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DELETED) VALUES (?, ?, 0)"),
        {kSite + 1, QStringLiteral("OTHER")});
    Run(base_->Database(), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DELETED) VALUES (?, ?, 0)"),
        {kSite + 2, QStringLiteral("BLACK")});
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("DAMAGED.EXP"))));
    EXPECT_EQ(summary, QStringLiteral("Records of DAMAGED.EXP in this database:\n"
                                      "Patients: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Protocols: 2 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Tests: 0 added, 0 under a new number, 0 updated, 2 left out\n"
                                      "Diagnoses: 0 added, 0 under a new number, 0 updated, 1 left out\n"
                                      "Tests: 2 records were left out as they came without their patient\n"
                                      "Diagnoses: 1 record was left out as it came without its patient"));
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 0);
    EXPECT_EQ(Count(QStringLiteral("DIAGNOSIS")), 0);

    // A file joined by hand: a test of patient 1-2 before (and without) its
    // patient, a test of a protocol it does not hold, then a patient 1-2
    // and his diagnosis.
    const QString joined = File(QStringLiteral("JOINED.EXP"));
    WriteTransferFile(joined, 2, [&](TRECORDSTREAM& stream) {
        TPROTOCOLRECORD protocol;
        protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 30);
        protocol.SetString(TPROTOCOLRECORD::Description, QStringLiteral("THEIRS"));
        protocol.SetDateTime(TPROTOCOLRECORD::CreationDate, 45000.25);
        base_->Protocols().ExportRecord(protocol, stream);
        const auto test = [&](int32_t n, int32_t subject, int32_t of) {
            TTESTRECORD record;
            record.SetInteger(TTESTRECORD::TestRecordNumber, n);
            record.SetInteger(TTESTRECORD::SubjectRecordNumber, subject);
            record.SetInteger(TPROTOCOLRECORD::RecordNumber, of);
            record.SetDateTime(TTESTRECORD::TestDate, 45100.5 + n % 10);
            base_->Tests().ExportRecord(record, stream);
        };
        test(kSite + 31, kSite + 2, kSite + 30);
        TSUBJECTRECORD subject;
        subject.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 2);
        subject.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("GREEN"));
        subject.SetDateTime(TSUBJECTRECORD::EnteredDate, 45001.5);
        base_->Subjects().WriteToStream(subject, stream);
        test(kSite + 32, kSite + 2, kSite + 1);
        test(kSite + 33, kSite + 2, kSite + 30);
        TDIAGNOSISRECORD diagnosis;
        diagnosis.SetInteger(TDIAGNOSISRECORD::RecordNumber, kSite + 34);
        diagnosis.SetInteger(TDIAGNOSISRECORD::SubjectRecordNumber, kSite + 2);
        diagnosis.SetString(TDIAGNOSISRECORD::Coding, QStringLiteral("H40.1"));
        base_->Diagnoses().WriteToStream(diagnosis, stream);
    });
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(joined));
    EXPECT_EQ(summary, QStringLiteral("Records of JOINED.EXP in this database:\n"
                                      "Patients: 0 added, 1 under a new number, 0 updated, 0 left out\n"
                                      "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Tests: 1 added, 0 under a new number, 0 updated, 2 left out\n"
                                      "Diagnoses: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Tests: 1 record was left out as it came without its patient\n"
                                      "Tests: 1 record was left out as it came without its protocol"));
    // Black (1-2 here) has no test and no diagnosis; Green has his own.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {kSite + 2}).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {kSite + 2}).toInt(), 0);
    const QVariant green = Scalar(QStringLiteral("SELECT SUBJECT_NO FROM SUBJECTS WHERE FAMILY_NAME = 'GREEN'"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ? AND PROTOCOL_NO = ?"),
                     {green, kSite + 30})
                  .toInt(),
              1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DIAGNOSIS_CODE FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {green}).toString(),
              QStringLiteral("H40.1"));
}

// A test without a protocol (PROTOCOL_NO NULL, as a legacy database may
// hold one) is written with the protocol number 0, as a record of no
// protocol reads; a station that imports the file leaves that test out and
// counts it, as the copy does, and takes everything else the file brings.
TEST_F(TransferTest, ATestWithoutAProtocolIsLeftOutAndCountedNeverStoppingItsFile) {
    Run(base_->Database(), QStringLiteral("UPDATE TESTS SET PROTOCOL_NO = NULL WHERE TEST_NO = ?"), {kSite + 3});
    ListEverything();
    ExportPatients(QStringLiteral("LEGACY"), true);
    const QList<Record> records = ReadRecords(File(QStringLiteral("LEGACY.EXP")));
    QStringList protocols;
    for (const Record& record : records)
        if (record.type == 64) protocols << record.fields.value(TPROTOCOLRECORD::RecordNumber);
    protocols.sort();
    EXPECT_EQ(protocols, (QStringList{QStringLiteral("0"), QString::number(kSite + 1), QString::number(kSite + 2)}));
    const QString left = QStringLiteral("Tests: 2 added, 0 under a new number, 0 updated, 1 left out");
    // Why, in words of its own.
    const QString why = QStringLiteral("\nTests: 1 record was left out as it came without its protocol");

    // The copy into a new database.
    QString copied;
    AnswerBoxes({{QStringLiteral("Ok"), &copied}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(FromTemplate(QStringLiteral("COPIED.FDB"))));
    EXPECT_TRUE(copied.contains(left) && copied.contains(why)) << copied.toStdString();

    // The import into a new database.
    ConnectToEmpty(QStringLiteral("B.FDB"));
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("LEGACY.EXP"))));
    EXPECT_TRUE(summary.contains(QStringLiteral("Patients: 2 added")) && summary.contains(left) && summary.contains(why))
        << summary.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 2);
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 2);
    EXPECT_EQ(Count(QStringLiteral("DIAGNOSIS")), 1);
}

TEST_F(TransferTest, AHeaderAndIndexAloneImportNothingAndSucceed) {
    const QString path = File(QStringLiteral("EMPTY.EXP"));
    WriteTransferFile(path, 3, [](TRECORDSTREAM&) {});
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(path));
    EXPECT_EQ(summary, QStringLiteral("Records of EMPTY.EXP in this database:\nNothing was added or updated"));
    EXPECT_EQ(base_->ProgressGauge->position(), 1000);
}

TEST_F(TransferTest, ARefusedSaveRollsBackTheWholeImport) {
    // A protocol, then a patient whose name the database refuses.
    const QString path = File(QStringLiteral("REFUSED.EXP"));
    WriteTransferFile(path, 1, [&](TRECORDSTREAM& stream) {
        TPROTOCOLRECORD protocol;
        protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 50);
        protocol.SetString(TPROTOCOLRECORD::Description, QStringLiteral("NEW ONE"));
        base_->Protocols().ExportRecord(protocol, stream);
        TSUBJECTRECORD subject;
        subject.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 51);
        subject.SetString(TSUBJECTRECORD::FamilyName, QString(300, QLatin1Char('X')));
        base_->Subjects().WriteToStream(subject, stream);
    });
    ConnectToEmpty(QStringLiteral("B.FDB"));
    QString refusal;
    QString message;
    AnswerBoxes({{QStringLiteral("Ok"), &refusal}, {QStringLiteral("Ok"), &message}});
    EXPECT_FALSE(base_->ImportFromFile(path));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Unable to save the Subject record"))) << refusal.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("patient at byte"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("nothing was imported")));
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 0);
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
}

TEST_F(TransferTest, FieldsTheirColumnsCannotTakeStopTheImportAndAreNamed) {
    // A good protocol, then a patient (or test) with one field that the
    // program never writes so.
    const struct {
        int field;
        QString value;
        const char* named;
    } cases[] = {
        {TSUBJECTRECORD::RecordNumber, QStringLiteral("0"), "The field SUBJECT_NO (\"0\") is not a record number"},
        {TSUBJECTRECORD::RecordNumber, QStringLiteral("-1048577"), "The field SUBJECT_NO (\"-1048577\") is not a record number"},
        {TSUBJECTRECORD::RecordNumber, QStringLiteral("4294967297"), "The field SUBJECT_NO (\"4294967297\") is past the 32 bits"},
        {TSUBJECTRECORD::Deleted, QStringLiteral("7"), "The field DELETED (\"7\") is neither 0 nor a hide level"},
        {TSUBJECTRECORD::FamilyName, QStringLiteral("SMI") + QChar(0) + QStringLiteral("TH"),
         "The field FAMILY_NAME (\"SMI<0>TH\") holds a control character (code 0)"},
        {TSUBJECTRECORD::DateOfBirth, QStringLiteral("06/05/1950"), "The field DOB (\"06/05/1950\") is not a date"},
        {TSUBJECTRECORD::DateOfBirth, QStringLiteral("1e300"), "The field DOB (\"1e300\") is not a date"},
        {TSUBJECTRECORD::AliasNumber, QStringLiteral("7x"), "The field ALIAS_NO (\"7x\") is not a whole number"},
    };
    TSUBJECTRECORD adams;
    ASSERT_TRUE(base_->Subjects().OpenSubject(kSite + 1, false));
    ASSERT_TRUE(base_->Subjects().CopyToRecord(adams));
    ConnectToEmpty(QStringLiteral("B.FDB"));
    const QString path = File(QStringLiteral("BADFIELD.EXP"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        qint64 at = 0;
        WriteTransferFile(path, 1, [&](TRECORDSTREAM& stream) {
            TPROTOCOLRECORD protocol;
            protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 50);
            base_->Protocols().ExportRecord(protocol, stream);
            stream.EndWriteRecord();
            at = stream.pos();
            TSUBJECTRECORD patient;
            for (int i = 0; i < adams.Count(); ++i) patient.SetString(i, adams.GetString(i));
            patient.SetString(c.field, c.value);
            base_->Subjects().WriteToStream(patient, stream);
        });
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->ImportFromFile(path));
        EXPECT_TRUE(message.startsWith(QLatin1String(c.named))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("(record 3, patient at byte %1 of BADFIELD.EXP; nothing was imported)")
                                         .arg(at)))
            << message.toStdString();
        EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 0);
        EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
    }
}

TEST_F(TransferTest, ANormalValueAndAReportDocument) {
    // One normal value from the normals screen's Transfer.
    bool currentOffered = false;
    WhenModal([&](QWidget* dialog) {
        currentOffered = base_->NormalOnlyRadio->GetDown();
        // The file written: where it went is said.
        ChooseFile(folder_.Path(), QStringLiteral("NORMAL"), QStringLiteral("Transfer"), {{QStringLiteral("Ok")}});
        PushButton(dialog, QStringLiteral("Output File"));
    });
    TransferNormals(*base_);
    EXPECT_TRUE(currentOffered);
    const QList<Record> records = ReadRecords(File(QStringLiteral("NORMAL.EXP")));
    ASSERT_EQ(Types(records), (QList<int>{240, 96, 255}));
    EXPECT_EQ(records[1].version, 1);
    EXPECT_EQ(records[1].fields.value(TNORMALRECORD::Name), QStringLiteral("P100"));

    // A report document (read, never written by this program) after its
    // patient.
    const QString path = File(QStringLiteral("REPORT.EXP"));
    const QByteArray document = Bytes(3000, 17);
    TSUBJECTRECORD subject;
    ASSERT_TRUE(base_->Subjects().OpenSubject(kSite + 2, false));
    ASSERT_TRUE(base_->Subjects().CopyToRecord(subject));
    WriteTransferFile(path, 2, [&](TRECORDSTREAM& stream) {
        base_->Subjects().WriteToStream(subject, stream);
        TREPORTRECORD report;
        report.SetInteger(TREPORTRECORD::RecordNumber, 2 * (1 << 20) + 5);
        report.SetInteger(TREPORTRECORD::SubjectRecordNumber, kSite + 2);
        report.SetString(TREPORTRECORD::Description, QStringLiteral("LETTER.DOC"));
        report.SetString(TREPORTRECORD::ReportingDoctor, QStringLiteral("DR FOX"));
        stream.BeginWriteRecord(112, 1, 0);
        StreamWriteTextList(stream, report);
        StreamWriteInteger(stream, int32_t(document.size()));
        StreamWriteData(stream, document.constData(), document.size());
        stream.EndWriteRecord();
    });

    ConnectToEmpty(QStringLiteral("B.FDB"));
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    ASSERT_TRUE(base_->ImportFromFile(File(QStringLiteral("NORMAL.EXP")))) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QLatin1String("Normal values: 1 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NAME FROM NORMALS")).toString(), QStringLiteral("P100"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT AMP_MEAN FROM NORMALS")).toInt(), 12500);
    // Exported without a number of its own, it is known again by its entry,
    // name and modules: a second import adds nothing.
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    ASSERT_TRUE(base_->ImportFromFile(File(QStringLiteral("NORMAL.EXP"))));
    EXPECT_EQ(Count(QStringLiteral("NORMALS")), 1);
    EXPECT_TRUE(summary.endsWith(QLatin1String("Nothing was added or updated"))) << summary.toStdString();
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    ASSERT_TRUE(base_->ImportFromFile(path)) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QLatin1String("Reports: 1 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    const QByteArray stored =
        Scalar(QStringLiteral("SELECT REPORT_DATA FROM REPORTS WHERE REPORT_NO = ?"), {2 * (1 << 20) + 5}).toByteArray();
    const bool deflated =
        (Scalar(QStringLiteral("SELECT REPORT_FLAGS FROM REPORTS WHERE REPORT_NO = ?"), {2 * (1 << 20) + 5}).toInt() & 1) != 0;
    EXPECT_EQ(deflated ? RawInflate(stored) : stored, document);
}

TEST_F(TransferTest, AFileThatInflatesPastAnyStoredFileIsRefusedAndRolledBack) {
    // A patient, then a protocol whose small deflated file would make a file
    // larger than any station stores.
    const QString path = File(QStringLiteral("BOMB.EXP"));
    WriteTransferFile(path, 1, [&](TRECORDSTREAM& stream) {
        TSUBJECTRECORD subject;
        subject.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 60);
        subject.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("CARTER"));
        base_->Subjects().WriteToStream(subject, stream);
        TPROTOCOLRECORD protocol;
        protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 61);
        // 2 GiB: past what a record's 32-bit size can hold, and twice what
        // the database stores.
        const QByteArray bomb = ZeroBomb(qint64(2048) << 20);
        stream.BeginWriteRecord(TPROTOCOLRECORD::kType, 1, 1);
        StreamWriteTextList(stream, protocol);
        StreamWriteInteger(stream, int32_t(bomb.size()));
        StreamWriteData(stream, bomb.constData(), bomb.size());
        stream.EndWriteRecord();
    });
    ASSERT_LT(QFileInfo(path).size(), 4 << 20);

    ConnectToEmpty(QStringLiteral("B.FDB"));
    // One message: what is wrong, and where.
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->ImportFromFile(path));
    // Too large to store, which is not the same as damaged.
    EXPECT_TRUE(message.startsWith(QLatin1String(" Error: Unable to expand data, the protocol file in this record is "
                                                 "too large to store: it expands to more than 1073741824 bytes")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1String("damaged"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("protocol at byte"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("nothing was imported")));
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 0);
    // Nothing large was written on the way.
    for (QDirIterator it(temp_.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        EXPECT_LT(file.size(), 1 << 20) << file.filePath().toStdString();
    }
}

// A protocol is the same as one here by one rule, whether it is looked for
// or compared: its creation moment and its test-method module, the module
// without regard to case or outer blanks.
TEST_F(TransferTest, AProtocolIsKnownByOneRule) {
    const QDateTime created(QDate(2024, 2, 3), QTime(4, 5, 6, 700));
    Run(base_->Database(), QStringLiteral("UPDATE PROTOCOL SET CREATION_DATE = ? WHERE PROTOCOL_NO = ?"),
        {created, kSite + 1});
    const QString path = File(QStringLiteral("PROTOCOL.EXP"));
    WriteTransferFile(path, 2, [&](TRECORDSTREAM& stream) {
        TPROTOCOLRECORD protocol;
        protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 1);
        protocol.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral(" veperg"));
        protocol.SetString(TPROTOCOLRECORD::Description, QStringLiteral("FLASH"));
        protocol.SetDateTime(TPROTOCOLRECORD::CreationDate, DateTimeFromQt(created));
        protocol.SetDateTime(TPROTOCOLRECORD::ModificationDate, DateTimeFromQt(At(Today().addDays(-40))));
        base_->Protocols().ExportRecord(protocol, stream);
    });
    QString summary;
    AnswerBoxes({{QStringLiteral("No to all")}, {QStringLiteral("Ok"), &summary}});
    EXPECT_TRUE(base_->ImportFromFile(path));
    EXPECT_EQ(summary, QStringLiteral("Records of PROTOCOL.EXP in this database:\nNothing was added or updated"));
    EXPECT_EQ(Count(QStringLiteral("PROTOCOL")), 2);
}

// Moments keep their reading wherever they go: one in the hour that this
// station's time zone skips (clocks going forward) and one before 1900 are
// taken, stored as they were, and known again by a second import.
TEST_F(TransferTest, MomentsTheTimeZoneSkipsAndBefore1900AreKeptAndKnownAgain) {
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
    });
    const QString path = File(QStringLiteral("MOMENTS.EXP"));
    const QStringList moments{QStringLiteral("2024-03-31 02:30:00.2500"), QStringLiteral("1890-04-05 10:20:30.1250")};
    const auto day = [](const QString& text) {
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(text.mid(11, 12), QStringLiteral("HH:mm:ss.zzz"));
        const double days = QDate(1899, 12, 30).daysTo(date);
        const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
        return days >= 0 ? days + fraction : days - fraction;
    };
    WriteTransferFile(path, 2, [&](TRECORDSTREAM& stream) {
        for (int i = 0; i < moments.size(); ++i) {
            TSUBJECTRECORD patient;
            patient.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 40 + i);
            patient.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("EARLY%1").arg(i));
            patient.SetDateTime(TSUBJECTRECORD::EnteredDate, day(moments[i]));
            patient.SetDateTime(TSUBJECTRECORD::LastUpdated, day(moments[i]));
            patient.SetDateTime(TSUBJECTRECORD::DateOfBirth, day(QStringLiteral("1880-05-05 00:00:00.000")));
            base_->Subjects().WriteToStream(patient, stream);
        }
    });
    ConnectToEmpty(QStringLiteral("B.FDB"));
    QString summary;
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(path));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Patients: 2 added, 0 under a new number, 0 updated, 0 left out")))
        << summary.toStdString();
    const auto stored = [&] {
        QStringList texts;
        QSqlQuery query(base_->Database());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT CAST(ENTERED_DATE AS VARCHAR(24)), CAST(LAST_UPDATED AS "
                                              "VARCHAR(24)), DOB FROM SUBJECTS ORDER BY SUBJECT_NO")));
        while (query.next())
            texts << query.value(0).toString() + QLatin1Char('|') + query.value(1).toString() + QLatin1Char('|') +
                         query.value(2).toDate().toString(Qt::ISODate);
        return texts;
    };
    EXPECT_EQ(stored(), (QStringList{moments[0] + QLatin1Char('|') + moments[0] + QStringLiteral("|1880-05-05"),
                                     moments[1] + QLatin1Char('|') + moments[1] + QStringLiteral("|1880-05-05")}));
    AnswerNextBox(QStringLiteral("Ok"), &summary);
    EXPECT_TRUE(base_->ImportFromFile(path));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Nothing was added or updated"))) << summary.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 2);
}

// An import stops before the disk of the database or of the temporary
// files falls below its reserve, the larger of 1 GiB and 5 % of the file
// system (the file systems as the tests make them): it says which disk,
// keeps nothing and leaves no file behind. Files are counted as they come
// (a plain one by its record, a packed one once expanded, and the database
// by what it stores).
TEST_F(TransferTest, AnImportStopsBeforeADiskFallsBelowItsReserve) {
    constexpr qint64 kGiB = qint64(1) << 30;
    const QByteArray plain = Bytes(64 << 10, 29);
    const QByteArray packed = RawDeflate(QByteArray(4 << 20, '\3'));
    // A patient and a protocol, then a test whose file is `file` (packed
    // when `tag` is 1).
    const auto write = [&](const QString& name, const QByteArray& file, int tag) {
        WriteTransferFile(File(name), 4, [&](TRECORDSTREAM& stream) {
            TSUBJECTRECORD subject;
            subject.SetInteger(TSUBJECTRECORD::RecordNumber, kSite + 70);
            subject.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("DAVIES"));
            base_->Subjects().WriteToStream(subject, stream);
            TPROTOCOLRECORD protocol;
            protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 71);
            base_->Protocols().ExportRecord(protocol, stream);
            TTESTRECORD test;
            test.SetInteger(TTESTRECORD::TestRecordNumber, kSite + 72);
            test.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 70);
            test.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 71);
            stream.BeginWriteRecord(TTESTRECORD::kType, 1, tag);
            StreamWriteTextList(stream, test);
            StreamWriteInteger(stream, int32_t(file.size()));
            StreamWriteData(stream, file.constData(), file.size());
            StreamWriteInteger(stream, 0);
            stream.EndWriteRecord();
        });
    };
    write(QStringLiteral("PLAIN.EXP"), plain, 0);
    write(QStringLiteral("PACKED.EXP"), packed, 1);
    // This station stores files as they stand.
    Compress(false);

    struct Case {
        const char* name;
        const char* file;
        TDiskSpace temp, database;
        const char* stop;  // the disk named, empty: imported
        const char* at;    // the record it stopped at
        int kept;          // MiB kept free there
    };
    const TDiskSpace roomy{100 * kGiB, 200 * kGiB};
    // 1 GiB kept free of 10 GiB, 32 KiB above that free.
    const TDiskSpace tight{kGiB + (32 << 10), 10 * kGiB};
    // 5 % of 100 GiB kept free: 5 GiB; 4 GiB free.
    const TDiskSpace large{4 * kGiB, 100 * kGiB};
    // 1 MiB above the reserve: the packed record passes, its file does not.
    const TDiskSpace packedTight{kGiB + (1 << 20), 10 * kGiB};
    const Case cases[] = {
        {"database short", "PLAIN.EXP", roomy, tight, "the database", "test at byte", 1024},
        {"temporary files short", "PLAIN.EXP", tight, roomy, "the temporary files", "test at byte", 1024},
        {"5 % of a large disk", "PLAIN.EXP", roomy, large, "the database", "patient at byte", 5120},
        {"expanded file short of temporary room", "PACKED.EXP", packedTight, roomy, "the temporary files",
         "test at byte", 1024},
        {"expanded file short of database room", "PACKED.EXP", roomy, packedTight, "the database", "test at byte",
         1024},
        {"room enough", "PACKED.EXP", roomy, roomy, "", "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectToEmpty(QStringLiteral("ROOM%1.FDB").arg(++n));
        const QString databaseFolder = QFileInfo(base_->Target().localFile).absolutePath();
        QStringList asked;
        SetDiskSpaceSource([&](const QString& path) {
            asked << path;
            if (path.startsWith(temp_.Path())) return c.temp;
            if (path.startsWith(databaseFolder)) return c.database;
            return TDiskSpace{};
        });
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);  // the stop, or the summary
        const bool imported = base_->ImportFromFile(File(QLatin1String(c.file)));
        SetDiskSpaceSource({});
        EXPECT_TRUE(asked.contains(databaseFolder));
        EXPECT_TRUE(asked.contains(temp_.Path()));
        if (!*c.stop) {
            EXPECT_TRUE(imported);
            EXPECT_EQ(Count(QStringLiteral("TESTS")), 1);
            EXPECT_EQ(TestFiles(kSite + 72).value(0), QByteArray(4 << 20, '\3'));
            continue;
        }
        EXPECT_FALSE(imported);
        EXPECT_TRUE(message.contains(QStringLiteral("before the disk of %1").arg(QLatin1String(c.stop))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.at))) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String("nothing was imported")));
        EXPECT_TRUE(message.contains(QStringLiteral("%1 MiB are kept free").arg(c.kept))) << message.toStdString();
        for (const char* table : {"SUBJECTS", "PROTOCOL", "TESTS"}) EXPECT_EQ(Count(QLatin1String(table)), 0) << table;
        for (QDirIterator it(temp_.Path(), {QStringLiteral("TMX*")}, QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            ADD_FAILURE() << "left behind: " << it.next().toStdString();
    }
}

// Two stations that number their patients alike ("Serial Number=1" on
// both): station B's patient 1-1 is somebody else than this station's (her
// own moment of entry), its patient 1-2 was entered at the same moment as
// this station's 1-2 but under another name (an edited record). B's records
// come here through a transfer file and through the copy into an existing
// database.
class TwoStationsTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // This station's patients as the program makes them: each with the
        // moment it was entered.
        Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
            {kAdamsEntered, kSite + 1});
        Run(base_->Database(), QStringLiteral("UPDATE SUBJECTS SET ENTERED_DATE = ? WHERE SUBJECT_NO = ?"),
            {kBrownEntered, kSite + 2});
        // Station B, made from the template.
        stationB_ = FromTemplate(QStringLiteral("STATIONB.FDB"));
        {
            const QSqlDatabase b = Other(stationB_);
            const QDateTime now = At(Today());
            Run(b, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DOB, ENTERED_DATE, "
                                  "LAST_UPDATED, DELETED) VALUES (?, 'CARTER', 'MARY', ?, ?, ?, 0)"),
                {kSite + 1, QDate(1980, 7, 8), QDateTime(QDate(2022, 3, 3), QTime(8, 0)), now});
            Run(b, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, TOWN, ENTERED_DATE, LAST_UPDATED, "
                                  "DELETED) VALUES (?, 'BROWNE', 'YORK', ?, ?, 0)"),
                {kSite + 2, kBrownEntered, now});
            Run(b, QStringLiteral("INSERT INTO PROTOCOL (PROTOCOL_NO, METHOD_MODULE, DESCRIPTION, LAST_UPDATED, "
                                  "PROTOCOL_FLAGS, DELETED) VALUES (?, 'VEPERG', 'B FLASH', ?, 0, 0)"),
                {kSite + 7, now});
            // Carter's test, and Browne's tests 2 (here 2 is Adams's) and 3.
            for (const auto& [test, subject] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 2}})
                Run(b, QStringLiteral("INSERT INTO TESTS (TEST_NO, SUBJECT_NO, PROTOCOL_NO, TEST_DATE, TEST_DATA, "
                                      "LAST_UPDATED, DELETED) VALUES (?, ?, ?, ?, ?, ?, 0)"),
                    {kSite + test, kSite + subject, kSite + 7, now.addSecs(test), stationBData_, now});
            Run(b, QStringLiteral("INSERT INTO DIAGNOSIS (DIAGNOSIS_NO, SUBJECT_NO, DIAGNOSIS_CODE, DIAGNOSIS_DATE, "
                                  "LAST_UPDATED, DELETED) VALUES (?, ?, 'H46', ?, ?, 0)"),
                {kSite + 1, kSite + 1, now, now});
        }
        CloseOther();
    }
    // What matters of a database after B's records came (or did not).
    struct TState {
        QString patient1, patient2;
        int patients = 0, adamsTests = 0, testsOfB = 0, adamsDiagnoses = 0, protocols = 0;  // B's tests: of its protocol
        int carterTests = 0, carterDiagnoses = 0;  // wherever she is
        bool operator==(const TState&) const = default;
    };
    TState State(const QSqlDatabase& db) {
        const auto value = [&](const QString& sql, const QVariantList& values = {}) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& v : values) query.addBindValue(v);
            const QVariant v = query.exec() && query.next() ? query.value(0) : QVariant();
            query.finish();
            return v;
        };
        const QString name = QStringLiteral("SELECT TRIM(COALESCE(FIRST_NAME, '') || ' ' || FAMILY_NAME) FROM "
                                            "SUBJECTS WHERE SUBJECT_NO = ?");
        const QString carter = QStringLiteral("SELECT COUNT(*) FROM %1 X JOIN SUBJECTS S ON S.SUBJECT_NO = "
                                              "X.SUBJECT_NO WHERE S.FAMILY_NAME = 'CARTER'");
        return {value(name, {kSite + 1}).toString(),
                value(name, {kSite + 2}).toString(),
                value(QStringLiteral("SELECT COUNT(*) FROM SUBJECTS")).toInt(),
                value(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE SUBJECT_NO = ?"), {kSite + 1}).toInt(),
                value(QStringLiteral("SELECT COUNT(*) FROM TESTS WHERE PROTOCOL_NO = ?"), {kSite + 7}).toInt(),
                value(QStringLiteral("SELECT COUNT(*) FROM DIAGNOSIS WHERE SUBJECT_NO = ?"), {kSite + 1}).toInt(),
                value(QStringLiteral("SELECT COUNT(*) FROM PROTOCOL")).toInt(),
                value(carter.arg(QStringLiteral("TESTS"))).toInt(),
                value(carter.arg(QStringLiteral("DIAGNOSIS"))).toInt()};
    }

    inline static const QDateTime kAdamsEntered{QDate(2020, 1, 1), QTime(10, 0, 0, 125)};
    inline static const QDateTime kBrownEntered{QDate(2021, 2, 2), QTime(11, 0, 0, 500)};
    const QByteArray stationBData_ = Bytes(3000, 23);
    QString stationB_;
};

TEST_F(TwoStationsTest, AnotherStationsRecordsOfTheSameNumbersComeUnderNewOnes) {
    // Before: Adams with tests 1 and 2 and one diagnosis; Brown with test 3.
    const TState before{QStringLiteral("ANN ADAMS"), QStringLiteral("BROWN"), 2, 2, 0, 1, 2, 0, 0};
    EXPECT_EQ(State(base_->Database()), before);
    // Carter comes under a new number with her test and diagnosis, which
    // follow her; B's protocol keeps its free number. Browne (the same entry
    // as Brown under another name) is put to the owner: as another patient
    // he comes under a new number with his tests; as Brown corrected (B's
    // record the newer) Brown takes his name and his tests. Adams's records
    // are as they were.
    const TState another{QStringLiteral("ANN ADAMS"), QStringLiteral("BROWN"), 4, 2, 3, 1, 3, 1, 1};
    const TState corrected{QStringLiteral("ANN ADAMS"), QStringLiteral("BROWNE"), 3, 2, 3, 1, 3, 1, 1};
    // The question, its answers, then the grid of what tells them apart.
    const QString question = QStringLiteral(
        "Patient 1-2 in %1 is BROWN, and the patient being %2 was entered at the same moment but is BROWNE. Is it "
        "the same patient, corrected?\n\n");
    const QString answers = QStringLiteral(
        "\n\nYes: the newer of the two counts, and what comes with it is filed under him; No: another patient, added "
        "under a new number; Cancel: nothing is %1\n\n");
    const QString grid = QStringLiteral(
        "\tBeing %1\tAsked now\nNumber\t1-2 %2\t1-2\nHospital no.\t\t\nFamily name\tBROWNE\t*BROWN\n");

    // This station's database as it is, for the copy below.
    base_->SetConnected(false);
    const QString copyTarget = File(QStringLiteral("STATIONA.FDB"));
    ASSERT_TRUE(QFile::copy(Database(), copyTarget));
    Connect();

    // B's patients with their tests, into a transfer file.
    ASSERT_TRUE(base_->ConnectToFile(stationB_));
    ListEverything();
    ExportPatients(QStringLiteral("FROMB"), true);
    ASSERT_TRUE(base_->ConnectToFile(Database()));

    // Cancel at the question: nothing of the file stays.
    QString asked;
    QString stopped;
    AnswerQuestion(QStringLiteral("Cancel"), &asked);
    AnswerNextBox(QStringLiteral("Ok"), &stopped);
    EXPECT_FALSE(base_->ImportFromFile(File(QStringLiteral("FROMB.EXP"))));
    EXPECT_TRUE(asked.startsWith(question.arg(QStringLiteral("this database"), QStringLiteral("added"))))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(answers.arg(QStringLiteral("added")))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(grid.arg(QStringLiteral("added"), QStringLiteral("in file")))) << asked.toStdString();
    EXPECT_TRUE(stopped.startsWith(QLatin1String("The import was stopped at patient 1-2, BROWNE\n(record ")))
        << stopped.toStdString();
    EXPECT_TRUE(stopped.endsWith(QLatin1String("; nothing was imported)"))) << stopped.toStdString();
    EXPECT_EQ(State(base_->Database()), before);

    // No: Browne is another patient; the summary counts it all.
    QString summary;
    AnswerBoxes({{QStringLiteral("No"), &asked}, {QStringLiteral("Ok"), &summary}});
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("FROMB.EXP"))));
    EXPECT_EQ(summary, QStringLiteral("Records of FROMB.EXP in this database:\n"
                                      "Patients: 0 added, 2 under a new number, 0 updated, 0 left out\n"
                                      "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                      "Tests: 0 added, 3 under a new number, 0 updated, 0 left out\n"
                                      "Diagnoses: 0 added, 1 under a new number, 0 updated, 0 left out"));
    EXPECT_EQ(State(base_->Database()), another);
    EXPECT_EQ(TestFiles(kSite + 1).value(0), testData_);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE SUBJECT_NO = ?"), {kSite + 2}).isNull());

    // The copy of B into the other database of this station: Cancel copies
    // nothing; Yes takes Browne as Brown corrected.
    ASSERT_TRUE(base_->ConnectToFile(stationB_));
    AnswerQuestion(QStringLiteral("Cancel"), &asked);
    EXPECT_FALSE(base_->CopyToDatabase(copyTarget));
    EXPECT_TRUE(asked.startsWith(question.arg(copyTarget, QStringLiteral("copied")))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(answers.arg(QStringLiteral("copied")))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(grid.arg(QStringLiteral("copied"), QStringLiteral("in source")))) << asked.toStdString();
    EXPECT_EQ(State(Other(copyTarget)), before);
    CloseOther();
    QString done;
    AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &done}, {QStringLiteral("No")}});
    EXPECT_TRUE(base_->CopyToDatabase(copyTarget));
    EXPECT_TRUE(done.endsWith(QStringLiteral("secs\ninto ") + copyTarget +
                              QStringLiteral("\n"
                                             "Patients: 0 added, 1 under a new number, 1 updated, 0 left out\n"
                                             "Protocols: 1 added, 0 under a new number, 0 updated, 0 left out\n"
                                             "Tests: 0 added, 3 under a new number, 0 updated, 0 left out\n"
                                             "Diagnoses: 0 added, 1 under a new number, 0 updated, 0 left out")))
        << done.toStdString();
    EXPECT_EQ(State(Other(copyTarget)), corrected);
    QSqlQuery town(Other(copyTarget));
    ASSERT_TRUE(town.exec(QStringLiteral("SELECT TOWN FROM SUBJECTS WHERE FAMILY_NAME = 'BROWNE'")) && town.next());
    EXPECT_EQ(town.value(0).toString(), QStringLiteral("YORK"));
}

// The import and the copy find a patient here by one rule: names compared
// trimmed and in capitals (a patient without a moment of entry is found by
// them), moments read as the engine holds them, to the tenth of a
// millisecond, and compared alike. Names without a date of birth or
// hospital number tell only as far as they go: the owner is asked about
// QUIGLEY (at least), and answered Yes, nobody is added.
TEST_F(TransferTest, TheImportAndTheCopyFindThePatientsHereByOneRule) {
    const QString here = FromTemplate(QStringLiteral("HERE.FDB"));
    {
        const QSqlDatabase db = Other(here);
        Run(db, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, DELETED) VALUES (?, ' QUIGLEY "
                               "', 'QUENTIN', 0)"),
            {3 * kSite + 1});
        Run(db, QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, DELETED) VALUES "
                               "(?, 'BAKER', 'BEN', TIMESTAMP '2020-01-01 10:00:00.0016', 0)"),
            {3 * kSite + 2});
    }
    CloseOther();
    AddSubject(60, {{"FAMILY_NAME", "quigley"}, {"FIRST_NAME", "QUENTIN"}});
    Run(base_->Database(), QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, FIRST_NAME, ENTERED_DATE, "
                                          "DELETED) VALUES (?, 'BAKER', 'BEN', TIMESTAMP '2020-01-01 10:00:00.0030', 0)"),
        {kSite + 61});
    ListEverything();
    ExportPatients(QStringLiteral("ALL"), false);
    const QString copied = File(QStringLiteral("COPIED.FDB"));
    ASSERT_TRUE(QFile::copy(here, copied));
    const auto found = [&](const QString& file) {
        QSqlQuery query(Other(file));
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT UPPER(TRIM(FAMILY_NAME)), COUNT(*) FROM SUBJECTS WHERE "
                                              "UPPER(TRIM(FAMILY_NAME)) IN ('QUIGLEY', 'BAKER') GROUP BY 1 ORDER BY 1")));
        QStringList counts;
        while (query.next()) counts << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
        query.finish();
        CloseOther();
        return counts;
    };
    const QStringList once{QStringLiteral("BAKER 1"), QStringLiteral("QUIGLEY 1")};

    // Every question about the same patient answered Yes, the newer-record
    // question "Yes to all", until the box that ends the work.
    int asked = 0;
    auto answer = std::make_shared<std::function<void(QWidget*)>>();
    *answer = [&asked, answer](QWidget* box) {
        const QString text = BoxText(box);
        if (text.startsWith(QLatin1String("Records of ")) || text.startsWith(QLatin1String("Database has been"))) {
            if (text.startsWith(QLatin1String("Database has been"))) AnswerBoxes({{QStringLiteral("No")}});
            PushButton(box, QStringLiteral("Ok"));
            return;
        }
        WhenModal(*answer);
        if (text.contains(QLatin1String("not the most recent"))) {
            PushButton(box, QStringLiteral("Yes to all"));
            return;
        }
        ++asked;
        PushButton(box, QStringLiteral("Yes"));
    };
    WhenModal(*answer);
    EXPECT_TRUE(base_->CopyToDatabase(copied));
    EXPECT_EQ(found(copied), once) << "copy";
    EXPECT_GE(asked, 1) << "copy";

    ASSERT_TRUE(base_->ConnectToFile(here));
    asked = 0;
    WhenModal(*answer);
    EXPECT_TRUE(base_->ImportFromFile(File(QStringLiteral("ALL.EXP"))));
    EXPECT_EQ(found(here), once) << "import";
    EXPECT_GE(asked, 1) << "import";
    *answer = nullptr;
}

// Output File starts in the folder of the files the operator writes (the
// documents folder while "Export Destination" names none, as for exports
// and reports) and says where the transfer file went; Transfer In starts
// there too.
TEST_F(TransferTest, TransferFilesStartWhereTheExportsGoAndSayWhereTheyWent) {
    TestFolder home;
    QDir(home.Path()).mkpath(QStringLiteral("Documents"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.Path()));
    const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
    const QString documents = home.File(QStringLiteral("Documents"));
    ASSERT_TRUE(base_->Tests().LocateTest(kSite + 1));
    QString started, written;
    WhenModal([&](QWidget* dialog) {
        WhenModal([&](QWidget* box) {
            auto* browser = qobject_cast<TBrowseForm*>(box);
            ASSERT_NE(browser, nullptr);
            started = browser->GetValue(2);
            // The name it offers (today's date) as it is.
            AnswerNextBox(QStringLiteral("Ok"), &written);
            PushButton(browser, QStringLiteral("Transfer"));
        });
        PushButton(dialog, QStringLiteral("Output File"));
        if (dialog->isVisible()) PushButton(dialog, QStringLiteral("Close"));
    });
    base_->ShowTransferOptions(1);
    EXPECT_EQ(QDir(started).absolutePath(), documents);
    const QStringList made = QDir(documents).entryList({QStringLiteral("*.EXP")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(written, QStringLiteral("The records were written to the transfer file ") +
                           QDir(documents).filePath(made.first()));

    // Transfer In looks there first.
    WhenModal([&](QWidget* center) {
        WhenModal([&](QWidget* box) {
            auto* browser = qobject_cast<TBrowseForm*>(box);
            ASSERT_NE(browser, nullptr);
            started = browser->GetValue(2);
            browser->done(2);
        });
        PushButton(center, QStringLiteral("Transfer In"));
        PushButton(center, QStringLiteral("Close"));
    });
    started.clear();
    base_->ShowControlCenter();
    EXPECT_EQ(QDir(started).absolutePath(), documents);
}

// A transfer file written under this station's site ("Serial Number") is
// said to be so before its records come in: another station of the same
// site numbers its records as this one does. No brings nothing in; a file
// of another site comes in unasked.
TEST_F(TransferTest, AFileOfThisStationsSiteIsToldBeforeItComesIn) {
    const int32_t site = registry_->GetInteger(5);
    WriteTransferFile(File(QStringLiteral("SAME.EXP")), site, [](TRECORDSTREAM&) {});
    WriteTransferFile(File(QStringLiteral("OTHER.EXP")), site + 1, [](TRECORDSTREAM&) {});
    struct Case {
        const char* file;
        QList<BoxAnswer> answers;
        bool imported;
    };
    QString asked, summary;
    const Case cases[] = {
        {"SAME.EXP", {{QStringLiteral("No"), &asked}}, false},
        {"SAME.EXP", {{QStringLiteral("Yes"), &asked}, {QStringLiteral("Ok"), &summary}}, true},
        {"OTHER.EXP", {{QStringLiteral("Ok"), &summary}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        asked.clear();
        summary.clear();
        WhenModal([&](QWidget* center) {
            ChooseFile(folder_.Path(), QLatin1String(c.file), QStringLiteral("Transfer"), c.answers);
            PushButton(center, QStringLiteral("Transfer In"));
            if (center->isVisible()) PushButton(center, QStringLiteral("Close"));
        });
        base_->ShowControlCenter();
        EXPECT_EQ(!summary.isEmpty(), c.imported) << summary.toStdString();
        if (QLatin1String(c.file) == QLatin1String("SAME.EXP"))
            EXPECT_EQ(asked, SiteCheck::SameSiteText(File(QLatin1String(c.file)), site, 0));
        else
            EXPECT_EQ(asked, QString());
    }
    EXPECT_TRUE(asked.isEmpty());
}
