// The side window's cursor and marker pages: walking the cursor along the
// trace, placing and finding markers, and defining, saving and deleting the
// step's marker definitions.
#include "screens/chan_form.h"

#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

#include <QGroupBox>

namespace {
// A step holds at most this many markers.
constexpr int kMaxMarkers = 32;
}  // namespace

// Builds page 1, with the cursor arrows, Zero, the marker choice and the marker actions, and page
// 4, the marker definition form.
void TChanForm::BuildMarkerPages() {
    QWidget* page = Page(pgCursor);
    // Reads the graph's cursor anew on each push, so repeated pushes build on the last move. Each
    // push moves repeatStep_ units.
    auto walk = [this](int32_t dx, int32_t dy) {
        TGraph* graph = screen_.Graph();
        if (graph) MoveCursorBy(graph->CursorPoint(), dx * repeatStep_, dy * repeatStep_);
    };
    CursorLeftButton = RepeatButton(page, "CursorLeftButton", QStringLiteral("◄"), QRect(6, 10, 58, 44),
                                    [walk](TTouchButton*) { walk(-1, 0); });
    CursorRightButton = RepeatButton(page, "CursorRightButton", QStringLiteral("►"), QRect(68, 10, 58, 44),
                                     [walk](TTouchButton*) { walk(1, 0); });
    // dy is used only by MoveCursorBy's pixel path. On a trace, up and down leave the cursor on
    // its current sample.
    CursorUpButton = RepeatButton(page, "CursorUpButton", QStringLiteral("▲"), QRect(130, 10, 60, 44),
                                  [walk](TTouchButton*) { walk(0, -1); });
    CursorDownButton = RepeatButton(page, "CursorDownButton", QStringLiteral("▼"), QRect(194, 10, 62, 44),
                                    [walk](TTouchButton*) { walk(0, 1); });
    CursorZeroButton = MakeToggleButton(page, "CursorZeroButton", QStringLiteral("Zero"), QRect(6, 60, 80, 40));
    CursorZeroButton->OnPush = [this](QObject*) {
        if (TGraph* graph = screen_.Graph()) graph->SetCursorZero(CursorZeroButton->GetDown());
    };
    MarkNameCombo = MakeChoice(page, "MarkNameCombo", QStringLiteral("Marker"), QRect(6, 124, 250, 34));
    MarkNameCombo->OnChange = [this](QObject*) { MarkChoose(); };
    MarkPlaceButton = MakeTouchButton(page, "MarkPlaceButton", QStringLiteral("Place"), QRect(6, 166, 80, 40));
    MarkVisibleButton = MakeToggleButton(page, "MarkVisibleButton", QStringLiteral("Visible"), QRect(90, 166, 80, 40));
    MarkFindNextButton =
        MakeTouchButton(page, "MarkFindNextButton", QStringLiteral("Find Next"), QRect(174, 166, 82, 40));
    MarkNewButton = MakeTouchButton(page, "MarkNewButton", QStringLiteral("New"), QRect(6, 212, 80, 40));
    MarkModifyButton = MakeTouchButton(page, "MarkModifyButton", QStringLiteral("Modify"), QRect(90, 212, 80, 40));
    MarkDeleteButton = MakeTouchButton(page, "MarkDeleteButton", QStringLiteral("Delete"), QRect(174, 212, 82, 40));
    MarkPlaceButton->OnPush = [this](QObject*) { PlaceMarker(); };
    // After the flag changes, every result is remeasured and every channel redrawn.
    MarkVisibleButton->OnPush = [this](QObject*) {
        TMARKCLASS* marker = ChosenMarker();
        if (!marker) return;
        marker->SetFlag(mfVisible, MarkVisibleButton->GetDown());
        test_->RemeasureAll();
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    };
    MarkFindNextButton->OnPush = [this](QObject*) { FindNextMarker(); };
    MarkNewButton->OnPush = [this](QObject*) { NewMarkerPush(); };
    MarkModifyButton->OnPush = [this](QObject*) { ModifyMarkerPush(); };
    MarkDeleteButton->OnPush = [this](QObject*) { DeleteMarkerPush(); };

    page = Page(pgDefineMarker);
    ModNameCombo = MakeChoice(page, "ModNameCombo", QStringLiteral("Name"), QRect(6, 24, 160, 34));
    MarkLabelButton = MakeToggleButton(page, "MarkLabelButton", QStringLiteral("Is Label"), QRect(172, 24, 84, 34));
    MarkLabelButton->OnPush = [this](QObject*) { LabelPush(); };
    ModRelGroup = new QGroupBox(QStringLiteral("Relative"), page);
    ModRelGroup->setObjectName(QStringLiteral("ModRelGroup"));
    ModRelGroup->setGeometry(6, 70, 250, 136);
    ModAmplitudeCheck = MakeToggleButton(ModRelGroup, "ModAmplitudeCheck", QStringLiteral("Amp"), QRect(8, 34, 60, 34));
    ModRelAmpCombo = MakeChoice(ModRelGroup, "ModRelAmpCombo", QStringLiteral("Rel. Amp To"), QRect(74, 34, 168, 34));
    ModPeriodCheck = MakeToggleButton(ModRelGroup, "ModPeriodCheck", QStringLiteral("Period"), QRect(8, 92, 60, 34));
    ModRelPeriodCombo =
        MakeChoice(ModRelGroup, "ModRelPeriodCombo", QStringLiteral("Rel. Period To"), QRect(74, 92, 168, 34));
    // Each relative field can be edited only while its toggle is down.
    ModAmplitudeCheck->OnPush = [this](QObject*) { ModRelAmpCombo->SetEnabled(ModAmplitudeCheck->GetDown()); };
    ModPeriodCheck->OnPush = [this](QObject*) { ModRelPeriodCombo->SetEnabled(ModPeriodCheck->GetDown()); };
    MarkReturnButton = MakeTouchButton(page, "MarkReturnButton", QStringLiteral("Save"), QRect(6, 250, 120, 44));
    MarkCancelButton = MakeTouchButton(page, "MarkCancelButton", QStringLiteral("Cancel"), QRect(136, 250, 120, 44));
    MarkReturnButton->OnPush = [this](QObject*) { SaveMarker(); };
    // Cancel returns to page 1 without writing anything to the marker.
    MarkCancelButton->OnPush = [this](QObject*) { ShowPage(pgCursor); };
}

