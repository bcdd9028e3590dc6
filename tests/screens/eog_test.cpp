// The EOG analysis: settings text, fitting, trough, peak and Arden ratio,
// the results table, and the analysis window.

#include "engine/sample_test.h"
#include "screen_grab.h"

#include "core/cells.h"
#include "core/tamrix_error.h"
#include "screens/eog_chart.h"
#include "screens/eog_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedWidget>

namespace {

constexpr double kStart = 46000.5;
constexpr double kMinute = 1.0 / 1440.0;

// The data of the synthetic test in µV per degree: a dark trough of 5 at
// 8 minutes and a light peak of 12 at 24 minutes, both on parabolas that a
// cubic fits exactly.
double DarkValue(double x) { return 0.01 * (x - 8) * (x - 8) + 5; }
double LightValue(double x) { return 12 - 0.01 * (x - 24) * (x - 24); }

}  // namespace

class EogTest : public SampleTest {
protected:
    // An EOG test of `steps` steps and `channels` channels whose last two
    // steps hold the dark (minutes 0-12) and light (14-30) results of every
    // channel, recorded at 30 degrees.
    std::unique_ptr<TTESTCLASS> EogRecording(int steps = 2, int channels = 2, double eyeScale = 1) {
        auto test = Make(channels);
        test->AnalysisValue = 30;
        for (int s = 0; s < steps; ++s) {
            TSTEPCLASS* step = test->AddStep();
            step->Description = s == steps - 1 ? QStringLiteral("Light") : QStringLiteral("Dark");
            step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:50:10:1:0:3:0:0:10:10:0:0"));
            for (int c = 0; c < channels; ++c) step->GetChannel(c)->Eye = c % 2;
        }
        const int dark = steps - 2, light = steps - 1;
        test->GetStep(dark)->FirstRunTime = kStart;
        test->GetStep(light)->FirstRunTime = kStart + 13 * kMinute;
        for (int c = 0; c < channels; ++c) {
            const double scale = c == 0 ? 1 : eyeScale;
            for (int x = 0; x <= 12; x += 2) Point(*test->GetStep(dark)->GetChannel(c), x, DarkValue(x) * scale);
            for (int x = 14; x <= 30; x += 2) Point(*test->GetStep(light)->GetChannel(c), x, LightValue(x) * scale);
        }
        return test;
    }

    static void Point(TCHANCLASS& channel, double minutes, double value) {
        TRESULTCLASS* result = channel.AddResult();
        result->TimeRecorded = kStart + minutes * kMinute;
        result->MarkerAverage = static_cast<int32_t>(std::lround(value * 30000));
        result->MarkerDeviation = 6000;  // 0.2 µV per degree
        result->SetFlags(1);
    }
};

TEST_F(EogTest, TroughPeakAndArdenRatioOfASyntheticTestMatchTheCurves) {
    auto test = EogRecording(2, 2, 1.5);
    TEogAnalysis state;
    EogSetup(*test, state, QString(), 0);  // no angle stored: 30 degrees
    EXPECT_EQ(state.degrees, 30);
    for (int eye = 0; eye < 2; ++eye) {
        const double scale = eye == 0 ? 1 : 1.5;
        EXPECT_NEAR(state.troughTime[eye], 8, 1e-9);
        EXPECT_NEAR(state.troughAmplitude[eye], 5 * scale, 1e-6);
        EXPECT_NEAR(state.peakTime[eye], 24, 1e-9);
        EXPECT_NEAR(state.peakAmplitude[eye], 12 * scale, 1e-6);
        EXPECT_EQ(EogArdenRatio(state, eye), 240);
        // The fitted curve runs through the data.
        EXPECT_NEAR(EogCurveValue(state, eye, 0, 3), DarkValue(3) * scale, 1e-6);
        EXPECT_NEAR(EogCurveValue(state, eye, 1, 27), LightValue(27) * scale, 1e-6);
    }
    EXPECT_EQ(state.eyeNames[0], QStringLiteral("OS"));
    EXPECT_EQ(state.eyeNames[1], QStringLiteral("OD"));
    EXPECT_NEAR(EogLightOnset(*test, state), 13, 1e-9);
    EXPECT_EQ(EogSettingsText(state), QStringLiteral("100|23|23|3|3|3|3|8.000|5.000|8.000|7.500|24.000|12.000|24.000|"
                                                     "18.000|OS|OD|30|0|0"));
}

