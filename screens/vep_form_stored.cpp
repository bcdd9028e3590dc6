// The running-test screen's flows around a stored test: the save question
// and loading (screens/stored_tests), printing, export and the EOG analysis.

#include "screens/vep_form.h"

#include "core/database_records.h"
#include "core/kept_tests_note.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "screens/chan_form.h"
#include "screens/eog_form.h"
#include "screens/export_form.h"
#include "screens/module_icon.h"
#include "screens/print_form.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "touchkit/graph.h"
#include "touchkit/touch_panel.h"
#include "touchkit/message_form.h"

#include <QtDebug>

int32_t TVEPForm::SaveTestQuery() { return ::SaveTestQuery(*this); }

void TVEPForm::EndAtSignal(int signal) {
    // The results a recording held when the signal stopped it, before they
    // had their trials; or, the recording stopped before, those that its
    // Stop left short.
    const TTESTCLASS* test = Test();
    TKeptAtSignal kept;
    kept.signal = signal;
    // Taken before StopRun, which changes the run state; states 2 to 4 count as during the run.
    kept.duringRun = test && test->RunState > 1 && test->RunState <= 4;
    kept.questionOpen = questionEndedBySignal_;
    StopRun();
    // The stop can leave no test, or runs disallowed; then nothing is saved or told.
    if (!State().RunAllowed || !(test = Test())) return;
    kept.shortResults = test->ShortResults();
    // The names are read before the save, so the note uses what the screen showed when the signal
    // came.
    const QString patient = SubjectNamePanel->GetCaption();
    const QString description = test->Description;
    QString outcome;
    int32_t number = 0;
    // A failed save returns before anything is logged.
    if (!SaveWithoutQuestion(*this, kept, outcome, &number)) return;
    qWarning().noquote() << QStringLiteral("The recorded test was closed at signal %1 and %2").arg(signal).arg(outcome);
    // Each short result is logged only when the signal came during the run, with step, channel and
    // result counted from 1.
    if (kept.duringRun)
        for (const TKeptAtSignal::TShortResult& r : kept.shortResults)
            qWarning().noquote() << QStringLiteral("Step %1, channel %2, result %3 was cut short at signal %4 with %5 of "
                                                   "%6 trials")
                                        .arg(r.step + 1)
                                        .arg(r.channel + 1)
                                        .arg(r.result + 1)
                                        .arg(signal)
                                        .arg(r.trials)
                                        .arg(r.wanted);
    // Without a record number above 0 there is no test to tell of at the next start.
    if (number <= 0) return;
    // Told again at the next start.
    QString error;
    const QString line = QStringLiteral("Test %1 of %2 (%3): %4")
                             .arg(RecordNumberText(number), patient, description, KeptAtSignalComment(kept));
    // A failure to keep the note is only logged.
    if (!AddKeptTestNote(line, &error))
        qWarning().noquote() << QStringLiteral("The next start cannot tell of test %1: %2")
                                    .arg(RecordNumberText(number), error);
}

int32_t TVEPForm::AskSaveDialog(const QString& question, QString& notes, bool& saveTrials, bool switchEnabled) {
    return ::AskSaveDialog(this, question, notes, saveTrials, switchEnabled);
}

void TVEPForm::AddToNormals(int32_t testNumber) { ::AddToNormals(*this, testNumber); }

void TVEPForm::LoadTests(const QStringList& numbers) {
    std::vector<int32_t> list;
    // QString::toInt gives 0 for text that is not a number.
    for (const QString& n : numbers) list.push_back(n.toInt());
    ::LoadTests(*this, list);
}

void TVEPForm::RefreshGraph() {
    if (graph_) graph_->Redraw(-1, 1);
}

void TVEPForm::PrintResults() {
    TTESTCLASS* test = Test();
    if (!test) return;
    // The side window is hidden for the dialog and shown again only when it was visible before.
    const bool sideShown = side_ && side_->isVisible();
    if (sideShown) side_->hide();
    {
        TVEPPrintForm form(*test, TTestScreenParts{graph_, table_}, this);
        form.setWindowIcon(ModuleIcon(Module().GetOwnHostString(-3)));
        form.Initialise(test->PrintSettings);
        // Only a choice the operator changed changes the test: a test never
        // printed keeps its empty text, from which the dialog takes the
        // same choices again.
        const QString shown = form.SaveData();
        form.exec();
        // Print settings are stored as settings text 2, export as 1 and analysis as 0.
        if (form.SaveData() != shown) test->SetSettingsText(2, form.SaveData());
    }
    if (sideShown) side_->show();
}

void TVEPForm::ExportData() {
    TTESTCLASS* test = Test();
    if (!test) return;
    TVEPExportForm form(*test, TTestScreenParts{graph_, table_}, this);
    form.setWindowIcon(ModuleIcon(Module().GetOwnHostString(-3)));
    form.Initialise(test->ExportSettings);
    // As with printing, the test's settings change only when the operator changed a choice.
    const QString shown = form.SaveData();
    form.exec();
    if (form.SaveData() != shown) test->SetSettingsText(1, form.SaveData());
}

void TVEPForm::RunEogAnalysis() {
    TTESTCLASS* test = Test();
    if (!test) return;
    TEOGAnalysisForm form(*test, this);
    LockButtonBox(State(), true);
    // Setup may throw ETAMRIXERROR; its message is shown, the button box is unlocked and nothing
    // is stored.
    try {
        form.Setup(test->AnalysisSettings, test->AnalysisValue);
    } catch (const ETAMRIXERROR& e) {
        TouchMessageDlg(this, QString(), e.Message(), 48);
        LockButtonBox(State(), false);
        return;
    }
    form.exec();
    // The analysis settings are stored whatever the dialog's answer.
    test->SetSettingsText(0, form.GetSettings());
    LockButtonBox(State(), false);
}
