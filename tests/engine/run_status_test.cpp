/*
 * Tests of how a running test reports its state: status texts and colours on the screen, lines and
 * beeps on the button box, key handling, adaptation and result-delay countdowns, no-trial
 * warnings, the impedance monitor, step selection and validation, filter descriptions and the
 * monitor relay and camera. Each test builds a test with the fixture's MakeTest and drives it
 * through calls such as ShowStatus, PollAcquisition, PollButtonBox and SelectStep. It then
 * compares what the fixture's fakes recorded: view.status, boxHost.box, console and dialogs.asked.
 * SteppedClock replaces the tick source, so a countdown can be traced by setting a single number.
 */
#include "run_fixture.h"

#include "core/module_list.h"

namespace {

// The clock of a test: a large 64-bit tick count that the test moves.
class SteppedClock {
public:
    // The installed lambda holds this, so the clock must stay at its address while it is
    // installed. Moving `now` then moves what TickCount returns.
    explicit SteppedClock(int64_t start) : now(start) {
        SetTickSource([this] { return now; });
    }
    // Puts back a source that always returns 1000, so code that reads ticks after the clock is
    // gone gets a fixed value rather than a pointer to a destroyed object.
    ~SteppedClock() { SetTickSource([] { return int64_t{1000}; }); }
    int64_t now;
};

}  // namespace

// Calls ShowStatus once per code from a table, then checks how a result's eye and the channels'
// eyes change the button box's result line.
TEST_F(RunTest, StatusTextsColoursAndButtonBoxLines) {
    auto test = MakeTest(1, 3);
    ASSERT_TRUE(test->Start());
    // Two rejected trials and one added trial give the recording line "1 of 3 (2)", with the
    // rejected count in the parentheses.
    test->GetRunResult(0, 0)->TrialsRejected = 2;
    test->GetRunResult(0, 0)->AddTrial();
    // Read once, so the result-delay case can set its end 3000 ticks ahead and expect "3 secs".
    // This only holds while the tick source does not move before ShowStatus reads it.
    const int64_t now = TickCount();
    // One row per call: the code for ShowStatus, the setup to run first, the screen line written
    // as text then colour, and the button-box entries in order, including any beep.
    struct Case {
        int32_t code;
        std::function<void()> before;
        QString screen;  // empty: the screen is not told
        QStringList box;
    } cases[] = {
        {1, [] {}, "Trial Recording... c0c0c0", {"1:1 of 3 (2)"}},
        {2, [&] { test->Sweep.deadTimeLeft = 2500; }, "Trial Delay: 2 secs c0c0c0", {"1:Delay: 2 secs"}},
        {2, [&] { test->Sweep.deadTimeLeft = 1400; }, "Trial Delay: 1 secs 0000ff", {"1:Delay: 1 secs"}},
        {3, [] {}, "Trial Paused... c0c0c0", {"1:Trial Paused..."}},
        {4, [] {}, "Previewing... c0c0c0", {"1:Previewing..."}},
        {5, [&] { test->AdaptationLeft = 7; }, "Adaptation 7 secs c0c0c0", {"1:Delay: 7 secs"}},
        {5, [&] { test->AdaptationLeft = 5; }, "Adaptation 5 secs 0000ff", {"1:Delay: 5 secs"}},
        {6, [] {}, "Ready To Run Step c0c0c0", {"0:1:Step 1", "1:R:0 (OS)"}},
        {7, [&] { test->ResultDelayEnd = now + 3000; }, "Result Delay: 3 secs 0000ff", {"1:Delay: 3 secs"}},
        {8, [] {}, "", {"0:1:Step 1", "1:R:0 (OS)"}},
        {9, [] {}, "", {"beep 1000 128", "0:User message!", "1:Refer to console"}},
        // The step line again, then the last code that was not 9.
        {-1, [] {}, "", {"0:1:Step 1", "0:1:Step 1", "1:R:0 (OS)"}},
        {0, [] {}, "", {}},
    };
    for (const Case& c : cases) {
        c.before();
        // Both sinks are cleared before each call, so the check sees only what this call wrote.
        view.status.clear();
        boxHost.box.clear();
        test->ShowStatus(0, c.code);
        // An empty screen text in the table means the view must receive no line at all for that
        // code.
        EXPECT_EQ(view.status, c.screen.isEmpty() ? QStringList() : QStringList{c.screen}) << c.code;
        EXPECT_EQ(boxHost.box, c.box) << c.code;
    }
    // Code 0 writes nothing but still becomes the last code, so a later -1 would have nothing
    // earlier to repeat.
    EXPECT_EQ(test->LastStatusCode, 0);

    // The results of the current channel, the eye of its current result,
    // and the eye of the step when every channel has it.
    TCHANCLASS* channel = test->GetStep(0)->GetChannel(0);
    // A result with eye 1 makes the line read "R:1-OD": the number of results, then the current
    // result's eye.
    channel->AddResult()->Eye = 1;
    channel->Eye = 1;
    boxHost.box.clear();
    test->ShowStatus(0, 8);
    EXPECT_EQ(boxHost.box.last(), QStringLiteral("1:R:1-OD"));
    // "(OD)" for the step is added only once the second channel has eye 1 as well.
    test->GetStep(0)->GetChannel(1)->Eye = 1;
    test->ShowStatus(0, 8);
    EXPECT_EQ(boxHost.box.last(), QStringLiteral("1:R:1-OD (OD)"));
    // With eye 3 on the result, its suffix drops out, while the step's "(OD)" remains.
    channel->GetResult(0)->Eye = 3;
    test->ShowStatus(0, 8);
    EXPECT_EQ(boxHost.box.last(), QStringLiteral("1:R:1 (OD)"));
}

