// The test drawn on a 1920 x 1080 offscreen graph: the full redraw of a
// five-channel test (results overlaid, markers with normal windows, labels,
// stimulus ticks), of sweeps of 2000 points and of long sweeps of 20000
// points, and one update of the running screen (the live sweep and the
// running average of one channel over the cached image), each beside a plain
// QPainter::drawPolyline of the same reduced points in the same run. The
// peer's polylines are clipped to their channel's data area, as the graph's
// traces are: a trace that leaves its area is drawn up to the area's edge,
// never over the neighbouring channels.
#include "bench/engine_bench_support.h"
#include "bench/widget_bench_main.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/trace_reduction.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 5;
constexpr int kResults = 4;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A five-channel test read from an empty file: four results per channel of
// `points` points at 5 kHz (20 ms before the trigger), three markers with
// normals on each result.
struct Station : TLoadOnlyTest {
    TGraph graph;
    TCELLTable table;

    explicit Station(int points) : TLoadOnlyTest(kChannels) {
        context.State().CurrentResultColor = 0x00A5FF;
        context.State().TrialColor = 0x808000;
        context.State().EyeNames = {QStringLiteral("OS"), QStringLiteral("OD"), QStringLiteral("OU")};
        test->SetFlags(tfDisplaySCRLabels | tfDisplayEyeLabels | tfDisplayMarkerLabels | tfDisplayChannelLabels |
                       tfDisplayStimulusPeriod);
        test->OverlayMode = 1;
        test->SeparateMode = 1;
        test->DisplayMode = 2;
        TSTEPCLASS* step = test->AddStep();
        step->SetAcquisitionData(
            QStringLiteral("ACQUISITION:258:5000:%1:20:0:0:1:0:0:0:0:0:0").arg(points / 5 - 20));
        step->StimulusPeriod = 40000;
        const char* names[] = {"N75", "P100", "N135"};
        for (int m = 0; m < 3; ++m) {
            TMARKCLASS* marker = step->AddMarker();
            marker->Name = QString::fromLatin1(names[m]);
            marker->SetFlags(mfAutoPlace | mfVisible | mfNormalsFound);
            marker->MarkerType = m % 2;
            marker->SearchStart = 60 + 35 * m;
            marker->SearchRange = 30;
            marker->ChannelMask = 31;
            for (int eye = 0; eye < 4; ++eye) {
                marker->SetNormalLimit(eye, TMARKCLASS::TimeMean, (75 + 35 * m) * 1000);
                marker->SetNormalLimit(eye, TMARKCLASS::TimeDeviation, 5000);
                marker->SetNormalLimit(eye, TMARKCLASS::AmplitudeMean, 4000);
                marker->SetNormalLimit(eye, TMARKCLASS::AmplitudeDeviation, 1500);
            }
        }
        for (int c = 0; c < kChannels; ++c) {
            TCHANCLASS* channel = step->GetChannel(c);
            channel->Description = QStringLiteral("Ch%1").arg(c + 1);
            channel->YScaling = 5000;
            channel->YTicks = 6;
            channel->YZero = 0.5;
            for (int r = 0; r < kResults; ++r) {
                TRESULTCLASS* result = channel->AddResult();
                int32_t* samples = result->GetData().Samples();
                for (int i = 0; i < result->GetData().Points(); ++i)
                    samples[i] = static_cast<int32_t>(6000 * std::sin(i * 0.01 * (r + 1)) + 500 * std::cos(i * 0.37));
                result->ValidPoints = result->GetData().Points();
                result->Colour = 0x202020 * (r + 1);
                result->ResetLabels();
            }
        }
        test->AttachDisplay(&graph, &table);
        graph.SetChannels(kChannels, false);
        step->ShowOnGraph(graph);
        test->AutoSeparate();
        graph.Layout(QRect(0, 0, kWidth, kHeight));
    }
    ~Station() { test.reset(); }

    // The reduced points of a trace in an area, as the graph makes them.
    std::vector<QPoint> Reduced(int area, int32_t count, const int32_t* samples, int32_t timeOffset,
                                int32_t valueOffset, int32_t screenOffset, int32_t step) const {
        const TData* d = graph.DataArea(area);
        std::vector<QPoint> points(TGraph::kPointBufferSize);
        int32_t n = count;
        ReduceTrace(n, points.data(), static_cast<int32_t>(points.size()), samples, timeOffset, step,
                    d->XUnitsPerPixel(), d->XOrigin(), valueOffset, screenOffset, d->YUnitsPerPixel(), d->YOrigin(), 0,
                    d->width(), d->height(), d->Inverted());
        points.resize(static_cast<std::size_t>(n));
        return points;
    }
    std::vector<QPoint> Reduced(int area, const TRESULTCLASS& r) const {
        return Reduced(area, r.GetData().Points(), r.GetData().Samples(), r.XOffset + r.XShift, r.YOffset,
                       r.YScreenOffset, r.SamplePeriod);
    }
};

// Made on first use and freed before the application object goes: sweeps
// of 2000 points, and long sweeps of 20000.
std::unique_ptr<Station> theStations[2];
Station& TheStation(bool longSweeps = false) {
    std::unique_ptr<Station>& station = theStations[longSweeps ? 1 : 0];
    if (!station) station = std::make_unique<Station>(longSweeps ? 20000 : 2000);
    return *station;
}

