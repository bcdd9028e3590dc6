// Markers on a result: the peak search, placement, and what Measure writes
// into the placements, the marker table cells and the marker average, with
// windows, relative markers, RMS, the filter delay and normal limits.
#include "core/cells.h"
#include "sample_test.h"

namespace {

class DelayConsole : public RecordingConsole {
public:
    using RecordingConsole::RecordingConsole;
    int32_t delay = 0;
    QStringList asked;
    int32_t GetFilterDelay(int32_t rate, double low, double high) override {
        asked << QStringLiteral("%1 %2 %3").arg(rate).arg(low).arg(high);
        return delay;
    }
};

class MeasurementTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        context.SetConsoleFactory([this] {
            auto port = std::make_unique<DelayConsole>(console);
            port_ = port.get();
            return port;
        });
        test = Make(1);
        // 1000 Hz, 20 ms before and 80 ms after the trigger: 100 samples,
        // sample i = 10 * i, measured from a baseline of 50.
        step = test->AddStep();
        step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:80:20:0:0:1:0:0:0:0:0:0"));
        channel = step->GetChannel(0);
        channel->SetAmplifierData(QStringLiteral("AMPLIFIER:256:100:1:100:200:5:0:0:0:0"));
        result = channel->AddResult();
        for (int i = 0; i < 100; ++i) result->GetData().Samples()[i] = 10 * i;
        result->YOffset = 50;
        result->Eye = 1;
    }

    // A visible marker placed at sample `index` (its raw value unless given).
    TMARKCLASS* Mark(const char* name, int32_t flags, int32_t index, int64_t value = INT64_MIN) {
        TMARKCLASS* marker = step->AddMarker();
        marker->Name = QString::fromLatin1(name);
        marker->ChannelMask = 1;
        marker->SetFlags(flags | mfVisible);
        result->GetLabel(marker->Index)->SetPosition(index * 1000, value == INT64_MIN ? 10 * index
                                                                                      : static_cast<int32_t>(value));
        return marker;
    }

    QStringList Row(int row) const {
        QStringList cells;
        const TCELLS& table = result->MarkerTable();
        for (int col = 0; col < table.ColCount(); ++col) cells << table.GetCell(col, row);
        while (!cells.isEmpty() && cells.last().isEmpty()) cells.removeLast();
        return cells;
    }

    std::unique_ptr<TTESTCLASS> test;
    TSTEPCLASS* step = nullptr;
    TCHANCLASS* channel = nullptr;
    TRESULTCLASS* result = nullptr;
    DelayConsole* port_ = nullptr;
};

}  // namespace

TEST_F(MeasurementTest, FindPeakSearchesFromTheTrigger) {
    struct Case {
        int32_t start, range, type;
        int32_t index;
    };
    // Samples: a ramp with a peak of 5000 at 35, a trough of -5000 at 60,
    // and a taller peak of 9000 at 15 (before the trigger).
    for (int i = 0; i < 100; ++i) result->GetData().Samples()[i] = 10 * i;
    result->GetData().Samples()[35] = 5000;
    result->GetData().Samples()[60] = -5000;
    result->GetData().Samples()[15] = 9000;
    const Case cases[] = {
        {0, 30, 0, 35},     // from index 20 (0 ms + 20 ms pre-trigger) to 50
        {-20, 30, 0, 15},   // from sample 0
        {0, 60, 1, 60},     // trough
        {10, 5, 2, 30},     // fixed: the window's first sample
        {0, -5, 0, 20},     // a window that ends before it starts: its first sample
        {-50, 10, 1, 0},    // starting before the trace
        {200, 10, 0, 99},   // starting after it
        {0, 500, 0, 35},    // ending after it: cut at the last sample
    };
    for (const Case& c : cases) {
        int32_t time = -1, value = -1;
        result->FindPeak(c.start, c.range, c.type, time, value);
        EXPECT_EQ(time, c.index * 1000) << c.start << " " << c.range << " " << c.type;
        EXPECT_EQ(value, result->GetData().Samples()[c.index]);
    }
    // A flat trace: the first index of the window; a search 100 ms after
    // the trigger of a 20 ms pre-trigger at 1000 Hz starts at index 120.
    auto longTest = Make(1);
    TSTEPCLASS* longStep = longTest->AddStep();
    longStep->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:280:20:0:0:1:0:0:0:0:0:0"));
    TRESULTCLASS* flat = longStep->GetChannel(0)->AddResult();
    int32_t time = 0, value = 0;
    flat->FindPeak(10, 20, 0, time, value);
    EXPECT_EQ(time, 30000);
    flat->GetData().Samples()[119] = 7;
    flat->GetData().Samples()[121] = 3;
    flat->FindPeak(100, 50, 0, time, value);
    EXPECT_EQ(time, 121000);
}

