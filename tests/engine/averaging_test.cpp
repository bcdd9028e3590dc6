// Averages: the running average of a run, the average again from the
// trials kept, averaging and merging a channel's displayed results, and
// deleting results of the current step.
#include "core/cells.h"
#include "core/tamrix_error.h"
#include "sample_test.h"

#include <numeric>

namespace {

// Counts how often the test-level AverageResults and MergeResults calls refresh the view, by
// counting its UpdateResult calls.
class CountingView : public TNullRunView {
public:
    int results = 0;
    void UpdateResult() override { ++results; }
};

// Each call to Channel adds a new step to the test, so a test can build several channels with
// different acquisitions side by side without them sharing results.
class AveragingTest : public SampleTest {
protected:
    // A step of one channel at 1000 Hz with `pre` ms before and `post` ms
    // after the trigger, and the acquisition flags and autozero window.
    TCHANCLASS& Channel(TTESTCLASS& test, int pre, int post, int flags = 0, int start = 0, int range = 0) {
        TSTEPCLASS* step = test.AddStep();
        // The arguments fill the string in the order post, pre, flags, start, range, so `post`
        // comes before `pre` in the record. With pre 5 and post 3 at 1000 Hz a trial holds 8
        // samples, and the trigger falls on sample 5.
        step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:%1:%2:%3:0:1:0:0:%4:%5:0:0")
                                     .arg(post).arg(pre).arg(flags).arg(start).arg(range));
        return *step->GetChannel(0);
    }

    // Appends accepted trials of the given samples through the running average.
    static TRESULTCLASS* Run(TCHANCLASS& channel, const std::vector<std::vector<int32_t>>& trials) {
        TRESULTCLASS* result = channel.AddResult();
        // The running sums are 64-bit and sized to the result's sample count. Summing 2147483647
        // twice already exceeds int32, and a shorter vector makes RunningAverage throw.
        std::vector<int64_t> sums(static_cast<std::size_t>(result->GetData().SampleCount()), 0);
        for (const auto& samples : trials) {
            TTRIALCLASS* trial = result->AddTrial();
            // The trial's buffer is filled directly; any samples beyond the given values keep
            // whatever AddTrial left there.
            std::copy(samples.begin(), samples.end(), trial->GetData().Samples());
            // Each accepted trial adds into the same sums, and the result's average is recomputed
            // from them after every trial.
            result->RunningAverage(*trial, sums);
        }
        return result;
    }
};

}  // namespace

// The cases show the rounding: n/2 is added to the sum and the quotient is truncated toward zero.
// For example, (-3 + 2) div 4 gives 0, not -1, and (2147483647 * 2 - 2147483648 + 1) div 3 gives
// 715827882.
TEST_F(AveragingTest, TheRunningAverageRoundsItsSums) {
    struct Case {
        std::vector<int32_t> trials;  // sample 0 of each trial
        int32_t average;
    };
    const Case cases[] = {
        {{1, 2, 2}, 2},          // (5 + 1) div 3
        {{-1, -2, -2}, -1},      // (-5 + 1) div 3
        {{3, 4}, 4},             // 7 / 2: a half rounds up
        {{2, 3}, 3},
        {{-1, -1, -1, 0}, 0},    // (-3 + 2) div 4
        {{2147483647, 2147483647, -2147483647 - 1}, 715827882},
    };
    auto test = Make(1);
    TCHANCLASS& channel = Channel(*test, 0, 2);
    // Every case records a new result on the same channel, so each starts from fresh zero sums.
    for (const Case& c : cases) {
        std::vector<std::vector<int32_t>> trials;
        // Only sample 0 varies; sample 1 stays 0 in every trial.
        for (int32_t v : c.trials) trials.push_back({v, 0});
        TRESULTCLASS* result = Run(channel, trials);
        EXPECT_EQ(result->GetData().Samples()[0], c.average) << c.trials.size() << " trials";
        EXPECT_EQ(result->TrialsInResult, static_cast<int32_t>(c.trials.size()));
        EXPECT_EQ(result->ValidPoints, 2);
        EXPECT_EQ(result->MeanValue, 0) << "no autozero, no baseline";
        EXPECT_DOUBLE_EQ(result->TimeRecorded, 46000.5);
    }
    std::vector<int64_t> shortSums(1);
    TRESULTCLASS* result = channel.AddResult();
    // A sums vector of one element for a two-sample result is rejected with the engine's error
    // rather than written past its end.
    EXPECT_THROW(result->RunningAverage(*result->AddTrial(), shortSums), ETAMRIXERROR);
}

