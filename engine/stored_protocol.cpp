/*
 * Reads and writes the stored fields of the TEST, STEP, CHAN and MARK records, in a fixed order,
 * on a record stream. Each ReadFromStream reads into a local fields struct inside ReadGuarded. It
 * copies that struct onto the object and applies the flag word only after every read and check
 * above has passed, so a throw mid-record leaves the stored fields as they were. Each
 * WriteToStream writes the base record first, then the same fields in the same order, with zeros
 * where reading skips, so reading and writing must be changed together.
 */
#include "engine/stored_protocol.h"

#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "engine/stored_trial.h"

#include <algorithm>
#include <cstdint>

namespace {

// Pupil sizes are stored in hundredths of a millimetre, in steps of 10 (the
// field offers tenths). Older files stored whole millimetres, 1 to 9 of them
// are no size this program writes; 10 is read as this program's 0.1 mm. A
// negative size is none.
int32_t FixPupilSize(int32_t size) {
    if (size < 0) return 0;
    // For example, an old 4 becomes 400, while 0 and values of 10 and above pass unchanged.
    return size >= 1 && size <= 9 ? size * 100 : size;
}

}  // namespace

// ---------------------------------------------------------------- TVEPERGTESTCLASS

TVEPERGTESTCLASS::TVEPERGTESTCLASS(intptr_t owner) : TTESTMODELRECORD(kType, kVersion, owner) {
    TestDate = NowDateTime();
}

void TVEPERGTESTCLASS::SetOption(int32_t mask, bool on) {
    if (on) {
        OptionWord |= mask;
        SetModified(true);
    } else {
        OptionWord &= ~mask;
    }
}

void TVEPERGTESTCLASS::SetExportFlag(int32_t mask, bool on) {
    if (on) {
        ExportFlags |= mask;
        SetModified(true);
    } else {
        ExportFlags &= ~mask;
    }
}

void TVEPERGTESTCLASS::SetCommentSize(int32_t bytes) {
    // A zero or negative size gives an empty buffer; every byte of the new buffer starts at zero.
    Comment = QByteArray(bytes > 0 ? bytes : 0, '\0');
    SetModified(true);
}

QString TVEPERGTESTCLASS::CommentText() const {
    // A buffer read from a file may hold no zero byte, in which case all of it is taken as the
    // text.
    const qsizetype zero = Comment.indexOf('\0');
    return FromStoredText(zero < 0 ? Comment : Comment.left(zero));
}

void TVEPERGTESTCLASS::SetCommentText(const QString& text) {
    const QByteArray stored = ToStoredText(text);
    // One byte more than the text, so the zero fill leaves a closing zero after the copied bytes:
    // three stored bytes give a four-byte buffer.
    SetCommentSize(static_cast<int32_t>(stored.size()) + 1);
    std::copy(stored.begin(), stored.end(), Comment.begin());
}

void TVEPERGTESTCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        // All fields go to f first; the object changes only at the end of the lambda, after the
        // comment length check.
        TTestRecordFields f;
        f.Description = stream.ReadText();
        f.StimulatorModule = stream.ReadText();
        f.MethodModule = stream.ReadText();
        f.StoredSteps = stream.ReadInteger();
        f.ChannelCount = stream.ReadInteger();
        f.TestDate = stream.ReadReal();
        // Stored through UnpackAdaptationTime here and PackAdaptationTime on write; the two must
        // stay inverse for a record to survive a round trip.
        f.AdaptationTime = UnpackAdaptationTime(stream.ReadInteger());
        f.StepSequencer = stream.ReadInteger();
        f.StepPercent = stream.ReadInteger();
        // The flag word sits here in the stream but is applied with SetFlags only after the fields
        // are copied.
        const int32_t flags = stream.ReadInteger();
        f.DisplayMode = stream.ReadInteger();
        // Each skipped count matches a WriteZeros call at the same place in WriteToStream; both
        // sides must keep the same counts.
        SkipIntegers(stream, 2);
        f.OptionCode = stream.ReadInteger();
        SkipIntegers(stream, 1);
        // Pupil sizes from older files are brought to hundredths of a millimetre here; writing
        // stores them as held.
        f.OSPupilSize = FixPupilSize(stream.ReadInteger());
        f.ODPupilSize = FixPupilSize(stream.ReadInteger());
        SkipIntegers(stream, 2);
        f.SeparateMode = stream.ReadInteger();
        f.OverlayMode = stream.ReadInteger();
        SkipIntegers(stream, 2);
        f.MarkerShape = stream.ReadInteger();
        f.CurrentStep = stream.ReadInteger();
        SkipIntegers(stream, 2);
        f.CurrentChannel = stream.ReadInteger();
        f.TableSortOrder = stream.ReadInteger();
        f.AnalysisSettings = stream.ReadText();
        f.ExportFlags = stream.ReadInteger();
        f.ExportFileName = stream.ReadText();
        f.PrintSettings = stream.ReadText();
        f.ExportSettings = stream.ReadText();
        f.OptionWord = stream.ReadInteger();
        f.AnalysisValue = stream.ReadInteger();
        ReadReserved(stream, f.TestReserved);
        const int32_t commentLength = stream.ReadInteger();
        const qint64 left = stream.BodyLength() - stream.BodyPosition();
        // The length is checked against the bytes left in the record body before any buffer is
        // allocated: a stored length of 500 with 120 bytes left throws, as does any negative
        // length.
        if (commentLength < 0 || commentLength > left)
            throw ETAMRIXERROR(QStringLiteral("Error: Test comment of %1 bytes does not fit the %2 bytes left in "
                                              "its record, stream/file may be corrupted")
                                   .arg(commentLength)
                                   .arg(left));
        const bool withComment = commentLength > 0;
        if (withComment) {
            f.Comment = QByteArray(commentLength, '\0');
            stream.ReadData(f.Comment.data(), commentLength);
        } else {
            // A zero length keeps the comment buffer already in memory, so the struct copy below
            // does not clear it.
            f.Comment = Comment;
        }
        // Replaces only the TTestRecordFields part of the object, all of its fields at once.
        static_cast<TTestRecordFields&>(*this) = f;
        SetFlags(flags);
        // The comment buffer is replaced, which counts as a change.
        if (withComment) SetModified(true);
    });
}

void TVEPERGTESTCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    StreamWriteText(stream, Description);
    StreamWriteText(stream, StimulatorModule);
    StreamWriteText(stream, MethodModule);
    // The virtual step count is written rather than StoredSteps, so a derived model can write the
    // length of its own list.
    StreamWriteInteger(stream, StepCount());
    // Unlike the step count, the channel count is written from the stored field, not from a
    // virtual count.
    StreamWriteInteger(stream, ChannelCount);
    StreamWriteReal(stream, TestDate);
    StreamWriteInteger(stream, PackAdaptationTime(AdaptationTime));
    StreamWriteInteger(stream, StepSequencer);
    StreamWriteInteger(stream, StepPercent);
    // Written at the position where reading took the flags.
    StreamWriteInteger(stream, FlagWord());
    StreamWriteInteger(stream, DisplayMode);
    WriteZeros(stream, 2);
    StreamWriteInteger(stream, OptionCode);
    WriteZeros(stream, 1);
    StreamWriteInteger(stream, OSPupilSize);
    StreamWriteInteger(stream, ODPupilSize);
    WriteZeros(stream, 2);
    StreamWriteInteger(stream, SeparateMode);
    StreamWriteInteger(stream, OverlayMode);
    WriteZeros(stream, 2);
    StreamWriteInteger(stream, MarkerShape);
    StreamWriteInteger(stream, CurrentStep);
    WriteZeros(stream, 2);
    StreamWriteInteger(stream, CurrentChannel);
    StreamWriteInteger(stream, TableSortOrder);
    StreamWriteText(stream, AnalysisSettings);
    StreamWriteInteger(stream, ExportFlags);
    StreamWriteText(stream, ExportFileName);
    StreamWriteText(stream, PrintSettings);
    StreamWriteText(stream, ExportSettings);
    StreamWriteInteger(stream, OptionWord);
    StreamWriteInteger(stream, AnalysisValue);
    WriteReserved(stream, TestReserved);
    // Without the comment-valid flag a length of 0 is written, and reading that record then keeps
    // whatever buffer is in memory; with the flag the whole buffer is written, including any bytes
    // after its first zero.
    const int32_t commentLength = GetFlag(tfCommentValid) ? static_cast<int32_t>(Comment.size()) : 0;
    StreamWriteInteger(stream, commentLength);
    // The data follows only for a positive length; a valid but empty buffer writes the length
    // alone.
    if (commentLength > 0) StreamWriteData(stream, Comment.constData(), commentLength);
}

