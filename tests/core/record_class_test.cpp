/*
 * Tests the record classes: change tracking on flags and fields, temporary files kept inside a
 * private folder, how Assign hands the header on, each kind's creation values, round trips through
 * a record stream, and the label, value and unit lines that Describe writes. PrivateFolder points
 * the private temporary folder at a test folder for one test's life. WriteRecords writes each
 * record's header and then its fields as one text list, the layout that ReadFromStream expects.
 * ErrorOf turns a thrown ETAMRIXERROR into its message so a test can compare the text. The kKinds
 * table drives the loops that run over every record kind.
 */
#include "core/database_records.h"
#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "platform/temp_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Points the private temporary folder at a test folder for the test's life.
class PrivateFolder {
public:
    PrivateFolder() { SetPrivateTempFolder(folder_.File("private")); }
    ~PrivateFolder() { SetPrivateTempFolder(QString()); }
    const TestFolder& Folder() const { return folder_; }

private:
    // Members are built before the constructor body and destroyed after the destructor body, so
    // the folder exists for as long as the setting points at it.
    TestFolder folder_;
};

// Writes records as the database and the transfer files do: the header of
// the record's type, then its fields as one text list.
void WriteRecords(const QString& path, const std::vector<const TRECORDCLASS*>& records) {
    // Truncate makes a reused path start empty, so a test reading the path back sees only these
    // records.
    TRECORDSTREAM s(path, QIODevice::WriteOnly | QIODevice::Truncate);
    for (const TRECORDCLASS* r : records) {
        // WriteToStream writes only the record header; the fields follow as a separate text list.
        const_cast<TRECORDCLASS*>(r)->WriteToStream(s, 0);
        StreamWriteTextList(s, *r);
    }
    // Finish completes the file; callers open the same path for reading only after this returns.
    s.Finish();
}

// Any exception other than ETAMRIXERROR is not caught here and fails the calling test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ETAMRIXERROR& e) {
        return e.what();
    }
    return "(no error)";
}

// type is the expected RecordType and initialCount the field count right after construction.
struct RecordKind {
    const char* name;
    std::function<std::unique_ptr<TDATABASERECORD>()> make;
    int type;
    int initialCount;
};

// Kinds may share a type: database and protocol are both 32, and normal and report are both 96.
const RecordKind kKinds[] = {
    {"database", [] { return std::make_unique<TDATABASERECORD>(); }, 32, 13},
    {"protocol", [] { return std::make_unique<TPROTOCOLRECORD>(); }, 32, 13},
    {"test", [] { return std::make_unique<TTESTRECORD>(); }, 64, 23},
    {"subject", [] { return std::make_unique<TSUBJECTRECORD>(); }, 48, 27},
    {"diagnosis", [] { return std::make_unique<TDIAGNOSISRECORD>(); }, 80, 2},
    {"normal", [] { return std::make_unique<TNORMALRECORD>(); }, 96, 19},
    {"report", [] { return std::make_unique<TREPORTRECORD>(); }, 96, 7},
};

}  // namespace

TEST(RecordClass, FlagsAndFieldChangesMarkTheRecordModified) {
    TRECORDCLASS r(1234);
    EXPECT_EQ(r.OwnerValue(), 1234);
    EXPECT_TRUE(r.Modified());
    r.SetModified(false);
    r.SetFlag(4, false);
    // Clearing flag 4 on a new record is no change, so the flag starts clear and setting a flag to
    // its current value does not mark the record.
    EXPECT_FALSE(r.Modified());
    r.SetFlag(4, true);
    EXPECT_TRUE(r.Modified());
    // A new record has flag 6 set and flag 3 clear.
    EXPECT_TRUE(r.GetFlag(6));
    EXPECT_FALSE(r.GetFlag(3));
    r.SetModified(false);
    r.SetFlag(4, false);  // a real change of the flag word
    EXPECT_TRUE(r.Modified());

    // Each lambda changes the record by a different route, including Put and Assign called through
    // the TMODULELIST base, and every one must mark the record modified.
    const std::function<void(TRECORDCLASS&)> changes[] = {
        [](TRECORDCLASS& x) { x.SetString(1, "new"); },
        [](TRECORDCLASS& x) { x.SetInteger(9, 0); },
        [](TRECORDCLASS& x) { x.SetBits(2 + 4 * 256, true); },
        [](TRECORDCLASS& x) { x.Add("line"); },
        [](TRECORDCLASS& x) { x.Delete(0); },
        [](TRECORDCLASS& x) { x.Clear(); },
        [](TRECORDCLASS& x) { static_cast<TMODULELIST&>(x).Put(0, "via base"); },
        [](TRECORDCLASS& x) { static_cast<TMODULELIST&>(x).Assign(TMODULELIST()); },
    };
    for (const auto& change : changes) {
        // A fresh record for each change, so an earlier change cannot hide a later one.
        TRECORDCLASS x;
        x.SetString(0, "a");
        x.SetString(1, "b");
        x.SetModified(false);
        change(x);
        EXPECT_TRUE(x.Modified());
    }
    TRECORDCLASS same;
    same.SetString(0, "a");
    same.SetModified(false);
    // Writing back the value a field already holds is no change.
    same.SetString(0, "a");
    EXPECT_FALSE(same.Modified());
}

