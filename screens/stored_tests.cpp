// Saving the shown test to the patient database (with its markers as normal
// values when asked) and loading stored tests onto the running-test screen.

#include "screens/stored_tests.h"

#include "core/conversions.h"
#include "core/database_records.h"
#include "core/message_hook.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "engine/engine_context.h"
#include "engine/engine_host.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "engine/vep_save_form.h"
#include "platform/termination_signals.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QLabel>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString kDiskIcon = QStringLiteral("DISK.BMP");

struct TProgressMessage {
    TProgressMessage(QWidget* owner, const QString& text) { ShowProgressMessage(owner, QString(), text, kDiskIcon); }
    ~TProgressMessage() { CloseProgressMessage(); }
};

QString LoadingText(std::size_t i, std::size_t n) {
    return QStringLiteral("Loading %1 of %2 test(s). This may take some time,please be patient...").arg(i).arg(n);
}

}  // namespace

QString ElectrodeName(TEngineContext& context, const QString& module, int32_t type) {
    QString items = context.Host().HostText(module, 14);
    if (const qsizetype equals = items.indexOf(QLatin1Char('=')); equals >= 0) items = items.mid(equals + 1);
    QStringList names = items.split(QLatin1Char('|'));
    names.removeLast();  // the descriptor
    return type >= 0 && type < names.size() ? names[type] : QString();
}

int32_t AskSaveDialog(QWidget* owner, const QString& question, QString& notes, bool& saveTrials, bool switchEnabled) {
    auto* form = new TVEPSaveForm(owner);
    std::unique_ptr<TVEPSaveForm> guard(form);
    form->CaptionLabel->setText(question);
    form->SaveTrialsButton->SetDown(saveTrials);
    form->SaveTrialsButton->SetEnabled(switchEnabled);
    form->SetComment(notes);
    const int32_t result = form->exec();
    saveTrials = form->SaveTrialsButton->GetDown();
    notes = form->GetComment();
    return result;
}

namespace {

// Whether the shown test holds anything to save (step 1 of the question).
bool NothingToSave(TStoredTestScreen& screen) {
    TTestMethodState& state = screen.Context().State();
    const TTESTCLASS* test = state.CurrentTest;
    return !test || screen.Merged() || !test->HasResults() || !test->IsModified() ||
           (screen.Reviewing() && state.OperatorMode == 2);
}

// The saving itself (step 6) with the notes given: 6 when saved, 2 when not
// (the operator is told and the test stays modified). `failure` gets why.
int32_t SaveShownTest(TStoredTestScreen& screen, const QString& notes, bool normal, QString& failure,
                      int32_t* saved = nullptr) {
    TEngineContext& context = screen.Context();
    TTestMethodState& state = context.State();
    TTESTCLASS* test = state.CurrentTest;
    TTESTRECORD& record = state.TransferRecord;
    TEngineHost& host = context.Host();
    const bool reviewing = screen.Reviewing();
    // Writing the test file marks its results saved; the results changed
    // until now are marked again when the save does not succeed.
    std::vector<TRESULTCLASS*> changed;
    for (const auto& step : test->Steps())
        for (const auto& channel : step->Channels())
            for (const auto& result : channel->Results())
                if (result->IsModified()) changed.push_back(result.get());
    screen.RefreshGraph();
    {
        TProgressMessage progress(screen.Owner(),
                                  QStringLiteral("Saving current test data. This may take some time, so please be "
                                                 "patient..."));
        try {
            test->SaveToFile(record.GetTempFile(kProtocolDataSlot), 1);
            record.SetBoolean(TTESTRECORD::IsModified, false);
            record.SetString(TTESTRECORD::Comment, notes);
            record.SetInteger(TTESTRECORD::SubjectRecordNumber, TextToIntDef(host.SubjectField(6), 0));
            record.SetDateTime(TTESTRECORD::TestDate, test->TestDate);
            record.SetString(TTESTRECORD::Technician, host.HostText(test->MethodModule, 0));
            int32_t flags = record.GetInteger(TTESTRECORD::TestFlags);
            if (!reviewing) {
                flags = test->GetFlag(tfSaveTrials) ? (flags | 2) : (flags & ~2);
                record.SetInteger(TTESTRECORD::TestFlags, flags);
                record.SetInteger(TTESTRECORD::TestRecordNumber, 0);
            }
            test->SaveToFile(record.GetTempFile(kTestDataSlot), flags & 2 ? 3 : 2);
            const int32_t number = host.SaveRecord(record);
            if (saved) *saved = number;
            if (number <= 0) {
                failure = QStringLiteral("The test was not saved in the database");
            } else if (normal && test->HasMarkers()) {
                AddToNormals(screen, number);
            }
        } catch (const std::exception& e) {
            const auto* own = dynamic_cast<const ETAMRIXERROR*>(&e);
            failure = QStringLiteral("The test could not be saved: %1")
                          .arg(own ? own->Message() : QString::fromLocal8Bit(e.what()));
        }
    }
    if (failure.isEmpty()) return 6;
    // A failed save is never taken for a saved test: the caller keeps it open,
    // and the test stays modified until a save has succeeded.
    for (TRESULTCLASS* result : changed) result->SetModified(true);
    ShowMessageBox(QString(), failure, 48);
    return 2;
}

}  // namespace

