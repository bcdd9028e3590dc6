// The pattern stimulator module as the engine, the configuration screen
// and the information screen reach it: through module clients of the
// program's registry, on the software card and on the QVT generator.
#include "pattern_program.h"

#include "core/number_text.h"
#include "hardware/calibration_store.h"
#include "hardware/io_card.h"
#include "stimulators/pattern/qvt_commands.h"

#include <QRegularExpression>

namespace {

using Words = std::vector<uint32_t>;

// What the engine sends around one step: the progress record of three words.
struct Progress {
    int32_t words[3] = {0, 0, 0};
    intptr_t At(int32_t current, int32_t expected) {
        words[1] = current;
        words[2] = expected;
        return reinterpret_cast<intptr_t>(words);
    }
};

// Settings of a step: the defaults with a progress clock fixation, sizes in
// degrees and two reversals a second.
QString ClockSettings(TDLLSTIMULUS& client) {
    return WithLines(client.GetSettings(1), {{5, QStringLiteral("2")},
                                            {10, QString::number(kOptionFixation | kOptionDegrees)},
                                            {11, QString::number(kFixClock)},
                                            {13, QStringLiteral("1")}});
}

QStringList Info(TDLLMODULE& client) {
    TMODULELIST list;
    EXPECT_TRUE(client.GetInfo(list));
    return list.ToStringList();
}

}  // namespace

class PatternModuleTest : public PatternProgram {};

// The engine's Execute sequence on the software card: prepared and still
// at selection, running from the start of the run, the clock redrawn at
// every 5 points on both pages, held at the end and blank when freed.
TEST_F(PatternModuleTest, EngineSequenceOnTheSoftwareCard) {
    UseCard();
    Start();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    EXPECT_EQ(client.HardwareStatus(), 0x80);
    EXPECT_EQ(client.TriggerConfig(), 1);
    const QString settings = ClockSettings(client);
    Progress p;
    CardCalls();

    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    QStringList calls = CardCalls();
    EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^StimulusVector"))).size(), 1);
    EXPECT_EQ(calls.filter(QStringLiteral("SetCommand(0x40000000)")).size(), 1);
    EXPECT_EQ(calls.last(), QStringLiteral("SetCommand(0x80000000)"));
    EXPECT_FALSE(card->Running());
    clock.Step(30);
    EXPECT_FALSE(card->Running());

    EXPECT_EQ(client.Execute(settings, 6, p.At(0, 0)), 1);
    EXPECT_TRUE(card->Running());
    // Two reversals a second: the pages take turns every half second.
    const int64_t halfPeriod = std::llround(500000.0 / card->ScreenFrameTime());
    int switches = 0, shown = card->ShownPage();
    const int frames = static_cast<int>(4 * halfPeriod);
    for (int f = 0; f < frames; ++f) {
        clock.Step();
        switches += card->ShownPage() != shown;
        shown = card->ShownPage();
    }
    EXPECT_NEAR(switches, 4, 1);
    CardCalls();

    // Forty trials: the clock moves on at 5, 10, ... 100 %, on both pages.
    const int32_t expected = 40;
    for (int32_t trial = 0; trial < expected; ++trial) {
        EXPECT_EQ(client.Execute(settings, trial == 0 ? 2 : 3, p.At(trial, expected)), 1);
        const QStringList pies = CardCalls(QStringLiteral("DrawPieArc"));
        const int percent = (trial + 1) * 100 / expected;
        if (percent % 5 == 0) {
            ASSERT_EQ(pies.size(), 2) << "trial " << trial;
            EXPECT_TRUE(pies[0].endsWith(QStringLiteral(", 90, %1)").arg(-360 * percent / 100))) << pies[0].toStdString();
            EXPECT_EQ(pies[0], pies[1]);
        } else {
            EXPECT_TRUE(pies.isEmpty()) << "trial " << trial;
        }
    }
    EXPECT_TRUE(card->Running());

    EXPECT_EQ(client.Execute(settings, 7, p.At(1, 1)), 1);
    EXPECT_FALSE(card->Running());
    EXPECT_TRUE(CardCalls(QStringLiteral("DrawPieArc")).isEmpty());
    EXPECT_EQ(client.Execute(settings, 5, p.At(0, 0)), 1);
    EXPECT_FALSE(card->Running());
    // After a stop the colours are sent again; unchanged colours once only.
    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    EXPECT_EQ(CardCalls(QStringLiteral("StimulusVector")).size(), 1);
    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    EXPECT_TRUE(CardCalls(QStringLiteral("StimulusVector")).isEmpty());

    EXPECT_EQ(client.Execute(settings, -1, p.At(0, 0)), 1);
    EXPECT_FALSE(card->Running());
    EXPECT_EQ(card->ShownPage(), 0);
    const TIndexPage page = card->Page(0);
    EXPECT_TRUE(std::all_of(page.bytes.begin(), page.bytes.end(), [](uint8_t b) { return b == 253; }));
    // The progress clock stopped with the run.
    EXPECT_EQ(client.Execute(settings, 3, p.At(39, 40)), 1);
    EXPECT_TRUE(CardCalls(QStringLiteral("DrawPieArc")).isEmpty());
}