TEST_F(EogTest, SettingsTextIsReadBackAndItsGapsTakeTheirDefaults) {
    TEogAnalysis state;
    state.degrees = 45;
    EogParseSettings(QStringLiteral("100|9|16|4|5|x|7|1.5|2,5|3|4|5|6|7|8|Left|Right|0|1|1"), state);
    EXPECT_EQ(state.flags[0], (std::array<bool, 5>{true, false, false, true, false}));
    EXPECT_EQ(state.flags[1], (std::array<bool, 5>{false, false, false, false, true}));
    EXPECT_EQ(state.orders[0][0], 4);
    EXPECT_EQ(state.orders[1][0], 3);  // bad integer
    EXPECT_EQ(state.troughAmplitude[0], 2.5);  // either decimal separator
    EXPECT_EQ(state.peakAmplitude[1], 8);
    EXPECT_EQ(state.degrees, 30);  // a stored angle of 0
    EXPECT_TRUE(state.zeroY && state.linkScaling);
    EXPECT_EQ(EogSettingsText(state),
              QStringLiteral("100|9|16|4|5|3|7|1.500|2.500|3.000|4.000|5.000|6.000|7.000|8.000|Left|Right|30|1|1"));
    // The empty text resets everything but the angle.
    state.degrees = 45;
    EogParseSettings(QString(), state);
    EXPECT_EQ(EogSettingsText(state),
              QStringLiteral("100|23|23|3|3|3|3|0.000|0.000|0.000|0.000|0.000|0.000|0.000|0.000|Left|Right|45|0|0"));
}

TEST_F(EogTest, StepsAndChannelsFollowTheShapeOfTheTest) {
    auto three = EogRecording(3, 4);
    TEogAnalysis state;
    EogSetup(*three, state, QString(), 30);
    EXPECT_EQ(state.darkStep, 1);
    EXPECT_EQ(state.lightStep, 2);
    EXPECT_EQ(state.eyeChannels, (std::array<int32_t, 2>{0, 2}));
    EXPECT_NEAR(state.troughTime[1], 8, 1e-9);

    auto one = Make(2);
    one->AddStep();
    try {
        EogSetup(*one, state, QString(), 30);
        FAIL() << "a one-step test was analysed";
    } catch (const ETAMRIXERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not enough steps for EOG analysis"));
    }
}

TEST_F(EogTest, FewPointsNeverMakeASingularFit) {
    auto test = EogRecording();
    TEogAnalysis state;
    EogSetup(*test, state, QString(), 30);
    // Three enabled dark points under a fifth-order curve: a parabola
    // through them, still exact.
    for (int i = 3; i < 7; ++i) EogEnablePoint(*test, state, 0, 0, i, false);
    state.orders[0][0] = 5;
    EogFitCurve(*test, state, 0, 0);
    EXPECT_NEAR(EogCurveValue(state, 0, 0, 5), DarkValue(5), 1e-6);
    // One enabled point left: curve, trough and peak stay as they were.
    const auto coefficients = state.coefficients[0][0];
    const double troughTime = state.troughTime[0], troughAmplitude = state.troughAmplitude[0];
    for (int i = 1; i < 3; ++i) EogEnablePoint(*test, state, 0, 0, i, false);
    EogFitCurve(*test, state, 0, 0);
    EXPECT_EQ(state.coefficients[0][0], coefficients);
    EXPECT_EQ(state.troughTime[0], troughTime);
    EXPECT_EQ(state.troughAmplitude[0], troughAmplitude);
    // Excluding sets the result's flag 2.
    EXPECT_TRUE(test->GetStep(0)->GetChannel(0)->GetResult(2)->GetFlag(2));
    EXPECT_FALSE(test->GetStep(0)->GetChannel(0)->GetResult(0)->GetFlag(2));
}

