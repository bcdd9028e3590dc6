// The control center screen: its components, showing it as the control
// center or as the transfer options, the progress gauge, the file browser
// and the buttons.
#include "core/conversions.h"
#include "core/database_template.h"
#include "core/date_time.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "database/database_file.h"
#include "database/database_screens.h"
#include "database/diagnosis_module.h"
#include "database/exchange/site_check.h"
#include "database/firebird_environment.h"
#include "database/normals_module.h"
#include "database/protocol_module.h"
#include "database/report_module.h"
#include "database/sql_base.h"
#include "database/subjects_module.h"
#include "database/tests_module.h"
#include "platform/partial_file.h"
#include "platform/termination_signals.h"
#include "touchkit/file_browser.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a caption or a path holding "<" is shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(where);
    return label;
}

TTouchBtn* MakeButton(QWidget* parent, const QString& caption, const QRect& where) {
    auto* button = new TTouchBtn(caption, parent);
    button->setGeometry(where);
    return button;
}

// A switch with its caption to the right.
TTouchRadio* MakeSwitch(QWidget* page, const QString& caption, int y) {
    auto* radio = new TTouchRadio(page);
    // The radio stands at x 12, and its caption 10 pixels to the right of it, as tall as the
    // radio, so the two line up.
    radio->move(12, y);
    MakeLabel(page, caption, QRect(12 + radio->width() + 10, y, 240, radio->height()));
    return radio;
}

// A folder of the settings as a folder of this computer; the database's
// folder (and then the program folder) when it is empty or unusable.
QString StartFolder(const QString& setting, const QString& fallback) {
    // The setting first, then the fallback. One that is empty, cannot be turned into a local path
    // or is no existing folder is skipped, and a relative one is taken in the program folder.
    for (const QString& candidate : {setting, fallback}) {
        if (candidate.isEmpty()) continue;
        bool ok = false;
        QString local = SettingsPathToLocal(candidate, &ok);
        if (!ok) continue;
        if (QFileInfo(local).isRelative()) local = QDir(ProgramFolder()).filePath(local);
        if (QFileInfo(local).isDir()) return QDir::cleanPath(local);
    }
    // When neither can be used, the browser starts in the program folder.
    return ProgramFolder();
}

// The files the settings name, as paths of this computer: every item of
// every key and parameter line of every module, read as a path (a relative
// one in the program folder).
QStringList FilesNamedBySettings(const TGlobal& registry) {
    QStringList files;
    for (int m = 0; m < registry.ModuleCount(); ++m) {
        const TModule* module = registry.Module(m);
        // A value may list several paths split by "|": "a.ini|sub/b.dat" gives two files. Items
        // that cannot be turned into a local path, or give an empty one, are skipped.
        for (const TMODULELIST* lines : {&module->Keys(), &module->Parameters()})
            for (int i = 0; i < lines->Count(); ++i)
                for (const QString& item : lines->ValueAt(i).split(QLatin1Char('|'))) {
                    bool ok = false;
                    const QString local = SettingsPathToLocal(item.trimmed(), &ok);
                    // absoluteFilePath takes a relative item in the program folder and leaves an
                    // absolute one unchanged.
                    if (ok && !local.isEmpty()) files << QDir(ProgramFolder()).absoluteFilePath(local);
                }
    }
    return files;
}

// The folders where the station's work writes its files: beside its
// database, the program folder (the settings files), the folders the
// settings name, or the folders of the files they name, and, where any of
// these files is a link, beside the file it leads to (where a save writes).
QStringList WorkFolders(const QString& database, const QStringList& named) {
    QStringList candidates = named;
    if (!database.isEmpty()) candidates << database;
    // The program folder comes first, so it survives the removal of duplicates under its own
    // spelling.
    QStringList folders{ProgramFolder()};
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        // A folder stands for itself, a file for the folder it is in.
        folders << (info.isDir() ? info.absoluteFilePath() : info.absolutePath());
        if (!info.isSymLink()) continue;
        const QString real = FileLeadTo(path);
        // A link also adds the folder of what it leads to, when FileLeadTo gives a path.
        if (!real.isEmpty()) folders << (info.isDir() ? real : QFileInfo(real).absolutePath());
    }
    QStringList unique;
    QStringList seen;
    for (const QString& folder : folders) {
        // Folders are told apart by canonical path, so two spellings of one folder, or a link to
        // it, give one entry. A folder that does not exist has no canonical path and is dropped.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical)) continue;
        seen << canonical;
        unique << folder;
    }
    return unique;
}