// ---------------------------------------------------------------- TVEPERGSTEPCLASS

TVEPERGSTEPCLASS::TVEPERGSTEPCLASS(intptr_t owner) : TTESTMODELRECORD(kType, kVersion, owner) { ResultsPerRun = 1; }

void TVEPERGSTEPCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TStepRecordFields f;
        f.Description = stream.ReadText();
        f.StoredChannels = stream.ReadInteger();
        f.AdaptationTime = UnpackAdaptationTime(stream.ReadInteger());
        f.ResultDelay = stream.ReadInteger();
        f.StimulusSettings = stream.ReadText();
        f.AcquisitionSettings = stream.ReadText();
        const int32_t flags = stream.ReadInteger();
        f.SamplePeriod = stream.ReadInteger();
        f.PointsPerTrial = stream.ReadInteger();
        f.PreTriggerPoints = stream.ReadInteger();
        // The x-axis values are taken as stored, not recomputed through UpdateTiming.
        f.XDuration = stream.ReadReal();
        f.XStart = stream.ReadReal();
        f.XZero = stream.ReadReal();
        f.XTicks = stream.ReadReal();
        f.AcquisitionFlags = stream.ReadInteger();
        f.PreTriggerTime = stream.ReadInteger();
        f.PostTriggerTime = stream.ReadInteger();
        f.TrialsPerResult = stream.ReadInteger();
        f.ResultsPerRun = stream.ReadInteger();
        f.AutoZeroStart = stream.ReadInteger();
        f.AutoZeroRange = stream.ReadInteger();
        f.PrintStart = stream.ReadInteger();
        f.PrintRange = stream.ReadInteger();
        f.StoredMarkers = stream.ReadInteger();
        f.StimulusPeriod = stream.ReadInteger();
        f.DisplayText = stream.ReadText();
        f.FirstRunTime = stream.ReadReal();
        ReadReserved(stream, f.StepReserved);
        // Checked before the copy below: points per trial must lie within 0 to kMaxSweepPoints,
        // and the sample period must not be negative. A period of 0 is in range here, though
        // GetSampleFrequency then falls back to 1000 Hz and UpdateTiming throws for it.
        CheckStoredRange(f.PointsPerTrial, 0, kMaxSweepPoints, "Points per trial", RecordType());
        CheckStoredRange(f.SamplePeriod, 0, INT32_MAX, "Sample period", RecordType());
        static_cast<TStepRecordFields&>(*this) = f;
        SetFlags(flags);
    });
}

void TVEPERGSTEPCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    StreamWriteText(stream, Description);
    // The counts of the working lists go where reading took StoredChannels and, further down,
    // StoredMarkers.
    StreamWriteInteger(stream, ChannelCount());
    StreamWriteInteger(stream, PackAdaptationTime(AdaptationTime));
    StreamWriteInteger(stream, ResultDelay);
    StreamWriteText(stream, StimulusSettings);
    StreamWriteText(stream, AcquisitionSettings);
    StreamWriteInteger(stream, FlagWord());
    StreamWriteInteger(stream, SamplePeriod);
    StreamWriteInteger(stream, PointsPerTrial);
    StreamWriteInteger(stream, PreTriggerPoints);
    StreamWriteReal(stream, XDuration);
    StreamWriteReal(stream, XStart);
    StreamWriteReal(stream, XZero);
    StreamWriteReal(stream, XTicks);
    StreamWriteInteger(stream, AcquisitionFlags);
    StreamWriteInteger(stream, PreTriggerTime);
    StreamWriteInteger(stream, PostTriggerTime);
    StreamWriteInteger(stream, TrialsPerResult);
    StreamWriteInteger(stream, ResultsPerRun);
    StreamWriteInteger(stream, AutoZeroStart);
    StreamWriteInteger(stream, AutoZeroRange);
    StreamWriteInteger(stream, PrintStart);
    StreamWriteInteger(stream, PrintRange);
    StreamWriteInteger(stream, MarkerCount());
    StreamWriteInteger(stream, StimulusPeriod);
    StreamWriteText(stream, DisplayText);
    StreamWriteReal(stream, FirstRunTime);
    WriteReserved(stream, StepReserved);
}

