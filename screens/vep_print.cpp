// The test report's page: the blocks of the current page drawn from the
// working test model.

#include "screens/print_form.h"

#include "core/cells.h"
#include "core/module_list.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "engine/engine_context.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "screens/eog_analysis.h"
#include "screens/eog_chart.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <map>

namespace {

const QString kArial = QStringLiteral("arial");
// 12632256 is 0xC0C0C0, the same in either byte order.
constexpr uint32_t kLightGrey = 12632256;

uint32_t ButtonFace() {
    const QColor c = QApplication::palette().color(QPalette::Button);
    // Red goes in the low byte and blue in bits 16 to 23.
    return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// Sets the defaults every cell of a report table starts from: 6-point arial, colour 0, white
// background, plain style and the caller's alignment.
void SetupTable(TCELLS& cells, int32_t alignment) {
    cells.Defaults.FontName = kArial;
    cells.Defaults.FontSize = 6;
    cells.Defaults.Color = 0;
    cells.Defaults.Alignment = alignment;
    cells.Defaults.Background = 0xFFFFFF;
    cells.Defaults.Style = 0;
}

// Writes row 0 in style 1 with the given background; data rows then go below it at RowCount.
void HeaderRow(TCELLS& cells, const QStringList& texts, uint32_t background) {
    for (int c = 0; c < texts.size(); ++c) {
        cells.SetCell(c, 0, texts[c]);
        TCELLATTRIBUTES* a = cells.GetCellAttributes(c, 0);
        a->Style = 1;
        a->Background = background;
    }
}

// Rows (name, value, units) of report groups of four lines; their indexes
// in the table.
std::vector<int> AddParameterRows(TCELLS& table, const QStringList* excluded, const TMODULELIST& groups) {
    std::vector<int> rows;
    // Fewer than four lines hold no group, and a trailing partial group is dropped: 9 lines give
    // only the groups at 0 and 4.
    if (groups.Count() <= 3) return rows;
    for (int g = 0; g + 3 < groups.Count(); g += 4) {
        const QString name = groups.GetLine(g);
        if (excluded && excluded->contains(name)) continue;
        const int row = table.RowCount();
        table.SetCell(0, row, name);
        table.SetCell(1, row, groups.GetLine(g + 1));
        table.SetCell(2, row, groups.GetLine(g + 2));
        // The group's fourth line sets the style only when no exclusion list is given; excluded
        // names get no row at all.
        if (!excluded) {
            const int style = ParseFontStyle(groups.GetLine(g + 3));
            for (int c = 0; c < 3; ++c) table.GetCellAttributes(c, row)->Style = static_cast<uint8_t>(style);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// Substrings are matched, so Bold Italic sets both bits; any other text gives 0.
int ParseFontStyle(const QString& text) {
    int style = 0;
    if (text.contains(QLatin1String("Bold"))) style |= kFontBold;
    if (text.contains(QLatin1String("Italic"))) style |= kFontItalic;
    if (text.contains(QLatin1String("Underline"))) style |= kFontUnderline;
    return style;
}

TVEPPRINT::TVEPPRINT(TVEPPrintForm& form, TTESTCLASS& test, const TTestScreenParts& screen)
    : TTAMRIXPRINT(&form), form_(form), test_(test), screen_(screen) {}

void TVEPPRINT::SetOrientation(int index) {
    TTAMRIXPRINT::SetOrientation(index);
    // The radios follow the index: 1 puts landscape down, 0 puts portrait down, any other leaves
    // both up.
    form_.landscapeRadio->SetDown(index == 1);
    form_.PortraitRadio->SetDown(index == 0);
}

void TVEPPRINT::FindPrintableSteps() {
    // A step prints when it has results, its display is not disabled and it has an enabled
    // channel: any channel when DisplayMode is nonzero, the current channel when it is 0.
    PrintableSteps.clear();
    for (const auto& step : test_.Steps()) {
        if (!step->HasResults() || step->GetFlag(sfDisplayDisabled)) continue;
        bool channel = false;
        if (test_.DisplayMode != 0) {
            for (const auto& c : step->Channels()) channel = channel || !c->GetFlag(cfDisabled);
        } else if (const TCHANCLASS* c = step->GetChannel(test_.CurrentChannel)) {
            channel = !c->GetFlag(cfDisabled);
        }
        // Steps are kept by their Index, which the later blocks pass to GetStep.
        if (channel) PrintableSteps.push_back(step->Index);
    }
}

void TVEPPRINT::RenderPage() {
    const TTestMethodState& state = test_.Context().State();
    // The header is set before the base page is drawn; without a canvas nothing more is drawn.
    SetHeader(TestHeaderSource(test_), test_.Description, test_.TestDate,
              state.TransferRecord.GetString(TTESTRECORD::Technician), test_.GetPupilSize(0), test_.GetPupilSize(1));
    TTAMRIXPRINT::RenderPage();
    if (!canvas_) return;

    FindPrintableSteps();
    // Block choices exist for two pages, so every page after the first uses those of the second.
    const int p = std::clamp(CurrentPage(), 0, 1);
    const bool eog = IsEogKind(test_);
    // An EOG test always prints all steps; otherwise the all-steps radio must be down and enabled.
    const bool all = eog || (form_.AllStepsRadio->GetDown() && form_.AllStepsRadio->GetEnabled());
    const bool stepsOverlay = test_.OverlayMode == 3;
    const int32_t s = test_.CurrentStep;
    PageRect r = ContentRect();
    int32_t y = r.top;
    // Each block starts at y and returns its bottom; the page ends as soon as y reaches the bottom
    // of the content rectangle.
    auto full = [&] { return y >= r.bottom; };

    // Notes.
    const QString comment = TestComment(test_);
    if (form_.PageBlock(TVEPPrintForm::kNotes, p) && test_.GetFlag(tfCommentValid) && !comment.isEmpty()) {
        r.top = y;
        y = DrawParagraph(r, comment);
        if (full()) return;
    }
    // Step title.
    if (!all && !stepsOverlay) {
        SetFont(kArial, 12, kFontBold, Qt::black);
        // Three points at the page resolution: at 600 dots per inch, 3 * 600 / 72 = 25.
        y += MulDiv(3, resolution_, 72);
        const TSTEPCLASS* step = test_.GetStep(s);
        PageRect t{r.left, y, r.right, r.bottom};
        const QSize size = DrawText(t, 0, QStringLiteral("Step %1: %2").arg(s + 1).arg(step ? step->Description : QString()));
        y += size.height();
        if (full()) return;
    }
    // Parameters.
    if (form_.PageBlock(TVEPPrintForm::kParameters, p)) {
        r.top = y;
        // All steps, or steps overlay mode 3, print the table of differing values; otherwise only
        // the current step's table prints.
        y = all || stepsOverlay ? PrintAllStepParameters(r) : PrintStepParameters(r, s, nullptr);
        if (full()) return;
    }
    // Result summary.
    if (form_.PageBlock(TVEPPrintForm::kResultSummary, p)) {
        r.top = y;
        y = PrintResultSummary(r, s, all || stepsOverlay);
        if (full()) return;
    }
    const bool markers = form_.PageBlock(TVEPPrintForm::kMarkerTable, p);
    const bool graphs = form_.PageBlock(TVEPPrintForm::kGraphs, p);
    const bool analysis = eog && form_.PageBlock(TVEPPrintForm::kAnalysisTable, p);
    // The analysis table of an EOG page prints also when it is the only
    // block chosen.
    if (!markers && !graphs && !analysis) return;
    // Marker table, graphs and analysis go to the EOG layout or the VEP one.
    if (eog)
        RenderEogBlocks(r, y, s, markers, analysis, graphs);
    else
        RenderVepGraphs(r, y, s, all || stepsOverlay, markers, graphs);
}

void TVEPPRINT::RenderVepGraphs(PageRect& r, int32_t& y, int32_t s, bool all, bool markers, bool graphs) {
    TGraph& graph = *form_.PrintGraph();
    graph.SetTracePenWidth(form_.ThickenRadio->GetDown() ? 5 : 1);
    WithTestAttachedTo(test_, graph, form_.PrintTable(), screen_, [&] {
        graph.SetTracePenWidth(form_.ThickenRadio->GetDown() ? 5 : 1);
        test_.SetFlag(tfPrintStepClip, form_.ClipRegionRadio->GetDown());
        if (markers) {
            test_.FillMarkerTable(s, all);
            r.top = y;
            y = DrawHeaderTable(r, form_.PrintTable()->Cells(), true, true, false).y();
        }
        // Graphs print only when room is left, inset by 50 units at the sides and the bottom.
        if (graphs && y < r.bottom) {
            // The graphs' all-steps choice comes from the radio alone, not from the overlay mode.
            const bool allSteps = form_.AllStepsRadio->GetDown() && form_.AllStepsRadio->GetEnabled();
            PrintGraphs(PageRect{r.left + 50, y, r.right - 50, r.bottom - 50}, s, allSteps,
                        form_.MonochromeRadio->GetDown());
        }
    });
}

void TVEPPRINT::RenderEogBlocks(PageRect& r, int32_t& y, int32_t s, bool markerTable, bool analysisTable,
                                bool graphs) {
    const TSTEPCLASS* step = test_.GetStep(s);
    const TCHANCLASS* c0 = step ? step->GetChannel(0) : nullptr;
    const TCHANCLASS* c1 = step ? step->GetChannel(1) : nullptr;
    // Channel 0 is the left chart and channel 1 the right one, each only when present and enabled.
    const bool left = c0 && !c0->GetFlag(cfDisabled);
    const bool right = c1 && !c1->GetFlag(cfDisabled);
    if (markerTable) {
        WithTestAttachedTo(test_, *form_.PrintGraph(), form_.PrintTable(), screen_, [&] {
            test_.FillMarkerTable(s, true);
            r.top = y;
            y = DrawHeaderTable(r, form_.PrintTable()->Cells(), true, true, false).y();
        });
    }
    // The analysis needs a dark and a light step; a shorter test has none.
    if (test_.StepCount() < 2) return;
    if (analysisTable) {
        TCELLS table;
        EogReportTable(test_, table, left, right);
        r.top = y;
        y = DrawEogResultsTable(*this, r, table, true);
    }
    const int n = (left ? 1 : 0) + (right ? 1 : 0);
    if (graphs && y < r.bottom && n > 0) {
        // QRect's right and bottom are inclusive, hence the extra 1 off the page rectangle.
        const QRect area(QPoint(r.left + 50, y), QPoint(r.right - 50 - 1, r.bottom - 50 - 1));
        // A single chart takes the one tile there is.
        const QRect tile0 = TileRect(0, n, 0, area, true).rect;
        // With one chart both tiles are the same, so whichever side is enabled fills the area.
        const QRect tile1 = TileRect(n == 2 ? 1 : 0, n, 0, area, true).rect;
        EogPrintCharts(test_, EogReportSettings(test_), tile0, tile1, *canvas_, left, right,
                       form_.MonochromeRadio->GetDown());
    }
}

void TVEPPRINT::PrintGraphs(const PageRect& r, int32_t s, bool all, bool monochrome) {
    // Stacked display (DisplayMode 2) uses tile shape 1 without square tiles; any other mode uses
    // shape 0 with square tiles.
    const bool stack = test_.DisplayMode == 2;
    const int shape = stack ? 1 : 0;
    const bool square = !stack;
    if (!all) {
        PrintStepGraphs(r, s, monochrome, square, false, QString(), shape);
        return;
    }
    const int n = static_cast<int>(PrintableSteps.size());
    if (n == 0) return;
    // Titles are measured in 12-point bold; the font then shrinks a point at a time, down to 4,
    // until the widest title fits one tile.
    int size = 12;
    SetFont(kArial, size, kFontBold, Qt::black);
    QStringList titles;
    QString widest;
    for (int32_t index : PrintableSteps) {
        titles << QStringLiteral("%1 - %2").arg(index + 1).arg(test_.GetStep(index)->Description);
        if (TextExtent(titles.back()).width() > TextExtent(widest).width()) widest = titles.back();
    }
    const int tileWidth = TileRect(0, n, 0, r.ToQRect(), true).rect.width();
    while (TextExtent(widest).width() > tileWidth && size > 4) SetFont(kArial, --size, kFontBold, Qt::black);
    for (int k = 0; k < n; ++k) {
        const QRect tile = TileRect(k, n, 0, r.ToQRect(), true).rect;
        // The tile's inclusive corners become the exclusive right and bottom of a PageRect.
        PrintStepGraphs(PageRect{tile.left(), tile.top(), tile.right() + 1, tile.bottom() + 1}, PrintableSteps[k],
                        monochrome, square, true, titles[k], shape);
    }
}

void TVEPPRINT::PrintStepGraphs(const PageRect& r, int32_t index, bool monochrome, bool square, bool withTitle,
                                const QString& title, int shape) {
    TGraph& graph = *form_.PrintGraph();
    WithTestDrawnAs(test_, 0x400, index, [&] {
        const TSTEPCLASS* step = test_.GetStep(index);
        if (!step) return;
        step->ShowOnGraph(graph);
        int32_t top = r.top;
        if (withTitle) {
            PageRect t{r.left, r.top + 6, r.right, r.bottom};
            DrawText(t, kTextCentre, title);
            // A title takes one line of the current font above the graphs.
            top = r.top + canvas_->fontMetrics().height();
        }
        std::vector<int> channels;
        // Channels to print: every channel enabled on the graph when DisplayMode is nonzero, or
        // only the current channel, if enabled, when it is 0.
        if (test_.DisplayMode != 0) {
            for (int c = 0; c < graph.ChannelCount(); ++c)
                if (graph.GetChannelEnabled(c)) channels.push_back(c);
        } else if (const TCHANCLASS* c = step->GetChannel(test_.CurrentChannel); c && !c->GetFlag(cfDisabled)) {
            channels.push_back(c->Index);
        }
        const QRect area(QPoint(r.left, top), QPoint(r.right - 1, r.bottom - 1));
        const int m = static_cast<int>(channels.size());
        for (int k = 0; k < m; ++k) {
            // Each tile prints the graph with only its one channel enabled, laid out in tile k of
            // m.
            for (int c = 0; c < graph.ChannelCount(); ++c) graph.SetChannelEnabled(c, false);
            graph.SetChannelEnabled(channels[k], true);
            graph.Layout(TileRect(k, m, shape, area, square).rect);
            graph.SetMonochrome(monochrome);
            graph.PrintTo(canvas_, resolution_);
        }
    });
}

int32_t TVEPPRINT::PrintStepParameters(PageRect r, int32_t index, const QStringList* excluded) {
    TCELLS table;
    SetupTable(table, 36);
    HeaderRow(table, {QStringLiteral("Parameters"), QStringLiteral("Value"), QStringLiteral("Units")}, kLightGrey);
    const TSTEPCLASS* step = test_.GetStep(index);
    if (step) {
        TGraph& graph = *form_.PrintGraph();
        step->ShowOnGraph(graph);
        TMODULELIST groups;
        DescribeStepStimulus(*step, 0, groups);
        // Stimulus rows come first; the filter rows come from the first channel that is enabled on
        // the graph.
        AddParameterRows(table, excluded, groups);
        std::vector<int> filterRows;
        bool first = true;
        for (const auto& channel : step->Channels()) {
            if (channel->Index >= graph.ChannelCount() || !graph.GetChannelEnabled(channel->Index)) continue;
            TMODULELIST filters;
            DescribeChannelFilters(*channel, 0, filters);
            if (first) {
                filterRows = AddParameterRows(table, excluded, filters);
                first = false;
                continue;
            }
            // Every further channel adds its value to the rows of the first.
            int k = 0;
            // Rows are matched by order, skipping excluded names as AddParameterRows does: values
            // 1 and 5 on two channels read 1,5.
            for (int g = 0; g + 3 < filters.Count() && k < static_cast<int>(filterRows.size()); g += 4) {
                if (excluded && excluded->contains(filters.GetLine(g))) continue;
                const int row = filterRows[k++];
                table.SetCell(1, row, table.GetCell(1, row) + QStringLiteral(",") + filters.GetLine(g + 1));
            }
        }
    }
    // Returns the y below the drawn table.
    return DrawTable(r, table, false, true, true, false).y();
}

int32_t TVEPPRINT::PrintAllStepParameters(PageRect r) {
    // With no printable steps nothing is drawn and y stays at r.top.
    if (PrintableSteps.empty()) return r.top;
    struct Entry {
        QString name;
        uint32_t checksum = 0;
    };
    std::vector<Entry> names;
    std::vector<std::map<QString, std::pair<QString, uint32_t>>> values;  // per step: value, checksum
    std::map<QString, QString> units;
    for (int32_t index : PrintableSteps) {
        TMODULELIST list;
        DescribeStepStimulus(*test_.GetStep(index), 0, list);
        auto& stepValues = values.emplace_back();
        for (int g = 0; g + 3 < list.Count(); g += 4) {
            const QString name = list.GetLine(g);
            // Each name keeps the checksum of its value on the first step that has it; a name
            // repeated within one step keeps its last value.
            const uint32_t checksum = list.LineChecksum(g + 1);
            stepValues[name] = {list.GetLine(g + 1), checksum};
            units[name] = list.GetLine(g + 2);
            if (std::none_of(names.begin(), names.end(), [&](const Entry& e) { return e.name == name; }))
                names.push_back({name, checksum});
        }
    }
    QStringList selected;
    for (const Entry& e : names)
        for (const auto& stepValues : values) {
            const auto it = stepValues.find(e.name);
            // A parameter is selected when any printable step lacks it or its value's checksum
            // differs from the kept one: 40 on every step is left out, while 40 on one step and 80
            // on another is selected.
            if (it == stepValues.end() || it->second.second != e.checksum) {
                selected << e.name;
                break;
            }
        }
    TCELLS table;
    SetupTable(table, 37);
    QStringList header{QStringLiteral("Parameter")};
    for (int32_t index : PrintableSteps) header << test_.GetStep(index)->Description;
    header << QStringLiteral("Units");
    HeaderRow(table, header, kLightGrey);
    for (const QString& name : selected) {
        const int row = table.RowCount();
        table.SetCell(0, row, name);
        for (std::size_t k = 0; k < values.size(); ++k) {
            const auto it = values[k].find(name);
            // A step without the parameter shows a dash.
            table.SetCell(static_cast<int>(k) + 1, row, it == values[k].end() ? QStringLiteral("-") : it->second.first);
        }
        table.SetCell(static_cast<int>(values.size()) + 1, row, units[name]);
    }
    r.top = DrawTable(r, table, false, false, true, false).y();
    // The common parameters follow in step 0's own table, with the selected names excluded.
    return PrintStepParameters(r, 0, &selected);
}

int32_t TVEPPRINT::PrintResultSummary(PageRect r, int32_t s, bool all) {
    TCELLS table;
    SetupTable(table, 37);
    HeaderRow(table,
              {QStringLiteral("Step"), QStringLiteral("Result"), QStringLiteral("Eye"), QStringLiteral("Trials"),
               QStringLiteral("Rejects"), QStringLiteral("Comment")},
              ButtonFace());
    const TTestMethodState& state = test_.Context().State();
    for (int32_t p : PrintableSteps) {
        // A step is summarised when all steps print, in steps overlay mode 3, or when it is the
        // current step.
        if (!(all || test_.OverlayMode == 3 || p == s)) continue;
        const TCHANCLASS* channel = test_.GetStep(p)->GetChannel(0);
        if (!channel || channel->ResultCount() == 0) continue;
        int32_t first = channel->CurrentResult, last = channel->CurrentResult;
        // Overlay mode 1 lists every result of the step's first channel, and other modes only its
        // current result: 3 results give rows 1 to 3 in mode 1.
        if (test_.OverlayMode == 1) first = 0, last = channel->ResultCount() - 1;
        for (int32_t i = first; i <= last; ++i) {
            const TRESULTCLASS* result = channel->Results().At(i);
            if (!result) continue;
            const int row = table.RowCount();
            table.SetCell(0, row, QString::number(p + 1));
            table.SetCell(1, row, QString::number(i + 1));
            table.SetCell(2, row, state.EyeName(result->Eye));
            table.SetCell(3, row, QString::number(result->TrialsInResult));
            table.SetCell(4, row, QString::number(result->TrialsRejected));
            table.SetCell(5, row, result->Description);
            // The comment column overrides the table's default alignment of 37 with 36.
            table.GetCellAttributes(5, row)->Alignment = 36;
        }
    }
    // A table holding only its header row draws nothing and leaves y at r.top.
    if (table.RowCount() < 2) return r.top;
    return DrawTable(r, table, true, true, true, false).y();
}
