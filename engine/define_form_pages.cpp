// The protocol editor's pages: loading a parameter table into the sheet,
// the steps and the channels or markers lists, and the rows' data.
#include "core/dll_module.h"
#include "core/module_list.h"
#include "core/tamrix_error.h"
#include "engine/console_port.h"
#include "engine/define_form.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_label.h"

#include <QGroupBox>
#include <QSlider>
#include <memory>
#include <vector>

namespace {

// The stimulus page's own rows: its folder and the button that runs the
// stimulus.
constexpr TParameterRow kStimulusTable[] = {
    {"Stimulus", 1, 0, okNone, "", "", 0, 0, 0, ""},
    {"Apply stimulus", -1, 1, okButton, "Apply", "", 0, 0, 0, ""},
};

// A marker's name in the markers list: its name, else its number.
QString MarkerListName(const TMARKCLASS& marker) {
    // An unnamed marker at index 2 shows as "3".
    return marker.Name.isEmpty() ? QString::number(marker.Index + 1) : marker.Name;
}

int32_t CategoryOf(const TOutlineCode& data) {
    // Keeps the high 16 bits of integer -1, so 0x00050001 gives 0x00050000.
    return static_cast<int32_t>(static_cast<uint32_t>(data.GetInteger(-1)) & 0xFFFF0000u);
}

}  // namespace

// ---------------------------------------------------------------- pages

void TDefineForm::LoadTable(TTouchOutline* outline, int32_t category, std::span<const TParameterRow> table, int count) {
    // Set first, even when no rows follow, because LoadMiscList and ShowMisc choose their list
    // from it.
    PageCategory = category;
    outline->Clear();
    // A page loaded with no rows is marked as such, and ShowMisc loads it again later.
    PageHasItems = count > 0;
    if (count <= 0 || !FTest) return;
    const TMODULELIST& parameters = FTest->Context().Host().MethodParameters();
    // The number of rows asked for is capped at the table's length, so asking for 24 rows of a
    // shorter table loads the whole table.
    const int last = std::min<int>(count, static_cast<int>(table.size()));
    // Node index of each entry added so far, with its identifier.
    std::vector<std::pair<int32_t, int>> added;
    // Rows are added in table order, so a parent row must come before its children to be found.
    for (int i = 0; i < last; ++i) {
        auto entry = std::make_unique<TOutlineCode>(ParameterRecord(table[static_cast<std::size_t>(i)]));
        ResolveAttributeKey(parameters, *entry);
        // Integer -1 takes the category plus 1. CategoryOf masks the low bits away, so the row
        // still reads as its page's category.
        entry->SetInteger(-1, category + 1);
        const int32_t parent = entry->GetInteger(-2);
        // If no earlier row carries the parent identifier, the row goes under node 0.
        int under = 0;
        // If two rows share an identifier, the first one added becomes the parent.
        for (const auto& [identifier, index] : added)
            if (identifier == parent) {
                under = index;
                break;
            }
        const int32_t identifier = entry->GetInteger(-3);
        const QString name = entry->GetString(-5);
        // The entry is released to the outline along with the new node.
        const int index = outline->AddChildObject(under, name, entry.release());
        // Only an index above 0 is recorded, so the children of a row that did not get one go
        // under node 0.
        if (index > 0) added.emplace_back(identifier, index);
    }
    // The first row is opened when it has children.
    if (outline->GetItemCount() >= 1 && outline->GetItem(1)->HasItems()) outline->GetItem(1)->Expand();
}

void TDefineForm::LoadGlobalPage() { LoadTable(StepOutline, pcTest, TestParameterTable(), 64); }