// Returns the marker at the Marker list's index in the current step. It returns null with no test,
// no step or no choice (index -1).
TMARKCLASS* TChanForm::ChosenMarker() const {
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const int index = MarkNameCombo->GetItemIndex();
    return step && index >= 0 ? step->GetMarker(index) : nullptr;
}

void TChanForm::MarkChoose() {
    const TMARKCLASS* marker = ChosenMarker();
    if (!marker) return;
    // Choosing a label marker turns cursor-zero off, both in the graph and on the Zero button.
    if (marker->GetFlag(mfLabel)) {
        if (TGraph* graph = screen_.Graph()) graph->SetCursorZero(false);
        CursorZeroButton->SetDown(false);
    }
    MarkVisibleButton->SetDown(marker->GetFlag(mfVisible));
}

// Selects an entry as a user choice would, so the Visible button follows the marker.
void TChanForm::ChooseMarker(int index) {
    MarkNameCombo->SetItemIndex(index);
    MarkChoose();
}

// The marker actions need at least one marker. New also needs operator mode 1 or below and fewer
// than kMaxMarkers markers, so a step holding 32 disables it.
void TChanForm::MarkSetEnabled() {
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const int markers = step ? step->MarkerCount() : 0;
    for (TTouchButton* button :
         {MarkPlaceButton, MarkVisibleButton, MarkFindNextButton, MarkModifyButton, MarkDeleteButton})
        button->SetEnabled(markers > 0);
    MarkNewButton->SetEnabled(module_.State().OperatorMode <= 1 && markers < kMaxMarkers);
}

// ---------------------------------------------------------------- cursor

