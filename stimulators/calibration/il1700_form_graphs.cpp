// The calibration screen's graphs: the LED readings with their fit lines,
// and the xenon readings with their fits and the markers of the fit
// intervals, which the user drags.
#include "stimulators/calibration/il1700_form.h"

#include "core/rounding.h"

#include <QImage>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLedColours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
const QColor kXenonColours[3] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};
// A marker of the view this close (pixels) to the mouse is taken.
constexpr int kMarkerReach = 8;

// A cross drawn over each point of a fit line.
QImage CrossMarker(const QColor& colour) {
    // Nine by nine so both diagonals, drawn from 0 to 8, cross on the centre pixel (4, 4); the
    // transparent fill leaves only the cross over the chart.
    QImage image(9, 9, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(QPen(colour, 2));
    p.drawLine(0, 0, 8, 8);
    p.drawLine(0, 8, 8, 0);
    return image;
}

// Both axes from 0 to a little above the largest value shown.
void ScaleAxes(QChart* chart, double maxX, double maxY) {
    // Only the first axis of each orientation is scaled, and a missing axis is skipped. With no
    // points shown (max 0) the ranges fall back to kFullDrive and 1, so an axis never collapses to
    // zero width. Example: maxX 1000 and maxY 2 give 0..1050 and 0..2.2.
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    if (!horizontal.isEmpty()) static_cast<QValueAxis*>(horizontal.first())->setRange(0, maxX > 0 ? maxX * 1.05 : kFullDrive);
    if (!vertical.isEmpty()) static_cast<QValueAxis*>(vertical.first())->setRange(0, maxY > 0 ? maxY * 1.1 : 1);
}

}  // namespace

// ---- the xenon chart ---------------------------------------------------------------------------------------------

TXenonChartView::TXenonChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    // Rubber-band zoom is the default; a press that hits a marker switches it off for the length
    // of the drag.
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
}

// View pixel to scene to chart-item coordinates to data value, using the axes of rangeSeries, so
// the result is in the same units as the markers it positions.
QPointF TXenonChartView::ToValue(const QPoint& pos) const {
    return chart()->mapToValue(chart()->mapFromScene(mapToScene(pos)), rangeSeries);
}

// The reverse of ToValue: a data value on rangeSeries' axes back to a pixel in this view.
QPoint TXenonChartView::ToView(const QPointF& value) const {
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, rangeSeries)));
}

// Finds the nearest marker within kMarkerReach, or -1. Starting at reach + 1 lets a gap of exactly
// 8 pixels still count, and the strict comparison keeps the earlier marker on a tie.
int TXenonChartView::MarkerAt(const QPoint& pos) const {
    int best = -1;
    int distance = kMarkerReach + 1;
    for (size_t i = 0; i < markers.size(); ++i) {
        const QPoint at = ToView(QPointF(markers[i].clocks, markers[i].value));
        const int d = std::max(std::abs(at.x() - pos.x()), std::abs(at.y() - pos.y()));
        if (d < distance) {
            best = static_cast<int>(i);
            distance = d;
        }
    }
    return best;
}

// Replaces every point of rangeSeries with the current markers; it must follow any change to
// markers for the chart to show it.
void TXenonChartView::ShowMarkers() {
    QList<QPointF> points;
    for (const Marker& m : markers) points.append(QPointF(m.clocks, m.value));
    rangeSeries->replace(points);
}

void TXenonChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A marker index here starts a drag; -1 leaves the press to the chart.
        dragged = MarkerAt(event->position().toPoint());
        // The chart's own zoom only when no marker was hit.
        setRubberBand(dragged < 0 ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
        // Accepted and not passed on, so the base view starts no rubber band under the dragged
        // marker.
        if (dragged >= 0) {
            event->accept();
            return;
        }
    }
    QChartView::mousePressEvent(event);
}

