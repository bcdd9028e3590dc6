/*
 * Implements the trial, label and result records of a test. A TRESULTCLASS owns a list of trials
 * and a list of labels. Each added trial takes the result's pre-trigger time as both
 * PreTriggerTime and XOffset, is stamped with the current time, and becomes the current trial.
 * Modification is tracked per record: a result counts as modified if it or any of its labels is,
 * and SetModified pushes one value down to every label and trial. A result may own a swap file,
 * which is deleted when the result is destroyed.
 */
#include "core/date_time.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"

#include <QFile>

// ---------------------------------------------------------------- TTRIALCLASS

TTRIALCLASS::TTRIALCLASS(int32_t points, TSampleStart start) : TVEPERGTRIALCLASS(points, kSampleSize, 0, start) {
    // This default stays until ProcessTrial replaces it with the step's sample period on recorded
    // trials.
    SamplePeriod = 1000;
}

// ---------------------------------------------------------------- TLABELCLASS

TLABELCLASS::TLABELCLASS(TRESULTCLASS* result) : Result(result) {}

void TLABELCLASS::SetPosition(int32_t time, int32_t value) {
    PlacedTime = time;
    PlacedValue = value;
    // Flag 1 is set on every placement, and the label is marked modified so that the owning
    // result's IsModified reports it.
    SetFlag(1, true);
    TRECORDCLASS::SetModified(true);
}

// ---------------------------------------------------------------- TRESULTCLASS

TRESULTCLASS::TRESULTCLASS(TSTEPCLASS& step, TCHANCLASS& channel) : TRESULTCLASS(step, channel, step.PointsPerTrial) {}

// The step's timing and the shared new-result colour are copied here. Only this overload lets the
// point count differ from step.PointsPerTrial.
TRESULTCLASS::TRESULTCLASS(TSTEPCLASS& step, TCHANCLASS& channel, int32_t points)
    : TVEPERGRESULTCLASS(points, kSampleSize), Test(step.Test), Step(&step), Channel(&channel) {
    PreTriggerTime = XOffset = step.PreTriggerTime;
    SamplePeriod = step.SamplePeriod;
    Colour = Test->Context().State().NewResultColor;
    SetFlag(1, true);
}

TRESULTCLASS::~TRESULTCLASS() {
    if (!swapFile_.isEmpty()) QFile::remove(swapFile_);
}

// The trial is built but not added. AddTrial sets the pre-trigger time again anyway.
std::unique_ptr<TTRIALCLASS> TRESULTCLASS::NewTrial(int32_t points) const {
    auto trial = std::make_unique<TTRIALCLASS>(points);
    trial->PreTriggerTime = trial->XOffset = PreTriggerTime;
    return trial;
}

// An index of -1 means the current trial. Any other index outside the list falls back to trial 0
// instead of failing, so with 3 trials GetTrial(7) returns trial 0. The result is null only when
// there are no trials.
TTRIALCLASS* TRESULTCLASS::GetTrial(int32_t i) const {
    if (trials_.Count() == 0) return nullptr;
    if (i == -1) i = CurrentTrial;
    return trials_.InRange(i) ? trials_.At(i) : trials_.At(0);
}

// Unlike GetTrial, an index outside the list raises an error that gives the index and the label
// count.
TLABELCLASS* TRESULTCLASS::GetLabel(int32_t i) const {
    if (!labels_.InRange(i))
        throw ETAMRIXERROR(QStringLiteral("Marker placement %1 does not exist; the result has %2")
                               .arg(i)
                               .arg(labels_.Count()));
    return labels_.At(i);
}

TTRIALCLASS* TRESULTCLASS::AddTrial() { return AddTrial(NewTrial(GetData().Points())); }

TTRIALCLASS* TRESULTCLASS::AddTrial(std::unique_ptr<TTRIALCLASS> trial) {
    trial->PreTriggerTime = trial->XOffset = PreTriggerTime;
    trial->TimeRecorded = NowDateTime();
    TTRIALCLASS& added = trials_.Append(std::move(trial));
    // The list assigns Index on Append, so the new trial becomes current.
    CurrentTrial = added.Index;
    TRECORDCLASS::SetModified(true);
    return &added;
}

void TRESULTCLASS::DeleteTrial(int32_t i) {
    if (!trials_.InRange(i)) return;
    trials_.Delete(i);
    // The current trial moves back only when it was the last one. For example, with 3 trials and
    // current 2, deleting 2 leaves current 1. Deleting the only trial leaves -1. Deleting an
    // earlier trial keeps the number, which then names the following trial.
    if (CurrentTrial == trials_.Count()) CurrentTrial = trials_.Count() - 1;
    TRECORDCLASS::SetModified(true);
}

void TRESULTCLASS::ClearTrials() {
    trials_.Clear();
    // The result is not marked modified when its trials are cleared.
    CurrentTrial = -1;
}

TLABELCLASS* TRESULTCLASS::AddLabel() {
    TLABELCLASS& added = labels_.Append(std::make_unique<TLABELCLASS>(this));
    TRECORDCLASS::SetModified(true);
    return &added;
}

void TRESULTCLASS::DeleteLabel(int32_t i) {
    // An index outside the list clears every label, and the result is not marked modified.
    if (!labels_.InRange(i)) {
        labels_.Clear();
        return;
    }
    labels_.Delete(i);
    TRECORDCLASS::SetModified(true);
}

void TRESULTCLASS::SetDescription(const QString& text) {
    Description = text;
    TRECORDCLASS::SetModified(true);
}

bool TRESULTCLASS::IsModified() const {
    // Only labels are checked here, not trials, although SetModified resets both.
    return Modified() || labels_.Any([](const TLABELCLASS& label) { return label.Modified(); });
}

void TRESULTCLASS::SetModified(bool modified) {
    TRECORDCLASS::SetModified(modified);
    for (const auto& label : labels_) label->SetModified(modified);
    for (const auto& trial : trials_) trial->SetModified(modified);
}
