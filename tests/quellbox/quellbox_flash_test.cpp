/*
 * Drives the form's flash, stop, background, trigger and light-calibration controls on a simulated
 * station, and compares the packets the console received with exact word lists. Operator input
 * goes in through SetText, Type or button pushes. Mark records the packet count first, so each
 * check reads only what one action sent. Tick moves the test clock and runs one timer step by
 * hand, which is how repeating flashes and calibrations are made to end. The last test calls the
 * form's static colour chooser with no form at all.
 */
#include "quellbox_fixture.h"

#include "hardware/console_packets.h"

#include <QTabWidget>

namespace {

// The levels a head receives for a fraction of full drive.
uint32_t L(double level) { return static_cast<uint32_t>(std::nearbyint(level * 65535)); }

class QuellboxFlash : public QuellboxTest {
protected:
    TFlashControls& Page(int page) { return Form().Flash[static_cast<size_t>(page)]; }
    // The flash fields of a page as an operator sets them.
    void Set(int page, const QString& frequency, const QString& duration, const QString& flashes,
             const QString& clocks, TColourButton colour) {
        // Only SetText and SetDown are called, never Change, so no change handler fires here; the
        // form reads these values when the flash button is pushed.
        TFlashControls& c = Page(page);
        c.Frequency->SetText(frequency);
        c.Duration->SetText(duration);
        c.Flashes->SetText(flashes);
        c.FlashClocks->SetText(clocks);
        c.FlashColour[colour]->SetDown(true);
    }
    // The commands a flash sent, in order, from packet `from` on.
    std::vector<Words> Sent(size_t from) {
        // Status packets are left out, so the comparison holds only the commands, in arrival
        // order, whatever status traffic came between them.
        std::vector<Words> out;
        const auto& all = Station().Peer().Packets();
        for (size_t i = from; i < all.size(); ++i) {
            const int c = SplitHeader(all[i][0]).command;
            if (c != kCmdStatus) out.push_back(all[i]);
        }
        return out;
    }
};

// The flag word goes out as the console layer's xenon drive leaves it: a
// flash without xenon clears it.
TEST_F(QuellboxFlash, FlashButtonsSendBackgroundTriggerFlashAndRun) {
    Start();
    struct Case {
        const char* name;
        std::function<void()> set;
        std::vector<Words> expected;
        bool repeating;
        bool counted;
    };
    // The cases run in turn on one form, so each one's settings stay for the next. Case two
    // switches off the background that case one turned on, and case three, which leaves the
    // background alone, still has it off.
    const std::vector<Case> cases = {
        {"repeating and counted, rod at 32000 over a dim red background",
         [&] {
             // 30.3 Hz gives 33 in word 9, since 1000 / 30.3 rounds to 33. Rod at 32000 of 64000
             // gives L(0.5) in words 4 and 5, and the 16000 background gives L(0.25).
             Set(0, "30.3", "4", "10", "32000", cbRod);
             Page(0).Background->SetDown(true);
             Page(0).BackgroundClocks->SetText("16000");
             Page(0).BackgroundDim->SetDown(true);
         },
         {{0x00040006, 0, 1, L(0.25), 0, 0, 0},
          {0x001F0001, 2},
          {0x0005000E, 0, 0, 0, L(0.5), L(0.5), 0, 0, 4, 33, 0, 10, 0, 1, 0},
          {0x00080002, 0, 3}},
         true, true},
        {"frequency 0: one flash with the duration as period, background off",
         [&] {
             // At frequency 0 the period word takes the duration, 4, and the flash count, word 11,
             // is 1 although 10 is typed. Peak at 64000 gives full drive, 65535, on all four level
             // words.
             Set(0, "0", "4", "10", "64000", cbPeak);
             Page(0).Background->SetDown(false);
         },
         {{0x00040006, 0, 1, 0, 0, 0, 0},
          {0x001F0001, 2},
          {0x0005000E, 0, 0, 65535, 65535, 65535, 65535, 0, 4, 4, 0, 1, 0, 1, 0},
          {0x00080002, 0, 3}},
         false, true},
        {"continuous flashes are not counted",
         [&] { Set(0, "10", "10", "CONT", "1000", cbBlue); },
         {{0x00040006, 0, 1, 0, 0, 0, 0},
          {0x001F0001, 2},
          {0x0005000E, 0, 0, 0, 0, L(1000 / 64000.0), 0, 0, 10, 100, 0, 0, 0, 1, 0},
          {0x00080002, 0, 3}},
         true, false},
    };
    // In the third case, CONT leaves word 11 at 0 and countedFlash false, while 10 Hz gives a
    // period of 100 in word 9.
    for (const Case& c : cases) {
        c.set();
        // The mark is taken after set(), so only the push's packets are compared.
        const size_t mark = Mark();
        Push(Page(0).FlashButton);
        EXPECT_EQ(Sent(mark), c.expected) << c.name;
        EXPECT_EQ(Form().repeatingFlash, c.repeating) << c.name;
        EXPECT_EQ(Form().countedFlash, c.counted) << c.name;
    }
}

TEST_F(QuellboxFlash, TheDomeFlashesItsTubeWithoutCalibration) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
    Form().StimulatorEdit->SetItemIndex(1);
    // Change after SetItemIndex makes the form act on the new stimulator; the flash's word 1 then
    // holds slot 1.
    Form().StimulatorEdit->Change();
    Set(1, "0", "4", "1", "0", cbAmber);
    struct Case {
        int tube;
        uint32_t drive;
        uint32_t flags;
    };
    // Tube 0 sends no xenon drive and a flag word of 0, while tubes 9 and 5 send full drive,
    // 65535.
    for (const Case& c : {Case{0, 0, 0}, Case{9, 65535, 73}, Case{5, 65535, 69}}) {
        // Set again before each push, so every case starts from the same 64000 clocks.
        Page(1).XenonClocks->SetText("64000");
        Page(1).Tube->SetItemIndex(c.tube);
        const size_t mark = Mark();
        Push(Page(1).FlashButton);
        const auto flash = Packets(kCmdFlash, mark);
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(flash[0][1], 1u);       // the selected slot
        EXPECT_EQ(flash[0][7], c.drive);  // xenon drive
        EXPECT_EQ(flash[0][14], c.flags);
    }
}

