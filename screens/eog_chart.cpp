/*
 * Builds and fills the Qt charts of an EOG analysis for both the analysis window and printed
 * pages, and draws the results table with its times note on a page. MakeEogChart creates a chart
 * whose axes and fixed series last as long as the chart. EogDrawChart clears those series and
 * refills them from the test and an analysis state on every redraw, and it adds and deletes
 * error-bar series of its own. EogPrintCharts builds a state from the settings text, lays out a
 * new chart for each eye in a scene at screen size, and renders it scaled into that eye's page
 * rectangle.
 */
#include "screens/eog_chart.h"

#include "engine/test_model.h"
#include "touchkit/print_preview.h"

#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QPaintDevice>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Creates a series of the given type, names it and hands it to the chart, which owns it from then
// on. The series still has to be attached to the axes.
template <class Series>
Series* AddSeries(QChart* chart, const QString& name) {
    auto* s = new Series;
    s->setName(name);
    chart->addSeries(s);
    return s;
}

// Binds the series to this chart's own x and y axes, so its points are placed by their ranges.
void Attach(TEogChart& c, QAbstractSeries* s) {
    s->attachAxis(c.xAxis);
    s->attachAxis(c.yAxis);
}

void SetPen(QLineSeries* s, const QColor& colour, int width = 1) {
    QPen pen(colour);
    pen.setWidth(width);
    s->setPen(pen);
}

void SetMarker(QScatterSeries* s, const QColor& colour, qreal size) {
    s->setColor(colour);
    s->setBorderColor(colour);
    s->setMarkerSize(size);
}

// The step between labelled ticks: 1, 2 or 5 times a power of ten, the
// smallest that puts at most `most` steps over the span.
double TickStep(double span, int most) {
    // A span that is not positive, or is NaN or infinite, gets step 1.
    if (!(span > 0) || !std::isfinite(span)) return 1;
    // For a span of 23 over 8 steps, raw is 2.875 and decade is 1; 1 and 2 fall short, so 5 is
    // taken. A span of 0.7 gives raw 0.0875 and decade 0.01, and only 10 × 0.01 = 0.1 reaches it.
    const double raw = span / most;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    // The slight tolerance lets a raw value that equals 1, 2 or 5 times the decade, up to
    // rounding, take that step rather than the next one.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= raw * (1 - 1e-9)) return m * decade;
    return 10 * decade;
}

// The axis over [low, high] with its labels at round values.
void SetAxisRange(QValueAxis* axis, double low, double high, int most) {
    axis->setRange(low, high);
    // Dynamic ticks anchored at 0 fall on multiples of the step. So a range of -1.2 to 7 with step
    // 1 is labelled at -1, 0 and on through 7, whatever its ends are.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(TickStep(high - low, most));
}

}  // namespace

TEogChart MakeEogChart() {
    TEogChart c;
    c.chart = new QChart;
    c.chart->setAnimationOptions(QChart::NoAnimation);
    c.chart->legend()->hide();
    c.chart->setBackgroundRoundness(0);
    c.xAxis = new QValueAxis;
    c.yAxis = new QValueAxis;
    c.xAxis->setTitleText(QStringLiteral("Time (min)"));
    c.yAxis->setTitleText(QString::fromUtf8("\xC2\xB5V/deg"));
    c.xAxis->setLabelFormat(QStringLiteral("%g"));
    c.yAxis->setLabelFormat(QStringLiteral("%g"));
    c.chart->addAxis(c.xAxis, Qt::AlignBottom);
    c.chart->addAxis(c.yAxis, Qt::AlignLeft);
    // The order in which series are added sets which series paints over which. EogDrawChart later
    // moves raw, trough and peak back to the top, above the error bars.
    c.onset = AddSeries<QLineSeries>(c.chart, QStringLiteral("Light onset"));
    // The caption is one nearly invisible point whose label is the fixed text. It is drawn at the
    // light onset near the top of the plot and is not clipped to the plot area.
    c.onsetCaption = AddSeries<QScatterSeries>(c.chart, QStringLiteral("Dark Phase  Light Phase"));
    c.onsetCaption->setMarkerSize(0.1);
    c.onsetCaption->setPointLabelsFormat(QStringLiteral("Dark Phase  Light Phase"));
    c.onsetCaption->setPointLabelsClipping(false);
    c.raw = AddSeries<QScatterSeries>(c.chart, QStringLiteral("Raw Data"));
    c.darkCurve = AddSeries<QLineSeries>(c.chart, QStringLiteral("Dark"));
    c.lightCurve = AddSeries<QLineSeries>(c.chart, QStringLiteral("Light"));
    c.trough = AddSeries<QScatterSeries>(c.chart, QStringLiteral("Trough"));
    c.peak = AddSeries<QScatterSeries>(c.chart, QStringLiteral("Peak"));
    // Attaches every series added so far to both axes; error bars made later are attached one by
    // one.
    for (QAbstractSeries* s : c.chart->series()) Attach(c, s);
    return c;
}