TEST_F(EogTest, ResultsTableShowsTheStoredValues) {
    TCELLS cells;
    EogResultsTable(QStringLiteral("100|23|23|3|3|3|3|8|1.2|9|0|24|2.22|25|3|OS|OD|30|0|0"), cells, true, true);
    ASSERT_EQ(cells.RowCount(), 3);
    const QStringList header{"Channel", "DP mins", QString::fromUtf8("DP \xC2\xB5V"), "LP mins",
                             QString::fromUtf8("LP \xC2\xB5V"), "Arden Ratio"};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(cells.GetCell(c, 0), header[c]);
    const QStringList os{"OS", "8", "1.2", "24", "2.22", "185%"};
    const QStringList od{"OD", "9", "0", "25", "3", "0%"};  // trough 0: no ratio
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(cells.GetCell(c, 1), os[c]);
        EXPECT_EQ(cells.GetCell(c, 2), od[c]);
    }
    TCELLS right;
    EogResultsTable(QString(), right, false, true);
    EXPECT_EQ(right.RowCount(), 2);
}

// The window's ratio is the ratio the report and the export read from the
// kept text, also where the unrounded amplitudes round to the other side.
TEST_F(EogTest, TheWindowsArdenRatioIsTheKeptOnes) {
    struct Case {
        double trough, peak;
        QString ratio;
    };
    for (const Case& c : {Case{6.33, 13.1984, "208%"}, Case{6.3304, 13.198, "208%"}, Case{6.33, 13.1986, "209%"},
                          Case{1.2, 2.22, "185%"}, Case{0.0004, 2.0, "0%"}}) {
        SCOPED_TRACE(c.trough);
        TEogAnalysis state;
        state.troughAmplitude = {c.trough, c.trough};
        state.peakAmplitude = {c.peak, c.peak};
        state.eyeNames = {QStringLiteral("OD"), QStringLiteral("OS")};
        TCELLS cells;
        EogResultsTable(EogSettingsText(state), cells, true, false);
        EXPECT_EQ(cells.GetCell(5, 1), c.ratio);
        EXPECT_EQ(QStringLiteral("%1%").arg(EogArdenRatio(state, 0)), c.ratio);
    }
}

TEST_F(EogTest, AnalysisWindowShowsResultsAndEditsOneEye) {
    auto test = EogRecording(2, 2, 1.5);
    TEOGAnalysisForm form(*test);
    form.Setup(QString(), test->AnalysisValue);
    form.show();
    EXPECT_EQ(form.Notebook->currentIndex(), 0);
    EXPECT_EQ(form.ODDPTimePanel->GetCaption(), QStringLiteral("8.0"));
    EXPECT_EQ(form.ODDPAmpPanel->GetCaption(), QStringLiteral("5.0"));
    EXPECT_EQ(form.ODLPTimePanel->GetCaption(), QStringLiteral("11.0"));  // from the light onset
    EXPECT_EQ(form.OSLPAmpPanel->GetCaption(), QStringLiteral("18.0"));
    EXPECT_EQ(form.ODArdenPanel->GetCaption(), QStringLiteral("240"));
    EXPECT_EQ(form.ODButton->GetCaption(), QStringLiteral("OS"));
    EXPECT_EQ(form.ODGraph->chart()->series().size() > 0, true);
    Grab(form, "eog_results");

    form.EyeButtonPush(1);
    EXPECT_EQ(form.Notebook->currentIndex(), 1);
    EXPECT_EQ(form.MarkerCombo->Items().size(), 16);
    EXPECT_EQ(form.DarkTimeEdit->GetText(), QStringLiteral("8.0"));
    // Typing a trough time switches auto place off ...
    form.DarkTimeEdit->SetText(QStringLiteral("6.5"));
    form.ValueEditChange(0);
    EXPECT_FALSE(form.AutoRadio->GetDown());
    EXPECT_EQ(form.State().troughTime[1], 6.5);
    // ... and switching it on puts the trough back on the curve.
    form.AutoRadio->SetDown(true);
    form.AutoRadioPush();
    EXPECT_NEAR(form.State().troughTime[1], 8, 1e-9);
    EXPECT_EQ(form.DarkTimeEdit->GetText(), QStringLiteral("8.0"));

    // A double click next to the trough point excludes it; the trough moves
    // to a neighbour.
    form.GraphDoubleClick(QPointF(8.1, DarkValue(8) * 1.5));
    EXPECT_TRUE(test->GetStep(0)->GetChannel(1)->GetResult(4)->GetFlag(2));
    EXPECT_EQ(form.ChosenPoint(), 4);
    EXPECT_FALSE(form.MarkerEnabledRadio->GetDown());
    EXPECT_NEAR(form.State().troughTime[1], 8, 1e-9);  // still on the same parabola
    form.MarkerEnabledRadio->SetDown(true);
    form.MarkerEnabledRadioPush();
    EXPECT_FALSE(test->GetStep(0)->GetChannel(1)->GetResult(4)->GetFlag(2));

    form.PlotErrorbarRadio->SetDown(true);
    form.DisplayRadioPush(3);
    Grab(form, "eog_parameters");
    form.LightOrderCombo->SetText(QStringLiteral("5"));
    form.OrderComboChange(5);
    EXPECT_EQ(form.State().orders[1][1], 5);
    EXPECT_TRUE(form.GetSettings().startsWith(QStringLiteral("100|23|31|3|3|3|5|")));
}

