// The side window's display pages: labels, grid, table, stimulus period,
// overlay (with the layout it forces), separation, layout, marker shape,
// table sorting, colours and dimming.
#include "screens/chan_form.h"

#include "core/conversions.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "screens/drawn_list.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QGroupBox>

namespace {

// The colour item of the colour name list.
enum { kNewResult, kCurrentResult, kTrial, kDataArea, kDataText, kBackground, kAxis, kTable };

// Packs red into the low byte, green into the next and blue into the third. Red 0x10, green 0x20
// and blue 0x30 give 0x302010. ColourValue uses this packing so graph colours compare with the
// numeric texts of the colour list, which ColourChoose turns back into colours with ColorFromBgr.
int32_t BgrOf(const QColor& colour) { return colour.red() | (colour.green() << 8) | (colour.blue() << 16); }

}  // namespace

// Builds two pages, Display and Display Options. "More..." and "Return" switch between them. Most
// handlers return at once while no test is bound, so the controls can be used before Bind without
// touching a null test.
void TChanForm::BuildDisplayPages() {
    QWidget* page = Page(pgDisplay);
    ViewOverlayCombo = MakeChoice(page, "ViewOverlayCombo", QStringLiteral("Overlay mode"), QRect(6, 24, 120, 34));
    ViewSeparateCombo = MakeChoice(page, "ViewSeparateCombo", QStringLiteral("Separate mode"), QRect(136, 24, 120, 34));
    viewlayoutcombo = MakeChoice(page, "viewlayoutcombo", QStringLiteral("Layout"), QRect(6, 82, 120, 34));
    AutoSeparateButton =
        MakeTouchButton(page, "AutoSeparateButton", QStringLiteral("Auto Separate"), QRect(136, 82, 120, 34));
    DisplayGridRadio = MakeSwitch(page, "DisplayGridRadio", QStringLiteral("Grid"), 6, 128);
    DisplayTableRadio = MakeSwitch(page, "DisplayTableRadio", QStringLiteral("Table"), 136, 128);
    DisplayPeriodRadio = MakeSwitch(page, "DisplayPeriodRadio", QStringLiteral("Stim. Period"), 6, 176);
    USBCameraRadio = MakeSwitch(page, "USBCameraRadio", QStringLiteral("USB Camera"), 136, 176);
    ViewSetupButton = MakeTouchButton(page, "ViewSetupButton", QStringLiteral("More..."), QRect(136, 250, 120, 44));

    ViewOverlayCombo->OnChange = [this](QObject*) { OverlayChange(); };
    ViewSeparateCombo->OnChange = [this](QObject*) { SeparateChange(); };
    viewlayoutcombo->OnChange = [this](QObject*) { LayoutChange(); };
    // The request flag is set before SetOverlayMode(-1) is called. SeparateChange clears it again
    // whenever a separation mode is picked by hand.
    AutoSeparateButton->OnPush = [this](QObject*) {
        if (!test_) return;
        test_->AutoSeparateRequest = true;
        test_->SetOverlayMode(-1);
    };
    DisplayGridRadio->OnPush = [this](QObject*) {
        ApplyGridSetting();
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    };
    // The table's visibility and the test flag follow the switch first, so LayoutGraph then works
    // with the table's new state.
    DisplayTableRadio->OnPush = [this](QObject*) {
        if (!test_) return;
        if (TCELLTable* table = screen_.Table()) table->setVisible(DisplayTableRadio->GetDown());
        test_->SetFlag(tfDisplayTable, DisplayTableRadio->GetDown());
        screen_.LayoutGraph();
    };
    DisplayPeriodRadio->OnPush = [this](QObject*) {
        if (!test_) return;
        test_->SetFlag(tfDisplayStimulusPeriod, DisplayPeriodRadio->GetDown());
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 2);
    };
    USBCameraRadio->OnPush = [this](QObject*) { CameraAction(); };
    ViewSetupButton->OnPush = [this](QObject*) { ShowPage(pgDisplayOptions); };

    page = Page(pgDisplayOptions);
    DisplayShapeCombo = MakeChoice(page, "DisplayShapeCombo", QStringLiteral("Marker Shape"), QRect(6, 24, 120, 34));
    TableSortingCombo = MakeChoice(page, "TableSortingCombo", QStringLiteral("Table Sorting"), QRect(136, 24, 120, 34));
    ColorNameCombo = MakeChoice(page, "ColorNameCombo", QStringLiteral("Colors"), QRect(6, 82, 160, 34));
    ColorColorCombo = MakeDrawnList(page, "ColorColorCombo", QRect(172, 82, 84, 34));
    // Each colour item's text is a decimal BGR value. The painter hands that text to
    // PaintColourItem, and ColourChoose parses the same text.
    ColorColorCombo->SetPainter([this](QPainter& painter, const QRect& rect, int index, bool selected) {
        PaintColourItem(painter, rect, ColorColorCombo->ItemText(index), selected);
    });
    auto* show = new QGroupBox(QStringLiteral("Show"), page);
    show->setGeometry(2, 124, 258, 104);
    DisplaySCRRadio = MakeSwitch(show, "DisplaySCRRadio", QStringLiteral("S.C.R."), 6, 24);
    DisplayEyeRadio = MakeSwitch(show, "DisplayEyeRadio", QStringLiteral("Eye"), 134, 24);
    DisplayMarkRadio = MakeSwitch(show, "DisplayMarkRadio", QStringLiteral("Marker"), 6, 64);
    DisplayChanRadio = MakeSwitch(show, "DisplayChanRadio", QStringLiteral("Chan"), 134, 64);
    DimButton = MakeToggleButton(page, "DimButton", QStringLiteral("Dim"), QRect(6, 250, 120, 44));
    ViewReturnButton = MakeTouchButton(page, "ViewReturnButton", QStringLiteral("Return"), QRect(136, 250, 120, 44));

    // Choosing the shape that is already set returns early, so the record is not marked modified
    // and the graph is not redrawn.
    DisplayShapeCombo->OnChange = [this](QObject*) {
        if (!test_ || DisplayShapeCombo->GetItemIndex() == test_->MarkerShape) return;
        test_->MarkerShape = DisplayShapeCombo->GetItemIndex();
        test_->TRECORDCLASS::SetModified(true);
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    };
    // The marker table is refilled for the current step at once. Its second argument is true only
    // while overlay mode 3 is active.
    TableSortingCombo->OnChange = [this](QObject*) {
        if (!test_) return;
        test_->TableSortOrder = TableSortingCombo->GetItemIndex();
        test_->TRECORDCLASS::SetModified(true);
        test_->FillMarkerTable(test_->CurrentStep, test_->OverlayMode == 3);
    };
    ColorNameCombo->OnChange = [this](QObject*) { ColourNameChange(); };
    ColorColorCombo->OnChoose = [this](int index) { ColourChoose(index); };
    // Binds a label switch to its test flag and, when graphSwitch is not null, to the graph setter
    // of the same name. SCR and Eye labels pass null, so for them only the flag changes before the
    // redraw.
    auto label = [this](TTouchRadio* radio, int32_t flag, void (TGraph::*graphSwitch)(bool)) {
        radio->OnPush = [this, radio, flag, graphSwitch](QObject*) {
            if (!test_) return;
            test_->SetFlag(flag, radio->GetDown());
            TGraph* graph = screen_.Graph();
            if (!graph) return;
            if (graphSwitch) (graph->*graphSwitch)(radio->GetDown());
            graph->Redraw(-1, 1);
        };
    };
    label(DisplaySCRRadio, tfDisplaySCRLabels, nullptr);
    label(DisplayEyeRadio, tfDisplayEyeLabels, nullptr);
    label(DisplayMarkRadio, tfDisplayMarkerLabels, &TGraph::SetShowMarkerLabels);
    label(DisplayChanRadio, tfDisplayChannelLabels, &TGraph::SetShowChannelLabels);
    DimButton->OnPush = [this](QObject*) { DimPush(); };
    ViewReturnButton->OnPush = [this](QObject*) { ShowPage(pgDisplay); };
}

