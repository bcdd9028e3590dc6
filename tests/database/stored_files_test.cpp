// Files in blobs and transfer records, the row buffer under them and the
// newer-record question.
#include "database_fixture.h"

#include "core/date_format.h"
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "database/database_row.h"
#include "database/raw_deflate.h"
#include "support/swapped_calls.h"
#include "touchkit/db_controls.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

namespace {
// Builds the same test content on every run, because the seed is fixed at 42. Every seventh byte
// (i % 7 == 0) is random, and the rest cycle through the 13 letters 'A' to 'M'. For example,
// positions 1 to 6 hold 'B' to 'G'. The mix repeats enough to deflate smaller without being
// uniform.
QByteArray SomeFile(int size) {
    QByteArray data;
    QRandomGenerator random(42);
    for (int i = 0; i < size; ++i) data.append(char(i % 7 == 0 ? random.bounded(256) : 'A' + i % 13));
    return data;
}
}  // namespace

// The fixture connects to the test database and creates one PROTOCOL row whose key every test here
// reuses. Compress switches the compression setting between passes.
class StoredFilesTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        Connect();
        // NEWPROTOCOL is called with {0, 1}, and the first value it returns is kept as the
        // PROTOCOL_NO that the rows below are opened by.
        protocol_ = Call(QStringLiteral("NEWPROTOCOL"), {0, 1})[0].toInt();
    }
    // The two setting lines differ only in the value after BMN: 1 for on, 0 for off. Load and
    // Connect follow so the next FileToBlob or FileToRecordStream uses the new value, which the
    // tests then check through the returned flag.
    void Compress(bool on) {
        WriteLocal(on ? "Compress Data Records=Off|On|BMN:1:3:0:0:0:0\r\n"
                      : "Compress Data Records=Off|On|BMN:0:3:0:0:0:0\r\n");
        Load();
        Connect();
    }
    // Key of the PROTOCOL row made in SetUp; it is 0 until then.
    int protocol_ = 0;
};

// Round-trips a 200000-byte file through PROTOCOL_DATA with compression on, then off. FileToBlob
// returns whether it deflated, and the caller keeps that in PROTOCOL_FLAGS. BlobToFile later
// receives bit 0 of those flags to decide whether to inflate.
TEST_F(StoredFilesTest, FilesGoIntoBlobsAndComeBackWhole) {
    const QByteArray data = SomeFile(200000);
    folder_.Write(QStringLiteral("PROTOCOL.TMP"), data);
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        // FileToBlob writes into this buffer, so the row must be opened and put in edit state
        // first. The next test shows that a row not in edit state makes the store fail.
        TDatabaseRow row(base_->ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"));
        ASSERT_TRUE(row.Open(protocol_));
        row.Edit();
        const std::optional<bool> deflated =
            base_->FileToBlob(folder_.File(QStringLiteral("PROTOCOL.TMP")), row, QStringLiteral("PROTOCOL_DATA"));
        ASSERT_TRUE(deflated.has_value());
        // The returned flag follows the setting exactly, so it can be stored as the record of how
        // the blob was written.
        EXPECT_EQ(*deflated, compress);
        // Only the caller keeps the packed-or-plain fact. Without it in PROTOCOL_FLAGS, nothing
        // tells BlobToFile below whether to inflate.
        row.SetValue(QStringLiteral("PROTOCOL_FLAGS"), *deflated ? 1 : 0);
        row.Post();

        // A second, freshly opened buffer makes the check read what Post wrote to the database,
        // not the first buffer's own values.
        TDatabaseRow again(base_->ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"));
        ASSERT_TRUE(again.Open(protocol_));
        const QByteArray stored = again.Blob(QStringLiteral("PROTOCOL_DATA"));
        // The stored bytes equal the file exactly when uncompressed. Compressed, they differ and
        // must be smaller, which the repetitive SomeFile content allows.
        EXPECT_EQ(stored == data, !compress);
        if (compress) {
            EXPECT_LT(stored.size(), data.size());
        }
        const QString back = folder_.File(QStringLiteral("BACK.TMP"));
        // The flags value & 1 passes the 1 or 0 stored above as the inflate switch.
        EXPECT_TRUE(base_->BlobToFile(back, again.Value(QStringLiteral("PROTOCOL_FLAGS")).toInt() & 1, again,
                                      QStringLiteral("PROTOCOL_DATA")));
        EXPECT_EQ(FileBytes(back), data);
        // Removing the file lets the next pass start without BACK.TMP.
        QFile::remove(back);
    }
    // A missing file stores nothing, compression on too, and an empty blob
    // writes no file.
    Compress(true);
    TDatabaseRow row(base_->ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"));
    ASSERT_TRUE(row.Open(protocol_));
    row.Edit();
    // A missing file is stored as nothing and reported as not deflated even with compression on.
    // The flag saved with it therefore never asks for inflation later.
    EXPECT_EQ(base_->FileToBlob(folder_.File(QStringLiteral("NONE.TMP")), row, QStringLiteral("PROTOCOL_DATA")),
              std::optional<bool>(false));
    row.Post();
    ASSERT_TRUE(row.Open(protocol_));
    EXPECT_TRUE(row.Blob(QStringLiteral("PROTOCOL_DATA")).isEmpty());
    // With inflate set to true, an empty blob still returns success, yet no file is created at
    // all.
    EXPECT_TRUE(base_->BlobToFile(folder_.File(QStringLiteral("EMPTY.TMP")), true, row, QStringLiteral("PROTOCOL_DATA")));
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("EMPTY.TMP"))));
}

