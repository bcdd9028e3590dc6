// The text export: the tables of the test laid out on one sheet and written
// as a delimited text file.

#include "screens/export_form.h"

#include "core/cells.h"
#include "core/conversions.h"
#include "core/host_text.h"
#include "core/message_hook.h"
#include "core/dll_module.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "core/text_stream.h"
#include "engine/engine_context.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "screens/eog_analysis.h"
#include "touchkit/cell_table.h"
#include "touchkit/message_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <algorithm>

namespace {

// Asks the test's stimulus module for text of the given kind about the step's stimulus settings.
// Kind 1 is used for the column heading and kind 2 for each step's cell. The text is empty when
// the test has no stimulus module.
QString StimulatorText(const TTESTCLASS& test, const TSTEPCLASS& step, int32_t kind) {
    TDLLMODULE* stimulus = test.Stimulus();
    if (!stimulus) return QString();
    THostText text;
    stimulus->SpatialInfo(step.StimulusSettings, kind, text.Address());
    return text.Text();
}

}  // namespace

// Lists steps that have results and are not display-disabled, in the test's step order. With "all
// steps" off, only the current step can qualify, so the list has at most one entry.
std::vector<int32_t> TVEPExportForm::GetExportSteps() const {
    std::vector<int32_t> steps;
    for (const auto& step : test_.Steps())
        if (step->HasResults() && !step->GetFlag(sfDisplayDisabled) &&
            (AllStepsButton->GetDown() || step->Index == test_.CurrentStep))
            steps.push_back(step->Index);
    return steps;
}

// Applies the same rule to the step's channels. An index with no step gives an empty list.
std::vector<int32_t> TVEPExportForm::GetExportChannels(int32_t index) const {
    std::vector<int32_t> channels;
    if (const TSTEPCLASS* step = test_.GetStep(index))
        for (const auto& channel : step->Channels())
            if (channel->HasResults() && !channel->GetFlag(cfDisabled) &&
                (AllChannelsButton->GetDown() || channel->Index == test_.CurrentChannel))
                channels.push_back(channel->Index);
    return channels;
}

// Lists results with flag 1 set. With "all results" off, only the channel's current result can
// qualify. A missing step or channel, or a channel without results, gives an empty list.
std::vector<int32_t> TVEPExportForm::GetExportResults(int32_t index, int32_t c) const {
    std::vector<int32_t> results;
    const TSTEPCLASS* step = test_.GetStep(index);
    const TCHANCLASS* channel = step ? step->GetChannel(c) : nullptr;
    if (!channel || !channel->HasResults()) return results;
    for (const auto& result : channel->Results())
        if (result->GetFlag(1) && (AllResultsButton->GetDown() || result->Index == channel->CurrentResult))
            results.push_back(result->Index);
    return results;
}

// With titles on, the headings go across row r and data starts at r + 2, so r = 4 puts data at row
// 6. Without titles, nothing is written and data starts at r.
int TVEPExportForm::Headings(int c, int r, const QStringList& texts) {
    if (TitlesButton->GetDown())
        for (int i = 0; i < texts.size(); ++i) sheet_->SetCell(c + i, r, texts[i]);
    return TitlesButton->GetDown() ? r + 2 : r;
}

// Returns where the next table starts. Vertically that is one blank row below this table's bottom;
// side by side it is one blank column past its end. A switched-off table leaves the position
// unchanged and takes no contents row. The contents entry gives 1-based left column and first data
// row. The end values, one past the last 0-based cell, equal the 1-based last column and row. For
// example, c = 6 and span {3, 8, 12} give entry 7, 4, 8, 12 and a next column of 9.
int TVEPExportForm::ExportTable(TTouchRadio* on, const QString& title, TBuilder builder, int c, int r,
                                int& contentsRow) {
    const bool vertical = VerticalRadio->GetDown();
    if (!on->GetDown()) return vertical ? r : c;
    if (TitlesButton->GetDown()) sheet_->SetCell(c, r++, title);
    const TSpan span = (this->*builder)(c, r);
    if (ContentsRadio->GetDown()) {
        const QStringList entry{title, QString::number(c + 1), QString::number(span.first + 1),
                                QString::number(span.end), QString::number(span.bottom)};
        for (int i = 0; i < entry.size(); ++i) sheet_->SetCell(i, contentsRow, entry[i]);
        ++contentsRow;
    }
    return vertical ? span.bottom + 1 : span.end + 1;
}