// The same sequence on the QVT generator, word for word as the console
// receives it.
TEST_F(PatternModuleTest, EngineSequenceOnTheQvt) {
    UseQvt();
    Start();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    EXPECT_EQ(client.HardwareStatus(), 3);
    const QString settings = ClockSettings(client);
    Progress p;
    Commands();

    auto runCommand = [](const std::vector<Words>& commands) {
        Words run;
        for (const Words& c : commands)
            if (c[0] == kQvtRun) run = c;
        return run;
    };
    auto count = [](const std::vector<Words>& commands, uint32_t byte) {
        return std::count_if(commands.begin(), commands.end(), [byte](const Words& c) { return c[0] == byte; });
    };

    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    std::vector<Words> sent = Commands();
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent[0][0], uint32_t(kQvtTiming));
    EXPECT_EQ(sent[1][0], uint32_t(kQvtBackground));
    EXPECT_EQ(sent[2][0], uint32_t(kQvtFixation));
    EXPECT_EQ(count(sent, kQvtColourTable), 64);
    const Words held = runCommand(sent);
    ASSERT_EQ(held.size(), 15u);  // the length word is dropped: the command byte and 14 words
    EXPECT_EQ(held[1 + 6], 0u);
    EXPECT_EQ(held[1 + 11], 0u);
    EXPECT_EQ(sent.back(), held);

    EXPECT_EQ(client.Execute(settings, 6, p.At(0, 0)), 1);
    sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    // 100 frames a cycle at 100 Hz: 50 for each phase.
    Words running = held;
    running[1 + 6] = running[1 + 11] = 50;
    EXPECT_EQ(sent[0], running);

    // The generator's clock moves on a quarter at 25, 50, 75 and 100 %.
    std::vector<Words> steps;
    for (int32_t trial = 0; trial < 40; ++trial) {
        EXPECT_EQ(client.Execute(settings, trial == 0 ? 2 : 3, p.At(trial, 40)), 1);
        for (const Words& c : Commands()) steps.push_back(c);
    }
    EXPECT_EQ(steps.size(), 4u);
    EXPECT_EQ(count(steps, kQvtFixationStep), 4);

    EXPECT_EQ(client.Execute(settings, 7, p.At(1, 1)), 1);
    EXPECT_EQ(Commands(), std::vector<Words>{held});
    EXPECT_EQ(client.Execute(settings, 5, p.At(0, 0)), 1);
    EXPECT_EQ(Commands(), std::vector<Words>{held});
    // The stop forgot the colours: the next build sends its table again,
    // the one after it (colours unchanged) does not.
    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    EXPECT_EQ(count(Commands(), kQvtColourTable), 64);
    EXPECT_EQ(client.Execute(settings, 1, p.At(0, 0)), 1);
    EXPECT_EQ(count(Commands(), kQvtColourTable), 0);
    EXPECT_EQ(client.Execute(settings, -1, p.At(0, 0)), 1);
    Words stop(15, 0);
    stop[0] = kQvtStop;
    EXPECT_EQ(Commands(), std::vector<Words>{stop});
}