void TDefineForm::LoadStimulusPage() {
    // Loads the two fixed rows: the Stimulus folder and the Apply stimulus button.
    LoadTable(StepOutline, pcStimulus, kStimulusTable, 2);
    const TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    // Without a step, or if the folder was not added, no stimulus rows are listed.
    if (!step || StepOutline->GetItemCount() < 1) return;
    TMODULELIST report;
    DescribeStepStimulus(*step, 0, report);
    // DescribeStepStimulus reports four lines per parameter. The name, value and units are read;
    // the fourth line is not. Ten lines give groups 0, 1 and 2.
    for (int g = 0; g * 4 < report.Count(); ++g) {
        ROutlineCodeRecord record;
        record.Name = report.GetLine(4 * g);
        record.Value = report.GetLine(4 * g + 1);
        record.Units = report.GetLine(4 * g + 2);
        // The row shows its units through its descriptor, as value rows do.
        if (!record.Units.isEmpty())
            record.Descriptor = QStringLiteral("SRN:0:255:0:0:0:0:\"%1\"").arg(record.Units);
        record.Kind = okModuleSetting;
        record.Category = pcStimulus;
        // Identifiers count up from 0, which StepOutlineControlPush tells apart from -1.
        record.Identifier = g;
        // Each parameter is added under node 1, the Stimulus folder.
        StepOutline->AddChildObject(1, record.Name, new TOutlineCode(record));
    }
    StepOutline->GetItem(1)->Expand();
}

void TDefineForm::Changepage(TTouchButton* button) {
    int tag = -1;
    // The tag is the index of the pressed button among the six page buttons. A button not among
    // them is ignored.
    for (int t = 0; t <= 5; ++t)
        if (PageButton(t) == button) tag = t;
    if (tag < 0) return;
    // Pressing the current page's button only keeps it down; the page is not reloaded.
    if (tag == FPageTag) {
        button->SetDown(true);
        return;
    }
    FPageTag = tag;
    for (int t = 0; t <= 5; ++t) PageButton(t)->SetDown(t == tag);
    // The marker group shows only on page 5, and only when the sheet is not restricted.
    MarkGroup->setVisible(tag == 5 && StepOutline->RestrictedMode == rmNone);
    if (!FTest) return;
    const TSTEPCLASS* step = FTest->GetStep(-1);
    // BeginUpdate and EndUpdate bracket the whole reload, including the misc list.
    StepOutline->BeginUpdate();
    switch (tag) {
    case 0: LoadGlobalPage(); break;
    case 1: LoadTable(StepOutline, pcStepGeneral, StepGeneralParameterTable(), 15); break;
    case 2: LoadTable(StepOutline, pcStepAcquisition, StepAcquisitionParameterTable(), 14); break;
    case 3: LoadStimulusPage(); break;
    // Asking for 0 rows when there are no channels clears the sheet and leaves PageHasItems false.
    // The markers page does the same when the step has no markers.
    case 4: LoadTable(StepOutline, pcChannel, ChannelParameterTable(), FTest->ChannelCount > 0 ? 24 : 0); break;
    case 5:
        LoadTable(StepOutline, pcMarker, MarkerParameterTable(), step && step->MarkerCount() > 0 ? 25 : 0);
        break;
    default: break;
    }
    // Runs after the table because it reads the PageCategory just set.
    LoadMiscList();
    StepOutline->EndUpdate();
}

// ---------------------------------------------------------------- lists

void TDefineForm::LoadStepList() {
    StepsOutline->Clear();
    if (!FTest) return;
    // The rows are the step numbers counted from 1.
    for (int32_t s = 0; s < FTest->StepCount(); ++s) StepsOutline->AddChild(0, QString::number(s + 1));
    ShowStep();
}

void TDefineForm::ShowStep() {
    if (!FTest) return;
    Stepslabel->SetCaption(QStringLiteral("Step (%1/%2)").arg(FTest->CurrentStep + 1).arg(FTest->StepCount()));
    // Guarded so that a current step beyond the listed rows selects nothing.
    if (FTest->CurrentStep < StepsOutline->RowCount()) StepsOutline->SetRow(FTest->CurrentStep);
    LoadMiscList();
    // Stimulus rows are built from the step's stimulus, so that page is rebuilt. The other step
    // pages are repainted, and page 0, which holds test-wide rows, is left alone.
    if (FPageTag == 3)
        LoadStimulusPage();
    else if (FPageTag != 0)
        StepOutline->update();
}

