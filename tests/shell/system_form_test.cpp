/*
 * Tests TSystemForm, the settings tree that shows modules grouped by type, over the ShellTest
 * station. It covers which nodes appear for each operator and debug mode, how the location button
 * moves a parameter between levels, and how toggles and the parameter editor change nodes. It also
 * checks what closing with or without saving does to TXLOCAL.INI, to the loaded modules and to the
 * registry. Most tests open the form through main.SystemButtonPush, with a WhenModal callback that
 * acts inside the modal form. Nested WhenModal calls handle dialogs the form opens in turn, and
 * AnswerBoxes answers the message boxes that follow, in order. Nodes are found by their text path:
 * type, then module description, then entry.
 */
#include "shell_fixture.h"

#include "core/message_hook.h"
#include "core/settings_registry.h"
#include "shell/background_form.h"
#include "touchkit/property_outline.h"
#include "touchkit/password_form.h"
#include "shell/param_form.h"
#include "shell/system_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/outline_code_record.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <sys/stat.h>

namespace {

// The node of a module's entry: module description, then the entry's text.
TTouchOutlineNode* Entry(TSystemForm& form, const QString& type, const QString& module, const QString& entry) {
    // Returns nullptr when the type is missing. It returns the module node itself when no entry
    // text is given. Passing the parent to FindNode limits each search to that branch, so the same
    // entry text under another module is not matched.
    TTouchOutlineNode* typeNode = form.FindNode(type);
    if (!typeNode) return nullptr;
    TTouchOutlineNode* moduleNode = form.FindNode(module, typeNode);
    if (!moduleNode || entry.isEmpty()) return moduleNode;
    return form.FindNode(entry, moduleNode);
}

// Gives an empty list for a null node, so a missing node makes the comparisons fail instead of
// crashing the test.
QStringList ChildTexts(TTouchOutlineNode* node) {
    QStringList texts;
    if (node)
        for (TTouchOutlineNode* child : node->Children()) texts << child->Text();
    return texts;
}

// Expands the whole tree first so that the node has a row to select, even when its parents were
// collapsed.
void Select(TSystemForm& form, TTouchOutlineNode* node) {
    form.StepOutline->FullExpand();
    form.StepOutline->SetRow(form.StepOutline->NodeRow(node));
}

}  // namespace

