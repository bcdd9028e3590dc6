#pragma once

// The README's walk as a user takes it, through the screens a user touches:
// the program folder laid out as the run script lays it out, Tamrix on the
// station the README's main command gives (the simulated station,
// "--simulate"), on the shipped settings. From Start: a new patient; on the
// protocol screen a new protocol whose test type and stimulator are chosen
// there and whose own dialog ("Parameters") is worked as a test asks; Run;
// the test screen's work; Exit. Every wait is for what is expected,
// bounded.
#include "clinic_screens.h"
#include "run_watchdog.h"
#include "shell_fixture.h"

#include "core/message_hook.h"
#include "database/normals_form.h"
#include "engine/define_form.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "hardware/console_routines.h"
#include "platform/pattern_card.h"
#include "screens/chan_form.h"
#include "screens/export_form.h"
#include "screens/print_form.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "shell/background_form.h"
#include "shell/module_entries.h"
#include "shell/station_start.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"
#include "touchkit/cell_table.h"
#include "touchkit/message_form.h"
#include "touchkit/property_outline.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_outline.h"
#include "touchkit/touch_radio.h"

#include <QDialog>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>

namespace walk {

inline void Press(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// A choice of a field picked by its item (a module name, a marker name).
inline void Choose(TTouchEdit* field, const QString& item) {
    const int index = field->Items().indexOf(item);
    ASSERT_GE(index, 0) << item.toStdString() << " is not among " << field->Items().join(' ').toStdString();
    field->SetItemIndex(index);
    field->Change();
}

// The row of the protocol editor's sheet that shows `text`, from `from` on;
// -1 when none.
inline int SheetRow(TDefineForm& editor, const QString& text, int from = 0) {
    TTouchOutline* sheet = editor.StepOutline;
    for (int r = from; r < sheet->RowCount(); ++r)
        if (sheet->VisibleNode(r)->Text() == text) return r;
    return -1;
}

// The row selected as the user selects it: by the sheet's track bar.
inline void SelectRow(TDefineForm& editor, int row) {
    TTouchOutline* sheet = editor.StepOutline;
    // The track brings the row near, Select Node's Prior and Next onto
    // it; a tap on its name selects it.
    editor.StepTrack->setValue(row);
    QApplication::processEvents();
    for (int i = 0; i < 50 && sheet->Row() != row; ++i) Press(sheet->Row() < row ? editor.NextButton : editor.PriorButton);
    const QRect shown = sheet->RowRect(row);
    ASSERT_TRUE(sheet->rect().contains(shown.center())) << sheet->VisibleNode(row)->Text().toStdString();
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(shown.left() + shown.width() / 3, shown.center().y()));
    QApplication::processEvents();
    EXPECT_EQ(sheet->Row(), row) << sheet->VisibleNode(row)->Text().toStdString();
}

// Under the folder `folder` of the protocol dialog's sheet (opened with
// Expand Nodes "Single"), the row `name` selected as the user selects it;
// -1 (a failure) when it is not there.
inline int SelectUnder(TDefineForm& editor, const QString& folder, const QString& name) {
    const int folderRow = SheetRow(editor, folder);
    if (folderRow < 0) {
        ADD_FAILURE() << "no folder " << folder.toStdString();
        return -1;
    }
    SelectRow(editor, folderRow);
    Press(editor.ExpandSingleButton);
    const int row = SheetRow(editor, name, folderRow + 1);
    QStringList rows;
    for (int r = 0; r < editor.StepOutline->RowCount(); ++r) rows << editor.StepOutline->VisibleNode(r)->Text();
    if (row <= folderRow) {
        ADD_FAILURE() << name.toStdString() << " is not under " << folder.toStdString() << " among "
                      << rows.join('|').toStdString();
        return -1;
    }
    SelectRow(editor, row);
    return row;
}

// Under the folder `folder`, the switch `name` pressed until it is `on`.
inline void SwitchUnder(TDefineForm& editor, const QString& folder, const QString& name, bool on = true) {
    if (SelectUnder(editor, folder, name) < 0) return;
    TTouchRadio* toggle = editor.StepOutline->LiveToggle();
    ASSERT_TRUE(toggle && toggle->isVisible()) << name.toStdString();
    if (toggle->GetDown() != on) Press(toggle);
    EXPECT_EQ(toggle->GetDown(), on) << folder.toStdString() << " > " << name.toStdString();
}

// Under the folder `folder` of the Global page, the switch `name` turned on.
inline void SwitchOn(TDefineForm& editor, const QString& folder, const QString& name) {
    SwitchUnder(editor, folder, name, true);
}

// A field given a value as the user gives it: one of its choices picked,
// else the value typed.
inline void SetField(TTouchEdit* field, const QString& value) {
    ASSERT_TRUE(field);
    if (field->Items().contains(value))
        Choose(field, value);
    else
        TypeInto(field, value);
}

// Under the folder `folder`, the value of the row `name` set.
inline void SetUnder(TDefineForm& editor, const QString& folder, const QString& name, const QString& value) {
    if (SelectUnder(editor, folder, name) < 0) return;
    TTouchEdit* field = editor.StepOutline->LiveEdit();
    ASSERT_TRUE(field && field->isVisible()) << name.toStdString();
    SetField(field, value);
    const TOutlineCode* data = editor.StepOutline->SelectedNode()->Data();
    ASSERT_TRUE(data);
    const QString shown = data->GetFlag(-1) ? field->Items().value(data->GetString(-4).toInt()) : data->GetString(-4);
    EXPECT_EQ(shown, value) << folder.toStdString() << " > " << name.toStdString();
}

// Markers, New, "Yes": a new marker of the current step.
inline void NewMarker(TDefineForm& editor) {
    Press(editor.MarkButton);
    AnswerNextBox(QStringLiteral("Yes"));
    Press(editor.MarkNewButton);
}

// Steps New, "Append": a copy of the current step after the last; then the
// new step tapped in the step list.
inline void AppendStep(TDefineForm& editor) {
    const int32_t before = editor.Test()->StepCount();
    AnswerNextBox(QStringLiteral("Append"));
    Press(editor.StepNewButton);
    ASSERT_EQ(editor.Test()->StepCount(), before + 1);
    QTest::mouseClick(editor.StepsOutline, Qt::LeftButton, {}, editor.StepsOutline->RowRect(before).center());
    QApplication::processEvents();
    EXPECT_EQ(editor.Test()->CurrentStep, before);
}

// What the marker table shows, row by row, cells joined by "|".
inline QStringList TableRows(TCELLTable* table) {
    QStringList rows;
    for (int r = 0; r < table->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->ColCount(); ++c) cells << table->GetCell(c, r);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The file a "... was written to the file <path>" message names.
inline QString WrittenFile(const QString& said) {
    static const QRegularExpression file(QStringLiteral("written to the (?:PDF )?file (.+)$"));
    const QRegularExpressionMatch match = file.match(said.trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// Run on the protocol screen and "Yes" to the patient question (its text
// into `asked` when given); `work` on the test screen once it shows.
inline void RunOnTestScreen(TProtocolForm& protocols, const std::function<void(TVEPForm&, TTESTCLASS&)>& work,
                            QString* asked = nullptr) {
    AnswerNextBox(QStringLiteral("Yes"), asked);
    WhenModal([&work](QWidget* shown) {
        auto* screen = qobject_cast<TVEPForm*>(shown);
        if (!screen) {
            ADD_FAILURE() << "no test screen";
            return;
        }
        work(*screen, *TestMethodModule().State().CurrentTest);
    });
    Press(protocols.RunButton);
}

// What the report and the export take: the marker table or (an EOG) the
// analysis table, of the current step or of all steps.
struct ReportTables {
    bool analysis = false;
    bool allSteps = false;
};

// On the test screen: "Print" with the tables switched on, "Print" (the
// box that names the PDF file answered "Ok", its text into `pdfSaid`);
// "Export" with the file name typed and the table switched on, "Export"
// (its box into `exportSaid`). Pictures of the dialogs named after `grab`.
inline void PrintAndExport(TVEPForm& screen, const QString& file, ReportTables tables, QString& pdfSaid,
                           QString& exportSaid, const QString& grab) {
    WhenModal([&](QWidget* box) {
        auto* print = qobject_cast<TVEPPrintForm*>(box);
        if (!print) {
            ADD_FAILURE() << "no print dialog";
            return;
        }
        // Page 1 with its table.
        std::vector<TTouchRadio*> on{tables.analysis ? print->AnalysisTableRadio : print->TablesRadio};
        if (tables.allSteps) on.push_back(print->AllStepsRadio);
        for (TTouchRadio* radio : on) {
            if (!radio->GetDown()) Press(radio);
            EXPECT_TRUE(radio->GetDown());
        }
        SaveGrab(print, grab + QStringLiteral("-print"));
        AnswerNextBox(QStringLiteral("Ok"), &pdfSaid);
        Press(print->PrintButton);
    });
    Press(screen.PrintButton);
    WhenModal([&](QWidget* box) {
        auto* exporter = qobject_cast<TVEPExportForm*>(box);
        if (!exporter) {
            ADD_FAILURE() << "no export dialog";
            return;
        }
        TypeInto(exporter->FileNameEdit, file);
        TTouchRadio* table = tables.analysis ? exporter->AnalysisRadio : exporter->MarkersButton;
        if (!table->GetDown()) Press(table);
        EXPECT_TRUE(table->GetDown());
        SaveGrab(exporter, grab + QStringLiteral("-export"));
        AnswerNextBox(QStringLiteral("Ok"), &exportSaid);
        Press(exporter->ExportButton);
    });
    Press(screen.ExportButton);
}

// How a protocol is made in the walk.
struct ProtocolChoice {
    QString method;       // "Test Type"
    QString stimulus;     // "Stimulator Generator"
    QString description;  // "Description"
    bool normals = false;  // Normals Enabled and By Age, a P100 marker and the marker table
    QString channels{};    // "Total Channels" when chosen
    // What is set in "Parameters" besides.
    std::function<void(TDefineForm&)> parameters{};
};

// What one recording showed.
struct Recording {
    bool screen = false;
    QString description;  // the test's, as the screen got it
    QString status;       // the status message when the run ended, or when it was given up
    bool finished = false;
    int results = 0;
    int trials = 0;
    int trialsInResult = 0;  // the first result's accepted trials, as stored
    int trialsWanted = 0;    // its step's trials per result
    // What the stimuli gave the console from Run until the run ended: the
    // triggers at its input (the pattern's reversals), its flash train's
    // and its EOG LEDs' trigger marks.
    int64_t stimuliInRun[3] = {0, 0, 0};
    bool placed = false;
    QStringList table;
    QString note;
    QString pdfSaid, exportSaid;
    bool saveAsked = false;
    // The patient question of Run on the protocol screen.
    QString patientAsked;
    // The marker table before the marker was placed.
    QStringList tableBefore;
    // The colour-matrix boxes said at Parameters and at Run.
    int matrixAtParameters = 0, matrixAtRun = 0;
    // Analysis pressed after the run: the caption of the window it opened,
    // or what its box said.
    QString analysisShown;
};

}  // namespace walk

using namespace walk;

// The walk's station and screens, for a test to take its steps on.
class ReadmeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        InitTouchKit();
        InitShellResources();
        // The program folder as the build lays it out, fresh, and as the run
        // script completes it (a site number of its own, the database).
        const QDir built(BuiltProgramFolder());
        for (const QString& name : built.entryList(QDir::Files)) {
            if (QFileInfo(built.filePath(name)).isExecutable() || name == QLatin1String("TXLOCAL.INI") ||
                name.endsWith(QLatin1String(".FDB")))
                continue;
            ASSERT_TRUE(QFile::copy(built.filePath(name), folder_.File(name))) << name.toStdString();
        }
        QProcess layout;
        layout.start(QStringLiteral("bash"), {SourceFolder() + QStringLiteral("/scripts/program-folder.sh"), folder_.Path()});
        ASSERT_TRUE(layout.waitForFinished(30000));
        ASSERT_EQ(layout.exitCode(), 0) << layout.readAllStandardError().toStdString();
        ASSERT_TRUE(QFile::exists(folder_.File(QStringLiteral("TAMRIX.FDB"))));
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        // The user's documents folder, where written files go on the
        // defaults.
        home_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(homeFolder_.Path()));
        ASSERT_TRUE(QDir(homeFolder_.Path()).mkpath(QStringLiteral("Documents")));
        documents_ = QDir(homeFolder_.File(QStringLiteral("Documents"))).canonicalPath();

        // The README's main command: Tamrix with "--simulate".
        station_ = StartTamrixStation({QStringLiteral("tamrix"), QStringLiteral("--simulate")});
        ASSERT_TRUE(station_);
        InstallModuleFramework();
        ClearModuleEntries();
        RegisterProgramModules();

        // What is left open is left: a question to leave is answered Yes,
        // the save question No, any other window closed.
        watchdog_.Start(150000, "the walk", [](QWidget* modal) {
            if (auto* box = qobject_cast<TMessageForm*>(modal)) {
                for (TTouchBtn* button : box->findChildren<TTouchBtn*>())
                    if (button->isVisible() && (button->GetCaption() == QLatin1String("Yes") ||
                                                button->GetCaption() == QLatin1String("Ok"))) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        return true;
                    }
            }
            if (auto* save = qobject_cast<TVEPSaveForm*>(modal)) {
                save->done(7);
                return true;
            }
            return false;
        });
    }
    void TearDown() override {
        watchdog_.Stop();
        CloseIOCard();
        station_.reset();
        // The pattern card the station started (with its window) goes with
        // the test, while the application is there to take its window down.
        SetPatternCard({});
        SetStartChoices({});
        ClearModuleEntries();
        InstallTouchMessageHandler();
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
        qputenv("HOME", home_);
    }

    // Start, and on the patient screen the test's work. The start's note
    // that the pattern's screen is absent (one screen here; said once in a
    // program's life) is kept and answered Ok.
    void FromStart(const std::function<void(TBackgroundForm&, TSubjectsForm&)>& work) {
        SetMessageHandler([this](const QString& caption, const QString& text, int flags) {
            if (text.startsWith(QLatin1String("There is no screen"))) {
                startNotes_ << text;
                return 1;
            }
            // The simulated heads come without colour calibrations: the
            // flash stimulator says it takes its default matrix (Ok).
            if (text.contains(QLatin1String("cannot be found. Using default matrix"))) {
                matrixNotes_ << text;
                return 1;
            }
            return TouchMessageDlg(nullptr, caption, text, flags);
        });
        TBackgroundForm form;
        WhenModal([&](QWidget* screen) {
            auto* patients = qobject_cast<TSubjectsForm*>(screen);
            if (!patients) {
                ADD_FAILURE() << "no patient screen";
                return;
            }
            work(form, *patients);
            patients->BackButtonPush();
        });
        Press(form.StartButton);
        QApplication::processEvents();
        form.close();
        EXPECT_FALSE(watchdog_.TimedOut());
    }

    // New on the patient screen: family name, first name and date of birth
    // typed, Close, Yes to save.
    void NewPatient(TSubjectsForm& patients) {
        Press(patients.NewButton);
        TypeInto(patients.Field(0), QStringLiteral("SMITH"));
        TypeInto(patients.Field(1), QStringLiteral("ANNA"));
        TypeInto(patients.Field(3), QStringLiteral("02/02/1990"));
        AnswerNextBox(QStringLiteral("Yes"));
        Press(patients.CloseButton);
    }

    // On the protocol screen: New, the test type, stimulator and
    // description chosen; Parameters opens the protocol's own dialog, where
    // the normals, a marker and the marker table are set when asked; Close,
    // Close, Yes to save.
    // The number of colour-matrix boxes said while the dialog opened.
    int NewProtocol(TProtocolForm& protocols, const ProtocolChoice& choice) {
        Press(protocols.NewButton);
        Choose(protocols.MethodEdit, choice.method);
        Choose(protocols.StimulusEdit, choice.stimulus);
        TypeInto(protocols.DescriptionEdit, choice.description);
        if (!choice.channels.isEmpty()) SetField(protocols.ChannelsEdit, choice.channels);
        bool edited = false;
        WhenModal([&](QWidget* shown) {
            auto* editor = qobject_cast<TDefineForm*>(shown);
            if (!editor) {
                ADD_FAILURE() << "no protocol dialog";
                return;
            }
            edited = true;
            if (choice.normals) {
                Press(editor->GlobalButton);
                SwitchOn(*editor, QStringLiteral("Normals"), QStringLiteral("Enabled"));
                SwitchOn(*editor, QStringLiteral("Normals"), QStringLiteral("By Age"));
                SwitchOn(*editor, QStringLiteral("Screen display options"), QStringLiteral("Table"));
                SaveGrab(editor, QStringLiteral("walk-protocol-global"));
                // Markers, New: the marker P100.
                Press(editor->MarkButton);
                AnswerNextBox(QStringLiteral("Yes"));
                Press(editor->MarkNewButton);
                SaveGrab(editor, QStringLiteral("walk-protocol-marker"));
            }
            if (choice.parameters) choice.parameters(*editor);
            Press(editor->CloseButton);
        });
        const int matrixBefore = matrixNotes_.size();
        Press(protocols.ParametersButton);
        EXPECT_TRUE(edited);
        const int matrixSaid = matrixNotes_.size() - matrixBefore;
        AnswerNextBox(QStringLiteral("Yes"));
        Press(protocols.CloseButton);
        return matrixSaid;
    }

    // On the normals screen of the current protocol (Normals): New, P100 at
    // 100 ms and 10 uV, a group normal of 10 with deviations 10 ms and 5 uV,
    // for ages 0 to 36500 days; Close, Yes to save; Close. What the screen
    // said of its use as the values were entered.
    QString NewNormal(TProtocolForm& protocols) {
        QString note;
        WhenModal([&](QWidget* shown) {
            auto* normals = qobject_cast<TNormalsForm*>(shown);
            if (!normals) {
                ADD_FAILURE() << "no normals screen";
                return;
            }
            Press(normals->NewButton);
            Choose(normals->MarkerNameEdit, QStringLiteral("P100"));
            TypeInto(normals->AmplitudeEdit, QStringLiteral("10"));
            TypeInto(normals->TimeEdit, QStringLiteral("100"));
            Press(normals->AverageRadio);
            TypeInto(normals->TotalNormalsEdit, QStringLiteral("10"));
            TypeInto(normals->AgeRangeEdit, QStringLiteral("36500"));
            TypeInto(normals->TimeDeviationEdit, QStringLiteral("10"));
            TypeInto(normals->AmpDeviationEdit, QStringLiteral("5"));
            note = normals->UseNoteLabel->text();
            SaveGrab(normals, QStringLiteral("walk-normal"));
            AnswerNextBox(QStringLiteral("Yes"));
            Press(normals->DetailsCloseButton);
            Press(normals->ListCloseButton);
        });
        Press(protocols.NormalsButton);
        return note;
    }

    // Run on the protocol screen (Yes: the patient is the one the test is
    // for); on the test screen Run until the result is done (or, with
    // `stopAfter`, Stop once that many trials are in); the marker
    // placed from the side window when the protocol has one; Print and
    // Export when asked; Analysis when asked; Exit, Yes to save.
    Recording Record(TProtocolForm& protocols, const QString& name, bool printAndExport, int stopAfter = 0,
                     bool analysis = false, int finishWithinMs = 90000) {
        Recording seen;
        const int matrixBefore = matrixNotes_.size();
        RunOnTestScreen(protocols, [&](TVEPForm& shownScreen, TTESTCLASS& shownTest) {
            TVEPForm* screen = &shownScreen;
            TTESTCLASS* test = &shownTest;
            seen.screen = true;
            seen.description = test->Description;
            const auto stimuli = [this](int64_t* out) {
                TSimulatedStation& station = station_->Station();
                out[0] = station.InputTriggers();
                out[1] = station.Emulator().trainTriggers;
                out[2] = station.Emulator().eogTriggers;
            };
            int64_t before[3];
            stimuli(before);
            Press(screen->RunButton);
            if (stopAfter > 0) {
                // A run that goes on: Stop once its first trials
                // are in.
                const auto arrived = [&] {
                    const TRESULTCLASS* result = test->GetRunResult(test->CurrentStep, 0);
                    return result ? result->TrialCount() : 0;
                };
                EXPECT_TRUE(QTest::qWaitFor([&] { return arrived() >= stopAfter || test->RunState == 0; }, 90000));
                if (test->RunState != 0) Press(screen->StopButton);
            }
            seen.finished = QTest::qWaitFor([&] { return test->RunState == 0; }, finishWithinMs);
            stimuli(seen.stimuliInRun);
            for (int k = 0; k < 3; ++k) seen.stimuliInRun[k] -= before[k];
            seen.status = screen->StatusMessagepanel->GetCaption();
            if (!seen.finished) Press(screen->StopButton);
            TSTEPCLASS* step = test->GetStep(test->CurrentStep);
            seen.results = step->GetChannel(0)->ResultCount();
            if (seen.results > 0) {
                seen.trials = step->GetChannel(0)->GetResult(0)->TrialCount();
                seen.trialsInResult = step->GetChannel(0)->GetResult(0)->TrialsInResult;
            }
            seen.trialsWanted = step->TrialsPerResult;
            if (step->MarkerCount() > 0 && seen.results > 0) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return screen->Table()->RowCount() > 1; }, 5000));
                seen.tableBefore = TableRows(screen->Table());
                // Cursor & Markers: the cursor five samples on, Place.
                Press(screen->Markerpanel);
                TChanForm* side = TestMethodModule().SideWindow();
                if (side && QTest::qWaitFor([&] { return side->isVisible(); }, 5000)) {
                    for (int i = 0; i < 5; ++i) Press(side->CursorRightButton);
                    Press(side->MarkPlaceButton);
                    SaveGrab(side, name + QStringLiteral("-side"));
                    Press(side->CloseButton);
                } else {
                    ADD_FAILURE() << "no side window";
                }
                seen.placed = step->GetChannel(0)->GetResult(0)->GetLabel(0)->GetFlag(1);
                // The table follows the marker with the graph's redraw.
                EXPECT_TRUE(QTest::qWaitFor([&] { return TableRows(screen->Table()) != seen.tableBefore; }, 5000));
                seen.table = TableRows(screen->Table());
                seen.note = screen->Table()->Note();
            }
            SaveGrab(screen, name + QStringLiteral("-screen"));
            if (analysis) {
                // A box that refuses, or the analysis window: either is
                // noted and closed.
                WhenModal([&](QWidget* box) {
                    if (auto* message = qobject_cast<TMessageForm*>(box)) {
                        seen.analysisShown = BoxText(message);
                        PushButton(message, QStringLiteral("Ok"));
                    } else {
                        seen.analysisShown = box->windowTitle();
                        SaveGrab(box, name + QStringLiteral("-analysis"));
                        box->close();
                    }
                });
                Press(screen->AnalysisButton);
            }
            if (printAndExport)
                PrintAndExport(*screen, QStringLiteral("SMITH-VEP"), {}, seen.pdfSaid, seen.exportSaid, name);
            WhenModal([&](QWidget* box) {
                auto* save = qobject_cast<TVEPSaveForm*>(box);
                seen.saveAsked = save != nullptr;
                if (save) {
                    Press(save->YesButton);
                } else {
                    // Nothing recorded: leaving is only confirmed.
                    if (seen.results > 0) ADD_FAILURE() << "no save question: " << BoxText(box).toStdString();
                    PushButton(box, QStringLiteral("Yes"));
                }
            });
            Press(screen->ExitButton);
        }, &seen.patientAsked);
        seen.matrixAtRun = matrixNotes_.size() - matrixBefore;
        return seen;
    }

    // The protocol screen from the patient screen (Protocols); Back after
    // the work.
    void AtProtocols(TSubjectsForm& patients, const std::function<void(TProtocolForm&)>& work) {
        WhenModal([&](QWidget* screen) {
            auto* protocols = qobject_cast<TProtocolForm*>(screen);
            if (!protocols) {
                ADD_FAILURE() << "no protocol screen";
                return;
            }
            work(*protocols);
            protocols->BackButtonPush();
        });
        Press(patients.ProtocolsButton);
    }

    TestFolder folder_;
    TestFolder temp_;
    TestFolder homeFolder_;
    QByteArray home_;
    QString documents_;
    QStringList startNotes_;
    QStringList matrixNotes_;
    std::unique_ptr<TStationRun> station_;
    RunWatchdog watchdog_;
};