TEST_F(EogTest, AChartWithoutResultsDrawsNothing) {
    auto test = Make(2);
    test->AddStep();
    test->AddStep();
    TEogAnalysis state;
    EogSetup(*test, state, QString(), 30);
    TEogChart chart = MakeEogChart();
    EogDrawChart(*test, state, 0, chart, false, false, false);
    EXPECT_EQ(chart.raw->count(), 0);
    EXPECT_EQ(chart.onset->count(), 0);
    delete chart.chart;
}

// A phase an eye never recorded (its step never run) has no trough or peak:
// the window and the report say so instead of showing numbers counted from
// a step that has no start.
TEST_F(EogTest, APhaseNeverRecordedIsSaidNotShownAsNumbers) {
    struct Case {
        const char* what;
        int emptyStep;
        QStringList fields;  // DP time, DP amplitude, LP time, LP amplitude, Arden ratio, note
        QStringList row;     // the report's row of eye 0
    } const cases[] = {
        {"no light phase", 1, {"8.0", "5.0", "none", "none", "none", "No light phase recorded"},
         {"OS", "8", "5", "none", "none", "none"}},
        // The times count from the first light result.
        {"no dark phase", 0, {"none", "none", "10.0", "12.0", "none", "No dark phase recorded"},
         {"OS", "none", "none", "10", "12", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto test = EogRecording();
        TSTEPCLASS* never = test->GetStep(c.emptyStep);
        never->FirstRunTime = 0;
        for (const auto& channel : never->Channels()) channel->ClearResults();
        TEOGAnalysisForm form(*test);
        form.Setup(QString(), test->AnalysisValue);
        form.show();
        Grab(form, c.emptyStep == 1 ? "eog_no_light_phase" : "eog_no_dark_phase");
        const QStringList fields{form.ODDPTimePanel->GetCaption(), form.ODDPAmpPanel->GetCaption(),
                                 form.ODLPTimePanel->GetCaption(), form.ODLPAmpPanel->GetCaption(),
                                 form.ODArdenPanel->GetCaption(),  form.ODNoteLabel->text()};
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(form.ODGraph->chart()->series().first()->type(), QAbstractSeries::SeriesTypeLine);
        EXPECT_EQ(static_cast<QLineSeries*>(form.ODGraph->chart()->series().first())->count(), 0);  // no light onset
        TCELLS cells;
        EogReportTable(*test, cells, true, false);
        ASSERT_EQ(cells.RowCount(), 2);
        QStringList row;
        for (int col = 0; col < 6; ++col) row << cells.GetCell(col, 1);
        EXPECT_EQ(row, c.row);
    }
}