TEST_F(ShellTest, TreeShowsModulesByTypeWithTheirActionsAndParameters) {
    TBackgroundForm main;
    {
        TSystemForm form;
        EXPECT_TRUE(form.Administrator());
        QStringList types = ChildTexts(form.StepOutline->RootNode());
        // The five module types appear in this order directly under the root.
        EXPECT_EQ(types, (QStringList{"GLOBAL", "DATABASE", "HARDWARE", "STIMULUS", "TESTMETHOD"}));
        // The hidden module has no node; the stimulus has its actions first.
        EXPECT_EQ(ChildTexts(form.FindNode(QStringLiteral("STIMULUS"))),
                  QStringList{"Glintrover Flash Stimulator"});
        EXPECT_EQ(ChildTexts(Entry(form, "STIMULUS", "Glintrover Flash Stimulator", QString())),
                  (QStringList{"Module Information", "Module Enabled", "Calibrate Stimulator", "Flash Strength",
                               "Flash Colours"}));
        TTouchOutlineNode* enabled = Entry(form, "STIMULUS", "Glintrover Flash Stimulator", "Module Enabled");
        // Shows "True" as a toggle even though the local file has no Enabled line for the
        // stimulus.
        EXPECT_EQ(enabled->Data()->GetString(-4), QStringLiteral("True"));
        EXPECT_EQ(enabled->Data()->GetKind(), okToggle);
        // No enable switch for other types; the hidden parameter shows for
        // the administrator, the debug one only in debug mode.
        const QStringList global = ChildTexts(Entry(form, "GLOBAL", "System Settings", QString()));
        EXPECT_FALSE(global.contains(QStringLiteral("Module Enabled")));
        EXPECT_TRUE(global.contains(QStringLiteral("Service Code")));
        EXPECT_FALSE(global.contains(QStringLiteral("Debug Mode")));
        TTouchOutlineNode* trial = Entry(form, "TESTMETHOD", "VEP and ERG Tests", "Trial duration");
        ASSERT_NE(trial, nullptr);
        // The quoted unit from the descriptor is kept in slot -2, and the current value in slot
        // -4.
        EXPECT_EQ(trial->Data()->GetString(-2), QStringLiteral("ms"));
        EXPECT_EQ(trial->Data()->GetString(-4), QStringLiteral("1000"));
        EXPECT_EQ(trial->Data()->GetKind(), okValueField);
        // One screenshot is taken fully expanded before showing, and another after selecting the
        // enable switch and showing the form.
        form.resize(780, 560);
        form.ExpandAllButtonPush();
        SaveGrab(&form, QStringLiteral("system_form"));
        Select(form, enabled);
        form.show();
        SaveGrab(&form, QStringLiteral("system_form_stimulus"));
        form.hide();
    }
    // Debug Mode is set to 8 in the local file. LoadConfiguration re-reads it before a new form is
    // built, since each form reads the tree when it is made.
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\n"
               "Debug Mode=0|1|2|3|4|5|6|7|8|IMT:8:2:0:0:0:0\r\n");
    main.LoadConfiguration();
    {
        // Debug mode 8 shows the debug parameters to the administrator.
        TSystemForm form;
        const QStringList global = ChildTexts(Entry(form, "GLOBAL", "System Settings", QString()));
        EXPECT_TRUE(global.contains(QStringLiteral("Debug Mode")));
    }
    // SMNU:1 selects "Standard Access", so the form is no longer in administrator mode and shows
    // only entries marked as visible.
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\n"
               "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:1:15:0:0:0:0\r\n"
               "Debug Mode=0|1|2|3|4|5|6|7|8|IMT:8:2:0:0:0:0\r\n");
    main.LoadConfiguration();
    {
        // Any other operator mode: only the parameters marked as shown.
        TSystemForm form;
        EXPECT_FALSE(form.Administrator());
        const QStringList global = ChildTexts(Entry(form, "GLOBAL", "System Settings", QString()));
        EXPECT_FALSE(global.contains(QStringLiteral("Service Code")));
        EXPECT_FALSE(global.contains(QStringLiteral("Debug Mode")));
        EXPECT_TRUE(global.contains(QStringLiteral("Hospital Name")));
    }
}

// Each press moves a visible parameter through levels 1, 2 and 0, so three presses bring it back
// to where it started.
TEST_F(ShellTest, LocationCyclesThroughTheLevels) {
    TBackgroundForm main;
    TSystemForm form;
    const struct {
        const char* parameter;
        QList<int> levels;
    } cases[] = {
        {"Flash Strength", {1, 2, 0}},
        {"Flash Colours", {1, 2, 0}},
    };
    for (const auto& c : cases) {
        TTouchOutlineNode* node = Entry(form, "STIMULUS", "Glintrover Flash Stimulator", c.parameter);
        Select(form, node);
        for (int level : c.levels) {
            form.LocationButtonPush();
            EXPECT_EQ(node->Data()->GetInteger(0), level) << c.parameter;
        }
    }
    // A hidden parameter moves between default and local only.
    TTouchOutlineNode* hidden = Entry(form, "GLOBAL", "System Settings", "Service Code");
    Select(form, hidden);
    // A hidden parameter only alternates between 1 and 0 and never reaches 2.
    for (int level : {1, 0, 1}) {
        form.LocationButtonPush();
        EXPECT_EQ(hidden->Data()->GetInteger(0), level);
    }
    // The level is also stored as the parameter line's object in the form's copy of the module,
    // and changing it marks the form modified.
    TModule* global = form.ModuleCopy(0);
    EXPECT_EQ(global->Parameters().Objects(global->Parameters().IndexOfName(QStringLiteral("Service Code"))), 1);
    EXPECT_TRUE(form.Modified());
}

