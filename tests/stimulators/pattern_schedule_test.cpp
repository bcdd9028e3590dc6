#include "stimulators/pattern/vsg_stimulus.h"

#include "stimulators/pattern/pattern_settings.h"

#include "pattern_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What a running stimulus shows, frame by frame on the manual clock: the
// frames (counted from the start, the first is 1) at which the shown page
// changes, and those at which the trigger fires with its delay.
struct Schedule {
    std::vector<int64_t> switches;
    std::vector<int64_t> triggers;
    std::vector<double> delays;
    std::vector<int> pages;  // the page of each frame
};

Schedule Record(TSoftPatternCard& card, TManualFrameClock& clock, int frames) {
    Schedule s;
    const int64_t start = card.Frame();
    const size_t before = card.Triggers().size();
    int shown = card.ShownPage();
    for (int k = 1; k <= frames; ++k) {
        clock.Step();
        const int page = card.ShownPage();
        if (page != shown) s.switches.push_back(k);
        s.pages.push_back(page);
        shown = page;
    }
    const std::vector<TCardTrigger> fired = card.Triggers();
    for (size_t i = before; i < fired.size(); ++i) {
        s.triggers.push_back(fired[i].frame - start);
        s.delays.push_back(fired[i].delay);
    }
    return s;
}

Schedule RunFor(const TPatternSettings& s, int frames) {
    Built b(s);
    b.vsg.Run();
    return Record(b.f.card, b.f.clock, frames);
}

}  // namespace

// The pages shown and the triggers fired, frame by frame at 100 Hz.
TEST(PatternSchedule, PagesAndTriggers) {
    using Frames = std::vector<int64_t>;
    struct Case {
        const char* what;
        std::function<void(TPatternSettings&)> set;
        int frames;
        Frames switches;
        Frames triggers;
        double delay;
    } cases[] = {
        {"reversal 2/s: 50 frames a phase, trigger at each reversal",
         [](TPatternSettings&) {}, 200, {51, 101, 151}, {51, 101, 151}, 1.0 / 65535},
        {"reversal 3/s, trigger a quarter frame on",
         [](TPatternSettings& s) { s.reversalRate = 3; s.triggerPhase = 25; }, 100, {34, 67, 100}, {34, 67, 100},
         16384.0 / 65535},
        {"reversal every 20 s: the table halves, the step with it",
         [](TPatternSettings& s) { s.reversalRate = 0.05; }, 4001, {2001, 4001}, {2001, 4001}, 1.0 / 32767},
        {"onset 45 ms, offset 100 ms, trigger at onset",
         [](TPatternSettings& s) { s.presentation = kOnsetOffset; s.onset = 45; s.offset = 100; }, 40,
         {1, 6, 16, 21, 31, 36}, {1, 16, 31}, 1.0 / 65535},
        {"trigger at offset only",
         [](TPatternSettings& s) {
             s.presentation = kOnsetOffset;
             s.onset = 45;
             s.offset = 100;
             s.options.SetOptionBits(kOptionNoOnsetTrigger | kOptionOffsetTrigger, true);
         },
         40, {1, 6, 16, 21, 31, 36}, {6, 21, 36}, 1.0 / 65535},
        {"trigger at onset and offset",
         [](TPatternSettings& s) {
             s.presentation = kOnsetOffset;
             s.onset = 45;
             s.offset = 100;
             s.options.SetOptionBits(kOptionOffsetTrigger, true);
         },
         25, {1, 6, 16, 21}, {1, 6, 16, 21}, 1.0 / 65535},
        {"free-running reversal 2/s: not locked to the frames",
         [](TPatternSettings& s) { s.options.SetOptionBits(kOptionNoFrameLock, true); }, 210, {52, 102, 152, 202},
         {52, 102, 152, 202}, 65536.0 / (1342177 - 1)},
        {"free-running onset and offset of 50 ms",
         [](TPatternSettings& s) {
             s.presentation = kOnsetOffset;
             s.onset = 50;
             s.offset = 50;
             s.options.SetOptionBits(kOptionNoFrameLock, true);
         },
         25, {1, 6, 12, 17, 22}, {1, 12, 22}, 65536.0 / (6710886 - 1)},
        {"no rate: the pattern stands", [](TPatternSettings& s) { s.reversalRate = 0; }, 100, {}, {}, 0},
        {"a negative rate stands as well", [](TPatternSettings& s) { s.reversalRate = -4; }, 100, {}, {}, 0},
        {"no times: the background stands",
         [](TPatternSettings& s) { s.presentation = kOnsetOffset; s.onset = s.offset = 0; }, 30, {}, {}, 0},
    };
    for (const Case& c : cases) {
        TPatternSettings s = PlainSettings();
        c.set(s);
        const Schedule got = RunFor(s, c.frames);
        EXPECT_EQ(got.switches, c.switches) << c.what;
        EXPECT_EQ(got.triggers, c.triggers) << c.what;
        for (double d : got.delays) EXPECT_NEAR(d, c.delay, 1e-12) << c.what;
    }
}

