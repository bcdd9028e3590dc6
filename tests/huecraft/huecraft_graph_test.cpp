#include "huecraft_fixture.h"

#include "core/number_text.h"
#include "programs/huecraft/xenon_graph.h"

#include <QTabWidget>
#include <QtCharts/QChart>
#include <QtCharts/QXYSeries>

namespace {

namespace CO = CalibrationOffset;

TEST(XenonPointId, PacksAndUnpacksEveryPart) {
    struct Case {
        int filter, ring, mode, point, flag;
        uint32_t id;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0x000000},
        {1, 0, 0, 0, 0, 0x000001},
        {0, 1, 1, 0, 0, 0x000006},
        {0, 0, 2, 0, 1, 0x000108},
        {1, 1, 1, 23, 1, 0x020F07},  // 23 = 7 + 8 * 2
        {0, 0, 0, 63, 0, 0x070E00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackPointId(c.filter, c.ring, c.mode, c.point, c.flag), c.id) << c.point;
        const TPointId p = UnpackPointId(c.id);
        EXPECT_EQ(p.filter, c.filter);
        EXPECT_EQ(p.ring, c.ring);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(p.point, c.point);
        EXPECT_EQ(p.flag, c.flag);
        // The modes' colours stay clear of the identity bits.
        for (uint32_t base : {0xF00000u, 0x00F000u, 0x0000F0u}) EXPECT_EQ(c.id & base, 0u);
    }
}

// A curve of count = 100 + 1000 L + 10 L^2 + L^3 sampled at the xenon
// counts, as the fit would see it.
THuecraftTables CubicTables(TCalibrationRecord& r) {
    THuecraftTables t;
    const TXenonCubic cubic = {100, 1000, 10, 1};
    for (int i = 0; i < kXenonPoints; ++i) t.XenonValues[0][0][0][i] = XenonEnergy(cubic, kXenonCounts[i]);
    SetXenonTerms(r, CO::XenonBPhotopic, 0, 4);
    return t;
}