TEST_F(MeasurementTest, PlacementFollowsTheChannelMaskAndAutomaticPlacement) {
    result->GetData().Samples()[40] = 3000;
    result->GetData().Samples()[0] = 7;
    TMARKCLASS* automatic = step->AddMarker();
    automatic->SetFlags(mfAutoPlace | mfVisible);
    automatic->ChannelMask = 1;
    automatic->SearchRange = 40;
    TMARKCLASS* manual = step->AddMarker();
    manual->ChannelMask = 3;
    TMARKCLASS* elsewhere = step->AddMarker();
    elsewhere->SetFlags(mfAutoPlace);
    elsewhere->ChannelMask = 2;
    TRESULTCLASS* fresh = channel->AddResult();
    std::copy(result->GetData().Samples(), result->GetData().Samples() + 100, fresh->GetData().Samples());
    fresh->ResetLabels();
    ASSERT_EQ(fresh->LabelCount(), 3);
    EXPECT_EQ(fresh->GetLabel(0)->PlacedTime, 40000);
    EXPECT_EQ(fresh->GetLabel(0)->PlacedValue, 3000);
    EXPECT_TRUE(fresh->GetLabel(1)->GetFlag(1));
    EXPECT_EQ(fresh->GetLabel(1)->PlacedTime, 0) << "sample 0, counted from sample 0";
    EXPECT_EQ(fresh->GetLabel(1)->PlacedValue, 7);
    EXPECT_FALSE(fresh->GetLabel(2)->GetFlag(1)) << "not a marker of this channel";
    EXPECT_EQ(fresh->GetLabel(0)->XValue, 20000) << "placing measures";
    EXPECT_EQ(fresh->GetLabel(1)->XValue, -20000);
}

TEST_F(MeasurementTest, AbsoluteMeasuresCountFromTheTriggerAndTheFilterDelay) {
    Mark("A", 0, 30);
    result->Measure();
    EXPECT_EQ(Row(0), (QStringList{"A", "OD", "1.1.1", "10", "0.25"}));
    EXPECT_EQ(result->GetLabel(0)->XValue, 10000);
    EXPECT_EQ(result->GetLabel(0)->YValue, 250);
    EXPECT_EQ(port_->asked, QStringList{QStringLiteral("1000 1 100")});

    port_->delay = 2;
    result->Measure();
    EXPECT_EQ(Row(0).at(3), QStringLiteral("8"));
    channel->FilterDisabled = true;
    result->Measure();
    EXPECT_EQ(Row(0).at(3), QStringLiteral("10")) << "no filter, no delay";

    // "%.4G": four significant digits, an exponent without sign or zeros.
    result->GetLabel(0)->SetPosition(30000, 123456789 + 50);
    result->Measure();
    EXPECT_EQ(Row(0).at(4), QStringLiteral("1.235E5"));
}

TEST_F(MeasurementTest, AveragingWindows) {
    struct Case {
        int32_t window, index;
        int32_t amplitude;
    };
    const Case cases[] = {
        {1, 30, 250},    // one sample: no averaging
        {3, 30, 250},    // 29 .. 31
        {4, 30, 245},    // 28 .. 31
        {10, 2, -20},    // -3 .. 6: samples 0 .. 6
        {20, 99, 890},   // 89 .. 108: the samples 89 .. 99 there are
        {0, 30, 250},
    };
    TMARKCLASS* marker = Mark("A", 0, 0);
    for (const Case& c : cases) {
        marker->AverageOver = c.window;
        result->GetLabel(0)->SetPosition(c.index * 1000, 10 * c.index);
        result->Measure();
        EXPECT_EQ(result->GetLabel(0)->YValue, c.amplitude) << c.window << " ms at " << c.index;
        EXPECT_EQ(result->GetLabel(0)->XValue, c.index * 1000 - 20000) << "the time stays";
    }
    // The window is bounded by the result's own samples when its step has
    // grown longer since.
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:1000:180:20:0:0:1:0:0:0:0:0:0"));
    marker->AverageOver = 20;
    result->GetLabel(0)->SetPosition(99000, 990);
    result->Measure();
    EXPECT_EQ(result->GetLabel(0)->YValue, 890);
    // Halves of the mean round to even.
    result->GetData().Samples()[30] = 301;
    marker->AverageOver = 2;  // samples 29 and 30: 240 and 251 above the baseline
    result->GetLabel(0)->SetPosition(30000, 301);
    result->Measure();
    EXPECT_EQ(result->GetLabel(0)->YValue, 246);  // 245.5
}

