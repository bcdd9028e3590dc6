// The test file: the working tree written to and read from record streams.
// Record order: TEST; per step STEP, its MARKs, its CHANs; in modes 2 and 3
// each CHAN followed by its RESULTs, each RESULT by its LABELs and (mode 3)
// its TRIALs. Modes 0 and 1 hold the protocol alone: which step, channel
// and result happen to be current is left out, so that their checksum
// changes only with the protocol.
#include "core/record_stream.h"
#include "core/tamrix_error.h"
#include "engine/parameter_tables.h"
#include "engine/record_file.h"
#include "engine/sample_store.h"
#include "engine/test_model.h"

#include <algorithm>
#include <climits>

namespace {

// A count of child records as read; a negative one is a damaged record.
int32_t ChildCount(int32_t count, const char* what, int recordType) {
    CheckStoredRange(count, 0, INT32_MAX, what, recordType);
    return count;
}

// An index read from a file, kept inside a list of count items (0 for an
// empty list).
int32_t ClampIndex(int32_t index, int32_t count) { return count <= 0 ? 0 : std::clamp(index, 0, count - 1); }

// A channel without filtering (no high-pass corner and the low-pass corner
// at the sample frequency) counts as filter disabled.
void ApplyFilterDisabledRule(TCHANCLASS& channel) {
    if (channel.LowCut == 0 && channel.HighCut == channel.Step->GetSampleFrequency()) channel.FilterDisabled = true;
}

}  // namespace

// ---------------------------------------------------------------- test

uint32_t TTESTCLASS::SaveToFile(const QString& fileName, int mode) {
    return ReplaceRecordFile(fileName, mode <= 1, [&](TRECORDSTREAM& stream) { WriteToStream(stream, mode); });
}

uint32_t TTESTCLASS::LoadFromFile(const QString& fileName, int mode) {
    uint32_t total = 0;
    {
        TRECORDSTREAM stream(fileName, QIODevice::ReadOnly);
        stream.CRCEnabled = mode <= 1;
        ReadFromStream(stream, mode);
        total = stream.Finish();
    }
    // The sample memory that earlier tests left and this one did not take
    // goes back to the system.
    ReleaseSampleBlocks();
    return total;
}

void TTESTCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    if (mode <= 1) {
        TVEPERGTESTCLASS protocol;
        static_cast<TTestRecordFields&>(protocol) = *this;
        protocol.SetFlags(FlagWord());
        protocol.StoredSteps = StepCount();
        protocol.CurrentStep = 0;
        protocol.CurrentChannel = 0;
        protocol.WriteToStream(stream, mode);
    } else {
        TVEPERGTESTCLASS::WriteToStream(stream, mode);
    }
    for (const auto& step : steps_) step->WriteToStream(stream, mode);
}

void TTESTCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    // The tree is read beside the one in use and replaces it only when
    // complete; a damaged file leaves the test as it was.
    const TTestRecordFields before = *this;
    const int32_t flags = FlagWord();
    const int32_t version = StoredVersion();
    const bool modified = Modified();
    TOwnedList<TSTEPCLASS> steps;
    try {
        TVEPERGTESTCLASS::ReadFromStream(stream, mode);
        // The channel count is the database record's, not the file's.
        ChannelCount = before.ChannelCount;
        const int32_t count = ChildCount(StoredSteps, "Step count", RecordType());
        for (int32_t s = 0; s < count; ++s) steps.Append(std::make_unique<TSTEPCLASS>(*this)).ReadFromStream(stream, mode);
    } catch (...) {
        static_cast<TTestRecordFields&>(*this) = before;
        SetFlags(flags);
        SetStoredVersion(version);
        TRECORDCLASS::SetModified(modified);
        throw;
    }
    steps_.Swap(steps);
    CurrentStep = ClampIndex(CurrentStep, steps_.Count());
    CurrentChannel = ClampIndex(CurrentChannel, ChannelCount);
    NewResultsStored = false;
}

// ---------------------------------------------------------------- step

void TSTEPCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    AcquisitionSettings = GetAcquisitionData();
    TVEPERGSTEPCLASS::WriteToStream(stream, mode);
    for (const auto& marker : markers_) marker->WriteToStream(stream, mode);
    for (const auto& channel : channels_) channel->WriteToStream(stream, mode);
}

void TSTEPCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    TVEPERGSTEPCLASS::ReadFromStream(stream, mode);
    if (Test->ModeFlags() & tmStimulatorDefaults) StimulusSettings = Test->StimulatorDefaults;
    LastStimulusSettings = StimulusSettings;
    SetAcquisitionData(AcquisitionSettings);
    if (ResultsPerRun == 0) ResultsPerRun = 1;

    DeleteMarker(-1);
    const int32_t markers = ChildCount(StoredMarkers, "Marker count", RecordType());
    for (int32_t m = 0; m < markers; ++m) AddMarker()->ReadFromStream(stream, mode);

    const int32_t inFile = ChildCount(StoredChannels, "Channel count", RecordType());
    const int32_t held = ChannelCount();
    for (int32_t c = 0; c < std::min(inFile, held); ++c) channels_.At(c)->ReadFromStream(stream, mode);
    if (inFile > held) {
        // Channels beyond the test's count are read (with their results) and dropped.
        TCHANCLASS scratch(*this);
        for (int32_t c = held; c < inFile; ++c) scratch.ReadFromStream(stream, mode);
    } else {
        for (int32_t c = inFile; c < held; ++c) ApplyChannelTableDefaults(*Test, *channels_.At(c));
    }

    if (mode <= 1) {
        UpdateTiming();
        UpdateStimulusPeriod();
    }
    LoadNormals();
    // The results were measured as they were read, before their markers had
    // normal limits: measured again, their tables show the limits found.
    const bool found = std::any_of(Markers().begin(), Markers().end(),
                                   [](const auto& marker) { return marker->GetFlag(mfNormalsFound); });
    if (found)
        for (const auto& channel : Channels()) channel->MeasureAll();
}

// ---------------------------------------------------------------- channel

void TCHANCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    ApplyFilterDisabledRule(*this);
    AmplifierSettings = GetAmplifierData();
    if (mode <= 1) {
        TVEPERGCHANCLASS protocol;
        static_cast<TChanRecordFields&>(protocol) = *this;
        protocol.SetFlags(FlagWord());
        protocol.StoredResults = 0;
        protocol.CurrentResult = 0;
        protocol.WriteToStream(stream, mode);
        return;
    }
    TVEPERGCHANCLASS::WriteToStream(stream, mode);
    for (const auto& result : results_) result->WriteToStream(stream, mode);
}

void TCHANCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    TVEPERGCHANCLASS::ReadFromStream(stream, mode);
    const int32_t current = CurrentResult;
    SetAmplifierData(AmplifierSettings);
    ApplyFilterDisabledRule(*this);
    results_.Clear();
    const int32_t count = ChildCount(StoredResults, "Result count", RecordType());
    for (int32_t r = 0; r < count; ++r)
        results_.Append(std::make_unique<TRESULTCLASS>(*Step, *this, 0)).ReadFromStream(stream, mode);
    CurrentResult = count == 0 ? -1 : ClampIndex(current, count);
}

// ---------------------------------------------------------------- result

void TRESULTCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    if (mode == 3) {
        SwapInTrials();
        StoredTrials = trials_.Count();
    } else {
        StoredTrials = 0;
    }
    TVEPERGRESULTCLASS::WriteToStream(stream, mode);
    for (const auto& label : labels_) label->WriteToStream(stream, mode);
    for (int32_t t = 0; t < StoredTrials; ++t) trials_.At(t)->WriteToStream(stream, mode);
    SetModified(false);
}

void TRESULTCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    TVEPERGRESULTCLASS::ReadFromStream(stream, mode);
    labels_.Clear();
    ClearTrials();
    const int32_t labels = ChildCount(StoredLabels, "Placement count", RecordType());
    for (int32_t l = 0; l < labels; ++l) AddLabel()->ReadFromStream(stream, mode);
    while (labels_.Count() < Step->MarkerCount()) AddLabel();
    const int32_t trials = ChildCount(StoredTrials, "Trial count", RecordType());
    for (int32_t t = 0; t < trials; ++t) trials_.Append(NewTrial(0)).ReadFromStream(stream, mode);
    CurrentTrial = trials_.Count() - 1;
    trialsOut_ = false;
    Measure();
    SetModified(false);
}
