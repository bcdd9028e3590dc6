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

bool SaveWithoutQuestion(TStoredTestScreen& screen, QString& outcome) {
    TTestMethodState& state = screen.Context().State();
    // A stored test is never written over unasked.
    if (NothingToSave(screen) || screen.Reviewing()) return false;
    TTESTRECORD& record = state.TransferRecord;
    // As Yes with the dialog untouched: the notes and the save-trials switch
    // as they stand; the markers do not become normal values unasked, so the
    // test is not marked as a normal one either.
    record.SetInteger(TTESTRECORD::FromNormal, 0);
    QString failure;
    int32_t number = 0;
    if (SaveShownTest(screen, record.GetString(TTESTRECORD::Comment), false, failure, &number) == 6) {
        outcome = QStringLiteral("saved as test %1").arg(RecordNumberText(number));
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
