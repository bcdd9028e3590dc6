// Protocols of several steps, channels and results, made in the protocol
// dialog as the README's walk has them and recorded to their end on the
// station the README's main command starts: an EOG of a dark and a light
// step to its dark trough, light peak and Arden ratio per eye; a flash ERG
// of two steps with a- and b-wave markers; a two-channel, two-step pattern
// VEP with its P100 marker. Each run records every result of every step
// from its stimulus and ends by itself; each step's averages are kept,
// printed (pdftotext reads the PDF) and exported.
#include "readme_walk.h"

#include "screens/eog_analysis.h"
#include "screens/eog_form.h"
#include "stimulators/fullfield/glintrover_form.h"

#include "core/date_time.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>

namespace {

// On the Stimulus page, the value of the row `row` pressed: the
// stimulator's dialog, worked by `work`, then "Ok".
void EditStimulus(TDefineForm& editor, const QString& row, const std::function<void(TGlintroverForm&)>& work) {
    Press(editor.StimulusButton);
    if (SelectUnder(editor, QStringLiteral("Stimulus"), row) < 0) return;
    bool shown = false;
    WhenModal([&](QWidget* dialog) {
        auto* form = qobject_cast<TGlintroverForm*>(dialog);
        if (!form) {
            ADD_FAILURE() << "no stimulator dialog";
            if (auto* other = qobject_cast<QDialog*>(dialog)) other->reject();
            return;
        }
        shown = true;
        work(*form);
        Press(form->OkButton);
    });
    Press(editor.StepOutline->LiveEdit());
    EXPECT_TRUE(shown) << row.toStdString();
}

// What a run to its end showed and wrote.
struct Recorded {
    bool finished = false;
    QString status;
    // Per step, per channel: the results and the marker rows (name, ms, uV)
    // of each.
    std::vector<std::vector<int>> results;
    std::vector<std::vector<QStringList>> markers;
    // Per step: the trials of its results on channel 0.
    std::vector<QList<int>> trials;
    // The EOG analysis window: its caption, per eye its trough, peak and
    // Arden ratio as the window holds them, and its five result fields.
    QString analysis;
    double trough[2] = {}, peak[2] = {};
    int arden[2] = {};
    QStringList fields[2];
    // Per eye the amplitudes (uV per degree) of the dark step's results.
    std::vector<double> dark[2];
    // The marker table on the screen, per step shown: as the run left it,
    // then after each "Step" (the one with the left arrow); its step and
    // its rows.
    std::vector<std::pair<int, QStringList>> screenTables;
    QString pdfText, exportText;
};

QString ReadWritten(const QString& said) {
    QFile file(WrittenFile(said));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.mid(3)) : QString::fromLatin1(bytes);
}

}  // namespace

