// Report documents on a real database: the list, documents stored whole and
// written back (deflated or not), where Modify Report may write, report
// records of transfer files, and the report screen with its viewer.
#include "data_fixture.h"

#include "core/database_records.h"
#include "core/record_stream.h"
#include "database/raw_deflate.h"
#include "database/report_form.h"
#include "database/report_module.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QStackedWidget>

#include <sys/stat.h>

namespace {
// Starts with a PDF header line and pads with letters until `size` bytes; the step of 7 is coprime
// to 26, so the filler cycles through all 26 letters (a, h, o, v, c, …). A `size` smaller than the
// header returns the header alone, so `Document(10)` is exactly that header and differs from any
// longer document.
QByteArray Document(int size) {
    QByteArray data("%PDF-1.4 letter to the referring doctor\n");
    for (int i = 0; data.size() < size; ++i) data.append(char('a' + (i * 7) % 26));
    return data;
}
}  // namespace

// Each test gets a report folder of its own and two patients, kSite + 1 (ADAMS) and kSite + 2
// (BROWN); the stored reports of `Store` all belong to the first.
class ReportsTest : public DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Report files written for Modify Report land here, so `ReportFolderFiles` sees everything
        // a test wrote there.
        SetReportFolder(reports_.Path());
        AddSubject(1, {{"FAMILY_NAME", "ADAMS"}});
        AddSubject(2, {{"FAMILY_NAME", "BROWN"}});
    }
    void TearDown() override {
        // The report folder setting is cleared before the base teardown, so it does not outlive
        // `reports_`.
        SetReportFolder(QString());
        DataModuleTest::TearDown();
    }
    // A report of patient 1 stored through the module with its document.
    int32_t Store(const QString& description, const QByteArray& document, const char* program = "PDF") {
        TREPORTRECORD record;
        record.SetInteger(TREPORTRECORD::SubjectRecordNumber, kSite + 1);
        record.SetString(TREPORTRECORD::Description, description);
        record.SetString(TREPORTRECORD::ProgramName, QLatin1String(program));
        record.SetString(TREPORTRECORD::ReportingDoctor, QStringLiteral("DR WHO"));
        // Every call rewrites the same doc.in and hands it over as the document slot's temporary
        // file; `SaveReport` returns the new report number, and the tests take 0 as failure.
        folder_.Write(QStringLiteral("doc.in"), document);
        record.SetTempFile(kReportDocumentSlot, folder_.File(QStringLiteral("doc.in")));
        return Reports().SaveReport(record, true);
    }
    QStringList ReportFolderFiles() {
        QStringList files;
        // Hidden and system files are included and subfolders walked, so a written ".profile" or a
        // file placed one folder down would show up in the list.
        QDirIterator it(reports_.Path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(reports_.Path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }
    TDMREPORT& Reports() { return base_->Reports(); }
    TestFolder reports_;
};

// Five rows: three live reports of patient 1, one of patient 2 and one deleted of patient 1; only
// the first three should be listed by the sort cases.
TEST_F(ReportsTest, TheListAndItsSorts) {
    Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 1}, {"SUBJECT_NO", kSite + 1}, {"DESCRIPTION", "B.DOC"},
                                       {"PROGRAM", "RTF"}, {"REPORTING_DOCTOR", "DR C"},
                                       {"CREATION_DATE", At(Today())}, {"DELETED", 0}});
    Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 2}, {"SUBJECT_NO", kSite + 1}, {"DESCRIPTION", "C.DOC"},
                                       {"PROGRAM", "DOC"}, {"REPORTING_DOCTOR", "DR A"},
                                       {"CREATION_DATE", At(Today().addDays(-9))}, {"DELETED", 0}});
    Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 3}, {"SUBJECT_NO", kSite + 1}, {"DESCRIPTION", "A.DOC"},
                                       {"PROGRAM", "TXT"}, {"REPORTING_DOCTOR", "DR B"},
                                       {"CREATION_DATE", At(Today().addDays(-1))}, {"DELETED", 0}});
    Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 4}, {"SUBJECT_NO", kSite + 2}, {"DELETED", 0}});
    Insert(QStringLiteral("REPORTS"), {{"REPORT_NO", kSite + 5}, {"SUBJECT_NO", kSite + 1}, {"DELETED", 1}});
    // Set before the cases, whose order matters: sorting by the same column twice reverses it, so
    // file name gives A, B, C (keys 3, 1, 2) and then C, B, A (keys 2, 1, 3).
    Reports().Sort = {1, -1};
    struct Case {
        int32_t sort;
        QList<qint64> expected;
    };
    // Program, doctor and date come out descending here: TXT, RTF, DOC; DR C, DR B, DR A; and
    // today, yesterday, nine days ago, which all give keys 1, 3, 2 for the last two.
    const Case cases[] = {
        {0, Keys({3, 1, 2})},  // file name, ascending
        {0, Keys({2, 1, 3})},  // again: descending
        {1, Keys({3, 1, 2})},  // program (TXT, RTF, DOC)
        {2, Keys({1, 3, 2})},  // doctor
        {3, Keys({1, 3, 2})},  // date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        Reports().BuildList(kSite + 1, c.sort, true, 0);
        EXPECT_EQ(Listed(Reports().TAReportGrid), c.expected);
    }
    // With the third argument false and the last 1, only the deleted report 5 is listed; patient
    // 2's row never appears in patient 1's list.
    Reports().BuildList(kSite + 1, -1, false, 1);
    EXPECT_EQ(Listed(Reports().TAReportGrid), Keys({5}));
}

