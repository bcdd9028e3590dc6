#pragma once

#include <QtCharts/QChartView>

#include <cstdint>
#include <functional>
#include <vector>

class QValueAxis;
class QXYSeries;

// The graph of the xenon page: series of points on a count axis (bottom)
// and a luminance axis (left), each point keeping its identity word so that
// a click can be traced back to the data. Colours are given as the
// system's colour values (red in the low byte, blue in the high one). The
// mouse goes to the owner's handlers; the rubber-band zoom works only while
// the owner allows it.
class TXenonGraph : public QChartView {
    Q_OBJECT
public:
    explicit TXenonGraph(QWidget* parent = nullptr);

    // Removes and frees every series.
    void Clear();
    // A series of square markers of `size` pixels: filled with `colour`, or
    // with a clear brush and a black outline when `hollow`.
    int AddPointSeries(int size, bool hollow);
    int AddLineSeries(uint32_t colour);
    void AddPoint(int series, double x, double y, uint32_t colour, uint32_t id);
    // Fits the axes to the points.
    void Rescale();

    int SeriesCount() const { return static_cast<int>(series_.size()); }
    QXYSeries* Series(int series) const { return series_.at(static_cast<size_t>(series)).series; }
    uint32_t PointId(int series, int point) const;
    QPointF Point(int series, int point) const;
    void MovePoint(int series, int point, QPointF value);
    // The index of the series' point within a few pixels of the position
    // (the graph's own pixels), -1 when none.
    int PointAt(int series, QPointF position) const;
    // The axis values under the position.
    QPointF ValueAt(QPointF position) const;

    void SetZoomAllowed(bool allowed) { zoomAllowed_ = allowed; }
    std::function<void(QPointF)> OnMouseDown, OnMouseMove, OnMouseUp, OnDblClick;

    static QColor SystemColour(uint32_t colour);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct TSeries {
        QXYSeries* series;
        std::vector<uint32_t> ids;
        int radius;
    };
    std::vector<TSeries> series_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    bool zoomAllowed_ = true;
};
