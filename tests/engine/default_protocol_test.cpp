// A protocol built without a screen from the parameter tables and the
// shipped test-method parameters.
#include "core/tamrix_error.h"
#include "engine/parameter_tables.h"
#include "engine/test_model.h"
#include "engine_fixture.h"

using DefaultProtocolTest = EngineTest;

TEST_F(DefaultProtocolTest, TwoChannelsFromTheShippedParameters) {
    // With tmProtocolOnly and tmDefaultProtocol the test is built from the parameter tables and
    // the fixture host's module parameters, not read from a protocol file; every value checked
    // below comes from that route.
    TTESTCLASS test(context, record, tmProtocolOnly | tmDefaultProtocol);

    EXPECT_EQ(test.Description, QStringLiteral("Pattern VEP"));
    EXPECT_EQ(test.MethodModule, QStringLiteral("VEPERG"));
    EXPECT_EQ(test.StimulatorModule, QStringLiteral("EXTOUTTRIG"));
    // The cast makes the comparison unsigned, so the set top bit compares as 0x80000000 rather
    // than as a negative number.
    EXPECT_EQ(static_cast<uint32_t>(test.FlagWord()), 0x80000000u | tfPrintGraphs);
    EXPECT_EQ(test.ExportFlags, 1 | 2 | 8 | 128 | 256 | 2048 | 4096 | 0x4000);
    EXPECT_EQ(test.OptionWord, 0);
    EXPECT_EQ(test.DisplayMode, 1);
    EXPECT_EQ(test.OverlayMode, 0);
    EXPECT_EQ(test.StepSequencer, 0);
    EXPECT_EQ(test.StepPercent, 100);
    EXPECT_EQ(test.AdaptationTime, 0);
    EXPECT_EQ(test.ExportFileName, QString());
    EXPECT_EQ(test.CurrentStep, 0);
    EXPECT_EQ(test.CurrentChannel, 0);
    EXPECT_FALSE(test.IsModified());

    ASSERT_EQ(test.StepCount(), 1);
    TSTEPCLASS* step = test.GetStep(0);
    EXPECT_EQ(step->FlagWord(), sfAutoDescription);
    EXPECT_EQ(step->Description, QString());
    EXPECT_EQ(step->ResultsPerRun, 1);
    EXPECT_EQ(step->StimulusSettings, QStringLiteral("EXTOUTTRIG:10:20"));
    EXPECT_EQ(step->AcquisitionSettings, QStringLiteral("ACQUISITION:258:1000:1000:0:1:0:1:0:0:0:0:0:0"));
    // The 1000 Hz rate in the acquisition string gives a sample period of 1000 microseconds; 1000
    // ms of trial at that rate gives the 1000 points per trial below.
    EXPECT_EQ(step->SamplePeriod, 1000);
    EXPECT_EQ(step->PostTriggerTime, 1000000);
    EXPECT_EQ(step->PointsPerTrial, 1000);
    // XDuration is a fifth of the whole trial in microseconds: 1000000 / 5 = 200000, which matches
    // the five ticks.
    EXPECT_EQ(step->XDuration, 200000);
    EXPECT_EQ(step->XTicks, 5);
    EXPECT_EQ(step->XZero, 0);
    // EXPECT_EQ would also accept -0.0, so signbit is what confirms XStart is a positive zero.
    EXPECT_FALSE(std::signbit(step->XStart));
    EXPECT_EQ(step->AcquisitionFlags, afAutoZero);

    ASSERT_EQ(step->ChannelCount(), 2);
    for (int c = 0; c < 2; ++c) {
        const TCHANCLASS* channel = step->GetChannel(c);
        EXPECT_EQ(channel->Description, QStringLiteral("Chan %1").arg(c + 1));
        EXPECT_EQ(channel->AmplifierSettings, QStringLiteral("AMPLIFIER:256:1000:0:100:1000:1:0:1:1:0"));
        EXPECT_EQ(channel->FlagWord(), cfPositiveUp);
        EXPECT_EQ(channel->YScaling, 10000);
        EXPECT_EQ(channel->TrialScale, 1);
        EXPECT_EQ(channel->Eye, 0);
        EXPECT_EQ(channel->VirtualWord, 0);
        // -1 means that no result is selected yet.
        EXPECT_EQ(channel->CurrentResult, -1);
    }
    // The step is selected with its console commands batched; nothing is
    // sent to the stimulator for a protocol without a screen.
    EXPECT_EQ(console, (QStringList{QStringLiteral("SetParam 22 1"), QStringLiteral("SetParam 22 0")}));
    EXPECT_TRUE(stimulus.log.isEmpty());
}

TEST_F(DefaultProtocolTest, WithoutModuleParametersTheTablesOwnDefaultsApply) {
    // Without a host there are no module parameters, so the tables' own defaults fill the
    // protocol; channel 2's amplifier string differs from the shipped one in its eighth field.
    context.SetHost(nullptr);
    TTESTCLASS test(context, record, tmProtocolOnly | tmDefaultProtocol);
    TSTEPCLASS* step = test.GetStep(0);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(test.DisplayMode, 1);
    EXPECT_EQ(test.ExportFlags, 1 | 2 | 8 | 128 | 256 | 2048 | 4096 | 0x4000);
    EXPECT_EQ(step->AcquisitionSettings, QStringLiteral("ACQUISITION:258:1000:1000:0:1:0:1:0:0:0:0:0:0"));
    EXPECT_EQ(step->GetChannel(1)->AmplifierSettings, QStringLiteral("AMPLIFIER:256:1000:0:100:1000:1:0:0:1:0"));
    EXPECT_EQ(step->GetChannel(1)->Description, QStringLiteral("Chan 2"));
}

