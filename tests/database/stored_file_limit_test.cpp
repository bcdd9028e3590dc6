// One limit for the files the database stores, both ways: whatever a station
// stores, from a transfer file or a recording, can be opened again, and a
// file larger than that is refused before it is stored, saying what it is
// and how large.
#include "data_fixture.h"
#include "transfer_fixture.h"

#include "core/database_records.h"
#include "core/host_command.h"
#include "core/transfer_buffer.h"
#include "database/raw_deflate.h"
#include "platform/disk_space.h"

#include <QDirIterator>

#include <functional>

class StoredFileLimitTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        Compress(true);
    }
    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }
    // A transfer file of another site: Carter, a protocol and her test,
    // whose test file (deflated, unless `deflated` is false) `packed`
    // writes: its size word and bytes.
    void WriteCartersTest(const QString& path, const std::function<void(TRECORDSTREAM&)>& packed,
                          bool deflated = true) {
        WriteTransferFile(path, 2, [&](TRECORDSTREAM& stream) {
            TSUBJECTRECORD subject;
            subject.SetInteger(TSUBJECTRECORD::RecordNumber, 2 * kSite + 1);
            subject.SetString(TSUBJECTRECORD::FamilyName, QStringLiteral("CARTER"));
            base_->Subjects().WriteToStream(subject, stream);
            TPROTOCOLRECORD protocol;
            protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, 2 * kSite + 2);
            stream.BeginWriteRecord(TPROTOCOLRECORD::kType, 1, 0);
            StreamWriteTextList(stream, protocol);
            StreamWriteInteger(stream, 0);
            stream.EndWriteRecord();
            TTESTRECORD test;
            test.SetInteger(TTESTRECORD::TestRecordNumber, 2 * kSite + 3);
            test.SetInteger(TTESTRECORD::SubjectRecordNumber, 2 * kSite + 1);
            test.SetInteger(TPROTOCOLRECORD::RecordNumber, 2 * kSite + 2);
            stream.BeginWriteRecord(TTESTRECORD::kType, 1, deflated ? 1 : 0);
            StreamWriteTextList(stream, test);
            packed(stream);
            StreamWriteInteger(stream, 0);
            stream.EndWriteRecord();
        });
    }
    // Carter's test file of `size` bytes (deflated or plain), a hole in a
    // sparse transfer file, imported onto disks with room for it (the limit
    // refuses it, not the room): refused, nothing imported, nothing large
    // written; what the operator was told.
    QString RefusedUnread(qint64 size, bool deflated) {
        TestFolder files;
        const QString path = files.File(QStringLiteral("HOLE.EXP"));
        WriteCartersTest(
            path,
            [&](TRECORDSTREAM& stream) {
                StreamWriteInteger(stream, int32_t(size));
                ASSERT_TRUE(stream.seek(stream.pos() + size));
            },
            deflated);
        SetDiskSpaceSource([](const QString&) { return TDiskSpace{qint64(100) << 30, qint64(200) << 30}; });
        QString message;
        AnswerNextBox(QStringLiteral("Ok"), &message);
        EXPECT_FALSE(base_->ImportFromFile(path));
        SetDiskSpaceSource({});
        EXPECT_TRUE(message.contains(QLatin1String("nothing was imported"))) << message.toStdString();
        EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
        ExpectNothingLargeWritten();
        return message;
    }
    // No file of the size of the refused one was written on the way.
    void ExpectNothingLargeWritten() {
        for (const QString& folder : {temp_.Path(), folder_.Path()})
            for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
                const QFileInfo file(it.next());
                EXPECT_LT(file.size(), 64 << 20) << file.filePath().toStdString();
            }
    }
};