TEST_F(ShellTest, ClosingWithoutChangesAsksNothing) {
    TBackgroundForm main;
    TSystemForm form;
    // No answer is prepared for any message box, and the form closes at once with result 2.
    form.CloseButtonPush();
    EXPECT_EQ(form.result(), 2);
}

TEST_F(ShellTest, EnableAndEditAreSavedAtTheLocalLevelAndSurviveARestart) {
    {
        TBackgroundForm main;
        main.show();
        QString question;
        WhenModal([&](QWidget* box) {
            auto* form = qobject_cast<TSystemForm*>(box);
            ASSERT_NE(form, nullptr);
            // The stimulus has no Enabled line: switching it off adds one.
            form->ToggleNode(Entry(*form, "STIMULUS", "Glintrover Flash Stimulator", "Module Enabled"));
            EXPECT_EQ(Entry(*form, "STIMULUS", "Glintrover Flash Stimulator", "Module Enabled")
                          ->Data()
                          ->GetString(-4),
                      QStringLiteral("False"));
            // A parameter through the parameter editor.
            TTouchOutlineNode* trial = Entry(*form, "TESTMETHOD", "VEP and ERG Tests", "Trial duration");
            // Registered before EditParameter because that call opens the editor modally and
            // returns only after this callback has pressed Ok.
            WhenModal([](QWidget* next) {
                auto* editor = qobject_cast<TParamForm*>(next);
                ASSERT_NE(editor, nullptr);
                EXPECT_EQ(editor->windowTitle(), QStringLiteral("Trial duration (ms)"));
                // Ok starts disabled and is enabled only once the value differs.
                EXPECT_FALSE(editor->CloseButton->GetEnabled());
                editor->ValueEdit->SetText(QStringLiteral("1500"));
                editor->ApplyValue();
                EXPECT_TRUE(editor->CloseButton->GetEnabled());
                editor->CloseButtonPush();
            });
            form->EditParameter(trial);
            EXPECT_EQ(trial->Data()->GetString(-4), QStringLiteral("1500"));
            // An edit through the editor puts the parameter at level 1.
            EXPECT_EQ(trial->Data()->GetInteger(0), 1);
            // Yes answers the save question, and its text is kept in question for the check after
            // the form closes.
            AnswerBoxes({{QStringLiteral("Yes"), &question}});
            form->CloseButtonPush();
        });
        main.SystemButtonPush();
        EXPECT_EQ(question, QStringLiteral("Modifications have been made, do you want to save them"));
        // Saving closes only the settings form, and the main screen stays up.
        EXPECT_TRUE(main.isVisible());
    }
    const QString local = Local();
    // Only the changed entries reach the local file. The untouched Flash Strength must not appear
    // there.
    EXPECT_TRUE(local.contains(QLatin1String("[GLINTROVER MODULE]\r\nEnabled=False\r\n"))) << local.toStdString();
    EXPECT_TRUE(local.contains(QLatin1String("[VEPERG]\r\nTrial duration=1500|IMN:0:6:0:1:10000:1:\"ms\"\r\n")))
        << local.toStdString();
    EXPECT_FALSE(local.contains(QLatin1String("Flash Strength")));

    // The next start reads them back at the local level.
    TBackgroundForm restarted;
    TGlobal* registry = restarted.Registry();
    TModule* veperg = registry->FindModule(QStringLiteral("VEPERG"));
    const int line = veperg->Parameters().IndexOfName(QStringLiteral("Trial duration"));
    EXPECT_EQ(veperg->Parameters().GetCurrentValue(QStringLiteral("Trial duration")), QStringLiteral("1500"));
    EXPECT_EQ(veperg->Parameters().Objects(line), LevelLocal);
    // Enabled=False in the local file leaves the module unavailable after the reload.
    EXPECT_FALSE(registry->FindModule(QStringLiteral("GLINTROVER"))->IsAvailable());
}

