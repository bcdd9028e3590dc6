#pragma once

#include "core/database_services.h"
#include "core/database_path.h"
#include "database/database_row.h"
#include "database/lock_wait.h"
#include "touchkit/auto_repeat.h"
#include "touchkit/touch_dialog.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QLabel;
class QIODevice;
class QPainter;
class QPixmap;
class QTimer;
class QStackedWidget;
class TDatabaseRow;
class TDatabaseScreens;
class TDMDIAGNOSIS;
class TDMNORMALS;
class TDMProtocol;
class TDMREPORT;
class TDMSUBJECTS;
class TDMTests;
class TGlobal;
class TMODULELIST;
class TRECORDCLASS;
struct TFieldColumn;
class TLEDGAUGE;
class TRECORDSTREAM;
class TTouchBtn;
class TTouchPanel;
class TTouchRadio;
class TTESTRECORD;

// The database control center: the one object through which the program
// reaches the patient database. It owns the program's connection (a plain
// path opens the file with the embedded engine, "host:/path" or
// "host/port:/path" reaches a Firebird server), the log-in, the stored-file
// helpers and the control center screen with its backup and restore. The
// main screen creates one and keeps it for its whole life. Main thread only;
// a worker that needs the database makes its own connection with
// CloneConnection before it starts.
//
// It also holds the data modules of patients, protocols and tests, answers
// the database services that modules ask for through the host command
// function (handle -2, relayed by the main screen), runs the test-method
// module on a test record, opens the database screens and keeps their
// shared caption, code pictures and the auto-repeat of their arrows.
class TSQLBASE : public TTouchDialog, public TDatabaseServices {
    Q_OBJECT
public:
    explicit TSQLBASE(TGlobal& registry, QWidget* owner = nullptr);
    ~TSQLBASE() override;

    TGlobal& Registry() const { return FRegistry; }

    // ---- connection -----------------------------------------------------------
    bool IsConnected() const;
    // Opens (logging in) or closes the connection. A failure is shown in a
    // warning box and leaves the connection closed; closing a closed
    // connection does nothing.
    void SetConnected(bool open);
    // The database format (procedure VERSION), 0 when not connected or when
    // the call fails (the operator is told to update the database).
    int32_t GetDatabaseVersion();
    // Whether the connected database holds no record of any kind yet (a new
    // one made from the template): nothing there could be lost, so no
    // backup is asked for. False when not connected or when it cannot be
    // read.
    bool HoldsNoRecords();
    // Switches to another database file; on failure the previous path comes
    // back and the previous connection is reopened when it was open. True
    // when the new file is connected.
    bool ConnectToFile(const QString& file);
    // Chooses the credentials by "Password Options" unless a log-in holds
    // (0 the station's fixed user, 1 the system user with "Password", 2 the
    // log-in dialog) and puts "USER NAME=" and "PASSWORD=" entries into the
    // parameter list. Raises ETAMRIXERROR when the dialog is cancelled or no
    // user can be had.
    void DatabaseLogin(QStringList& loginParams);
    // The embedded engine runs inside the program: no server is started.
    void StartLocalServer() {}
    bool LoggedIn() const { return FLoggedIn; }

    // The name of the program's connection for QSqlDatabase::database(); the
    // data modules and row buffers work on it.
    QString ConnectionName() const { return FConnectionName; }
    QSqlDatabase Database() const;
    // Where the connection leads ("Database Path" made a connection path).
    QString ConnectionPath() const { return FConnectionPath; }
    TDatabaseTarget Target() const { return ResolveDatabasePath(FConnectionPath); }
    // A further connection to the same database with the same credentials
    // (not opened). The caller removes it with QSqlDatabase::removeDatabase.
    QSqlDatabase CloneConnection(const QString& name) const;

    // Runs a stored procedure once with the inputs bound by position and
    // returns its outputs in order. Raises EEngineRefused (the engine's
    // text) when the engine refuses the call, ETAMRIXERROR when the database
    // is not connected.
    QVariantList ExecuteProcedure(const QString& name, const QVariantList& inputs = {});