TEST_F(QuellboxFlash, ARepeatingFlashIsSentAgainOnEveryChangeAndCountsItsFlashesLeft) {
    Start();
    Set(0, "10", "4", "10", "8000", cbGreen);
    // 10 Hz with 10 flashes makes a flash that both repeats and counts; while it runs, a typed
    // change is sent again at once.
    Push(Page(0).FlashButton);
    size_t mark = Mark();
    // Type calls Change, which does the resend; 16000 of 64000 gives L(0.25) in word 4.
    Type(Page(0).FlashClocks, "16000");
    ASSERT_EQ(Packets(kCmdFlash, mark).size(), 1u);
    EXPECT_EQ(Packets(kCmdFlash, mark)[0][4], L(0.25));

    // Flashes still to come, one less than the head's count.
    Tick(350);
    EXPECT_EQ(Form().FlashesLeftPanel->GetCaption(), QStringLiteral("6"));
    // The two ticks move the clock 1050 ms in all, past ten flashes of 100 ms each. The count
    // reaches 0, the flash stops repeating, and a later change sends nothing.
    Tick(700);
    EXPECT_EQ(Form().FlashesLeftPanel->GetCaption(), QStringLiteral("0"));
    EXPECT_FALSE(Form().repeatingFlash);
    mark = Mark();
    Type(Page(0).FlashClocks, "32000");
    EXPECT_TRUE(Packets(kCmdFlash, mark).empty());

    // Another stimulator while a repeating flash runs sends it there.
    Push(Page(0).FlashButton);
    mark = Mark();
    // The new slot, 2, goes into the resent flash's word 1.
    Form().StimulatorEdit->SetItemIndex(2);
    Form().StimulatorEdit->Change();
    ASSERT_EQ(Packets(kCmdFlash, mark).size(), 1u);
    EXPECT_EQ(Packets(kCmdFlash, mark)[0][1], 2u);
    mark = Mark();
    Form().StimulatorEdit->Change();  // the same slot again: nothing
    EXPECT_TRUE(Packets(kCmdFlash, mark).empty());
}