TEST_F(MeasurementTest, RelativeMarkers) {
    struct Case {
        int32_t flags;
        const char* amplitudeTo;
        const char* periodTo;
        int32_t referenceFlags;
        QStringList row;
    };
    // A at sample 10 (100), B at sample 40 (400); filter delay 2 ms.
    const Case cases[] = {
        {mfAmplitudeRelative, "A", "", 0, {"B", "OD", "1.1.1", "18", "0.3*"}},
        {mfAmplitudeRelative, "a", "", 0, {"B", "OD", "1.1.1", "18", "0.3*"}},
        {mfAmplitudeRelative, "A", "", mfLabel, {"B", "OD", "1.1.1", "18", "0.35"}},
        {mfAmplitudeRelative, "B", "", 0, {"B", "OD", "1.1.1", "18", "0.35"}},
        {mfAmplitudeRelative, "X", "", 0, {"B", "OD", "1.1.1", "18", "0.35"}},
        {0, "A", "", 0, {"B", "OD", "1.1.1", "18", "0.35"}},
        {mfPeriodRelative, "", "A", 0, {"B", "OD", "1.1.1", "30*", "0.35"}},
        {mfPeriodRelative, "", "A", mfLabel, {"B", "OD", "1.1.1", "18", "0.35"}},
        {mfPeriodRelative | mfAmplitudeRelative, "A", "A", 0, {"B", "OD", "1.1.1", "30*", "0.3*"}},
    };
    port_->delay = 2;
    TMARKCLASS* a = Mark("A", 0, 10);
    TMARKCLASS* b = Mark("B", 0, 40);
    for (const Case& c : cases) {
        a->SetFlags(c.referenceFlags | mfVisible);
        b->SetFlags(c.flags | mfVisible);
        b->AmplitudeRelativeTo = QString::fromLatin1(c.amplitudeTo);
        b->PeriodRelativeTo = QString::fromLatin1(c.periodTo);
        result->Measure();
        EXPECT_EQ(Row(c.referenceFlags & mfLabel ? 0 : 1), c.row) << c.flags << " " << c.amplitudeTo << c.periodTo;
    }
}

TEST_F(MeasurementTest, RootMeanSquareWindows) {
    struct Case {
        int32_t flags;
        int32_t reference;  // sample of the period reference
        QStringList row;
        int32_t amplitude;
    };
    // B at sample 3 over a baseline of 0: samples 0, 10, 20, 30.
    const Case cases[] = {
        {mfAmplitudeRMS, 2, {"B", "OD", "1.1.1", "-17", "0.019R"}, 19},  // sqrt(1400 / 4) = 18.7
        {mfAmplitudeRMS | mfPeriodRelative, 2, {"B", "OD", "1.1.1", "1*", "0.025R"}, 25},  // sqrt(1300 / 2)
        {mfAmplitudeRMS | mfPeriodRelative | mfAmplitudeRelative, 2, {"B", "OD", "1.1.1", "1*", "0.025R"}, 25},
        {mfAmplitudeRMS | mfPeriodRelative, 5, {"B", "OD", "1.1.1", "-2*", "0R"}, 0},  // before its reference
        {mfAmplitudeRMS | mfPeriodRelative, 3, {"B", "OD", "1.1.1", "0*", "0.03R"}, 30},
    };
    result->YOffset = 0;
    TMARKCLASS* a = Mark("A", 0, 0);
    TMARKCLASS* b = Mark("B", 0, 3);
    a->SetFlags(0);  // not shown
    b->AmplitudeRelativeTo = b->PeriodRelativeTo = QStringLiteral("A");
    for (const Case& c : cases) {
        b->SetFlags(c.flags | mfVisible);
        result->GetLabel(0)->SetPosition(c.reference * 1000, 10 * c.reference);
        result->Measure();
        EXPECT_EQ(Row(0), c.row) << c.flags << " from " << c.reference;
        EXPECT_EQ(result->GetLabel(1)->YValue, c.amplitude);
    }
}

