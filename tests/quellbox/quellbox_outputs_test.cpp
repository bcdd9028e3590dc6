/*
 * Checks the form's output pages against both the packets the console received and the state the
 * simulated heads keep. The pages are the dim and fixation page, the Lanternwisp sound and diopter
 * light, and the Auravault lights, LEDs, buzzer, fixation cycle and status. Small builders make
 * the expected stimulator-mode, adaptation-light and sound packets, so each list reads as slot,
 * bits and value. Mark brackets each action so only its own packets count. Tick runs one timer
 * step to read status or to notice a device plugged in or out.
 */
#include "quellbox_fixture.h"

#include "hardware/console_packets.h"

#include <QTabWidget>

namespace {

// A negative value wraps modulo 2^32, so -1 becomes 0xFFFFFFFF.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// Expected stimulator-mode packet: the slot, the LED bit mask and the intensity, after a header
// built with the console layer's CommandHeader.
Words Leds(uint32_t slot, uint32_t bits, int32_t intensity) {
    return {CommandHeader(0, kCmdStimulatorMode, 0, 3), slot, bits, U(intensity)};
}
Words Light(uint32_t slot, uint32_t bits, int32_t level) {
    return {CommandHeader(0, kCmdAdaptationLight, 0, 3), slot, bits, U(level)};
}
Words Sound(uint32_t slot, uint32_t value) { return {CommandHeader(0, kCmdSound, 0, 2), slot, value}; }

class QuellboxOutputs : public QuellboxTest {
protected:
    TDimFixControls& Dim() { return Form().DimFix; }
    TAuravaultControls& Dome() { return Form().Auravault; }
    // "1", "2" or "Both" chosen in the "Stimulator" field.
    void Select(const QString& stimulator) {
        // The index comes from the entry's text, so the tests need not know the entries' order.
        // Change makes the form switch slot and reload the controls, as the later fixation-switch
        // checks show.
        Form().StimulatorEdit->SetItemIndex(static_cast<int>(Form().StimulatorEdit->Items().indexOf(stimulator)));
        Form().StimulatorEdit->Change();
    }
    void ShowDimFix() {
        Form().TabBook->setCurrentIndex(TGanzForm::pgGlintrover);
        Form().GlintroverPages->setCurrentIndex(TGanzForm::gpDimFix);
    }
    void ShowDome(int subPage) {
        Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
        Form().AuravaultPages->setCurrentIndex(subPage);
    }
    // The fixation switches Left, Center, Right as they stand.
    std::vector<bool> Fixation() {
        std::vector<bool> down;
        for (TTouchSpeed* b : Dim().Fixation) down.push_back(b->GetDown());
        return down;
    }
};

TEST_F(QuellboxOutputs, DimFixSendsFixationAdaptationAndDimRange) {
    Start();
    ShowDimFix();
    // The page shows the head's DAC fields; the fixation LEDs start off.
    EXPECT_EQ(Dim().Dim->GetText(), QStringLiteral("255"));
    EXPECT_EQ(Dim().Low->GetText(), QStringLiteral("127"));
    EXPECT_EQ(Dim().Adaptation->GetText(), QStringLiteral("200"));
    EXPECT_EQ(Fixation(), (std::vector<bool>{false, false, false}));

    // Typing the intensity first sends an LED packet with no bits. Left then adds 4 and Right adds
    // 1, making 5, because each push keeps the bits already set.
    size_t mark = Mark();
    Type(Dim().Intensity, QStringLiteral("50"));
    Push(Dim().Fixation[0]);
    Push(Dim().Fixation[2]);
    EXPECT_EQ(Packets(kCmdStimulatorMode, mark),
              (std::vector<Words>{Leds(0, 0, 50), Leds(0, 4, 50), Leds(0, 5, 50)}));
    EXPECT_EQ(Station().Head(0).outputs.ledBits, 5u);
    mark = Mark();
    // Each typed change is sent, and the non-number goes out as 0.
    Type(Dim().Adaptation, QStringLiteral("20"));
    Type(Dim().Adaptation, QStringLiteral("bright"));
    EXPECT_EQ(Packets(kCmdAdaptationLight, mark), (std::vector<Words>{Light(0, 0, 20), Light(0, 0, 0)}));
    mark = Mark();
    // LowDim toggles: the first push sends 1, the second 0.
    Push(Dim().LowDim);
    Push(Dim().LowDim);
    EXPECT_EQ(Packets(kCmdCommand25, mark),
              (std::vector<Words>{{0x00190002, 0, 1}, {0x00190002, 0, 0}}));
    SaveGrab(&Form(), QStringLiteral("quellbox_dimfix"));

    // The dim edits write the head's DAC fields at their own addresses.
    mark = Mark();
    // Dim writes EEPROM address 16 and Low address 13, each with the typed value; the simulated
    // EEPROM then holds 200 at 16.
    Type(Dim().Dim, QStringLiteral("200"));
    Type(Dim().Low, QStringLiteral("100"));
    EXPECT_EQ(Packets(kCmdEepromWrite, mark),
              (std::vector<Words>{{0x00130003, 0, 16, 200}, {0x00130003, 0, 13, 100}}));
    EXPECT_EQ(Station().Eeprom(0)->At(16), 200);

    // The switches follow the slot: what was last sent there.
    Select(QStringLiteral("2"));
    EXPECT_EQ(Fixation(), (std::vector<bool>{false, false, false}));
    Select(QStringLiteral("1"));
    EXPECT_EQ(Fixation(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Dim().Dim->GetText(), QStringLiteral("200"));
    // With both selected the commands go to slot 2 and the dim edits write
    // nothing.
    Select(QStringLiteral("Both"));
    mark = Mark();
    Push(Dim().Fixation[0]);
    Type(Dim().Dim, QStringLiteral("10"));
    EXPECT_EQ(Packets(kCmdStimulatorMode, mark), (std::vector<Words>{Leds(2, 4, 50)}));
    EXPECT_TRUE(Packets(kCmdEepromWrite, mark).empty());
    EXPECT_EQ(Station().Head(1).outputs.ledBits, 4u);
    Select(QStringLiteral("2"));
    EXPECT_EQ(Fixation(), (std::vector<bool>{true, false, false}));
}

TEST_F(QuellboxOutputs, LanternwispSoundAndDiopterLight) {
    Start({QStringLiteral("--simulate=LANTERNWISP")});
    Form().TabBook->setCurrentIndex(TGanzForm::pgLanternwisp);
    TLanternwispSoundControls& s = Form().LanternwispSound;
    struct Case {
        int duration, frequency;
        uint32_t value;
        const char* hex;
    };
    // The value puts the duration index in the high hex digit and the frequency index in the low
    // one, so 2 and 5 give 0x25; the caption shows those two digits.
    const Case cases[] = {{7, 7, 0x77, "77"}, {0, 0, 0x00, "00"}, {2, 5, 0x25, "25"}, {6, 3, 0x63, "63"}};
    for (const Case& c : cases) {
        s.Duration->SetItemIndex(c.duration);
        s.Frequency->SetItemIndex(c.frequency);
        const size_t mark = Mark();
        Push(s.SoundButton);
        EXPECT_EQ(Packets(kCmdSound, mark), (std::vector<Words>{Sound(0, c.value)})) << c.hex;
        EXPECT_EQ(s.Value->GetCaption(), QString::fromLatin1(c.hex));
    }
    // The head keeps the last value sent, 0x63 from the final case.
    EXPECT_EQ(Station().Head(0).outputs.sound, 0x63);
    const size_t mark = Mark();
    Type(s.DiopterLight, QStringLiteral("100"));
    Type(s.DiopterLight, QStringLiteral("dark"));
    EXPECT_EQ(Packets(kCmdAdaptationLight, mark), (std::vector<Words>{Light(0, 0, 100), Light(0, 0, 0)}));
    SaveGrab(&Form(), QStringLiteral("quellbox_lanternwisp_flash"));
}

TEST_F(QuellboxOutputs, AuravaultLightsLedsSoundAndCycle) {
    Start();
    // "2" sends to slot 1 in the packets below.
    Select(QStringLiteral("2"));
    ShowDome(TGanzForm::apLeds);
    size_t mark = Mark();
    // The lights keep their bits: Bright Blue gives 8 and Dim White adds 1 for 9. The intensity
    // "none" then resends 9 with level 0.
    Push(Dome().Lights[0]);  // Bright Blue
    Push(Dome().Lights[3]);  // Dim White
    Type(Dome().LightIntensity, QStringLiteral("none"));
    EXPECT_EQ(Packets(kCmdAdaptationLight, mark),
              (std::vector<Words>{Light(1, 8, 64000), Light(1, 9, 64000), Light(1, 9, 0)}));

    // Only the centre LED gives bit 2; all nine give 511.
    mark = Mark();
    // Pushing the centre first isolates its bit, 2; after all nine the mask is 511, the low nine
    // bits set.
    Push(Dome().Leds[4]);
    for (int i = 0; i < 9; ++i)
        if (i != 4) Push(Dome().Leds[static_cast<size_t>(i)]);
    const std::vector<Words> leds = Packets(kCmdStimulatorMode, mark);
    ASSERT_EQ(leds.size(), 9u);
    EXPECT_EQ(leds.front(), Leds(1, 2, 255));
    EXPECT_EQ(leds.back(), Leds(1, 511, 255));
    // The sound fields send the LEDs too; the buzzer sends the sound value.
    mark = Mark();
    // Only SoundDuration gets Change, and that alone resends the LED mask. SoundFrequency is set
    // quietly, yet the buzzer still sends 0x35: duration 3 and frequency 5, packed as on the
    // Lanternwisp page.
    Dome().SoundDuration->SetItemIndex(3);
    Dome().SoundDuration->Change();
    Dome().SoundFrequency->SetItemIndex(5);
    Push(Dome().BuzzerButton);
    EXPECT_EQ(Packets(kCmdStimulatorMode, mark), (std::vector<Words>{Leds(1, 511, 255)}));
    EXPECT_EQ(Packets(kCmdSound, mark), (std::vector<Words>{Sound(1, 0x35)}));
    SaveGrab(&Form(), QStringLiteral("quellbox_auravault_leds"));

    // 0.5 Hz, 60 degrees, with the buzzer: a 2000 ms cycle in mode 12.
    Push(Dome().Buzzer);
    Type(Dome().CycleFrequency, QStringLiteral("0.5"));
    mark = Mark();
    Push(Dome().CycleButton);
    // 1000 / 0.5 gives the 2000 ms cycle. The expected words come from FixationLedWords with the
    // same arguments, so only the form's choice of time, angle and shape is under test.
    const auto steps = FixationLedWords(2000, 60, false);
    Words cycle{CommandHeader(0, kCmdFixationLeds, 0, 11)};
    cycle.insert(cycle.end(), steps.begin(), steps.end());
    // The step durations first, then the start.
    std::vector<Words> sent;
    // Status packets are filtered by hand, keeping the fixation-LED and command-8 packets in one
    // ordered list.
    for (size_t i = mark; i < Station().Peer().Packets().size(); ++i) {
        const Words& p = Station().Peer().Packets()[i];
        if (SplitHeader(p[0]).command != kCmdStatus) sent.push_back(p);
    }
    EXPECT_EQ(sent, (std::vector<Words>{cycle, {0x00080002, 1, 12}}));
    EXPECT_TRUE(Station().Head(1).outputs.eogCycle);
    EXPECT_TRUE(Station().Head(1).outputs.eogBuzzer);
    // 30 degrees, sine, no buzzer.
    Push(Dome().Cycle30);
    Push(Dome().Sine);
    Push(Dome().Buzzer);
    Type(Dome().CycleFrequency, QStringLiteral("2.0"));
    mark = Mark();
    Push(Dome().CycleButton);
    const auto sine = FixationLedWords(500, 30, true);
    // Only the first step word is compared; the command-8 word is 4 here, against 12 before.
    EXPECT_EQ(Packets(kCmdFixationLeds, mark)[0][1], sine[0]);
    EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 1, 4}}));
    // No frequency stops the cycle; so does Stop.
    for (const char* f : {"0", "fast"}) {
        // Both 0 and a non-number leave no frequency: the button sends the 0x8004 stop and no
        // fixation words, and the head's cycle flag goes off.
        Type(Dome().CycleFrequency, QString::fromLatin1(f));
        mark = Mark();
        Push(Dome().CycleButton);
        EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 1, 0x8004}})) << f;
        EXPECT_TRUE(Packets(kCmdFixationLeds, mark).empty());
    }
    EXPECT_FALSE(Station().Head(1).outputs.eogCycle);
    mark = Mark();
    Push(Dome().StopButton);
    EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 1, 0x8004}}));
}