TEST(RecordClass, TemporaryFilesLiveInThePrivateFolder) {
    PrivateFolder privateFolder;
    TRECORDCLASS r;
    r.SetModified(false);
    // The call with -2 makes a file, and slot 2 then returns that file's name.
    const QString name = r.GetTempFile(-2);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_EQ(QFileInfo(name).absolutePath(), ProcessTempFolder());
    // The per-process folder is a direct child of the private folder.
    EXPECT_EQ(QFileInfo(ProcessTempFolder()).absolutePath(), QFileInfo(PrivateTempFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith("TMX"));
    // The header joins slots 1 and up with '|': slot 1 is empty, so it reads "|name", and filling
    // slot 4 gives "|name||x".
    EXPECT_EQ(r.GetHeader(), "|" + name);
    EXPECT_EQ(r.GetTempFile(2), name);
    // Making a temporary file does not count as a change to the record.
    EXPECT_FALSE(r.Modified());
    r.SetTempFile(4, "x");
    EXPECT_EQ(r.GetHeader(), "|" + name + "||x");

    // Only files inside the private folder are deleted.
    const TestFolder& folder = privateFolder.Folder();
    folder.Write("outside.dat", "keep");
    // This path starts with the private folder but leads out of it through "..", so the deletion
    // must not go by the text prefix alone.
    const QString escape = PrivateTempFolder() + "/../outside.dat";
    r.SetTempFile(1, folder.File("outside.dat"));
    r.SetTempFile(3, escape);
    r.SetTempFile(4, QString());
    r.DeleteTempFiles();
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(QFile::exists(folder.File("outside.dat")));
    // Slot 0 is not a valid temporary file slot.
    EXPECT_THROW(r.GetTempFile(0), ETAMRIXERROR);
}

TEST(RecordClass, NoTemporaryFolderGivesTheStorageError) {
    TestFolder folder;
    folder.Write("plain", "a file, not a folder");
    // A path beneath a plain file cannot become a folder, so no temporary file can be made there.
    SetPrivateTempFolder(folder.File("plain/sub"));
    TRECORDCLASS r;
    EXPECT_EQ(ErrorOf([&] { r.GetTempFile(1); }), "Unable to assign a temporary file for storage");
    // The failed assignment leaves the header empty.
    EXPECT_EQ(r.GetHeader(), QString());
    // An empty path undoes the setting for the tests that follow.
    SetPrivateTempFolder(QString());
}

TEST(RecordClass, OnlyAPlainRecordHandsItsHeaderOnInAssign) {
    TRECORDCLASS plain;
    plain.SetHeader("files");
    plain.SetString(0, "a");
    TSUBJECTRECORD subject;
    subject.SetHeader("subject files");
    TMODULELIST list;
    list.Assign(plain);
    EXPECT_EQ(list.GetHeader(), "files");
    list.Assign(subject);
    // A subject record's header is not copied, although its fields are: the list now holds the
    // subject's default Sex "M".
    EXPECT_EQ(list.GetHeader(), "files");
    EXPECT_EQ(list.GetString(TSUBJECTRECORD::Sex), "M");
}

TEST(DatabaseRecords, CreationValues) {
    // A fixed clock makes the creation dates predictable; the empty function at the end of the
    // test removes it.
    SetNowSource([] { return 46000.5; });
    for (const auto& kind : kKinds) {
        const auto r = kind.make();
        EXPECT_EQ(r->RecordType(), kind.type) << kind.name;
        EXPECT_EQ(r->Version(), 1) << kind.name;
        EXPECT_EQ(r->Count(), kind.initialCount) << kind.name;
        EXPECT_EQ(r->Separator(), QLatin1Char('|'));
        EXPECT_TRUE(r->Modified());
    }
    TTESTRECORD test;
    EXPECT_EQ(test.GetString(0), "0");
    EXPECT_EQ(test.GetDateTime(5), 46000.5);
    EXPECT_EQ(test.GetString(12), "0");
    EXPECT_EQ(test.GetString(17), "0");
    EXPECT_EQ(test.GetString(22), "0");
    TSUBJECTRECORD subject;
    EXPECT_EQ(subject.GetString(TSUBJECTRECORD::Sex), "M");
    EXPECT_EQ(subject.GetString(TSUBJECTRECORD::Initials), QString());
    EXPECT_EQ(subject.GetString(TSUBJECTRECORD::ODRefraction), "0");
    TNORMALRECORD normal;
    EXPECT_EQ(normal.GetString(TNORMALRECORD::TotalInAverage), "1");
    EXPECT_EQ(normal.GetString(TNORMALRECORD::Sex), "M");
    TREPORTRECORD report;
    EXPECT_EQ(report.GetDateTime(TREPORTRECORD::CreationDate), 46000.5);
    SetNowSource({});
}

TEST(DatabaseRecords, EveryClassRoundTripsItsFieldsAndVersion) {
    TestFolder folder;
    for (const auto& kind : kKinds) {
        const auto written = kind.make();
        // 34 fields is more than any kind starts with, and each text holds a non-ASCII letter, '|'
        // and ':' to show that separators inside a value survive the stream.
        for (int i = 0; i < 34; ++i) written->SetString(i, QStringLiteral("%1 field %2 \u00e9|:").arg(kind.name).arg(i));
        written->SetFlag(2, true);
        // A temporary file slot lives only in memory and is not written with the fields.
        written->SetTempFile(kTestDataSlot, "unused");
        WriteRecords(folder.File("r.tmx"), {written.get()});

        // A reused record with more fields keeps none of its old ones.
        const auto read = kind.make();
        // 40 stale fields, more than were written, must all be replaced, or another patient's data
        // would remain.
        for (int i = 0; i < 40; ++i) read->SetString(i, "old patient");
        // The header is not read from the stream, so the reader's own header stays.
        read->SetHeader("temp");
        TRECORDSTREAM s(folder.File("r.tmx"), QIODevice::ReadOnly);
        read->ReadFromStream(s, 0);
        EXPECT_EQ(read->ToStringList(), written->ToStringList()) << kind.name;
        EXPECT_EQ(read->StoredVersion(), 1);
        // A record just read from the stream is not marked modified.
        EXPECT_FALSE(read->Modified());
        EXPECT_EQ(read->GetHeader(), "temp");
        EXPECT_TRUE(written->GetFlag(2));
        EXPECT_EQ(written->GetTempFile(kTestDataSlot), "unused");
    }
}

TEST(DatabaseRecords, AStoredVersionIsKeptForOlderLayouts) {
    TestFolder folder;
    {
        TRECORDSTREAM s(folder.File("v.tmx"), QIODevice::WriteOnly | QIODevice::Truncate);
        // Written straight through the stream with version 7, in place of the class's own header.
        s.BeginWriteRecord(TSUBJECTRECORD::kType, 7, 0);
        StreamWriteTextList(s, QStringList{"1048593", "Smith"});
        s.Finish();
    }
    TSUBJECTRECORD r;
    TRECORDSTREAM s(folder.File("v.tmx"), QIODevice::ReadOnly);
    r.ReadFromStream(s, 0);
    EXPECT_EQ(r.StoredVersion(), 7);
    // StoredVersion reports what the file held, while Version stays the class's own layout.
    EXPECT_EQ(r.Version(), 1);
    // The read replaces all the default fields with the two stored ones.
    EXPECT_EQ(r.Count(), 2);
    EXPECT_EQ(r.GetString(TSUBJECTRECORD::FamilyName), "Smith");
}

TEST(DatabaseRecords, AWrongOrDamagedRecordLeavesTheRecordAsItWas) {
    TestFolder folder;
    TTESTRECORD test;
    WriteRecords(folder.File("t.tmx"), {&test});
    TSUBJECTRECORD subject;
    subject.SetString(TSUBJECTRECORD::FamilyName, "Kept");
    const QStringList before = subject.ToStringList();
    {
        TRECORDSTREAM s(folder.File("t.tmx"), QIODevice::ReadOnly);
        // The stream holds a test record, type 64, while a subject record is type 48.
        EXPECT_EQ(ErrorOf([&] { subject.ReadFromStream(s, 0); }), "Error: Requested record type 48 and read record type 64");
    }
    EXPECT_EQ(subject.ToStringList(), before);
    // The record stays modified from the earlier SetString, since the failed read reset nothing.
    EXPECT_TRUE(subject.Modified());

    // A field list whose last text runs past the body.
    const QByteArray bytes = QByteArray("TMX") + char(48) + QByteArray("\x05\0\0\0\0\0\0\0\x0c\0\0\0", 12) +
                             QByteArray("\x01\0\0\0\x09\0\0\0AAAA", 12);  // text of 9 bytes in a body of 12
    folder.Write("d.tmx", bytes);
    TRECORDSTREAM s(folder.File("d.tmx"), QIODevice::ReadOnly);
    EXPECT_NE(ErrorOf([&] { subject.ReadFromStream(s, 0); }).find("runs past the end"), std::string::npos);
    EXPECT_EQ(subject.ToStringList(), before);
    // Even the version from the damaged header is not taken, so StoredVersion stays 0.
    EXPECT_EQ(subject.StoredVersion(), 0);
    EXPECT_TRUE(subject.Modified());
}

TEST(DatabaseRecords, NormalAndReportRecordsShareTheirType) {
    TestFolder folder;
    TREPORTRECORD report;
    report.SetString(TREPORTRECORD::Description, "letter");
    WriteRecords(folder.File("n.tmx"), {&report});
    TNORMALRECORD normal;
    TRECORDSTREAM s(folder.File("n.tmx"), QIODevice::ReadOnly);
    // Both kinds have type 96, so the type check lets a report record be read into a normal
    // record.
    normal.ReadFromStream(s, 0);
    EXPECT_EQ(normal.GetString(TREPORTRECORD::Description), "letter");
}

TEST(DatabaseRecords, DescriptionsListLabelValueAndUnits) {
    TPROTOCOLRECORD protocol;
    // The test shows a record number made as 3 × 1048576 + 17 described as "3-17".
    protocol.SetInteger(TPROTOCOLRECORD::RecordNumber, 3 * 1048576 + 17);
    protocol.SetInteger(TPROTOCOLRECORD::Flags, 1);
    protocol.SetInteger(TPROTOCOLRECORD::Deleted, 2);
    TMODULELIST lines;
    protocol.Describe(lines);
    ASSERT_EQ(lines.Count(), 36);
    EXPECT_EQ(lines.GetLine(0), "Protocol record number");
    EXPECT_EQ(lines.GetLine(1), "3-17");
    EXPECT_EQ(lines.GetLine(2), QString());
    EXPECT_EQ(lines.GetLine(21), "Protocol is zipped");
    EXPECT_EQ(lines.GetLine(22), "True");
    // Any non-zero integer describes as "True", not only 1.
    EXPECT_EQ(lines.GetLine(25), "True");  // deleted: any non-zero integer
    EXPECT_EQ(lines.GetLine(28), "False");  // modified "0"

    TTESTRECORD test;
    test.SetInteger(TTESTRECORD::TestFlags, 2);
    lines.Clear();
    test.Describe(lines);
    ASSERT_EQ(lines.Count(), 66);
    EXPECT_EQ(lines.GetLine(15), "Test is zipped");
    EXPECT_EQ(lines.GetLine(16), "False");
    EXPECT_EQ(lines.GetLine(19), "True");
    EXPECT_EQ(lines.GetLine(30), "Protocol record number");

    TSUBJECTRECORD subject;
    subject.SetInteger(TSUBJECTRECORD::Flags, 0x2A);
    lines.Clear();
    subject.Describe(lines);
    ASSERT_EQ(lines.Count(), 96);
    const char* firstLabels[] = {"Subject record number", "Title", "First name", "Initials", "Family name",
                                 "Date of birth", "Hospital code", "Street"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lines.GetLine(3 * i), firstLabels[i]);
    EXPECT_EQ(lines.GetLine(3 * 21), "User field 1");
    EXPECT_EQ(lines.GetLine(3 * 24), "Category");
    EXPECT_EQ(lines.GetLine(3 * 29), "Flags");
    // Flags are shown as four hex digits: 0x2A becomes "002A".
    EXPECT_EQ(lines.GetLine(3 * 29 + 1), "002A");

    TNORMALRECORD normal;
    normal.SetString(TNORMALRECORD::Age, "9000");
    lines.Clear();
    normal.Describe(lines);
    ASSERT_EQ(lines.Count(), 72);
    EXPECT_EQ(lines.GetLine(0), "Subject record number");
    EXPECT_EQ(lines.GetLine(6), "Normal record number");
    EXPECT_EQ(lines.GetLine(3 * 8 + 1), "9000");
    // The normal record's age is given in days.
    EXPECT_EQ(lines.GetLine(3 * 8 + 2), "Days");

    TREPORTRECORD report;
    report.SetInteger(TREPORTRECORD::Flags, 5);
    lines.Clear();
    report.Describe(lines);
    ASSERT_EQ(lines.Count(), 30);
    EXPECT_EQ(lines.GetLine(0), "Subject record number");
    EXPECT_EQ(lines.GetLine(19), "0005");
    EXPECT_EQ(lines.GetLine(22), "True");

    TDIAGNOSISRECORD diagnosis;
    lines.Clear();
    diagnosis.Describe(lines);
    EXPECT_EQ(lines.Count(), 21);
    EXPECT_EQ(lines.GetLine(15), "last updated");

    TRECORDCLASS base;
    TDATABASERECORD database;
    lines.Clear();
    base.Describe(lines);
    database.Describe(lines);
    // The base and database records have no described fields, so nothing is added.
    EXPECT_EQ(lines.Count(), 0);
}
