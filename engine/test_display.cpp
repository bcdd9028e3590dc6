// The test draws itself on the waveform graph: the graph calls back for
// each channel's data area, first into its cached image (the overlays of
// other results and steps) and then over it at every repaint (the current
// step's results, trials, the live sweep, markers and normal windows).
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"

#include <algorithm>
#include <cstdint>

namespace {

// Full scale of the console's input level word.
constexpr int32_t kInputLevelFullScale = 618294303;

// Unpacks a colour word with red in the low byte. For example, 0x00FF8040 gives red 0x40, green
// 0x80 and blue 0xFF, and 255 gives pure red.
QColor ColourOf(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// A result is drawn only while its flag 1 is set. Both the overlay and the current-step passes
// check this.
bool Shown(const TRESULTCLASS& result) { return result.GetFlag(1); }
// Grounded channels count as off here, so the current-step pass skips them. Overlay tests only
// cfDisabled, so a grounded channel's other results still go into the cached image.
bool Off(const TCHANCLASS& channel) { return channel.GetFlag(cfDisabled) || channel.GetFlag(cfGrounded); }

// Everything one channel area's drawing needs.
class TTraceDrawer {
public:
    // Holds references only, and is built anew for each graph callback. It must not outlive the
    // test or the graph it was given.
    TTraceDrawer(const TTESTCLASS& test, TGraph& graph) : test_(test), graph_(graph) {}

    // In monochrome every trace, marker and label is drawn in colour 0.
    QColor Colour(int32_t bgr) const { return ColourOf(graph_.Monochrome() ? 0 : bgr); }
    // Falls back to black in monochrome, and also when the graph has no data area for this index.
    QColor TextColour(int area) const {
        const TData* data = graph_.DataArea(area);
        return graph_.Monochrome() || !data ? QColor(Qt::black) : data->DataTextColor();
    }

    // Builds the label from two optional parts. With SCR labels on and any overlay mode but 0, it
    // is "step.channel.result" counted from one: step 0, channel 2, result 1 gives "1.3.2". With
    // eye labels on, the eye name follows in parentheses for every Eye value except 3.
    QString Label(const TRESULTCLASS& result) const {
        QString label;
        if (test_.GetFlag(tfDisplaySCRLabels) && test_.OverlayMode != 0)
            label = QStringLiteral("%1.%2.%3")
                        .arg(result.Step->Index + 1)
                        .arg(result.Channel->Index + 1)
                        .arg(result.Index + 1);
        if (test_.GetFlag(tfDisplayEyeLabels) && result.Eye != 3)
            label += QLatin1Char('(') + test_.Context().State().EyeName(result.Eye) + QLatin1Char(')');
        return label;
    }

    // Time offset is XOffset plus XShift, passed for both x arguments. The print clip window comes
    // from the step GetStep(-1) returns, or 0 and 0 without one. The label and print clipping
    // apply only when withLabel is set.
    void Result(int area, const TRESULTCLASS& result, int32_t bgr, bool clipArrows, bool withLabel) {
        const TSTEPCLASS* current = test_.GetStep(-1);
        const int32_t timeOffset = result.XOffset + result.XShift;
        graph_.PlotTrace(area, result.GetData().Points(), timeOffset, result.YOffset, timeOffset,
                         result.YScreenOffset, result.GetData().Samples(), Colour(bgr), clipArrows,
                         withLabel && test_.GetFlag(tfPrintStepClip), 1, 0, result.SamplePeriod,
                         current ? current->PrintStart : 0, current ? current->PrintRange : 0,
                         withLabel ? Label(result) : QString());
    }

    void Markers(int area, const TSTEPCLASS& step, const TRESULTCLASS& result);
    void StimulusTicks(int area, const TSTEPCLASS& step, const TRESULTCLASS& result);

    // The overlays of one step: other results or the step's current result.
    void Overlay(const TSTEPCLASS& step, int area);
    // The current step over the cached image.
    void Current(const TSTEPCLASS& step, int mode, int area);

private:
    const TTESTCLASS& test_;
    TGraph& graph_;
};

// Fills the cached image. Nothing is drawn for a display-disabled step, a step without results, or
// a missing or disabled channel. Overlay modes other than 1 and 3 add nothing here.
void TTraceDrawer::Overlay(const TSTEPCLASS& step, int area) {
    const TCHANCLASS* channel = step.GetChannel(area);
    if (step.GetFlag(sfDisplayDisabled) || !step.HasResults() || !channel || channel->GetFlag(cfDisabled)) return;
    if (test_.OverlayMode == 1) {
        for (const auto& result : channel->Results()) {
            // While stopped, the current result is left out because Current draws it over the
            // cache at every repaint, highlighted when its channel is selected.
            if (!Shown(*result) || (result->Index == channel->CurrentResult && test_.RunState == 0)) continue;
            Result(area, *result, result->Colour, false, true);
            Markers(area, step, *result);
        }
    } else if (test_.OverlayMode == 3) {
        // CurrentResult is range-checked first, so an empty channel (CurrentResult -1) or a stale
        // index draws nothing.
        const TRESULTCLASS* result = channel->CurrentResult >= 0 && channel->CurrentResult < channel->ResultCount()
                                         ? channel->GetResult(-1)
                                         : nullptr;
        if (result && result->ValidPoints > 0 && Shown(*result)) {
            Result(area, *result, result->Colour, false, true);
            Markers(area, step, *result);
        }
    }
}

// Draws in layers, each over the last: stopped results, then trials, then completed run results,
// then the live sweep, then the GROUNDED label.
void TTraceDrawer::Current(const TSTEPCLASS& step, int mode, int area) {
    const TEngineContext& context = test_.Context();
    const bool stopped = test_.RunState == 0;
    const bool enabled = !step.GetFlag(sfDisplayDisabled);
    // The channels whose traces go into this area.
    const int32_t first = test_.OverlayMode == 2 ? 0 : area;
    const int32_t last = test_.OverlayMode == 2 ? step.ChannelCount() - 1 : area;
    const TCHANCLASS* own = step.GetChannel(area);

    if (stopped && enabled) {
        for (int32_t k = first; k <= last; ++k) {
            const TCHANCLASS* channel = step.GetChannel(k);
            if (!channel || Off(*channel) || channel->CurrentResult < 0 ||
                channel->CurrentResult >= channel->ResultCount())
                continue;
            const TRESULTCLASS& result = *channel->GetResult(-1);
            if (result.ValidPoints <= 0 || !Shown(result)) continue;
            // The selected channel's result takes the current-result colour, except when printing.
            const bool highlight = k == test_.CurrentChannel && !graph_.PrintMode();
            Result(area, result, highlight ? context.State().CurrentResultColor : result.Colour, true, true);
            StimulusTicks(area, step, result);
            Markers(area, step, result);
        }
    }

    // Trials are drawn only for the area's own channel, even in overlay mode 2. The same range
    // check on CurrentResult applies.
    if (stopped && enabled && test_.TrialDisplayMode != 0 && own && !Off(*own) && own->CurrentResult >= 0 &&
        own->CurrentResult < own->ResultCount()) {
        const TRESULTCLASS& result = *own->GetResult(-1);
        const TTRIALCLASS* shown = result.GetTrial(-1);
        if (result.ValidPoints > 0 && shown) {
            // Each trial uses its own MeanValue as the y offset and the channel's TrialScale as
            // divider. It has no clip window, arrows or label.
            auto trial = [&](const TTRIALCLASS& t, int32_t bgr) {
                const int32_t timeOffset = result.XOffset + result.XShift;
                graph_.PlotTrace(area, result.GetData().Points(), timeOffset, t.MeanValue, timeOffset,
                                 result.YScreenOffset, t.GetData().Samples(), Colour(bgr), false, false,
                                 own->TrialScale, 0, result.SamplePeriod, 0, 0, QString());
            };
            // In trial mode 2 every other trial is drawn first in the current-result colour. The
            // shown trial always comes last in the trial colour, so it lies on top.
            if (test_.TrialDisplayMode == 2)
                for (const auto& t : result.Trials())
                    if (t.get() != shown) trial(*t, context.State().CurrentResultColor);
            trial(*shown, context.State().TrialColor);
        }
    }

    // The results the run is recording, once complete.
    if ((test_.RunState == 2 || test_.RunState == 3) && mode != 0) {
        // Only in run states 2 and 3, and only for a nonzero draw mode.
        for (int32_t k = first; k <= last; ++k) {
            const TCHANCLASS* channel = step.GetChannel(k);
            const TRESULTCLASS* result = channel && !Off(*channel) ? test_.GetRunResult(step.Index, k) : nullptr;
            // A run result is skipped until it is complete, that is until ValidPoints equals its
            // point count.
            if (!result || result->ValidPoints != result->GetData().Points()) continue;
            const bool highlight = k == test_.CurrentChannel && !graph_.PrintMode();
            Result(area, *result, highlight ? context.State().CurrentResultColor : result->Colour, false, false);
        }
    }

    const TSweepRecord& sweep = test_.Sweep;
    if (test_.RunState >= 1 && test_.RunState <= 3 && sweep.valid && sweep.position > 0) {
        // The sweep position can pass the buffer length, so at most kMaxSweepPoints points are
        // plotted.
        const int32_t points = std::min(sweep.position, kMaxSweepPoints);
        // The sweep arrays are indexed by channel, so channels at or past kAcquisitionChannels are
        // never read, even when the step has more.
        for (int32_t k = first; k <= last && k < kAcquisitionChannels; ++k) {
            const TCHANCLASS* channel = step.GetChannel(k);
            if (!channel || Off(*channel) || !sweep.buffers[k]) continue;
            // Sweep traces start at the step's PreTriggerTime and are offset by the running mean
            // for that channel.
            graph_.PlotTrace(area, points, step.PreTriggerTime, sweep.means[k], step.PreTriggerTime, 0,
                             sweep.buffers[k], Colour(context.State().TrialColor), true, false, channel->TrialScale,
                             0, step.SamplePeriod, 0, 0, QString());
            // The input level meter belongs to the area's own channel only, and appears only for a
            // nonzero draw mode.
            if (k == area && mode != 0)
                graph_.DrawInputLevel(area, sweep.channelWords[k], kInputLevelFullScale, sweep.channelFlags[k] != 0);
        }
    }

    if (own && own->GetFlag(cfGrounded)) {
        const QPoint centre = graph_.AreaCentre(area);
        // The label is placed 40 pixels left of the area centre. The point is converted back to
        // values because DrawLabel takes value coordinates.
        graph_.DrawLabel(area, graph_.PixelToValue(area, QPoint(centre.x() - 40, centre.y())),
                         QStringLiteral("GROUNDED"), TextColour(area), true);
    }
}

// Markers are taken in the step's order. The loop stops at the first marker whose Index has no
// label in this result, so later markers are not drawn either.
void TTraceDrawer::Markers(int area, const TSTEPCLASS& step, const TRESULTCLASS& result) {
    const TCHANCLASS& channel = *result.Channel;
    if (channel.GetFlag(cfDisabled) || !channel.HasResults()) return;
    const int32_t timeOffset = result.XOffset + result.XShift;
    // Eye is clamped to 0–3 before it indexes the normal limits.
    const int eye = std::clamp(result.Eye, 0, 3);
    for (const auto& marker : step.Markers()) {
        if (marker->Index >= result.LabelCount()) break;
        const TLABELCLASS& label = *result.GetLabel(marker->Index);
        if (!label.GetFlag(1) || !marker->GetFlag(mfVisible)) continue;
        if (test_.GetFlag(tfCurrentMarkersOnly) && result.Index != channel.CurrentResult) continue;

        // The label's placed time and value are made relative to the result's offsets, the same
        // ones Result plots with.
        const QPoint point(label.PlacedTime - timeOffset, label.PlacedValue - result.YOffset);
        // Label markers use shape 3. Markers in the average are drawn in Colour(255), pure red
        // unless monochrome.
        const int32_t shape = marker->GetFlag(mfLabel) ? 3 : test_.MarkerShape;
        graph_.DrawMarker(area, shape, result.YScreenOffset,
                          marker->GetFlag(mfInAverage) ? Colour(255) : TextColour(area), point, marker->Name);

        const bool timeWanted = !marker->GetFlag(mfPeriodOff);
        const bool amplitudeWanted = !marker->GetFlag(mfAmplitudeOff);
        // A normal window needs found normals and at least one of period or amplitude wanted.
        if (!marker->GetFlag(mfNormalsFound) || (!timeWanted && !amplitudeWanted)) continue;

        int32_t time = marker->NormalLimit(eye, TMARKCLASS::TimeMean);
        bool timeShown = timeWanted;
        // A zero time mean means no time normal. The time window is hidden and centred on the
        // label's x instead.
        if (time == 0) {
            timeShown = false;
            time = point.x();
        }
        // For a period relative to another marker, the reference's time mean is added when it has
        // one. Otherwise the reference label's time is used: mean 20, reference at 150 and offset
        // 50 give 150 + 20 − 50 = 120.
        const int32_t periodRef = marker->GetFlag(mfPeriodRelative) ? step.FindMarker(marker->PeriodRelativeTo) : -1;
        if (periodRef >= 0) {
            const TMARKCLASS& reference = *step.GetMarker(periodRef);
            const int32_t mean = reference.NormalLimit(eye, TMARKCLASS::TimeMean);
            if (reference.GetFlag(mfNormalsFound) && mean != 0)
                time += mean;
            else if (periodRef < result.LabelCount())
                time = result.GetLabel(periodRef)->PlacedTime + time - timeOffset;
        }

        int32_t amplitude = marker->NormalLimit(eye, TMARKCLASS::AmplitudeMean);
        // The amplitude window shows only when its deviation is nonzero, even when amplitude is
        // wanted.
        const bool amplitudeShown =
            amplitudeWanted && marker->NormalLimit(eye, TMARKCLASS::AmplitudeDeviation) != 0;
        const int32_t amplitudeRef =
            marker->GetFlag(mfAmplitudeRelative) ? step.FindMarker(marker->AmplitudeRelativeTo) : -1;
        // The relative amplitude base is applied only when the reference marker has found normals.
        // It is the reference's mean if the reference's deviation is nonzero, else the reference
        // label's value made relative to YOffset.
        if (amplitudeRef >= 0 && step.GetMarker(amplitudeRef)->GetFlag(mfNormalsFound)) {
            const TMARKCLASS& reference = *step.GetMarker(amplitudeRef);
            int32_t base = 0;
            if (reference.NormalLimit(eye, TMARKCLASS::AmplitudeDeviation) != 0)
                base = reference.NormalLimit(eye, TMARKCLASS::AmplitudeMean);
            else if (amplitudeRef < result.LabelCount())
                base = result.GetLabel(amplitudeRef)->PlacedValue - result.YOffset;
            amplitude += base;
        }
        // The window is centred on (time, amplitude) and sized by the two deviations, in the
        // result's colour.
        graph_.DrawWindow(area, result.YScreenOffset, QPoint(time, amplitude),
                          QPoint(marker->NormalLimit(eye, TMARKCLASS::TimeDeviation),
                                 marker->NormalLimit(eye, TMARKCLASS::AmplitudeDeviation)),
                          timeShown, amplitudeShown, Colour(result.Colour));
    }
}

// Places a tick every StimulusPeriod from t = 0 while the sample index stays below the last
// sample. With period 10, SamplePeriod 1, XOffset 0 and 100 points, ticks fall at 0, 10, …, 90.
void TTraceDrawer::StimulusTicks(int area, const TSTEPCLASS& step, const TRESULTCLASS& result) {
    const int64_t period = step.StimulusPeriod;
    // The positive-period and positive-sample-period checks keep the loop finite and the division
    // defined.
    if (!test_.GetFlag(tfDisplayStimulusPeriod) || period <= 0 || result.SamplePeriod <= 0) return;
    const int64_t lastSample = result.GetData().Points() - 1;
    for (int64_t t = 0; (t + result.XOffset) / result.SamplePeriod < lastSample; t += period) {
        const int64_t x = t + step.PreTriggerTime - result.XOffset - result.XShift;
        // x is computed in 64 bits and the loop stops once it no longer fits the int QPoint
        // coordinate.
        if (x > INT32_MAX) break;
        graph_.DrawMarker(area, 2, result.YScreenOffset, TextColour(area), QPoint(static_cast<int32_t>(x), 0), QString());
    }
}

}  // namespace

// ---------------------------------------------------------------- attaching

void TTESTCLASS::AttachDisplay(TGraph* graph, TCELLTable* table) {
    // Callbacks on a previous, different graph are cleared so it stops calling into this test.
    // Reattaching the same graph just sets them again.
    if (Graph && Graph != graph) {
        Graph->OnDrawChannel = nullptr;
        Graph->OnAfterDraw = nullptr;
        Graph->OnChannelMouse = nullptr;
        Graph->OnCursorMove = nullptr;
    }
    Graph = graph;
    Table = table;
    // The table gets 8 columns when OptionCode is 1, else 7 with normals enabled, else 5.
    if (table) table->SetColCount(OptionCode == 1 ? 8 : GetFlag(tfNormalsEnabled) ? 7 : 5);
    // A null graph leaves the test detached after any old graph was cleared.
    if (!graph) return;
    // The lambdas capture this, so the graph calls into this test until another AttachDisplay
    // replaces them.
    graph->OnDrawChannel = [this](TGraph* g, int channel, int mode) { OnDrawChannel(g, channel, mode); };
    graph->OnAfterDraw = [this](TGraph* g, int channel, int mode) { OnAfterDraw(g, channel, mode); };
    graph->OnChannelMouse = [this](TGraph* g, int channel, QPoint point, int button, int kind) {
        OnChannelMouse(g, channel, point, button, kind);
    };
    graph->OnCursorMove = [this] { ShowCursorText(); };
    graph->SetLayout(DisplayMode);
    graph->SetSelectedChannel(CurrentChannel);
    graph->SetGrid(GetFlag(tfDisplayGrid));
    graph->SetShowMarkerLabels(GetFlag(tfDisplayMarkerLabels));
    graph->SetShowChannelLabels(GetFlag(tfDisplayChannelLabels));
    graph->SetSeparate(SeparateMode);
}

// ---------------------------------------------------------------- axes

void TSTEPCLASS::SetGraphXAxis(TGraph& graph) const {
    graph.SetXScale(AxisScale::kDivisions, XTicks);
    graph.SetXScale(AxisScale::kValuePerDivision, XDuration);
    graph.SetXScale(AxisScale::kStartValue, XStart);
    graph.SetXScale(AxisScale::kZeroPosition, XZero);
}

void TSTEPCLASS::ShowOnGraph(TGraph& graph) const {
    SetGraphXAxis(graph);
    // The x window uses PrintStart and PrintRange, the same span Result passes as its clip window.
    graph.SetXWindow(PrintStart, PrintStart + PrintRange);
    for (const auto& channel : Channels()) {
        ShowChannelScale(*channel, graph);
        graph.SetChannelName(channel->Index, channel->Description);
        graph.SetChannelEnabled(channel->Index, !channel->GetFlag(cfDisabled));
    }
}

void ShowChannelScale(const TCHANCLASS& channel, TGraph& graph) {
    const int i = channel.Index;
    graph.SetInverted(i, channel.GetFlag(cfPositiveUp));
    graph.SetYScale(i, AxisScale::kDivisions, channel.YTicks);
    graph.SetYScale(i, AxisScale::kValuePerDivision, channel.YScaling);
    graph.SetYScale(i, AxisScale::kStartValue, channel.YStart);
    graph.SetYScale(i, AxisScale::kZeroPosition, channel.YZero);
    graph.SetYScale(i, AxisScale::kTrialDivider, channel.TrialScale);
    // The rejection window: the clip level, on the trial scale unless it
    // is taken from the graph already.
    int32_t window = 0;
    // Without AutoReject the window stays 0. Otherwise the reject level is divided by TrialScale
    // unless it already comes from the graph: level 2000 and scale 4 give a window from −500 to
    // 500. A TrialScale below 1 counts as 1.
    if (channel.AutoReject) {
        window = ChannelRejectLevel(channel);
        if (!channel.GetFlag(cfRejectByGraph)) window /= std::max(channel.TrialScale, 1);
    }
    // Clamping to −INT32_MAX keeps the negation below from overflowing.
    window = std::max(window, -INT32_MAX);
    graph.SetYWindow(i, -window, window);
}

// ---------------------------------------------------------------- display modes

void TTESTCLASS::SelectChannel(int32_t i) {
    // Negative or unchanged indexes are ignored. An index past the current step's channel count
    // becomes 0. With no current step any non-negative index is kept.
    if (i < 0 || i == CurrentChannel) return;
    const int32_t old = CurrentChannel;
    const TSTEPCLASS* step = GetStep(-1);
    CurrentChannel = step && i >= step->ChannelCount() ? 0 : i;
    // Outside recording mode only CurrentChannel changes; the graph and view are left as they are.
    if (!(modeFlags_ & tmRecording)) return;
    if (Graph) {
        Graph->SetUpdating(true);
        Graph->SetSelectedChannel(CurrentChannel);
        if (Graph->CursorShown()) Context().View().SelectCursorChannel(CurrentChannel);
    }
    Context().View().UpdateChannel();
    if (Graph) {
        // In overlay mode 2 every area draws every channel, so all areas are redrawn. Otherwise
        // only the new and old areas are.
        if (OverlayMode == 2) {
            Graph->Redraw(-1, 1);
        } else {
            Graph->Redraw(CurrentChannel, 2);
            Graph->Redraw(old, 2);
        }
        Graph->SetUpdating(false);
    }
}

void TTESTCLASS::SetOverlayMode(int32_t m) {
    if (m == OverlayMode) return;
    // A negative m keeps the mode but still re-separates and redraws, since it differs from
    // OverlayMode.
    if (m >= 0) OverlayMode = m;
    // Mode 0 clears every screen offset; other modes recompute separation.
    if (OverlayMode <= 0)
        ResetOffsets();
    else
        AutoSeparate();
    if (Graph) Graph->Redraw(-1, 1);
    TRECORDCLASS::SetModified(true);
}

void TTESTCLASS::SetSeparateMode(int32_t m) {
    if (m == SeparateMode) return;
    SeparateMode = m;
    if (Graph) Graph->SetSeparate(m);
    if (m != 0)
        AutoSeparate();
    else
        ResetOffsets();
    if (Graph) {
        Graph->SetUpdating(true);
        if (const TSTEPCLASS* step = GetStep(-1))
            for (const auto& channel : step->Channels()) ShowChannelScale(*channel, *Graph);
        Graph->Redraw(-1, 1);
        Graph->SetUpdating(false);
    }
    TRECORDCLASS::SetModified(true);
}

void TTESTCLASS::SetTrialDisplay(int32_t m) {
    if (m == TrialDisplayMode) return;
    TrialDisplayMode = m;
    // Only a redraw follows; the test is not marked modified.
    if (Graph) Graph->Redraw(-1, 2);
}

void TTESTCLASS::ResetOffsets() {
    // Clears YScreenOffset and XShift on every result of every step. XOffset is left as it is.
    for (const auto& step : steps_)
        for (const auto& channel : step->Channels())
            for (const auto& result : channel->Results()) {
                result->YScreenOffset = 0;
                result->XShift = 0;
            }
}

// ---------------------------------------------------------------- drawing

void TTESTCLASS::OnDrawChannel(TGraph* graph, int channel, int) {
    if (!graph) return;
    TTraceDrawer drawer(*this, *graph);
    // In overlay mode 3 the cached image holds every step but the current one. Otherwise it holds
    // the current step's overlays.
    if (OverlayMode == 3) {
        for (const auto& step : steps_)
            if (step->Index != CurrentStep) drawer.Overlay(*step, channel);
    } else if (const TSTEPCLASS* step = GetStep(-1)) {
        drawer.Overlay(*step, channel);
    }
}

void TTESTCLASS::OnAfterDraw(TGraph* graph, int channel, int mode) {
    if (!graph) return;
    // Current is drawn at every repaint over the cache. While stopped, the marker table is
    // refilled, across all steps in overlay mode 3.
    if (const TSTEPCLASS* step = GetStep(-1)) TTraceDrawer(*this, *graph).Current(*step, mode, channel);
    if (RunState == 0) FillMarkerTable(CurrentStep, OverlayMode == 3);
}