void TVEPExportForm::WriteContentsHeadings() {
    const QStringList headings{QStringLiteral("Table"), QStringLiteral("Left"), QStringLiteral("Top"),
                               QStringLiteral("Right"), QStringLiteral("Bottom")};
    // The headings go on row 1, under the "Contents Table" title in row 0.
    for (int i = 0; i < headings.size(); ++i) sheet_->SetCell(i, 1, headings[i]);
}

bool TVEPExportForm::ExportText() {
    // A name without an extension is a text file's.
    QString fullName;
    if (!CheckFileName(fullName, QStringLiteral(".txt"))) return false;
    const bool titles = TitlesButton->GetDown(), vertical = VerticalRadio->GetDown();
    int c = 0, r = 0;
    // Space is kept for the contents block. Vertically with titles, the rows are: title 0,
    // headings 1, blank 2, whole-sheet entry 3, six table entries 4-9 and blank 10, so tables
    // start at row 11. Without titles, the entry is row 0 and tables take rows 1-6, so they start
    // at row 8. Side by side, the five contents columns plus a blank put tables at column 6.
    if (ContentsRadio->GetDown()) {
        if (vertical)
            r = titles ? 11 : 8;
        else
            c = 6;
    }
    int contentsRow = titles ? 4 : 1;
    // A fresh sheet per export, reset on success and on failure, so the builders always write into
    // an empty sheet.
    sheet_ = std::make_unique<TCELLS>();
    ShowProgressMessage(this, FileNameEdit->GetText(),
                        QStringLiteral("Exporting data. This may take some time, please wait..."),
                        QStringLiteral("EXPORT.ICO"));
    try {
        const struct {
            TTouchRadio* on;
            const char* title;
            TBuilder builder;
        } tables[] = {
            {headerButton, "Header Table", &TVEPExportForm::BuildHeaderTable},
            {MarkersButton, "Marker Table", &TVEPExportForm::BuildMarkerTable},
            {AnalysisRadio, "Analysis Table", &TVEPExportForm::BuildAnalysisTable},
            {SummaryButton, "Summary Table", &TVEPExportForm::BuildSummaryTable},
            {StimulusRadio, "Stimulus Table", &TVEPExportForm::BuildStimulusTable},
            {DataButton, "Data Table", &TVEPExportForm::BuildDataTable},
        };
        // Vertically each table starts at column 0 below the previous one. Otherwise it starts at
        // row 0 to the previous table's right.
        for (const auto& table : tables) {
            const int next = ExportTable(table.on, QString::fromLatin1(table.title), table.builder, c, r, contentsRow);
            if (vertical) {
                c = 0;
                r = next;
            } else {
                r = 0;
                c = next;
            }
        }
        // The "Spreadsheet" entry is written after every table, so ColCount and RowCount cover the
        // whole sheet. It reports the sheet as 1..ColCount by 1..RowCount.
        if (ContentsRadio->GetDown()) {
            const int entry = titles ? 3 : 0;
            if (titles) {
                sheet_->SetCell(0, 0, QStringLiteral("Contents Table"));
                WriteContentsHeadings();
            }
            const QStringList whole{QStringLiteral("Spreadsheet"), QStringLiteral("1"), QStringLiteral("1"),
                                    QString::number(sheet_->ColCount()),
                                    QString::number(sheet_->RowCount())};
            for (int i = 0; i < whole.size(); ++i) sheet_->SetCell(i, entry, whole[i]);
        }
        TTEXTSTREAM stream(fullName, true);  // names, dates of birth: the owner's only
        stream.Separator = Separator();
        sheet_->WriteText(stream);
        stream.Close();
    } catch (const std::exception& e) {
        sheet_.reset();
        CloseProgressMessage();
        const auto* own = dynamic_cast<const ETAMRIXERROR*>(&e);
        ShowMessageBox(QString(), own ? own->Message() : QString::fromLocal8Bit(e.what()), 48);
        return false;
    }
    sheet_.reset();
    CloseProgressMessage();
    return true;
}

