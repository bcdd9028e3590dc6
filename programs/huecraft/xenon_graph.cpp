/*
 * Plots scatter and line series on a chart view whose count and luminance axes are shared by every
 * series. Each series keeps a vector of id words that runs parallel to its points, so a hit test
 * by PointAt can give back the data's identity through PointId. Rescale fits both axes to all
 * finite points and puts the ticks on round steps. Mouse events go to the owner's callbacks first;
 * a rubber-band zoom is then allowed or suppressed for each press and release.
 */
#include "programs/huecraft/xenon_graph.h"

#include <QMouseEvent>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

// The two axes are made once here and kept for the view's life; Clear removes series but not axes,
// so every later series is attached to these same two.
TXenonGraph::TXenonGraph(QWidget* parent) : QChartView(new QChart(), parent) {
    chart()->legend()->hide();
    chart()->setMargins(QMargins(2, 2, 2, 2));
    axisX_ = new QValueAxis;
    axisY_ = new QValueAxis;
    axisX_->setTitleText(QStringLiteral("Count"));
    axisY_->setTitleText(QStringLiteral("cd.s/m\u00B2"));
    axisX_->setLabelFormat(QStringLiteral("%g"));
    axisY_->setLabelFormat(QStringLiteral("%g"));
    chart()->addAxis(axisX_, Qt::AlignBottom);
    chart()->addAxis(axisY_, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::RectangleRubberBand);
}

// Byte 0 is red, byte 1 green and byte 2 blue; the top byte is ignored. For example, 0x0000C000
// gives red 0, green 192, blue 0.
QColor TXenonGraph::SystemColour(uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

void TXenonGraph::Clear() {
    // QChart::removeAllSeries also deletes the series, so the pointers in series_ must go with
    // them; new series are numbered from 0 again.
    chart()->removeAllSeries();
    series_.clear();
}

int TXenonGraph::AddPointSeries(int size, bool hollow) {
    auto* s = new QScatterSeries;
    s->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    s->setMarkerSize(size);
    if (hollow) {
        s->setBrush(Qt::NoBrush);
        s->setPen(QPen(Qt::black, 1));
    } else {
        s->setPen(Qt::NoPen);
    }
    chart()->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    // The hit radius grows with the marker: size 10 gives 10/2+1 = 6 pixels, and anything below
    // size 4 gives the floor of 3.
    series_.push_back({s, {}, std::max(3, size / 2 + 1)});
    // The returned index is the handle for AddPoint, Point, MovePoint and PointAt.
    return SeriesCount() - 1;
}

int TXenonGraph::AddLineSeries(uint32_t colour) {
    auto* s = new QLineSeries;
    s->setPen(QPen(SystemColour(colour), 1));
    chart()->addSeries(s);
    s->attachAxis(axisX_);
    s->attachAxis(axisY_);
    // Line series have no markers, so they use the fixed minimum hit radius of 3.
    series_.push_back({s, {}, 3});
    return SeriesCount() - 1;
}

void TXenonGraph::AddPoint(int series, double x, double y, uint32_t colour, uint32_t id) {
    // at() throws std::out_of_range for a bad series index; the id goes in at the same position as
    // the point, which keeps ids[i] paired with point i.
    TSeries& s = series_.at(static_cast<size_t>(series));
    s.series->append(x, y);
    s.ids.push_back(id);
    // Only filled scatter series take a colour per point; hollow series keep their black outline,
    // and line series keep the pen from AddLineSeries.
    if (qobject_cast<QScatterSeries*>(s.series) && s.series->brush().style() != Qt::NoBrush)
        s.series->setPointConfiguration(s.series->count() - 1, QXYSeries::PointConfiguration::Color,
                                        SystemColour(colour));
}

uint32_t TXenonGraph::PointId(int series, int point) const {
    return series_.at(static_cast<size_t>(series)).ids.at(static_cast<size_t>(point));
}

QPointF TXenonGraph::Point(int series, int point) const { return Series(series)->at(point); }

void TXenonGraph::MovePoint(int series, int point, QPointF value) { Series(series)->replace(point, value); }

void TXenonGraph::Rescale() {
    // The bounds start inverted so that the first finite point sets all four; NaN and infinite
    // points are skipped.
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const TSeries& s : series_) {
        for (const QPointF& p : s.series->points()) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    }
    // No finite point at all leaves x0 > x1, and a unit square is used instead.
    if (x0 > x1) x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    const auto widen = [](double& a, double& b) {
        const double span = b - a;
        // A zero span still gets a margin: a single value of 20 gives 20*0.05 = 1, so the range is
        // 19 to 21; at 0 it falls back to 1e-6.
        const double margin = span > 0 ? span * 0.05 : std::max(std::fabs(a) * 0.05, 1e-6);
        a -= margin;
        b += margin;
    };
    widen(x0, x1);
    widen(y0, y1);
    // Ticks at round steps (1, 2 or 5 times a power of ten) from a multiple
    // of the step. The range and the step change in the order that never
    // puts a small step on a large range.
    const auto nice = [](QValueAxis* axis, double low, double high) {
        // Aims at about five intervals. For a range of 0 to 37: raw = 7.4, power = 1, ratio = 7.4
        // < 7.5, so step = 5; the axis then runs from 0 to 40.
        const double raw = (high - low) / 5;
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        const double ratio = raw / power;
        const double step = ratio < 1.5 ? power : ratio < 3.5 ? 2 * power : ratio < 7.5 ? 5 * power : 10 * power;
        // If the log or the power is not finite (for example after an overflowing range), the axis
        // takes the range as it stands with fixed ticks.
        if (!std::isfinite(step) || step <= 0) {
            axis->setTickType(QValueAxis::TicksFixed);
            axis->setRange(low, high);
            return;
        }
        const double first = std::floor(low / step) * step;
        const double last = std::ceil(high / step) * step;
        // finer holds only when dynamic ticks are already on and the new step is smaller than the
        // current interval.
        const bool finer = axis->tickType() == QValueAxis::TicksDynamic && step < axis->tickInterval();
        if (finer) axis->setRange(first, last);
        axis->setTickInterval(step);
        axis->setTickAnchor(first);
        if (!finer) axis->setRange(first, last);
        axis->setTickType(QValueAxis::TicksDynamic);
    };
    nice(axisX_, x0, x1);
    nice(axisY_, y0, y1);
}

