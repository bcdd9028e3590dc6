/*
 * Holds the stored sweep. TVEPERGDATACLASS owns the sample block and moves it as little-endian
 * 32-bit integers; TVEPERGTRIALCLASS owns one data object and the TRIAL fields around it. Reading
 * goes through ReadTrialBody (fields, range checks, a fresh data object filled from the stream),
 * then CommitTrialBody, which swaps everything in at once; the result record reuses both steps.
 * Writing puts the data object's own point count and size ahead of its samples, so the two match
 * on rereading.
 */
#include "engine/stored_trial.h"

#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The point count must lie in 0 .. kMaxSweepPoints; the size is checked only when there are
// points, so an empty trial may carry any point size.
void CheckTrialShape(int32_t points, int32_t pointSize) {
    if (points < 0 || points > kMaxSweepPoints)
        throw ETAMRIXERROR(QStringLiteral("A trial of %1 points does not fit the sweep buffer of %2 points")
                               .arg(points)
                               .arg(kMaxSweepPoints));
    if (points > 0 && pointSize != kSampleSize)
        throw ETAMRIXERROR(
            QStringLiteral("A trial with samples of %1 bytes cannot be held; samples are 4 bytes").arg(pointSize));
}

// Samples straight from the file into their memory; false, with the samples
// as they were, when the body ended before them.
bool ReadSamples(TRECORDSTREAM& stream, int32_t* samples, int32_t count) {
    // An empty buffer reads nothing and reports false; the byte count is widened to 64 bits before
    // multiplying.
    if (count <= 0 || !stream.ReadData(samples, int64_t{count} * kSampleSize)) return false;
    // The file holds little-endian samples; on a big-endian host each one is swapped after the
    // block read.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (int32_t i = 0; i < count; ++i) samples[i] = qFromLittleEndian(samples[i]);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- TVEPERGDATACLASS

TVEPERGDATACLASS::TVEPERGDATACLASS(int32_t points, int32_t pointSize, intptr_t owner, TSampleStart start)
    : TRECORDCLASS(owner), points_(points), pointSize_(pointSize) {
    CheckTrialShape(points, pointSize);
    if (points > 0 && pointSize > 0) {
        count_ = points;
        samples_ = TSampleBlock(TakeSampleBlock(count_), TSampleBlockGiver{count_});
        // With TSampleStart::Unset the memory is left as it came.
        if (start == TSampleStart::Zeros) std::fill_n(samples_.get(), count_, 0);
    }
}

void TVEPERGDATACLASS::ReadFromStream(TRECORDSTREAM& stream, int /*mode*/) {
    ReadSamples(stream, samples_.get(), count_);
}

void TVEPERGDATACLASS::WriteToStream(TRECORDSTREAM& stream, int /*mode*/) {
    if (count_ == 0) return;
    // Big-endian hosts write each sample through StreamWriteInteger; on little-endian hosts the
    // memory already has the byte order ReadSamples expects and goes out as one block.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
        for (int32_t i = 0; i < count_; ++i) StreamWriteInteger(stream, samples_[i]);
    } else {
        StreamWriteData(stream, samples_.get(), static_cast<qint64>(count_) * kSampleSize);
    }
}

// ---------------------------------------------------------------- TVEPERGTRIALCLASS

TVEPERGTRIALCLASS::TVEPERGTRIALCLASS(int32_t points, int32_t pointSize, intptr_t owner, TSampleStart start)
    : TVEPERGTRIALCLASS(kType, kVersion, points, pointSize, owner, start) {}

TVEPERGTRIALCLASS::TVEPERGTRIALCLASS(int32_t type, int32_t version, int32_t points, int32_t pointSize,
                                     intptr_t owner, TSampleStart start)
    : TTESTMODELRECORD(type, version, owner),
      data_(std::make_unique<TVEPERGDATACLASS>(points, pointSize, owner, start)) {
    Points = points;
    PointSize = pointSize;
    TimeRecorded = NowDateTime();
    YUnitScaling = 1;
}

TVEPERGTRIALCLASS::~TVEPERGTRIALCLASS() = default;

// Kinds 0 and 1 set two fields to the same value; an unknown kind returns before marking modified.
void TVEPERGTRIALCLASS::SetOffset(int kind, int32_t value) {
    switch (kind) {
        case 0: MeanValue = YOffset = value; break;
        case 1: PreTriggerTime = XOffset = value; break;
        case 2: YOffset = value; break;
        case 3: XOffset = value; break;
        case 4: XShift = value; break;
        case 5: YScreenOffset = value; break;
        default: return;
    }
    SetModified(true);
}

int32_t TVEPERGTRIALCLASS::GetTimeOffset() const { return WrapAdd32(XOffset, XShift); }

// Adds the time offset in 64 bits, divides by the period (truncating toward zero) and clamps: t =
// 1000, X offset 500, shift 0, period 250 gives 6. No samples or a period of 0 or less gives 0.
int32_t TVEPERGTRIALCLASS::TimeToIndex(int32_t t) const {
    const int32_t last = data_->Points() - 1;
    if (last < 0 || SamplePeriod <= 0) return 0;
    const int64_t index = (static_cast<int64_t>(t) + XOffset + XShift) / SamplePeriod;
    return static_cast<int32_t>(std::clamp<int64_t>(index, 0, last));
}

void TVEPERGTRIALCLASS::GetPoint(int32_t i, int32_t& time, int32_t& value) const {
    // The inverse of TimeToIndex without the clamp: i = 6, period 250, offsets 500 and 0 give
    // 1000; the product is formed in 64 bits and then narrowed.
    time = static_cast<int32_t>(static_cast<int64_t>(i) * SamplePeriod - XOffset - XShift);
    // An index outside the samples reads as 0, so the value is then minus the Y offset.
    const int32_t sample = i >= 0 && i < data_->SampleCount() ? data_->Samples()[i] : 0;
    value = static_cast<int32_t>(static_cast<int64_t>(sample) - YOffset);
}