// ---------------------------------------------------------------- overlay, separation, layout

void TChanForm::OverlayChange() {
    // Graph updates are bracketed by SetUpdating(true) and SetUpdating(false), so the layout
    // change and the overlay change below happen between the two calls.
    TGraph* graph = screen_.Graph();
    if (graph) graph->SetUpdating(true);
    const int overlay = ViewOverlayCombo->GetItemIndex();
    // 1. and 2. The channel overlay shows every channel in one area.
    if (overlay == 2) {
        // When a graph exists, its own layout mode is taken rather than the combo's index.
        const int layout = graph ? graph->LayoutMode() : viewlayoutcombo->GetItemIndex();
        if (layout != 0) {
            savedLayout_ = layout;
            viewlayoutcombo->SetItemIndex(0);
            LayoutChange();
        }
        viewlayoutcombo->SetEnabled(false);
    } else if (savedLayout_ < 0) {
        viewlayoutcombo->SetEnabled(true);
    } else {
        viewlayoutcombo->SetItemIndex(savedLayout_);
        LayoutChange();
        viewlayoutcombo->SetEnabled(true);
        savedLayout_ = -1;
    }
    // 3.
    if (test_ && overlay >= 0) test_->SetOverlayMode(overlay);
    // 4.
    const QString text = ViewOverlayCombo->GetText();
    // An overlay text of "Off", in any case, clears the panel caption; any other text is shown as
    // it is.
    screen_.DisplayModePanel->SetCaption(text.compare(QStringLiteral("Off"), Qt::CaseInsensitive) == 0 ? QString()
                                                                                                       : text);
    if (graph) graph->SetUpdating(false);
}