void TDefineForm::LoadMiscList() {
    MiscOutline->Clear();
    // LeafAsOpen is set only for the markers list.
    MiscOutline->LeafAsOpen = PageCategory == pcMarker;
    const TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    if (PageCategory == pcChannel && FTest) {
        for (int32_t c = 0; c < FTest->ChannelCount; ++c) MiscOutline->AddChild(0, QString::number(c + 1));
    } else if (PageCategory == pcMarker && step) {
        for (const auto& marker : step->Markers()) MiscOutline->AddChild(0, MarkerListName(*marker));
    }
    ShowMisc();
    // The slider spans the rows with a floor of 0, so 3 rows give a maximum of 2.
    MiscTrack->setMaximum(std::max(0, MiscOutline->RowCount() - 1));
}

void TDefineForm::ShowMarkerName() {
    const TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    const int32_t m = FTest ? FTest->CurrentMarker : -1;
    // Acts only on the markers page, and only for a current marker that exists and has a row.
    if (PageCategory != pcMarker || !step || m < 0 || m >= step->MarkerCount() || m >= MiscOutline->RowCount()) return;
    TTouchOutlineNode* row = MiscOutline->VisibleNode(m);
    const QString name = MarkerListName(*step->GetMarker(m));
    // The text is set only when it differs.
    if (row->Text() != name) row->SetText(name);
}

void TDefineForm::ShowMisc() {
    if (!FTest) return;
    const TSTEPCLASS* step = FTest->GetStep(-1);
    if (PageCategory == pcChannel) {
        MiscLabel->SetCaption(QStringLiteral("Chan (%1/%2)").arg(FTest->CurrentChannel + 1).arg(FTest->ChannelCount));
        if (FTest->CurrentChannel < MiscOutline->RowCount()) MiscOutline->SetRow(FTest->CurrentChannel);
        // A page that was loaded empty is loaded now.
        if (PageHasItems)
            StepOutline->update();
        else
            LoadTable(StepOutline, pcChannel, ChannelParameterTable(), FTest->ChannelCount > 0 ? 24 : 0);
    } else if (PageCategory == pcMarker) {
        const int32_t n = step ? step->MarkerCount() : 0;
        // The caption counts from 1. With 3 markers and none current (-1) it reads "Mark (1/3)",
        // and with no markers "Mark (0/0)". A current marker past the end is held to n.
        int32_t m = FTest->CurrentMarker + 1;
        if (n == 0 || m <= 0) m = n != 0 ? 1 : 0;
        m = std::min(m, n);
        MiscLabel->SetCaption(QStringLiteral("Mark (%1/%2)").arg(m).arg(n));
        if (m > 0 && FTest->CurrentMarker >= 0 && FTest->CurrentMarker < MiscOutline->RowCount())
            MiscOutline->SetRow(FTest->CurrentMarker);
        // The table is reloaded when the page was empty or the step has no markers.
        if (PageHasItems && m != 0)
            StepOutline->update();
        else
            LoadTable(StepOutline, pcMarker, MarkerParameterTable(), n > 0 ? 25 : 0);
    } else {
        MiscLabel->SetCaption(QString());
    }
}

// ---------------------------------------------------------------- rows

void TDefineForm::StepOutlineDataToNode(TTouchOutlineNode* node) {
    TOutlineCode* data = node ? node->Data() : nullptr;
    TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    if (!data || !FTest) return;
    // Copies the model's value into the row's data by category. StepOutlineNodeToData uses this to
    // put back a refused value.
    switch (CategoryOf(*data)) {
    case pcTest: FTest->GetParameter(*data); break;
    case pcStepGeneral:
    case pcStepAcquisition:
        // Rows from both step pages are read from the step.
        if (step) step->GetParameter(*data);
        break;
    case pcMarker:
        // The current marker must exist in this step.
        if (step && FTest->CurrentMarker >= 0 && FTest->CurrentMarker < step->MarkerCount())
            GetMarkerParameter(*step->GetMarker(FTest->CurrentMarker), *data);
        break;
    case pcChannel:
        if (TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr) GetChannelParameter(*channel, *data);
        break;
    default: break;
    }
}