// A caption, then after "|" the patterns the browser shows.
const QString kDatabaseFilter = QStringLiteral("Database Files (*.GDB;*.FDB)|*.GDB;*.FDB");

}  // namespace

// Follows the patient list and renews the screens' caption.
class TCaptionLink : public TDataLink {
public:
    explicit TCaptionLink(TSQLBASE& base) : FBase(base) {}
    // Only a notice that names no field renews the caption; a notice about a single field does
    // not.
    void RecordChanged(const QString& field) override {
        if (field.isEmpty()) FBase.ShowSubjectCaption();
    }

private:
    TSQLBASE& FBase;
};

TSQLBASE::TSQLBASE(TGlobal& registry, QWidget* owner)
    : TTouchDialog(owner), FRegistry(registry), FConnectionName(QString()) {
    // The count runs over the program's life, so each screen gets a connection name of its own,
    // the first "TAMRIXSQL-1"; Qt keeps connections by name.
    static int instances = 0;
    FConnectionName = QStringLiteral("TAMRIXSQL-%1").arg(++instances);
    // The embedded engine gets its private lock folder before any
    // connection of the process (a failure is reported when connecting).
    PrepareEmbeddedEngine();
    QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), FConnectionName);
    SetAlias(FRegistry.GetString(5));
    // What work killed on this station left where it writes goes now, also
    // where a restart emptied the temporary folder that named it; the
    // database and every file the settings name stay, whatever their names.
    RemoveAbandonedWork();
    BuildForm();
    FSubjects = std::make_unique<TDMSUBJECTS>(*this);
    FProtocols = std::make_unique<TDMProtocol>(*this);
    FTests = std::make_unique<TDMTests>(*this);
    FNormals = std::make_unique<TDMNORMALS>(*this);
    FDiagnoses = std::make_unique<TDMDIAGNOSIS>(*this);
    FReports = std::make_unique<TDMREPORT>(*this);
    // Every move of the patient list renews the screens' caption.
    FCaptionLink = std::make_unique<TCaptionLink>(*this);
    // Attached only once FSubjects exists, since the link follows that module's grid source.
    FCaptionLink->SetDataSource(&FSubjects->TASUBJECTSGRID);
    Timer = new QTimer(this);
    // A 50 ms tick that calls OnTimer; it is not started here.
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, [this]() { OnTimer(); });
}

void TSQLBASE::RemoveAbandonedWork() {
    const TDatabaseTarget target = Target();
    // A database on a server has no local file, so then only the folders of the settings and their
    // files are searched.
    const QString database = target.server ? QString() : target.localFile;
    // The settings files are the station's files too, and their saves write
    // where their links lead (the global file is named by a setting).
    QStringList kept = FilesNamedBySettings(FRegistry) << FRegistry.GetString(9);
    // Folders are worked out before the database joins the kept list, since WorkFolders takes it
    // as its own argument; it is added afterwards so that every folder's clean-up keeps it.
    const QStringList folders = WorkFolders(database, kept);
    if (!database.isEmpty()) kept << database;
    for (const QString& folder : folders) RemoveAbandonedPartialFiles(folder, kept);
}