// The layout is stored in the test even without a graph. The graph is laid out and redrawn only
// when it exists and an item is selected.
void TChanForm::LayoutChange() {
    const int layout = viewlayoutcombo->GetItemIndex();
    if (test_ && layout >= 0) {
        test_->DisplayMode = layout;
        test_->TRECORDCLASS::SetModified(true);
    }
    TGraph* graph = screen_.Graph();
    if (!graph || layout < 0) return;
    graph->SetLayout(layout);
    screen_.LayoutGraph();
    graph->Redraw(-1, 1);
}

// A manual choice cancels a pending auto-separate request. The Auto Separate button is enabled
// only for a non-zero mode.
void TChanForm::SeparateChange() {
    if (!test_) return;
    const int mode = ViewSeparateCombo->GetItemIndex();
    test_->AutoSeparateRequest = false;
    test_->SetSeparateMode(mode);
    AutoSeparateButton->SetEnabled(mode != 0);
}

// ---------------------------------------------------------------- colours

int32_t TChanForm::ColourValue(int item) const {
    // Returns the colour item's value as a BGR integer. The three result colours come from the
    // module state as stored, graph colours are packed with BgrOf, and the table colour is cast. A
    // missing graph or table, or an unknown item, gives 0.
    const TTestMethodState& state = module_.State();
    const TGraph* graph = screen_.Graph();
    switch (item) {
        case kNewResult: return state.NewResultColor;
        case kCurrentResult: return state.CurrentResultColor;
        case kTrial: return state.TrialColor;
        case kDataArea: return graph ? BgrOf(graph->GetColor(TGraph::kDataBackground)) : 0;
        case kDataText: return graph ? BgrOf(graph->GetColor(TGraph::kDataText)) : 0;
        case kBackground: return graph ? BgrOf(graph->GetColor(TGraph::kAxisBackground)) : 0;
        case kAxis: return graph ? BgrOf(graph->GetColor(TGraph::kAxisLine)) : 0;
        case kTable: return screen_.Table() ? static_cast<int32_t>(screen_.Table()->Color()) : 0;
        default: return 0;
    }
}

// Selects the colour entry whose text is the decimal form of the chosen item's current value, or
// no entry when no item is chosen. SetShownText then clears the shown text.
void TChanForm::ColourNameChange() {
    const int item = ColorNameCombo->GetItemIndex();
    ColorColorCombo->setCurrentIndex(item < 0 ? -1 : ColorColorCombo->FindItem(QString::number(ColourValue(item))));
    ColorColorCombo->SetShownText(QString());
}