// Nine fixed parameter and value rows, two columns wide, ending at f + 9. The patient fields are
// TestSubjectField indexes 0 to 2.
TVEPExportForm::TSpan TVEPExportForm::BuildHeaderTable(int c, int r) {
    const int f = Headings(c, r, {QStringLiteral("Parameter"), QStringLiteral("Value")});
    TEngineHost& host = test_.Context().Host();
    const std::pair<const char*, QString> rows[] = {
        {"Protocol", test_.Description},
        {"Test method", host.HostText(test_.MethodModule, -4)},
        {"Stimulator", host.HostText(test_.StimulatorModule, -4)},
        {"Date performed", DateToText(test_.TestDate) + QLatin1Char(' ') + TimeToText(test_.TestDate)},
        {"Steps", QString::number(test_.StepCount())},
        {"Channels", QString::number(test_.ChannelCount)},
        {"Patient", TestSubjectField(test_, 0)},
        {"Date of birth", TestSubjectField(test_, 1)},
        {"Hospital number", TestSubjectField(test_, 2)},
    };
    int row = f;
    for (const auto& [name, value] : rows) {
        sheet_->SetCell(c, row, QString::fromLatin1(name));
        sheet_->SetCell(c + 1, row++, value);
    }
    return {f, c + 2, f + 9};
}

// The headings are copied from row 0 of the screen's marker table, with none when the screen has
// no table. After RemeasureAll, for each exported step with markers, it loops over channel, then
// marker name (with "Average" last), then result. It copies every row whose first cell matches the
// name, ignoring case, with any trailing '*' removed. The width is the widest row copied. For
// example, one channel with markers P1, P2 and two results gives at most P1 r1, P1 r2, P2 r1, P2
// r2, Average r1, Average r2.
TVEPExportForm::TSpan TVEPExportForm::BuildMarkerTable(int c, int r) {
    QStringList headings;
    if (screen_.table)
        for (int i = 0; i < screen_.table->Cells().ColCount(); ++i) headings << screen_.table->GetCell(i, 0);
    const int f = Headings(c, r, headings);
    test_.RemeasureAll();
    int row = f, widest = 0;
    for (int32_t s : GetExportSteps()) {
        const TSTEPCLASS* step = test_.GetStep(s);
        const int32_t m = step->MarkerCount();
        if (m <= 0) continue;
        QStringList names;
        for (int32_t i = 0; i < m; ++i) names << step->GetMarker(i)->Name;
        names << QStringLiteral("Average");
        for (int32_t ch : GetExportChannels(s)) {
            const TCHANCLASS* channel = step->GetChannel(ch);
            for (const QString& name : names)
                for (int32_t ri : GetExportResults(s, ch)) {
                    const TCELLS& table = channel->Results().At(ri)->MarkerTable();
                    for (int tr = 0; tr < table.RowCount(); ++tr) {
                        if (table.GetCell(0, tr).compare(name, Qt::CaseInsensitive) != 0) continue;
                        const int cells = table.ColCount();
                        for (int k = 0; k < cells; ++k) {
                            QString text = table.GetCell(k, tr);
                            if (text.endsWith(QLatin1Char('*'))) text.chop(1);
                            sheet_->SetCell(c + k, row, text);
                        }
                        widest = std::max(widest, cells);
                        ++row;
                    }
                }
        }
    }
    return {f, c + widest, row};
}

// Uses the EOG report table for both eyes. Its row 0 becomes the headings, and its data row tr
// goes to sheet row f + tr - 1. With a four-row table, data fills f..f+2, the note goes at f+3,
// and the bottom is f+4.
TVEPExportForm::TSpan TVEPExportForm::BuildAnalysisTable(int c, int r) {
    TCELLS table;
    EogReportTable(test_, table, true, true);
    QStringList headings;
    for (int i = 0; i < table.ColCount(); ++i) headings << table.GetCell(i, 0);
    const int f = Headings(c, r, headings);
    for (int tr = 1; tr < table.RowCount(); ++tr)
        for (int k = 0; k < table.ColCount(); ++k) sheet_->SetCell(c + k, f + tr - 1, table.GetCell(k, tr));
    // The line under the table: from when its times count.
    const int note = f + table.RowCount() - 1;
    sheet_->SetCell(c, note, EogTimesNote());
    return {f, c + table.ColCount(), note + 1};
}