// Covers the failure paths. A store into a row outside edit state and a blob that is not raw
// deflate data both show an error box, answered here with Ok, and return false.
TEST_F(StoredFilesTest, AFailedStoreAbandonsTheSaveAndABadBlobWritesNothing) {
    TDatabaseRow row(base_->ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"));
    ASSERT_TRUE(row.Open(protocol_));
    folder_.Write(QStringLiteral("PROTOCOL.TMP"), "data");
    // Not in edit state: the store fails, is reported and the caller learns it.
    QString message;
    // The answer and a place for the box text are queued before the call, so the error shown
    // during FileToBlob can be checked afterwards.
    AnswerNextBox(QStringLiteral("Ok"), &message);
    // The row was opened but Edit was never called. FileToBlob therefore returns an empty
    // optional, which EXPECT_FALSE tests, and shows the save error.
    EXPECT_FALSE(base_->FileToBlob(folder_.File(QStringLiteral("PROTOCOL.TMP")), row, QStringLiteral("PROTOCOL_DATA")));
    EXPECT_TRUE(message.startsWith(QLatin1String(" Error: Unable to compress/save data, "))) << message.toStdString();

    // A blob that does not inflate: the message, no file, an older file kept.
    row.Edit();
    // Plain text is put straight into the blob, bypassing FileToBlob, so inflating it must fail.
    row.SetBlob(QStringLiteral("PROTOCOL_DATA"), QByteArray("this is not deflate data at all"));
    row.Post();
    const QString target = folder_.File(QStringLiteral("OLD.TMP"));
    folder_.Write(QStringLiteral("OLD.TMP"), "previous");
    // Both an existing file and a new name are tried. Each time the expand error is shown, false
    // is returned and nothing is written.
    for (const QString& name : {target, folder_.File(QStringLiteral("NEW.TMP"))}) {
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->BlobToFile(name, true, row, QStringLiteral("PROTOCOL_DATA")));
        EXPECT_TRUE(message.startsWith(QLatin1String(" Error: Unable to expand data, "))) << message.toStdString();
    }
    // The earlier content survives, so a failed inflation neither truncates nor replaces the
    // target.
    EXPECT_EQ(FileBytes(target), QByteArray("previous"));
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("NEW.TMP"))));

    // Inflation stops at its cap; truncated data is refused.
    const QByteArray packed = RawDeflate(QByteArray(100000, 'x'));
    // The second argument caps the inflated size. 100000 bytes fit a cap of 100000, but a cap one
    // byte smaller throws ETAMRIXERROR instead of returning a cut result. Half of the packed
    // stream also throws, and empty data round-trips to empty.
    EXPECT_EQ(RawInflate(packed, 100000).size(), 100000);
    EXPECT_THROW(RawInflate(packed, 99999), ETAMRIXERROR);
    EXPECT_THROW(RawInflate(packed.left(packed.size() / 2)), ETAMRIXERROR);
    EXPECT_TRUE(RawInflate(RawDeflate(QByteArray())).isEmpty());
}