    // ---- data modules ---------------------------------------------------------------
    TDMSUBJECTS& Subjects() const { return *FSubjects; }
    TDMProtocol& Protocols() const { return *FProtocols; }
    TDMTests& Tests() const { return *FTests; }
    TDMNORMALS& Normals() const { return *FNormals; }
    TDMDIAGNOSIS& Diagnoses() const { return *FDiagnoses; }
    TDMREPORT& Reports() const { return *FReports; }

    // ---- database services (handle -2) ------------------------------------------------
    // 1: the tests of the current test patient whose protocol carries the
    // compatibility code of the test being run or last read, newest first.
    int32_t GetCompatibleTests(TTRANSFERBUFFER* buffer) override;
    // 2: kind 1 protocol, 2 test with its protocol (its patient becomes the
    // current test patient), 3 normal value, 4 patient.
    int32_t ReadRecord(const QString& key, int32_t kind, TTRANSFERBUFFER* buffer) override;
    // 3: kind 1 protocol, 2 test, 3 normal value, saved with overwrite.
    int32_t SaveRecord(TTRANSFERBUFFER* buffer, int32_t kind) override;
    // 4: 0 name, 1 date of birth, 2 hospital code, 3 normal, 4 ethnic
    // origin, 5 sex, 6 number, 7 print line of the current test patient.
    void GetSubjectField(int32_t index, QString& text) override;
    // 5: the first group normal that matches the normal record.
    int32_t FindMatchingNormal(TTRANSFERBUFFER* buffer) override;
    // The patient whose test is being run or was last read as a test record.
    int32_t CurrentTestSubject() const { return FTestSubject; }
    // What a read for a test-method module (ReadRecord, ReadTestWithProtocol)
    // handed out of a row: what the module's editing of that record begins
    // with, and so what a save of it through the services changed. Kept
    // until the run of the module ends (the last 64 rows at most).
    std::optional<TRowBasis> HandedOut(const QString& table, qint64 key) const;
    void NoteHandedOut(const QString& table, const TRowBasis& basis);

    // Runs the record's test-method module on it: mode 64 records a new
    // test, 128 reviews a stored one. The module's result; 2 when the method
    // or stimulator module is missing or disabled (the operator is told).
    int32_t RunTestMethod(TTESTRECORD& record, int32_t subjectNumber, int32_t mode);
    // The test row with its files, then its protocol row with the protocol
    // data file; true when both were found.
    bool ReadTestWithProtocol(int32_t testNumber, TTESTRECORD& record);
    bool HasSubjects() const;

    // ---- database screens ---------------------------------------------------------------
    // The screens install themselves here; without them each opener tells
    // the operator that the screen is not part of this version and gives 2.
    void SetScreens(std::unique_ptr<TDatabaseScreens> screens);
    TDatabaseScreens* Screens() const { return FScreens.get(); }
    // The patient screens (prepared and shown modally); their modal result.
    int ShowSubjects();
    int ShowProtocols(int32_t subjectNumber);
    int ShowTests(int32_t subjectNumber, int32_t protocolNumber, bool hideFilters);
    int ShowReports(int32_t subjectNumber);
    int ShowDiagnoses(int32_t subjectNumber);
    int ShowNormals(const QString& methodModule, const QString& stimulusModule);
    // The diagnosis screen in its selection mode; the choice goes into the list.
    void SelectDiagnoses(TMODULELIST& codes);
    // The caption of the patient, protocol, diagnosis, test and report
    // screens: the current patient's name with the count and date of his
    // tests. Renewed at every move of the patient list while the screens
    // are installed.
    void ShowSubjectCaption();
    QString SubjectCaption() const { return FSubjectCaption; }

    // Clears the picture, then loads the picture of a code cell: "M" male,
    // "F" female, "B" both, "0" a cross, "1" a tick; other codes leave it
    // empty. False only when loading failed.
    bool LoadCodePicture(const QString& code, QPixmap& picture);
    // Draws the picture of the item at `index` centred in the cell.
    void DrawCodeCell(QPainter& canvas, const QStringList& items, int column, int state, const QRect& rect,
                      int index, int row);

    // Auto-repeat of the screens' Prior and Next buttons: press, release and
    // the 50 ms timer's tick. The first repeated push comes 600 ms after the
    // press, then one every 100 ms.
    void StartRepeat(QWidget* button);
    void StopRepeat();
    void OnTimer();
    QTimer* Timer;
    int RepeatCount() const { return FRepeatCount; }

