// The test drawn on an offscreen waveform graph: results in every overlay
// and separate mode, trials, markers with normal windows, stimulus ticks,
// the live sweep and "GROUNDED", checked by the pixels of grabbed pictures;
// trace spreading, picking and dragging with the pointer; the marker table.

#include "sample_test.h"

#include "core/cells.h"
#include "core/sound_cue.h"
#include "touchkit/cell_table.h"
#include "graph_pixels.h"
#include "touchkit/graph.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <functional>

namespace {

// Colours (0x00BBGGRR) that tell the traces apart.
constexpr int32_t kCurrent = 0x00A5FF;  // orange
constexpr int32_t kTrial = 0x808000;    // teal
constexpr int32_t kFirst = 0xFF0000;    // blue
constexpr int32_t kSecond = 0x00C000;   // green
constexpr int32_t kOtherChannel = 0xFF00FF;
constexpr int32_t kOtherStep = 0x004080;

class DisplayTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        test = Sample();
        test->CurrentStep = 0;
        test->CurrentChannel = 0;
        context.State().CurrentResultColor = kCurrent;
        context.State().TrialColor = kTrial;
        TSTEPCLASS& first = *test->GetStep(0);
        first.GetChannel(0)->GetResult(0)->Colour = kFirst;
        first.GetChannel(0)->GetResult(1)->Colour = kSecond;
        first.GetChannel(1)->GetResult(0)->Colour = kOtherChannel;
        test->GetStep(1)->GetChannel(0)->GetResult(0)->Colour = kOtherStep;
        // Step 2 shows its result beside step 1's in the steps overlay.
        test->GetStep(1)->SetAcquisitionData(first.AcquisitionSettings);
        graph.SetChannels(2, false);
        test->DisplayMode = 2;  // stacked: both channels shown
        test->AttachDisplay(&graph, &table);
        test->GetStep(0)->ShowOnGraph(graph);
        graph.Layout(QRect(0, 0, 700, 500));
    }
    void TearDown() override {
        test.reset();
        SampleTest::TearDown();
    }

    QImage Grab(const QString& name) { return GrabGraph(graph, name); }
    QRect Area(int i) const { return graph.DataArea(i)->geometry(); }
    // Pixels of the colour inside a data area.
    int Count(const QImage& image, int area, int32_t bgr) const { return CountInArea(image, graph, area, bgr); }
    // Where sample i of a result is drawn in an area, in graph pixels.
    QPoint SamplePixel(int area, const TRESULTCLASS& r, int i) const {
        const int32_t time = i * r.SamplePeriod - r.XOffset - r.XShift;
        const int32_t value = r.GetData().Samples()[i] - r.YOffset + graph.OffsetToValue(area, r.YScreenOffset);
        return Area(area).topLeft() + graph.ValueToPixel(area, QPoint(time, value));
    }
    static bool Near(const QImage& image, QPoint p, const QColor& colour, int radius = 1) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (image.valid(p.x() + dx, p.y() + dy) && image.pixel(p.x() + dx, p.y() + dy) == colour.rgb()) return true;
        return false;
    }
    TRESULTCLASS& Result(int step, int channel, int i) { return *test->GetStep(step)->GetChannel(channel)->GetResult(i); }

    TGraph graph;
    TCELLTable table;
    std::unique_ptr<TTESTCLASS> test;
};

}  // namespace

TEST_F(DisplayTest, AttachingHooksTheGraphAndSizesTheTable) {
    EXPECT_TRUE(graph.OnDrawChannel && graph.OnAfterDraw && graph.OnChannelMouse && graph.OnCursorMove);
    EXPECT_EQ(table.ColCount(), 5);
    EXPECT_TRUE(graph.ShowMarkerLabels());
    test->SetFlag(tfNormalsEnabled, true);
    test->SetFlag(tfDisplayGrid, true);
    test->SeparateMode = 2;
    test->DisplayMode = 1;
    test->AttachDisplay(&graph, &table);
    EXPECT_EQ(table.ColCount(), 7);
    EXPECT_TRUE(graph.Grid());
    EXPECT_EQ(graph.Separate(), 2);
    EXPECT_EQ(graph.LayoutMode(), 1);
    test->DisplayMode = 2;
    test->OptionCode = 1;
    test->AttachDisplay(&graph, &table);
    EXPECT_EQ(table.ColCount(), 8);
    EXPECT_EQ(graph.ChannelCount(), 2);
    EXPECT_TRUE(graph.GetChannelEnabled(0) && graph.GetChannelEnabled(1));
    // A test that goes leaves the graph drawing nothing of it.
    test.reset();
    EXPECT_FALSE(graph.OnDrawChannel || graph.OnAfterDraw || graph.OnChannelMouse || graph.OnCursorMove);
    Grab(QStringLiteral("display_detached"));
}