TSQLBASE::~TSQLBASE() {
    {
        // The inner scope ends this copy of the connection before removeDatabase, which Qt expects
        // to be called with no copy of the connection still alive.
        QSqlDatabase db = Database();
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(FConnectionName);
}

void TSQLBASE::BuildForm() {
    setObjectName(QStringLiteral("SQLBASE"));
    setWindowTitle(QStringLiteral("Database Control Center"));
    setFixedWidth(560);
    QFont bold = font();
    bold.setBold(true);
    // A bold font set on the dialog passes to every label and button made after it.
    setFont(bold);

    StatusLabel = MakeLabel(this, QStringLiteral("Status"), QRect(10, 6, 300, 22));
    OptionsPanel = new TTouchPanel(this);
    OptionsPanel->setGeometry(10, 30, 400, 150);
    OptionsPanel->SetBevelOuter(TTouchPanel::bvLowered);
    Notebook = new QStackedWidget(OptionsPanel);
    Notebook->setGeometry(2, 2, 396, 146);

    // Each page is made without a parent and handed to the stack, which takes it over.
    StatusPage = new QWidget;
    MakeLabel(StatusPage, QStringLiteral("Last Backup Date"), QRect(8, 10, 180, 24));
    backupDateLabel = MakeLabel(StatusPage, QString(), QRect(190, 10, 200, 24));
    MakeLabel(StatusPage, QStringLiteral("Current Database Path"), QRect(8, 56, 180, 24));
    DatabasePathLabel = MakeLabel(StatusPage, QString(), QRect(190, 56, 200, 40));
    DatabasePathLabel->setWordWrap(true);
    DatabasePathLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MakeLabel(StatusPage, QStringLiteral("Current Database Name"), QRect(8, 104, 180, 24));
    DatabaseNameLabel = MakeLabel(StatusPage, QString(), QRect(190, 104, 200, 24));
    Notebook->addWidget(StatusPage);

    TestPage = new QWidget;
    testOnlyRadio = MakeSwitch(TestPage, QStringLiteral("Current test"), 6);
    TestAllRadio = MakeSwitch(TestPage, QStringLiteral("All tests"), 52);
    TestAnonymityRadio = MakeSwitch(TestPage, QStringLiteral("Patient anonymity"), 98);
    Notebook->addWidget(TestPage);

    SubjectPage = new QWidget;
    SubjectOnlyRadio = MakeSwitch(SubjectPage, QStringLiteral("Current patient"), 6);
    SubjectAllRadio = MakeSwitch(SubjectPage, QStringLiteral("All patients"), 52);
    SubjectAnonymityRadio = MakeSwitch(SubjectPage, QStringLiteral("Patient anonymity"), 98);
    // "Include tests" stands beside the pair at x 200 and is tied to neither switch.
    SubjectTestsRadio = new TTouchRadio(SubjectPage);
    SubjectTestsRadio->move(200, 6);
    MakeLabel(SubjectPage, QStringLiteral("Include tests"),
              QRect(210 + SubjectTestsRadio->width(), 6, 120, SubjectTestsRadio->height()));
    Notebook->addWidget(SubjectPage);

    NormalPage = new QWidget;
    NormalOnlyRadio = MakeSwitch(NormalPage, QStringLiteral("Current normal"), 6);
    NormalAllRadio = MakeSwitch(NormalPage, QStringLiteral("All normals"), 52);
    Notebook->addWidget(NormalPage);

    ProtocolPage = new QWidget;
    ProtocolOnlyRadio = MakeSwitch(ProtocolPage, QStringLiteral("Current protocol"), 6);
    ProtocolAllRadio = MakeSwitch(ProtocolPage, QStringLiteral("All protocols"), 52);
    Notebook->addWidget(ProtocolPage);

    // "Current ..." and "All ..." exclude each other.
    const std::pair<TTouchRadio*, TTouchRadio*> choices[] = {{testOnlyRadio, TestAllRadio},
                                                             {SubjectOnlyRadio, SubjectAllRadio},
                                                             {NormalOnlyRadio, NormalAllRadio},
                                                             {ProtocolOnlyRadio, ProtocolAllRadio}};
    // Each push sets the partner to the opposite of the pushed switch, so one of the pair stays
    // down: pushing "All tests" down puts "Current test" up, and pushing it up puts "Current test"
    // down.
    for (const auto& [only, all] : choices) {
        only->OnPush = [only, all](QObject*) { all->SetDown(!only->GetDown()); };
        all->OnPush = [only, all](QObject*) { only->SetDown(!all->GetDown()); };
    }

    CloseButton = MakeButton(this, QStringLiteral("Close"), QRect(420, 30, 130, 44));
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };
    CancelButton = MakeButton(this, QStringLiteral("Cancel"), QRect(420, 83, 130, 44));
    CancelButton->OnPush = [this](QObject*) { CancelButtonPush(); };
    ExportButton = MakeButton(this, QStringLiteral("Output File"), QRect(420, 136, 130, 44));
    ExportButton->OnPush = [this](QObject*) { ExportButtonPush(); };

    ProgressLabel = MakeLabel(this, QStringLiteral("Progress"), QRect(10, 188, 200, 20));
    ProgressGauge = new TLEDGAUGE(this);
    ProgressGauge->setGeometry(10, 210, 540, 26);
    ProgressGauge->SetIntegerProperty(1, 95);
    ProgressGauge->SetBooleanProperty(1, true);
    ProgressGauge->SetBooleanProperty(0, true);
    ProgressGauge->SetColorProperty(0, 0xFF0000);  // blue (0x00BBGGRR)
    ProgressGauge->SetColorProperty(1, 0xFF0000);
    ProgressGauge->SetBevelOuter(TTouchPanel::bvLowered);

    const QString captions[] = {QStringLiteral("Connect"), QStringLiteral("New"),     QStringLiteral("Transfer In"),
                                QStringLiteral("Copy"),    QStringLiteral("Restore"), QStringLiteral("Backup")};
    TTouchBtn** buttons[] = {&ConnectButton, &CreateButton, &ImportButton, &CopyButton, &RestoreButton, &BackupButton};
    // Six buttons in one row at y 246, 90 pixels apart and 86 wide: x runs from 10 to 460, and the
    // last ends at 545, inside the 560-pixel width.
    for (int i = 0; i < 6; ++i) *buttons[i] = MakeButton(this, captions[i], QRect(10 + i * 90, 246, 86, 48));
    ConnectButton->OnPush = [this](QObject*) { ConnectButtonPush(); };
    CreateButton->OnPush = [this](QObject*) { CreateButtonPush(); };
    ImportButton->OnPush = [this](QObject*) { ImportButtonPush(); };
    CopyButton->OnPush = [this](QObject*) { CopyButtonPush(); };
    RestoreButton->OnPush = [this](QObject*) { RestoreButtonPush(); };
    BackupButton->OnPush = [this](QObject*) { BackupButtonPush(); };
    // The row's bottom is 246 + 48 - 1 = 293, so the dialog is 299 high; Restore stands for the
    // whole row, as all six share y and height.
    setFixedHeight(RestoreButton->geometry().bottom() + 1 + 5);
}