    // ---- stored files -----------------------------------------------------------
    // Stores the file in the blob column of the row (which must be in edit
    // state), deflated when "Compress Data Records" is on. A missing or
    // empty file stores nothing; a file larger than the database stores
    // (kMaxStoredFileSize) is refused before it is read. Returns whether the
    // blob holds deflated data; none (after " Error: Unable to
    // compress/save data, ..." has been shown, for a file too large with
    // what it is and its size) when it could not be stored: the caller
    // abandons the save.
    std::optional<bool> FileToBlob(const QString& fileName, TDatabaseRow& row, const QString& column);
    // Writes the blob back into the file (inflating it when `deflated`); an
    // empty blob writes no file. A blob that does not inflate shows
    // " Error: Unable to expand data, ..." and writes nothing. True when
    // the file was written or nothing was to be written.
    bool BlobToFile(const QString& fileName, bool deflated, const TDatabaseRow& row, const QString& column);
    // Embeds the file in the record being written: a 32-bit size and the
    // bytes, deflated when "Compress Data Records" is on; size 0 for an empty
    // name or a missing or empty file. Returns whether the data is deflated.
    bool FileToRecordStream(const QString& fileName, QIODevice& stream);
    // Writes the next embedded file into the named file (inflating it when
    // `deflated`); no name skips it. A file larger than the database stores
    // (kMaxStoredFileSize) is refused before it is written, with `what` it
    // is (StoredFileWhat) and its size; data that does not inflate is
    // reported as above. Nothing is written then and the answer is false
    // (during an import it raises ETAMRIXERROR with that text instead, which
    // the import shows once).
    bool RecordStreamToFile(const QString& fileName, bool deflated, TRECORDSTREAM& stream,
                            const QString& what = QString());
    // The import-mode question before a newer stored record is overwritten
    // by an older one; kind "Protocol", "Subject", "Test", ... Cancel sets
    // `result` to 0. Remembers "Yes to all" and "No to all". A signal that
    // ends the program while it is asked stops the import (EImportStop).
    bool ConfirmOverwriteNewer(const QString& kind, int32_t& result);
    // Every import starts by asking again.
    void ResetOverwriteAnswer() { FOverwriteAnswer = 0; }

    // ---- transfer files -------------------------------------------------------------
    // Writes the records that the transfer options ask for (the options
    // page and its choices) into the transfer file, a new one or appended to
    // the records already in it (none written twice). The file is written
    // under a temporary name and replaces the old one only when the export
    // ran to its end: a failure or Cancel leaves it as it was. True then.
    bool ExportToFile(const QString& fileName, bool append);
    // Brings the records of a transfer file into the database, all in one
    // transaction: kept when the file was read to its end or the operator
    // stopped the import (Cancel, or Cancel at the newer-record question);
    // any other stop (a damaged file, a field its column cannot take, an
    // unknown record type, a save refused or answering 0, Cancel at a
    // conflicting patient, another station importing at the same time)
    // rolls everything back and is shown with the record it happened at. A
    // record that another station's save holds is waited for as a save
    // waits; when that save changed it meanwhile, the import begins afresh
    // holding the record first (while the stations' turns last and nothing
    // was asked), else it is refused naming the record ("Another station is
    // saving patient 1-5; try again").
    // Each record is placed by the rule that places a copy's rows
    // (record_placer.h): its links followed only to records the file
    // brought (a test, diagnosis or report without them left out), matched
    // with the stored ones by what makes it itself, written over only when
    // it is newer (else the newer-record question; a patient here still
    // takes what he lacks from it), a new one under its own number when no
    // row holds it and otherwise under a new number of this station. A
    // patient entered at the same moment as a stored one under other names
    // is put to the operator: the same patient corrected, another one, or
    // stop. At the end a summary tells, by kind, what was added, added under
    // a new number, updated, filled in and left out. True when the whole
    // file was read without being stopped.
    bool ImportFromFile(const QString& fileName);