void EogDrawChart(const TTESTCLASS& test, const TEogAnalysis& state, int eye, TEogChart& c, bool zeroY,
                  bool linkScaling, bool blackAndWhite) {
    // Error bars are made anew on each draw, so the last draw's bars are taken off the chart and
    // deleted first. removeSeries hands ownership back to the caller, which is why the delete is
    // needed.
    for (QLineSeries* bar : c.errorBars) {
        c.chart->removeSeries(bar);
        delete bar;
    }
    c.errorBars.clear();
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{c.onset, c.onsetCaption, c.raw, c.darkCurve, c.lightCurve,
                                                          c.trough, c.peak})
        s->clear();
    // The caption is hidden until the onset is known again, since its point was just cleared.
    c.onsetCaption->setPointLabelsVisible(false);

    const auto dark = EogPoints(test, state, eye, TEogAnalysis::kDark);
    const auto light = EogPoints(test, state, eye, TEogAnalysis::kLight);
    // With fewer than two points in all, the chart stays empty and its axes keep the ranges of the
    // previous draw.
    if (dark.size() + light.size() < 2) return;

    TEogRanges r = EogChartRanges(test, state, eye);
    // Linked scaling raises the top to the other eye's top (1 - eye swaps 0 and 1), so both charts
    // share a ceiling while each keeps its own bottom.
    if (linkScaling) r.yMax = std::max(r.yMax, EogChartRanges(test, state, 1 - eye).yMax);
    if (zeroY) r.yMin = 0;
    // Keeps the range non-empty. For example, with zero Y on and all values below 0, say a top of
    // -0.4, the top becomes 1.
    if (r.yMax <= r.yMin) r.yMax = r.yMin + 1;
    SetAxisRange(c.yAxis, r.yMin, r.yMax, 8);
    SetAxisRange(c.xAxis, r.xMin, r.xMax, 8);

    const QColor ink = blackAndWhite ? QColor(Qt::black) : QColor(Qt::red);
    const QColor bars = blackAndWhite ? QColor(Qt::black) : QColor(Qt::yellow);
    const QColor onsetColour = blackAndWhite ? QColor(Qt::black) : QColor(Qt::darkGray);

    // The light onset, where both phases' steps have been run.
    if (EogLightOnsetKnown(test, state)) {
        const double onset = EogLightOnset(test, state);
        SetPen(c.onset, onsetColour);
        c.onset->append(onset, r.yMin);
        c.onset->append(onset, r.yMax);
        // The caption point sits 4 % of the height below the top, for example at 9.6 on a 0 to 10
        // axis.
        c.onsetCaption->append(onset, r.yMax - (r.yMax - r.yMin) * 0.04);
        c.onsetCaption->setPointLabelsColor(onsetColour);
        c.onsetCaption->setPointLabelsVisible(true);
        SetMarker(c.onsetCaption, Qt::transparent, 0.1);
    }

    const auto& flags = state.flags[eye];
    // Each enabled point gets one two-point series, a vertical segment from y - error to y +
    // error. Disabled points get no bar.
    if (flags[TEogAnalysis::kErrorBars])
        for (const auto* points : {&dark, &light})
            for (const TEogPoint& p : *points) {
                if (!p.enabled) continue;
                auto* bar = new QLineSeries;
                SetPen(bar, bars);
                bar->append(p.x, p.y - p.error);
                bar->append(p.x, p.y + p.error);
                c.chart->addSeries(bar);
                Attach(c, bar);
                c.errorBars.push_back(bar);
            }
    // Pens and markers are set on every draw, because the black-and-white choice can differ
    // between calls.
    SetMarker(c.raw, ink, 7);
    if (flags[TEogAnalysis::kRawData])
        for (const auto* points : {&dark, &light})
            for (const TEogPoint& p : *points)
                if (p.enabled) c.raw->append(p.x, p.y);
    SetPen(c.darkCurve, ink, 2);
    SetPen(c.lightCurve, ink, 2);
    if (flags[TEogAnalysis::kCurves]) {
        // The curves are sampled only at the x of every point of the phase, enabled or not, so
        // each curve is drawn as straight pieces between those times.
        for (const TEogPoint& p : dark) c.darkCurve->append(p.x, EogCurveValue(state, eye, TEogAnalysis::kDark, p.x));
        for (const TEogPoint& p : light)
            c.lightCurve->append(p.x, EogCurveValue(state, eye, TEogAnalysis::kLight, p.x));
    }
    SetMarker(c.trough, ink, 12);
    SetMarker(c.peak, ink, 12);
    c.trough->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    c.peak->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    if (flags[TEogAnalysis::kMarkers]) {
        // A time of 0 counts as not placed, so its marker is left out.
        if (state.troughTime[eye] > 0) c.trough->append(state.troughTime[eye], state.troughAmplitude[eye]);
        if (state.peakTime[eye] > 0) c.peak->append(state.peakTime[eye], state.peakAmplitude[eye]);
    }
    // The trough and peak stay on top of the error bars added since.
    for (QScatterSeries* s : {c.raw, c.trough, c.peak}) {
        // Removing and adding a series again puts it last in paint order. The removal also drops
        // its axes, so they are attached again.
        c.chart->removeSeries(s);
        c.chart->addSeries(s);
        Attach(c, s);
    }
    c.chart->update();
}