TEST_F(DefaultProtocolTest, TheModulesSettingsShapeTheStep) {
    // Each value is a list of choices followed by a format; the acquisition string checked below
    // shows that 2000 Hz is the rate taken.
    host.parameters.SetValues(QStringLiteral("Sample Frequency"), QStringLiteral("250|500|1000|2000|IMN:3:6:0:0:0:0"));
    host.parameters.SetValues(QStringLiteral("Trial duration"), QStringLiteral("230|IMN:0:6:0:1:10000:1"));
    host.parameters.SetValues(QStringLiteral("Trial pre-trigger"), QStringLiteral("20|IMN:0:6:0:0:1000:1"));
    host.parameters.SetValues(QStringLiteral("Autozero Range"), QStringLiteral("900|IMN:0:6:0:0:1000:1"));
    host.parameters.SetValues(QStringLiteral("Trigger Delay"), QStringLiteral("1.25|FMN:0:8:0:0:1000:0.1"));
    TTESTCLASS test(context, record, tmProtocolOnly | tmDefaultProtocol);
    TSTEPCLASS* step = test.GetStep(0);
    // The trial is 230 ms after the trigger plus 20 ms before it, 250 ms in all; at 2000 Hz that
    // gives 500 points, and XDuration is 250000 / 5 = 50000.
    EXPECT_EQ(step->PointsPerTrial, 500);
    EXPECT_EQ(step->XDuration, 50000);
    // The zero point lies 20 ms into the 250 ms trial: 20 / 250 = 0.08.
    EXPECT_DOUBLE_EQ(step->XZero, 0.08);
    EXPECT_EQ(step->AutoZeroRange, 250000) << "limited to the trial";
    EXPECT_EQ(step->TriggerDelay, 12) << "12.5 tenths round to even";
    EXPECT_EQ(step->AcquisitionSettings, QStringLiteral("ACQUISITION:258:2000:230:20:1:0:1:0:12:0:250:0:0"));

    // A module whose settings ask for more than a sweep buffer: refused.
    host.parameters.SetValues(QStringLiteral("Trial duration"), QStringLiteral("20000|IMN:0:6:0:1:30000:1"));
    // At 2000 Hz a trial of 20020 ms would need 40040 points, and the constructor throws.
    EXPECT_THROW(TTESTCLASS again(context, record, tmProtocolOnly | tmDefaultProtocol), ETAMRIXERROR);
}

// A new channel is named by its number however it comes (a default
// protocol, or a channel the protocol file lacks); in an EOG the first two
// channels are the two eyes, and a new marker applies to both, so that each
// eye is measured.
TEST_F(DefaultProtocolTest, AnEogRecordsOneEyeOnEachChannel) {
    // Both passes share one record, so each pass sets TotalChannels before every test it builds.
    for (const bool eog : {false, true}) {
        SCOPED_TRACE(eog ? "EOG" : "VEP/ERG");
        // VepErgKind false marks the test as an EOG.
        context.State().VepErgKind = !eog;
        const int32_t secondEye = eog ? 1 : 0;

        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 2);
        TTESTCLASS built(context, record, tmProtocolOnly | tmDefaultProtocol);
        TSTEPCLASS& step = *built.GetStep(0);
        EXPECT_EQ(step.GetChannel(0)->Eye, 0);
        EXPECT_EQ(step.GetChannel(1)->Eye, secondEye);
        EXPECT_EQ(step.GetChannel(1)->Description, QStringLiteral("Chan 2"));
        // A marker's ChannelMask covers channels 0 and 1 (3) in an EOG, and only channel 0 (1)
        // otherwise.
        ApplyMarkerTableDefaults(built, *step.AddMarker());
        EXPECT_EQ(built.CurrentMarker, 0);
        EXPECT_EQ(step.GetMarker(0)->ChannelMask, eog ? 3 : 1);

        // A protocol of one channel read into a test of three.
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 1);
        TTESTCLASS one(context, record, tmProtocolOnly | tmDefaultProtocol);
        // The one-channel protocol is saved to the protocol slot. It is then read without
        // tmDefaultProtocol, so the file supplies the first channel and the test adds the other
        // two.
        one.SaveToFile(record.GetTempFile(kProtocolDataSlot), 0);
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, 3);
        TTESTCLASS three(context, record, tmProtocolOnly);
        const TSTEPCLASS& read = *three.GetStep(0);
        ASSERT_EQ(read.ChannelCount(), 3);
        QStringList names;
        for (const auto& channel : read.Channels()) names << channel->Description;
        EXPECT_EQ(names, QStringList({"Chan 1", "Chan 2", "Chan 3"}));
        EXPECT_EQ(read.GetChannel(1)->Eye, secondEye);
        // The third channel has no eye of its own in either pass.
        EXPECT_EQ(read.GetChannel(2)->Eye, 0);  // an EOG has two eyes
    }
}