TEST_F(ShellTest, DiscardedModuleDialogChangesGiveTheModulesTheirSavedParameters) {
    // LoadMode=STATIC opens the module as soon as the main form starts, which is why command -9
    // has already been counted once.
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLINTROVER MODULE]\r\nLoadMode=STATIC\r\n");
    TBackgroundForm main;
    EXPECT_EQ(glintrover_.commands.value(-9), 1);  // opened at start
    WhenModal([](QWidget* box) {
        auto* form = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(form, nullptr);
        TTouchOutlineNode* calibrate = Entry(*form, "STIMULUS", "Glintrover Flash Stimulator", "Calibrate Stimulator");
        // Running the calibrate action changes Flash Strength inside the form to 3, at level 1.
        form->StepOutlineDataChange(calibrate);
        TTouchOutlineNode* strength = Entry(*form, "STIMULUS", "Glintrover Flash Stimulator", "Flash Strength");
        EXPECT_EQ(strength->Data()->GetString(-4), QStringLiteral("3"));
        EXPECT_EQ(strength->Data()->GetInteger(0), 1);
        // No discards the changes. The module must then be reloaded with its saved parameters, and
        // the local file must stay byte for byte the same.
        AnswerBoxes({{QStringLiteral("No")}});
        form->CloseButtonPush();
    });
    main.SystemButtonPush();
    EXPECT_EQ(glintrover_.commands.value(-11), 1);
    // Reloaded: shut down and initialised again with the saved parameters.
    EXPECT_EQ(glintrover_.commands.value(-10), 1);
    EXPECT_EQ(glintrover_.commands.value(-9), 2);
    EXPECT_EQ(main.Registry()->FindModule(QStringLiteral("GLINTROVER"))->Parameters().GetCurrentValue(
                  QStringLiteral("Flash Strength")),
              QStringLiteral("1"));
    EXPECT_EQ(Local(), QStringLiteral("[MODULES]\r\nVERSION=2\r\n[GLINTROVER MODULE]\r\nLoadMode=STATIC\r\n"));
}

class SaveFailureTest : public ShellTest {
protected:
    // The station starts without TXLOCAL.INI, so the main form asks about defaults at start.
    SaveFailureTest() { withLocalFile_ = false; }
};

TEST_F(SaveFailureTest, AFailedSaveIsShownAndTheChangesStayInMemory) {
    // "Defaults" makes the local file (holding the station's site alone).
    AnswerBoxes({{QStringLiteral("Defaults")}});
    TBackgroundForm main;
    QString failure;
    WhenModal([&](QWidget* box) {
        auto* form = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(form, nullptr);
        TTouchOutlineNode* trial = Entry(*form, "TESTMETHOD", "VEP and ERG Tests", "Trial duration");
        // StoreParameter takes the full descriptor text, with the value before the first '|'.
        form->StoreParameter(trial, QStringLiteral("2000|IMN:0:6:0:1:10000:1:\"ms\""));
        // Something else takes the local file's place meanwhile: it cannot
        // be written, and stays.
        ASSERT_TRUE(QFile::remove(folder_.File(QStringLiteral("TXLOCAL.INI"))));
        // A folder under the local file's name cannot be written over, and this is what makes the
        // save fail.
        ASSERT_TRUE(QDir(folder_.Path()).mkdir(QStringLiteral("TXLOCAL.INI")));
        // Yes to saving, then Ok to the failure message, whose text is captured.
        AnswerBoxes({{QStringLiteral("Yes")}, {QStringLiteral("Ok"), &failure}});
        form->CloseButtonPush();
    });
    main.SystemButtonPush();
    EXPECT_TRUE(failure.contains(QLatin1String("TXLOCAL.INI was not saved"))) << failure.toStdString();
    EXPECT_TRUE(QFileInfo(folder_.File(QStringLiteral("TXLOCAL.INI"))).isDir());
    // Even though the save failed, the registry keeps the new value in memory.
    EXPECT_EQ(main.Registry()->FindModule(QStringLiteral("VEPERG"))->Parameters().GetCurrentValue(
                  QStringLiteral("Trial duration")),
              QStringLiteral("2000"));
}