class ProtocolsToTheirEnd : public ReadmeWalk {
protected:
    // Run on the protocol screen ("Yes" to the patient); on the test screen
    // Run, and the run waited for until it ends by itself; "Analysis" for an
    // EOG; "Print" with the marker table (an EOG: the analysis table) of all
    // steps; "Export" with them to `file`; Exit, "Yes" to save.
    // `beforeRun`, when given, works on the test screen before Run.
    Recorded RunToItsEnd(TProtocolForm& protocols, const QString& file, bool eog,
                         const std::function<void(TVEPForm&)>& beforeRun = {}) {
        Recorded seen;
        RunOnTestScreen(protocols, [&](TVEPForm& shownScreen, TTESTCLASS& shownTest) {
            TVEPForm* screen = &shownScreen;
            TTESTCLASS* test = &shownTest;
            if (beforeRun) beforeRun(*screen);
            Press(screen->RunButton);
            seen.finished = QTest::qWaitFor([&] { return test->RunState == 0; }, 50000);
            seen.status = screen->StatusMessagepanel->GetCaption();
            if (!seen.finished) Press(screen->StopButton);
            for (int s = 0; s < test->StepCount(); ++s) {
                const TSTEPCLASS* step = test->GetStep(s);
                seen.results.emplace_back();
                seen.markers.emplace_back();
                seen.trials.emplace_back();
                for (int c = 0; c < step->ChannelCount(); ++c) {
                    const TCHANCLASS* channel = step->GetChannel(c);
                    seen.results.back().push_back(channel->ResultCount());
                    QStringList rows;
                    for (int r = 0; r < channel->ResultCount(); ++r) {
                        const TCELLS& cells = channel->GetResult(r)->MarkerTable();
                        for (int row = 0; row < cells.RowCount(); ++row)
                            rows << QStringList{cells.GetCell(0, row), cells.GetCell(2, row), cells.GetCell(3, row),
                                                cells.GetCell(4, row)}
                                        .join(QLatin1Char('|'));
                        if (c == 0) seen.trials.back() << channel->GetResult(r)->TrialCount();
                    }
                    seen.markers.back().push_back(rows);
                }
            }
            SaveGrab(screen, file + QStringLiteral("-screen"));
            if (!eog) {
                for (int k = 0; k < test->StepCount(); ++k) {
                    if (k > 0) Press(screen->LastStepButton);
                    const int shown = test->CurrentStep;
                    const QString scr = QStringLiteral("|%1.").arg(shown + 1);
                    // The table follows the step with the graph's redraw.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] {
                            const QStringList rows = TableRows(screen->Table());
                            return rows.size() > 1 && rows.last().contains(scr);
                        },
                        5000));
                    seen.screenTables.emplace_back(shown, screen->Table()->isVisible() ? TableRows(screen->Table())
                                                                                      : QStringList());
                }
            }
            if (eog) {
                WhenModal([&](QWidget* box) {
                    auto* analysis = qobject_cast<TEOGAnalysisForm*>(box);
                    if (!analysis) {
                        ADD_FAILURE() << "no EOG analysis: " << BoxText(box).toStdString();
                        PushButton(box, QStringLiteral("Ok"));
                        return;
                    }
                    seen.analysis = analysis->windowTitle();
                    const TEogAnalysis& state = analysis->State();
                    for (int eye = 0; eye < 2; ++eye) {
                        seen.trough[eye] = state.troughAmplitude[size_t(eye)];
                        seen.peak[eye] = state.peakAmplitude[size_t(eye)];
                        seen.arden[eye] = EogArdenRatio(state, eye);
                        for (const TEogPoint& point : EogPoints(*test, state, eye, TEogAnalysis::kDark))
                            seen.dark[eye].push_back(point.y);
                    }
                    for (TTouchPanel* p : {analysis->ODDPTimePanel, analysis->ODDPAmpPanel, analysis->ODLPTimePanel,
                                           analysis->ODLPAmpPanel, analysis->ODArdenPanel})
                        seen.fields[0] << p->GetCaption();
                    for (TTouchPanel* p : {analysis->OSDPTimePanel, analysis->OSDPAmpPanel, analysis->OSLPTimePanel,
                                           analysis->OSLPAmpPanel, analysis->OSArdenPanel})
                        seen.fields[1] << p->GetCaption();
                    SaveGrab(analysis, file + QStringLiteral("-analysis"));
                    Press(analysis->CloseButton);
                });
                Press(screen->AnalysisButton);
            }
            QString pdfSaid, exportSaid;
            PrintAndExport(*screen, file, {eog, true}, pdfSaid, exportSaid, file);
            WhenModal([&](QWidget* box) {
                auto* save = qobject_cast<TVEPSaveForm*>(box);
                if (save)
                    Press(save->YesButton);
                else
                    PushButton(box, QStringLiteral("Yes"));
            });
            Press(screen->ExitButton);
            seen.pdfText = Poppler(QStringLiteral("pdftotext"), {WrittenFile(pdfSaid), QStringLiteral("-")});
            seen.exportText = ReadWritten(exportSaid);
        });
        return seen;
    }

    // A protocol made and run: from Start, a new patient, the protocol, the
    // run to its end.
    Recorded MakeAndRun(const ProtocolChoice& choice, const QString& file, bool eog,
                        const std::function<void(TVEPForm&)>& beforeRun = {}) {
        Recorded seen;
        FromStart([&](TBackgroundForm& form, TSubjectsForm& patients) {
            NewPatient(patients);
            AtProtocols(patients, [&](TProtocolForm& protocols) {
                NewProtocol(protocols, choice);
                seen = RunToItsEnd(protocols, file, eog, beforeRun);
            });
            EXPECT_EQ(DatabaseScalar(*form.Database(), QStringLiteral("SELECT COUNT(*) FROM TESTS")).toInt(), 1);
        });
        return seen;
    }

    // Trigger marks the console made of its own or took in, by source.
    struct Triggers {
        int64_t input = 0, train = 0, eog = 0;
    };
    Triggers TriggersSoFar() {
        const TSimulatedStation& station = station_->Station();
        return {station.InputTriggers(), const_cast<TSimulatedStation&>(station).Emulator().trainTriggers,
                const_cast<TSimulatedStation&>(station).Emulator().eogTriggers};
    }
};