TEST_F(AveragingTest, TheBaselineComesFromTheAutozeroWindow) {
    auto test = Make(1);
    const std::vector<int32_t> ramp = {10, 20, 30, 40, 50, 60, 70, 80};
    // Autozero 2 ms from 3 ms before the trigger of a 5 ms pre-trigger:
    // samples 2 and 3.
    TRESULTCLASS* window = Run(Channel(*test, 5, 3, 1, 3, 2), {ramp});
    // The baseline is (30 + 40) / 2 from samples 2 and 3. It is stored as both MeanValue and
    // YOffset, while the averaged samples keep their raw values.
    EXPECT_EQ(window->MeanValue, 35);
    EXPECT_EQ(window->YOffset, 35);
    EXPECT_EQ(window->GetData().Samples()[0], 10) << "the samples are not shifted";
    // Range 0: the whole trace.
    EXPECT_EQ(Run(Channel(*test, 5, 3, 1, 3, 0), {ramp})->MeanValue, 45);
    // Without autozero there is no baseline.
    EXPECT_EQ(Run(Channel(*test, 5, 3, 0, 3, 2), {ramp})->MeanValue, 0);
    // Baseline removal takes the straight trend out of the samples.
    TRESULTCLASS* trend = Run(Channel(*test, 5, 3, 3, 0, 0), {ramp});
    // With flags 3 the straight trend of the ramp 10..80 is removed, leaving every sample and the
    // mean at zero.
    EXPECT_EQ(trend->MeanValue, 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(trend->GetData().Samples()[i], 0) << i;

    // A window of a step changed since the result was recorded is cut to
    // the result's trace.
    TCHANCLASS& channel = Channel(*test, 5, 3, 1, 5, 5);
    TRESULTCLASS* result = channel.AddResult();
    result->AddTrial();
    // The trial is filled without the running average, so the result's numbers come only from the
    // Reaverage below.
    std::copy(ramp.begin(), ramp.end(), result->GetTrial(0)->GetData().Samples());
    // The new acquisition asks for a 100 ms window from 5 ms before the trigger. The result still
    // has only 8 samples, so the window is clipped to samples 0 to 7, whose mean is 45.
    channel.Step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:95:5:1:0:1:0:0:5:100:0:0"));
    result->Reaverage();
    EXPECT_EQ(result->MeanValue, 45) << "samples 0 to 7 of the 8 there are";
}

TEST_F(AveragingTest, ReaverageTakesEachTrialFromItsOwnMeanValue) {
    auto test = Make(1);
    TCHANCLASS& channel = Channel(*test, 0, 2);
    TRESULTCLASS* result = channel.AddResult();
    // Each trial's mean value is subtracted before summing, giving 110 - 100 = 10, 20 - 0 = 20 and
    // 35 - 5 = 30.
    const int32_t values[][2] = {{110, 100}, {20, 0}, {35, 5}};  // sample 0, mean value
    for (const auto& v : values) {
        TTRIALCLASS* trial = result->AddTrial();
        trial->GetData().Samples()[0] = v[0];
        trial->MeanValue = v[1];
    }
    result->Reaverage();
    EXPECT_EQ(result->GetData().Samples()[0], 20);  // (10 + 20 + 30 + 1) div 3
    EXPECT_EQ(result->TrialsInResult, 3);
    EXPECT_EQ(result->ValidPoints, 2);
    // Removing the second trial (20) leaves 10 and 30, whose rounded average (41 div 2) is again
    // 20.
    result->DeleteTrial(1);
    result->Reaverage();
    EXPECT_EQ(result->GetData().Samples()[0], 20);  // (10 + 30 + 1) div 2
    EXPECT_EQ(result->TrialsInResult, 2);

    // Without trials only the valid points change.
    TRESULTCLASS* empty = channel.AddResult();
    // A sample written into a result that has no trials survives Reaverage unchanged.
    empty->GetData().Samples()[0] = 9;
    empty->Reaverage();
    EXPECT_EQ(empty->GetData().Samples()[0], 9);
    EXPECT_EQ(empty->ValidPoints, 2);
    EXPECT_EQ(empty->TrialsInResult, 0);
}

TEST_F(AveragingTest, AveragingDisplayedResults) {
    auto test = Make(1);
    TCHANCLASS& channel = Channel(*test, 0, 2);
    channel.Step->AddMarker()->Name = QStringLiteral("P1");
    channel.Eye = 1;
    TRESULTCLASS* first = Run(channel, {{100, 0}, {300, 0}});
    TRESULTCLASS* hidden = Run(channel, {{999, 0}});
    TRESULTCLASS* third = Run(channel, {{51, 0}});
    first->TrialsRejected = 3;
    third->TrialsRejected = 5;
    // Flag 1 is the display flag; hiding this result keeps its 999 out of the average, and its
    // rejections out of the total of 3 + 5.
    hidden->SetFlag(1, false);
    first->Eye = 0;
    third->Eye = 0;
    channel.AverageResults();
    ASSERT_EQ(channel.ResultCount(), 4);
    // Index -1 reaches the result just appended. Its description lists the displayed results by
    // their one-based positions, here 1 and 3.
    TRESULTCLASS* average = channel.GetResult(-1);
    EXPECT_EQ(average->Index, 3);
    EXPECT_EQ(average->Description, QStringLiteral("Average: 1 3"));
    EXPECT_EQ(average->TrialCount(), 2) << "one trial per displayed result: its average";
    EXPECT_EQ(average->TrialsRejected, 8);
    // Each displayed result counts once through its own average (200 for the first, 51 for the
    // third), so its trial count does not weight it.
    EXPECT_EQ(average->GetData().Samples()[0], 126);  // (200 + 51 + 1) div 2
    EXPECT_EQ(average->Combined, 1);
    EXPECT_EQ(average->Colour, 255);
    EXPECT_EQ(average->Eye, 0);
    // The step's marker P1 gives the new result one label, showing it is measured like a recorded
    // one.
    EXPECT_EQ(average->LabelCount(), 1);

    // The eye: the first result's when displayed, Both when they differ.
    struct Case {
        bool firstShown;
        int32_t eyes[3];
        int32_t eye;
    };
    const Case cases[] = {
        {true, {0, 0, 0}, 0}, {true, {1, 0, 0}, 2}, {false, {0, 1, 1}, 1}, {false, {0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        auto other = Make(1);
        TCHANCLASS& ch = Channel(*other, 0, 2);
        // In these cases, when the first result is hidden the outcome matches a start from the
        // channel's Eye of 1. Case three keeps 1, and case four gives 2 although both shown eyes
        // are 0.
        ch.Eye = 1;
        for (int32_t e : c.eyes) Run(ch, {{1, 0}})->Eye = e;
        // Only the first result's display flag is changed; the others stay displayed as recorded.
        ch.GetResult(0)->SetFlag(1, c.firstShown);
        ch.AverageResults();
        EXPECT_EQ(ch.GetResult(-1)->Eye, c.eye);
    }
}

TEST_F(AveragingTest, MergingTheTrialsOfDisplayedResults) {
    auto test = Make(1);
    TCHANCLASS& channel = Channel(*test, 0, 2);
    channel.Step->AddMarker()->Name = QStringLiteral("P1");
    TRESULTCLASS* first = Run(channel, {{10, 1}, {20, 2}});
    Run(channel, {{500, 0}})->SetFlag(1, false);
    TRESULTCLASS* third = Run(channel, {{40, 4}});
    // The second trial of the first result is marked rejected yet is still copied and averaged
    // with its mean value subtracted, and its rejection and shift travel with it.
    first->GetTrial(1)->Rejected = 1;
    first->GetTrial(1)->MeanValue = 6;
    first->GetTrial(1)->XShift = 7;
    third->TrialsRejected = 2;
    channel.MergeResults();
    TRESULTCLASS* merged = channel.GetResult(-1);
    EXPECT_EQ(merged->Description, QStringLiteral("Merge: 1 3"));
    ASSERT_EQ(merged->TrialCount(), 3);
    EXPECT_EQ(merged->GetTrial(1)->GetData().Samples()[1], 2);
    EXPECT_EQ(merged->GetTrial(1)->Rejected, 1);
    EXPECT_EQ(merged->GetTrial(1)->XShift, 7);
    EXPECT_EQ(merged->GetData().Samples()[0], 21);  // (10 + (20 - 6) + 40 + 1) div 3
    // The rejected count is the sum of the results' TrialsRejected, 0 + 2; the Rejected mark on a
    // trial does not add to it.
    EXPECT_EQ(merged->TrialsRejected, 2);
    EXPECT_EQ(merged->Combined, 2);
    EXPECT_EQ(merged->LabelCount(), 1) << "a merged result is measured like the others";

    // 499 trials merge; 500 do not.
    auto big = Make(1);
    TCHANCLASS& many = Channel(*big, 0, 2);
    // Two results of 250 and 249 empty trials merge into exactly 499 trials.
    for (int n : {250, 249}) {
        TRESULTCLASS* r = many.AddResult();
        for (int k = 0; k < n; ++k) r->AddTrial();
    }
    many.MergeResults();
    EXPECT_EQ(many.ResultCount(), 3);
    EXPECT_EQ(many.GetResult(2)->TrialCount(), 499);
    // Hiding the merged result means the next merge sees only the two sources, now 250 + 250 = 500
    // trials, which is refused without adding a result.
    many.GetResult(2)->SetFlag(1, false);
    many.GetResult(1)->AddTrial();
    messages.clear();
    many.MergeResults();
    EXPECT_EQ(many.ResultCount(), 3);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Too many trials to merge into new result (48)")});
}

TEST_F(AveragingTest, CombiningNeedsTwoDisplayedResultsAndRoomForAnother) {
    auto test = Make(1);
    TCHANCLASS& channel = Channel(*test, 0, 2);
    Run(channel, {{1, 0}});
    // With only one displayed result, neither averaging nor merging adds anything.
    Run(channel, {{1, 0}})->SetFlag(1, false);
    channel.AverageResults();
    channel.MergeResults();
    EXPECT_EQ(channel.ResultCount(), 2);
    while (channel.ResultCount() < 64) Run(channel, {{1, 0}});
    messages.clear();
    channel.AverageResults();
    channel.MergeResults();
    EXPECT_EQ(channel.ResultCount(), 64);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Maximum number of results already recorded (48)"),
                                     QStringLiteral("Maximum number of results already recorded (48)")}));
}