TEST_F(DisplayTest, ResultsInEveryOverlayAndSeparateMode) {
    TRESULTCLASS& current = Result(0, 0, 1);
    for (int separate = 0; separate <= 2; ++separate) {
        test->SetSeparateMode(separate);
        for (int overlay = 0; overlay <= 3; ++overlay) {
            test->SetOverlayMode(overlay);
            const QImage image = Grab(QStringLiteral("display_overlay%1_separate%2").arg(overlay).arg(separate));
            const std::string mode = "overlay " + std::to_string(overlay) + " separate " + std::to_string(separate);
            // The current channel's current result, at its peak sample.
            EXPECT_TRUE(Near(image, SamplePixel(0, current, 25), Rgb(kCurrent))) << mode;
            EXPECT_GT(Count(image, 0, kCurrent), 50) << mode;
            // Channel 2's own current result in its own area, in its colour.
            EXPECT_GT(Count(image, 1, kOtherChannel), 50) << mode;
            EXPECT_EQ(Count(image, 0, kFirst) > 50, overlay == 1) << mode;
            EXPECT_EQ(Count(image, 0, kOtherChannel) > 50, overlay == 2) << mode;
            EXPECT_EQ(Count(image, 0, kOtherStep) > 50, overlay == 3) << mode;
            if (overlay == 1) {
                EXPECT_TRUE(Near(image, SamplePixel(0, Result(0, 0, 0), 20), Rgb(kFirst))) << mode;
            }
        }
    }
    // A disabled step shows nothing of its own.
    test->SetOverlayMode(0);
    test->GetStep(0)->SetFlag(sfDisplayDisabled, true);
    EXPECT_EQ(Count(Grab(QStringLiteral("display_step_disabled")), 0, kCurrent), 0);
}

TEST_F(DisplayTest, MarkersNormalWindowsAndStimulusTicks) {
    TSTEPCLASS& step = *test->GetStep(0);
    TRESULTCLASS& current = Result(0, 0, 1);
    TMARKCLASS& p100 = *step.GetMarker(1);  // in the marker average: red
    p100.SetFlag(mfNormalsFound, true);
    const int eye = current.Eye;
    p100.SetNormalLimit(eye, TMARKCLASS::TimeMean, 20000);
    p100.SetNormalLimit(eye, TMARKCLASS::TimeDeviation, 4000);
    p100.SetNormalLimit(eye, TMARKCLASS::AmplitudeMean, 0);
    p100.SetNormalLimit(eye, TMARKCLASS::AmplitudeDeviation, 0);
    test->MarkerShape = 1;
    test->SetFlag(tfDisplayStimulusPeriod, true);
    step.StimulusPeriod = 10000;
    const QImage image = Grab(QStringLiteral("display_markers"));

    // The marker cross at its placement, red.
    const TLABELCLASS& label = *current.GetLabel(1);
    ASSERT_TRUE(label.GetFlag(1));
    const QPoint marker = Area(0).topLeft() +
                          graph.ValueToPixel(0, QPoint(label.PlacedTime - current.XOffset - current.XShift,
                                                       label.PlacedValue - current.YOffset));
    EXPECT_TRUE(Near(image, marker + QPoint(0, -4), Qt::red)) << marker.x() << "," << marker.y();
    // The time window: dotted lines at 16 ms and 24 ms in the result's own
    // colour (green; the current result's trace is drawn orange).
    const int centreRow = marker.y();
    for (int32_t edge : {16000, 24000}) {
        const int x = Area(0).left() + graph.ValueToPixel(0, QPoint(edge, 0)).x();
        int found = 0;
        for (int y = centreRow - 30; y <= centreRow + 30; ++y)
            for (int dx = -1; dx <= 1; ++dx) found += image.pixel(x + dx, y) == Rgb(kSecond).rgb();
        EXPECT_GT(found, 10) << edge;
    }
    // Stimulus ticks every 10 ms from the trigger: bars on the zero line.
    const int zero = Area(0).top() + graph.ValueToPixel(0, QPoint(0, 0)).y();
    for (int32_t t : {0, 10000, 20000, 30000}) {
        const int x = Area(0).left() + graph.ValueToPixel(0, QPoint(t, 0)).x();
        EXPECT_TRUE(Near(image, QPoint(x, zero - 5), Qt::black, 0) || Near(image, QPoint(x, zero + 5), Qt::black, 0))
            << t;
    }
    // Hidden marker: nothing red.
    step.GetMarker(1)->SetFlag(mfVisible, false);
    step.GetMarker(2)->SetFlag(mfVisible, false);
    EXPECT_EQ(Count(Grab(QStringLiteral("display_markers_hidden")), 0, 255), 0);
}