void TChanForm::MoveCursorBy(QPoint point, int32_t dx, int32_t dy) {
    // Moves the cursor one of three ways. A stopped test with results walks the current result and
    // snaps to the trace, unless a label is chosen. A running test walks the running result. In
    // every other case the cursor moves by pixels.
    TGraph* graph = screen_.Graph();
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!graph || !channel) return;
    // 500000 divided by the sample frequency is added to the time before TimeToIndex; at 1000 that
    // is 500. The max avoids dividing by zero.
    const int32_t half = 500000 / std::max(step->GetSampleFrequency(), 1);
    const TMARKCLASS* marker = ChosenMarker();
    const bool label = marker && marker->GetFlag(mfLabel);
    // Walks dx samples along a trace from the point's time.
    auto walk = [&](const TRESULTCLASS& result) {
        const int32_t last = std::max(result.GetData().Points() - 1, 0);
        // Works in 64 bits so that index + dx cannot overflow before the clamp to 0 .. last. A
        // result with no points clamps to index 0.
        const int64_t index = std::clamp<int64_t>(int64_t{result.TimeToIndex(point.x() + half)} + dx, 0, last);
        int32_t time = 0, value = 0;
        result.GetPoint(static_cast<int32_t>(index), time, value);
        return QPoint(time, value);
    };
    if (test_->RunState == 0 && channel->HasResults() && !label) {
        const QPoint on = walk(*channel->GetResult(-1));
        graph->MoveCursor(test_->SnapToTrace(test_->CurrentChannel, on));
        return;
    }
    if (test_->RunState != 0) {
        if (const TRESULTCLASS* running = test_->GetRunResult(test_->CurrentStep, test_->CurrentChannel)) {
            graph->MoveCursor(walk(*running));
            return;
        }
    }
    // The current channel also names the graph area used to convert between values and pixels.
    const int area = test_->CurrentChannel;
    const QPoint pixel = graph->ValueToPixel(area, point) + QPoint(dx, dy);
    graph->MoveCursor(graph->PixelToValue(area, pixel));
}

// ---------------------------------------------------------------- placing and finding

void TChanForm::PlaceMarker() {
    // Moves the chosen marker's label on the current result to the cursor. The cursor position is
    // turned into data by adding the result's time and Y offsets and removing its screen offset,
    // the reverse of FindNextMarker's conversion.
    TGraph* graph = screen_.Graph();
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    const TMARKCLASS* marker = ChosenMarker();
    if (!graph || !channel || !marker || !channel->HasResults()) return;
    TRESULTCLASS* result = channel->GetResult(-1);
    // A result with no label at the marker's index is left alone.
    if (marker->Index >= result->LabelCount()) return;
    const QPoint cursor = graph->CursorPoint();
    result->GetLabel(marker->Index)
        ->SetPosition(
            cursor.x() + result->GetTimeOffset(),
            cursor.y() + result->YOffset - graph->OffsetToValue(test_->CurrentChannel, result->YScreenOffset));
    channel->MeasureAll();
    // Overlay mode 2 redraws every channel; any other mode redraws only the current one.
    graph->Redraw(test_->OverlayMode == 2 ? -1 : test_->CurrentChannel, 2);
}

// Steps round the list from the marker after the chosen one, wrapping, until a label on the
// current result has flag 1. With 4 markers and marker 2 chosen it tries 3, 0, 1 and 2. Each try
// selects that marker, so a search that finds nothing ends back on the start.
void TChanForm::FindNextMarker() {
    TGraph* graph = screen_.Graph();
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel || step->MarkerCount() == 0) return;
    const int count = step->MarkerCount();
    const int from = std::max(MarkNameCombo->GetItemIndex(), 0);
    for (int k = 1; k <= count; ++k) {
        const int index = (from + k) % count;
        ChooseMarker(index);
        // Without results, the search stops after choosing the next marker.
        if (!channel->HasResults()) return;
        const TRESULTCLASS* result = channel->GetResult(-1);
        if (index >= result->LabelCount() || !result->GetLabel(index)->GetFlag(1)) continue;
        const TLABELCLASS* label = result->GetLabel(index);
        if (graph) {
            // Converts the label from data back to screen values for the cursor.
            const QPoint at(label->PlacedTime - result->GetTimeOffset(),
                            label->PlacedValue - result->YOffset +
                                graph->OffsetToValue(test_->CurrentChannel, result->YScreenOffset));
            graph->MoveCursor(at);
        }
        MarkVisibleButton->SetDown(step->GetMarker(index)->GetFlag(mfVisible));
        return;
    }
}

// ---------------------------------------------------------------- defining

void TChanForm::NewMarkerPush() {
    // Opens page 4 for a new marker. Is Label is enabled only here, because UnPackMarker disables
    // it for existing markers. The form keeps whatever it showed last.
    if (!test_ || !EditingAllowed()) return;
    newMarker_ = true;
    MarkLabelButton->SetEnabled(true);
    ShowPage(pgDefineMarker);
}