    // The export walk; only while ExportToFile runs. Each record goes into
    // the file once; every call counts one step of progress.
    void ExportProtocols(bool all);
    void ExportProtocol(int32_t protocolNumber);
    void ExportTests(bool all, bool anonymity);
    void ExportTest(bool anonymity, int32_t testNumber);
    void ExportSubjects(bool all, bool anonymity);
    void ExportSubject(bool anonymity, int32_t subjectNumber);
    // The diagnoses of the patients this export wrote (or found in the file
    // it appends to as the same patients).
    void ExportDiagnoses();
    void ExportNormals(bool all);
    void ExportNormal(int32_t normalNumber);
    // The header (written again over the first one when the key index is
    // written) and the key index of the file being exported.
    void WriteTransferHeader(int32_t indexPosition);
    void WriteKeyIndex();

    // Import dispatch: each reads the record at the stream's position and
    // saves it in import mode. The save's answer (0 stops the import), or -1
    // when the record is of a version this program passes over.
    int32_t ImportProtocol(TRECORDSTREAM& stream);
    int32_t ImportSubject(TRECORDSTREAM& stream);
    int32_t ImportTest(TRECORDSTREAM& stream);
    int32_t ImportDiagnosis(TRECORDSTREAM& stream);
    int32_t ImportNormal(TRECORDSTREAM& stream);
    int32_t ImportReport(TRECORDSTREAM& stream);

    // The data modules' saves report here when the engine refused one (an
    // import then rolls back instead of keeping what came before), and
    // whether the last save wrote its row.
    void NoteFailedSave() { ++FFailedSaves; }
    void NoteSaveWritten(bool written) { FLastSaveWritten = written; }
    // While an import runs: a save refused because another station is
    // writing the same records at the same time is noted here instead of
    // being shown (the import shows its own message once).
    bool Importing() const { return FImporting; }
    void NoteOtherStationImporting();
    // The same for a save refused because another station's save held its
    // row, or changed it since the import began: the import waits for that
    // save and begins afresh, or names the record when it may not.
    void NoteRowHeld(const ERowBusy& busy);

    // While an import runs: raises EImportStop when writing `toTemp` bytes
    // into the temporary folder or `toDatabase` bytes into the database
    // would leave its file system less than its reserve (the larger of
    // 1 GiB and 5 % of it) free. A file system that cannot be asked (a
    // database on a server) is not checked.
    void CheckImportRoom(qint64 toTemp, qint64 toDatabase) const;
    static qint64 ImportReserve(qint64 fileSystemSize);

    // ---- database copy ---------------------------------------------------------------
    // Copies every table of the current database into the destination file
    // (made from the template or an existing database) in a worker thread,
    // the destination's record numbers first set past the source's, each
    // row placed by the rule that places a transfer file's records (see
    // TCopyThread); a patient entered at the same moment as one there under
    // other names is put to the owner. Shows progress, sees Cancel, reports
    // the outcome with what came in by kind and offers to connect to the
    // copy. True when every table was copied. `newFile`: the destination is
    // a new database made from the template for this copy, built under a
    // temporary name beside it and given its name only when the copy is
    // whole (else no file is left there).
    bool CopyToDatabase(const QString& destination, bool newFile = false);

    // ---- control center -----------------------------------------------------------
    void ShowControlCenter();
    // The transfer options of a database screen: 0 protocols, 1 tests,
    // 2 patients, 3 normals. Returns true.
    bool ShowTransferOptions(int page);
    int OptionsPage() const { return FPage; }
    void EnableButtons();
    void DisableButtons(bool cancelEnabled);
    void ShowDatabaseLocation();
    // Sets the gauge to done of total (per mille; 0 for a total of 0) and
    // repaints; returns done.
    int64_t ShowProgress(int64_t done, int64_t total);
    // The touch file browser; true for Ok with a file name (that exists,
    // when it must). For a `databaseFile` a path that names a server or a
    // share (TakenAsTyped) is the file as typed, not a name in the folder.
    bool BrowseForFile(const QString& title, QString& fileName, bool mustExist, const QString& buttonCaption,
                       const QString& extension, const QString& defaultName, const QString& directory,
                       const QString& filter, bool databaseFile = false);
    // Zips the database file into the archive (its only entry, named like
    // the file). The database must be free: closed here and locked while it
    // is read. The archive takes its name only when whole and on the disk
    // (an old one stays until then). True on success; the backup date
    // becomes today.
    bool BackupToFile(const QString& fileName);
    // Restores the database file of a backup archive as the current
    // database file (whatever the archive's entry is called; the file a
    // link leads to when the path is a link), after the operator's consent
    // when it replaces that file. The file is replaced only when the
    // restored one is whole and on the disk: a failure, Cancel or a signal
    // leaves every file as it was. The connection stays closed.
    bool RestoreFromFile(const QString& fileName);
    bool Cancelled() const { return FCancelled; }
    // Whether the long operation under way is to stop at its next step:
    // Cancel, or a signal that ends the program (SIGTERM, SIGINT, SIGHUP).
    // Either way it rolls back as on a failure.
    bool Stopping() const;
    // Operator mode below 2 may change databases.
    bool MayChangeDatabases() const;