TEST_F(RunTest, AskUserLocksTheButtonBoxWhileTheMessageIsShown) {
    auto test = MakeTest(1);
    // Makes "paused" the last status, so the box can be seen to redraw the paused screen once the
    // message closes.
    test->ShowStatus(0, 3);
    int32_t lockInside = 0;
    // Overrides MessageBox so the lock flag can be read while the dialog is still open.
    struct LockProbe : ScriptedDialogs {
        std::function<void()> inside;
        int32_t MessageBox(const QString& t, const QString& x, int32_t f) override {
            inside();
            return ScriptedDialogs::MessageBox(t, x, f);
        }
    } probe;
    // Stores the lock flag as it stands inside the dialog. The check at the end expects -1 there.
    probe.inside = [&] { lockInside = test->ButtonBoxDisabled; };
    // The scripted dialog answers 6, and AskUser must pass that value back unchanged.
    probe.answers = {6};
    context.SetDialogs(&probe);
    boxHost.box.clear();
    EXPECT_EQ(test->AskUser(QStringLiteral("Title"), QStringLiteral("Text"), 36), 6);
    EXPECT_EQ(lockInside, -1);
    EXPECT_EQ(test->ButtonBoxDisabled, 0);
    EXPECT_EQ(probe.asked, QStringList{QStringLiteral("Title|Text|36")});
    // While the message is up, the box beeps and shows the user-message lines. Afterwards it shows
    // the step line and the paused text again.
    EXPECT_EQ(boxHost.box, (QStringList{"beep 1000 128", "0:User message!", "1:Refer to console", "0:1:Step 1",
                                        "1:Trial Paused..."}));
    // The probe is local to this test, so the fixture's own dialogs are restored before the probe
    // goes out of scope.
    context.SetDialogs(&dialogs);
}

