// Spreading overlaid traces over a data area, and choosing and dragging a
// trace with the pointer.
#include "core/sound_cue.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/graph.h"

#include <algorithm>
#include <vector>

namespace {

// The current result of a channel, none when it has no valid one.
TRESULTCLASS* CurrentResultOf(const TCHANCLASS* channel) {
    // Checks the index range first, so GetResult(-1) is reached only when CurrentResult names an
    // existing result; a null channel or an index outside 0..ResultCount()-1 gives null.
    if (!channel || channel->CurrentResult < 0 || channel->CurrentResult >= channel->ResultCount()) return nullptr;
    return channel->GetResult(-1);
}

// One trace of a group to be spread: the offset it has, and the results
// that take the new one (one result, or every result of a channel).
struct SeparateEntry {
    // The trace's present screen offset, used only as the sort key.
    int32_t offset = 0;
    // When set, only this result takes the new offset; otherwise every result of channel does.
    TRESULTCLASS* result = nullptr;
    const TCHANCLASS* channel = nullptr;
};

// Spreads the group evenly over 200 offset units centred on base, one slot per entry in group
// order; a single entry lands exactly on base.
void SpreadGroup(std::vector<SeparateEntry>& group, int32_t separateMode, bool sort, int32_t base) {
    if (group.empty()) return;
    // Sorting by present offset keeps the traces' vertical order in both modes, because mode 2
    // reverses both the sort and the slot direction; the stable sort keeps ties in input order.
    // Without sorting, input order alone decides the slots.
    if (sort) {
        std::stable_sort(group.begin(), group.end(), [separateMode](const SeparateEntry& a, const SeparateEntry& b) {
            return separateMode == 2 ? a.offset > b.offset : a.offset < b.offset;
        });
    }
    const int32_t n = static_cast<int32_t>(group.size());
    // Integer division leaves uneven groups slightly off centre: n=3 gives spacing 66 and first
    // -67, so offsets base-67, base-1 and base+65.
    int32_t spacing = n >= 2 ? 200 / n : 200;
    int32_t first = spacing / 2 - 100;
    // Mode 2 walks the same slots from the top down: n=4 gives 75, 25, -25, -75 instead of -75,
    // -25, 25, 75.
    if (separateMode == 2) {
        first = 100 - spacing / 2;
        spacing = -spacing;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t offset = base + first + i * spacing;
        if (group[static_cast<std::size_t>(i)].result) {
            group[static_cast<std::size_t>(i)].result->YScreenOffset = offset;
        } else if (const TCHANCLASS* channel = group[static_cast<std::size_t>(i)].channel) {
            for (const auto& result : channel->Results()) result->YScreenOffset = offset;
        }
    }
}

// The channel sorts by its current result's offset, or 0 without one, and leaves result null so
// that SpreadGroup moves all of the channel's results together.
SeparateEntry ChannelEntry(const TCHANCLASS& channel) {
    const TRESULTCLASS* current = CurrentResultOf(&channel);
    return {current ? current->YScreenOffset : 0, nullptr, &channel};
}

// A step takes part only when it has results and its display is not disabled.
bool StepShown(const TSTEPCLASS& step) { return step.HasResults() && !step.GetFlag(sfDisplayDisabled); }

// The pixel row of a result's trace at a time, in an area of the graph.
int32_t TraceRow(const TGraph& graph, int area, const TRESULTCLASS& result, int32_t time) {
    const int32_t points = result.GetData().Points();
    // INT32_MAX stands for a trace with no samples or no positive sample period, which puts its
    // row far from any pointer row on the screen.
    if (points <= 0 || result.SamplePeriod <= 0) return INT32_MAX;
    // The sum is formed in 64 bits to avoid overflow; with period 10 and no shifts, time 105 maps
    // to index 10, and a negative or too-large index clamps to the first or last sample.
    const int64_t index = std::clamp<int64_t>((int64_t{time} + result.XOffset + result.XShift) / result.SamplePeriod,
                                              0, points - 1);
    const int64_t value = int64_t{result.GetData().Samples()[index]} - result.YOffset +
                          graph.OffsetToValue(area, result.YScreenOffset);
    // The value is clamped into int32 before it goes into the QPoint handed to ValueToPixel.
    return graph.ValueToPixel(area, QPoint(time, static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX))))
        .y();
}

}  // namespace

