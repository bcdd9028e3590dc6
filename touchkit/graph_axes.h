#pragma once

#include "touchkit/axis_scale.h"
#include "touchkit/graph_area.h"

// An axis panel of the graph: the scale arithmetic of `AxisScale` plus the
// drawing of line, ticks, labels, caption and window marks.
class TAxis : public TArea {
    Q_OBJECT
public:
    TAxis(TGraph* graph, QWidget* parent, const AxisScale& defaults);

    const AxisScale& Scale() const { return scale_; }

    bool SetValue(int kind, double value);
    void SetExtent(int32_t start, int32_t length);
    void SetInverted(bool on);
    bool Inverted() const { return scale_.inverted; }
    virtual void SetCaptionMode(int32_t mode);
    void SetAxisColor(const QColor& c);
    QColor AxisColor() const { return axisColor_; }
    void SetChannelName(const QString& name) { scale_.channelName = name; }
    void SetWindow(int32_t start, int32_t end);
    int32_t GetFullScale() const { return scale_.FullScale(); }
    QString ValueText(double value) const { return scale_.ValueText(value); }
    void Assign(const TAxis& other);
    int32_t Column() const { return scale_.column; }
    void SetColumn(int32_t c) { scale_.column = c; }

    void PaintArea() override;

protected:
    virtual void DrawAxis();
    int32_t Pt(int32_t points) const { return PointsToPixels(points, resolution_); }

    AxisScale scale_;
    QColor axisColor_ = Qt::black;
};

// The time axis below one column of data areas.
class TXAxis : public TAxis {
    Q_OBJECT
public:
    TXAxis(TGraph* graph, QWidget* parent);
    int32_t ColumnBottom() const { return columnBottom_; }
    void SetColumnBottom(int32_t b) { columnBottom_ = b; }

protected:
    void DrawAxis() override;

private:
    int32_t columnBottom_ = 0;
};

// The amplitude axis left of one channel's data area.
class TYAxis : public TAxis {
    Q_OBJECT
public:
    TYAxis(TGraph* graph, QWidget* parent);

protected:
    void DrawAxis() override;
    void DrawZeroArrow(int x, int y);
};