TEST_F(AveragingTest, TheTestCombinesAndDeletesOnEveryChannelOfTheCurrentStep) {
    CountingView view;
    context.SetView(&view);
    auto test = Sample();
    test->CurrentStep = 0;
    test->AverageResults();
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 3);
    // The averaging runs on each channel of the current step, but a channel with a single
    // displayed result is left as it was.
    EXPECT_EQ(test->GetStep(0)->GetChannel(1)->ResultCount(), 1) << "one displayed result is not averaged";
    // The view is refreshed once per test-level call.
    EXPECT_EQ(view.results, 1);
    test->MergeResults();
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 4);
    EXPECT_EQ(view.results, 2);

    struct Case {
        int32_t index;
        int32_t left;
    };
    // From 4 results of which the second is hidden.
    const Case cases[] = {{-2, 0}, {-3, 3}, {-1, 3}, {-4, 3}, {1, 3}, {7, 4}};
    for (const Case& c : cases) {
        auto each = Sample();
        each->CurrentStep = 0;
        TCHANCLASS* channel = each->GetStep(0)->GetChannel(0);
        Record(*channel, 1, 5);
        Record(*channel, 1, 6);
        channel->GetResult(1)->SetFlag(1, false);
        each->NewResultsStored = true;
        // The first result's marker table is emptied so that rows found afterwards show the
        // remaining results were measured again.
        channel->GetResult(0)->MarkerTable().Clear();
        each->DeleteResults(c.index);
        EXPECT_EQ(channel->ResultCount(), c.left) << c.index;
        EXPECT_FALSE(each->NewResultsStored);
        if (c.left > 0) {
            EXPECT_GT(channel->GetResult(0)->MarkerTable().RowCount(), 0) << "measured again";
        }
    }
    // The view is a local variable, so the context is cleared of it before the view goes out of
    // scope.
    context.SetView(nullptr);
}
