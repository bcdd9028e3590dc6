#include "shell_fixture.h"

#include "core/date_format.h"
#include "core/settings_registry.h"
#include "core/touch_screen_keyboard.h"
#include "platform/system_command.h"
#include "database/sql_base.h"
#include "shell/background_form.h"
#include "touchkit/password_form.h"
#include "shell/program_entry.h"
#include "shell/system_form.h"
#include "support/bounded_steps.h"
#include "touchkit/fatal_exit.h"
#include "touchkit/file_browser.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/led_clock.h"
#include "touchkit/scrolling_text.h"
#include "touchkit/splash_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>

#include <sys/stat.h>

TEST(ProgramStartUp, ScreenSizeCheckAndSplash) {
    EXPECT_TRUE(ScreenSizeAccepted(QSize(800, 600)));
    EXPECT_TRUE(ScreenSizeAccepted(QSize(1024, 768)));
    EXPECT_FALSE(ScreenSizeAccepted(QSize(799, 600)));
    EXPECT_FALSE(ScreenSizeAccepted(QSize(800, 599)));
    EXPECT_EQ(ScreenTooSmallText(), QStringLiteral("Screen resolution must be 800*600 or greater"));
    InitShellResources();
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(495, 376));
    EXPECT_FALSE(splash.Image1->pixmap().isNull());
    SaveGrab(&splash, QStringLiteral("splash"));
}

TEST_F(ShellTest, MainScreenLoadsTheSystem) {
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nCountry Type=International|USA|IMN:1:3:0:0:0:0\r\n"
               "Touch Screen=Off|On|BMN:1:3:0:0:0:0\r\n");
    TBackgroundForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tamrix Visual Electrophysiology System"));
    EXPECT_EQ(form.size(), QSize(432, 312));
    EXPECT_EQ(form.SerialNumberlabel->text(), QStringLiteral("Serial Number: 1"));
    EXPECT_TRUE(form.VersionLabel->text().startsWith(QLatin1String("Software: V")));
    EXPECT_GT(form.VersionLabel->text().size(), QStringLiteral("Software: V").size());
    EXPECT_EQ(form.HospitalMemo->text(), QStringLiteral("Eye Clinic\n1 Main Street"));
    EXPECT_EQ(form.ExamDoctorEdit->GetText(), QStringLiteral("Dr Brown"));
    EXPECT_TRUE(form.ExamDoctorEdit->GetEnabled());
    EXPECT_TRUE(form.SystemButton->GetEnabled());
    // Country Type 1: month first, 12-hour clock.
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("MM-DD-YYYY"));
    EXPECT_EQ(FormatShortDate(QDate(2026, 3, 4)), QStringLiteral("03-04-2026"));
    EXPECT_TRUE(form.LedClock->TwelveHr());
    EXPECT_TRUE(TouchScreenKeyboard);
    EXPECT_EQ(ExpandTwoDigitYear(49), 2049);
    EXPECT_EQ(ExpandTwoDigitYear(50), 1950);
    EXPECT_EQ(form.LedClock->RollOverDate, 46000.0);
    form.show();
    SaveGrab(&form, QStringLiteral("main_screen"));
    TouchScreenKeyboard = false;

    WriteLocal("[MODULES]\r\nVERSION=2\r\n");
    TBackgroundForm international;
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("DD/MM/YYYY"));
    EXPECT_EQ(FormatShortDate(QDate(2026, 3, 4)), QStringLiteral("04/03/2026"));
    EXPECT_FALSE(international.LedClock->TwelveHr());
}

class MissingLocalFileTest : public ShellTest {
protected:
    MissingLocalFileTest() { withLocalFile_ = false; }
};