// ---- showing ---------------------------------------------------------------------

void TSQLBASE::ShowControlCenter() {
    // -1 makes FormShow show the status page and the control-center buttons.
    FPage = -1;
    setFixedHeight(RestoreButton->geometry().bottom() + 1 + 5);
    exec();
}

bool TSQLBASE::ShowTransferOptions(int page) {
    FPage = page;
    // The panel's bottom, 30 + 150 - 1 = 179, gives a height of 190. The dialog then ends above
    // the progress label at 188, the gauge and the button row, while the Output File button inside
    // it stays in view.
    setFixedHeight(OptionsPanel->geometry().bottom() + 1 + 10);
    exec();
    // The result is true whichever way the dialog was closed.
    return true;
}

void TSQLBASE::showEvent(QShowEvent* event) {
    // The screen is filled in before Qt shows it, so it does not first appear in its previous
    // state.
    FormShow();
    TTouchDialog::showEvent(event);
}

void TSQLBASE::hideEvent(QHideEvent* event) {
    // Forgets the page, so a later show that did not come through ShowTransferOptions is the
    // control center.
    FPage = -1;
    TTouchDialog::hideEvent(event);
}

// Escape and closing the window come here; while FBusy is set they do nothing.
void TSQLBASE::reject() {
    // A running backup or restore ends by itself (or by Cancel).
    if (FBusy) return;
    TTouchDialog::reject();
}