// Parses the chosen entry's text as a BGR integer, falling back to 0 when it is not a number. The
// result colours are stored in the module state as that integer; only the current-result colour
// redraws at once, with mode 2. Graph items go through ColorFromBgr.
void TChanForm::ColourChoose(int index) {
    const int item = ColorNameCombo->GetItemIndex();
    if (item < 0 || index < 0) return;
    const int32_t colour = TextToIntDef(ColorColorCombo->ItemText(index), 0);
    TTestMethodState& state = module_.State();
    TGraph* graph = screen_.Graph();
    const QColor shown = ColorFromBgr(static_cast<uint32_t>(colour));
    auto graphColour = [&](int kind) {
        if (!graph) return;
        graph->SetColor(kind, shown);
        graph->Redraw(-1, 1);
    };
    switch (item) {
        case kNewResult: state.NewResultColor = colour; break;
        case kCurrentResult:
            state.CurrentResultColor = colour;
            if (graph) graph->Redraw(-1, 2);
            break;
        case kTrial: state.TrialColor = colour; break;
        case kDataArea: graphColour(TGraph::kDataBackground); break;
        case kDataText: graphColour(TGraph::kDataText); break;
        // The background colour is applied to the screen's window palette, the button panel and
        // the graph's axis background together.
        case kBackground: {
            QPalette palette = screen_.palette();
            palette.setColor(QPalette::Window, shown);
            screen_.setPalette(palette);
            screen_.ButtonPanel->SetColor(shown);
            graphColour(TGraph::kAxisBackground);
            break;
        }
        case kAxis: graphColour(TGraph::kAxisLine); break;
        case kTable:
            if (TCELLTable* table = screen_.Table()) table->SetColor(static_cast<uint32_t>(colour));
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- dimming

void TChanForm::DimPush() {
    // Dimming first saves the screen, button panel, graph background and table colours, then
    // paints them black. Undimming puts the saved values back, so saving must precede the
    // blackening. The status panel is black in both states. Colour choice is disabled while
    // dimmed.
    const bool dim = DimButton->GetDown();
    const QColor black(Qt::black);
    TGraph* graph = screen_.Graph();
    TCELLTable* table = screen_.Table();
    ColorNameCombo->SetEnabled(!dim);
    ColorColorCombo->setEnabled(!dim);
    screen_.SetDimmed(dim);
    QPalette palette = screen_.palette();
    if (dim) {
        savedScreen_ = palette.color(QPalette::Window);
        savedButtons_ = screen_.ButtonPanel->GetColor();
        palette.setColor(QPalette::Window, black);
        screen_.setPalette(palette);
        screen_.ButtonPanel->SetColor(black);
        screen_.Statuspanel->SetColor(black);
        if (graph) {
            savedArea_ = graph->GetColor(TGraph::kDataBackground);
            savedBackground_ = graph->GetColor(TGraph::kAxisBackground);
            graph->SetColor(TGraph::kDataBackground, black);
            graph->SetColor(TGraph::kAxisBackground, black);
        }
        if (table) {
            savedTable_ = table->Color();
            table->SetColor(0);
        }
    } else {
        palette.setColor(QPalette::Window, savedScreen_);
        screen_.setPalette(palette);
        screen_.ButtonPanel->SetColor(savedButtons_);
        screen_.Statuspanel->SetColor(black);
        if (graph) {
            graph->SetColor(TGraph::kDataBackground, savedArea_);
            graph->SetColor(TGraph::kAxisBackground, savedBackground_);
        }
        if (table) table->SetColor(savedTable_);
    }
    // Only direct children of the button panel and the status panel are highlighted or
    // unhighlighted to match the dim state.
    for (TTouchButton* button : screen_.ButtonPanel->findChildren<TTouchButton*>(Qt::FindDirectChildrenOnly))
        HighlightButton(button, dim);
    for (TTouchPanel* panel : screen_.Statuspanel->findChildren<TTouchPanel*>(Qt::FindDirectChildrenOnly))
        HighlightPanel(panel, dim);
    if (graph) graph->Redraw(-1, 1);
}