// On the protocol dialog: "Global", "Step sequencing" "Automatic" and
// "Screen display options" "Table" on; "Acquisition", "Trials per result"
// `trials`.
static void AutomaticSteps(TDefineForm& editor, int trials) {
    Press(editor.GlobalButton);
    SetUnder(editor, QStringLiteral("Global"), QStringLiteral("Step sequencing"), QStringLiteral("Automatic"));
    SwitchOn(editor, QStringLiteral("Screen display options"), QStringLiteral("Table"));
    Press(editor.AcquisitionButton);
    SetUnder(editor, QStringLiteral("Acquisition"), QStringLiteral("Trials per result"), QString::number(trials));
}

// The marker rows of one step and channel of a run, by marker name: "ms|uV".
static QMap<QString, QString> MarkersOf(const Recorded& seen, int step, int channel) {
    QMap<QString, QString> out;
    for (const QString& row : seen.markers.at(size_t(step)).at(size_t(channel))) {
        const QStringList cells = row.split(QLatin1Char('|'));
        if (cells.value(0) != QLatin1String("Average")) out.insert(cells.value(0), cells.value(2) + QLatin1Char('|') + cells.value(3));
    }
    return out;
}

// What the screen's marker table showed, step by step: per step shown,
// its rows as "name@SCR" (SCR: step.channel.result), header row left out.
static std::vector<std::pair<int, QStringList>> ScreenMarkers(const Recorded& seen) {
    std::vector<std::pair<int, QStringList>> out;
    for (const auto& [step, rows] : seen.screenTables) {
        QStringList named;
        for (int r = 1; r < rows.size(); ++r) {
            const QStringList cells = rows[r].split(QLatin1Char('|'));
            named << cells.value(0) + QLatin1Char('@') + cells.value(2);
        }
        named.sort();
        out.emplace_back(step, named);
    }
    return out;
}