// "Defaults" runs on the default settings, with a site number of the
// station's own from its first record on (the default file's is every
// fresh station's): the local file made for it holds the site alone.
TEST_F(MissingLocalFileTest, DefaultsRunOnTheDefaultsWithASiteOfTheStationsOwn) {
    QString asked;
    AnswerNextBox(QStringLiteral("Defaults"), &asked);
    TBackgroundForm form;
    EXPECT_TRUE(asked.endsWith(QLatin1String(
        "TXLOCAL.INI file not found. Do you want to load the default system parameters or copy an existing "
        "parameter file")))
        << asked.toStdString();
    EXPECT_TRUE(form.SystemButton->GetEnabled());
    EXPECT_EQ(form.HospitalMemo->text(), QStringLiteral("Eye Clinic\n1 Main Street"));
    const int32_t site = form.Registry()->GetInteger(5);
    EXPECT_GE(site, 2);
    EXPECT_LE(site, 2047);
    EXPECT_EQ(form.SerialNumberlabel->text(), QStringLiteral("Serial Number: %1").arg(site));
    EXPECT_EQ(Local().toStdString(),
              QStringLiteral("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nSerial Number=%1|IMN:0:6:0:0:0:0\r\n")
                  .arg(site)
                  .toStdString());
    // The next start keeps it, and asks nothing.
    TBackgroundForm again;
    EXPECT_EQ(again.Registry()->GetInteger(5), site);
    // Another fresh station takes another site (two in a row alike would
    // be one chance in 2046).
    QFile::remove(folder_.File(QStringLiteral("TXLOCAL.INI")));
    AnswerNextBox(QStringLiteral("Defaults"));
    TBackgroundForm other;
    if (other.Registry()->GetInteger(5) == site) {
        QFile::remove(folder_.File(QStringLiteral("TXLOCAL.INI")));
        AnswerNextBox(QStringLiteral("Defaults"));
        TBackgroundForm third;
        EXPECT_NE(third.Registry()->GetInteger(5), site);
    }
}

// A local file whose links go round in a loop is no missing file: the start
// says at once what stands there, and offers no defaults for it.
TEST_F(MissingLocalFileTest, ALocalFileWhoseLinksGoRoundInALoopIsSaidAtOnce) {
    const QString local = folder_.File(QStringLiteral("TXLOCAL.INI"));
    const QString other = folder_.File(QStringLiteral("LOOP.INI"));
    ASSERT_TRUE(QFile::link(other, local));
    ASSERT_TRUE(QFile::link(local, other));
    QString said;
    AnswerBoxes({{QStringLiteral("Ok"), &said}});
    TBackgroundForm form;
    EXPECT_TRUE(said.contains(QLatin1String("its links go round in a loop"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("not found"))) << said.toStdString();
    EXPECT_EQ(form.HospitalMemo->text(), QStringLiteral("Eye Clinic\n1 Main Street"));
    EXPECT_EQ(QFile::symLinkTarget(local), other);
}

// Two local files whose names differ only in case, and none named exactly
// "TXLOCAL.INI": neither is taken. The start says so and goes on with the
// default settings (the database center made as ever), and the local
// settings are not saved into a third file beside them.
TEST_F(MissingLocalFileTest, TwoLocalFilesDifferingOnlyInCaseAreRefusedAndTheStartGoesOn) {
    folder_.Write(QStringLiteral("txlocal.ini"),
                  "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nHospital Name=Lower Clinic|SMN:0:60:0:0:0:0\r\n");
    folder_.Write(QStringLiteral("TxLocal.ini"),
                  "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nHospital Name=Mixed Clinic|SMN:0:60:0:0:0:0\r\n");
    // No question of a missing file: the clash alone is told.
    QString said;
    AnswerBoxes({{QStringLiteral("Ok"), &said}});
    std::unique_ptr<TBackgroundForm> form;
    try {
        form = std::make_unique<TBackgroundForm>();
    } catch (const std::exception& e) {
        FAIL() << "the start threw: " << e.what();
    }
    EXPECT_EQ(said, QStringLiteral("TXLOCAL.INI in %1 names several files that differ only in case: TxLocal.ini, "
                                   "txlocal.ini")
                        .arg(QDir::toNativeSeparators(folder_.Path())))
        << said.toStdString();
    EXPECT_EQ(form->HospitalMemo->text(), QStringLiteral("Eye Clinic\n1 Main Street"));
    ASSERT_NE(form->Database(), nullptr);

    AnswerNextBox(QStringLiteral("Ok"));
    EXPECT_FALSE(form->Registry()->SaveLocalSettings());
    EXPECT_FALSE(QFile::exists(folder_.File(QStringLiteral("TXLOCAL.INI"))));
    EXPECT_TRUE(folder_.Read(QStringLiteral("txlocal.ini")).contains("Lower Clinic"));
    EXPECT_TRUE(folder_.Read(QStringLiteral("TxLocal.ini")).contains("Mixed Clinic"));
}

TEST_F(ShellTest, BackupIsDueAfterItsInterval) {
    TBackgroundForm form;
    // Weekly, last backup on day 46000.
    const struct {
        double now;
        bool due;
    } cases[] = {{46006.99, false}, {46007.0, false}, {46007.0001, true}, {46030.0, true}};
    for (const auto& c : cases) {
        SetNowSource([&c]() { return c.now; });
        EXPECT_EQ(form.IsBackupDue(), c.due) << c.now;
    }
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\n"
               "Backup Frequency=Never|Daily|Weekly|Monthly|IMN:0:3:0:0:0:0\r\n");
    form.LoadConfiguration();
    SetNowSource([]() { return 99999.0; });
    EXPECT_FALSE(form.IsBackupDue());
}