// A test file between the largest file the database stores and the largest a
// transfer record holds: once taken in, it could never be opened. It is
// refused before anything is stored, packed in a file of 1 MB.
TEST_F(StoredFileLimitTest, ATransferredFileLargerThanTheDatabaseStoresIsRefused) {
    const QString path = folder_.File(QStringLiteral("LARGE.EXP"));
    WriteCartersTest(path, [](TRECORDSTREAM& stream) {
        const QByteArray packed = ZeroBomb(kMaxStoredFileSize + (1 << 20));
        StreamWriteInteger(stream, int32_t(packed.size()));
        StreamWriteData(stream, packed.constData(), packed.size());
    });
    ASSERT_LT(QFileInfo(path).size(), 4 << 20);

    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_FALSE(base_->ImportFromFile(path));
    EXPECT_TRUE(message.startsWith(QLatin1String(" Error: Unable to expand data, the test file in this record is too "
                                                 "large to store: it expands to more than 1073741824 bytes (1024 "
                                                 "MiB), the most a stored file may hold")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("test at byte"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("nothing was imported"))) << message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 0);
    EXPECT_EQ(Count(QStringLiteral("SUBJECTS")), 0);
    ExpectNothingLargeWritten();
}

// A transfer record whose packed file is itself larger than any file the
// database stores packs to: refused by the size the record gives, before
// its bytes are read (here a hole in a sparse file of 1.1 GiB).
TEST_F(StoredFileLimitTest, APackedFileLargerThanAnyStoredFilePacksToIsRefusedUnread) {
    const qint64 packed = kMaxStoredFileSize + (kMaxStoredFileSize >> 4);
    const QString message = RefusedUnread(packed, true);
    EXPECT_TRUE(message.startsWith(QStringLiteral(" Error: Unable to expand data, the test file in this record is "
                                                  "too large to store: its packed data alone holds %1 bytes, more "
                                                  "than 1073741824 bytes (1024 MiB), the most a stored file may hold")
                                       .arg(packed)))
        << message.toStdString();
}

// The same test file stored plain (the transfer record not deflated), larger
// than the database stores: refused by the size the record gives, before
// its bytes are read (a hole in a sparse file of 1.1 GiB again).
TEST_F(StoredFileLimitTest, APlainFileLargerThanTheDatabaseStoresIsRefusedUnread) {
    const qint64 size = kMaxStoredFileSize + (kMaxStoredFileSize >> 4);
    const QString message = RefusedUnread(size, false);
    EXPECT_TRUE(message.startsWith(QStringLiteral("the test file in this record is too large to store: %1 bytes, "
                                                  "more than 1073741824 bytes (1024 MiB), the most a stored file may "
                                                  "hold")
                                       .arg(size)))
        << message.toStdString();
}

// A recording whose test file is larger than the database stores (its
// trials saved) is refused when it is saved, through the database service
// that the test screen saves with, saying what and how large; nothing is
// stored.
TEST_F(StoredFileLimitTest, ARecordedTestLargerThanTheDatabaseStoresIsRefused) {
    AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
    AddProtocol(1, {{"METHOD_MODULE", "VEPERG"}, {"DESCRIPTION", "FLASH"}});
    TTESTRECORD test;
    TTempFilesGuard cleanup{test};
    test.SetInteger(TTESTRECORD::SubjectRecordNumber, kSite + 1);
    test.SetInteger(TPROTOCOLRECORD::RecordNumber, kSite + 1);
    {
        QFile file(test.GetTempFile(kTestDataSlot));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(kMaxStoredFileSize + 1));  // (sparse: takes no room)
    }
    std::unique_ptr<TTRANSFERBUFFER, void (*)(TTRANSFERBUFFER*)> buffer(AllocTransferBuffer(), FreeTransferBuffer);
    test.SaveToBuffer(buffer.get());
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    EXPECT_EQ(base_->SaveRecord(buffer.get(), RecordKindTest), 0);
    EXPECT_EQ(message.toStdString(),
              " Error: Unable to compress/save data, the test file is too large to store: 1073741825 bytes, more "
              "than 1073741824 bytes (1024 MiB), the most a stored file may hold");
    EXPECT_EQ(Count(QStringLiteral("TESTS")), 0);
}