// The README's EOG of a dark and a light step: two eyes, six results of
// one LED cycle each in the dark (background 0), then six in the light
// (100 cd/m2); LEFT and RIGHT markers whose swing is the EOG's amplitude.
static ProtocolChoice EogArdenProtocol() {
    return {
        QStringLiteral("EOGTEST"), QStringLiteral("EOGLEDS"), QStringLiteral("EOG ARDEN"), false, QStringLiteral("2"),
        [](TDefineForm& editor) {
            Press(editor.GlobalButton);
            SetUnder(editor, QStringLiteral("Global"), QStringLiteral("Step sequencing"), QStringLiteral("Automatic"));
            Press(editor.generalButton);
            SetUnder(editor, QStringLiteral("General"), QStringLiteral("Results per run"), QStringLiteral("6"));
            EditStimulus(editor, QStringLiteral("LED Frequency"), [](TGlintroverForm& form) {
                SetField(form.ReversalsEdit, QStringLiteral("1"));
                SetField(form.EogBackIntensityEdit, QStringLiteral("0"));
            });
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("LEFT"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Trough"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak range time"), QStringLiteral("1000"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("RIGHT"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Peak"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak range time"), QStringLiteral("1000"));
            SwitchUnder(editor, QStringLiteral("Display values"), QStringLiteral("Amplitude is relative"));
            SetUnder(editor, QStringLiteral("Display values"), QStringLiteral("Amplitude is relative to"),
                     QStringLiteral("LEFT"));
            SwitchUnder(editor, QStringLiteral("Display values"), QStringLiteral("Add to marker average"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            AppendStep(editor);
            EditStimulus(editor, QStringLiteral("LED Frequency"), [](TGlintroverForm& form) {
                SetField(form.EogBackIntensityEdit, QStringLiteral("100"));
            });
        }};
}

TEST_F(ProtocolsToTheirEnd, AnEogOfADarkAndALightStepToItsArdenRatio) {
    const ProtocolChoice eog = EogArdenProtocol();
    const Triggers before = TriggersSoFar();
    const Recorded seen = MakeAndRun(eog, QStringLiteral("SMITH-EOG"), true);
    const Triggers after = TriggersSoFar();
    EXPECT_TRUE(seen.finished) << seen.status.toStdString();
    // Six results of one trial on each eye in the dark step and in the
    // light step, each trial from a cycle of the LEDs' swing.
    ASSERT_EQ(seen.results.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(seen.results[size_t(s)], (std::vector<int>{6, 6})) << s;
        EXPECT_EQ(seen.trials[size_t(s)], (QList<int>{1, 1, 1, 1, 1, 1})) << s;
    }
    EXPECT_GE(after.eog - before.eog, 12);
    EXPECT_EQ(after.train, before.train);
    // The analysis: per eye a dark trough, a light peak and an Arden ratio
    // of a normal eye.
    EXPECT_EQ(seen.analysis, QStringLiteral("EOG Analysis"));
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        EXPECT_GT(seen.trough[eye], 3.0);
        EXPECT_GT(seen.peak[eye], seen.trough[eye]);
        EXPECT_GE(seen.arden[eye], 170);
        EXPECT_LE(seen.arden[eye], 250);
        EXPECT_EQ(seen.fields[eye].value(4), QString::number(seen.arden[eye]));
        // The report and the export carry the same ratio.
        const QString ratio = QStringLiteral("%1%").arg(seen.arden[eye]);
        EXPECT_TRUE(seen.pdfText.contains(ratio)) << seen.pdfText.toStdString();
        EXPECT_TRUE(seen.exportText.contains(ratio)) << seen.exportText.toStdString();
    }
    for (const QString& text : {seen.pdfText, seen.exportText}) {
        EXPECT_TRUE(text.contains(QStringLiteral("Arden Ratio"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("DP \u00b5V"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("LP \u00b5V"))) << text.toStdString();
    }
}

// The tick clock of the program, which a test moves on at once by
// `Skip`: time that passes, as it does by hand between making a protocol and
// pressing Run, without waiting for it.
class ProtocolsAfterAWait : public ProtocolsToTheirEnd {
protected:
    void SetUp() override {
        const int64_t start = TickCount();
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        SetTickSource([this, start, timer] { return start + timer->elapsed() + skipped_.load(); });
        ProtocolsToTheirEnd::SetUp();
    }
    void TearDown() override {
        ProtocolsToTheirEnd::TearDown();
        SetTickSource({});
    }
    void Skip(int64_t ms) { skipped_ += ms; }

private:
    std::atomic<int64_t> skipped_{0};
};

// The eyes adapt to the dark only while the console records: the patient
// sits in the room's light until a recording starts and again once it
// ends. On the test screen of the EOG of a dark and a light step the signal
// is looked at (Preview in the dark of step 1, Stop), then the screen is
// left open for an hour of the eye's time before Run: the dark step still
// falls from the room's level to a trough some results in, and the light
// peak stands about twice the trough.
TEST_F(ProtocolsAfterAWait, AnEogRunAfterAWaitStillFindsItsDarkTrough) {
    TSimulatedStation& station = station_->Station();
    const Recorded seen = MakeAndRun(EogArdenProtocol(), QStringLiteral("SMITH-EOG-WAIT"), true, [&](TVEPForm& screen) {
        const size_t previewFrom = station.PacketCount();
        Press(screen.previewButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return station.Packets(kCmdData, previewFrom).size() >= 5; }, 5000));
        Press(screen.StopButton);
        const size_t asked = station.PacketCount();
        Skip(60 * TSimulatedPatient::kEyeMinuteMs);
        // The console is asked again once the hour has passed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return station.PacketCount() > asked; }, 5000));
    });
    EXPECT_TRUE(seen.finished) << seen.status.toStdString();
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        ASSERT_EQ(seen.dark[eye].size(), 6u);
        // The first dark result at the room's level, well above the trough.
        EXPECT_GT(seen.dark[eye].front(), 1.4 * seen.trough[eye]);
        EXPECT_GE(seen.arden[eye], 185);
        EXPECT_LE(seen.arden[eye], 250);
    }
}