// Only channel 0 of each exported step is used. With "all results" on, every one of its results is
// listed without the flag 1 check. Otherwise only the current result is listed, and only when it
// is in range. Step and result numbers are written 1-based.
TVEPExportForm::TSpan TVEPExportForm::BuildSummaryTable(int c, int r) {
    const int f = Headings(c, r,
                           {QStringLiteral("Step"), QStringLiteral("Result"), QStringLiteral("Eye"),
                            QStringLiteral("Trials"), QStringLiteral("Rejects"), QStringLiteral("Comment")});
    const TTestMethodState& state = test_.Context().State();
    int row = f;
    for (int32_t s : GetExportSteps()) {
        const TCHANCLASS* channel = test_.GetStep(s)->GetChannel(0);
        if (!channel) continue;
        std::vector<int32_t> results;
        if (AllResultsButton->GetDown()) {
            for (int32_t i = 0; i < channel->ResultCount(); ++i) results.push_back(i);
        } else if (channel->CurrentResult >= 0 && channel->CurrentResult < channel->ResultCount()) {
            results.push_back(channel->CurrentResult);
        }
        for (int32_t i : results) {
            const TRESULTCLASS* result = channel->Results().At(i);
            const QStringList cells{QString::number(s + 1),
                                    QString::number(i + 1),
                                    state.EyeName(result->Eye),
                                    QString::number(result->TrialsInResult),
                                    QString::number(result->TrialsRejected),
                                    result->Description};
            for (int k = 0; k < cells.size(); ++k) sheet_->SetCell(c + k, row, cells[k]);
            ++row;
        }
    }
    return {f, c + 6, row};
}

// With no exported steps, the span is empty at r and three columns wide, and no headings are
// written. The third heading comes from the first exported step.
TVEPExportForm::TSpan TVEPExportForm::BuildStimulusTable(int c, int r) {
    const std::vector<int32_t> steps = GetExportSteps();
    if (steps.empty()) return {r, c + 3, r};
    const int f = Headings(c, r,
                           {QStringLiteral("Step"), QStringLiteral("Description"),
                            StimulatorText(test_, *test_.GetStep(steps.front()), 1)});
    int row = f;
    for (int32_t s : steps) {
        const TSTEPCLASS* step = test_.GetStep(s);
        sheet_->SetCell(c, row, QString::number(s + 1));
        sheet_->SetCell(c + 1, row, step->Description);
        sheet_->SetCell(c + 2, row++, StimulatorText(test_, *step, 2));
    }
    return {f, c + 3, row};
}

// Titles take two rows, r and r + 1, and data starts at f. With contents on, a six-column block at
// c gets one row per exported result, and data columns start at c + 6. Each step writes a time
// column and then its channels' columns. The bottom is the longest column or the end of the
// contents block, whichever is lower.
TVEPExportForm::TSpan TVEPExportForm::BuildDataTable(int c, int r) {
    const bool titles = TitlesButton->GetDown();
    const int f = titles ? r + 2 : r;
    withContents_ = DataContentsRadio->GetDown();
    int x = c, bottom = f;
    if (withContents_) {
        Headings(c, r,
                 {QStringLiteral("Step"), QStringLiteral("Column"), QStringLiteral("Chan"), QStringLiteral("Result"),
                  QStringLiteral("Column"), QStringLiteral("Trials")});
        contentsColumn_ = c;
        contentsNextRow_ = f;
        x = c + 6;
    }
    for (int32_t s : GetExportSteps()) {
        WriteTimeColumn(s, x, r, f, bottom);
        for (int32_t ch : GetExportChannels(s)) WriteChannelColumns(s, ch, x, r, f, bottom);
    }
    if (withContents_) bottom = std::max(bottom, contentsNextRow_);
    return {f, x, bottom};
}