int TXenonGraph::PointAt(int series, QPointF position) const {
    const TSeries& s = series_.at(static_cast<size_t>(series));
    // The widget position goes through the scene into chart coordinates, the same space that
    // mapToPosition gives for the points below.
    const QPointF at = chart()->mapFromScene(mapToScene(position.toPoint()));
    int best = -1;
    // Starting at radius + 0.5 lets a point exactly on the radius still count; each hit lowers the
    // limit, so the nearest point wins.
    double bestDistance = s.radius + 0.5;
    for (int i = 0; i < s.series->count(); ++i) {
        const QPointF p = chart()->mapToPosition(s.series->at(i), s.series);
        // The larger of the two axis distances gives a square window that fits the square markers;
        // because of <=, the later point wins a tie.
        const double d = std::max(std::fabs(p.x() - at.x()), std::fabs(p.y() - at.y()));
        if (d <= bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

QPointF TXenonGraph::ValueAt(QPointF position) const {
    const QPointF at = chart()->mapFromScene(mapToScene(position.toPoint()));
    // Every series shares the two axes, so the first series is enough for the mapping; with no
    // series the result is (0, 0).
    return series_.empty() ? QPointF() : chart()->mapToValue(at, series_.front().series);
}

void TXenonGraph::mousePressEvent(QMouseEvent* event) {
    // The callback sees every press; when zoom is off, the press is accepted without reaching the
    // base class, so no rubber band starts.
    if (OnMouseDown) OnMouseDown(event->position());
    if (zoomAllowed_)
        QChartView::mousePressEvent(event);
    else
        event->accept();
}

void TXenonGraph::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove(event->position());
    QChartView::mouseMoveEvent(event);
}

void TXenonGraph::mouseReleaseEvent(QMouseEvent* event) {
    // The owner's handler runs before the zoom is finished or dropped.
    if (OnMouseUp) OnMouseUp(event->position());
    // The right button would zoom out: the graph is redrawn whole instead.
    if (zoomAllowed_ && event->button() == Qt::LeftButton)
        QChartView::mouseReleaseEvent(event);
    else
        event->accept();
    // Zoom is allowed again after every release, so SetZoomAllowed(false) lasts for one press and
    // release only.
    zoomAllowed_ = true;
}

void TXenonGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is given only to the callback and never reaches the base class.
    if (OnDblClick) OnDblClick(event->position());
    event->accept();
}