// Two files per compression setting, the real one and then a missing one, are written into one
// transfer record. The four entries are then read back in the same order.
TEST_F(StoredFilesTest, FilesInTransferRecords) {
    const QByteArray data = SomeFile(50000);
    folder_.Write(QStringLiteral("TEST.TMP"), data);
    const QString records = folder_.File(QStringLiteral("TRANSFER.EXP"));
    // Holds the deflate flag each FileToRecordStream call returned, in write order; each entry is
    // read back with its own flag.
    bool flags[4] = {};
    {
        TRECORDSTREAM out(records, QIODevice::WriteOnly | QIODevice::Truncate);
        // Every FileToRecordStream call below appends to this record, and the reader opens it by
        // the same number, 64.
        out.BeginWriteRecord(64, 1, 0);
        int n = 0;
        for (const bool compress : {true, false}) {
            Compress(compress);
            flags[n++] = base_->FileToRecordStream(folder_.File(QStringLiteral("TEST.TMP")), out);
            flags[n++] = base_->FileToRecordStream(folder_.File(QStringLiteral("MISSING.TMP")), out);
        }
        // After the record ends, leaving the scope destroys the writer before the reader opens the
        // same file.
        out.EndWriteRecord();
    }
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);  // a missing file is size 0, not deflated
    // With compression off, nothing is deflated, the real file included.
    EXPECT_FALSE(flags[2]);
    EXPECT_FALSE(flags[3]);
    TRECORDSTREAM in(records, QIODevice::ReadOnly);
    in.BeginReadRecord(64);
    for (int i = 0; i < 4; ++i) {
        const QString name = folder_.File(QStringLiteral("OUT%1.TMP").arg(i));
        // Even entries are the real file and must come back whole. Odd entries are the missing
        // file, which reads back as success but creates no file.
        EXPECT_TRUE(base_->RecordStreamToFile(name, flags[i], in));
        if (i % 2 == 0) {
            EXPECT_EQ(FileBytes(name), data) << i;
        } else {
            EXPECT_FALSE(QFile::exists(name)) << i;
        }
    }
}

// A stored file written out, packed or not, from a blob or a transfer
// record, goes through the one writer: a disk that takes part of it is
// said in the system's words, and a name that is no file's is said so; as
// a write ("Unable to write data"), not as data that would not expand. The
// file there before stays as it was.
TEST_F(StoredFilesTest, AStoredFileWrittenOutIsWholeOrRefusedAsAWrite) {
    const QByteArray data = SomeFile(50000);
    folder_.Write(QStringLiteral("TEST.TMP"), data);
    const QString records = folder_.File(QStringLiteral("TRANSFER.EXP"));
    bool flags[2] = {};
    {
        // Only the real file is written: once packed, once as it is. The flags array is indexed 0
        // for the compressed pass and 1 for the plain pass.
        TRECORDSTREAM out(records, QIODevice::WriteOnly | QIODevice::Truncate);
        out.BeginWriteRecord(64, 1, 0);
        for (const bool compress : {true, false}) {
            Compress(compress);
            flags[compress ? 0 : 1] = base_->FileToRecordStream(folder_.File(QStringLiteral("TEST.TMP")), out);
        }
        out.EndWriteRecord();
    }
    TestFolder disk;
    // canonicalFilePath resolves links in the temporary path, so RecordStreamToFile, FillDiskUnder
    // and the pipe below all name the same place.
    const QString real = QFileInfo(disk.Path()).canonicalFilePath();
    disk.Write(QStringLiteral("OUT.TMP"), "previous");
    const QString target = real + QStringLiteral("/OUT.TMP");
    TRECORDSTREAM in(records, QIODevice::ReadOnly);
    in.BeginReadRecord(64);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(flags[i] ? "packed" : "as it is");
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        // Lets the disk under real take only part of the 50000-byte file. FailWritesUnder with an
        // empty path and 0 lifts this again right after the call, before the checks.
        FillDiskUnder(real, 1000);
        EXPECT_FALSE(base_->RecordStreamToFile(target, flags[i], in));
        FailWritesUnder(QString(), 0);
        // The system's wording for a full disk follows the target name under "Unable to write
        // data", for the packed entry and the plain one alike.
        EXPECT_EQ(message, QStringLiteral(" Error: Unable to write data, %1: No space left on device").arg(target));
        EXPECT_EQ(disk.Read(QStringLiteral("OUT.TMP")), QByteArray("previous"));
    }
    // Only OUT.TMP remains, hidden files counted, so the failed writes leave no partial or side
    // file in the folder.
    EXPECT_EQ(QDir(real).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("OUT.TMP")});

    // A blob written onto a pipe, packed or not.
    const QString pipe = real + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        TDatabaseRow row(base_->ConnectionName(), QStringLiteral("PROTOCOL"), QStringLiteral("PROTOCOL_NO"));
        ASSERT_TRUE(row.Open(protocol_));
        row.Edit();
        // The blob holds either RawDeflate of the data or the data itself, matching the compress
        // flag passed to BlobToFile.
        row.SetBlob(QStringLiteral("PROTOCOL_DATA"), compress ? RawDeflate(data) : data);
        row.Post();
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->BlobToFile(pipe, compress, row, QStringLiteral("PROTOCOL_DATA")));
        EXPECT_EQ(message, QStringLiteral(" Error: Unable to write data, %1: it is a pipe, not a file").arg(pipe));
    }
}