void TXenonChartView::mouseMoveEvent(QMouseEvent* event) {
    // The index is checked against the current list size, so if the marker list has shrunk since
    // the press, nothing is moved.
    if (dragged >= 0 && dragged < static_cast<int>(markers.size())) {
        // The marker follows the mouse freely on both axes; the fit bounds change only when it is
        // dropped.
        const QPointF v = ToValue(event->position().toPoint());
        markers[static_cast<size_t>(dragged)].clocks = v.x();
        markers[static_cast<size_t>(dragged)].value = v.y();
        ShowMarkers();
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TXenonChartView::mouseReleaseEvent(QMouseEvent* event) {
    // dragged is cleared and the rubber band restored before the callback, so a handler that
    // rebuilds the markers finds no drag in progress.
    if (dragged >= 0 && event->button() == Qt::LeftButton) {
        const int marker = dragged;
        dragged = -1;
        setRubberBand(QChartView::RectangleRubberBand);
        if (OnMarkerDropped) OnMarkerDropped(marker);
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

// ---- drawing -------------------------------------------------------------------------------------------------------

void TIL1700Form::DrawGraph() {
    // The previous fit lines are removed from the chart and deleted first, because each redraw
    // creates new ones; FitLines holds them until the next redraw.
    const TLEDRange& r = CurrentRange();
    QChart* chart = ResultGraph->chart();
    for (QLineSeries* line : FitLines) {
        chart->removeSeries(line);
        delete line;
    }
    FitLines.clear();
    // Bits dfFlash, dfBackground and dfCount gate the three point sets, bits 0..3 (1u << i) gate
    // each LED channel, and dfFit gates the fit lines.
    const uint32_t flags = r.DisplayFlags;
    QScatterSeries* sets[3] = {FlashPoints, BackPoints, CountPoints};
    const uint32_t setBits[3] = {dfFlash, dfBackground, dfCount};
    double maxX = 0, maxY = 0;
    for (int s = 0; s < 3; ++s) {
        sets[s]->clear();
        sets[s]->setVisible((flags & setBits[s]) != 0);
    }
    // Only the flash (s 0) and background (s 1) sets are filled; the count set is cleared and
    // shown or hidden but gets no points here.
    for (int s = 0; s < 2; ++s) {
        if (!(flags & setBits[s])) continue;
        const auto& series = s == 0 ? r.FlashSeries : r.BackgroundSeries;
        for (int i = 0; i < 4; ++i) {
            const TTest& t = series[static_cast<size_t>(i)];
            if (!t.HasReadings() || !(flags & (1u << i))) continue;
            for (int j = 0; j < t.Size(); ++j) {
                sets[s]->append(t.Clocks(j), t.Value(j));
                // Each point carries its channel's colour, so one scatter series holds all four
                // LEDs.
                sets[s]->setPointConfiguration(sets[s]->count() - 1, QXYSeries::PointConfiguration::Color, kLedColours[i]);
                maxX = std::max<double>(maxX, t.Clocks(j));
                maxY = std::max(maxY, t.Value(j));
            }
            // Fit lines are drawn only for the flash series, and only when dfFit is set.
            if (s != 0 || !(flags & dfFit)) continue;
            auto* line = new QLineSeries;
            line->setName(QStringLiteral("Fit"));
            line->setColor(kLedColours[i]);
            line->setPointsVisible(true);
            line->setLightMarker(CrossMarker(kLedColours[i]));
            // The line joins the fit at the values read at clocks 0 and at kFullDrive; Evaluate
            // turns each value into the position on the clocks axis.
            const double low = t.ValueAtClocks(0), full = t.ValueAtClocks(kFullDrive);
            line->append(t.Evaluate(low), low);
            line->append(t.Evaluate(full), full);
            chart->addSeries(line);
            // attachAxis needs the series already in the chart, so this follows addSeries.
            for (QAbstractAxis* axis : chart->axes()) line->attachAxis(axis);
            FitLines.push_back(line);
        }
    }
    // The scale comes from the readings only; fit-line ends can fall outside it.
    ScaleAxes(chart, maxX, maxY);
}

void TIL1700Form::DrawXenonGraph() {
    const TLEDRange& r = CurrentRange();
    for (int s = 0; s < 3; ++s) {
        XenonPoints[s]->clear();
        XenonFitLines[s]->clear();
    }
    // The markers are rebuilt from the current fit bounds on every redraw.
    Xenongraph->markers.clear();
    // There are three entries, one per series index s, so kXenonSeries must not exceed 3.
    const uint32_t bits[3] = {dfXenonLo, dfXenonHi, dfXenonTime};
    double maxX = 0, maxY = 0;
    for (int s = 0; s < kXenonSeries; ++s) {
        const TTest& t = r.FlashSeries[static_cast<size_t>(s)];
        // A series needs at least two readings and its display bit to be drawn.
        if (t.Size() <= 1 || !(r.DisplayFlags & bits[s])) continue;
        for (int j = 0; j < t.Size(); ++j) {
            XenonPoints[s]->append(t.Clocks(j), t.Value(j));
            maxX = std::max<double>(maxX, t.Clocks(j));
            maxY = std::max(maxY, t.Value(j));
        }
        if (!(r.DisplayFlags & dfXenonFit)) continue;
        // The fit line is drawn only through readings whose value lies within [FitMin, FitMax].
        for (int j = 0; j < t.Size(); ++j)
            if (t.Value(j) >= t.FitMin && t.Value(j) <= t.FitMax) XenonFitLines[s]->append(t.Evaluate(t.Value(j)), t.Value(j));
        // Two markers per series: the lower with code s and the upper with code s + 8, so bit 8
        // marks the upper bound and the low two bits give the series. Each marker's x is the
        // nearest reading's clocks.
        Xenongraph->markers.push_back({static_cast<double>(t.NearestClocks(t.FitMin)), t.FitMin, s});
        Xenongraph->markers.push_back({static_cast<double>(t.NearestClocks(t.FitMax)), t.FitMax, s + 8});
    }
    // Called even when no marker was added, so the old markers disappear.
    Xenongraph->ShowMarkers();
    ScaleAxes(Xenongraph->chart(), maxX, maxY);
}

void TIL1700Form::XenonMarkerDropped(int marker) {
    if (marker < 0 || marker >= static_cast<int>(Xenongraph->markers.size())) return;
    const TXenonChartView::Marker m = Xenongraph->markers[static_cast<size_t>(marker)];
    // code & 3 recovers the series index packed in by DrawXenonGraph.
    TTest& t = CurrentRange().FlashSeries[static_cast<size_t>(m.code & 3)];
    // The dropped position is rounded half-even and clamped into the int32 range before
    // conversion. Example: 1234.5 becomes 1234, and x is the series' value at that clock count.
    const double x = t.ValueAtClocks(static_cast<int32_t>(std::clamp<double>(RoundHalfEven(m.clocks), INT32_MIN, INT32_MAX)));
    const int32_t c = t.NearestClocks(x);
    // An upper bound is taken only if it stays above the lower bound's clocks, and a lower bound
    // only if it is at 0 or above and below the upper bound's clocks; a rejected drop leaves the
    // bounds as they were.
    if (m.code & 8) {
        if (t.NearestClocks(t.FitMin) < c) t.FitMax = x;
    } else if (c >= 0 && c < t.NearestClocks(t.FitMax)) {
        t.FitMin = x;
    }
    Guarded([&t] { t.Fit(); });
    // Refitted and redrawn either way, so a rejected marker snaps back to its bound.
    DrawXenonGraph();
}