// ---------------------------------------------------------------- TVEPERGCHANCLASS

TVEPERGCHANCLASS::TVEPERGCHANCLASS(intptr_t owner) : TTESTMODELRECORD(kType, kVersion, owner) {}

void TVEPERGCHANCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TChanRecordFields f;
        f.Description = stream.ReadText();
        f.AmplifierSettings = stream.ReadText();
        f.YScaling = stream.ReadReal();
        const int32_t flags = stream.ReadInteger();
        f.TrialScale = stream.ReadInteger();
        f.Eye = stream.ReadInteger();
        f.YStart = stream.ReadReal();
        f.YZero = stream.ReadReal();
        f.YTicks = stream.ReadReal();
        f.VirtualWord = stream.ReadInteger();
        f.StoredResults = stream.ReadInteger();
        f.ElectrodeType = stream.ReadInteger();
        f.CurrentResult = stream.ReadInteger();
        ReadReserved(stream, f.ChanReserved);
        static_cast<TChanRecordFields&>(*this) = f;
        SetFlags(flags);
    });
}

void TVEPERGCHANCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    StreamWriteText(stream, Description);
    StreamWriteText(stream, AmplifierSettings);
    StreamWriteReal(stream, YScaling);
    StreamWriteInteger(stream, FlagWord());
    StreamWriteInteger(stream, TrialScale);
    StreamWriteInteger(stream, Eye);
    StreamWriteReal(stream, YStart);
    StreamWriteReal(stream, YZero);
    StreamWriteReal(stream, YTicks);
    StreamWriteInteger(stream, VirtualWord);
    // ResultCount is virtual, so a working channel writes how many results it holds in place of
    // StoredResults.
    StreamWriteInteger(stream, ResultCount());
    StreamWriteInteger(stream, ElectrodeType);
    StreamWriteInteger(stream, CurrentResult);
    WriteReserved(stream, ChanReserved);
}

// ---------------------------------------------------------------- TVEPERGMARKCLASS

TVEPERGMARKCLASS::TVEPERGMARKCLASS(intptr_t owner) : TTESTMODELRECORD(kType, kVersion, owner) {}

void TVEPERGMARKCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TMarkRecordFields f;
        f.Name = stream.ReadText();
        f.SearchStart = stream.ReadInteger();
        f.SearchRange = stream.ReadInteger();
        f.MarkerType = stream.ReadInteger();
        const int32_t flags = stream.ReadInteger();
        f.AmplitudeRelativeTo = stream.ReadText();
        f.PeriodRelativeTo = stream.ReadText();
        f.ChannelMask = stream.ReadInteger();
        f.AverageOver = stream.ReadInteger();
        ReadReserved(stream, f.MarkReserved);
        static_cast<TMarkRecordFields&>(*this) = f;
        // The normals-found bit is dropped here and again on write, so a file never sets it and it
        // is never stored.
        SetFlags(flags & ~mfNormalsFound);
    });
}

void TVEPERGMARKCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    StreamWriteText(stream, Name);
    StreamWriteInteger(stream, SearchStart);
    StreamWriteInteger(stream, SearchRange);
    StreamWriteInteger(stream, MarkerType);
    StreamWriteInteger(stream, FlagWord() & ~mfNormalsFound);
    StreamWriteText(stream, AmplitudeRelativeTo);
    StreamWriteText(stream, PeriodRelativeTo);
    StreamWriteInteger(stream, ChannelMask);
    StreamWriteInteger(stream, AverageOver);
    WriteReserved(stream, MarkReserved);
}