// ConfirmOverwriteNewer asks whether an older record may replace a newer one. Yes and No answer
// only the current question, and Cancel also sets result to 0. The "to all" answers are
// remembered, so later calls return the same answer without a box until ResetOverwriteAnswer.
TEST_F(StoredFilesTest, TheNewerRecordQuestionRemembersAllAnswers) {
    // A marker value that only Cancel changes, setting it to 0.
    int32_t result = 77;
    const struct {
        const char* answer;
        bool overwrite;
        int32_t result;
        bool askedAgain;
    } cases[] = {{"Yes", true, 77, true},
                 {"No", false, 77, true},
                 {"Cancel", false, 0, true},
                 {"Yes to all", true, 77, false},
                 {"No to all", false, 77, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Forgets any "to all" answer kept from the previous case, so each case starts by asking.
        base_->ResetOverwriteAnswer();
        result = 77;
        QString text;
        AnswerNextBox(QLatin1String(c.answer), &text);
        EXPECT_EQ(base_->ConfirmOverwriteNewer(QStringLiteral("Subject"), result), c.overwrite);
        EXPECT_EQ(text, QStringLiteral("Subject record being added to the database is not the most recent, do you "
                                       "want to overwrite the newer one with the older one"));
        EXPECT_EQ(result, c.result);
        // After Yes, No or Cancel, a second call would ask again and need another queued answer,
        // so the remembered-answer check applies only to the "to all" cases.
        if (c.askedAgain) continue;
        // No further question until the next import.
        EXPECT_EQ(base_->ConfirmOverwriteNewer(QStringLiteral("Test"), result), c.overwrite);
    }
}

// Exercises TDatabaseRow on SUBJECTS. Open fails for an unknown key and then offers no fields.
// SetFieldText throws outside edit state, on an unknown column and on text the column type cannot
// take. Post commits, so another connection sees the change.
TEST_F(StoredFilesTest, RowBufferReadsEditsAndPostsOneRow) {
    const int subject = Call(QStringLiteral("NEWSUBJECT"), {0, 1})[0].toInt();
    TDatabaseRow row(base_->ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
    // Only subject was made just now, so subject + 1 does not open, and no columns, FAMILY_NAME
    // included, are known.
    EXPECT_FALSE(row.Open(subject + 1));
    EXPECT_FALSE(row.HasField(QStringLiteral("FAMILY_NAME")));
    ASSERT_TRUE(row.Open(subject));
    // Outside the edit state nothing is written.
    EXPECT_THROW(row.SetFieldText(QStringLiteral("FAMILY_NAME"), QStringLiteral("Smith")), ETAMRIXERROR);
    row.Edit();
    EXPECT_THROW(row.SetFieldText(QStringLiteral("NO_SUCH_COLUMN"), QStringLiteral("x")), ETAMRIXERROR);
    // Text is converted by column type. "twelve" in the integer ALIAS_NO throws, while "12" below
    // is stored as 12.
    EXPECT_THROW(row.SetFieldText(QStringLiteral("ALIAS_NO"), QStringLiteral("twelve")), ETAMRIXERROR);
    // The non-ASCII letter and the quote mark come back unchanged through the other connection.
    row.SetFieldText(QStringLiteral("FAMILY_NAME"), QStringLiteral("Smith-Ö'Brien"));
    row.SetFieldText(QStringLiteral("ALIAS_NO"), QStringLiteral("12"));
    // The date goes in as text in the short date format the screens use and reads back from SQL as
    // a QDate.
    row.SetFieldText(QStringLiteral("DOB"), FormatShortDate(QDate(1961, 7, 30)));
    EXPECT_TRUE(row.Modified());
    row.Post();
    EXPECT_FALSE(row.Editing());
    // No transaction stays open: another connection sees the row at once.
    QSqlDatabase other = base_->CloneConnection(QStringLiteral("other"));
    ASSERT_TRUE(other.open());
    {
        QSqlQuery query(other);
        query.prepare(QStringLiteral("SELECT FAMILY_NAME, ALIAS_NO, DOB FROM SUBJECTS WHERE SUBJECT_NO = ?"));
        query.addBindValue(subject);
        ASSERT_TRUE(query.exec() && query.next());
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("Smith-Ö'Brien"));
        EXPECT_EQ(query.value(1).toInt(), 12);
        EXPECT_EQ(query.value(2).toDate(), QDate(1961, 7, 30));
    }
    other.close();
    // The handle is emptied before removeDatabase, because Qt keeps a named connection, and warns,
    // while a QSqlDatabase still refers to it.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    // Date-times as the screens show them.
    row.Edit();
    // The stamp is typed without seconds. FieldText gives it back with ":00", and DateTime equals
    // DateTimeFromQt of the same Qt date-time.
    const QString stamp = FormatShortDate(QDate(2026, 2, 3)) + QStringLiteral(" 10:30");
    row.SetFieldText(QStringLiteral("ENTERED_DATE"), stamp);
    EXPECT_EQ(row.FieldText(QStringLiteral("ENTERED_DATE")), stamp + QStringLiteral(":00"));
    EXPECT_EQ(row.DateTime(QStringLiteral("ENTERED_DATE")), DateTimeFromQt(QDateTime(QDate(2026, 2, 3), QTime(10, 30))));
    // Day 31 of month 31 at hour 25 does not parse, so the setter throws instead of storing
    // anything.
    EXPECT_THROW(row.SetFieldText(QStringLiteral("ENTERED_DATE"), QStringLiteral("31/31/2026 25:00")), ETAMRIXERROR);
    row.Post();

    // An unknown date of birth is NULL and reads as day 0.
    row.Edit();
    // A date-time of 0.0 marks an unknown date. It is stored as NULL, DateTime reads NULL back as
    // 0.0, and FieldText reads it as an empty string.
    row.SetDateTime(QStringLiteral("DOB"), 0.0);
    row.Post();
    ASSERT_TRUE(row.Open(subject));
    EXPECT_TRUE(row.Value(QStringLiteral("DOB")).isNull());
    EXPECT_EQ(row.DateTime(QStringLiteral("DOB")), 0.0);
    EXPECT_EQ(row.FieldText(QStringLiteral("DOB")), QString());

    // A row removed meanwhile is not silently lost: the post fails.
    row.Edit();
    row.SetFieldText(QStringLiteral("TOWN"), QStringLiteral("Leeds"));
    // The row is deleted while the buffer edits it. Post must throw and leave the buffer editing,
    // so the typed TOWN is not dropped.
    Call(QStringLiteral("DELETESUBJECT"), {subject, 0, -1});
    EXPECT_THROW(row.Post(), ETAMRIXERROR);
    EXPECT_TRUE(row.Editing());
}

// Covers TDBCOMBO controls bound to a row. The sex combo shows the stored value as an item index.
// A text change, pushed to the row by Change, marks the row modified and survives Post and a
// reopen.
TEST_F(StoredFilesTest, DataAwareControlsOverARow) {
    const int subject = Call(QStringLiteral("NEWSUBJECT"), {0, 1})[0].toInt();
    TDatabaseRow row(base_->ConnectionName(), QStringLiteral("SUBJECTS"), QStringLiteral("SUBJECT_NO"));
    ASSERT_TRUE(row.Open(subject));
    row.Edit();
    row.SetFieldText(QStringLiteral("SEX"), QStringLiteral("F"));
    row.Post();

    TDBCOMBO sex;
    // The items are "M" and "F" before the attribute part, so the stored "F" is item 1.
    sex.SetItemsString(QStringLiteral("M|F|SANS:0:1:0:0:0:0"));
    TDBCOMBO name;
    name.SetAttribute(QStringLiteral("SRNS:0:32:1:0:0:0"));
    sex.SetDataSource(&row);
    sex.SetDataField(QStringLiteral("SEX"));
    name.SetDataSource(&row);
    name.SetDataField(QStringLiteral("FAMILY_NAME"));
    // Binding reads the current field value, so "F" selects index 1.
    EXPECT_EQ(sex.GetItemIndex(), 1);
    row.Edit();
    name.SetText(QStringLiteral("Jones"));
    name.Change();  // as when the operator typed it
    EXPECT_TRUE(row.Modified());
    row.Post();
    ASSERT_TRUE(row.Open(subject));
    EXPECT_EQ(row.FieldText(QStringLiteral("FAMILY_NAME")), QStringLiteral("Jones"));
    // Reopened from the database, the row and the bound control both show the typed name.
    EXPECT_EQ(name.GetText(), QStringLiteral("Jones"));
}