// The peer: the same reduced traces as plain polylines into the same image,
// each clipped to its channel's data area and drawn with the pen the graph
// gives it (the trace pen's width, the result's colour, the current
// channel's current result in the highlight colour).
struct Peer {
    struct Trace {
        QRect area;
        QPen pen;
        std::vector<QPoint> points;
    };
    std::vector<Trace> traces;
    explicit Peer(Station& s) {
        const TTESTCLASS& test = *s.test;
        for (int c = 0; c < kChannels; ++c) {
            const TCHANCLASS& channel = *test.GetStep(0)->GetChannel(c);
            for (const auto& r : channel.Results()) {
                const bool highlight = c == test.CurrentChannel && r->Index == channel.CurrentResult;
                const int32_t bgr = highlight ? test.Context().State().CurrentResultColor : r->Colour;
                const QColor colour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
                traces.push_back({s.graph.DataArea(c)->geometry(), QPen(colour, s.graph.TracePenWidth()),
                                  s.Reduced(c, *r)});
            }
        }
    }
    void Draw(QImage& image) const {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (const Trace& t : traces) {
            p.save();
            p.setClipRect(t.area);
            p.translate(t.area.topLeft());
            p.setPen(t.pen);
            p.drawPolyline(t.points.data(), static_cast<int>(t.points.size()));
            p.restore();
        }
    }
};

void Redraw(Station& s, QImage& image) {
    s.graph.Redraw(-1, 1);
    s.graph.render(&image);
}

// The full redraw; x_peer is its time over the peer's, both taken in turns
// after the timed runs (the median of 15 turns each), so that both meet the
// same load of the machine.
void BM_DisplayFullRedraw(benchmark::State& state) {
    Station& s = TheStation(state.range(1) != 0);
    const bool withTable = state.range(0) != 0;
    s.test->AttachDisplay(&s.graph, withTable ? &s.table : nullptr);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        Redraw(s, image);
        benchmark::DoNotOptimize(image.bits());
    }
    if (const char* out = std::getenv("TAMRIX_BENCH_IMAGE")) image.save(QString::fromLocal8Bit(out));
    const Peer peer(s);
    QImage peerImage(kWidth, kHeight, QImage::Format_RGB32);
    std::vector<double> ours, theirs;
    for (int turn = 0; turn < 15; ++turn) {
        const auto timed = [](const std::function<void()>& draw) {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < 5; ++k) draw();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        ours.push_back(timed([&] { Redraw(s, image); }));
        theirs.push_back(timed([&] { peer.Draw(peerImage); }));
    }
    std::nth_element(ours.begin(), ours.begin() + 7, ours.end());
    std::nth_element(theirs.begin(), theirs.begin() + 7, theirs.end());
    state.counters["x_peer"] = ours[7] / theirs[7];
    s.test->AttachDisplay(&s.graph, &s.table);
}
BENCHMARK(BM_DisplayFullRedraw)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"table", "long"})
    ->Unit(benchmark::kMillisecond);

void BM_DisplayFullRedrawPeer(benchmark::State& state) {
    Station& s = TheStation(state.range(0) != 0);
    const Peer peer(s);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        peer.Draw(image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DisplayFullRedrawPeer)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMillisecond);

// One tick of the running screen on channel 1: its area is copied back from
// the cached image and the running average and the live sweep drawn over it.
struct Running {
    Station& s = TheStation();
    std::vector<int32_t> sweep;
    Running() {
        TTESTCLASS& test = *s.test;
        const int32_t points = test.GetStep(0)->PointsPerTrial;
        sweep.resize(kMaxSweepPoints);
        for (int i = 0; i < points; ++i) sweep[i] = static_cast<int32_t>(3000 * std::sin(i * 0.05));
        for (int c = 0; c < kAcquisitionChannels; ++c) test.Sweep.buffers[c] = sweep.data();
        test.Sweep.valid = 1;
        test.Sweep.position = points * 3 / 4;
        test.CreateRunResults(0);
        TRESULTCLASS* average = test.GetRunResult(0, 0);
        std::copy(sweep.begin(), sweep.begin() + points, average->GetData().Samples());
        average->ValidPoints = points;
        test.RunState = 2;
        s.graph.Redraw(-1, 1);
        QImage warm(kWidth, kHeight, QImage::Format_RGB32);
        s.graph.render(&warm);
    }
    ~Running() { s.test->RunState = 0; }
};

void BM_DisplayRunningUpdate(benchmark::State& state) {
    Running running;
    TData* area = running.s.graph.DataArea(0);
    QImage image(area->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        running.s.graph.Redraw(0, 2);
        area->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DisplayRunningUpdate)->Unit(benchmark::kMicrosecond);

void BM_DisplayRunningUpdatePeer(benchmark::State& state) {
    Running running;
    TTESTCLASS& test = *running.s.test;
    const TSTEPCLASS& step = *test.GetStep(0);
    const TRESULTCLASS& average = *test.GetRunResult(0, 0);
    const std::vector<QPoint> live = running.s.Reduced(0, test.Sweep.position, test.Sweep.buffers[0],
                                                       step.PreTriggerTime, 0, 0, step.SamplePeriod);
    const std::vector<QPoint> mean = running.s.Reduced(0, average);
    const QImage cached = running.s.graph.DataArea(0)->Bitmap();
    QImage image(cached.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        p.drawImage(0, 0, cached);
        p.setPen(Qt::red);
        p.drawPolyline(mean.data(), static_cast<int>(mean.size()));
        p.setPen(Qt::darkCyan);
        p.drawPolyline(live.data(), static_cast<int>(live.size()));
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DisplayRunningUpdatePeer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        for (auto& station : theStations) station.reset();
    });
}
