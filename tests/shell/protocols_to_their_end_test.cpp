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
#include "core/poly_fit.h"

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

// The swing of one EOG result as the recording itself holds it, in uV: the
// mean level of each side the eyes held. A side is the longest stretch of
// samples whose 11-sample running mean lies within a quarter of the trace's
// range of its lowest (one side) or of its highest (the other), less 30
// samples at each end, where the eyes were still moving; the level is the
// mean of the samples themselves. Nothing of the markers takes part.
double FixationSwing(const TRESULTCLASS& result) {
    const TVEPERGDATACLASS& data = result.GetData();
    const int n = data.SampleCount();
    const int32_t* samples = data.Samples();
    constexpr int kHalf = 5, kTrim = 30;
    std::vector<double> smooth(size_t(std::max(n, 0)), 0.0);
    for (int i = 0; i < n; ++i) {
        const int from = std::max(0, i - kHalf), to = std::min(n - 1, i + kHalf);
        double sum = 0;
        for (int k = from; k <= to; ++k) sum += samples[k];
        smooth[size_t(i)] = sum / (to - from + 1);
    }
    if (n < 4 * kTrim) return 0;
    const auto [low, high] = std::minmax_element(smooth.begin(), smooth.end());
    const double range = *high - *low;
    auto level = [&](auto inside) {
        int bestFrom = 0, bestLength = 0;
        for (int i = 0; i < n;) {
            if (!inside(smooth[size_t(i)])) {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && inside(smooth[size_t(j)])) ++j;
            if (j - i > bestLength) {
                bestFrom = i;
                bestLength = j - i;
            }
            i = j;
        }
        double sum = 0;
        int count = 0;
        for (int i = bestFrom + kTrim; i < bestFrom + bestLength - kTrim; ++i, ++count) sum += samples[i];
        return count > 0 ? sum / count : 0.0;
    };
    const double lowLevel = level([&](double v) { return v < *low + range / 4; });
    const double highLevel = level([&](double v) { return v > *high - range / 4; });
    return (highLevel - lowLevel) / 1000.0;
}