// With SeparateMode 0, or an OverlayMode outside 1 to 3, no offset changes. base is the graph
// offset of the current channel, or 0 without a graph.
void TTESTCLASS::AutoSeparate() {
    if (SeparateMode == 0) return;
    const int32_t base = Graph ? Graph->GetOffset(CurrentChannel) : 0;
    auto spread = [&](std::vector<SeparateEntry>& group) {
        // AutoSeparateRequest decides whether each group is first sorted by its present offsets.
        SpreadGroup(group, SeparateMode, AutoSeparateRequest, base);
    };
    // Mode 3 groups the same-numbered channel across all shown steps, skipping steps that lack
    // that channel or where it is disabled.
    if (OverlayMode == 3) {
        for (int32_t c = 0; c < ChannelCount; ++c) {
            std::vector<SeparateEntry> group;
            for (const auto& step : steps_) {
                const TCHANCLASS* channel = step->GetChannel(c);
                if (StepShown(*step) && channel && !channel->GetFlag(cfDisabled)) group.push_back(ChannelEntry(*channel));
            }
            spread(group);
        }
    } else if (OverlayMode == 1) {
        for (const auto& step : steps_) {
            if (!StepShown(*step)) continue;
            for (const auto& channel : step->Channels()) {
                if (channel->GetFlag(cfDisabled)) continue;
                std::vector<SeparateEntry> group;
                for (const auto& result : channel->Results())
                    if (result->GetFlag(1)) group.push_back({result->YScreenOffset, result.get(), nullptr});
                spread(group);
            }
        }
    } else if (OverlayMode == 2) {
        for (const auto& step : steps_) {
            if (!StepShown(*step)) continue;
            std::vector<SeparateEntry> group;
            for (const auto& channel : step->Channels())
                if (!channel->GetFlag(cfDisabled)) group.push_back(ChannelEntry(*channel));
            spread(group);
        }
    }
}

// Only while RunState is 0 is a point snapped, and only to a current result that has valid points
// and a positive period; otherwise it comes back unchanged.
QPoint TTESTCLASS::SnapToTrace(int32_t channel, QPoint point) const {
    const TSTEPCLASS* step = GetStep(-1);
    const TRESULTCLASS* result = RunState == 0 && step ? CurrentResultOf(step->GetChannel(channel)) : nullptr;
    if (!result || result->ValidPoints <= 0 || result->SamplePeriod <= 0 || result->GetData().Points() <= 0)
        return point;
    const int64_t shift = int64_t{result->XOffset} + result->XShift;
    // x snaps down to a sample time: x=37 with shift 5 and period 10 gives index 4 and time 35.
    // The channel argument serves both as the step's channel and as the graph area.
    const int64_t index =
        std::clamp<int64_t>((point.x() + shift) / result->SamplePeriod, 0, result->GetData().Points() - 1);
    const int64_t time = index * result->SamplePeriod - shift;
    int64_t value = int64_t{result->GetData().Samples()[index]} - result->YOffset;
    if (Graph) value += Graph->OffsetToValue(channel, result->YScreenOffset);
    return {static_cast<int32_t>(std::clamp<int64_t>(time, INT32_MIN, INT32_MAX)),
            static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX))};
}

void TTESTCLASS::ShowCursorText() {
    if (!Graph) return;
    // The origin stays at (0,0) unless RunState is 0 and a current result exists.
    QPoint origin;
    if (RunState == 0) {
        const TSTEPCLASS* step = GetStep(-1);
        if (const TRESULTCLASS* result = step ? CurrentResultOf(step->GetChannel(-1)) : nullptr)
            origin = QPoint(-result->XShift, Graph->OffsetToValue(CurrentChannel, result->YScreenOffset));
    }
    Context().View().ShowCursorText(Graph->CursorText(origin));
}

