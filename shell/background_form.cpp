/*
 * Builds the main screen's widgets and then, through FormCreate, creates the settings registry,
 * loads the configuration into the widgets and creates the database control center. The registry's
 * database callback is set to relay module requests to the control center through FDatabaseRelay.
 * LoadConfiguration runs again after the system form is accepted, or cancelled with touched
 * modules; it re-reads settings and enables the system button and doctor field, which start
 * disabled. The handlers check FDatabase and FRegistry for null because FormClose resets both.
 * FormClose runs once, from closeEvent or the destructor, disconnecting the database before
 * releasing the relay, database and registry in that order.
 */
#include "shell/background_form.h"

#include "core/date_format.h"
#include "core/date_time.h"
#include "core/kept_tests_note.h"
#include "core/module.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/database_services.h"
#include "core/tamrix_error.h"
#include "core/touch_screen_keyboard.h"
#include "database/database_screen_set.h"
#include "database/sql_base.h"
#include "platform/partial_file.h"
#include "platform/power.h"
#include "platform/regular_file.h"
#include "shell/main_title.h"
#include "touchkit/operator_access.h"
#include "shell/shell_bitmaps.h"
#include "shell/system_form.h"
#include "shell/station_start.h"
#include "touchkit/fatal_exit.h"
#include "touchkit/file_browser.h"
#include "touchkit/led_clock.h"
#include "touchkit/message_form.h"
#include "touchkit/scrolling_text.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QRandomGenerator>
#include <QScreen>

#include <cstdio>

namespace {

// Put before the message when the registry cannot be built, and looked for in LoadConfiguration to
// tell a settings error that ends the program from one that is only shown.
const char* const kFatalPrefix = "TAMRIX fatal error: ";

// Plain text format keeps settings strings such as the hospital lines from being read as rich
// text; white text suits the form's black window, and the parent owns the label.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(where);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

// Buttons start light grey; callers recolour them afterwards, as StartButton is made green.
TTouchButton* MakeButton(QWidget* parent, const QString& caption, const QRect& where) {
    auto* button = new TTouchButton(parent);
    button->SetCaption(caption);
    button->setGeometry(where);
    button->SetColor(QColor(0xC0, 0xC0, 0xC0));
    return button;
}

}  // namespace