TEST_F(QuellboxOutputs, TheCycleFrequencyResendsARepeatingFlash) {
    Start();
    ShowDome(TGanzForm::apFlash);
    Form().Flash[1].Frequency->SetText(QStringLiteral("10"));
    Push(Form().Flash[1].FlashButton);
    ASSERT_TRUE(Form().repeatingFlash);
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apLeds);
    const size_t mark = Mark();
    // The flash was started on the flash sub-page and is resent although the LEDs sub-page is in
    // front.
    Type(Dome().CycleFrequency, QStringLiteral("1.0"));
    EXPECT_EQ(Packets(kCmdFlash, mark).size(), 1u);
}

TEST_F(QuellboxOutputs, AuravaultStatusLockAndLowDim) {
    Start();
    Select(QStringLiteral("2"));
    ShowDome(TGanzForm::apFlash);
    // One timer step reads the chosen head's status into the captions.
    Tick();
    EXPECT_EQ(Dome().Lock->GetCaption(), QStringLiteral("ON"));
    EXPECT_EQ(Dome().Sag250->GetCaption(), QStringLiteral("OK"));
    EXPECT_EQ(Dome().Sag295->GetCaption(), QStringLiteral("OK"));
    // Bytes 10 and 11 make the HV ADC caption with byte 11 as the high byte: 0x02 and 0x34 give
    // 0x0234.
    Station().Eeprom(1)->Write(10, 0x34);
    Station().Eeprom(1)->Write(11, 0x02);
    size_t mark = Mark();
    Push(Dome().ToggleLock);
    EXPECT_EQ(Packets(kCmdLock, mark), (std::vector<Words>{{0x00030001, 1}}));
    Tick();
    EXPECT_EQ(Dome().Lock->GetCaption(), QStringLiteral("OFF"));
    EXPECT_EQ(Dome().HvAdc->GetCaption(), QString::number(0x0234));
    // These status bits on the second head turn all three captions to OFF and LOW.
    Station().Head(1).outputs.statusBits = 0x0D;
    Tick();
    const QStringList status = {Dome().Lock->GetCaption(), Dome().Sag250->GetCaption(), Dome().Sag295->GetCaption()};
    EXPECT_EQ(status, QStringList({"OFF", "LOW", "LOW"}));
    SaveGrab(&Form(), QStringLiteral("quellbox_auravault_flash"));
    mark = Mark();
    Push(Dome().LowDim);
    // LowDim here goes to slot 1, the chosen head.
    EXPECT_EQ(Packets(kCmdCommand25, mark), (std::vector<Words>{{0x00190002, 1, 1}}));
    // "1" and "Both" read connector 1's status word (slot 0), on any of
    // the page's sub-pages.
    Select(QStringLiteral("1"));
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apCalibrate);
    Tick();
    EXPECT_EQ(Dome().Lock->GetCaption(), QStringLiteral("ON"));
    SaveGrab(&Form(), QStringLiteral("quellbox_auravault_calibrate"));
}

TEST_F(QuellboxOutputs, AnAuravaultAppearingInSlotZeroGetsTheLeds) {
    Start();
    Tick();
    ShowDome(TGanzForm::apLeds);
    Push(Dome().Leds[0]);
    Station().Unplug(0);
    // The tick between Unplug and Plug lets the poll see the slot empty, so the next poll finds a
    // new device rather than one that stayed.
    Tick();
    Station().Plug(0, 6, 4321);
    const size_t mark = Mark();
    Tick();
    // The LEDs pushed before the unplug, bit 4 from Leds[0], go out to the device newly plugged in
    // as kind 6.
    EXPECT_EQ(Packets(kCmdStimulatorMode, mark), (std::vector<Words>{Leds(0, 4, 255)}));
    EXPECT_EQ(Station().Head(0).outputs.ledBits, 4u);
    // A Glintrover appearing gets nothing.
    Station().Unplug(0);
    Tick();
    Station().Plug(0, 5, 4321);
    const size_t again = Mark();
    Tick();
    // Kind 5 in the same slot gets no LED packet.
    EXPECT_TRUE(Packets(kCmdStimulatorMode, again).empty());
}

}  // namespace