void TSQLBASE::SetPageChoice(TTouchRadio* first, TTouchRadio* second, bool firstOn) {
    first->SetDown(firstOn);
    // A null second switch lets a lone switch be set.
    if (second) second->SetDown(!firstOn);
}

void TSQLBASE::FormShow() {
    // Pages 0 to 3 are transfer options; anything else, 4 and above included, is the control
    // center. Page 0 takes the default branch and shows the protocol page.
    const bool center = FPage < 0 || FPage > 3;
    if (center) {
        FPage = -1;
        // The last backup date is integer 0 of the registry, turned to text.
        backupDateLabel->setText(DateToText(FRegistry.GetInteger(0)));
        ShowDatabaseLocation();
        Notebook->setCurrentWidget(StatusPage);
        StatusLabel->setText(QStringLiteral("Status"));
        setWindowTitle(QStringLiteral("Database Control Center"));
    } else {
        switch (FPage) {
            case 1:
                SetPageChoice(testOnlyRadio, TestAllRadio, true);
                TestAnonymityRadio->SetDown(true);
                Notebook->setCurrentWidget(TestPage);
                break;
            case 2:
                SetPageChoice(SubjectOnlyRadio, SubjectAllRadio, true);
                SubjectAnonymityRadio->SetDown(true);
                SubjectTestsRadio->SetDown(false);
                Notebook->setCurrentWidget(SubjectPage);
                break;
            case 3:
                SetPageChoice(NormalOnlyRadio, NormalAllRadio, true);
                Notebook->setCurrentWidget(NormalPage);
                break;
            default:
                SetPageChoice(ProtocolOnlyRadio, ProtocolAllRadio, true);
                Notebook->setCurrentWidget(ProtocolPage);
                break;
        }
        StatusLabel->setText(QStringLiteral("Options"));
        setWindowTitle(QStringLiteral("Transfer Record(s) from Current Database"));
    }
    // The database-changing buttons and Backup show only in the control center, and Output File
    // only among the options; Copy, Close and Cancel show in both.
    for (TTouchBtn* button : {BackupButton, ImportButton, ConnectButton, RestoreButton, CreateButton})
        button->setVisible(center);
    ExportButton->setVisible(!center);
    EnableButtons();
    // Every showing starts uncancelled, with an empty gauge.
    FCancelled = false;
    ProgressGauge->SetIntegerProperty(0, 0);
}

// Integer 3 of the registry below 2 enables Transfer In, Connect, Restore, New and Copy; 2 and
// above leaves them disabled.
bool TSQLBASE::MayChangeDatabases() const { return FRegistry.GetInteger(3) < 2; }

void TSQLBASE::EnableButtons() {
    const bool full = MayChangeDatabases();
    for (TTouchBtn* button : {ImportButton, ConnectButton, RestoreButton, CreateButton, CopyButton})
        button->SetEnabled(full);
    // Backup, Close and Output File need no rights; Cancel stays off until work is under way.
    for (TTouchBtn* button : {BackupButton, CloseButton, ExportButton}) button->SetEnabled(true);
    CancelButton->SetEnabled(false);
}

void TSQLBASE::DisableButtons(bool cancelEnabled) {
    for (TTouchBtn* button :
         {ImportButton, ConnectButton, RestoreButton, CreateButton, CopyButton, BackupButton, CloseButton, ExportButton})
        button->SetEnabled(false);
    // Everything else is off while work runs, and Cancel is on only when the caller can stop its
    // work.
    CancelButton->SetEnabled(cancelEnabled);
}

