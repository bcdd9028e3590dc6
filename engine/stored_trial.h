#pragma once

#include "core/record_class.h"
#include "engine/sample_store.h"
#include "engine/stored_record.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The stored half of a recorded sweep: the TRIAL record (type 5) and the
// sample buffer that follows its fields. A RESULT record begins with the same
// fields, so the averaged sweep of a result is a trial too.
//
// Times are microseconds, values "Y units" (nV per unit = Y unit scaling).

// The sweep buffers of the console hold this many samples per channel; no
// trial, result or step may be longer.
constexpr int32_t kMaxSweepPoints = 32768;
// Samples are signed 32-bit integers.
constexpr int32_t kSampleSize = 4;

// How the samples of a new buffer start: all 0, or as the memory comes, for
// a maker that writes every sample before any is read.
enum class TSampleStart { Zeros, Unset };

// TVEPERGDATACLASS: the samples of one trial. It writes and reads only the
// raw samples, without a record header of its own.
class TVEPERGDATACLASS : public TRECORDCLASS {
public:
    // The buffer holds points samples of pointSize bytes (none when either is
    // 0 or less). Raises ETAMRIXERROR for a point size other than 4 or more
    // points than a sweep buffer holds.
    TVEPERGDATACLASS(int32_t points, int32_t pointSize, intptr_t owner = 0,
                     TSampleStart start = TSampleStart::Zeros);

    int32_t Points() const { return points_; }
    int32_t PointSize() const { return pointSize_; }
    int32_t* Samples() { return samples_.get(); }
    const int32_t* Samples() const { return samples_.get(); }
    int32_t SampleCount() const { return count_; }

    // Copied from the trial when the trial is read; used by Describe.
    int32_t YUnitScaling = 1;
    int32_t SamplePeriod = 0;
    int32_t PreTriggerTime = 0;

    // The raw samples; nothing is read once the body is exhausted, so the
    // samples of a body that ends before them stay 0.
    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;

private:
    int32_t points_ = 0;
    int32_t pointSize_ = 0;
    int32_t count_ = 0;
    TSampleBlock samples_;
};

// The stored fields of a TRIAL record besides its flag word (the record's own
// flag word), in file order.
struct TTrialRecordFields {
    int32_t Points = 0;
    int32_t PointSize = kSampleSize;
    int32_t Rejected = 0;        // not 0: rejected
    int32_t MeanValue = 0;       // Y units
    int32_t PreTriggerTime = 0;
    int32_t XOffset = 0;
    int32_t YOffset = 0;         // Y units
    int32_t XShift = 0;
    int32_t YScreenOffset = 0;   // percent
    int32_t DACValue = 0;
    int32_t ElapsedPoints = 0;
    int32_t SamplePeriod = 0;
    double TimeRecorded = 0;     // date-time
    int32_t ValidPoints = 0;
    int32_t YUnitScaling = 1;    // nV per sample unit
    std::array<int32_t, 8> TrialReserved{};  // kept as read
};

// TVEPERGTRIALCLASS: TRIAL record, type 5, version 1.
class TVEPERGTRIALCLASS : public TTESTMODELRECORD, public TTrialRecordFields {
public:
    static constexpr int32_t kType = 5;
    static constexpr int32_t kVersion = 1;

    // The data object is sized at once; the time recorded is now and the Y
    // unit scaling 1. Raises ETAMRIXERROR for a point size other than 4 or
    // more points than a sweep buffer holds.
    TVEPERGTRIALCLASS(int32_t points, int32_t pointSize, intptr_t owner = 0,
                      TSampleStart start = TSampleStart::Zeros);
    ~TVEPERGTRIALCLASS() override;

    // The samples.
    TVEPERGDATACLASS& GetData() { return *data_; }
    const TVEPERGDATACLASS& GetData() const { return *data_; }

    // Kind 0 mean value and Y offset, 1 pre-trigger time and X offset, 2 Y
    // offset, 3 X offset, 4 X shift, 5 Y screen offset; marks modified.
    void SetOffset(int kind, int32_t value);
    // X offset + X shift.
    int32_t GetTimeOffset() const;
    // The sample index of time t, clamped to 0 .. points - 1.
    int32_t TimeToIndex(int32_t t) const;
    // Time and value of sample i (time i * period - time offset, value
    // sample - Y offset). i must lie inside the samples.
    void GetPoint(int32_t i, int32_t& time, int32_t& value) const;
    // Copies count samples from source[sourceIndex] to destinationIndex;
    // nothing when the range passes the points. Sets the valid points to the
    // end of the copied range and marks modified.
    void CopySamples(const int32_t* source, int32_t sourceIndex, int32_t count, int32_t destinationIndex);
    // Copies samples and the fields from rejected to Y screen offset, the DAC
    // value, the elapsed points and the sample period; nothing unless both
    // have the same number of points.
    void CopyFrom(const TVEPERGTRIALCLASS& other);

    void ReadFromStream(TRECORDSTREAM& stream, int mode) override;
    void WriteToStream(TRECORDSTREAM& stream, int mode) override;
    void Describe(TMODULELIST& lines) const override;

protected:
    // The trial part of a body, read into a copy so that a damaged record
    // leaves the object as it was.
    struct TrialBody {
        TTrialRecordFields fields;
        int32_t flags = 0;
        std::unique_ptr<TVEPERGDATACLASS> data;
    };
    TrialBody ReadTrialBody(TRECORDSTREAM& stream);
    void CommitTrialBody(TrialBody& body);
    void WriteTrialBody(TRECORDSTREAM& stream);
    // For the result, whose record type and version differ.
    TVEPERGTRIALCLASS(int32_t type, int32_t version, int32_t points, int32_t pointSize, intptr_t owner,
                      TSampleStart start = TSampleStart::Zeros);

private:
    std::unique_ptr<TVEPERGDATACLASS> data_;
};