// A stimulus prepared and held (mode 1) and started later (mode 6) shows
// what a stimulus built and run at once (mode 0) shows; a stop holds the
// page shown, a shut-down darkens the screen.
TEST(PatternSchedule, PreparedHeldStoppedAndShutDown) {
    const TPatternSettings s = PlainSettings();
    const Schedule at = RunFor(s, 120);

    Built b(s);
    b.vsg.Run();
    b.vsg.Hold();
    b.f.clock.Step(7);
    EXPECT_EQ(b.f.card.ShownPage(), 0);
    b.vsg.Run();
    const int64_t start = b.f.card.Frame();
    Schedule later = Record(b.f.card, b.f.clock, 120);
    EXPECT_EQ(later.pages, at.pages);
    EXPECT_EQ(later.triggers, at.triggers);

    // Frame 60 from the start shows page 1; the stop keeps it.
    b.f.clock.Step(static_cast<int>(start + 180 - b.f.card.Frame()));
    b.vsg.Stop(false);
    b.f.clock.Step(100);
    EXPECT_EQ(b.f.card.ShownPage(), 1);
    EXPECT_FALSE(b.f.card.Running());

    // Freed: page 0 shows the background.
    b.vsg.Stop(true);
    EXPECT_EQ(b.f.card.ShownPage(), 0);
    const TIndexPage page = b.f.card.Page(0);
    EXPECT_EQ(std::count(page.bytes.begin(), page.bytes.end(), 253), 800 * 600);

    TCardPicture picture;
    b.vsg.ShutDown(true);  // stand-alone: the stimulus stays
    b.f.card.TakePicture(picture);
    EXPECT_FALSE(picture.blank);
    b.vsg.ShutDown(false);
    b.f.card.TakePicture(picture);
    EXPECT_TRUE(picture.blank);
}

// The trigger line rests at the polarity's level and pulses for one frame,
// a part of the frame after its start.
TEST(PatternSchedule, TriggerLineLevels) {
    for (int32_t polarity : {0, 1}) {
        TPatternSettings s = PlainSettings();
        s.triggerPhase = 40;
        Built b(s, 800, 600, polarity);
        b.vsg.Run();
        TCardPicture picture;
        for (int k = 1; k <= 52; ++k) {
            b.f.clock.Step();
            b.f.card.TakePicture(picture);
            const bool pulse = k == 51;
            EXPECT_EQ(picture.triggerPulse, pulse) << k;
            EXPECT_EQ(picture.triggerLevel, pulse != (polarity == 1)) << polarity << " " << k;
            if (pulse) {
                EXPECT_NEAR(picture.triggerOffset, 26214.0 / 65535, 1e-12);
            }
        }
    }
}

// The card set-up leaves the drawing state plain and returns the pitch; a
// pair of colours the monitor cannot show sets the error flag, and the
// next build within its range clears it.
TEST(PatternSchedule, SetUpAndColoursOutOfRange) {
    PatternCardFixture f;
    TVsgStimulus vsg(f.card);
    f.card.VSGOptionNumber(3);
    EXPECT_EQ(vsg.SetUpCard(), 250);
    EXPECT_EQ(f.card.VSGOptionNumber(-1), 3 | 0x400);
    EXPECT_EQ(f.card.GetDrawMode(), 0);

    TCOLORMATRIX m;
    SetUpCardColorMatrix(m, f.card);
    TPatternSettings s = PlainSettings();
    s.luminance = 500;  // the monitor gives 100 cd/m2 at most
    vsg.Build(s, ColourVector(m, s), m, kPitch, 0);
    EXPECT_NE(vsg.ErrorFlag(), 0);
    // The pages are drawn all the same.
    EXPECT_EQ(f.card.Page(1).At(0, 0), 1);
    s.luminance = 50;
    vsg.Build(s, ColourVector(m, s), m, kPitch, 0);
    EXPECT_EQ(vsg.ErrorFlag(), 0);
    // Unchanged colours are not sent again until a stop forgets them.
    f.card.SetCallLogging(true);
    vsg.Build(s, ColourVector(m, s), m, kPitch, 0);
    EXPECT_TRUE(f.card.CallLog().filter(QStringLiteral("StimulusVector")).isEmpty());
    vsg.Stop(false);
    vsg.Build(s, ColourVector(m, s), m, kPitch, 0);
    EXPECT_EQ(f.card.CallLog().filter(QStringLiteral("StimulusVector")).size(), 1);
}
