// The marker table beside the graph: the marker cells of the shown results
// of a step, or of every step, under a header row.
#include "core/cells.h"
#include "engine/test_model.h"
#include "touchkit/cell_table.h"

void TTESTCLASS::AppendStepTables(int32_t step) {
    const TSTEPCLASS* s = GetStep(step);
    if (!Table || !s) return;
    for (const auto& channel : s->Channels()) {
        if (channel->GetFlag(cfDisabled)) continue;
        for (const auto& result : channel->Results()) {
            const bool current = result->Index == channel->CurrentResult;
            if (OverlayMode != 1 && !current) continue;
            if (!result->GetFlag(1) || (GetFlag(tfCurrentMarkersOnly) && !current)) continue;
            Table->AppendRows(result->MarkerTable());
        }
    }
}

void TTESTCLASS::FillMarkerTable(int32_t step, bool all) {
    if (!Table) return;
    Table->Clear();
    for (const auto& s : steps_)
        if ((all || s->Index == step) && !s->GetFlag(sfDisplayDisabled) && s->HasResults()) AppendStepTables(s->Index);

    static const char* const kOptionHeader[] = {"SCR", "Hz", "Amp", "Deg", "U0", "P", "T2", "P"};
    static const char* const kNormalsHeader[] = {"Name", "Eye", "SCR", "ms", "Limits", "uV", "Limits"};
    static const char* const kPlainHeader[] = {"Name", "Eye", "SCR", "ms", "uV"};
    QStringList header;
    auto take = [&header](const auto& texts) {
        for (const char* text : texts) header << QString::fromLatin1(text);
    };
    if (OptionCode != 0) {
        take(kOptionHeader);
    } else {
        Table->Sort(TableSortOrder);
        if (GetFlag(tfNormalsEnabled))
            take(kNormalsHeader);
        else
            take(kPlainHeader);
    }
    TCELLS row;
    for (int c = 0; c < header.size(); ++c) row.SetCell(c, 0, header[c]);
    Table->InsertRows(0, row);
    Table->viewport()->update();
}