void TVEPERGTRIALCLASS::CopySamples(const int32_t* source, int32_t sourceIndex, int32_t count,
                                    int32_t destinationIndex) {
    if (source == nullptr || count < 0 || sourceIndex < 0 || destinationIndex < 0) return;
    // The end of the destination range is checked in 64 bits against the sample count; a range
    // past it copies nothing and leaves the valid points and modified flag alone.
    if (static_cast<int64_t>(destinationIndex) + count > data_->SampleCount()) return;
    if (count > 0) std::memcpy(data_->Samples() + destinationIndex, source + sourceIndex, count * sizeof(int32_t));
    SetModified(true);
    // Valid points become the end of the written range, e.g. 50 samples at 100 give 150, even when
    // that is below an earlier value.
    ValidPoints = destinationIndex + count;
}

void TVEPERGTRIALCLASS::CopyFrom(const TVEPERGTRIALCLASS& other) {
    // Point counts must match because the copy covers the whole sample count; points, valid
    // points, Y unit scaling, time recorded, flags and reserved words stay as they were.
    if (other.data_->Points() != data_->Points()) return;
    if (data_->SampleCount() > 0)
        std::memcpy(data_->Samples(), other.data_->Samples(), data_->SampleCount() * sizeof(int32_t));
    Rejected = other.Rejected;
    MeanValue = other.MeanValue;
    PreTriggerTime = other.PreTriggerTime;
    XOffset = other.XOffset;
    YOffset = other.YOffset;
    XShift = other.XShift;
    YScreenOffset = other.YScreenOffset;
    DACValue = other.DACValue;
    ElapsedPoints = other.ElapsedPoints;
    SamplePeriod = other.SamplePeriod;
    SetModified(true);
}

TVEPERGTRIALCLASS::TrialBody TVEPERGTRIALCLASS::ReadTrialBody(TRECORDSTREAM& stream) {
    TrialBody body;
    TTrialRecordFields& f = body.fields;
    f.Points = stream.ReadInteger();
    f.PointSize = stream.ReadInteger();
    f.Rejected = stream.ReadInteger();
    f.MeanValue = stream.ReadInteger();
    f.PreTriggerTime = stream.ReadInteger();
    f.XOffset = stream.ReadInteger();
    f.YOffset = stream.ReadInteger();
    f.XShift = stream.ReadInteger();
    f.YScreenOffset = stream.ReadInteger();
    // These three dropped integers match the three zeros WriteTrialBody writes.
    SkipIntegers(stream, 3);
    f.DACValue = stream.ReadInteger();
    f.ElapsedPoints = stream.ReadInteger();
    f.SamplePeriod = stream.ReadInteger();
    f.TimeRecorded = stream.ReadReal();
    body.flags = stream.ReadInteger();
    f.ValidPoints = stream.ReadInteger();
    f.YUnitScaling = stream.ReadInteger();
    ReadReserved(stream, f.TrialReserved);
    CheckStoredRange(f.Points, 0, kMaxSweepPoints, "Point count", RecordType());
    // The checks come after the fixed fields, with the stream at the samples; a failure raises
    // before any buffer is allocated.
    if (f.Points > 0) CheckStoredRange(f.PointSize, kSampleSize, kSampleSize, "Point size", RecordType());
    // The samples come from the file; only a body that ends before them
    // leaves them 0.
    body.data = std::make_unique<TVEPERGDATACLASS>(f.Points, f.PointSize, OwnerValue(), TSampleStart::Unset);
    // A body too short for the samples leaves the Unset block zero-filled rather than as the
    // memory came.
    if (!ReadSamples(stream, body.data->Samples(), body.data->SampleCount()))
        std::fill_n(body.data->Samples(), body.data->SampleCount(), 0);
    body.data->YUnitScaling = f.YUnitScaling;
    body.data->SamplePeriod = f.SamplePeriod;
    body.data->PreTriggerTime = f.PreTriggerTime;
    return body;
}

void TVEPERGTRIALCLASS::CommitTrialBody(TrialBody& body) {
    static_cast<TTrialRecordFields&>(*this) = body.fields;
    SetFlags(body.flags);
    // The previous data object is freed here, and body.data is empty afterwards.
    data_ = std::move(body.data);
}

void TVEPERGTRIALCLASS::WriteTrialBody(TRECORDSTREAM& stream) {
    // The counts written are those of the samples that follow.
    StreamWriteInteger(stream, data_->Points());
    StreamWriteInteger(stream, data_->PointSize());
    StreamWriteInteger(stream, Rejected);
    StreamWriteInteger(stream, MeanValue);
    StreamWriteInteger(stream, PreTriggerTime);
    StreamWriteInteger(stream, XOffset);
    StreamWriteInteger(stream, YOffset);
    StreamWriteInteger(stream, XShift);
    StreamWriteInteger(stream, YScreenOffset);
    WriteZeros(stream, 3);
    StreamWriteInteger(stream, DACValue);
    StreamWriteInteger(stream, ElapsedPoints);
    StreamWriteInteger(stream, SamplePeriod);
    StreamWriteReal(stream, TimeRecorded);
    StreamWriteInteger(stream, FlagWord());
    StreamWriteInteger(stream, ValidPoints);
    StreamWriteInteger(stream, YUnitScaling);
    WriteReserved(stream, TrialReserved);
    data_->WriteToStream(stream, 0);
}

void TVEPERGTRIALCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TrialBody body = ReadTrialBody(stream);
        CommitTrialBody(body);
    });
}

void TVEPERGTRIALCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    WriteTrialBody(stream);
}