    void ConnectButtonPush();
    void CreateButtonPush();
    void ImportButtonPush();
    void CopyButtonPush();
    void RestoreButtonPush();
    void BackupButtonPush();
    void ExportButtonPush();
    void CancelButtonPush();
    void CloseButtonPush() { done(2); }

    // The components (captions in the comments).
    QLabel* StatusLabel;             // "Status" or "Options"
    TTouchPanel* OptionsPanel;
    QStackedWidget* Notebook;
    QWidget* StatusPage;
    QLabel* backupDateLabel;         // "Last Backup Date"
    QLabel* DatabasePathLabel;       // "Current Database Path"
    QLabel* DatabaseNameLabel;       // "Current Database Name"
    QWidget* TestPage;
    TTouchRadio* testOnlyRadio;      // "Current test"
    TTouchRadio* TestAllRadio;       // "All tests"
    TTouchRadio* TestAnonymityRadio; // "Patient anonymity"
    QWidget* SubjectPage;
    TTouchRadio* SubjectOnlyRadio;
    TTouchRadio* SubjectAllRadio;
    TTouchRadio* SubjectAnonymityRadio;
    TTouchRadio* SubjectTestsRadio;  // "Include tests"
    QWidget* NormalPage;
    TTouchRadio* NormalOnlyRadio;
    TTouchRadio* NormalAllRadio;
    QWidget* ProtocolPage;
    TTouchRadio* ProtocolOnlyRadio;
    TTouchRadio* ProtocolAllRadio;
    QLabel* ProgressLabel;           // "Progress"
    TLEDGAUGE* ProgressGauge;
    TTouchBtn* ConnectButton;
    TTouchBtn* CreateButton;         // "New"
    TTouchBtn* ImportButton;         // "Transfer In"
    TTouchBtn* CopyButton;
    TTouchBtn* RestoreButton;
    TTouchBtn* BackupButton;
    TTouchBtn* CloseButton;
    TTouchBtn* CancelButton;
    TTouchBtn* ExportButton;         // "Output File"

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildForm();
    // Removes the partial files that killed work of this station left where
    // it writes (RemoveAbandonedPartialFiles), keeping the database and
    // every file the settings name.
    void RemoveAbandonedWork();
    void FormShow();
    void SetAlias(const QString& path);
    void OpenConnection();
    bool StartOperation();
    void EndOperation();
    void SetPageChoice(TTouchRadio* first, TTouchRadio* second, bool firstOn);
    void ShowNotBuilt();
    // Tells the operator and gives true when the operator mode forbids
    // changing databases.
    bool RefuseWithoutRights();
    // The folder of a local database (the program folder for a server).
    QString DatabaseFolder() const;
    // The template of new databases (FindDatabaseTemplate); empty after
    // saying why it cannot be used ("Database creation failed. ...").
    QString DatabaseTemplate();
    QString LoginUserForChecks() const;
    int32_t CheckedDatabaseVersion(const QString& file, QString* error) const;