void TSQLBASE::ShowDatabaseLocation() {
    // A local file shows the folder it is really in (a relative path is in
    // the program folder), as it is written: folder names are told apart by
    // their case.
    const TDatabaseTarget target = Target();
    // A server target, or one that is not valid, shows registry string 22 instead.
    const QString folder = target.valid && !target.server ? QFileInfo(target.localFile).absolutePath() + QLatin1Char('/')
                                                          : FRegistry.GetString(22);
    DatabasePathLabel->setText(DisplayDirectory(folder));
    const QString path = FRegistry.GetString(5);
    qsizetype cut = -1;
    // The name is what follows the last "/", "\" or ":", in capitals: "srv:C:\data\tam.gdb" shows
    // "TAM.GDB", and a path without any of them is shown whole.
    for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char(':')}) cut = std::max(cut, path.lastIndexOf(c));
    DatabaseNameLabel->setText(path.mid(cut + 1).toUpper());
}

int64_t TSQLBASE::ShowProgress(int64_t done, int64_t total) {
    int64_t value = 0;
    // The gauge runs from 0 to 1000. A small total is multiplied first: 3 of 4 gives 750. From
    // 2147480 up, the total is divided by 1000 first: 2,500,000 of 5,000,000 gives 2500000 / 5000
    // = 500. A total of 0 or less shows 0.
    if (total > 0 && total < 2147480) {
        value = done * 1000 / total;
    } else if (total >= 2147480) {
        value = done / (total / 1000);
    }
    ProgressGauge->SetIntegerProperty(0, int(std::clamp<int64_t>(value, 0, 1000)));
    // repaint draws the gauge at once rather than at the next pass of the event loop.
    repaint();
    return done;
}

bool TSQLBASE::BrowseForFile(const QString& title, QString& fileName, bool mustExist, const QString& buttonCaption,
                             const QString& extension, const QString& defaultName, const QString& directory,
                             const QString& filter, bool databaseFile) {
    TBrowseForm browser(this);
    browser.setWindowTitle(title);
    // Value 2 is the start folder, 0 the filter, 1 the suggested name with the extension added.
    browser.SetValue(2, directory);
    browser.DefaultExt = extension;
    browser.OkCaption = buttonCaption;
    browser.SetValue(0, filter);
    browser.FilterIndex = 0;
    if (!defaultName.isEmpty()) browser.SetValue(1, defaultName + extension);
    const int result = browser.exec();
    // The full name is read before the result is looked at, so fileName changes even when the
    // browser is closed without a choice.
    fileName = browser.GetValue(3);
    // A database server, a share, a drive or a blank at the name's ends
    // is kept as typed, for the connection's reading of paths to take or
    // refuse, never made a name in the folder shown.
    if (databaseFile && TakenAsTyped(browser.GetValue(1))) fileName = browser.GetValue(1);
    // Only result 1 goes on; a name must have been given and, with mustExist, name an existing
    // file.
    if (result != 1) return false;
    if (browser.GetValue(1).isEmpty()) {
        TouchMessageDlg(this, QString(), QStringLiteral("You must specify a filename"), 48);
        return false;
    }
    if (mustExist && !QFileInfo::exists(fileName)) {
        TouchMessageDlg(this, QString(), fileName + QStringLiteral(" file does not exist"), 48);
        return false;
    }
    return true;
}

// ---- buttons ---------------------------------------------------------------------

bool TSQLBASE::Stopping() const { return FCancelled || TerminationSignal() != 0; }

void TSQLBASE::CancelButtonPush() {
    // FCancelled is set only by an answer of 6; any other answer leaves the work going and the
    // buttons as they are.
    FCancelled = TouchMessageDlg(this, QString(), QStringLiteral("Do you want to cancel the current operation"), 36) == 6;
    if (!FCancelled) return;
    // Work under way ends at its next step (a copy's worker may first undo
    // or commit a table, holding both databases): its end gives the other
    // buttons back.
    if (FBusy)
        CancelButton->SetEnabled(false);
    else
        EnableButtons();
}

