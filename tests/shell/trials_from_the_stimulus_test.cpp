// On the station the README's main command starts, a trial comes only from
// the stimulus the run shows: with the software pattern card stepped frame
// by frame, a pattern VEP run gets no trial while the pattern stands (and
// its screen says that no trigger comes in), and one trial for each
// reversal, whose trigger reaches the console's input as the photodiode on
// the card's patch would bring it.
#include "readme_walk.h"

#include "platform/frame_clock.h"
#include "platform/soft_pattern_card.h"
#include "stimulators/pattern/pattern_card_install.h"

class TrialsFromTheStimulus : public ReadmeWalk {
protected:
    void SetUp() override {
        ReadmeWalk::SetUp();
        // The station's software card, its frames stepped by the test.
        auto soft = std::make_unique<TSoftPatternCard>(StandInMonitorColours);
        soft->AttachFrameClock(clock_);
        card_ = soft.get();
        SetPatternCard(std::move(soft));
    }

    TManualFrameClock clock_;
    TSoftPatternCard* card_ = nullptr;
};

TEST_F(TrialsFromTheStimulus, NoReversalNoTrialAndATrialForEachReversal) {
    constexpr int kReversals = 3;
    struct {
        bool screen = false;
        QString standing;  // the status while the pattern stood
        int trialsStanding = -1;
        int triggersStanding = -1;
        QList<int> trials;  // after each reversal
        bool finished = false;
        int results = 0;
        int inputs = 0;
    } seen;
    TSimulatedStation& station = station_->Station();
    FromStart([&](TBackgroundForm&, TSubjectsForm& patients) {
        NewPatient(patients);
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            NewProtocol(protocols, {QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"), QStringLiteral("PATTERN VEP"),
                                    false, QString(), [](TDefineForm& editor) {
                                        Press(editor.AcquisitionButton);
                                        SetUnder(editor, QStringLiteral("Acquisition"), QStringLiteral("Trials per result"),
                                                 QString::number(kReversals));
                                    }});
            RunOnTestScreen(protocols, [&](TVEPForm& shownScreen, TTESTCLASS& shownTest) {
                TVEPForm* screen = &shownScreen;
                TTESTCLASS* test = &shownTest;
                seen.screen = true;
                const auto trials = [test] {
                    const TRESULTCLASS* result = test->RunState != 0 ? test->GetRunResult(test->CurrentStep, 0) : nullptr;
                    const TCHANCLASS* channel = test->GetStep(test->CurrentStep)->GetChannel(0);
                    if (!result && channel->ResultCount() > 0) result = channel->GetResult(-1);
                    return result ? result->TrialCount() : 0;
                };
                const int inputs = station.InputTriggers();
                Press(screen->RunButton);
                // The pattern stands: the console waits past what the
                // protocol's timing allows, and the screen says why.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return screen->StatusMessagepanel->GetCaption().startsWith(QLatin1String("No trial")); },
                    15000));
                seen.standing = screen->StatusMessagepanel->GetCaption();
                seen.trialsStanding = trials();
                seen.triggersStanding = station.InputTriggers() - inputs;
                for (int k = 1; k <= kReversals; ++k) {
                    // Frames until the pattern reverses once.
                    const size_t fired = card_->Triggers().size();
                    for (int f = 0; f < 1000 && card_->Triggers().size() == fired; ++f) clock_.Step();
                    EXPECT_EQ(card_->Triggers().size(), fired + 1);
                    (void)QTest::qWaitFor([&] { return trials() >= k; }, 10000);
                    seen.trials << trials();
                }
                seen.finished = QTest::qWaitFor([&] { return test->RunState == 0; }, 10000);
                if (!seen.finished) Press(screen->StopButton);
                seen.results = test->GetStep(test->CurrentStep)->GetChannel(0)->ResultCount();
                seen.inputs = station.InputTriggers() - inputs;
                WhenModal([](QWidget* box) {
                    PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
                });
                Press(screen->ExitButton);
            });
        });
    });
    EXPECT_TRUE(seen.screen);
    // No stimulus, no trial.
    EXPECT_EQ(seen.trialsStanding, 0);
    EXPECT_EQ(seen.triggersStanding, 0);
    EXPECT_EQ(seen.standing.toStdString().substr(0, 12), "No trial for");
    EXPECT_TRUE(seen.standing.endsWith(QStringLiteral(": no trigger at the console's input"))) << seen.standing.toStdString();
    // N reversals, N trials, each trigger taken at the console's input.
    EXPECT_EQ(seen.trials, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(seen.finished);
    EXPECT_EQ(seen.results, 1);
    EXPECT_EQ(seen.inputs, kReversals);
}