// A shared global file that the station cannot write keeps neither the
// local file from being saved nor the modules from being loaded again, as
// long as nothing of the global level changed.
TEST_F(ShellTest, AnUnwritableGlobalFileDoesNotBlockSavingAndReloading) {
    folder_.Write(QStringLiteral("TXGLOBAL.INI"),
                  "[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nHospital Address=2 Site Road|SMN:0:80:0:0:0:0\r\n");
    QDir(folder_.Path()).mkpath(QStringLiteral("TXGLOBAL.bak/kept"));  // no backup can be made there
    TBackgroundForm main;
    QStringList reports;
    // Collects every message that would be shown and answers each with 1. The touch handler is
    // installed again after the run, before the checks.
    SetMessageHandler([&reports](const QString&, const QString& text, int) {
        reports << text;
        return 1;
    });
    WhenModal([&](QWidget* box) {
        auto* form = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(form, nullptr);
        TTouchOutlineNode* name = Entry(*form, "GLOBAL", "System Settings", "Hospital Name");
        ASSERT_NE(name, nullptr);
        form->StoreParameter(name, QStringLiteral("North Eye Clinic|SMN:0:60:0:0:0:0"));
        AnswerBoxes({{QStringLiteral("Yes")}});
        form->CloseButtonPush();
    });
    main.SystemButtonPush();
    InstallTouchMessageHandler();
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Local().contains(QStringLiteral("Hospital Name=North Eye Clinic")));
    // Loaded again: the main screen shows the new name and the shared address.
    EXPECT_EQ(main.HospitalMemo->text(), QStringLiteral("North Eye Clinic\n2 Site Road"));
}

TEST_F(ShellTest, DateButtonOnlyBelowOperatorModeTwo) {
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\n"
               "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n");
    TBackgroundForm main;
    TSystemForm form;
    // Were the date screen to open, this closes it again.
    bool shown = false;
    // Closes any modal dialog after 200 ms with result 2, so the test cannot hang if the date
    // screen does open.
    QTimer::singleShot(200, &form, [&]() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = true;
            static_cast<QDialog*>(modal)->done(2);
        }
    });
    form.DateButtonPush();
    EXPECT_FALSE(shown);
}

TEST_F(ShellTest, PasswordsAreNeverShownAndAreTypedMasked) {
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\nOperator Password=Secret|SMN:0:30:0:0:0:0\r\n");
    TBackgroundForm main;
    QString saved;
    WhenModal([&](QWidget* box) {
        auto* form = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(form, nullptr);
        TTouchOutlineNode* node = Entry(*form, "GLOBAL", "System Settings", "Operator Password");
        // The password is shown only as asterisks, and the descriptor slot is left empty so the
        // form holds no password text.
        EXPECT_EQ(node->Data()->GetString(-4), QStringLiteral("********"));
        EXPECT_TRUE(node->Data()->GetString(-3).isEmpty());
        WhenModal([](QWidget* next) {
            auto* entry = qobject_cast<TPasswordForm*>(next);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->PasswordEdit->echoMode(), QLineEdit::Password);
            // Enters the new password and closes the entry dialog with result 1, as Ok would.
            entry->SetEntry(1, QStringLiteral("NewOne"));
            entry->done(1);
        });
        form->EditParameter(node);
        EXPECT_EQ(node->Data()->GetString(-4), QStringLiteral("********"));
        AnswerBoxes({{QStringLiteral("Yes")}});
        form->CloseButtonPush();
    });
    main.SystemButtonPush();
    // The new password must not appear as plain text in the local file, yet the registry accepts
    // it and no longer accepts the old one.
    EXPECT_FALSE(Local().contains(QLatin1String("NewOne"))) << Local().toStdString();
    EXPECT_TRUE(main.Registry()->CheckOperatorPassword(QStringLiteral("NewOne")));
    EXPECT_FALSE(main.Registry()->CheckOperatorPassword(QStringLiteral("Secret")));
}