TEST_F(DisplayTest, TrialsOfTheCurrentResult) {
    TRESULTCLASS& current = Result(0, 0, 1);
    ASSERT_EQ(current.TrialCount(), 2);
    test->SetTrialDisplay(1);
    QImage image = Grab(QStringLiteral("display_trials_current"));
    EXPECT_GT(Count(image, 0, kTrial), 50);
    test->SetTrialDisplay(2);
    image = Grab(QStringLiteral("display_trials_all"));
    EXPECT_GT(Count(image, 0, kTrial), 50);
    // The other trial in the current result colour (besides the result).
    const int withOthers = Count(image, 0, kCurrent);
    test->SetTrialDisplay(1);
    EXPECT_LT(Count(Grab(QStringLiteral("display_trials_again")), 0, kCurrent), withOthers);
    test->SetTrialDisplay(0);
    EXPECT_EQ(Count(Grab(QStringLiteral("display_trials_off")), 0, kTrial), 0);
}

TEST_F(DisplayTest, LiveSweepWhilePreviewingAndGrounded) {
    std::vector<int32_t> sweep0(200), sweep1(200);
    for (int i = 0; i < 200; ++i) {
        sweep0[i] = 5000 + (i % 40 < 20 ? 8000 : -8000);
        sweep1[i] = 100;
    }
    test->Sweep.buffers[0] = sweep0.data();
    test->Sweep.buffers[1] = sweep1.data();
    test->Sweep.valid = 1;
    test->Sweep.position = 40;
    test->Sweep.means[0] = 5000;
    test->Sweep.channelWords[0] = 618294303 / 2;

    // Stopped: results only.
    EXPECT_EQ(Count(Grab(QStringLiteral("display_sweep_stopped")), 0, kTrial), 0);
    test->RunState = 1;
    QImage image = Grab(QStringLiteral("display_sweep_preview"));
    EXPECT_GT(Count(image, 0, kTrial), 30);
    EXPECT_EQ(Count(image, 0, kCurrent), 0) << "no results while previewing";
    // The input level arrow at a quarter of the height from the top.
    const int arrow = Area(0).top() + graph.DataArea(0)->height() / 2 - graph.DataArea(0)->height() / 4;
    EXPECT_TRUE(Near(image, QPoint(Area(0).left() + 8, arrow), Qt::black, 1));
    // Only the collected points are drawn.
    test->Sweep.position = 0;
    EXPECT_EQ(Count(Grab(QStringLiteral("display_sweep_empty")), 0, kTrial), 0);

    // A grounded channel says so, also during a run.
    test->Sweep.position = 40;
    test->GetStep(0)->GetChannel(1)->SetFlag(cfGrounded, true);
    test->RunState = 2;
    image = Grab(QStringLiteral("display_grounded_running"));
    const QRect area = Area(1);
    const QRect text(area.center().x() - 40, area.center().y() - 8, 80, 16);
    int dark = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 40);
    EXPECT_EQ(Count(image, 1, kTrial), 0) << "a grounded channel has no sweep";
    test->RunState = 0;
    image = Grab(QStringLiteral("display_grounded"));
    EXPECT_EQ(Count(image, 1, kOtherChannel), 0);
}