TEST_F(QuellboxFlash, StopAndBackgroundSwitchAndTheLanternwispPage) {
    Start();
    size_t mark = Mark();
    Push(Page(0).StopButton);
    // Stop goes out with slot word 2, where the flash commands in these tests carry 0.
    EXPECT_EQ(Sent(mark), (std::vector<Words>{{0x00040006, 2, 1, 0, 0, 0, 0}, {0x00080002, 2, 0x80FF}}));

    // Releasing the background switch puts it out at once; pressing it waits
    // for the next flash.
    Page(0).Background->SetDown(true);
    mark = Mark();
    // No new mark is taken before the second call, so expecting exactly one packet also shows the
    // first call sent none.
    Form().SwitchBackground(0);
    EXPECT_TRUE(Sent(mark).empty());
    Page(0).Background->SetDown(false);
    Form().SwitchBackground(0);
    EXPECT_EQ(Sent(mark), (std::vector<Words>{{0x00040006, 0, 1, 0, 0, 0, 0}}));

    TLanternwispControls& w = Form().Lanternwisp;
    w.FlashClocks->SetText("64000");
    w.BackgroundClocks->SetText("32000");
    mark = Mark();
    // The 32000 background gives L(0.5) in word 4 of the first packet, and 41.66 Hz gives 24 in
    // word 9 (1000 / 41.66 rounds to 24).
    Push(w.FlashButton);  // 41.66 Hz
    EXPECT_EQ(Sent(mark), (std::vector<Words>{{0x00040006, 0, 0, 0, L(0.5), 0, 0},
                                              {0x0005000E, 0, 0, 65535, 0, 0, 0, 0, 1, 24, 0, 0, 0, 0, 0},
                                              {0x00080002, 0, 3}}));
    mark = Mark();
    Push(w.StopButton);
    // Stop on this page sends the trigger output first, then the background off and the same
    // 0x80FF end word as the main stop.
    EXPECT_EQ(Sent(mark), (std::vector<Words>{{0x001F0001, 4}, {0x00040006, 0, 0, 0, 0, 0, 0}, {0x00080002, 0, 0x80FF}}));

    // The trigger buttons of the Debug page add their bits; 0 is not kept.
    Form().TriggerEnabledButton->SetDown(true);
    Form().TriggerInvertButton->SetDown(true);
    mark = Mark();
    Form().SetTriggerCode(0);
    Form().SetTriggerCode(-1);
    EXPECT_EQ(Packets(kCmdTriggerOutput, mark), (std::vector<Words>{{0x001F0001, 768}, {0x001F0001, 772}}));
}

TEST_F(QuellboxFlash, ALightCalibrationEndsByTheTimerAndShowsTheReading) {
    Start();
    Form().GlintroverPages->setCurrentIndex(TGanzForm::gpCalibrate);
    TCalibrateControls& c = Form().Calibrate[TGanzForm::chGlintrover];
    c.Frequency->SetText("10");
    c.Flashes->SetText("10");
    size_t mark = Mark();
    Push(c.Buttons[1]);  // green, code 3
    // Word 9 is the 100 ms period less the 4 ms duration, 96; the same rule gives 996 at 1 Hz in
    // the defaults test. Code 3 goes in word 10.
    EXPECT_EQ(Packets(kCmdFlash, mark),
              (std::vector<Words>{{0x0005000E, 0, 0, 0, 65535, 0, 0, 0, 4, 96, 3, 10, 0, 1, 0}}));
    EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 0, 2}}));
    // At 500 ms the ten 100 ms flashes are not done, so no reading shows yet. 460 ms more makes
    // 960, which ends the calibration, shows the reading and sends the 0x80FF end.
    Tick(500);
    EXPECT_TRUE(Form().calibrationRunning);
    EXPECT_TRUE(c.Reading->GetCaption().isEmpty());
    mark = Mark();
    Tick(460);
    EXPECT_FALSE(Form().calibrationRunning);
    const THeadLightModel& m = Station().Head(0).model;
    // Ten flashes, each counted as the simulated head's dark count plus its bright green LED
    // count.
    const int count = static_cast<int>(10 * (m.darkCount + m.ledCounts[lrBright][1]));
    EXPECT_EQ(c.Reading->GetCaption(), QString::number(count));
    EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 0, 0x80FF}}));

    // Both heads: the two counts, head 1 first.
    Form().StimulatorEdit->SetItemIndex(2);
    Form().StimulatorEdit->Change();
    Push(c.Buttons[3]);  // white
    // 1000 ms passes the 960 the calibration needs. White adds the three LED counts of index 0,
    // and the caption shows head 1's total, a colon, then head 2's.
    Tick(1000);
    const THeadLightModel& d = Station().Head(1).model;
    const int white1 = static_cast<int>(10 * (m.darkCount + m.ledCounts[0][0] + m.ledCounts[0][1] + m.ledCounts[0][2]));
    const int white2 = static_cast<int>(10 * (d.darkCount + d.ledCounts[0][0] + d.ledCounts[0][1] + d.ledCounts[0][2]));
    EXPECT_EQ(c.Reading->GetCaption(), QStringLiteral("%1:%2").arg(white1).arg(white2));
    SaveGrab(&Form(), QStringLiteral("quellbox_calibrate"));

    // Above 250 Hz the period is 0, never negative.
    c.Frequency->SetText("300");
    mark = Mark();
    Push(c.Buttons[0]);
    // 1000 / 300 is 3 ms, and less the 4 ms duration that would be -1, so word 9 holds at 0; at
    // 250 Hz, 4 − 4 is exactly 0.
    EXPECT_EQ(Packets(kCmdFlash, mark)[0][9], 0u);
}