TEST(XenonFit, RecoversACubicAndGivesZerosWhereNoFitCanBeMade) {
    TCalibrationRecord r;
    THuecraftTables t = CubicTables(r);
    FitXenonCurve(r, t, 0, 0, 0);
    EXPECT_NEAR(XenonTerm(r, CO::XenonBPhotopic, 0, 0), 100, 1e-4);
    EXPECT_NEAR(XenonTerm(r, CO::XenonBPhotopic, 0, 3), 1, 1e-8);
    EXPECT_NEAR(EvaluateXenonCurve(r, CO::XenonBPhotopic, 0, t.XenonValues[0][0][0][5]), 10000, 1e-4);

    // Excluding all but two positive points leaves zeros; one more fits.
    for (int i = 2; i < kXenonPoints; ++i) t.XenonExcluded[0][0][0][i] = true;
    FitXenonCurve(r, t, 0, 0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(XenonTerm(r, CO::XenonBPhotopic, 0, k), 0);
    t.XenonExcluded[0][0][0][2] = false;
    SetXenonTerms(r, CO::XenonBPhotopic, 0, 3);
    FitXenonCurve(r, t, 0, 0, 0);
    EXPECT_NE(XenonTerm(r, CO::XenonBPhotopic, 0, 1), 0);

    // Term counts PolyFit cannot take, and points too few to tell apart,
    // give zeros rather than an exception; terms past the count stay.
    struct Case {
        int terms;
        bool samePoints;
    };
    for (const Case c : {Case{12, false}, Case{0, false}, Case{-1, false}, Case{4, true}}) {
        TCalibrationRecord s;
        THuecraftTables u = CubicTables(s);
        if (c.samePoints)
            for (int i = 0; i < kXenonPoints; ++i) u.XenonValues[0][0][0][i] = 1 + (i % 3);
        SetXenonTerms(s, CO::XenonBPhotopic, 0, c.terms);
        for (int k = 0; k < 11; ++k) SetXenonTerm(s, CO::XenonBPhotopic, 0, k, 7);
        EXPECT_NO_THROW(FitXenonCurve(s, u, 0, 0, 0)) << c.terms;
        const int zeroed = std::clamp(c.terms, 0, 11);
        for (int k = 0; k < 11; ++k) EXPECT_EQ(XenonTerm(s, CO::XenonBPhotopic, 0, k), k < zeroed ? 0 : 7) << c.terms;
    }
}

// The xenon page with a dome record whose curves come from the model, as a
// run leaves them, and their data on the graph.
class GraphTest : public HuecraftTest {
protected:
    void SetUp() override {
        HuecraftTest::SetUp();
        Start(6, 1234);
        Poll();
        const THeadLightModel& m = Model();
        THuecraftTables& t = Form().Tables;
        for (int f = 0; f < 2; ++f)
            for (int ring = 0; ring < 2; ++ring)
                for (int mode = 0; mode < 3; ++mode)
                    for (int i = 0; i < kXenonPoints; ++i)
                        t.XenonValues[f][ring][mode][i] =
                            XenonEnergy(m.xenonCubic[ring][mode], kXenonCounts[i]) * m.meterResponse[f][lsXenon];
        for (int f = 0; f < 2; ++f)
            for (int ring = 0; ring < 2; ++ring) SetXenonBlockFromRun(Form().WorkingRecord, t, f, ring);
        Form().XenonRawPresent = true;
        Form().PageControl->setCurrentIndex(1);
        Form().RecordToScreen();
        QApplication::processEvents();
    }
    TXenonGraph& Graph() { return *Form().Xenongraph; }
    // Where a point of a series lies on the graph's viewport.
    QPoint At(int series, int point) {
        QChart* chart = Graph().chart();
        const QPointF position = chart->mapToPosition(Graph().Point(series, point), Graph().Series(series));
        return Graph().mapFromScene(chart->mapToScene(position));
    }
    QPoint AtValue(QPointF value) {
        QChart* chart = Graph().chart();
        return Graph().mapFromScene(chart->mapToScene(chart->mapToPosition(value, Graph().Series(0))));
    }
    void Preset(int p) {
        Form().GraphPresetIndex = p;
        Form().SpeedPlotStart->click();
    }
};

TEST_F(GraphTest, NextPlotWalksTwelvePresetsAndComesBack) {
    QStringList titles;
    for (int i = 0; i < 13; ++i) {
        Form().SpeedPlotStart->click();
        titles << Graph().chart()->title();
        EXPECT_TRUE(Form().CheckPlotMax->isChecked() && Form().CheckPlotData->isChecked() &&
                    Form().CheckPlotCurve->isChecked() && !Form().CheckPlotOverlap->isChecked());
    }
    EXPECT_EQ(titles[0], QStringLiteral("Bright Xenon Photopic Lo-cap Data Curve Min/Max "));
    EXPECT_EQ(titles[2], QStringLiteral("Bright Xenon Photopic Time Data Curve Min/Max "));
    EXPECT_EQ(titles[4], QStringLiteral("Bright Xenon Scotopic Hi-cap Data Curve Min/Max "));
    EXPECT_EQ(titles[11], QStringLiteral("Dim Xenon Scotopic Time Data Curve Min/Max "));
    EXPECT_EQ(titles[12], titles[0]);
    EXPECT_EQ(Form().GraphPresetIndex, 1);
    // Markers, one curve of 101 points, 24 data points.
    EXPECT_EQ(Graph().SeriesCount(), 3);
    EXPECT_EQ(Graph().Series(0)->count(), 2);
    EXPECT_EQ(Graph().Series(1)->count(), 101);
    EXPECT_EQ(Graph().Series(2)->count(), 24);
    QApplication::processEvents();
    SaveGrab(Graph().window(), "huecraft_graph");
}

TEST_F(GraphTest, DraggingALimitMovesTheRangeAndACrossingOneSnapsBack) {
    Preset(0);  // bright photopic LO-ADC
    const int block = CO::XenonBPhotopic;
    const double max = XenonMax(Form().WorkingRecord, block, 0);
    const double fit = XenonTerm(Form().WorkingRecord, block, 0, 1);
    // The Min marker up to a fifth of the range.
    const QPoint from = At(0, 0);
    const QPoint to = AtValue(QPointF(Graph().Point(0, 0).x(), max / 5));
    QTest::mousePress(Graph().viewport(), Qt::LeftButton, {}, from);
    EXPECT_EQ(Form().DragIndex, 0);
    QMouseEvent move(QEvent::MouseMove, to, Graph().viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(Graph().viewport(), &move);
    const double dropped = Graph().Point(0, 0).y();
    QTest::mouseRelease(Graph().viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(Form().DragIndex, -1);
    EXPECT_NEAR(dropped, max / 5, max / 50);
    EXPECT_EQ(XenonMin(Form().WorkingRecord, block, 0), dropped);
    EXPECT_EQ(Form().EditXMin[0][0][0]->text(), FormatGeneral(dropped, 5));
    EXPECT_EQ(XenonTerm(Form().WorkingRecord, block, 0, 1), fit);  // the range moves, the fit stays

    // The Max marker below the Min: back where it was.
    const QPoint below = AtValue(QPointF(Graph().Point(0, 1).x(), dropped / 2));
    QTest::mousePress(Graph().viewport(), Qt::LeftButton, {}, At(0, 1));
    QMouseEvent down(QEvent::MouseMove, below, Graph().viewport()->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(Graph().viewport(), &down);
    QTest::mouseRelease(Graph().viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(XenonMax(Form().WorkingRecord, block, 0), max);
    EXPECT_DOUBLE_EQ(Graph().Point(0, 1).y(), max);
}

TEST_F(GraphTest, DoubleClickingAPointExcludesItAndRefitsItsCurveOnly) {
    Preset(10);  // dim scotopic HI-ADC
    const int block = CO::XenonDScotopic;
    double before[3][4];
    for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 4; ++k) before[m][k] = XenonTerm(Form().WorkingRecord, block, m, k);
    // Data point 0 lies under the Max marker: the click still takes the point.
    for (int point : {5, 0}) {
        QTest::mouseDClick(Graph().viewport(), Qt::LeftButton, {}, At(2, point));
        for (int i = 0; i < kXenonPoints; ++i)
            EXPECT_EQ(Form().Tables.XenonExcluded[1][1][1][i], i == 5 || (point == 0 && i == 0)) << i;
    }
    EXPECT_NE(XenonTerm(Form().WorkingRecord, block, 1, 2), before[1][2]);
    for (int m : {0, 2})
        for (int k = 0; k < 4; ++k) EXPECT_EQ(XenonTerm(Form().WorkingRecord, block, m, k), before[m][k]);
    // The refit is on the screen, where saving takes it from.
    EXPECT_EQ(Form().PanelXTerm[1][1][1][2]->text(), FormatGeneral(XenonTerm(Form().WorkingRecord, block, 1, 2), 5));
    // A second double-click takes the point back.
    QTest::mouseDClick(Graph().viewport(), Qt::LeftButton, {}, At(2, 5));
    EXPECT_FALSE(Form().Tables.XenonExcluded[1][1][1][5]);
}

}  // namespace
