// Trial swap files: the trials of a result that is not current live in a
// temporary file of their own, "TMX*.TMP" in the private temporary folder.
// Layout: a record of type 255 whose version is the trial count (tag 0, no
// body), then per trial an empty record of type 5 (version 0) and the
// trial's TRIAL record.
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/record_file.h"
#include "engine/test_model.h"
#include "platform/temp_folder.h"

#include <QFile>

#include <climits>

namespace {
constexpr int kSwapHeaderType = 255;
}  // namespace

bool TRESULTCLASS::SwapOutTrials() {
    if (trialsOut_) return true;
    if (swapFailed_) return false;
    if (trials_.Count() == 0 && swapFile_.isEmpty()) return true;
    QString problem;
    if (swapFile_.isEmpty()) swapFile_ = CreateTempFile(QStringLiteral("TMX"));
    if (swapFile_.isEmpty()) {
        problem = QStringLiteral("no temporary file could be made in %1").arg(PrivateTempFolder());
    } else {
        try {
            ReplaceRecordFile(swapFile_, false, [&](TRECORDSTREAM& stream) {
                stream.BeginWriteRecord(kSwapHeaderType, trials_.Count(), 0);
                for (const auto& trial : trials_) {
                    stream.BeginWriteRecord(TVEPERGTRIALCLASS::kType, 0, 0);
                    trial->WriteToStream(stream, 3);
                }
            });
            return true;
        } catch (const ETAMRIXERROR& e) {
            problem = e.Message();
        }
    }
    // What the file may still hold is out of date: it goes, and the trials
    // stay with the result.
    if (!swapFile_.isEmpty()) QFile::remove(swapFile_);
    swapFile_.clear();
    swapFailed_ = true;
    Test->Context().Dialogs().MessageBox(
        QString(),
        QStringLiteral("The trials of result %1 could not be stored in a temporary file and are kept in memory: %2")
            .arg(Index + 1)
            .arg(problem),
        48);
    return false;
}

void TRESULTCLASS::SwapInTrials() {
    if (!trialsOut_ || swapFile_.isEmpty()) return;
    TOwnedList<TTRIALCLASS> trials;
    {
        TRECORDSTREAM stream(swapFile_, QIODevice::ReadOnly);
        const int32_t count = stream.BeginReadRecord(kSwapHeaderType);
        CheckStoredRange(count, 0, INT32_MAX, "Trial count", kSwapHeaderType);
        for (int32_t t = 0; t < count; ++t) {
            stream.BeginReadRecord(TVEPERGTRIALCLASS::kType);
            trials.Append(NewTrial(0)).ReadFromStream(stream, 3);
        }
        stream.Finish();
    }
    trials_.Swap(trials);
    CurrentTrial = trials_.Count() - 1;
    trialsOut_ = false;
}

bool TRESULTCLASS::ReleaseTrials() {
    if (trialsOut_) return true;
    if (!SwapOutTrials()) return false;
    // Nothing was ever written: no trials to free.
    if (swapFile_.isEmpty()) return true;
    ClearTrials();
    trialsOut_ = true;
    return true;
}

void TCHANCLASS::SelectResult(int32_t i) {
    if (!results_.InRange(i) || i == CurrentResult) return;
    if (TRESULTCLASS* current = results_.At(CurrentResult)) current->ReleaseTrials();
    CurrentResult = i;
    results_.At(i)->SwapInTrials();
}