TEST_F(ReportsTest, DocumentsStoredWholeAndWrittenBack) {
    const QByteArray document = Document(50000);
    // Both settings of compression are tried on the same document, so bit 0 of REPORT_FLAGS must
    // be 1 when deflated and 0 when not.
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        Compress(compress);
        const int32_t number = Store(QStringLiteral("LETTER.PDF"), document);
        ASSERT_NE(number, 0);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT REPORT_FLAGS FROM REPORTS WHERE REPORT_NO = ?"), {number}).toInt(),
                  compress ? 1 : 0);
        // Stored again from a file: bit 0 follows the setting both ways.
        ASSERT_TRUE(Reports().OpenReport(number, true));
        // The setting is flipped between storing and rewriting, so the rewrite must follow the
        // current setting rather than the row's old flag.
        Compress(!compress);
        ASSERT_TRUE(Reports().OpenReport(number, true));
        ASSERT_TRUE(Reports().SaveReportFile(folder_.File(QStringLiteral("doc.in"))));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT REPORT_FLAGS FROM REPORTS WHERE REPORT_NO = ?"), {number}).toInt(),
                  compress ? 0 : 1);
        // Whatever form the document was stored in, reading it back must give the original bytes.
        ASSERT_TRUE(Reports().OpenReport(number, false));
        TREPORTRECORD record;
        const QString out = folder_.File(QStringLiteral("doc.out"));
        ASSERT_TRUE(Reports().ReadReport(record, out));
        EXPECT_EQ(FileBytes(out), document);
        EXPECT_EQ(record.GetString(TREPORTRECORD::Description), QStringLiteral("LETTER.PDF"));
        // The output is removed so the next round writes a fresh file.
        QFile::remove(out);
    }
    // A stored document that does not inflate: a message, no file.
    Compress(false);
    // Stored plain, then flagged as deflated, so reading tries to inflate bytes that are not
    // deflate data.
    const int32_t number = Store(QStringLiteral("BAD.PDF"), document);
    QSqlQuery update(base_->Database());
    ASSERT_TRUE(update.exec(QStringLiteral("UPDATE REPORTS SET REPORT_FLAGS = 1 WHERE REPORT_NO = %1").arg(number)));
    ASSERT_TRUE(Reports().OpenReport(number, false));
    TREPORTRECORD record;
    QString text;
    // The box must be answered before the read, since the read shows it modally.
    AnswerNextBox(QStringLiteral("Ok"), &text);
    EXPECT_FALSE(Reports().ReadReport(record, folder_.File(QStringLiteral("bad.out"))));
    EXPECT_TRUE(text.contains(QStringLiteral("Unable to expand data"))) << text.toStdString();
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("bad.out"))));
}