void TTESTCLASS::OnChannelMouse(TGraph* graph, int channel, QPoint pixel, int, int kind) {
    if (!graph) return;
    // Kind 0 plays the sound cue and selects the channel before the pixel is converted; every kind
    // then either moves the visible cursor or goes on to picking and dragging.
    if (kind == 0) {
        PlaySoundCue(-1);
        SelectChannel(channel);
    }
    const QPoint value = graph->PixelToValue(channel, pixel);
    if (graph->CursorShown())
        Context().View().MoveCursorTo(value);
    else
        PickTrace(*graph, channel, value, pixel, kind);
}

void TTESTCLASS::PickTrace(TGraph& graph, int channel, QPoint value, QPoint pixel, int kind) {
    // Picking needs an overlay mode, or separate mode 1 without one.
    if (OverlayMode == 0 && SeparateMode != 1) return;
    TSTEPCLASS* step = GetStep(-1);
    if (!step) return;
    if (kind == 0) {
        // The trace nearest to the pointer's row at the pointer's time.
        struct Candidate {
            const TRESULTCLASS* result;
            int32_t index;
        };
        std::vector<Candidate> candidates;
        // A candidate's index is a result index in mode 1 (and in the no-overlay case), a step
        // index in mode 3 and a channel index in mode 2, matching what the selection below takes.
        if (OverlayMode == 1 || (OverlayMode == 0 && SeparateMode == 1)) {
            if (const TCHANCLASS* own = step->GetChannel(channel))
                for (const auto& result : own->Results())
                    if (result->GetFlag(1)) candidates.push_back({result.get(), result->Index});
        } else if (OverlayMode == 3) {
            // Mode 3 compares the current channel of every step whose display is enabled,
            // whichever channel was clicked.
            for (const auto& s : steps_)
                if (!s->GetFlag(sfDisplayDisabled))
                    if (const TRESULTCLASS* result = CurrentResultOf(s->GetChannel(CurrentChannel)))
                        candidates.push_back({result, s->Index});
        } else if (OverlayMode == 2) {
            for (const auto& c : step->Channels())
                if (!c->GetFlag(cfDisabled))
                    if (const TRESULTCLASS* result = CurrentResultOf(c.get())) candidates.push_back({result, c->Index});
        }
        int32_t picked = -1;
        int64_t nearest = INT64_MAX;
        // The strict comparison lets the earliest candidate win a tie.
        for (const Candidate& candidate : candidates) {
            const int64_t distance = std::abs(int64_t{TraceRow(graph, channel, *candidate.result, value.x())} - pixel.y());
            if (distance < nearest) {
                nearest = distance;
                picked = candidate.index;
            }
        }
        if (picked >= 0) {
            // Mode 3 redraws every area, and only when the step changes; the fallback branch
            // covers both mode 1 and the no-overlay case, and redraws only the clicked channel.
            if (OverlayMode == 3) {
                if (picked != CurrentStep) {
                    SelectStep(picked);
                    graph.Redraw(-1, 1);
                }
            } else if (OverlayMode == 2) {
                SelectChannel(picked);
            } else if (TCHANCLASS* own = step->GetChannel(channel); own && picked != own->CurrentResult) {
                own->SelectResult(picked);
                graph.Redraw(channel, 1);
            }
        }
        // The step is fetched again because the selection may have changed it. DragReference keeps
        // the grab point: pointer offset 120 over a trace at 100 gives 20, so a later drag to 150
        // sets the trace to 130.
        const TRESULTCLASS* current = CurrentResultOf(GetStep(-1) ? GetStep(-1)->GetChannel(-1) : nullptr);
        DragReference = graph.PixelToOffset(channel, pixel.y()) - (current ? current->YScreenOffset : 0);
    } else if (kind == 1 && SeparateMode != 0) {
        TRESULTCLASS* current = CurrentResultOf(step->GetChannel(-1));
        if (!current) return;
        current->SetOffset(5, graph.PixelToOffset(channel, pixel.y()) - DragReference);
        graph.Redraw(channel, 2);
    }
}