// The user colours against the monitor's gamut, on the card's stand-in
// monitor (red 0.64, 0.33; green 0.30, 0.60; blue 0.15, 0.06) and on the
// QVT's monitor (red 0.64, 0.35; green 0.29, 0.60; blue 0.15, 0.065): a
// colour inside or on the edge builds and runs; one outside is refused by
// the validation and by Execute, and nothing is drawn or left running.
TEST_F(PatternModuleTest, ColoursOutsideTheMonitorsGamutAreRefused) {
    Set("VSGPATTERN", "Color Name=Grey|Lime|Amber|Purple|Beyond|Acid|Violet|SRNU:0:16:0:0:0:0");
    Set("VSGPATTERN", "Color CIE(x)=0.313|0.30|0.47|0.395|0.47|0.08|0.395|SRNU:0:8:0:0:0:0");
    Set("VSGPATTERN", "Color CIE(y)=0.329|0.60|0.465|0.195|0.475|0.8|0.185|SRNU:0:8:0:0:0:0");
    const struct {
        const char* name;
        bool card, qvt;  // inside the gamut of each
    } cases[] = {
        {"White-6500K", true, true}, {"Grey", true, true},   {"Lime", true, false},   {"Amber", true, true},
        {"Purple", true, false},     {"Beyond", false, false}, {"Acid", false, false}, {"Violet", false, false},
    };
    for (bool onQvt : {false, true}) {
        if (onQvt) {
            registry.reset();
            SetPatternCard(nullptr);
            Set("VSGPATTERNHARDWARE", "Pattern Stimulator Enabled=False|True|BMN:0:5:0:0:0:0");
            UseQvt();
        } else {
            UseCard();
        }
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        const QString defaults = client.GetSettings(1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onQvt ? " on the QVT" : " on the card"));
            const bool inside = onQvt ? c.qvt : c.card;
            const TVSGCOLOR& colour = PatternServer().ColourList().ColorEntry(PatternServer().ColourList().FindColor(c.name));
            QString settings = WithLines(defaults, {{6, QLatin1String(c.name)}, {7, QStringLiteral("Black")},
                                                    {8, QStringLiteral("1")}, {24, colour.CIEx}, {25, colour.CIEy},
                                                    {26, QStringLiteral("-6")}, {27, QStringLiteral("-6")}});
            QString message;
            EXPECT_EQ(client.ValidateSettings(settings, message), inside ? 0 : 1);
            EXPECT_EQ(message, inside ? QString() : QStringLiteral("Color Name %1 is outside the stimulator color gamut").arg(c.name));
            if (onQvt) {
                Commands();
            } else {
                CardCalls();
            }
            Progress p;
            EXPECT_EQ(client.Execute(settings, 0, p.At(0, 0)), inside ? 1 : 0);
            EXPECT_EQ(client.Execute(settings, 6, p.At(0, 0)), inside ? 1 : 0);
            if (onQvt) {
                const std::vector<Words> sent = Commands();
                if (!inside) {
                    Words stop(15, 0);
                    stop[0] = kQvtStop;
                    EXPECT_EQ(sent, std::vector<Words>{stop});
                } else {
                    EXPECT_GT(sent.size(), 5u);
                }
            } else {
                const QStringList calls = CardCalls();
                EXPECT_EQ(card->Running(), inside);
                EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^(StimulusVector|DrawQuadPoint|DrawRect)"))).isEmpty(),
                          !inside)
                    << calls.join(' ').toStdString();
            }
            client.Execute(settings, -1, p.At(0, 0));
        }
    }
}