TEST_F(MeasurementTest, ShownColumnsAndTheMarkerAverage) {
    Mark("A", mfInAverage, 30);                        // 250
    TMARKCLASS* c = Mark("C", mfInAverage, 0);        // -50
    Mark("Hidden", mfPeriodOff | mfAmplitudeOff | mfInAverage, 60);  // counted, no row
    TMARKCLASS* invisible = Mark("Invisible", mfInAverage, 90);
    invisible->SetFlags(mfInAverage);                 // not visible: not counted
    TMARKCLASS* label = Mark("Label", mfLabel | mfInAverage, 50);
    Mark("Unplaced", mfInAverage, 70);
    result->GetLabel(5)->SetFlags(0);
    Mark("NoTime", mfPeriodOff, 20);
    Mark("NoAmp", mfAmplitudeOff, 20);
    result->GetLabel(label->Index)->XValue = 1234;
    result->Measure();
    EXPECT_EQ(Row(0), (QStringList{"A", "OD", "1.1.1", "10", "0.25"}));
    EXPECT_EQ(Row(1), (QStringList{"C", "OD", "1.1.1", "-20", "-0.05"}));
    EXPECT_EQ(Row(2), (QStringList{"NoTime", "OD", "1.1.1", "", "0.15"}));
    EXPECT_EQ(Row(3), (QStringList{"NoAmp", "OD", "1.1.1", "0"}));
    // (250 - 50 + 550) / 3 = 250; sqrt((0 + 300^2 + 300^2) / 2) = 300.
    EXPECT_EQ(Row(4), (QStringList{"Average", "OD", "1.1.1", "", "0.25"}));
    EXPECT_EQ(result->MarkerTable().RowCount(), 5);
    EXPECT_EQ(result->MarkerAverage, 250);
    EXPECT_EQ(result->MarkerDeviation, 300);
    EXPECT_EQ(result->GetLabel(label->Index)->XValue, 1234) << "labels are not measured";
    EXPECT_EQ(result->GetLabel(2)->YValue, 550) << "a marker without a row is measured";

    // Absolute amplitudes; a result with all markers disabled has no
    // "Average" row but keeps its average.
    c->SetFlag(mfAmplitudeAbsolute, true);
    result->SetFlag(2, true);
    result->Measure();
    EXPECT_EQ(Row(1).at(4), QStringLiteral("0.05"));
    EXPECT_EQ(result->MarkerTable().RowCount(), 4);
    EXPECT_EQ(result->MarkerAverage, 283);  // 850 / 3
    EXPECT_EQ(result->MarkerDeviation, 252);  // sqrt((33.3^2 + 233.3^2 + 266.7^2) / 2) from 283

    // Averages round halves to even; one marker has no deviation.
    struct Case {
        std::vector<int32_t> values;
        int32_t average, deviation;
    };
    const Case cases[] = {{{1, 2}, 2, 1}, {{2, 3}, 2, 1}, {{-7}, -7, 0}, {{}, 0, 0}};
    auto other = Make(1);
    TSTEPCLASS* s = other->AddStep();
    TRESULTCLASS* r = s->GetChannel(0)->AddResult();
    for (const Case& k : cases) {
        s->DeleteMarker(-1);
        r->DeleteLabel(-1);
        for (int32_t v : k.values) {
            TMARKCLASS* m = s->AddMarker();
            m->SetFlags(mfVisible | mfInAverage);
            r->GetLabel(m->Index)->SetPosition(0, v);
        }
        r->Measure();
        EXPECT_EQ(r->MarkerAverage, k.average);
        EXPECT_EQ(r->MarkerDeviation, k.deviation);
        EXPECT_EQ(r->MarkerTable().RowCount(), k.values.empty() ? 0 : static_cast<int>(k.values.size()) + 1);
    }
}

