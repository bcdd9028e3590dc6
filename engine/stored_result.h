#pragma once

#include "engine/stored_record.h"
#include "engine/stored_trial.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class TCELLS;

// Marker tables of results hold at most this many columns and rows; a stored
// table outside these bounds is a damaged record.
constexpr int32_t kMaxMarkerTableColumns = 8;
constexpr int32_t kMaxMarkerTableRows = 1000;

// The stored fields of a RESULT record after its trial part, in file order.
// The result's flag word (1 displayed, 2 all markers disabled) is the
// record's own flag word, stored both in the trial part and after the
// trials rejected.
struct TResultRecordFields {
    int32_t StoredTrials = 0;  // the trial count written; set by the writer's owner
    int32_t StoredLabels = 0;  // the label count read
    QString StimulusSettings;
    QString AcquisitionSettings;
    QString AmplifierSettings;
    QString Description;
    int32_t Colour = 0;          // 0x00BBGGRR
    int32_t Eye = 0;             // 0 OS, 1 OD, 2 Both (3 shown without a label)
    int32_t Combined = 0;        // 0 plain, 1 average of results, 2 merged trials
    int32_t TrialsInResult = 0;
    int32_t TrialsRejected = 0;
    int32_t MarkerAverage = 0;   // nV
    int32_t MarkerDeviation = 0; // nV
    std::array<int32_t, 6> ResultReserved{};  // kept as read
};

// TVEPERGRESULTCLASS: RESULT record, type 3, version 3: the averaged sweep
// (a trial), its settings, counts and marker table.
class TVEPERGRESULTCLASS : public TVEPERGTRIALCLASS, public TResultRecordFields {
public:
    static constexpr int32_t kType = 3;
    static constexpr int32_t kVersion = 3;

    TVEPERGRESULTCLASS(int32_t points, int32_t pointSize, intptr_t owner = 0);
    ~TVEPERGRESULTCLASS() override;

    // The stored counts; working results count their lists.
    virtual int32_t TrialCount() const { return StoredTrials; }
    virtual int32_t LabelCount() const { return StoredLabels; }

    // The marker table: rows of name, eye, "SCR", time, then amplitude (5
    // columns) or time deviation, amplitude, amplitude deviation (7).
    TCELLS& MarkerTable() { return *cells_; }
    const TCELLS& MarkerTable() const { return *cells_; }

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;

private:
    std::unique_ptr<TCELLS> cells_;
};

// The stored fields of a LABEL record besides its flag word (1 placed).
struct TLabelRecordFields {
    int32_t PlacedTime = 0;   // us from sample 0
    int32_t PlacedValue = 0;  // raw sample value
    int32_t XValue = 0;       // measured time, us
    int32_t YValue = 0;       // measured amplitude, nV
    std::array<int32_t, 8> LabelReserved{};  // kept as read
};

// TVEPERGLABELCLASS: LABEL record, type 4, version 3: one placed marker.
class TVEPERGLABELCLASS : public TTESTMODELRECORD, public TLabelRecordFields {
public:
    static constexpr int32_t kType = 4;
    static constexpr int32_t kVersion = 3;

    explicit TVEPERGLABELCLASS(intptr_t owner = 0);

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;
};