TEST_F(PatternModuleTest, InformationForTheCardTheQvtAndNeither) {
    {
        UseCard();
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        const QStringList info = Info(client);
        ASSERT_EQ(info.size(), 10);
        EXPECT_EQ(info.mid(0, 2), (QStringList{QStringLiteral("Module version"), QStringLiteral("V1.04")}));
        EXPECT_EQ(info.mid(2, 4), (QStringList{QStringLiteral("Type"), QStringLiteral("VSG2/5"),
                                               QStringLiteral("Core version"), QStringLiteral("V1.00")}));
        EXPECT_EQ(info[6], QStringLiteral("Frame rate"));
        EXPECT_EQ(info[7], FormatFixed(1e6 / card->ScreenFrameTime(), 1) + QStringLiteral("Hz"));
        EXPECT_EQ(info.mid(8), (QStringList{QStringLiteral("Resolution"), QStringLiteral("1920*1080Pixels")}));
    }
    registry.reset();
    SetPatternCard(nullptr);
    local.clear();
    Set("DATABASE", "Create Default Database=Off|On|BMN:0:3:0:0:0:0");
    {
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        EXPECT_EQ(client.HardwareStatus(), 0);
        EXPECT_EQ(Info(client).mid(2), (QStringList{QStringLiteral("HARDWARE"), QStringLiteral("Not detected")}));
        // Without hardware Execute does nothing and succeeds.
        Progress p;
        EXPECT_EQ(client.Execute(client.GetSettings(1), 0, p.At(0, 0)), 1);
    }
    registry.reset();
    UseQvt();
    {
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        EXPECT_EQ(Info(client).mid(2),
                  (QStringList{QStringLiteral("Type"), QStringLiteral("QVT"), QStringLiteral("Firmware version"),
                               QStringLiteral("V2.0"), QStringLiteral("Model number"), QStringLiteral("2"),
                               QStringLiteral("Serial number"), QStringLiteral("4321"), QStringLiteral("Frame rate"),
                               QStringLiteral("100Hz"), QStringLiteral("Resolution"), QStringLiteral("800*600Pixels"),
                               QStringLiteral("Calibration location"), QStringLiteral("Defaults")}));
    }
}

// Bit 2 of "Debug Mode" makes the module find a QVT without a console.
TEST_F(PatternModuleTest, DebugModeBitTwoReportsTheQvt) {
    for (int debug : {3, 4}) {
        local.clear();
        Set("GLOBAL", QStringLiteral("Debug Mode=0|1|2|3|4|5|6|7|IMT:%1:2:0:0:0:0").arg(debug));
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        EXPECT_EQ(client.HardwareStatus(), debug == 4 ? 3 : 0) << "Debug Mode " << debug;
        registry.reset();
    }
}