TEST_F(MeasurementTest, NormalLimitsHaveColumnsOfTheirOwn) {
    TMARKCLASS* a = Mark("A", mfNormalsFound, 30);
    a->SetNormalLimit(1, TMARKCLASS::TimeMean, 100000);
    a->SetNormalLimit(1, TMARKCLASS::TimeDeviation, 5000);
    a->SetNormalLimit(1, TMARKCLASS::AmplitudeMean, 10000);
    a->SetNormalLimit(1, TMARKCLASS::AmplitudeDeviation, 2500);
    test->SetFlag(tfNormalsEnabled, true);
    result->Measure();
    const QString pm(QChar(0xB1));
    EXPECT_EQ(Row(0), (QStringList{"A", "OD", "1.1.1", "10", "100" + pm + "5", "0.25", "10" + pm + "2.5"}));

    // Limits of another eye, or a zero mean or deviation, leave their cells empty.
    result->Eye = 0;
    result->Measure();
    EXPECT_EQ(Row(0), (QStringList{"A", "OS", "1.1.1", "10", "", "0.25"}));
    result->Eye = 1;
    a->SetNormalLimit(1, TMARKCLASS::TimeMean, 0);
    a->SetNormalLimit(1, TMARKCLASS::AmplitudeDeviation, 0);
    result->Measure();
    EXPECT_EQ(Row(0), (QStringList{"A", "OD", "1.1.1", "10", "", "0.25"}));
    // Without normals the amplitude is column 4 and no limits are shown.
    a->SetNormalLimit(1, TMARKCLASS::TimeMean, 100000);
    test->SetFlag(tfNormalsEnabled, false);
    result->Measure();
    EXPECT_EQ(Row(0), (QStringList{"A", "OD", "1.1.1", "10", "0.25"}));

    // In the file the sign is the byte 0xB1, among the cells of the RESULT.
    test->SetFlag(tfNormalsEnabled, true);
    a->SetNormalLimit(1, TMARKCLASS::AmplitudeDeviation, 2500);
    result->Measure();
    const QByteArray bytes = Save(*test, 2);
    EXPECT_TRUE(bytes.contains(QByteArray("\x05\x00\x00\x00" "100\xB1" "5", 9)));
    EXPECT_TRUE(bytes.contains(QByteArray("\x06\x00\x00\x00" "10\xB1" "2.5", 10)));
}

// A marker table has its seven columns with normals on (five without), also
// when no marker found limits; its description then names column 4 "Time
// deviation", not "Amplitude".
TEST_F(MeasurementTest, TheTableHasAllItsColumnsWithoutLimits) {
    Mark("A", mfInAverage, 30);
    Mark("NoAmp", mfAmplitudeOff, 20);
    for (const bool normals : {true, false}) {
        SCOPED_TRACE(normals);
        test->SetFlag(tfNormalsEnabled, normals);
        result->Measure();
        const TCELLS& table = result->MarkerTable();
        ASSERT_EQ(table.RowCount(), 3);
        EXPECT_EQ(table.ColCount(), normals ? 7 : 5);
        TMODULELIST lines;
        result->Describe(lines);
        const QStringList text = lines.ToStringList();
        const qsizetype marker = text.indexOf(QStringLiteral("Marker 1"));
        ASSERT_GE(marker, 0);
        EXPECT_EQ(text.value(marker + 3 * 5), normals ? QStringLiteral("  Time deviation") : QStringLiteral("  Amplitude"));
    }
}

TEST_F(MeasurementTest, RemeasureAllSkipsHiddenStepsAndStepsWithoutResults) {
    Mark("A", 0, 30);
    result->ValidPoints = 100;
    TSTEPCLASS* hidden = test->AddStep();
    TRESULTCLASS* other = hidden->GetChannel(0)->AddResult();
    other->ValidPoints = 1;
    hidden->AddMarker()->SetFlags(mfVisible);
    other->GetLabel(0)->SetPosition(0, 0);
    hidden->SetFlag(sfDisplayDisabled, true);
    test->RemeasureAll();
    EXPECT_EQ(result->MarkerTable().RowCount(), 1);
    EXPECT_EQ(other->MarkerTable().RowCount(), 0);
    hidden->SetFlag(sfDisplayDisabled, false);
    test->RemeasureAll();
    EXPECT_EQ(other->MarkerTable().GetCell(2, 0), QStringLiteral("2.1.1"));
}