TEST_F(ProtocolsToTheirEnd, AFlashErgOfTwoStepsWithItsWavesOnEachStepAndChannel) {
    const ProtocolChoice erg{
        QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), QStringLiteral("FLASH ERG 2"), false,
        QStringLiteral("2"), [](TDefineForm& editor) {
            AutomaticSteps(editor, 3);
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("a-wave"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Trough"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak start time"), QStringLiteral("5"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak range time"), QStringLiteral("25"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("b-wave"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Peak"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak start time"), QStringLiteral("20"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak range time"), QStringLiteral("60"));
            SwitchUnder(editor, QStringLiteral("Display values"), QStringLiteral("Amplitude is relative"));
            SetUnder(editor, QStringLiteral("Display values"), QStringLiteral("Amplitude is relative to"),
                     QStringLiteral("a-wave"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            AppendStep(editor);
            EditStimulus(editor, QStringLiteral("Pulse Intensity (P)"),
                         [](TGlintroverForm& form) { SetField(form.IntensityEdit, QStringLiteral("10")); });
        }};
    const Triggers before = TriggersSoFar();
    const Recorded seen = MakeAndRun(erg, QStringLiteral("SMITH-ERG"), false);
    const Triggers after = TriggersSoFar();
    EXPECT_TRUE(seen.finished) << seen.status.toStdString();
    ASSERT_EQ(seen.results.size(), 2u);
    double bWave[2] = {};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(seen.results[size_t(s)], (std::vector<int>{1, 1}));
        EXPECT_EQ(seen.trials[size_t(s)], QList<int>{3});
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const QMap<QString, QString> markers = MarkersOf(seen, s, c);
            // The a-wave a trough near 15 ms, the b-wave a peak near 40 ms
            // measured from it.
            const QStringList a = markers.value(QStringLiteral("a-wave")).split(QLatin1Char('|'));
            const QStringList b = markers.value(QStringLiteral("b-wave")).split(QLatin1Char('|'));
            ASSERT_EQ(a.size(), 2) << markers.keys().join(' ').toStdString();
            ASSERT_EQ(b.size(), 2);
            EXPECT_NEAR(a[0].toDouble(), 15 + 3 * c, 4);
            EXPECT_LT(a[1].toDouble(), -20);
            EXPECT_NEAR(b[0].toDouble(), 40 + 3 * c, 5);
            EXPECT_TRUE(b[1].endsWith(QLatin1Char('*')));
            EXPECT_GT(b[1].chopped(1).toDouble(), 100);
            if (c == 0) bWave[s] = b[1].chopped(1).toDouble();
            // Written to the report and the export with its step, channel
            // and result.
            const QString source = QStringLiteral("%1.%2.1").arg(s + 1).arg(c + 1);
            EXPECT_TRUE(seen.pdfText.contains(source)) << source.toStdString();
            EXPECT_TRUE(seen.exportText.contains(source)) << source.toStdString();
        }
    }
    // The screen's marker table shows the step on the screen, both its
    // channels: step 2 as the run ends, step 1 after "Step" back.
    using Shown = std::vector<std::pair<int, QStringList>>;
    EXPECT_EQ(ScreenMarkers(seen), (Shown{{1, {"a-wave@2.1.1", "a-wave@2.2.1", "b-wave@2.1.1", "b-wave@2.2.1"}},
                                          {0, {"a-wave@1.1.1", "a-wave@1.2.1", "b-wave@1.1.1", "b-wave@1.2.1"}}}));
    // The brighter flash of step 2 gives the larger b-wave.
    EXPECT_GT(bWave[1], bWave[0]);
    // Each trial from a flash of the head.
    EXPECT_GE(after.train - before.train, 6);
    for (const QString& text : {seen.pdfText, seen.exportText}) {
        EXPECT_TRUE(text.contains(QStringLiteral("a-wave"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("b-wave"))) << text.toStdString();
    }
}