TBackgroundForm::TBackgroundForm(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("BackgroundForm"));
    // Every child is placed at fixed coordinates inside this 432 by 312 area, so a new size means
    // moving them too.
    setFixedSize(432, 312);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    MainPanel = new TTouchPanel(this);
    MainPanel->setGeometry(0, 0, 432, 312);
    MainPanel->SetColor(Qt::black);
    MainPanel->SetBevelOuter(TTouchPanel::bvNone);

    Panel1 = new TTouchPanel(MainPanel);
    Panel1->setGeometry(8, 8, 200, 90);
    Panel1->SetColor(Qt::black);
    Panel1->SetBevelOuter(TTouchPanel::bvLowered);
    Image1 = new QLabel(Panel1);
    Image1->setGeometry(1, 1, 198, 88);
    Image1->setScaledContents(true);
    Image1->setPixmap(ShellBitmap(QStringLiteral("LOGO"), QSize(198, 88)));

    // The memo is disabled so it takes no input; its disabled text colour is set to light grey
    // below so it still reads on black.
    HospitalMemo = MakeLabel(MainPanel, QString(), QRect(216, 8, 208, 52));
    HospitalMemo->setAlignment(Qt::AlignCenter);
    HospitalMemo->setWordWrap(true);
    HospitalMemo->setEnabled(false);
    QPalette memo = HospitalMemo->palette();
    memo.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    HospitalMemo->setPalette(memo);

    ExamDoctorLabel = MakeLabel(MainPanel, QStringLiteral("Examining Doctor"), QRect(216, 62, 208, 18));
    ExamDoctorEdit = new TTouchEdit(MainPanel);
    ExamDoctorEdit->setObjectName(QStringLiteral("ExamDoctorEdit"));
    ExamDoctorEdit->setGeometry(216, 80, 208, 34);
    ExamDoctorEdit->SetAttribute(QStringLiteral("SRNS:0:30:1:0:0:0"));
    // The edit and SystemButton stay disabled until LoadConfiguration gets through without an
    // exception.
    ExamDoctorEdit->SetEnabled(false);

    // These captions are prefixes: FormCreate appends the registry's values to them once, which
    // LoadConfiguration does not repeat.
    VersionLabel = MakeLabel(MainPanel, QStringLiteral("Software: V"), QRect(8, 104, 200, 18));
    releaseDateLabel = MakeLabel(MainPanel, QStringLiteral("Released: "), QRect(8, 122, 200, 18));
    SerialNumberlabel = MakeLabel(MainPanel, QStringLiteral("Serial Number: "), QRect(8, 140, 200, 18));

    LedClock = new TLedClock(MainPanel);
    LedClock->setGeometry(216, 120, 208, 78);
    LedClock->SetColor(Qt::black);
    LedClock->SetBevelOuter(TTouchPanel::bvLowered);
    LedClock->SetFontColor(QColor(0xFF, 0x40, 0x40));
    LedClock->SetIntegerProperty(1, 18);
    LedClock->SetIntegerProperty(2, 34);
    LedClock->SetIntegerProperty(3, 6);
    LedClock->SetSegmentColor(0, 0x000000FF);
    LedClock->SetSegmentColor(1, 0x00000030);
    LedClock->SetTwelveHr(true);
    LedClock->SetTimerEnabled(true);
    LedClock->OnRollOver = [](QObject*) {};
    // The form filters the clock's events so a double click on it reaches eventFilter and closes
    // the form.
    LedClock->installEventFilter(this);

    StartButton = MakeButton(MainPanel, QStringLiteral("Start"), QRect(8, 204, 200, 36));
    StartButton->SetColor(QColor(0x00, 0xFF, 0x00));
    StartButton->OnPush = [this](QObject*) { StartButtonPush(); };
    DatabaseButton = MakeButton(MainPanel, QStringLiteral("  Database Center"), QRect(216, 204, 208, 36));
    DatabaseButton->OnPush = [this](QObject*) { DatabaseButtonPush(); };
    SystemButton = MakeButton(MainPanel, QStringLiteral(" Configure System"), QRect(8, 246, 200, 36));
    SystemButton->OnPush = [this](QObject*) { SystemButtonPush(); };
    SystemButton->SetEnabled(false);
    ShutDownButton = MakeButton(MainPanel, QStringLiteral(" Finish && Shut Down"), QRect(216, 246, 208, 36));
    ShutDownButton->OnPush = [this](QObject*) { ShutDownButtonPush(); };

    ScrollingText1 = new TScrollingText(MainPanel);
    ScrollingText1->setGeometry(0, 288, 432, 22);
    ScrollingText1->SetDirect(TScrollingText::diRightToLeft);
    ScrollingText1->Continuous = true;
    ScrollingText1->SetSteps(500);
    ScrollingText1->SetSpeed(50);
    ScrollingText1->SetColor(Qt::black);
    QPalette orange = ScrollingText1->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0xA5, 0x00));
    ScrollingText1->setPalette(orange);
    ScrollingText1->setFont(bold);
    ScrollingText1->SetCaption(
        QStringLiteral("Tamrix visual electrophysiology  -  VEP  -  ERG  -  EOG  -  press Start to begin an examination"));
    ScrollingText1->SetActive(true);

    // Centres the window on the primary screen's available area; with no screen the position is
    // left to the window system.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // FormCreate runs last because it writes into labels, the clock and the edit made above.
    FormCreate();
}

// When the window was already closed, this FormClose call does nothing because FClosed is set.
TBackgroundForm::~TBackgroundForm() { FormClose(); }

void TBackgroundForm::FormCreate() {
    setWindowTitle(MainWindowTitle());
    // A registry that cannot be built ends the program with the prefixed message.
    try {
        FRegistry = std::make_unique<TGlobal>();
    } catch (const ETAMRIXERROR& e) {
        FatalApplicationExit(QString::fromLatin1(kFatalPrefix) + e.Message());
    }
    // The lambda captures this; FormClose clears the relay it forwards to, so a call after closing
    // returns 0.
    FRegistry->SetDatabaseCallback([this](intptr_t user, int32_t command, intptr_t x, intptr_t y) {
        return DatabaseServiceCallback(user, command, x, y);
    });
    LoadConfiguration();
    // Appending here rather than in LoadConfiguration keeps a reload from adding the values a
    // second time.
    VersionLabel->setText(VersionLabel->text() + FRegistry->GetString(16));
    releaseDateLabel->setText(releaseDateLabel->text() + FRegistry->GetString(17));
    SerialNumberlabel->setText(SerialNumberlabel->text() + QString::number(FRegistry->GetInteger(5)));
    // No connection is opened here.
    FDatabase = std::make_unique<TSQLBASE>(*FRegistry, this);
    // The screens and the relay need the database object, so they are built after it;
    // DatabaseServiceCallback forwards to that relay.
    FDatabase->SetScreens(MakeDatabaseScreens(*FDatabase));
    FDatabaseRelay = MakeDatabaseCallback(*FDatabase);
    // Runs last, when the registry and database are ready behind the message.
    TellKeptTests();
}