TEST_F(ShellTest, StartOpensTheStationDatabase) {
    // The station's database made from the shipped template.
    QFile::remove(folder_.File(QStringLiteral("TAMRIX.FDB")));
    ASSERT_TRUE(QFile::copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")),
                            folder_.File(QStringLiteral("TAMRIX.FDB"))));
    TBackgroundForm form;
    ASSERT_NE(form.Database(), nullptr);
    EXPECT_FALSE(form.Database()->IsConnected());  // nothing is opened at start
    SetNowSource([]() { return 46100.0; });        // a backup is due

    // The new database holds no record: nothing to back up, no question;
    // the patient screens come. (A question is answered No, and named.)
    QStringList shown;
    std::function<void(QWidget*)> answer = [&](QWidget* window) {
        if (qobject_cast<TMessageForm*>(window)) {
            shown << BoxText(window);
            WhenModal(answer);
            PushButton(window, QStringLiteral("No"));
            return;
        }
        shown << window->objectName();
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->done(2);
    };
    WhenModal(answer);
    form.StartButtonPush();
    ASSERT_EQ(shown, QStringList{QStringLiteral("SubjectsForm")});
    ASSERT_TRUE(form.Database()->IsConnected());
    EXPECT_TRUE(ProgressMessages().isEmpty());
    // Once it holds a record, the backup is asked for.
    {
        QSqlQuery patient(form.Database()->Database());
        ASSERT_TRUE(patient.exec(QStringLiteral("INSERT INTO SUBJECTS (SUBJECT_NO, FAMILY_NAME, DELETED) "
                                                "VALUES (1048577, 'ADAMS', 1)")));
    }
    form.Database()->SetConnected(false);

    // "Yes" opens only the control center.
    bool center = false;
    AnswerNextBox(QStringLiteral("Yes"));
    WhenModal([&](QWidget* box) {
        center = box == form.Database();
        form.Database()->CloseButtonPush();
    });
    form.StartButtonPush();
    EXPECT_TRUE(center);
    EXPECT_TRUE(ProgressMessages().isEmpty());

    // "No": the database is opened and its format checked before the
    // patient screens.
    QString first;
    QString screen;
    WhenModal([&](QWidget* box) {
        first = BoxText(box);
        WhenModal([&](QWidget* patients) {
            screen = patients->objectName();
            // The progress message is closed once the patient screen shows.
            EXPECT_TRUE(ProgressMessages().isEmpty());
            if (auto* dialog = qobject_cast<QDialog*>(patients)) dialog->done(2);
        });
        PushButton(box, QStringLiteral("No"));
    });
    form.StartButtonPush();
    EXPECT_EQ(first, QStringLiteral("Backup due, do you want to backup the database now"));
    EXPECT_EQ(screen, QStringLiteral("SubjectsForm"));
    EXPECT_TRUE(form.Database()->IsConnected());
    EXPECT_EQ(form.Database()->GetDatabaseVersion(), 3);
    EXPECT_TRUE(ProgressMessages().isEmpty());
    EXPECT_TRUE(form.ScrollingText1->Active());

    // Finishing closes the connection first.
    form.close();
    EXPECT_EQ(form.Database(), nullptr);
}