TEST_F(DisplayTest, AutoSeparateSpreadsEachGroup) {
    // Four shown results of one channel, reversed: s = -50, first = 75.
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    SampleTest::Record(channel, 1, 7);
    SampleTest::Record(channel, 1, 8);
    const int32_t base = graph.GetOffset(0);
    test->OverlayMode = 1;
    test->SeparateMode = 2;
    test->AutoSeparate();
    QList<int32_t> offsets;
    for (const auto& r : channel.Results()) offsets << r->YScreenOffset;
    EXPECT_EQ(offsets, QList<int32_t>({base + 75, base + 25, base - 25, base - 75}));

    // With the request, each group is first ordered by the offsets it has.
    channel.GetResult(0)->YScreenOffset = 30;
    channel.GetResult(1)->YScreenOffset = -10;
    channel.GetResult(2)->YScreenOffset = 5;
    channel.GetResult(3)->YScreenOffset = 50;
    test->SeparateMode = 1;
    test->AutoSeparateRequest = true;
    test->AutoSeparate();
    offsets.clear();
    for (const auto& r : channel.Results()) offsets << r->YScreenOffset;
    EXPECT_EQ(offsets, QList<int32_t>({base + 25, base - 75, base - 25, base + 75}));

    // Channels overlaid: every result of a channel takes its channel's offset.
    test->AutoSeparateRequest = false;
    test->OverlayMode = 2;
    test->AutoSeparate();
    for (const auto& r : channel.Results()) EXPECT_EQ(r->YScreenOffset, base - 50);
    EXPECT_EQ(Result(0, 1, 0).YScreenOffset, base + 50);
    // Steps overlaid: per channel, one entry per step with results.
    test->OverlayMode = 3;
    test->AutoSeparate();
    EXPECT_EQ(Result(0, 0, 0).YScreenOffset, base - 50);
    EXPECT_EQ(Result(1, 0, 0).YScreenOffset, base + 50);
    // Step 2 has results (on channel 1 only) and so takes its place on channel 2 too.
    EXPECT_EQ(Result(0, 1, 0).YScreenOffset, base - 50);
    // Off: nothing moves; overlay off resets them all.
    test->SeparateMode = 0;
    test->AutoSeparate();
    EXPECT_EQ(Result(1, 0, 0).YScreenOffset, base + 50);
    test->SetOverlayMode(0);
    EXPECT_EQ(Result(1, 0, 0).YScreenOffset, 0);
    EXPECT_TRUE(test->Modified());
}

TEST_F(DisplayTest, PickingAndDraggingWithThePointer) {
    QString sounds;
    SetPlaySounds(true);
    folder.Write(QStringLiteral("TXWAV1.WAV"), "RIFF");
    SetSoundPlayer([&sounds](const QString&) { sounds += QLatin1Char('1'); });
    graph.show();
    TData* area0 = graph.DataArea(0);

    // Results overlaid and spread: a press on the first result picks it.
    test->SetSeparateMode(1);
    test->SetOverlayMode(1);
    Grab(QStringLiteral("display_pick_before"));
    const QPoint first = SamplePixel(0, Result(0, 0, 0), 20) - Area(0).topLeft();
    QTest::mousePress(area0, Qt::LeftButton, {}, first);
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->CurrentResult, 0);
    EXPECT_EQ(sounds, QStringLiteral("1"));
    // Dragging moves the picked trace by the pointer's offset.
    const int32_t before = Result(0, 0, 0).YScreenOffset;
    QTest::mouseMove(area0, first + QPoint(0, 20));
    QTest::mouseRelease(area0, Qt::LeftButton, {}, first + QPoint(0, 20));
    const int32_t moved = graph.PixelToOffset(0, first.y() + 20) - graph.PixelToOffset(0, first.y());
    EXPECT_EQ(Result(0, 0, 0).YScreenOffset, before + moved);
    EXPECT_NE(moved, 0);
    Grab(QStringLiteral("display_pick_dragged"));

    // Channels overlaid: a press on channel 2's trace in area 1 makes it current.
    test->SetOverlayMode(2);
    test->SetSeparateMode(0);
    Grab(QStringLiteral("display_pick_channels"));
    const QPoint other = SamplePixel(0, Result(0, 1, 0), 20) - Area(0).topLeft();
    QTest::mousePress(area0, Qt::LeftButton, {}, other);
    QTest::mouseRelease(area0, Qt::LeftButton, {}, other);
    EXPECT_EQ(test->CurrentChannel, 1);

    // Steps overlaid: the other step's trace selects its step.
    test->CurrentChannel = 0;
    test->SetOverlayMode(3);
    test->SetSeparateMode(1);
    Grab(QStringLiteral("display_pick_steps"));
    const QPoint step2 = SamplePixel(0, Result(1, 0, 0), 10) - Area(0).topLeft();
    QTest::mousePress(area0, Qt::LeftButton, {}, step2);
    QTest::mouseRelease(area0, Qt::LeftButton, {}, step2);
    EXPECT_EQ(test->CurrentStep, 1);

    // Nothing is picked without overlay or separate mode 1.
    test->SetOverlayMode(0);
    test->SetSeparateMode(0);
    test->CurrentStep = 0;
    test->GetStep(0)->GetChannel(0)->SelectResult(1);
    QTest::mousePress(area0, Qt::LeftButton, {}, first);
    QTest::mouseRelease(area0, Qt::LeftButton, {}, first);
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->CurrentResult, 1);
    SetSoundPlayer({});
    SetPlaySounds(false);
}