TEST_F(QuellboxFlash, TheLanternwispCalibratesOnSlotZero) {
    Start({QStringLiteral("--simulate=LANTERNWISP")});
    Form().StimulatorEdit->SetItemIndex(1);  // not used by this page
    Form().TabBook->setCurrentIndex(TGanzForm::pgLanternwisp);
    Form().LanternwispPages->setCurrentIndex(TGanzForm::lpCalibrate);
    TCalibrateControls& c = Form().Calibrate[TGanzForm::chLanternwisp];
    c.Dim->SetDown(true);
    const size_t mark = Mark();
    Push(c.Buttons[1]);  // "Stimulus", code 2
    // Slot word 0, although the stimulator field was set to index 1.
    EXPECT_EQ(Packets(kCmdFlash, mark)[0][1], 0u);
    Tick(960);
    const THeadLightModel& m = Station().Head(0).model;
    // With Dim down the reading takes the dim-level count of LED 1, times ten flashes; 960 ms ends
    // it in one tick.
    EXPECT_EQ(c.Reading->GetCaption(), QString::number(static_cast<int>(10 * (m.darkCount + m.ledCounts[lrDim][1]))));
    SaveGrab(&Form(), QStringLiteral("quellbox_lanternwisp_calibrate"));
}

TEST_F(QuellboxFlash, TypedNonNumbersGiveTheDefaults) {
    Start();
    TCalibrateControls& c = Form().Calibrate[TGanzForm::chGlintrover];
    c.Flashes->SetText("many");
    c.Frequency->SetText("fast");
    c.Intensity->SetText("bright");
    size_t mark = Mark();
    Push(c.Buttons[0]);  // red: intensity 1000, one flash, 1 Hz
    EXPECT_EQ(Packets(kCmdFlash, mark),
              (std::vector<Words>{{0x0005000E, 0, 0, L(1000 / 64000.0), 0, 0, 0, 0, 4, 996, 1, 1, 0, 1, 0}}));

    Set(0, "often", "long", "some", "plenty", cbRed);
    mark = Mark();
    Push(Page(0).FlashButton);  // frequency 0: a single flash of duration 0
    const auto flash = Packets(kCmdFlash, mark);
    ASSERT_EQ(flash.size(), 1u);
    // Every level and time word is 0; only the flash count, word 11, is 1.
    EXPECT_EQ(flash[0], (Words{0x0005000E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}));

    Form().Lanternwisp.Frequency->SetText("x");
    mark = Mark();
    Push(Form().Lanternwisp.FlashButton);  // 1 Hz
    // The Lanternwisp's default 1 Hz gives the full 1000 in word 9, with no duration taken off,
    // unlike the calibration's 996.
    EXPECT_EQ(Packets(kCmdFlash, mark)[0][9], 1000u);
}

TEST(QuellboxColours, TheFirstColourChosenGivesTheLevels) {
    using A = std::array<double, 4>;
    // Six choices and a level give four channel levels, and the first true choice decides. With
    // all six true, only channel 0 gets the level. The second choice gives channel 2, the fourth
    // channel 3, the fifth channels 1 and 2, the sixth all four, and none gives zeros.
    EXPECT_EQ(TGanzForm::SelectColourLevels(true, true, true, true, true, true, 0.5), (A{0.5, 0, 0, 0}));
    EXPECT_EQ(TGanzForm::SelectColourLevels(false, true, true, false, false, false, 0.5), (A{0, 0, 0.5, 0}));
    EXPECT_EQ(TGanzForm::SelectColourLevels(false, false, false, true, false, false, 1), (A{0, 0, 0, 1}));
    EXPECT_EQ(TGanzForm::SelectColourLevels(false, false, false, false, true, false, 0.5), (A{0, 0.5, 0.5, 0}));
    EXPECT_EQ(TGanzForm::SelectColourLevels(false, false, false, false, false, true, 1), (A{1, 1, 1, 1}));
    EXPECT_EQ(TGanzForm::SelectColourLevels(false, false, false, false, false, false, 1), (A{0, 0, 0, 0}));
}

}  // namespace