// The description is only a name: `ReportFileName` keeps its last part after either slash, drops
// control characters and falls back to REPORT.DOC for "..".
TEST_F(ReportsTest, ModifyWritesOnlyIntoTheReportFolder) {
    const QByteArray document = Document(3000);
    struct Case {
        const char* description;
        const char* written;
    };
    const Case cases[] = {
        {"../../.profile", ".profile"},
        {"/etc/passwd", "passwd"},
        {"C:\\Reports\\Smith letter.doc", "Smith letter.doc"},
        {"..", "REPORT.DOC"},
        {"bad\x01name\x1f.rtf", "badname.rtf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(ReportFileName(QLatin1String(c.description)), QLatin1String(c.written));
        const int32_t number = Store(QLatin1String(c.description), document);
        ASSERT_TRUE(Reports().OpenReport(number, true));
        TREPORTRECORD record;
        // An empty target means the report folder plus that name, and the record's description
        // then holds the full path written to.
        ASSERT_TRUE(Reports().ReadReport(record, QString()));
        const QString target = QDir(reports_.Path()).filePath(QLatin1String(c.written));
        EXPECT_EQ(record.GetString(TREPORTRECORD::Description), target);
        EXPECT_EQ(FileBytes(target), document);
        // The report opened for modifying is cancelled before the next case opens another.
        Reports().TAReport.Cancel();
    }
    // Exactly the five names, all directly in the report folder; nothing was written above it or
    // into a subfolder.
    EXPECT_EQ(ReportFolderFiles(), (QStringList{".profile", "REPORT.DOC", "Smith letter.doc", "badname.rtf",
                                                "passwd"}));

    // The file is there: Cancel writes nothing, Yes overwrites.
    const int32_t number = Store(QStringLiteral("passwd"), Document(10));
    ASSERT_TRUE(Reports().OpenReport(number, true));
    TREPORTRECORD record;
    QString text;
    AnswerNextBox(QStringLiteral("Cancel"), &text);
    // Cancel ends the read with false and leaves the earlier bytes in place.
    EXPECT_FALSE(Reports().ReadReport(record, QString()));
    EXPECT_EQ(text, QStringLiteral("File already exists, do you want to overwrite it (YES), select a new filename "
                                   "(NO), or cancel"));
    EXPECT_EQ(FileBytes(QDir(reports_.Path()).filePath(QStringLiteral("passwd"))), document);
    // Yes replaces the file with the new document.
    AnswerNextBox(QStringLiteral("Yes"));
    EXPECT_TRUE(Reports().ReadReport(record, QString()));
    EXPECT_EQ(FileBytes(QDir(reports_.Path()).filePath(QStringLiteral("passwd"))), Document(10));
}

// Whether new, replacing a file or written where the caller says, the document ends with mode
// 0600.
TEST_F(ReportsTest, DocumentsWrittenOutAreTheOwnersOnly) {
    const QByteArray document = Document(2000);
    const int32_t number = Store(QStringLiteral("clark.rtf"), document, "RTF");
    const QString inFolder = QDir(reports_.Path()).filePath(QStringLiteral("clark.rtf"));
    const QString given = folder_.File(QStringLiteral("given.rtf"));
    struct Case {
        const char* what;
        QString target;  // written where Modify Report puts it when empty
        QString file;
        bool existing;  // a file of mode 0644 there already
    };
    const Case cases[] = {
        {"new in the report folder", QString(), inFolder, false},
        {"replacing one in the report folder", QString(), inFolder, true},
        {"a file named by the caller", given, given, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases share one path, so what the first wrote is removed before the second
        // makes its own old file.
        QFile::remove(c.file);
        if (c.existing) {
            QFile old(c.file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // A readable-by-all mode is set first, so keeping the old file's mode would fail the
            // check below.
            ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0644), 0);
            // Only the report-folder target asks before overwriting; the caller's own file is
            // replaced without a question, so nothing is answered there.
            if (c.target.isEmpty()) AnswerNextBox(QStringLiteral("Yes"));
        }
        ASSERT_TRUE(Reports().OpenReport(number, false));
        TREPORTRECORD record;
        ASSERT_TRUE(Reports().ReadReport(record, c.target));
        EXPECT_EQ(FileBytes(c.file), document);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.file).constData(), &st), 0);
        // Masking with 0777 drops the file-type bits, leaving only the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(ReportsTest, ReportRecordsOfTransferFiles) {
    const QByteArray document = Document(20000);
    const QString file = folder_.File(QStringLiteral("R.EXP"));
    {
        TRECORDSTREAM stream(file, QIODevice::WriteOnly | QIODevice::Truncate);
        // A version-2 record comes first: reading it must fail, yet the stream must be left at the
        // next record, which the second read takes.
        stream.BeginWriteRecord(kReportTransferType, 2, 0);
        StreamWriteTextList(stream, QStringList{QStringLiteral("0"), QStringLiteral("LATER")});
        stream.EndWriteRecord();
        // Version 1, the document deflated (tag 1).
        stream.BeginWriteRecord(kReportTransferType, 1, 1);
        StreamWriteTextList(stream, QStringList{"0", QString::number(kSite + 2), "46000.5", "DR FAR", "FAR.PDF", "PDF",
                                                "0", "46000.5", "0"});
        const QByteArray deflated = RawDeflate(document);
        // The deflated document follows its byte count as a 32-bit integer.
        StreamWriteInteger(stream, int32_t(deflated.size()));
        stream.write(deflated);
        stream.EndWriteRecord();
    }
    TRECORDSTREAM in(file, QIODevice::ReadOnly);
    TREPORTRECORD later;
    EXPECT_FALSE(Reports().ReadFromStream(later, in));
    TREPORTRECORD record;
    base_->ResetOverwriteAnswer();
    // The version-1 record is added as a new report of patient kSite + 2 under a number of this
    // database, read back below.
    ASSERT_TRUE(Reports().ReadFromStream(record, in));
    const int32_t number = record.GetInteger(TREPORTRECORD::RecordNumber);
    ASSERT_NE(number, 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DESCRIPTION FROM REPORTS WHERE REPORT_NO = ? AND SUBJECT_NO = ?"),
                     {number, kSite + 2})
                  .toString(),
              QStringLiteral("FAR.PDF"));
    ASSERT_TRUE(Reports().OpenReport(number, false));
    TREPORTRECORD back;
    ASSERT_TRUE(Reports().ReadReport(back, folder_.File(QStringLiteral("far.out"))));
    EXPECT_EQ(FileBytes(folder_.File(QStringLiteral("far.out"))), document);
    // Reading from the stream left temporary files with the record; they are deleted at the end.
    record.DeleteTempFiles();
}