TEST_F(ShellTest, AFreshStationMakesItsDatabaseFromTheTemplate) {
    QFile::remove(folder_.File(QStringLiteral("TAMRIX.FDB")));
    ASSERT_TRUE(QFile::copy(QDir(BuiltProgramFolder()).filePath(QStringLiteral("EMPTY.DAT")),
                            folder_.File(QStringLiteral("EMPTY.DAT"))));
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[DATABASE]\r\nCreate Default Database=Off|On|BMN:1:3:0:0:0:0\r\n");
    QString offer;
    AnswerNextBox(QStringLiteral("Yes"), &offer);
    TBackgroundForm form;
    EXPECT_TRUE(offer.startsWith(QLatin1String("Unable to find default database TAMRIX.FDB"))) << offer.toStdString();
    const QString database = folder_.File(QStringLiteral("TAMRIX.FDB"));
    EXPECT_EQ(QFile(database).size(), QFile(folder_.File(QStringLiteral("EMPTY.DAT"))).size());
    EXPECT_EQ(QFile::permissions(database), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser);

    // The Database Center opens on it, and it works.
    QString name;
    WhenModal([&](QWidget* box) {
        name = form.Database()->DatabaseNameLabel->text();
        form.Database()->CloseButtonPush();
        (void)box;
    });
    form.DatabaseButtonPush();
    EXPECT_EQ(name, QStringLiteral("TAMRIX.FDB"));
    form.Database()->SetConnected(true);
    ASSERT_TRUE(form.Database()->IsConnected());
    EXPECT_EQ(form.Database()->GetDatabaseVersion(), 3);

    // Accepting the configuration closes the connection before the reload.
    WhenModal([](QWidget* box) {
        auto* system = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(system, nullptr);
        system->done(1);
    });
    form.SystemButtonPush();
    EXPECT_FALSE(form.Database()->IsConnected());
}

TEST_F(ShellTest, StartRefusesAFileThatIsNoDatabase) {
    folder_.Write(QStringLiteral("TAMRIX.FDB"), "not a database");
    TBackgroundForm form;
    SetNowSource([]() { return 46001.0; });
    QString message;
    AnswerNextBox(QStringLiteral("Ok"), &message);
    form.StartButtonPush();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(form.Database()->IsConnected());
    EXPECT_TRUE(ProgressMessages().isEmpty());
}

TEST_F(ShellTest, FinishShutsDownExitsOrGoesBack) {
    QList<QStringList> calls;
    int answer = 1;
    SetSystemCommandRunner([&](const QString& program, const QStringList& arguments, QString* output) {
        calls.append(QStringList{program} + arguments);
        *output = QStringLiteral("Access denied");
        return answer;
    });
    TBackgroundForm form;
    form.show();
    QString question;
    AnswerNextBox(QStringLiteral("No"), &question);
    form.ShutDownButtonPush();
    EXPECT_EQ(question, QStringLiteral("Do you want to shut down or exit to Windows"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(calls.isEmpty());

    // A refused shut-down is reported and the program goes on.
    QString report;
    AnswerBoxes({{QStringLiteral("Shutdown")}, {QStringLiteral("Ok"), &report}});
    form.ShutDownButtonPush();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0], (QStringList{"systemctl", "poweroff"}));
    EXPECT_TRUE(report.contains(QLatin1String("Access denied"))) << report.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.Registry(), nullptr);

    // "Windows" ends the program: the registry goes, nothing is written.
    AnswerNextBox(QStringLiteral("Windows"));
    form.ShutDownButtonPush();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Registry(), nullptr);
    EXPECT_EQ(Local(), QStringLiteral("[MODULES]\r\nVERSION=2\r\n"));
    SetSystemCommandRunner({});
}