void TBackgroundForm::TellKeptTests() {
    // A test that a signal made the program keep without the save question
    // (marked so where it is seen) is told once, at the next start.
    const QStringList kept = TakeKeptTestNotes();
    // With no notes there is no message at all.
    if (kept.isEmpty()) return;
    const QString text =
        QStringLiteral("When Tamrix was last asked to end, it kept the test on its test screen without the save "
                       "question:\n") +
        kept.join(QLatin1Char('\n')) +
        QStringLiteral("\nOld Tests shows the mark in the test's Comment; its notes say more.");
    // The same text goes to standard error as well as to the dialog.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    TouchMessageDlg(this, QString(), text, 48);
}

void TBackgroundForm::LoadConfiguration() {
    // Does nothing once FormClose has reset the registry.
    if (!FRegistry) return;
    try {
        // Checked before the reload so that a file the operator copies in is the one loaded.
        const bool fresh = CheckLocalSettingsFile();
        ReloadWithStartChoices(*FRegistry);
        // A station that starts without a local settings file numbers its
        // records with a site of its own from its first record on: stations
        // that exchange records keep their numbers apart. The site goes into
        // the local file, which holds nothing else until the next save.
        if (fresh && !QFileInfo::exists(FRegistry->GetString(9)))
            FRegistry->SetInteger(5, QRandomGenerator::system()->bounded(2, 2048));
        SetTwoDigitYearStart(FRegistry->GetInteger(9));
        // A value of 1 gives month-first dates with dashes and a 12-hour clock; any other value,
        // for example 0 or 2, gives day-first dates with slashes and a 24-hour clock.
        if (FRegistry->GetInteger(2) == 1) {
            SetShortDateFormat(QLatin1Char('-'), QStringLiteral("MM-DD-YYYY"));
            LedClock->SetTwelveHr(true);
        } else {
            SetShortDateFormat(QLatin1Char('/'), QStringLiteral("DD/MM/YYYY"));
            LedClock->SetTwelveHr(false);
        }
        TouchScreenKeyboard = FRegistry->GetOption(0);
        SetPlaySounds(FRegistry->GetOption(8));
        HospitalMemo->setText(FRegistry->GetString(1) + QLatin1Char('\n') + FRegistry->GetString(2));
        if (TModule* global = FRegistry->GlobalModule()) {
            ExamDoctorEdit->SetItemsString(global->Parameters().FindLine(QStringLiteral("Examining Doctor")));
        }
        LedClock->RollOverDate = FRegistry->GetInteger(0);
        // Reached only when nothing above threw; after an exception the rest of the settings are
        // not applied and these controls keep their earlier state.
        SystemButton->SetEnabled(true);
        ExamDoctorEdit->SetEnabled(true);
    } catch (const ETAMRIXERROR& e) {
        // Settings that leave no usable configuration end the program.
        if (e.Message().startsWith(QLatin1String(kFatalPrefix))) FatalApplicationExit(e.Message());
        // A message without the prefix is only shown, and the program goes on.
        TouchMessageDlg(this, QString(), e.Message(), 48);
    } catch (const std::exception& e) {
        TouchMessageDlg(this, QString(), QString::fromLocal8Bit(e.what()), 48);
    }
}