int32_t SaveTestQuery(TStoredTestScreen& screen) {
    TEngineContext& context = screen.Context();
    TTestMethodState& state = context.State();
    TTESTCLASS* test = state.CurrentTest;
    TTESTRECORD& record = state.TransferRecord;
    TEngineHost& host = context.Host();
    const bool reviewing = screen.Reviewing();
    // 1. Nothing to save.
    if (NothingToSave(screen)) return 3;
    // 2. and 3. The question.
    const QString question = reviewing ? QStringLiteral("Do you want to update the current test in the database")
                                       : QStringLiteral("Do you want to save the current test to the database");
    const bool switchEnabled = !reviewing || (record.GetInteger(TTESTRECORD::TestFlags) & 2);
    bool saveTrials = test->GetFlag(tfSaveTrials);
    QString notes = record.GetString(TTESTRECORD::Comment);
    const int32_t answer = AskSaveDialog(screen.Owner(), question, notes, saveTrials, switchEnabled);
    // A dialog that a signal ended has no answer.
    if (answer != 6 && answer != 7 && answer != 2 && TerminationSignal()) screen.SaveQuestionEndedBySignal();
    if (answer != 6) return answer;
    // 4. The save-trials flag.
    test->SetFlag(tfSaveTrials, saveTrials);
    // 5. Normal marking. A test is stored as a normal one only with its
    // markers as normal values: any other answer, like a save that fails,
    // leaves the mark as it was before the question.
    const int32_t fromNormal = record.GetInteger(TTESTRECORD::FromNormal);
    bool normal = false;
    if (TextToIntDef(host.SubjectField(3), 0) == 0) {
        record.SetInteger(TTESTRECORD::FromNormal, 0);
    } else if (!(reviewing && fromNormal != 0)) {
        normal = ShowMessageBox(QString(),
                                QStringLiteral("Do you want to mark the test as a NORMAL test and save all markers as "
                                               "NORMAL markers"),
                                36) == 6;
        record.SetInteger(TTESTRECORD::FromNormal, normal ? 1 : 0);
    }
    // 6. Saving; a save that fails leaves the mark as the stored test has it.
    QString failure;
    const int32_t result = SaveShownTest(screen, notes, normal, failure);
    if (result != 6) record.SetInteger(TTESTRECORD::FromNormal, fromNormal);
    return result;
}