// `ReportForm` gives the same screen on each call; New adds a row at once, and only a saved
// document keeps it.
TEST_F(ReportsTest, NewThenCloseAsksAndLeavesNoRow) {
    TReportForm& form = ReportForm(*base_);
    EXPECT_EQ(&form, &ReportForm(*base_));
    form.ShowForPatient(kSite + 1);
    form.NewButtonPush();
    ASSERT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    EXPECT_TRUE(form.NewBox->GetDown());
    EXPECT_TRUE(form.ModifiedBox->GetDown());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM REPORTS")).toInt(), 1);
    form.show();
    SaveGrab(&form, QStringLiteral("reports-details"));
    QString question;
    QString text;
    AnswerNextBox(QStringLiteral("Yes"), &question);
    AnswerNextBox(QStringLiteral("Ok"), &text);
    // Saving without a file fails with a message and stays on the details page; only the following
    // No lets the screen close.
    form.DetailsCloseButtonPush();
    EXPECT_EQ(question, QStringLiteral("Report has changed, do you wish to save it"));
    EXPECT_EQ(text, QStringLiteral("Report file does not exist"));
    EXPECT_EQ(form.Notebook->currentWidget(), form.DetailsPage);
    AnswerNextBox(QStringLiteral("No"));
    form.DetailsCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentWidget(), form.ListPage);
    // Gone for good, whatever "Delete Records" says (Hide by default).
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM REPORTS")).toInt(), 0);

    // New with a file chosen and saved: the document is stored.
    form.NewButtonPush();
    const QByteArray document = Document(4000);
    folder_.Write(QStringLiteral("NEW LETTER.DOC"), document);
    form.FileNameEdit->SetText(folder_.File(QStringLiteral("NEW LETTER.DOC")));
    // The change handler is called directly, as the screen would on typing, after the text is set.
    form.FileNameEdit->OnChange(form.FileNameEdit);
    AnswerNextBox(QStringLiteral("Yes"));
    form.DetailsCloseButtonPush();
    EXPECT_EQ(form.Notebook->currentWidget(), form.ListPage);
    ASSERT_FALSE(base_->Reports().IsEmpty());
    // The description keeps the full path of the chosen file, not only its name.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DESCRIPTION FROM REPORTS")).toString(),
              folder_.File(QStringLiteral("NEW LETTER.DOC")));
    SaveGrab(&form, QStringLiteral("reports-list"));
}