TEST_F(ShellTest, ConfigurationAsksThePasswordWhenTheModeSaysSo) {
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\n"
               "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n"
               "Operator Password=Secret|SMN:0:30:0:0:0:0\r\n");
    TBackgroundForm form;
    // The password is kept hashed, never in the clear.
    EXPECT_FALSE(Local().contains(QLatin1String("Secret")));

    // A wrong password (another letter case counts as wrong).
    QString user;
    bool userFixed = true;
    QString message;
    WhenModal([&](QWidget* box) {
        auto* login = qobject_cast<TPasswordForm*>(box);
        ASSERT_NE(login, nullptr);
        user = login->GetEntry(0);
        userFixed = !login->userNameEdit->isEnabled();
        EXPECT_EQ(login->PasswordEdit->echoMode(), QLineEdit::Password);
        login->SetEntry(1, QStringLiteral("secret"));
        AnswerNextBox(QStringLiteral("Ok"), &message);
        login->done(1);
    });
    form.SystemButtonPush();
    EXPECT_EQ(user, TGlobal::GetUserName());
    EXPECT_TRUE(userFixed);
    EXPECT_EQ(message, QStringLiteral("Password is incorrect"));

    // The right one opens the configuration.
    bool opened = false;
    WhenModal([&](QWidget* box) {
        auto* login = qobject_cast<TPasswordForm*>(box);
        ASSERT_NE(login, nullptr);
        login->SetEntry(1, QStringLiteral("Secret"));
        WhenModal([&](QWidget* next) {
            opened = qobject_cast<TSystemForm*>(next) != nullptr;
            static_cast<TSystemForm*>(next)->CloseButtonPush();
        });
        login->done(1);
    });
    form.SystemButtonPush();
    EXPECT_TRUE(opened);
}

namespace {
struct FatalExit {
    QString text;
};

// The text with which the start of the main screen ends the program; empty
// (and a failure) when it goes on.
QString FatalExitOfTheStart() {
    SetFatalExitHook([](const QString& text) { throw FatalExit{text}; });
    QString text;
    try {
        TBackgroundForm form;
        ADD_FAILURE() << "the program went on";
    } catch (const FatalExit& exit) {
        text = exit.text;
    }
    SetFatalExitHook({});
    return text;
}
}  // namespace

TEST_F(ShellTest, MissingDefaultSettingsEndTheProgram) {
    QFile::remove(folder_.File(QStringLiteral("TAMRIX.INI")));
    const QString text = FatalExitOfTheStart();
    EXPECT_TRUE(text.startsWith(QLatin1String("TAMRIX fatal error: Unable to find the configuration file ")))
        << text.toStdString();
}