// Sample i is written at (i - p) * period / 1000. For example, with p = 50 and period = 500, i = 0
// gives -25 and i = 50 gives 0.
void TVEPExportForm::WriteTimeColumn(int32_t s, int& x, int r, int first, int& bottom) {
    const TSTEPCLASS* step = test_.GetStep(s);
    if (TitlesButton->GetDown()) {
        sheet_->SetCell(x, r, QStringLiteral("Step %1").arg(s + 1));
        sheet_->SetCell(x, r + 1, QStringLiteral("Time (ms)"));
    }
    const int32_t p = GetPreTriggerPoints(*step);
    const double period = step->SamplePeriod;
    for (int32_t i = 0; i < step->PointsPerTrial; ++i)
        sheet_->SetCell(x, first + i, FormatGeneral((i - p) * period / 1000.0));
    bottom = std::max(bottom, first + step->PointsPerTrial);
    ++x;
}

// Result and trial columns are written only when their switch is both down and enabled. Each
// exported result writes a contents row, then its result column, then one column per trial. In the
// contents row, x + 1 is the result column's 1-based number. Zeros mark columns that were not
// written.
void TVEPExportForm::WriteChannelColumns(int32_t s, int32_t ch, int& x, int r, int first, int& bottom) {
    const TCHANCLASS* channel = test_.GetStep(s)->GetChannel(ch);
    const bool titles = TitlesButton->GetDown();
    const bool resultColumns = ResultsColumnRadio->GetDown() && ResultsColumnRadio->GetEnabled();
    const bool trialColumns = TrialsColumnRadio->GetDown() && TrialsColumnRadio->GetEnabled();
    // The column just before the channel's first: the step's time column for
    // its first channel, the previous channel's last column otherwise.
    const int before = x;
    bool firstResult = true;
    for (int32_t ri : GetExportResults(s, ch)) {
        const TRESULTCLASS* result = channel->Results().At(ri);
        if (withContents_) {
            const QStringList cells{QString::number(s + 1),
                                    QString::number(before),
                                    QString::number(ch + 1),
                                    resultColumns ? QString::number(ri + 1) : QStringLiteral("0"),
                                    resultColumns ? QString::number(x + 1) : QStringLiteral("0"),
                                    trialColumns ? QString::number(result->TrialCount()) : QStringLiteral("0")};
            for (int k = 0; k < cells.size(); ++k) sheet_->SetCell(contentsColumn_ + k, contentsNextRow_, cells[k]);
            ++contentsNextRow_;
        }
        if (resultColumns) {
            if (titles) {
                // "Chan n" heads only the channel's first result column, while every result column
                // gets "Result (nV)" on the second row. firstResult turns false after the first
                // result even when result columns are off.
                if (firstResult) sheet_->SetCell(x, r, QStringLiteral("Chan %1").arg(ch + 1));
                sheet_->SetCell(x, r + 1, QStringLiteral("Result (nV)"));
            }
            const TVEPERGDATACLASS& data = result->GetData();
            for (int32_t j = 0; j < data.Points(); ++j)
                sheet_->SetCell(x, first + j, QString::number(int64_t{data.Samples()[j]} - result->YOffset));
            bottom = std::max(bottom, first + data.Points());
            ++x;
        }
        if (trialColumns) {
            for (int32_t t = 0; t < result->TrialCount(); ++t) {
                const TTRIALCLASS* trial = result->Trials().At(t);
                // Null trials are skipped and take no column, so there can be fewer trial columns
                // than the trial count in the contents row.
                if (!trial) continue;
                if (titles) sheet_->SetCell(x, r + 1, QStringLiteral("Trial (nV)"));
                const TVEPERGDATACLASS& data = trial->GetData();
                for (int32_t j = 0; j < data.Points(); ++j)
                    sheet_->SetCell(x, first + j, QString::number(int64_t{data.Samples()[j]} - trial->YOffset));
                bottom = std::max(bottom, first + data.Points());
                ++x;
            }
        }
        firstResult = false;
    }
}