TEST_F(ProtocolsToTheirEnd, ATwoChannelTwoStepPatternVepWithItsMarkerOnEachChannelAndStep) {
    const ProtocolChoice vep{
        QStringLiteral("VEPERG"), QStringLiteral("VSGPATTERN"), QStringLiteral("PATTERN VEP 2"), false,
        QStringLiteral("2"), [](TDefineForm& editor) {
            AutomaticSteps(editor, 4);
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak start time"), QStringLiteral("80"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak range time"), QStringLiteral("40"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            AppendStep(editor);
        }};
    const Triggers before = TriggersSoFar();
    const Recorded seen = MakeAndRun(vep, QStringLiteral("SMITH-VEP2"), false);
    const Triggers after = TriggersSoFar();
    EXPECT_TRUE(seen.finished) << seen.status.toStdString();
    ASSERT_EQ(seen.results.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(seen.results[size_t(s)], (std::vector<int>{1, 1}));
        EXPECT_EQ(seen.trials[size_t(s)], QList<int>{4});
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const QStringList p100 = MarkersOf(seen, s, c).value(QStringLiteral("P100")).split(QLatin1Char('|'));
            ASSERT_EQ(p100.size(), 2);
            EXPECT_NEAR(p100[0].toDouble(), 100 + 3 * c, 8);
            EXPECT_GT(p100[1].toDouble(), 3);
            const QString source = QStringLiteral("%1.%2.1").arg(s + 1).arg(c + 1);
            EXPECT_TRUE(seen.pdfText.contains(source)) << source.toStdString();
            EXPECT_TRUE(seen.exportText.contains(source)) << source.toStdString();
        }
    }
    using Shown = std::vector<std::pair<int, QStringList>>;
    EXPECT_EQ(ScreenMarkers(seen), (Shown{{1, {"P100@2.1.1", "P100@2.2.1"}}, {0, {"P100@1.1.1", "P100@1.2.1"}}}));
    // Each trial from a reversal of the pattern.
    EXPECT_GE(after.input - before.input, 8);
}

// With manual step sequencing each Run records the current step; "Step"
// (►) moves on to the next, whose Run records it in turn, whatever the run
// before it left on the console.
TEST_F(ProtocolsToTheirEnd, AManualTwoStepFlashErgRecordsEachStepOnItsOwnRun) {
    const ProtocolChoice erg{QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), QStringLiteral("FLASH ERG M"), false,
                             QString(), [](TDefineForm& editor) { AppendStep(editor); }};
    std::vector<int> results[2];
    bool finished[2] = {};
    FromStart([&](TBackgroundForm&, TSubjectsForm& patients) {
        NewPatient(patients);
        AtProtocols(patients, [&](TProtocolForm& protocols) {
            NewProtocol(protocols, erg);
            RunOnTestScreen(protocols, [&](TVEPForm& screen, TTESTCLASS& test) {
                EXPECT_EQ(test.StepSequencer, 0);
                for (int run = 0; run < 2; ++run) {
                    if (run == 1) Press(screen.NextStepButton);
                    EXPECT_EQ(test.CurrentStep, run);
                    Press(screen.RunButton);
                    finished[run] = QTest::qWaitFor([&] { return test.RunState == 0; }, 20000);
                    if (!finished[run]) Press(screen.StopButton);
                    for (int s = 0; s < test.StepCount(); ++s)
                        results[run].push_back(test.GetStep(s)->GetChannel(0)->ResultCount());
                }
                WhenModal([](QWidget* box) {
                    PushButton(box, qobject_cast<TVEPSaveForm*>(box) ? QStringLiteral("No") : QStringLiteral("Yes"));
                });
                Press(screen.ExitButton);
            });
        });
    });
    EXPECT_TRUE(finished[0]);
    EXPECT_TRUE(finished[1]);
    EXPECT_EQ(results[0], (std::vector<int>{1, 0}));
    EXPECT_EQ(results[1], (std::vector<int>{1, 1}));
}
