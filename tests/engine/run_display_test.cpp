// The test on its graph while it previews and runs: the step shown when it
// is selected, the live sweep with its input level, the results being
// recorded, and the marker table after each finished result.

#include "run_fixture.h"

#include "touchkit/cell_table.h"
#include "graph_pixels.h"
#include "touchkit/graph.h"

#include <QDir>
#include <QImage>

namespace {

constexpr int32_t kCurrent = 0x00A5FF;
constexpr int32_t kTrial = 0x808000;
constexpr int32_t kNew = 0xFF00FF;

class RunDisplayTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        context.State().CurrentResultColor = kCurrent;
        context.State().TrialColor = kTrial;
        context.State().NewResultColor = kNew;
        graph.SetChannels(2, false);
        graph.Layout(QRect(0, 0, 600, 400));
    }
    // Sweeps of a square wave of 200 units; `complete` ends each sweep.
    void SquareSweeps(int points, bool complete) {
        sweeper = [this, points, complete](int, TSweepRecord& sweep) {
            const int32_t end = std::min(sweep.length, sweep.position + points);
            for (int c = 0; c < kAcquisitionChannels; ++c)
                for (int i = sweep.position; i < end; ++i) sweep.buffers[c][i] = i % 20 < 10 ? 100 : -100;
            sweep.added = end - sweep.position;
            sweep.position = end;
            sweep.valid = 1;
            sweep.flags = complete ? 3 : 4;
            sweep.complete = complete && end == sweep.length;
            for (int c = 0; c < kAcquisitionChannels; ++c) sweep.means[c] = 0;
            sweep.channelWords[0] = 618294303 / 2;
            if (sweep.complete) sweep.counter = sinceReset++;
        };
    }
    QImage Grab(const QString& name) { return GrabGraph(graph, name); }
    int Count(const QImage& image, int area, int32_t bgr) const { return CountInArea(image, graph, area, bgr); }

    TGraph graph;
    TCELLTable table;
};

}  // namespace

TEST_F(RunDisplayTest, PreviewThenRunOnTheGraph) {
    auto test = MakeTest(2, 3);
    test->DisplayMode = 2;
    TSTEPCLASS& step = *test->GetStep(0);
    step.ResultsPerRun = 2;
    step.GetChannel(1)->Description = QStringLiteral("Cz");
    TMARKCLASS* marker = step.AddMarker();
    marker->Name = QStringLiteral("P1");
    marker->SetFlags(mfAutoPlace | mfVisible);
    marker->ChannelMask = 3;
    marker->SearchRange = 50;
    test->AttachDisplay(&graph, &table);

    // A step selected on the recording screen is shown on the graph.
    test->SelectStep(1);
    test->SelectStep(0);
    EXPECT_EQ(graph.YAxis(1)->Scale().channelName, QStringLiteral("Cz"));
    EXPECT_TRUE(graph.GetChannelEnabled(0) && graph.GetChannelEnabled(1));
    EXPECT_EQ(graph.XAxis(0)->Scale().divisions, step.XTicks);

    // Preview: the live sweep in the trial colour, with its input level.
    SquareSweeps(40, false);
    test->Preview();
    test->PollAcquisition();
    EXPECT_EQ(test->RunState, 1);
    QImage image = Grab(QStringLiteral("run_preview"));
    EXPECT_GT(Count(image, 0, kTrial), 40);
    EXPECT_GT(Count(image, 1, kTrial), 40);
    EXPECT_EQ(Count(image, 0, kCurrent), 0);
    test->Stop();
    EXPECT_EQ(Count(Grab(QStringLiteral("run_stopped")), 0, kTrial), 0);

    // Running: after the first trial the run's results show, the current
    // channel's in the current result colour.
    SquareSweeps(1000, true);
    ASSERT_TRUE(test->Start());
    for (int k = 0; k < 20 && (!test->GetRunResult(0, 0) || test->GetRunResult(0, 0)->TrialsInResult < 1); ++k)
        test->PollAcquisition();
    ASSERT_TRUE(test->GetRunResult(0, 0));
    image = Grab(QStringLiteral("run_recording"));
    EXPECT_GT(Count(image, 0, kCurrent), 40);
    EXPECT_GT(Count(image, 1, kNew), 40);

    // The first of two results finished: the marker table is rebuilt for
    // the step while the run goes on.
    for (int k = 0; k < 20 && test->GetStep(0)->GetChannel(0)->ResultCount() == 0; ++k) test->PollAcquisition();
    ASSERT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(test->RunState, 2);
    EXPECT_EQ(table.GetCell(0, 0), QStringLiteral("Name"));
    EXPECT_EQ(table.GetCell(0, 1), QStringLiteral("P1"));
    test->Stop();
}
