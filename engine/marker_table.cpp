// The marker table beside the graph: the marker cells of the shown results
// of a step, or of every step, under a header row.
#include "core/cells.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/cell_table.h"

#include <QHeaderView>

// Only enabled channels are searched. A result is taken when its flag 1 is set and, unless
// OverlayMode is 1, it is the channel's current result. tfCurrentMarkersOnly also limits the list
// to current results. An unknown step gives an empty list.
std::vector<const TCELLS*> TTESTCLASS::ShownMarkerTables(int32_t step) const {
    std::vector<const TCELLS*> tables;
    const TSTEPCLASS* s = GetStep(step);
    if (!s) return tables;
    for (const auto& channel : s->Channels()) {
        if (channel->GetFlag(cfDisabled)) continue;
        for (const auto& result : channel->Results()) {
            const bool current = result->Index == channel->CurrentResult;
            if (OverlayMode != 1 && !current) continue;
            if (!result->GetFlag(1) || (GetFlag(tfCurrentMarkersOnly) && !current)) continue;
            tables.push_back(&result->MarkerTable());
        }
    }
    return tables;
}

QString TTESTCLASS::MissingLimitsNote(int32_t step, bool all) const {
    // The markers listed in the table without limits, by what their stored
    // normals lack, in the order of their steps and definitions.
    QStringList lacks;
    QList<QStringList> names;
    for (const auto& s : steps_) {
        if (!((all || s->Index == step) && !s->GetFlag(sfDisplayDisabled) && s->HasResults())) continue;
        const std::vector<const TCELLS*> tables = ShownMarkerTables(s->Index);
        for (const auto& marker : s->Markers()) {
            // A marker whose normals were found, or that has no recorded lack, adds nothing to the
            // note.
            if (marker->GetFlag(mfNormalsFound) || marker->NormalsLack.isEmpty()) continue;
            bool listed = false;
            // A marker counts as listed when any row of any shown table has its name in column 0,
            // ignoring case. The inner loops stop at the first match.
            for (const TCELLS* cells : tables)
                for (int r = 0; r < cells->RowCount() && !listed; ++r)
                    listed = cells->GetCell(0, r).compare(marker->Name, Qt::CaseInsensitive) == 0;
            if (!listed) continue;
            // The note has one line per distinct lack text. If markers "A" and "B" both lack
            // "age", the line is "No normal limits for A, B: age.". A repeated name is kept once,
            // in the order first seen.
            qsizetype k = lacks.indexOf(marker->NormalsLack);
            if (k < 0) {
                lacks << marker->NormalsLack;
                names << QStringList();
                k = lacks.size() - 1;
            }
            if (!names[k].contains(marker->Name)) names[k] << marker->Name;
        }
    }
    QStringList lines;
    for (qsizetype k = 0; k < lacks.size(); ++k)
        lines << QStringLiteral("No normal limits for %1: %2.").arg(names[k].join(QStringLiteral(", ")), lacks[k]);
    // The result is empty when no shown marker lacks limits.
    return lines.join(QLatin1Char('\n'));
}

void TTESTCLASS::FillMarkerTable(int32_t step, bool all) {
    if (!Table) return;
    std::vector<const TCELLS*> sources;
    for (const auto& s : steps_)
        if ((all || s->Index == step) && !s->GetFlag(sfDisplayDisabled) && s->HasResults())
            for (const TCELLS* cells : ShownMarkerTables(s->Index)) sources.push_back(cells);
    const bool normals = GetFlag(tfNormalsEnabled);
    // The note is set on every call, even when the rows are left as they are.
    const QString note = MissingLimitsNote(step, all);
    Table->SetNote(note);
    Context().View().ShowMissingLimits(Table, note);

    // The same rows from the same source rows as last time, and the table
    // still holding them: only what filling would do to the view.
    MarkerTableMemo& memo = markerTableMemo_;
    // The table is unchanged when all of these match the memo: the widget, the option code, the
    // normals flag, and (with OptionCode 0) the sort order. Each source row's texts must also
    // match in order, and the widget must still hold the rows it had after the last fill.
    auto unchanged = [&] {
        if (memo.table != Table || memo.optionCode != OptionCode || memo.normals != normals ||
            (OptionCode == 0 && memo.sortOrder != TableSortOrder))
            return false;
        std::size_t k = 0;
        for (const TCELLS* cells : sources)
            for (int r = 0; r < cells->RowCount(); ++r, ++k)
                if (k >= memo.sources.size() || cells->RowTexts(r) != memo.sources[k]) return false;
        // Fewer source rows than were recorded also counts as a change.
        if (k != memo.sources.size()) return false;
        const TCELLS& shown = Table->Cells();
        if (static_cast<std::size_t>(shown.RowCount()) != memo.rows.size()) return false;
        for (int r = 0; r < shown.RowCount(); ++r)
            if (shown.RowTexts(r) != memo.rows[r]) return false;
        return true;
    };
    if (unchanged()) {
        // Nothing is rebuilt here. The row count is applied again and, in the marker layout, the
        // header is repainted.
        Table->SetRowCount(Table->Cells().RowCount());
        if (OptionCode == 0) Table->horizontalHeader()->viewport()->update();
        return;
    }

    Table->Clear();
    // Rows follow step order, then the channel and result order given by ShownMarkerTables.
    for (const TCELLS* cells : sources) Table->AppendRows(*cells);

    static const char* const kOptionHeader[] = {"SCR", "Hz", "Amp", "Deg", "U0", "P", "T2", "P"};
    static const char* const kNormalsHeader[] = {"Name", "Eye", "SCR", "ms", "Limits", "uV", "Limits"};
    static const char* const kPlainHeader[] = {"Name", "Eye", "SCR", "ms", "uV"};
    QStringList header;
    auto take = [&header](const auto& texts) {
        for (const char* text : texts) header << QString::fromLatin1(text);
    };
    // A nonzero OptionCode uses the fixed option header and leaves the rows unsorted. Otherwise
    // the data rows are sorted before the header goes in, so the header stays on top. The 7-name
    // and 5-name headers match the columns Measure fills with normals on and off.
    if (OptionCode != 0) {
        take(kOptionHeader);
    } else {
        Table->Sort(TableSortOrder);
        if (normals)
            take(kNormalsHeader);
        else
            take(kPlainHeader);
    }
    TCELLS row;
    for (int c = 0; c < header.size(); ++c) row.SetCell(c, 0, header[c]);
    Table->InsertRows(0, row);
    Table->viewport()->update();

    // The memo records the rows after the header was inserted, so the next comparison includes the
    // header row.
    memo = MarkerTableMemo{Table, OptionCode, TableSortOrder, normals, {}, {}};
    for (const TCELLS* cells : sources)
        for (int r = 0; r < cells->RowCount(); ++r) memo.sources.push_back(cells->RowTexts(r));
    const TCELLS& shown = Table->Cells();
    for (int r = 0; r < shown.RowCount(); ++r) memo.rows.push_back(shown.RowTexts(r));
}