// Something at the default file's name that is not a file ends the program
// with words saying what it is; a link leading nowhere is a file the start
// cannot find.
TEST_F(ShellTest, ADefaultSettingsFileThatIsNoFileEndsTheProgramSayingWhatItIs) {
    const QString path = folder_.File(QStringLiteral("TAMRIX.INI"));
    const QByteArray name = QFile::encodeName(path);
    const QString elsewhere = temp_.File(QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        const char* what;
        std::function<bool()> make;
        QString said;
    } cases[] = {
        {"a pipe", [&] { return ::mkfifo(name.constData(), 0600) == 0; },
         QStringLiteral("Unable to read the settings file %1: it is a pipe, not a file").arg(path)},
        {"a folder", [&] { return QDir().mkdir(path); },
         QStringLiteral("Unable to read the settings file %1: it is a folder, not a file").arg(path)},
        {"a link to a folder", [&] { return QFile::link(elsewhere, path); },
         QStringLiteral("Unable to read the settings file %1: its link leads to the folder %2, not to a file")
             .arg(path, elsewhere)},
        {"a link leading nowhere", [&] { return QFile::link(QStringLiteral("/nonexistent-share/TAMRIX.INI"), path); },
         QStringLiteral("Unable to find the configuration file %1").arg(path)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        QDir().rmdir(path);
        ASSERT_TRUE(c.make());
        EXPECT_EQ(FatalExitOfTheStart().toStdString(), (QStringLiteral("TAMRIX fatal error: ") + c.said).toStdString());
    }
}

// Two default files differing only in case end the program, as a missing
// one does.
TEST_F(ShellTest, TwoDefaultFilesDifferingOnlyInCaseEndTheProgram) {
    ASSERT_TRUE(QFile::rename(folder_.File(QStringLiteral("TAMRIX.INI")), folder_.File(QStringLiteral("tamrix.ini"))));
    folder_.Write(QStringLiteral("Tamrix.ini"), TestDefaultSettings());
    const QString text = FatalExitOfTheStart();
    EXPECT_EQ(text, QStringLiteral("TAMRIX fatal error: TAMRIX.INI in %1 names several files that differ only in "
                                   "case: Tamrix.ini, tamrix.ini")
                        .arg(QDir::toNativeSeparators(folder_.Path())));
}

TEST_F(MissingLocalFileTest, CopyFileTakesAnotherStationsSettings) {
    folder_.Write(QStringLiteral("OTHER.INI"),
                  "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nHospital Name=Other Clinic|SMN:0:60:0:0:0:0\r\n");
    AnswerBoxes({{QStringLiteral("Copy File")}});
    QString caption;
    // The file browser, after the question.
    WhenModal([&](QWidget* browser) {
        auto* form = qobject_cast<TBrowseForm*>(browser);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        EXPECT_EQ(form->OpenButton->text(), QStringLiteral("Copy"));
        // As typed into the file name field.
        form->SetValue(1, folder_.File(QStringLiteral("OTHER.INI")));
        if (QLineEdit* typing = form->FileEdit->InPlaceEdit()) typing->setText(folder_.File(QStringLiteral("OTHER.INI")));
        form->done(1);
    });
    TBackgroundForm form;
    EXPECT_EQ(caption, QStringLiteral("Find Local Parameter File"));
    EXPECT_EQ(form.HospitalMemo->text(), QStringLiteral("Other Clinic\n1 Main Street"));
    EXPECT_TRUE(QFile::exists(folder_.File(QStringLiteral("TXLOCAL.INI"))));
    // The copied settings are the station's own, its site with them.
    EXPECT_FALSE(Local().contains(QLatin1String("Serial Number")));
}

// A pipe chosen to copy is not read (it would keep the start waiting):
// the copy is refused in words and the start goes on with the default
// settings. Run where a hang fails the step.
TEST_F(MissingLocalFileTest, APipeChosenToCopyIsSaidAndTheStartGoesOn) {
    const auto outcomes = RunBoundedSteps({{"a pipe chosen", [this] {
        const QString pipe = folder_.File(QStringLiteral("PIPE.INI"));
        if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0) return QStringLiteral("no pipe");
        QString said;
        AnswerBoxes({{QStringLiteral("Copy File")}});
        WhenModal([&](QWidget* browser) {
            auto* form = qobject_cast<TBrowseForm*>(browser);
            if (!form) return;
            form->SetValue(1, pipe);
            if (QLineEdit* typing = form->FileEdit->InPlaceEdit()) typing->setText(pipe);
            form->done(1);
            AnswerBoxes({{QStringLiteral("Ok"), &said}});
        });
        TBackgroundForm form;
        return QStringLiteral("%1\n%2").arg(said, form.HospitalMemo->text());
    }}}, 60);
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].ended) << outcomes[0].output.toStdString();
    const QString pipe = QStringLiteral("<folder>/PIPE.INI");
    QString outcome = outcomes[0].outcome;
    outcome.replace(QRegularExpression(QStringLiteral("/[^\\s]*/PIPE.INI")), pipe);
    outcome.replace(QRegularExpression(QStringLiteral("/[^\\s]*/TXLOCAL.INI")), QStringLiteral("<folder>/TXLOCAL.INI"));
    EXPECT_EQ(outcome.toStdString(),
              QStringLiteral("Unable to copy %1 to <folder>/TXLOCAL.INI: %1 it is a pipe, not a file\nEye "
                             "Clinic\n1 Main Street")
                  .arg(pipe)
                  .toStdString());
}

TEST_F(ShellTest, DoubleClickOnTheClockEndsTheProgram) {
    TBackgroundForm form;
    form.show();
    QTest::mouseDClick(form.LedClock, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Registry(), nullptr);
}