// Offers the operator a copy only when nothing at all stands at the local file's path.
bool TBackgroundForm::CheckLocalSettingsFile() {
    const QString localFile = FRegistry->GetString(9);
    // Only where nothing is found is the file offered as not found; what
    // stands there otherwise (a folder, links in a loop) the load says.
    if (CheckRegularFile(localFile, nullptr) != TFileCheck::Missing) return false;
    // Several files of that name but for case: there is a file, and the
    // load says which ones clash.
    if (!LookUpFileInFolder(ProgramFolder(), QFileInfo(localFile).fileName()).clashing.isEmpty()) return false;
    const int answer = TouchMessageDlg(
        this, QString(),
        localFile + QStringLiteral(" file not found. Do you want to load the default system parameters or copy an "
                                   "existing parameter file"),
        571);
    if (answer != 3) return true;  // "Defaults": the system runs on the default file
    const QFileInfo info(localFile);
    // The browser is set to the local file's folder and name, so the expected file is offered
    // first.
    TBrowseForm browser(this);
    browser.setWindowTitle(QStringLiteral("Find Local Parameter File"));
    browser.SetValue(2, info.absolutePath());
    browser.SetValue(0, QStringLiteral("INI Files |%1").arg(info.fileName()));
    browser.SetValue(1, info.absoluteFilePath());
    browser.DefaultExt = QStringLiteral("INI");
    browser.OkCaption = QStringLiteral("Copy");
    browser.FilterIndex = 0;
    browser.HideFileOptions = true;
    // Cancelling the browser counts as going on without a local file.
    if (browser.exec() != 1) return true;
    const QString chosen = browser.GetValue(3);
    // Only a regular file is copied (a pipe chosen would keep the start
    // waiting), every byte checked, beside the local file and put in place
    // when whole, never over a file there; a copy that fails is said.
    if (QFileInfo::exists(chosen) && !QFileInfo::exists(localFile)) {
        QString why;
        // A failure is reported only when the file is still absent afterwards.
        if (!CopyFileWhole(chosen, localFile, false, true, &why) && !QFileInfo::exists(localFile))
            TouchMessageDlg(this, QString(), QStringLiteral("Unable to copy %1 to %2: %3").arg(chosen, localFile, why),
                            48);
    }
    // The result follows what is on disk now: after a successful copy it is false, so the copied
    // file counts as the station's own.
    return !QFileInfo::exists(localFile);
}

// With registry option 2 set the form is never hidden, only shown; the clock timer still follows
// the argument, so it stops while the form is meant to be out of view.
void TBackgroundForm::MakeVisible(bool visible) {
    const bool host = FRegistry && FRegistry->GetOption(2);
    if (!host) {
        setVisible(visible);
    } else if (visible) {
        show();
    }
    LedClock->SetTimerEnabled(visible);
    // Focus is taken only when the form really is visible, which option 2 can make true even for a
    // hide.
    if (visible && isVisible()) {
        activateWindow();
        setFocus();
    }
    repaint();
}

// GetInteger(4) chooses the interval: 1 means 1 day, 2 means 7, 3 means 31, and any other value is
// never due. For example a stored GetInteger(0) of 45000 with setting 2 makes a backup due once
// NowDateTime passes 45007.
bool TBackgroundForm::IsBackupDue() const {
    if (!FRegistry) return false;
    int days = 0;
    switch (FRegistry->GetInteger(4)) {
    case 1: days = 1; break;
    case 2: days = 7; break;
    case 3: days = 31; break;
    default: return false;
    }
    return NowDateTime() > double(FRegistry->GetInteger(0)) + days;
}

// The scrolling text is paused for the whole handler and restarted at its end.
void TBackgroundForm::StartButtonPush() {
    ScrollingText1->SetActive(false);
    const auto showInitialising = [this]() {
        ShowProgressMessage(this, QStringLiteral("Database"),
                            QStringLiteral("Initializing the database. This may take a little time, please be "
                                           "patient..."),
                            QStringLiteral("FILE.ICO"));
    };
    // A start value of 7 means that, when no question is asked, the normal start path is taken.
    int answer = 7;
    bool connectionTried = false;
    if (IsBackupDue()) {
        // A database that holds no record yet (a new station's) has nothing
        // to back up: the question waits for its first records.
        bool empty = false;
        if (FDatabase) {
            showInitialising();
            FDatabase->SetConnected(true);
            connectionTried = true;
            // The connection is opened here only to find out whether there is anything to back up.
            empty = FDatabase->HoldsNoRecords();
            CloseProgressMessage();
        }
        if (!empty)
            answer = TouchMessageDlg(this, QString(),
                                     QStringLiteral("Backup due, do you want to backup the database now"), 36);
    }
    // Only an answer of 6 to the backup question opens the control center instead of the subjects;
    // any other answer starts the examination path.
    if (answer == 6) {
        DatabaseButtonPush();
    } else if (FDatabase && (!connectionTried || FDatabase->IsConnected())) {
        // (A connection that failed above has been reported once.)
        showInitialising();
        FDatabase->SetConnected(true);
        if (FDatabase->IsConnected()) {
            const int32_t version = FDatabase->GetDatabaseVersion();
            // Versions below 2 are refused: a database reporting 1 shows the message and no
            // subject screen opens.
            if (version < 2) {
                TouchMessageDlg(this, QString(),
                                QStringLiteral("Database has the wrong version number ") + QString::number(version),
                                48);
            } else {
                // The form hides while the subject screens run and reappears when ShowSubjects
                // returns.
                MakeVisible(false);
                FDatabase->ShowSubjects();
                MakeVisible(true);
            }
        }
        // The progress message closes on every path through this branch, including a failed
        // connection.
        CloseProgressMessage();
    }
    ScrollingText1->SetActive(true);
}