namespace {

QString TrialsText(int32_t trials, int32_t wanted) { return QStringLiteral("%1 of %2 trials").arg(trials).arg(wanted); }

// The short results by step and result: "step 1 result 1, 6 of 100
// trials", the channels named only where they differ.
QString ShortResultsText(const std::vector<TKeptAtSignal::TShortResult>& results) {
    QStringList parts;
    std::vector<bool> told(results.size(), false);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (told[i]) continue;
        const TKeptAtSignal::TShortResult& r = results[i];
        std::vector<std::size_t> same;
        for (std::size_t j = i; j < results.size(); ++j)
            if (!told[j] && results[j].step == r.step && results[j].result == r.result) same.push_back(j);
        bool alike = true;
        for (const std::size_t j : same)
            alike = alike && results[j].trials == r.trials && results[j].wanted == r.wanted;
        QString part = QStringLiteral("step %1 result %2").arg(r.step + 1).arg(r.result + 1);
        if (alike) {
            part += QStringLiteral(", ") + TrialsText(r.trials, r.wanted);
        } else {
            for (const std::size_t j : same)
                part += QStringLiteral(", channel %1 %2")
                            .arg(results[j].channel + 1)
                            .arg(TrialsText(results[j].trials, results[j].wanted));
        }
        for (const std::size_t j : same) told[j] = true;
        parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

// The short results that the shown test still holds as they were stored.
std::vector<TKeptAtSignal::TShortResult> StillShort(const TTESTCLASS& test,
                                                   const std::vector<TKeptAtSignal::TShortResult>& results) {
    std::vector<TKeptAtSignal::TShortResult> held;
    for (const TKeptAtSignal::TShortResult& r : results) {
        const TSTEPCLASS* step = test.GetStep(r.step);
        const TCHANCLASS* channel = step && r.channel < step->ChannelCount() ? step->GetChannel(r.channel) : nullptr;
        const TRESULTCLASS* result =
            channel && r.result >= 0 && r.result < channel->ResultCount() ? channel->GetResult(r.result) : nullptr;
        if (result && result->TrialsInResult == r.trials) held.push_back(r);
    }
    return held;
}

// Bit `bit` of item 1 of a settings text ("100|word|..."); an empty text
// (choices never made) is left to the test's flags.
QString WithSettingsBit(const QString& settings, int32_t bit) {
    if (settings.isEmpty()) return settings;
    QStringList items;
    SplitText(settings, QLatin1Char('|'), items);
    while (items.size() < 2) items << QString();
    items[1] = QString::number(TextToIntDef(items[1], 0) | bit);
    return JoinText(QLatin1Char('|'), items);
}

constexpr int32_t kPrintPage1Notes = 32;     // print settings: page 1 notes
constexpr int32_t kExportSummaryTable = 16;  // export settings and export flags: result summary table

}  // namespace

QString KeptAtSignalComment(const TKeptAtSignal& kept) {
    if (kept.shortResults.empty()) return QStringLiteral("KEPT UNASKED at signal %1").arg(kept.signal);
    return (kept.duringRun ? QStringLiteral("STOPPED EARLY at signal %1: ")
                           : QStringLiteral("STOPPED EARLY, kept unasked at signal %1: "))
               .arg(kept.signal) +
           ShortResultsText(kept.shortResults);
}

QString KeptAtSignalNotes(const TKeptAtSignal& kept) {
    const QString at = QString::number(kept.signal);
    const QString asked = kept.questionOpen
                              ? QStringLiteral("while the save question was open; the test is kept without an answer")
                              : QStringLiteral("before the test was saved; it is kept without the save question");
    if (kept.shortResults.empty())
        return QStringLiteral("KEPT UNASKED. The program was asked to end (signal %1) %2.").arg(at, asked);
    const QString cut = ShortResultsText(kept.shortResults);
    if (kept.duringRun)
        return QStringLiteral("RECORDING STOPPED EARLY. The program was asked to end (signal %1) during the "
                              "recording; what was recorded is kept, without the save question: %2.")
            .arg(at, cut);
    return QStringLiteral("RECORDING STOPPED EARLY. The recording was stopped before its results were complete, and "
                          "the program was asked to end (signal %1) %2: %3.")
        .arg(at, asked, cut);
}

QString StoppedEarlyResultText(const TKeptAtSignal::TShortResult& result) {
    return QStringLiteral("Stopped early: ") + TrialsText(result.trials, result.wanted);
}

void MarkKeptAtSignal(TTESTCLASS& test, TKeptAtSignal& kept) {
    kept.shortResults = StillShort(test, kept.shortResults);
    // The results left short, the notes (which the report then prints),
    // the results summary of the export.
    for (const TKeptAtSignal::TShortResult& r : kept.shortResults) {
        TRESULTCLASS* result = test.GetStep(r.step)->GetChannel(r.channel)->GetResult(r.result);
        const QString mark = StoppedEarlyResultText(r);
        result->SetDescription(result->Description.isEmpty() ? mark : mark + QStringLiteral("; ") + result->Description);
    }
    const QString notes = test.GetFlag(tfCommentValid) ? test.CommentText() : QString();
    const QString paragraph = KeptAtSignalNotes(kept);
    test.SetCommentText(notes.trimmed().isEmpty() ? paragraph : paragraph + QStringLiteral("\n\n") + notes);
    test.SetFlag(tfCommentValid, true);
    test.SetFlag(tfPrintNotes, true);
    test.SetSettingsText(2, WithSettingsBit(test.PrintSettings, kPrintPage1Notes));
    test.SetExportFlag(kExportSummaryTable, true);
    test.SetSettingsText(1, WithSettingsBit(test.ExportSettings, kExportSummaryTable));
}

bool SaveWithoutQuestion(TStoredTestScreen& screen, const TKeptAtSignal& at, QString& outcome, int32_t* number) {
    TTestMethodState& state = screen.Context().State();
    if (number) *number = 0;
    // A stored test is never written over unasked.
    if (NothingToSave(screen) || screen.Reviewing()) return false;
    TTESTCLASS& test = *state.CurrentTest;
    TTESTRECORD& record = state.TransferRecord;
    TKeptAtSignal kept = at;
    MarkKeptAtSignal(test, kept);
    // And the record's comment.
    const QString comment = record.GetString(TTESTRECORD::Comment);
    const QString mark = KeptAtSignalComment(kept);
    // As Yes with the dialog untouched: the save-trials switch as it
    // stands; the markers do not become normal values unasked, so the test
    // is not marked as a normal one either.
    record.SetInteger(TTESTRECORD::FromNormal, 0);
    QString failure;
    int32_t saved = 0;
    if (SaveShownTest(screen, comment.trimmed().isEmpty() ? mark : mark + QStringLiteral(" - ") + comment, false,
                      failure, &saved) == 6) {
        outcome = QStringLiteral("saved as test %1").arg(RecordNumberText(saved));
        if (number) *number = saved;
        return true;
    }
    outcome = QStringLiteral("not saved: ") + failure;
    return true;
}

void AddToNormals(TStoredTestScreen& screen, int32_t testNumber) {
    TEngineContext& context = screen.Context();
    TEngineHost& host = context.Host();
    TTESTCLASS& test = *context.State().CurrentTest;
    TNORMALRECORD record;
    record.SetInteger(TNORMALRECORD::TestRecordNumber, testNumber);
    record.SetInteger(TNORMALRECORD::TotalInAverage, 1);
    record.SetString(TNORMALRECORD::Sex, host.SubjectField(5));
    // The age on the day of the test.
    const double born = DayFromText(host.SubjectField(1));
    const int32_t age = born > 0 ? static_cast<int32_t>(std::trunc(std::floor(test.TestDate) - born)) : 0;
    record.SetInteger(TNORMALRECORD::Age, age);
    record.SetString(TNORMALRECORD::EthnicOrigin, host.SubjectField(4));
    record.SetInteger(TNORMALRECORD::SubjectRecordNumber, TextToIntDef(host.SubjectField(6), 0));
    record.SetString(TNORMALRECORD::MethodModule, test.MethodModule);
    record.SetString(TNORMALRECORD::StimulatorModule, test.StimulatorModule);
    for (const auto& step : test.Steps()) {
        if (!step->HasResults()) continue;
        record.SetString(TNORMALRECORD::StimulusModuleData, step->StimulusSettings);
        for (const auto& marker : step->Markers()) {
            if (!marker->GetFlag(mfVisible) || marker->GetFlag(mfLabel)) continue;
            record.SetString(TNORMALRECORD::Name, marker->Name);
            for (const auto& channel : step->Channels()) {
                record.SetString(TNORMALRECORD::ElectrodeType,
                                 ElectrodeName(context, test.MethodModule, channel->ElectrodeType));
                for (const auto& result : channel->Results()) {
                    const int32_t eye = result->Eye;
                    record.SetInteger(TNORMALRECORD::PupilSize,
                                      eye == 0 || eye == 1 ? static_cast<int32_t>(RoundHalfEven(test.GetPupilSize(eye)))
                                                           : 0);
                    const TLABELCLASS* label = result->Labels().At(marker->Index);
                    if (!label || !label->GetFlag(1)) continue;
                    record.SetInteger(TNORMALRECORD::TimeMean, label->XValue);
                    record.SetInteger(TNORMALRECORD::AmplitudeMean, label->YValue);
                    record.SetInteger(TNORMALRECORD::AmplitudeDeviation, 0);
                    record.SetInteger(TNORMALRECORD::TimeDeviation, 0);
                    host.SaveRecord(record);
                }
            }
        }
    }
}

void LoadTests(TStoredTestScreen& screen, const std::vector<int32_t>& numbers) {
    const int32_t answer = SaveTestQuery(screen);
    if (!(answer == 6 || answer == 7 || answer == 3) || numbers.empty()) return;
    TEngineContext& context = screen.Context();
    TTestMethodState& state = context.State();
    TEngineHost& host = context.Host();
    const std::size_t n = numbers.size();
    TProgressMessage progress(screen.Owner(), LoadingText(1, n));
    // A record read brings work files of its own: those of the record it
    // takes the place of go once its test is no longer shown (unless the
    // host handed them over), those of a test only read once it is read.
    TTESTRECORD replaced;
    replaced.SetHeader(state.TransferRecord.GetHeader());
    if (host.ReadRecord(QString::number(numbers[0]), state.TransferRecord) > 0) {
        screen.LoadTest(state.TransferRecord, 384);
        replaced.DeleteTempFiles(state.HostTempFiles);
    }
    std::vector<std::unique_ptr<TTESTCLASS>> kept;
    if (n > 1) {
        TTESTRECORD record;
        for (std::size_t i = 1; i < n; ++i) {
            SetProgressMessageText(LoadingText(i + 1, n));
            if (host.ReadRecord(QString::number(numbers[i]), record) <= 0) continue;
            const TTempFilesGuard read{record};
            kept.push_back(std::make_unique<TTESTCLASS>(context, record, tmLoadOnly | tmReview));
            if (record.GetInteger(TPROTOCOLRECORD::RecordNumber) !=
                state.TransferRecord.GetInteger(TPROTOCOLRECORD::RecordNumber))
                state.ProtocolsDiffer = true;
            if (record.GetInteger(TTESTRECORD::SubjectRecordNumber) !=
                state.TransferRecord.GetInteger(TTESTRECORD::SubjectRecordNumber))
                state.SubjectsDiffer = true;
        }
    }
    TTESTCLASS* test = state.CurrentTest;
    if (test && !kept.empty()) {
        // Tests loaded only to be read never hold the protocol editor, so
        // freeing them leaves the shown test's editor alone.
        for (auto& other : kept) {
            test->AppendResultsFrom(*other);
            screen.SetMerged(true);
            other.reset();
        }
        screen.UpdateStep();
        test->RemeasureAll();
        test->SetOverlayMode(-1);
    }
    screen.RefreshGraph();
    if ((test = state.CurrentTest)) test->SetModified(false);
    screen.ShowNames();
}