TEST_F(ShellTest, UpdateStartsTheInstallerWithAnArgumentListAndCloses) {
    // A stand-in installer that writes down the arguments it was given.
    const QString record = folder_.File(QStringLiteral("installer-arguments.txt"));
    // A shell script that appends each argument it receives as one line of the record file.
    folder_.Write(QStringLiteral("INSTALL.EXE"),
                  QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '%1'; done\n").arg(record).toUtf8());
    QFile::setPermissions(folder_.File(QStringLiteral("INSTALL.EXE")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TBackgroundForm main;
    main.show();
    // The form is given the main form as parent, which the update path needs in order to close the
    // program.
    TSystemForm form(&main);
    form.UpdateButtonPush();
    // Starting the update ends the form with result 3.
    EXPECT_EQ(form.result(), 3);
    // The installer writes its arguments one line at a time: wait for both.
    const auto written = [&] {
        return QString::fromUtf8(folder_.Read(QStringLiteral("installer-arguments.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    // The script runs on its own, so the test waits up to ten seconds for both lines to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record) && written().size() >= 2; }, 10000))
        << "the installer wrote " << written().join(QLatin1Char('|')).toStdString();
    const QStringList arguments = written();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0], QStringLiteral("SRCEPATH=") + ProgramFolder());
    EXPECT_EQ(arguments[1], QStringLiteral("DESTPATH=") + QCoreApplication::applicationFilePath());
    // The program closes so that the installer can replace it (once the
    // events of the moment are handled).
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, 10000));
}

TEST_F(ShellTest, UpdateAsksTheOperatorPasswordWhereItRuns) {
    // Operator mode 2 together with an operator password makes the update ask for the password
    // first.
    WriteLocal("[MODULES]\r\nVERSION=2\r\n[GLOBAL]\r\n"
               "Operator Mode=Full Access|Standard Access|Password|Run Only|SMNU:2:15:0:0:0:0\r\n"
               "Operator Password=Secret|SMN:0:30:0:0:0:0\r\n");
    folder_.Write(QStringLiteral("INSTALL.EXE"), "#!/bin/sh\n");
    TBackgroundForm main;
    TSystemForm form(&main);
    bool asked = false;
    WhenModal([&](QWidget* box) {
        asked = qobject_cast<TPasswordForm*>(box) != nullptr;
        // Cancels the password dialog with result 2.
        static_cast<QDialog*>(box)->done(2);
    });
    form.UpdateButtonPush();
    EXPECT_TRUE(asked);
    EXPECT_EQ(form.result(), 0);  // cancelled: nothing started, the screen stays
}

// "Export Destination" set to what names no folder the files written can go
// to is said where it is set, with where they go instead; a folder is taken
// without a word.
TEST_F(ShellTest, AnExportDestinationThatNamesNoFolderIsSaidWhereItIsSet) {
    TestFolder elsewhere;
    const QString pipe = elsewhere.File(QStringLiteral("pipe"));
    // A named pipe is used as a path that exists but is not a folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The setting as the shipped defaults have it.
    folder_.Write(QStringLiteral("TAMRIX.INI"),
                  TestDefaultSettings().replace("[GLOBAL]\r\n", "[GLOBAL]\r\nExport Destination=|DMN:0:80:0:0:0:0\r\n"));
    TBackgroundForm main;
    WhenModal([&](QWidget* box) {
        auto* form = qobject_cast<TSystemForm*>(box);
        ASSERT_NE(form, nullptr);
        TTouchOutlineNode* destination = Entry(*form, "GLOBAL", "System Settings", "Export Destination");
        ASSERT_NE(destination, nullptr);
        QString note;
        AnswerBoxes({{QStringLiteral("Ok"), &note}});
        // Storing the pipe's path must bring up a note naming the pipe and where files will go
        // instead. That note is answered with Ok.
        form->StoreParameter(destination, pipe + QStringLiteral("|DMN:0:80:0:0:0:0"));
        EXPECT_TRUE(note.startsWith(QStringLiteral("\"Export Destination\" names %1, which is a pipe, not a folder: "
                                                   "files go to ")
                                        .arg(pipe)))
            << note.toStdString();
        // A real folder is taken with no message box at all, since no further answer is prepared.
        form->StoreParameter(destination, elsewhere.Path() + QStringLiteral("|DMN:0:80:0:0:0:0"));
        // No discards the changes at close, so nothing is written.
        AnswerBoxes({{QStringLiteral("No")}});
        form->CloseButtonPush();
    });
    main.SystemButtonPush();
}