void TDefineForm::StepOutlineNodeToData(TTouchOutlineNode* node) {
    TOutlineCode* data = node ? node->Data() : nullptr;
    if (!data || !FTest) return;
    if (CategoryOf(*data) == pcStimulus) {
        // Only Copy Node carries a stimulus: the target takes the source's.
        TSTEPCLASS* step = FTest->GetStep(-1);
        // The source step itself is skipped.
        if (FStimulusSource && step && step != FStimulusSource) {
            step->AssignStimulus(*FStimulusSource);
            step->LoadNormals();
            step->SetModified(true);
        }
        return;
    }
    try {
        ApplyOutlineCode(*FTest, *data);
        // A renamed marker's row in the markers list follows at once.
        if (CategoryOf(*data) == pcMarker) ShowMarkerName();
    } catch (const ETAMRIXERROR& error) {
        // A value the step cannot record: refused, the old value stays.
        Ask(QString(), error.Message(), 48);
        // The row takes the model's value again, and the sheet is then repainted.
        StepOutlineDataToNode(node);
        StepOutline->update();
    }
}

void TDefineForm::StepOutlineLoadEdit(TTouchOutlineNode* node) {
    TOutlineCode* data = node ? node->Data() : nullptr;
    const TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    if (!data || !step) return;
    // Before a row is edited, its choice list in string -3 is rebuilt from the current state.
    const int32_t identifier = data->GetInteger(-3);
    const int32_t category = CategoryOf(*data);
    if (category == pcMarker && (identifier == 5 || identifier == 8)) {
        QString names;
        // Gathers the other markers' names, each ended by '|'. With markers A, B and C and B
        // current, this gives "A|C|" before the descriptor.
        for (const auto& marker : step->Markers())
            if (marker->Index != FTest->CurrentMarker) names += marker->Name + QLatin1Char('|');
        // With no other marker, the list is a lone '|'.
        if (names.isEmpty()) names = QStringLiteral("|");
        data->SetString(-3, names + QStringLiteral("SRN:0:30:0:0:0:0"));
    } else if (category == pcChannel) {
        TConsolePort* console = FTest->Console();
        // The cut-off lists depend on the step's sample rate, clamped by ClampSampleRate.
        const int32_t rate = ClampSampleRate(step->GetSampleFrequency());
        // Without a console, these rows keep the list they had.
        if (identifier == 5 && console) {
            data->SetString(-3, console->GetLowCutList(rate));
        } else if (identifier == 6 && console) {
            data->SetString(-3, console->GetHighCutList(rate));
        } else if (identifier == 13) {
            data->SetString(-3, FTest->Context().Host().HostText(FTest->MethodModule, 14));
        } else if (identifier == 20 || identifier == 22) {
            QString numbers;
            // Channel numbers start from 1, so three channels give "1|2|3|".
            for (int32_t c = 1; c <= FTest->ChannelCount; ++c) numbers += QString::number(c) + QLatin1Char('|');
            data->SetString(-3, numbers + QStringLiteral("IRN:0:30:0:0:0:0"));
        }
    }
}

void TDefineForm::StepOutlineControlPush(TTouchOutlineNode* node) {
    TOutlineCode* data = node ? node->Data() : nullptr;
    TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    // Only stimulus rows act on a push.
    if (!data || !step || CategoryOf(*data) != pcStimulus) return;
    // Identifier -1 runs the stimulus at once.
    if (data->GetInteger(-3) == -1) {
        step->ExecuteStimulus(0, 0, 0);
        return;
    }
    // Any other row opens the stimulus editor. A result of 1 rebuilds the page with the edited
    // stimulus, and ExecuteStimulus(-1, 0, 0) follows in every case.
    if (step->EditStimulus(FTest->ProtocolEditorFlags) == 1) LoadStimulusPage();
    step->ExecuteStimulus(-1, 0, 0);
}