void TSQLBASE::ShowNotBuilt() { TouchMessageDlg(this, QString(), DatabasePartNotBuiltText(), 48); }

bool TSQLBASE::RefuseWithoutRights() {
    // Returns true, after telling the operator, when the rights are missing, so the caller returns
    // at once.
    if (MayChangeDatabases()) return false;
    TouchMessageDlg(this, QString(), QStringLiteral("The operator mode of this station does not allow this"), 48);
    return true;
}

QString TSQLBASE::DatabaseFolder() const {
    const TDatabaseTarget target = Target();
    // A server database has no folder here, so the browser starts in the program folder; a local
    // one starts in its own folder when that exists.
    return StartFolder(target.server ? QString() : QFileInfo(target.localFile).absolutePath(), QString());
}

QString TSQLBASE::DatabaseTemplate() {
    const TDatabaseTemplate found = FindDatabaseTemplate();
    // An empty path means no template; the operator is told why, and callers stop on the empty
    // result.
    if (found.path.isEmpty())
        TouchMessageDlg(this, QString(),
                        QStringLiteral("Database creation failed. ") +
                            (found.missing ? QStringLiteral("Unable to find empty database") : found.problem),
                        48);
    return found.path;
}

void TSQLBASE::ConnectButtonPush() {
    if (RefuseWithoutRights()) return;
    QString file;
    if (!BrowseForFile(QStringLiteral("Connect Database File"), file, false, QStringLiteral("Connect"),
                       QStringLiteral(".GDB"), QString(), DatabaseFolder(), kDatabaseFilter, true))
        return;
    ConnectToFile(file);
}

void TSQLBASE::CreateButtonPush() {
    if (RefuseWithoutRights()) return;
    // The template is found before the browser opens, so no name is asked for when nothing could
    // be created.
    const QString empty = DatabaseTemplate();
    if (empty.isEmpty()) return;
    QString file;
    if (!BrowseForFile(QStringLiteral("Create new Database File"), file, false, QStringLiteral("Create"),
                       QStringLiteral(".GDB"), QString(), DatabaseFolder(), kDatabaseFilter, true))
        return;
    // The file as the connection will take it: a path the engine cannot be
    // given is refused before anything is made.
    const TDatabaseTarget to = ResolveDatabasePath(MakeConnectionPath(file, FRegistry.GetOption(3)));
    // Only a file of this computer can be made; a path that is not valid shows the resolver's own
    // error.
    if (!to.valid || to.server) {
        TouchMessageDlg(this, QString(),
                        to.valid ? QStringLiteral("Failed to create new database: %1 is on a database server, and a "
                                                  "new database is made only as a file of this computer")
                                       .arg(file)
                                 : to.error,
                        48);
        return;
    }
    const TDatabaseTarget current = Target();
    // Replacing the open database's own file is refused before any question is asked.
    if (!current.server && SameDatabaseFile(to.localFile, current.localFile)) {
        TouchMessageDlg(this, QString(),
                        QStringLiteral("A new database cannot replace the current database file ") + file, 48);
        return;
    }
    if (QFileInfo::exists(to.localFile) &&
        TouchMessageDlg(this, QString(), file + QStringLiteral(" file already exists, do you want to overwrite it"),
                        36) != 6)
        return;
    QString error;
    // The copy may overwrite, since the question above allowed it; on failure the error text it
    // gives is shown.
    if (!CopyDatabaseTemplate(empty, to.localFile, true, &error)) {
        TouchMessageDlg(this, QString(), QStringLiteral("Failed to create new database: ") + error, 48);
        return;
    }
    if (TouchMessageDlg(this, QString(),
                        QStringLiteral("Database created, do you want to connect to the new database file"),
                        36) == 6) {
        repaint();
        // Connects by the name as typed, not by the resolved path.
        ConnectToFile(file);
    }
}