    TGlobal& FRegistry;
    QString FConnectionName;
    QString FConnectionPath;
    QStringList FParams;
    QString FUserName;
    QString FPassword;
    bool FLoggedIn = false;
    bool FCancelled = false;
    bool FBusy = false;
    int FPage = -1;
    int FOverwriteAnswer = 0;  // 0 ask, 5 no to all, 4 yes to all
    int FFailedSaves = 0;
    // The import in progress: whether the operator stopped it at a
    // question (Cancel keeps what came before), and its own state (the
    // numbers of the file's records here, the patients left out, the
    // counts).
    bool FOperatorStopped = false;
    bool FImporting = false;
    bool FLastSaveWritten = false;
    struct TImportState;
    TImportState* FImport = nullptr;
    // Places a record read from the file (`kind` of TExchangeCounts, its
    // fields mapped to columns by `map`) and, when it is to be written,
    // saves it through `save` (with overwrite when it writes over the same
    // record here). `loadStored` reads the stored record of a number into
    // it, for a patient that only fills in what it lacks here. The save's
    // answer (0 stops the import), the number of the same record here when
    // nothing was written, or -1 when it was left out.
    int32_t ImportPlaced(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int numberField,
                         const std::function<int32_t(bool overwrite)>& save,
                         const std::function<bool(int32_t number)>& loadStored = {});
    // One run of ImportFromFile: `again` when it met another station's save
    // of a record and may begin afresh (the turns since `turns` began last
    // and nothing was asked); the record is then among FImportHolds.
    bool ImportOnce(const QString& fileName, const class QElapsedTimer& turns, bool& again);
    // The records an import holds first, as the first steps of its unit of
    // work: those another station's save kept from an earlier run of it.
    QList<TRowKey> FImportHolds;
    // The questions put to the operator (the newer-record question, a
    // patient entered at the same moment).
    int FQuestionsAsked = 0;
    // The one import at a time: holds the records of FImportHolds, then
    // raises ETAMRIXERROR with the program's own message when another
    // station's import holds the database (or another station's save one of
    // those records).
    void ClaimImport();
    // The export in progress (ExportToFile's own state).
    struct TExportState;
    TExportState* FExport = nullptr;
    // The file's patient that this database's patient (his record as read,
    // `number` his own) is, by the rule of patients, the operator asked
    // what the import would ask; 0 when he is a patient of his own (written
    // as a record of his own). Raises ETAMRIXERROR when the operator stops.
    int32_t PatientInFile(const TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number);
    // The patients the export of the transfer options' page writes.
    QSet<int32_t> ExportedPatients();
    // A record of this database (`kind` of TExchangeCounts, its fields
    // mapped by `map`, `number` its own) read for the file (`read` whether
    // it could be: raises ETAMRIXERROR naming `what` when not), its links
    // to records that the file appended to holds under other numbers set to
    // those, and written by `write` unless the file holds the same record
    // (by what makes it itself) under another number, which is then noted:
    // whether it was written.
    // A record written under a number the file appended to already lists
    // (another record of it, which the matcher did not find to be this
    // one) is written under a number free in the file and this database
    // both, which what links to it follows (a normal value, which carries
    // no number in the file, under that number in the key index).
    bool ExportUnlessInFile(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number,
                            bool read, const QString& what, const std::function<void()>& write);
    bool InFileAlready(int kind, TRECORDCLASS& record, std::span<const TFieldColumn> map, int32_t number);
    // The number in the file of a record of this database (its own unless
    // the file holds it, or it was written, under another).
    int32_t NumberInFile(int kind, int32_t number) const;
    void ExportStep();
    // The normal values, diagnoses and reports of transfer files (their
    // data modules' records).
    int64_t NormalCount();
    QList<int32_t> NormalNumbers(bool all);
    bool WriteNormalRecord(int32_t normalNumber);
    bool WriteDiagnosisRecord(int32_t diagnosisNumber);
    // The record stream of the export in progress.
    TRECORDSTREAM* ExportStream() const;

    std::unique_ptr<TDMSUBJECTS> FSubjects;
    std::unique_ptr<TDMProtocol> FProtocols;
    std::unique_ptr<TDMTests> FTests;
    std::unique_ptr<TDMNORMALS> FNormals;
    std::unique_ptr<TDMDIAGNOSIS> FDiagnoses;
    std::unique_ptr<TDMREPORT> FReports;
    std::unique_ptr<TDatabaseScreens> FScreens;
    std::unique_ptr<class TCaptionLink> FCaptionLink;
    int32_t FTestSubject = 0;
    int32_t FTestCompatibility = 0;
    QList<QPair<QString, TRowBasis>> FHandedOut;
    bool FFieldBusy = false;
    QString FSubjectCaption;
    QPointer<QWidget> FRepeatButton;
    TAutoRepeat FRepeat{10, 2};
    int FRepeatCount = 0;
};

// The message of the parts of the patient database that come later.
QString DatabasePartNotBuiltText();