void EogPrintCharts(const TTESTCLASS& test, const QString& settings, const QRect& eye0, const QRect& eye1,
                    QPainter& painter, bool showEye0, bool showEye1, bool blackAndWhite) {
    // The printout uses a state of its own, built from the settings text with the test's
    // AnalysisValue as degrees. EogSetup raises for a test of fewer than two steps before anything
    // is painted.
    TEogAnalysis state;
    EogSetup(test, state, settings, test.AnalysisValue);
    // Charts are laid out at screen size and scaled onto the page, so that
    // their texts keep a readable size at any resolution.
    const QPaintDevice* device = painter.device();
    // For example, a 600 dpi printer gives 6.25: a 3000-pixel-wide rectangle is laid out 480 wide
    // and rendered 6.25 times larger. Devices at or below 96 dpi keep scale 1.
    const double scale = device ? std::max(1.0, device->logicalDpiX() / 96.0) : 1.0;
    const QRect rects[2] = {eye0, eye1};
    const bool show[2] = {showEye0, showEye1};
    for (int eye = 0; eye < 2; ++eye) {
        // Eyes not asked for, or with an empty rectangle, are skipped.
        if (!show[eye] || rects[eye].isEmpty()) continue;
        // The scene owns the chart once it is added, so each pass deletes its chart when the scene
        // goes out of scope.
        QGraphicsScene scene;
        TEogChart c = MakeEogChart();
        scene.addItem(c.chart);
        const QSizeF size(rects[eye].width() / scale, rects[eye].height() / scale);
        c.chart->setGeometry(QRectF(QPointF(0, 0), size));
        // Zero Y and linked scaling come from the settings text, not from any window.
        EogDrawChart(test, state, eye, c, state.zeroY, state.linkScaling, blackAndWhite);
        c.chart->setTitle(state.eyeNames[eye]);
        // Laid out now, not at the next turn of the event loop: the title,
        // the axes' ticks and their labels are placed before the chart is
        // painted.
        c.chart->layout()->activate();
        scene.setSceneRect(QRectF(QPointF(0, 0), size));
        scene.render(&painter, QRectF(rects[eye]), QRectF(QPointF(0, 0), size));
    }
}

int32_t DrawEogResultsTable(TPrintPreview& page, const PageRect& rect, const TCELLS& table, bool underline) {
    // The y of the point that DrawHeaderTable returns is taken as the row just below the table;
    // the note starts one gap lower.
    const int32_t below = page.DrawHeaderTable(rect, table, false, true, false).y();
    // In the table's own font, a little smaller, where its blocks begin.
    page.SetFont(QStringLiteral("arial"), 7, kFontItalic, Qt::black);
    // The gap is a third of the height of "M" in that font, and is used both above and below the
    // note.
    const int32_t gap = page.TextExtent(QStringLiteral("M")).height() / 3;
    // The note box is inset 50 on each side. Its bottom is kept at least at its top, so the box is
    // never upside down when the table ends below rect.
    PageRect line{rect.left + 50, below + gap, rect.right - 50, std::max(rect.bottom, below + gap)};
    const QSize size = page.DrawText(line, kTextWordBreak, EogTimesNote());
    // The row below the note's measured height plus a gap. The optional underline is drawn there,
    // and the caller continues from it.
    const int32_t y = below + gap + size.height() + gap;
    if (underline) page.Line(rect.left, y, rect.right, y, Qt::black);
    return y;
}