void TSQLBASE::CopyButtonPush() {
    if (RefuseWithoutRights()) return;
    QString file;
    if (!BrowseForFile(QStringLiteral("Copy Record(s) from Current Database to new Database"), file, false,
                       QStringLiteral("Copy"), QStringLiteral(".GDB"), QString(), DatabaseFolder(), kDatabaseFilter,
                       true))
        return;
    // A destination the engine cannot be given is refused before any question.
    const TDatabaseTarget to = ResolveDatabasePath(MakeConnectionPath(file, FRegistry.GetOption(3)));
    if (!to.valid) {
        TouchMessageDlg(this, QString(), to.error, 48);
        return;
    }
    const TDatabaseTarget current = Target();
    // The current alias compared without case, or the same local file under another name: either
    // is refused.
    if (file.compare(FRegistry.GetString(5), Qt::CaseInsensitive) == 0 ||
        (!current.server && SameDatabaseFile(file, current.localFile))) {
        TouchMessageDlg(this, QString(), QStringLiteral("Source and destination files must but be different"), 48);
        return;
    }
    // A new file is made from the template by the copy itself; a database
    // on a server is one there, whose records are appended to.
    const bool newFile = !to.server && !QFileInfo::exists(to.localFile);
    if (!newFile &&
        TouchMessageDlg(this, QString(), file + QStringLiteral(" file already exists, do you want to append records"),
                        36) != 6)
        return;
    // Another station's database of this site: said before the copy starts.
    if (!newFile) {
        // Counting another station's records needs the current database open; if connecting fails,
        // the copy does not start.
        SetConnected(true);
        if (!IsConnected()) return;
        const int32_t site = FRegistry.GetInteger(5);
        const int foreign = SiteCheck::ForeignRecordsOfSite(Database(), to.databaseName, site);
        // The operator is asked only when such records are found; a refusal stops the copy.
        if (foreign > 0 && !SiteCheck::ConfirmSameSite(this, file, site, foreign)) return;
    }
    repaint();
    CopyToDatabase(file, newFile);
}

void TSQLBASE::BackupButtonPush() {
    QString file;
    // The suggested name is today's date as yyyyMMdd with .BDB; the browser starts in the backup
    // folder setting, else in the database's folder.
    if (!BrowseForFile(QStringLiteral("Backup Current Database to File"), file, false, QStringLiteral("Backup"),
                       QStringLiteral(".BDB"), DateTimeToQt(NowDateTime()).date().toString(QStringLiteral("yyyyMMdd")),
                       StartFolder(FRegistry.GetString(19), DatabaseFolder()),
                       QStringLiteral("Backup Database Files (*.BDB)|*.BDB")))
        return;
    if (QFileInfo::exists(file) &&
        TouchMessageDlg(this, QString(), file + QStringLiteral(" file already exists, do you want to overwrite it"),
                        548) != 6)
        return;
    repaint();
    // Cleared before the backup so that an earlier Cancel does not stop it.
    FCancelled = false;
    // Closes the dialog with result 1 only when the backup succeeded.
    if (BackupToFile(file)) done(1);
}

void TSQLBASE::RestoreButtonPush() {
    if (RefuseWithoutRights()) return;
    QString file;
    // Restoring needs an existing backup file, hence mustExist true.
    if (!BrowseForFile(QStringLiteral("Restore Database From Backup File"), file, true, QStringLiteral("Restore"),
                       QStringLiteral(".BDB"), QString(), StartFolder(FRegistry.GetString(19), DatabaseFolder()),
                       QStringLiteral("Restore Database Files (*.BDB)|*.BDB")))
        return;
    repaint();
    FCancelled = false;
    // As with Backup, the dialog closes with 1 on success and stays open on failure.
    if (RestoreFromFile(file)) done(1);
}