namespace {
// A screen that keeps the cursor readout and where the cursor was sent.
class CursorView : public TNullRunView {
public:
    QString text;
    QList<QPoint> moves;
    void ShowCursorText(const QString& t) override { text = t; }
    void MoveCursorTo(QPoint point) override { moves << point; }
};
}  // namespace

TEST_F(DisplayTest, SnappingAndTheCursorReadout) {
    CursorView view;
    context.SetView(&view);
    graph.show();
    // The readout is taken from the current result's origin: its shift and
    // its screen offset in data units.
    Result(0, 0, 1).XShift = 2000;
    Result(0, 0, 1).YScreenOffset = 20;
    graph.SetCursor(0, QPoint(30000, 5000));
    EXPECT_EQ(view.text, graph.CursorText(QPoint(-2000, graph.OffsetToValue(0, 20))));
    EXPECT_FALSE(view.text.isEmpty());
    // A press while the cursor shows sends the cursor there
    QTest::mousePress(graph.DataArea(0), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseRelease(graph.DataArea(0), Qt::LeftButton, {}, QPoint(100, 50));
    // (press and release both).
    ASSERT_EQ(view.moves.size(), 2);
    for (const QPoint& p : view.moves) EXPECT_EQ(p, graph.PixelToValue(0, QPoint(100, 50)));
    graph.HideCursor();
    Result(0, 0, 1).XShift = 0;
    Result(0, 0, 1).YScreenOffset = 0;
    context.SetView(nullptr);

    const TRESULTCLASS& current = Result(0, 0, 1);
    const QPoint snapped = test->SnapToTrace(0, QPoint(25 * current.SamplePeriod - current.XOffset + 300, 0));
    EXPECT_EQ(snapped, QPoint(25 * current.SamplePeriod - current.XOffset, current.GetData().Samples()[25] - current.YOffset));
    test->RunState = 2;
    EXPECT_EQ(test->SnapToTrace(0, QPoint(7, 9)), QPoint(7, 9));
    test->RunState = 0;
    EXPECT_EQ(test->SnapToTrace(0, QPoint(-1000000, 0)).x(), -current.XOffset);
}

TEST_F(DisplayTest, MarkerTablesCellByCell) {
    // The cells of the results, as the table shows them (header first).
    // Rows of the table without the empty cells that a longer header row
    // leaves at their ends.
    auto trimmed = [](QStringList row) {
        while (!row.isEmpty() && row.last().isEmpty()) row.removeLast();
        return row;
    };
    auto rows = [&trimmed](const TCELLTable& t) {
        QList<QStringList> out;
        for (int r = 0; r < t.Cells().RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < t.Cells().ColCount(); ++c) row << t.GetCell(c, r);
            out << trimmed(row);
        }
        return out;
    };
    auto cells = [](std::initializer_list<const TRESULTCLASS*> results, int sort) {
        TCELLS all;
        for (const TRESULTCLASS* r : results) all.AppendRows(r->MarkerTable());
        if (sort >= 0) all.Sort(sort);
        QList<QStringList> out;
        for (int r = 0; r < all.RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < all.ColCount(); ++c) row << all.GetCell(c, r);
            out << row;
        }
        return out;
    };
    const QStringList plain = {"Name", "Eye", "SCR", "ms", "uV"};
    TRESULTCLASS& a0 = Result(0, 0, 0);
    TRESULTCLASS& a1 = Result(0, 0, 1);
    TRESULTCLASS& b0 = Result(0, 1, 0);
    TRESULTCLASS& c0 = Result(1, 0, 0);

    // The current results of the step, sorted by the test's order.
    for (int order : {0, 1, 2}) {
        test->TableSortOrder = order;
        test->FillMarkerTable(0, false);
        const QList<QStringList> got = rows(table);
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.first(), plain);
        EXPECT_EQ(got.mid(1), cells({&a1, &b0}, order)) << order;
    }
    EXPECT_EQ(table.GetCell(0, 1).isEmpty(), false);
    EXPECT_EQ(table.GetCell(2, 1), QStringLiteral("1.1.2"));

    // All steps: steps 1 and 2 have results, step 3 none.
    test->TableSortOrder = 0;
    test->FillMarkerTable(0, true);
    EXPECT_EQ(rows(table).mid(1), cells({&a1, &b0, &c0}, 0));
    // Results overlaid: every shown result; a hidden one stays out.
    test->OverlayMode = 1;
    a0.SetFlag(1, false);
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).mid(1), cells({&a1, &b0}, 0));
    a0.SetFlag(1, true);
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).mid(1), cells({&a0, &a1, &b0}, 0));
    // Current markers only: the current results again.
    test->SetFlag(tfCurrentMarkersOnly, true);
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).mid(1), cells({&a1, &b0}, 0));
    // With normals: seven columns of header.
    test->SetFlag(tfNormalsEnabled, true);
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).first(), QStringList({"Name", "Eye", "SCR", "ms", "Limits", "uV", "Limits"}));
    // An option code: its own header, rows in table order.
    test->OptionCode = 2;
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).first(), QStringList({"SCR", "Hz", "Amp", "Deg", "U0", "P", "T2", "P"}).mid(0, table.Cells().ColCount()));
    EXPECT_EQ(rows(table).mid(1), cells({&a1, &b0}, -1));

    // A disabled channel, or a step without results: nothing of them.
    test->OptionCode = 0;
    test->GetStep(0)->GetChannel(1)->SetFlag(cfDisabled, true);
    test->FillMarkerTable(0, false);
    EXPECT_EQ(rows(table).mid(1), cells({&a1}, 0));
    test->FillMarkerTable(2, false);
    EXPECT_EQ(rows(table).size(), 1);
    // Nothing without a table.
    test->AttachDisplay(&graph, nullptr);
    test->FillMarkerTable(0, true);
    EXPECT_EQ(rows(table).size(), 1);
}