void TChanForm::ModifyMarkerPush() {
    TMARKCLASS* marker = ChosenMarker();
    if (!marker || !EditingAllowed()) return;
    newMarker_ = false;
    // Fills the form from the chosen marker before page 4 is shown.
    UnPackMarker(*marker);
    ShowPage(pgDefineMarker);
}

void TChanForm::DeleteMarkerPush() {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const TMARKCLASS* marker = ChosenMarker();
    if (!step || !marker || !EditingAllowed()) return;
    // Nothing is deleted unless the confirmation returns 6.
    if (module_.Context().Dialogs().MessageBox(
            QString(),
            QStringLiteral("Are you sure you want to delete the current marker for all channels for all results"),
            36) != 6)
        return;
    // Deletes by the marker's own index and remeasures every result, then refreshes the step page
    // and the whole graph.
    step->DeleteMarker(marker->Index);
    test_->RemeasureAll();
    UpdateStepPage();
    if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
}

// A label hides the relative settings and allows a typed name. A marker's name field has editing
// disabled.
void TChanForm::LabelPush() {
    const bool label = MarkLabelButton->GetDown();
    ModRelGroup->setVisible(!label);
    ModNameCombo->DisableEdit = !label;
}

void TChanForm::UnPackMarker(TMARKCLASS& marker) {
    ModNameCombo->SetValue(marker.Name, false);
    const bool label = marker.GetFlag(mfLabel);
    MarkLabelButton->SetDown(label);
    // An existing marker cannot switch between label and marker.
    MarkLabelButton->SetEnabled(false);
    ModAmplitudeCheck->SetDown(marker.GetFlag(mfAmplitudeRelative));
    ModPeriodCheck->SetDown(marker.GetFlag(mfPeriodRelative));
    ModRelAmpCombo->SetValue(marker.AmplitudeRelativeTo, false);
    ModRelPeriodCombo->SetValue(marker.PeriodRelativeTo, false);
    ModRelAmpCombo->SetEnabled(marker.GetFlag(mfAmplitudeRelative));
    ModRelPeriodCombo->SetEnabled(marker.GetFlag(mfPeriodRelative));
    ModRelGroup->setVisible(!label);
    ModNameCombo->DisableEdit = !label;
}

void TChanForm::PackMarker(TMARKCLASS& marker) {
    marker.SetName(ModNameCombo->GetText());
    marker.SetFlag(mfAmplitudeRelative, ModAmplitudeCheck->GetDown());
    marker.SetFlag(mfPeriodRelative, ModPeriodCheck->GetDown());
    marker.SetFlag(mfLabel, MarkLabelButton->GetDown());
    // When a relation is switched off, an empty name is stored for it, so no old target is kept.
    marker.SetRelativeTo(0, ModAmplitudeCheck->GetDown() ? ModRelAmpCombo->GetText() : QString());
    marker.SetRelativeTo(1, ModPeriodCheck->GetDown() ? ModRelPeriodCombo->GetText() : QString());
}

void TChanForm::SaveMarker() {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step || !EditingAllowed()) return;
    const QString name = ModNameCombo->GetText();
    const int found = step->FindMarker(name);
    TMARKCLASS* target = nullptr;
    if (newMarker_) {
        // 1. A new marker or label; a marker name already in use saves nothing.
        if (MarkLabelButton->GetDown() || found < 0) target = step->AddMarker();
    } else {
        // 2. The chosen marker; renaming a marker onto another's name saves
        // nothing.
        TMARKCLASS* chosen = step->GetMarker(step->FindMarker(MarkNameCombo->GetText()));
        // The chosen marker is found by the Marker list's text, not its index. A label may take
        // any name, while a marker keeps its own name or takes an unused one.
        if (chosen && (chosen->GetFlag(mfLabel) || found < 0 || found == chosen->Index)) target = chosen;
    }
    // 3.
    if (target) {
        PackMarker(*target);
        // Only a new marker is made visible; a modified marker keeps its flag.
        if (newMarker_) target->SetFlag(mfVisible, true);
        step->LoadNormals();
        UpdateStepPage();
        // Chooses the saved marker again after UpdateStepPage has refilled the lists.
        ChooseMarker(target->Index);
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    }
    // 4.
    test_->RemeasureAll();
    ShowPage(pgCursor);
}