// One user colour list serves all three names, and whichever name opened
// last, a build still has the display's colour matrix.
TEST_F(PatternModuleTest, EveryVariantBuildsFromTheOneColourList) {
    UseCard();
    Set("VSGPATTERNHARDWARE", "Color Name=Amber|Cyan|SRNU:0:16:0:0:0:0");
    // Both inside the stand-in monitor's gamut.
    Set("VSGPATTERNHARDWARE", "Color CIE(x)=0.5|0.25|SRNU:0:8:0:0:0:0");
    Set("VSGPATTERNHARDWARE", "Color CIE(y)=0.42|0.33|SRNU:0:8:0:0:0:0");
    Start();
    TDLLSTIMULUS step(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    const QString settings = WithLines(step.GetSettings(1), {{8, QStringLiteral("10")},
                                                             {6, QStringLiteral("Amber")},
                                                             {7, QStringLiteral("Cyan")},
                                                             {24, QStringLiteral("0.5")},
                                                             {25, QStringLiteral("0.42")},
                                                             {26, QStringLiteral("0.25")},
                                                             {27, QStringLiteral("0.33")}});
    Progress p;
    auto buildSendsTheColours = [&](const char* when) {
        CardCalls();
        EXPECT_EQ(step.Execute(settings, 0, p.At(0, 0)), 1) << when;
        const QStringList vector = CardCalls(QStringLiteral("StimulusVector"));
        ASSERT_EQ(vector.size(), 1) << when;
        EXPECT_TRUE(vector[0].startsWith(QStringLiteral("StimulusVector(0."))) << vector[0].toStdString();
        EXPECT_EQ(step.Execute(settings, 5, p.At(0, 0)), 1);
    };
    for (const char* last : {"VSGPATTERNHARDWARE", "QVTPATTERNHARDWARE"}) {
        {
            TDLLMODULE other(QString::fromLatin1(last), 0, &GLOBALCommand);
            EXPECT_EQ(PatternServer().ColourList().ColorCount(), 9) << last;
            EXPECT_EQ(PatternServer().ColourList().FindColor(QStringLiteral("cyan")), 8) << last;
            EXPECT_FALSE(PatternServer().ColourMatrix().invalid) << last;
            buildSendsTheColours(last);
        }
        // Closing the other name leaves the step's name working.
        buildSendsTheColours("after the other name closed");
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// With the QVT the colour list editor's name opened last leaves the
// generator's colour matrix in place too.
TEST_F(PatternModuleTest, TheColourEditorOpenedLastKeepsTheQvtBuilding) {
    UseQvt();
    Start();
    TDLLSTIMULUS step(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
    TDLLMODULE editor(QStringLiteral("VSGPATTERNHARDWARE"), 0, &GLOBALCommand);
    Progress p;
    Commands();
    EXPECT_EQ(step.Execute(step.GetSettings(1), 0, p.At(0, 0)), 1);
    const auto sent = Commands();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Words& c) { return c[0] == kQvtColourTable; }), 64);
}

// Settings from protocols and files that are short, not numbers or out of
// range build something on both kinds of hardware and never fail the run.
TEST_F(PatternModuleTest, BadSettingsStillBuild) {
    const QStringList bad = {
        QStringLiteral("VSGPATTERN:260:1"),
        QStringLiteral("VSGPATTERN:abc:9:x:y:z:nan:Mauve:::inf:1e308:4294967295:12:?:1e9"),
        QStringLiteral("VSGPATTERN:260:2:500:100:-1:-2:Red:Red:50:0:7:3:Red:-1:7:99:1e30:0:1e30:-5:-5:1:0:1e300"),
        QStringLiteral("VSGPATTERN:260:0:0:100:1e-9:0:Peak:Black:1e308:0:3:3:Red:100:0:8:0:0:0:0:0:1:200:-1e308"),
    };
    for (int hardware = 0; hardware < 2; ++hardware) {
        hardware == 0 ? UseCard() : UseQvt();
        Start();
        TDLLSTIMULUS client(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
        Progress p;
        for (const QString& settings : bad) {
            for (int mode : {1, 6, 2, 3, 7, 0, -1}) {
                const int32_t result = client.Execute(settings, mode, p.At(mode == 3 ? 50 : 0, 100));
                EXPECT_TRUE(result == 0 || result == 1) << settings.toStdString();
            }
            if (card) clock.Step(3);
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        registry.reset();
        SetPatternCard(nullptr);
        card = nullptr;
        local.remove(QStringLiteral("VSGPATTERNHARDWARE"));
    }
}

// The last name to close darkens the screen, unless the stimulator is left
// on for a stand-alone display; the trigger rests at the chosen polarity.
TEST_F(PatternModuleTest, ShutDownDarkensUnlessStandAlone) {
    for (bool standAlone : {false, true}) {
        UseCard();
        Set("VSGPATTERN", QStringLiteral("StandAlone=False|True|BMN:%1:5:0:0:0:0").arg(standAlone ? 1 : 0));
        Set("VSGPATTERN", "Trigger Polarity=Positive|Negative|SMNU:1:8:0:0:0:0");
        Start();
        {
            TDLLSTIMULUS step(QStringLiteral("VSGPATTERN"), &GLOBALCommand);
            TDLLMODULE editor(QStringLiteral("VSGPATTERNHARDWARE"), 0, &GLOBALCommand);
            EXPECT_EQ(PatternServer().TriggerPolarity(), 1);
            Progress p;
            CardCalls();
            step.Execute(step.GetSettings(1), 0, p.At(0, 0));
            EXPECT_EQ(CardCalls(QStringLiteral("VSGSetDigital")), QStringList{QStringLiteral("VSGSetDigital(1, 1)")});
        }
        EXPECT_EQ(CardCalls(QStringLiteral("SetCommand")).contains(QStringLiteral("SetCommand(0x82000000)")), !standAlone)
            << "stand-alone " << standAlone;
        registry.reset();
        SetPatternCard(nullptr);
    }
}

TEST_F(PatternModuleTest, CalibrationWithoutAQvtSaysSo) {
    Start();
    TDLLMODULE client(QStringLiteral("QVTPATTERNHARDWARE"), 0, &GLOBALCommand);
    TMODULELIST list;
    EXPECT_FALSE(client.Calibrate(1, list));
    EXPECT_EQ(messages, QStringList{QStringLiteral("QVT Stimulator not detected. Plug it in and try again")});
    EXPECT_EQ(lastFlags, 48);
}