TEST_F(RunTest, ButtonBoxKeys) {
    // One row per key: the key fed to the box, RunState, MonitorMode before the poll, the bits
    // PollButtonBox must return, whether a beep is sent, and MonitorMode afterwards.
    struct Case {
        int32_t key, state, monitorBefore, bits;
        bool beep;
        int32_t monitorAfter;
    } cases[] = {
        {1, 0, 0, 128, true, 0},     {2, 2, 0, 32, true, 0},     {3, 0, 0, 16, true, 0},
        {3, 2, 0, 18, true, 0},      {258, 3, 0, 18, false, 0},  {258, 0, 0, 16, false, 0},
        {4, 0, 0, 1, true, 0},       {257, 3, 0, 1, false, 0},   {132, 2, 0, 4, true, 0},
        {132, 3, 0, 64, true, 0},    {132, 0, 0, 64, true, 0},   {9, 0, 0, 0, false, 1},
        {9, 0, 1, 0, false, 0},      {9, 0, 2, 0, false, 2},     {9, 2, 0, 0, false, 0},
        {137, 0, 1, 0, false, 1},    {5, 0, 1, 0, false, 0},     {4, 0, 1, 1, true, 0},
        {3, 0, 2, 16, true, 2},      {0, 0, 1, 0, false, 1},     {-1, 0, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh test for each row, so monitor mode and state do not carry over from the row
        // before.
        auto test = MakeTest(1);
        test->MonitorMode = c.monitorBefore;
        test->RunState = c.state;
        boxHost.keys = {c.key};
        boxHost.box.clear();
        console.clear();
        EXPECT_EQ(test->PollButtonBox(), c.bits) << c.key << " in state " << c.state;
        EXPECT_EQ(boxHost.box.contains(QStringLiteral("beep 1000 200")), c.beep) << c.key;
        EXPECT_EQ(test->MonitorMode, c.monitorAfter) << c.key << " monitor " << c.monitorBefore;
        // Every poll first sends "RequestStatus 1" to the console, including for key 0 and key -1,
        // which change nothing.
        EXPECT_EQ(console.first(), QStringLiteral("RequestStatus 1"));
    }

    // Key 12 moves every channel of the step to the next eye.
    auto test = MakeTest(1);
    // The channels start on different eyes (2 and 1), and both must end at 0 after key 12.
    test->GetStep(0)->GetChannel(0)->Eye = 2;
    test->GetStep(0)->GetChannel(1)->Eye = 1;
    boxHost.keys = {12};
    EXPECT_EQ(test->PollButtonBox(), 0);
    for (const auto& channel : test->GetStep(0)->Channels()) EXPECT_EQ(channel->Eye, 0);
    // The result line is redrawn with "(OS)" for the step, and the view is told that a channel
    // changed.
    EXPECT_EQ(boxHost.box.last(), QStringLiteral("1:R:0 (OS)"));
    EXPECT_EQ(view.calls.last(), QStringLiteral("channel"));

    // Locked: the key stays unread.
    test->ButtonBoxDisabled = -1;
    boxHost.keys = {4};
    EXPECT_EQ(test->PollButtonBox(), 0);
    // The key is still queued, so the poll did not read it while the box was locked.
    EXPECT_EQ(boxHost.keys.size(), 1u);
}

TEST_F(RunTest, AdaptationCountsRealSecondsOnTheMonotonicClock) {
    // A start of 2^40 ticks makes the countdown arithmetic use values beyond 32 bits.
    SteppedClock clock(int64_t{1} << 40);
    const int64_t start = clock.now;
    auto test = MakeTest(1);
    test->StartAdaptation(90);
    struct Step {
        int64_t at;
        int32_t left;
    } steps[] = {{999, 90}, {1000, 89}, {1500, 89}, {2000, 88}, {45500, 45}, {89999, 1}, {90000, 0}};
    for (const Step& s : steps) {
        clock.now = start + s.at;
        test->PollAcquisition();
        EXPECT_EQ(test->AdaptationLeft, s.left) << s.at;
    }
    // Once the count reaches 0, the screen returns to the ready text.
    EXPECT_EQ(view.status.last(), QStringLiteral("Ready To Run Step c0c0c0"));
    EXPECT_TRUE(view.status.contains(QStringLiteral("Adaptation 45 secs c0c0c0")));
    // Like the delays, the countdown is c0c0c0 at 45 seconds and 0000ff in its last second.
    EXPECT_TRUE(view.status.contains(QStringLiteral("Adaptation 1 secs 0000ff")));

    // While it counts, a run waits for it: no sweep is fetched.
    test->StartAdaptation(2);
    // Start is refused while a 2-second adaptation is still counting.
    ASSERT_TRUE(test->Start() == false);
    // A zero adaptation clears the count, so the same Start now succeeds.
    test->StartAdaptation(0);
    ASSERT_TRUE(test->Start());
    // Starting a countdown during a run makes the next poll skip fetching a sweep.
    test->StartAdaptation(2);
    console.clear();
    test->PollAcquisition();
    EXPECT_TRUE(console.filter(QStringLiteral("GetSweep")).isEmpty());
}

// The first visit of a run has no last result to wait after, however soon
// after the program's start (the tick count's zero) the run begins; the
// result after it waits the step's time between results.
TEST_F(RunTest, TheFirstResultOfAProgramDoesNotWait) {
    // Starts from 0 to 2999 ticks lie within the 3-second delay of tick zero. 50000 lies well
    // after it.
    for (const int64_t startedAt : {int64_t{0}, int64_t{1200}, int64_t{2999}, int64_t{50000}}) {
        SCOPED_TRACE(startedAt);
        SteppedClock clock(startedAt);
        auto test = MakeTest(1, 1);
        test->GetStep(0)->ResultDelay = 3;
        test->GetStep(0)->ResultsPerRun = 2;
        // Start must not begin a result delay, whatever the tick count is at that moment.
        ASSERT_TRUE(test->Start());
        EXPECT_FALSE(test->ResultDelayRunning);
        console.clear();
        test->PollAcquisition();
        EXPECT_EQ(console.filter(QStringLiteral("GetSweep")), QStringList{QStringLiteral("GetSweep 1")});
        // A finished result starts the wait for the next one.
        test->FinishResult(false);
        EXPECT_TRUE(test->ResultDelayRunning);
        // ResultDelay is in seconds: 3 s gives an end 3000 ticks after the unmoved clock.
        EXPECT_EQ(test->ResultDelayEnd, startedAt + 3000);
        test->Stop();
    }
}

TEST_F(RunTest, ResultDelayCountsDownWithTheStimulatorCue) {
    // A start of 5·2^36 ticks keeps the delay's end and the shown seconds in 64-bit arithmetic.
    SteppedClock clock(int64_t{5} << 36);
    auto test = MakeTest(1, 3);
    TSTEPCLASS* step = test->GetStep(0);
    step->ResultDelay = 3;
    step->SetFlag(sfSoundAfterResultDelay, true);
    ASSERT_TRUE(test->Start());
    const int64_t end = clock.now + 3000;
    // The last result ends now, so PrepareVisit starts the full 3-second wait.
    test->LastResultEnd = clock.now;
    test->PrepareVisit(0);
    EXPECT_TRUE(test->ResultDelayRunning);
    struct Step {
        int64_t at;
        QString status;
        QString sound;  // empty: none
    } steps[] = {
        {0, "Result Delay: 3 secs 0000ff", "Command9 0 72"},
        {1000, "Result Delay: 2 secs c0c0c0", "Command9 0 72"},
        {1100, "Result Delay: 2 secs c0c0c0", ""},  // 1.9 s shows 2 again: no second cue
        {2000, "Result Delay: 1 secs 0000ff", "Command9 0 72"},
        {2600, "Result Delay: 0 secs c0c0c0", "Command9 0 248"},
        {3000, "Ready To Run Step c0c0c0", ""},
    };
    for (const Step& s : steps) {
        clock.now = end - 3000 + s.at;
        console.clear();
        view.status.clear();
        test->PollAcquisition();
        EXPECT_EQ(view.status.last(), s.status) << s.at;
        EXPECT_EQ(console.filter(QStringLiteral("Command9")), s.sound.isEmpty() ? QStringList() : QStringList{s.sound})
            << s.at;
        // No sweep is fetched at any point while the delay counts.
        EXPECT_TRUE(console.filter(QStringLiteral("GetSweep")).isEmpty()) << s.at;
    }
    EXPECT_FALSE(test->ResultDelayRunning);
    test->PollAcquisition();
    // The first poll after the delay has ended fetches exactly one sweep.
    EXPECT_EQ(console.filter(QStringLiteral("GetSweep")), QStringList{QStringLiteral("GetSweep 1")});

    // The trial delay warns in the same way with its own flag; without the
    // module's "Stimulator Sounds" nothing is sent.
    step->SetFlag(sfSoundAfterTrialDelay, true);
    test->Sweep.deadTimeLeft = 3000;
    console.clear();
    test->ShowStatus(0, 2);
    // Trial delay cues depend on sfSoundAfterTrialDelay and on the module's StimulatorSounds
    // setting.
    EXPECT_EQ(console, QStringList{QStringLiteral("Command9 0 72")});
    context.State().StimulatorSounds = false;
    test->Sweep.deadTimeLeft = 2000;
    console.clear();
    test->ShowStatus(0, 2);
    EXPECT_TRUE(console.isEmpty());
}

// A run to which no trial comes says so once the step's timing allows no
// more waiting, and why where the sweep tells: the console not acquiring,
// or no trigger while it waits (from a stimulator that makes the console's
// trigger itself, or at the trigger input for one that sends it in). Any
// sign of a trial on its way (samples taken, a sweep done, a delay
// counting down) starts the wait again.
TEST_F(RunTest, ARunToWhichNoTrialComesSaysSoAndWhy) {
    // One row per cause: the stimulus trigger setting, the flags every fake sweep carries, the
    // stimulus period, the expected bound and the reason text. Going by these rows, flags without
    // bit 1 mean the console is not acquiring. Bits 1 and 2 together blame the trigger, at the
    // stimulator when the setting is 2 and at the console's input when it is 1 or 16.
    struct Case {
        int32_t triggerConfig;
        uint32_t flags;  // of every sweep
        int32_t periodMs;  // the step's stimulus period
        int64_t boundMs;
        const char* why;
    } cases[] = {
        {2, 1 | 2, 500, 3000, ": the stimulator gives no trigger"},
        {1, 1 | 2, 500, 3000, ": no trigger at the console's input"},
        {16, 1 | 2, 4000, 8500, ": no trigger at the console's input"},
        {2, 0, 500, 3000, ": the console is not acquiring"},
        {2, 1, 500, 3000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SteppedClock clock(int64_t{7} << 33);
        stimulus.triggerConfig = c.triggerConfig;
        auto test = MakeTest(1, 3);
        TSTEPCLASS* step = test->GetStep(0);
        // The field holds a thousand units per millisecond, so 500 ms is stored as 500000.
        step->StimulusPeriod = c.periodMs * 1000;
        EXPECT_EQ(TTESTCLASS::NoTrialBoundMs(*step), c.boundMs);
        bool progress = false;
        // The fake sweep adds 5 samples while progress is set and none otherwise. It is never
        // complete.
        sweeper = [&](int, TSweepRecord& sweep) {
            sweep.flags = c.flags;
            sweep.added = progress ? 5 : 0;
            sweep.position += sweep.added;
            sweep.complete = 0;
            sweep.valid = 1;
        };
        ASSERT_TRUE(test->Start());
        const int64_t start = clock.now;
        // Sets the clock to start + ms, clears both sinks, polls, and returns the first screen
        // line, or an empty string if nothing was written.
        const auto pollAt = [&](int64_t ms) {
            clock.now = start + ms;
            view.status.clear();
            boxHost.box.clear();
            test->PollAcquisition();
            return view.status.value(0);
        };
        EXPECT_EQ(pollAt(0), QStringLiteral("Trial Recording... c0c0c0"));
        // At exactly the bound there is still no warning.
        EXPECT_EQ(pollAt(c.boundMs), QStringLiteral("Trial Recording... c0c0c0"));
        // The elapsed time is rounded to the nearest second: 3600 ms gives (3600+500)/1000 = 4,
        // and 9100 ms gives 9.
        EXPECT_EQ(pollAt(c.boundMs + 600), QStringLiteral("No trial for %1 secs%2 0000ff").arg((c.boundMs + 600 + 500) / 1000).arg(c.why));
        EXPECT_EQ(boxHost.box.value(0), QStringLiteral("1:No trial %1 secs").arg((c.boundMs + 600 + 500) / 1000));
        // Samples come: the wait starts again.
        progress = true;
        EXPECT_EQ(pollAt(c.boundMs + 700), QStringLiteral("Trial Recording... c0c0c0"));
        progress = false;
        // The wait restarted at bound+700, so at 2·bound+700 it has lasted exactly the bound, and
        // 100 ms later it has passed it.
        EXPECT_EQ(pollAt(2 * c.boundMs + 700), QStringLiteral("Trial Recording... c0c0c0"));
        EXPECT_TRUE(pollAt(2 * c.boundMs + 800).startsWith(QStringLiteral("No trial for")));
        // A pause and a resume wait afresh.
        test->Pause();
        test->Resume();
        // Pausing and resuming counts as progress, so one bound after the second warning there is
        // no warning.
        EXPECT_EQ(pollAt(2 * c.boundMs + 900), QStringLiteral("Trial Recording... c0c0c0"));
        test->Stop();
    }
}

// Checks which glyph bytes ImpedanceBarGlyph writes into the lower line and the upper line for a
// range of impedances.
TEST(ImpedanceBar, GlyphsOfTheTwoLines) {
    struct Case {
        int32_t ohms;
        uint8_t lower, upper;
    } cases[] = {
        {800, 193, ' '},    {0, 193, ' '},      {1000, 193, ' '},   {5000, 198, ' '},   {10000, 200, ' '},
        {50000, 200, 198},  {100000, 200, 200}, {-1, 200, 200},     {-1500, 200, 200},
        {10000000, 200, 200},  // an open electrode stays within the glyphs
    };
    for (const Case& c : cases) {
        // 41 spaces, with column 4 in the lower line and column 21, seventeen bytes further on, in
        // the upper line.
        QByteArray area(41, ' ');
        ImpedanceBarGlyph(area, 4, c.ohms);
        EXPECT_EQ(static_cast<uint8_t>(area[4]), c.lower) << c.ohms;
        EXPECT_EQ(static_cast<uint8_t>(area[21]), c.upper) << c.ohms;
        // Only the lower glyph is always written. The upper one counts only when it is not a
        // space, so no other byte of the area may change.
        EXPECT_EQ(area.count(' '), 41 - 1 - (c.upper != ' ' ? 1 : 0)) << c.ohms;
    }
}

TEST_F(RunTest, ImpedanceMonitorOnTheButtonBox) {
    auto test = MakeTest(1);
    // The fake indexed parameters are keyed as channel·100 + index. Each channel gets two
    // impedance values, and -1 is one of them.
    indexed[0 * 100 + 29] = 800;
    indexed[0 * 100 + 30] = 5000;
    indexed[1 * 100 + 29] = 50000;
    indexed[1 * 100 + 30] = -1;
    // The value the monitor compares between polls: while it stays at 7, nothing is redrawn.
    params[31] = 7;

    test->PollAcquisition();
    EXPECT_TRUE(boxHost.box.isEmpty());  // monitor off: nothing

    test->RunState = 2;
    test->SetMonitorMode(1);
    // SetMonitorMode is ignored in state 2 and works only once RunState is 0.
    EXPECT_EQ(test->MonitorMode, 0);  // only while stopped
    test->RunState = 0;
    test->SetMonitorMode(1);
    EXPECT_EQ(console.last(), QStringLiteral("SetImpedanceMode 1"));
    // The remembered status is reset to -1, so the first poll after switching on always draws.
    EXPECT_EQ(test->LastImpedanceStatus, -1);

    test->PollAcquisition();
    EXPECT_EQ(boxHost.box, (QStringList{"1:+\\xc1\\xc6\\xc9\\xc8\\xc8-", "0:1  2\\xc6\\xc8"}));
    boxHost.box.clear();
    test->PollAcquisition();
    EXPECT_TRUE(boxHost.box.isEmpty());  // the same status: nothing new
    params[31] = 8;
    test->PollAcquisition();
    // A new status value redraws both lines.
    EXPECT_EQ(boxHost.box.size(), 2);

    test->SetMonitorMode(0);
    EXPECT_EQ(console.last(), QStringLiteral("SetImpedanceMode 0"));
    // Switching the monitor off restores the normal result line.
    EXPECT_EQ(boxHost.box.last(), QStringLiteral("1:R:0 (OS)"));
}

TEST_F(RunTest, StepSelectionOnTheRecordingScreen) {
    auto test = MakeTest(2);
    test->GetStep(1)->AdaptationTime = 12;
    TCHANCLASS* second = test->GetStep(1)->GetChannel(1);
    second->VirtualWord = 0x132;  // shows channel 3, subtracts channel 4, subtract on
    second->SetFlag(cfVirtual, true);
    second->SetFlag(cfInverted, true);
    second->SetFlag(cfDisabled, true);
    second->LowCut = 1;
    second->HighCut = 100;
    second->LineFilter = true;
    // Read back in SetupAcquisition's last two arguments, which are both 3.
    boxHost.integers[10] = 3;
    console.clear();
    stimulus.log.clear();
    test->SelectStep(1);
    // Acquisition is set up once, and then each channel is programmed between SetParam 22 1 and
    // SetParam 22 0. Only the second channel carries its low cut of 1, high cut of 100 and line
    // filter.
    EXPECT_EQ(console, (QStringList{
                           "SetParam 22 1",
                           "SetupAcquisition 1000 1000 0 100 0 0 0 0 3 3",
                           "CheckHeadbox 0",
                           "SetParam 22 1", "SetChannelFilter 0 1000 1 0 0 0", "Command1 0 0 0 0 0 0",
                           "Command14 0 0", "SetParam 22 0",
                           "SetParam 22 1", "SetChannelFilter 1 1000 1 1 100 1", "Command1 1 2 3 1 1 1",
                           "Command14 1 1", "SetParam 22 0",
                           "SetParam 22 0",
                       }));
    EXPECT_EQ(ExecuteModes(), QList<int>{1});
    // Selecting the step loads its AdaptationTime of 12 into the countdown and resets the current
    // channel to 0.
    EXPECT_EQ(test->AdaptationLeft, 12);
    EXPECT_EQ(test->CurrentChannel, 0);
    EXPECT_EQ(view.calls.last(), QStringLiteral("step"));
    EXPECT_EQ(boxHost.box.mid(0, 2), (QStringList{"0:2:Step 2", "1:R:0 (OS)"}));

    // The same step again changes nothing; -2 re-selects it without the
    // adaptation countdown.
    console.clear();
    test->StartAdaptation(0);
    test->SelectStep(1);
    // Selecting the step that is already current sends only the bracket pair and programs nothing.
    EXPECT_EQ(console, (QStringList{"SetParam 22 1", "SetParam 22 0"}));
    test->SelectStep(-2);
    // -2 runs the step again, adding another ExecuteModes call, but leaves the cleared countdown
    // at 0.
    EXPECT_EQ(ExecuteModes(), (QList<int>{1, 1}));
    EXPECT_EQ(test->AdaptationLeft, 0);

    // A missing head box is only reported.
    params[-13] = 0;
    test->SetFlag(tfHighGainHeadbox, true);
    test->SelectStep(0);
    EXPECT_TRUE(dialogs.asked.contains(QStringLiteral("|High gain headbox not detected|48")));
    EXPECT_EQ(test->CurrentStep, 0);
    EXPECT_EQ(ExecuteModes(), (QList<int>{1, 1, 1}));
}

TEST_F(RunTest, StepValidationTakesTheCorrections) {
    auto test = MakeTest(2);
    stimulus.correctedSettings = QStringLiteral("EXTOUTTRIG:30:40");
    stimulus.correctionMessage = QStringLiteral("Period too short");
    // Every filter comes back changed, so each channel reports its own message after the stimulus
    // message.
    params[-1] = 1;  // the console corrects every filter
    test->SelectStep(1);
    const TSTEPCLASS* step = test->GetStep(1);
    EXPECT_EQ(step->StimulusSettings, QStringLiteral("EXTOUTTRIG:30:40"));
    EXPECT_EQ(dialogs.asked.mid(0, 3),
              (QStringList{"Step 2 Stimulus parameter(s) is incorrect|Period too short|48",
                           "Step 2 Chan 1 Amplifier parameter(s) is incorrect| Filter parameters have been changed|48",
                           "Step 2 Chan 2 Amplifier parameter(s) is incorrect| Filter parameters have been changed|48"}));
    const TCHANCLASS* channel = step->GetChannel(1);
    EXPECT_EQ(channel->LowCut, 1);
    EXPECT_EQ(channel->HighCut, 100);
    EXPECT_FALSE(channel->FilterDisabled);
    // After correction, the stored amplifier text matches what GetAmplifierData builds from the
    // corrected fields.
    EXPECT_EQ(channel->AmplifierSettings, channel->GetAmplifierData());

    // The operator mode 4 skips the check.
    dialogs.asked.clear();
    // With the operator mode at 4, selecting a step raises no dialog.
    boxHost.integers[3] = 4;
    test->SelectStep(0);
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(RunTest, ChannelFilterDescriptions) {
    auto test = MakeTest(1);
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    TMODULELIST lines;
    // The old line is replaced: each call rebuilds the list, with four cells for each row (name,
    // value, unit, blank).
    lines.Add(QStringLiteral("old"));
    channel.HighCut = 1000;
    DescribeChannelFilters(channel, 0, lines);
    // With HighCut at 1000 and the fresh channel's other settings, only an "Off" row is written.
    EXPECT_EQ(lines.ToStringList(), (QStringList{"Filter", "Off", "", ""}));
    channel.HighCut = 30;
    channel.LowCut = 0.5;
    channel.LineFilter = true;
    DescribeChannelFilters(channel, 0, lines);
    EXPECT_EQ(lines.ToStringList(), (QStringList{"Filter", "On", "", "", "Low Filter", "0.5", "Hz", "",
                                                 "High Filter", "30", "Hz", "", "Line Filter", "True", "", ""}));
    channel.FilterDisabled = true;
    DescribeChannelFilters(channel, 0, lines);
    // A disabled filter gives a single row again, whatever the cut-offs are.
    EXPECT_EQ(lines.Count(), 4);
}

TEST_F(RunTest, MonitorRelayAndCamera) {
    auto test = MakeTest(1);
    console.clear();
    test->SwitchMonitorInput(true);
    // SwitchMonitorInput sends nothing while option 1 is off.
    EXPECT_TRUE(console.isEmpty());  // the option is off
    test->SetOption(1, true);
    test->SwitchMonitorInput(true);
    EXPECT_EQ(test->SwitchCamera(3), 0);
    GroundChannelInput(*test->GetStep(0)->GetChannel(1));
    test->GetStep(0)->GetChannel(1)->SetFlag(cfGrounded, true);
    GroundChannelInput(*test->GetStep(0)->GetChannel(1));
    // The first grounding call sends "Command14 1 0". Once cfGrounded is set, the same call sends
    // "Command14 1 1".
    EXPECT_EQ(console, (QStringList{"Command6 1", "Command24 3", "Command14 1 0", "Command14 1 1"}));

    // A reviewed test sends nothing to the console or the stimulator.
    auto review = std::make_unique<TTESTCLASS>(context, record, tmReview);
    review->AddStep();
    console.clear();
    stimulus.log.clear();
    // In review mode, each hardware call reports success without sending anything to the console
    // or the stimulator.
    EXPECT_TRUE(review->GetStep(0)->ProgramAcquisition());
    EXPECT_TRUE(SetupChannelHardware(*review->GetStep(0)->GetChannel(0)));
    EXPECT_TRUE(review->GetStep(0)->ExecuteStimulus(6, 0, 0));
    EXPECT_TRUE(console.isEmpty());
    EXPECT_TRUE(ExecuteModes().isEmpty());
}