TEST_F(DisplayTest, EveryRepaintLeavesTheMarkerTableAsAFreshFillWould) {
    // Each channel area refills the table at every repaint; whatever changed
    // in between, the table then holds what filling a new table gives.
    auto texts = [](const TCELLTable& t) {
        QList<QStringList> out;
        for (int r = 0; r < t.Cells().RowCount(); ++r) out << t.Cells().RowTexts(r);
        return out;
    };
    auto fresh = [&] {
        TCELLTable other;
        test->AttachDisplay(&graph, &other);
        test->FillMarkerTable(test->CurrentStep, test->OverlayMode == 3);
        test->AttachDisplay(&graph, &table);
        return texts(other);
    };
    TRESULTCLASS& current = Result(0, 0, 1);
    TRESULTCLASS& other = Result(0, 1, 0);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"nothing", [] {}},
        {"a measured cell", [&] { current.MarkerTable().SetCell(3, 0, QStringLiteral("123.4")); }},
        {"a row more", [&] { other.MarkerTable().SetCell(0, other.MarkerTable().RowCount(), QStringLiteral("N2")); }},
        {"a cell more in a row", [&] { other.MarkerTable().AppendCell(0); }},
        {"the table emptied by the screen", [&] { table.Clear(); }},
        {"a cell of the table written over", [&] { table.Cells().SetCell(0, 1, QStringLiteral("X")); }},
        {"the sort order", [&] { test->TableSortOrder = 1; }},
        {"the normals columns", [&] { test->SetFlag(tfNormalsEnabled, true); }},
        {"an option code", [&] { test->OptionCode = 2; }},
        {"the results overlaid", [&] {
             test->OptionCode = 0;
             test->OverlayMode = 1;
         }},
        {"a result hidden", [&] { Result(0, 0, 0).SetFlag(1, false); }},
        {"the steps overlaid", [&] { test->OverlayMode = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        Grab(QStringLiteral("table_repaint"));
        const QList<QStringList> shown = texts(table);
        ASSERT_GT(shown.size(), 1);
        EXPECT_EQ(shown, fresh());
        // A second repaint with nothing changed keeps it.
        Grab(QStringLiteral("table_repaint"));
        EXPECT_EQ(texts(table), shown);
    }
}