TEST_F(ReportsTest, ViewReportStartsTheViewerWithOnePrivateCopy) {
    const QString script = folder_.File(QStringLiteral("viewer.sh"));
    const QString log = folder_.File(QStringLiteral("viewer.log"));
    // The script writes its argument count and arguments to a ".part" file, copies the first
    // argument, and only then renames the log, so the wait below never reads a half-written log.
    folder_.Write(QStringLiteral("viewer.sh"),
                  QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.part'\ncp \"$1\" '%1.copy'\n"
                                 "mv '%1.part' '%1'\n")
                      .arg(log)
                      .toUtf8());
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray document = Document(30000);
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        QFile::remove(log);
        // Each round reconnects with the viewer set to the script and compression on or off, so
        // both stored forms are written out for viewing.
        Reconnect(QStringLiteral("Report Viewing Program=%1|PMN:0:80:0:0:0:0\r\nCompress Data Records=Off|On|BMN:%2:3:0:0:0:0\r\n")
                      .arg(script)
                      .arg(compress ? 1 : 0)
                      .toUtf8());
        const int32_t number = Store(QStringLiteral("C:\\Letters\\clark.rtf"), document, "RTF");
        ASSERT_NE(number, 0);
        TReportForm& form = ReportForm(*base_);
        form.ShowForPatient(kSite + 1);
        ASSERT_TRUE(base_->Reports().LocateReport(number));
        form.ViewButtonPush();
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(log) && waited.elapsed() < 10000) QTest::qWait(20);
        const QStringList lines = QString::fromUtf8(FileBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One argument: a copy under the test's temporary folder that keeps the description's
        // ".rtf" extension and holds the whole document.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0), QStringLiteral("1"));
        EXPECT_TRUE(lines.at(1).startsWith(temp_.Path())) << lines.at(1).toStdString();
        EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(".rtf"))) << lines.at(1).toStdString();
        EXPECT_EQ(FileBytes(log + QStringLiteral(".copy")), document);
    }
    // The copies go with the screen (and at the end of the program).
    delete &ReportForm(*base_);
    EXPECT_TRUE(QDir(ProcessTempFolder()).entryList({QStringLiteral("*.rtf")}, QDir::Files).isEmpty());
}

TEST_F(ReportsTest, RightsByOperatorMode) {
    const int32_t number = Store(QStringLiteral("KEEP.PDF"), Document(100));
    // Mode 2 hides New and Delete but keeps Modify; mode 3 hides Modify too.
    for (const int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        Reconnect(QStringLiteral("[GLOBAL]\r\nOperator Mode=Full Access|Standard Access|Password|Run "
                                 "Only|SMNU:%1:15:0:0:0:0\r\n")
                      .arg(mode)
                      .toLatin1());
        TReportForm& form = ReportForm(*base_);
        form.ShowForPatient(kSite + 1);
        EXPECT_FALSE(form.NewButton->isVisibleTo(&form));
        EXPECT_FALSE(form.DeleteButton->isVisibleTo(&form));
        // From mode 3 on Modify Report is neither offered nor done.
        EXPECT_EQ(form.ModifyButton->isVisibleTo(&form), mode == 2);
        ASSERT_TRUE(base_->Reports().LocateReport(number));
        // In mode 3, Modify pushed anyway shows a message, answered with Ok, and stays on the
        // list.
        if (mode == 3) AnswerNextBox(QStringLiteral("Ok"));
        form.ModifyButtonPush();
        EXPECT_EQ(form.Notebook->currentWidget() == form.DetailsPage, mode == 2);
        if (mode == 2) {
            // In mode 2 Modify opens the details, left with No to the save question.
            AnswerNextBox(QStringLiteral("No"));
            form.DetailsCloseButtonPush();
        }
        // The screen is deleted after each mode, so the next mode's call of `ReportForm` builds it
        // again.
        delete &form;
    }
}