// An eye's dark trough and light peak, uV per degree, as the analysis would
// find them were each result's amplitude its fixation swing: the same
// points in time, the same curves fitted, the extremes taken the same way.
struct EogTruth {
    double trough = 0, peak = 0;
    int arden = 0;
};
EogTruth RecordingsOwnExtremes(const TTESTCLASS& test, const TEogAnalysis& state, int eye) {
    EogTruth truth;
    for (int phase = 0; phase < 2; ++phase) {
        const TCHANCLASS* channel = test.GetStep(state.PhaseStep(phase))->GetChannel(state.eyeChannels[size_t(eye)]);
        const std::vector<TEogPoint> points = EogPoints(test, state, eye, phase);
        std::vector<double> x, y;
        for (size_t i = 0; i < points.size(); ++i) {
            x.push_back(points[i].x);
            y.push_back(FixationSwing(*channel->GetResult(int32_t(i))) / state.degrees);
        }
        const int terms = std::min<int>(state.orders[size_t(eye)][size_t(phase)] + 1, int(x.size()));
        std::vector<double> c(size_t(std::max(terms, 1)), 0.0);
        bool error = false;
        double fit = 0;
        PolyFit(x.data(), y.data(), int(x.size()), terms, c.data(), error, fit);
        const bool dark = phase == TEogAnalysis::kDark;
        double best = dark ? 1e300 : -1e300;
        for (double at : x) {
            double v = 0, power = 1;
            for (double k : c) {
                v += k * power;
                power *= at;
            }
            if (dark ? v < best : v > best) best = v;
        }
        (dark ? truth.trough : truth.peak) = best;
    }
    truth.arden = truth.trough > 0 ? int(std::lround(truth.peak / truth.trough * 100)) : 0;
    return truth;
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
    // Per eye the same from the recording's own fixation levels.
    EogTruth truth[2];
    QStringList fields[2];
    // Per eye the amplitudes (uV per degree) of the dark step's results.
    std::vector<double> dark[2];
    // The marker table on the screen, per step shown: as the run left it,
    // then after each "Step" (the one with the left arrow); its step and
    // its rows.
    std::vector<std::pair<int, QStringList>> screenTables;
    // The step panel's name of each step shown, in the same order.
    QStringList stepNames;
    QString pdfText, exportText;
    // The photopic energies (cd.s/m2) of head 0's flashes in the order they
    // came, each new one once.
    std::vector<double> flashEnergies;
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
            // The energy of each flash of head 0 as it comes, each new one
            // noted once.
            TSimulatedStation& station = station_->Station();
            int64_t flashes = station.Emulator().trainTriggers;
            seen.finished = QTest::qWaitFor(
                [&] {
                    if (station.Emulator().trainTriggers != flashes) {
                        flashes = station.Emulator().trainTriggers;
                        const double energy = station.Head(0).FlashPhotopicEnergy();
                        if (seen.flashEnergies.empty() || seen.flashEnergies.back() != energy)
                            seen.flashEnergies.push_back(energy);
                    }
                    return test->RunState == 0;
                },
                90000);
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
                    seen.stepNames << screen->Stepnamepanel->GetCaption();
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
                        seen.truth[eye] = RecordingsOwnExtremes(*test, state, eye);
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

// "Channels", and for each of the step's two channels, tapped in the list
// under the steps, `work`.
static void OnEachChannel(TDefineForm& editor, const std::function<void()>& work) {
    Press(editor.ChannelsButton);
    for (int channel = 0; channel < 2; ++channel) {
        QTest::mouseClick(editor.MiscOutline, Qt::LeftButton, {}, editor.MiscOutline->RowRect(channel).center());
        QApplication::processEvents();
        EXPECT_EQ(editor.Test()->CurrentChannel, channel);
        work();
    }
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
            // Each eye's channel through the 30 Hz low-pass.
            OnEachChannel(editor, [&] {
                SwitchUnder(editor, QStringLiteral("Channel"), QStringLiteral("Filter enabled"));
                SetUnder(editor, QStringLiteral("Channel"), QStringLiteral("Filter high frequency cutoff"),
                         QStringLiteral("30"));
            });
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("LEFT"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Fixed"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak start time"), QStringLiteral("450"));
            SwitchUnder(editor, QStringLiteral("Apply to channels"), QStringLiteral("Channel 2"));
            NewMarker(editor);
            SetUnder(editor, QStringLiteral("Marker"), QStringLiteral("Name"), QStringLiteral("RIGHT"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Placement mode"), QStringLiteral("Fixed"));
            SetUnder(editor, QStringLiteral("Placement"), QStringLiteral("Peak start time"), QStringLiteral("875"));
            SetUnder(editor, QStringLiteral("Display values"), QStringLiteral("Amplitude is averaged"),
                     QStringLiteral("100"));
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

// The analysis of an eye as the recording holds it: the Arden ratio within
// 3 points of the ratio of the eye's own fixation levels, the dark trough
// and the light peak within 1.5 % of theirs; and those of a normal eye.
static void ExpectTheEyesOwnArdenRatio(const Recorded& seen, int eye) {
    const EogTruth& truth = seen.truth[eye];
    EXPECT_NEAR(seen.arden[eye], truth.arden, 3);
    EXPECT_NEAR(seen.trough[eye], truth.trough, 0.015 * truth.trough);
    EXPECT_NEAR(seen.peak[eye], truth.peak, 0.015 * truth.peak);
    EXPECT_GE(truth.arden, 185);
    EXPECT_LE(truth.arden, 250);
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
        ExpectTheEyesOwnArdenRatio(seen, eye);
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
        // And from when its times count.
        EXPECT_TRUE(text.contains(QStringLiteral("count from the first dark result"))) << text.toStdString();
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
        ExpectTheEyesOwnArdenRatio(seen, eye);
    }
}

// What the retina gives to a flash of `energy` on channel `channel`, uV, as
// the README's markers look for it: the a-wave the deepest the response goes
// from 5 to 30 ms after the flash (measured from the level before it), the
// b-wave the highest from 20 to 80 ms above that trough.
struct ErgTruth {
    double aWave = 0, bWave = 0;
};
static ErgTruth RetinasOwnWaves(double energy, int channel) {
    double trough = 1e300, peak = -1e300;
    for (int i = 500; i <= 8000; ++i) {
        const double ms = i / 100.0;
        const double v = TSimulatedPatient::Response(TSimulatedPatient::Stimulus::Flash, ms, channel, energy);
        if (ms <= 30) trough = std::min(trough, v);
        if (ms >= 20) peak = std::max(peak, v);
    }
    return {trough, peak - trough};
}

TEST_F(ProtocolsToTheirEnd, AFlashErgOfTwoStepsWithItsWavesOnEachStepAndChannel) {
    const ProtocolChoice erg{
        QStringLiteral("VEPERG"), QStringLiteral("GLINTROVER"), QStringLiteral("FLASH ERG 2"), false,
        QStringLiteral("2"), [](TDefineForm& editor) {
            AutomaticSteps(editor, 25);
            // Sweeps of 250 ms after the flash and 20 ms before it, the
            // baseline the 20 ms before the flash.
            SetUnder(editor, QStringLiteral("Acquisition"), QStringLiteral("Trial pre-trigger time"),
                     QStringLiteral("20"));
            SetUnder(editor, QStringLiteral("Acquisition"), QStringLiteral("Trial post-trigger time"),
                     QStringLiteral("250"));
            SetUnder(editor, QStringLiteral("Autozero"), QStringLiteral("Autozero pre-trigger"), QStringLiteral("20"));
            SetUnder(editor, QStringLiteral("Autozero"), QStringLiteral("Autozero range"), QStringLiteral("20"));
            // A scale of 100 uV a division, on which the waves stand.
            OnEachChannel(editor, [&] {
                SetUnder(editor, QStringLiteral("Channel"), QStringLiteral("Y Axis scaling"), QStringLiteral("100"));
            });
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
    // The flashes of step 1, then the brighter ones of step 2.
    ASSERT_EQ(seen.flashEnergies.size(), 2u);
    EXPECT_LT(seen.flashEnergies[0], seen.flashEnergies[1]);
    double bWave[2] = {};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(seen.results[size_t(s)], (std::vector<int>{1, 1}));
        EXPECT_EQ(seen.trials[size_t(s)], QList<int>{25});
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
            EXPECT_NEAR(b[0].toDouble(), 40 + 3 * c, 5);
            EXPECT_TRUE(b[1].endsWith(QLatin1Char('*')));
            // Each as large as the retina gave it: the a-wave from the level
            // before the flash within 2 uV, the b-wave within 1 %.
            const ErgTruth truth = RetinasOwnWaves(seen.flashEnergies[size_t(s)], c);
            EXPECT_NEAR(a[1].toDouble(), truth.aWave, 2.0);
            EXPECT_NEAR(b[1].chopped(1).toDouble(), truth.bWave, 0.01 * truth.bWave);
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
    EXPECT_GE(after.train - before.train, 50);
    for (const QString& text : {seen.pdfText, seen.exportText}) {
        EXPECT_TRUE(text.contains(QStringLiteral("a-wave"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("b-wave"))) << text.toStdString();
    }
    // On the printed page each wave stands on its chart: besides its four
    // rows of the marker table each marker's name labels it on each of the
    // four graphs (a name cut away with its wave leaves no text).
    for (const char* name : {"a-wave", "b-wave"})
        EXPECT_EQ(seen.pdfText.count(QLatin1String(name)), 8) << name << "\n" << seen.pdfText.toStdString();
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
    // Two steps alike, named by their numbers on the step panel.
    EXPECT_EQ(seen.stepNames, QStringList({QStringLiteral("Step 2"), QStringLiteral("Step 1")}));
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