void TBackgroundForm::DatabaseButtonPush() {
    if (FDatabase) FDatabase->ShowControlCenter();
}

void TBackgroundForm::SystemButtonPush() {
    if (!FRegistry) return;
    // Without operator access nothing changes and the form stays visible.
    if (!CheckOperatorAccess(this, *FRegistry)) return;
    // The shell option is kept from before the dialog so SetWindowsShell is called only when the
    // accepted settings change it.
    const bool windowsShell = FRegistry->GetOption(5);
    MakeVisible(false);
    int result = 2;
    bool modulesTouched = false;
    {
        // The form lives only in this block, so it is destroyed before any save or reload.
        TSystemForm form(this);
        result = form.exec();
        modulesTouched = form.ModulesTouched();
    }
    if (result == 1) {
        MakeVisible(true);
        // The database is disconnected before the settings are saved and reloaded.
        if (FDatabase) FDatabase->SetConnected(false);
        // Both files are written; when either fails (the operator has been
        // told) the accepted changes stay in memory instead of being
        // replaced by a reload of the files.
        const bool localSaved = FRegistry->SaveLocalSettings();
        const bool globalSaved = FRegistry->SaveGlobalSettings();
        if (localSaved && globalSaved) LoadConfiguration();
        const bool nowShell = FRegistry->GetOption(5);
        if (nowShell != windowsShell) FRegistry->SetWindowsShell(nowShell);
    } else if (result == 2) {
        MakeVisible(true);
        // A module's own configuration dialog may have left it initialised
        // with parameters the operator then discarded: the saved ones go
        // back to the modules.
        if (modulesTouched) LoadConfiguration();
    }
}

// An answer of 1 shuts the computer down after disconnecting the database, 3 only closes the
// program, and any other answer does nothing.
void TBackgroundForm::ShutDownButtonPush() {
    const int answer =
        TouchMessageDlg(this, QString(), QStringLiteral("Do you want to shut down or exit to Windows"), 294);
    if (answer == 1) {
        if (FDatabase) FDatabase->SetConnected(false);
        QString error;
        // The form closes only when the shutdown request succeeded; otherwise the error text is
        // shown and the screen stays.
        if (RequestSystemShutdown(&error)) {
            close();
        } else {
            TouchMessageDlg(this, QString(), QStringLiteral("The computer could not be shut down: ") + error, 48);
        }
    } else if (answer == 3) {
        close();
    }
}

void TBackgroundForm::LedClockDblClick() { close(); }

// Returns 0 while no relay is set, for example after FormClose cleared it.
int32_t TBackgroundForm::DatabaseServiceCallback(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return FDatabaseRelay ? FDatabaseRelay(user, command, x, y) : 0;
}

void TBackgroundForm::BringToFront() {
    // The window the operator is using: the screen or box shown modally over
    // the others (the running test, the patient screens, a question), else
    // this screen. A main screen hidden under them stays hidden.
    QWidget* inUse = QApplication::activeModalWidget();
    if (!inUse) inUse = this;
    // A minimised window is restored; any other is shown and raised before it is activated.
    if (inUse->isMinimized()) {
        inUse->showNormal();
    } else {
        inUse->show();
        inUse->raise();
    }
    inUse->activateWindow();
}

void TBackgroundForm::showEvent(QShowEvent* event) {
    // The edit takes the application's base colour each time the form is shown.
    ExamDoctorEdit->SetColor(QApplication::palette().color(QPalette::Base));
    QWidget::showEvent(event);
}

void TBackgroundForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TBackgroundForm::FormClose() {
    // The guard makes the second call, from the destructor after closeEvent, a no-op.
    if (FClosed) return;
    FClosed = true;
    LedClock->SetTimerEnabled(false);
    ScrollingText1->SetActive(false);
    // The connection closes first; every module is closed once; nothing is
    // written.
    if (FDatabase) FDatabase->SetConnected(false);
    // The relay is cleared before the database is destroyed, so a late module request returns 0
    // instead of reaching it.
    FDatabaseRelay = nullptr;
    FDatabase.reset();
    // The registry goes last because the database was built with a reference to it.
    FRegistry.reset();
}

// Only double clicks on the clock are consumed; every other event passes on unchanged.
bool TBackgroundForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LedClock && event->type() == QEvent::MouseButtonDblClick) {
        LedClockDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
