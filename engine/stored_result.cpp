/*
 * Reads and writes the RESULT and LABEL records. Both readers run inside ReadGuarded: the trial
 * part, every field and the marker table go into locals first and are committed together at the
 * end. A stream that raises, or a count that fails its range check, therefore leaves the object as
 * it was. The writers emit the same fields in the same order after the TRECORDCLASS header, with
 * reserved integers written back as read.
 */
#include "engine/stored_result.h"

#include "core/cells.h"
#include "core/record_stream.h"

// ---------------------------------------------------------------- TVEPERGRESULTCLASS

TVEPERGRESULTCLASS::TVEPERGRESULTCLASS(int32_t points, int32_t pointSize, intptr_t owner)
    : TVEPERGTRIALCLASS(kType, kVersion, points, pointSize, owner), cells_(std::make_unique<TCELLS>()) {}

TVEPERGRESULTCLASS::~TVEPERGRESULTCLASS() = default;

void TVEPERGRESULTCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TrialBody trial = ReadTrialBody(stream);
        TResultRecordFields f;
        f.StoredTrials = stream.ReadInteger();
        f.StoredLabels = stream.ReadInteger();
        f.StimulusSettings = stream.ReadText();
        f.AcquisitionSettings = stream.ReadText();
        f.AmplifierSettings = stream.ReadText();
        f.Description = stream.ReadText();
        f.Colour = stream.ReadInteger();
        f.Eye = stream.ReadInteger();
        f.Combined = stream.ReadInteger();
        f.TrialsInResult = stream.ReadInteger();
        f.TrialsRejected = stream.ReadInteger();
        // The flag word stored after the trials rejected replaces the copy read with the trial
        // part; only this one is committed.
        trial.flags = stream.ReadInteger();
        // One integer whose value is dropped; the writer puts 0 there.
        SkipIntegers(stream, 1);
        const int32_t columns = stream.ReadInteger();
        const int32_t rows = stream.ReadInteger();
        f.MarkerAverage = stream.ReadInteger();
        f.MarkerDeviation = stream.ReadInteger();
        ReadReserved(stream, f.ResultReserved);
        // Checked after all fixed fields and before any cell, so a bad count raises before the
        // table loop would run up to 1000 * 8 text reads.
        CheckStoredRange(columns, 0, kMaxMarkerTableColumns, "Marker table column count", RecordType());
        CheckStoredRange(rows, 0, kMaxMarkerTableRows, "Marker table row count", RecordType());
        auto cells = std::make_unique<TCELLS>();
        // Cells are stored row by row, each row column by column; the writer uses the same order.
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column) cells->SetCell(column, row, stream.ReadText());
        CommitTrialBody(trial);
        // The slicing assignment copies only the result fields, leaving the trial and record bases
        // as CommitTrialBody set them.
        static_cast<TResultRecordFields&>(*this) = f;
        cells_ = std::move(cells);
    });
}

void TVEPERGRESULTCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    WriteTrialBody(stream);
    StreamWriteInteger(stream, StoredTrials);
    // The label count comes from LabelCount(), which working results may override to count their
    // list, so the value written can differ from StoredLabels.
    StreamWriteInteger(stream, LabelCount());
    StreamWriteText(stream, StimulusSettings);
    StreamWriteText(stream, AcquisitionSettings);
    StreamWriteText(stream, AmplifierSettings);
    StreamWriteText(stream, Description);
    StreamWriteInteger(stream, Colour);
    StreamWriteInteger(stream, Eye);
    StreamWriteInteger(stream, Combined);
    StreamWriteInteger(stream, TrialsInResult);
    StreamWriteInteger(stream, TrialsRejected);
    StreamWriteInteger(stream, FlagWord());
    WriteZeros(stream, 1);
    const int columns = cells_->ColCount();
    const int rows = cells_->RowCount();
    StreamWriteInteger(stream, columns);
    StreamWriteInteger(stream, rows);
    StreamWriteInteger(stream, MarkerAverage);
    StreamWriteInteger(stream, MarkerDeviation);
    WriteReserved(stream, ResultReserved);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) StreamWriteText(stream, cells_->GetCell(column, row));
}

// ---------------------------------------------------------------- TVEPERGLABELCLASS

TVEPERGLABELCLASS::TVEPERGLABELCLASS(intptr_t owner) : TTESTMODELRECORD(kType, kVersion, owner) {}

void TVEPERGLABELCLASS::ReadFromStream(TRECORDSTREAM& stream, int mode) {
    ReadGuarded(stream, mode, [&] {
        TLabelRecordFields f;
        f.PlacedTime = stream.ReadInteger();
        f.PlacedValue = stream.ReadInteger();
        f.XValue = stream.ReadInteger();
        f.YValue = stream.ReadInteger();
        // SetFlags after the fields takes the whole word without marking anything.
        const int32_t flags = stream.ReadInteger();
        ReadReserved(stream, f.LabelReserved);
        static_cast<TLabelRecordFields&>(*this) = f;
        SetFlags(flags);
    });
}

void TVEPERGLABELCLASS::WriteToStream(TRECORDSTREAM& stream, int mode) {
    TRECORDCLASS::WriteToStream(stream, mode);
    StreamWriteInteger(stream, PlacedTime);
    StreamWriteInteger(stream, PlacedValue);
    StreamWriteInteger(stream, XValue);
    StreamWriteInteger(stream, YValue);
    StreamWriteInteger(stream, FlagWord());
    WriteReserved(stream, LabelReserved);
}
