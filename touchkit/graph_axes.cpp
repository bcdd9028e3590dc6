/*
 * Draws the graph's axis panels. A base class keeps the AxisScale and marks the panel dirty when
 * it changes, and the time and amplitude axes draw the axis line, ticks, labels and window carets.
 * PaintArea fills the panel and calls the virtual DrawAxis, whose base version sets the pen before
 * a subclass draws with it. Tick positions are per-mille of the extent length, and labels go
 * through the graph's shared text cache.
 */
#include "touchkit/graph_axes.h"

#include "core/number_text.h"
#include "core/rounding.h"
#include "touchkit/graph.h"

// --- TAxis

TAxis::TAxis(TGraph* graph, QWidget* parent, const AxisScale& defaults)
    : TArea(graph, parent, 2), scale_(defaults) {}

bool TAxis::SetValue(int kind, double value) {
    scale_.index = index_;
    if (!scale_.SetValue(kind, value)) return false;
    dirty_ = true;
    return true;
}

void TAxis::SetExtent(int32_t start, int32_t length) {
    scale_.extentStart = start;
    scale_.extentLength = length;
    // Re-runs SetValue with kind 0 and value 0, so the dirty flag follows the scale's answer for
    // the new extent.
    SetValue(0, 0);
}

void TAxis::SetInverted(bool on) {
    if (scale_.inverted == on) return;
    scale_.inverted = on;
    SetValue(0, 0);
}

void TAxis::SetCaptionMode(int32_t mode) {
    if (scale_.captionMode == mode) return;
    scale_.captionMode = mode;
    dirty_ = true;
}

void TAxis::SetAxisColor(const QColor& c) {
    axisColor_ = c;
    dirty_ = true;
}

void TAxis::SetWindow(int32_t start, int32_t end) {
    scale_.windowStart = start;
    scale_.windowEnd = end;
    dirty_ = true;
    update();
}

void TAxis::Assign(const TAxis& other) {
    // Copies display settings only: the extent, ticks and index stay this axis's own, and SetValue
    // is not run.
    const AxisScale& o = other.scale_;
    scale_.captionMode = o.captionMode;
    scale_.inverted = o.inverted;
    scale_.zeroPosition = o.zeroPosition;
    scale_.startValue = o.startValue;
    scale_.displayValuePerDivision = o.displayValuePerDivision;
    scale_.valuePerDivision = o.valuePerDivision;
    scale_.divisions = o.divisions;
    scale_.unitsPerPixel = o.unitsPerPixel;
    scale_.displayDivisor = o.displayDivisor;
    scale_.labelText = o.labelText;
    scale_.prefixText = o.prefixText;
    scale_.unitText = o.unitText;
    scale_.unitExponent = o.unitExponent;
    scale_.channelName = o.channelName;
    scale_.column = o.column;
    scale_.windowStart = o.windowStart;
    scale_.windowEnd = o.windowEnd;
    axisColor_ = other.axisColor_;
    dirty_ = true;
}

void TAxis::PaintArea() {
    TArea::PaintArea();
    if (!canvas_) return;
    canvas_->fillRect(QRect(0, 0, width(), height()), color_);
    DrawAxis();
}

void TAxis::DrawAxis() {
    QPen pen(axisColor_, penWidth_);
    pen.setCapStyle(Qt::FlatCap);
    canvas_->setPen(pen);
    canvas_->setBrush(Qt::NoBrush);
}

// --- TXAxis

TXAxis::TXAxis(TGraph* graph, QWidget* parent) : TAxis(graph, parent, AxisScale::TimeAxis()) {}

void TXAxis::DrawAxis() {
    TAxis::DrawAxis();
    QPainter* c = canvas_;
    const int start = scale_.extentStart;
    const int length = scale_.extentLength;
    const int y0 = penWidth_ / 2;
    c->drawLine(start, y0, start + length, y0);

    const int t = Pt(4);
    const int zeroWidth = TextWidth(c, QStringLiteral("0"));
    for (const AxisTick& tick : scale_.ticks) {
        // Position 500 on a length of 800 starting at 40 gives x = 440; the product is taken in 64
        // bits.
        const int x = static_cast<int>(static_cast<int64_t>(tick.position) * length / 1000) + start;
        const bool labelled = !tick.text.isEmpty();
        if (scale_.captionMode == 0) {
            if (labelled) {
                const int w = TextWidth(c, tick.text);
                int left = x - w / 2;
                // A label that would pass the axis end is pulled left so its right edge sits half
                // a zero's width past the end: end 840, width 30 and zero width 6 give left 813.
                if (left + w > start + length) left = zeroWidth / 2 + start + length - w;
                graph_->Texts().Draw(c, left, y0 + t + 1, tick.text);
            }
            c->drawLine(x, y0, x, y0 + (labelled ? t : t / 2));
        } else if (labelled) {
            c->drawLine(x, y0, x, y0 + t);
        }
    }

    if (!graph_->PrintMode() && scale_.windowStart != scale_.windowEnd) {
        const int yy = penWidth_ + y0;
        // Window values become pixels as v / u + origin. Length 800 and zero position 0.25 give
        // origin 200, and with 1000 units per pixel, v = 50000 lands at 250. The division
        // truncates toward zero.
        const int64_t origin = RoundHalfEven(length * scale_.zeroPosition);
        const int64_t u = std::max<int64_t>(1, RoundHalfEven(scale_.unitsPerPixel));
        for (int32_t v : {scale_.windowStart, scale_.windowEnd}) {
            const int64_t p = v / u + origin;
            if (p < 0 || p > length) continue;
            const int x = start + static_cast<int>(p);
            const QPoint caret[3] = {{x - 3, yy + 3}, {x, yy}, {x + 3, yy + 3}};
            c->drawPolyline(caret, 3);
            c->drawLine(x, yy, x, height());
        }
    }

    if (scale_.captionMode == 0) {
        const QString text = scale_.prefixText + scale_.unitText;
        graph_->Texts().Draw(c, start / 2 - TextWidth(c, text) / 2, TextHeight(c, QStringLiteral("M")) / 2, text);
    } else {
        graph_->Texts().Draw(c, start, y0 + t + 1, scale_.PerDivisionText(15));
    }
}

// --- TYAxis

TYAxis::TYAxis(TGraph* graph, QWidget* parent) : TAxis(graph, parent, AxisScale::AmplitudeAxis()) {}

void TYAxis::DrawAxis() {
    TAxis::DrawAxis();
    QPainter* c = canvas_;
    const int t = Pt(4);
    const int margin = Pt(6);
    const int x = width() - penWidth_;
    const int start = scale_.extentStart;
    const int length = scale_.extentLength;
    c->drawLine(x, start, x, start + length);

    const int zeroWidth = TextWidth(c, QStringLiteral("0"));
    bool first = true;
    for (const AxisTick& tick : scale_.ticks) {
        if (tick.text.isEmpty()) continue;
        const int y = static_cast<int>(static_cast<int64_t>(tick.position) * length / 1000) + start;
        c->drawLine(x, y, x - t, y);
        // Labels and the zero arrow need the tick to lie more than 6 points from both the top and
        // the bottom, which keeps them off the panel edges.
        if (margin < y && y < height() - margin) {
            if (scale_.captionMode == 0) {
                const int w = TextWidth(c, tick.text);
                // Right-aligned to end half a zero's width left of the tick, and vertically
                // centred on it.
                graph_->Texts().Draw(c, x - t - zeroWidth / 2 - w, y - TextHeight(c, tick.text) / 2, tick.text);
            }
            if (tick.text == QStringLiteral("0")) DrawZeroArrow(x - t - zeroWidth, y - penWidth_ / 2);
        }
        // first turns false only on labelled ticks, so the caption is drawn once, at the first
        // labelled tick, and not at all if no tick is labelled.
        if (scale_.captionMode != 0 && first) {
            // The per-division caption runs upward beside the axis.
            const int mHeight = TextHeight(c, QStringLiteral("M"));
            c->save();
            QFont f(QStringLiteral("Arial"));
            // Uses a fixed 9-point font at the panel resolution, 12 pixels at 96 ppi, rather than
            // the panel font.
            f.setPixelSize(qMax(1, resolution_ * 9 / 72));
            c->setFont(f);
            c->translate(x - t - mHeight, length);
            // Turned −90 degrees at (x − t − mHeight, length), so text starting there runs upward.
            c->rotate(-90);
            c->drawText(0, c->fontMetrics().ascent(), scale_.PerDivisionText(15));
            c->restore();
        }
        first = false;
    }

    if (!graph_->PrintMode() && scale_.windowStart != scale_.windowEnd && scale_.captionMode == 0) {
        const int xx = x - static_cast<int>(c->pen().widthF());
        const int64_t origin = RoundHalfEven(length * scale_.zeroPosition);
        const int64_t u = std::max<int64_t>(1, RoundHalfEven(scale_.unitsPerPixel));
        for (int32_t v : {scale_.windowStart, scale_.windowEnd}) {
            const int64_t p = v / u + origin;
            if (p < 0 || p > length) continue;
            int y = start + static_cast<int>(p);
            if (scale_.inverted) y = height() - y;
            const QPoint caret[3] = {{xx - 3, y - 3}, {xx, y}, {xx - 3, y + 3}};
            c->drawPolyline(caret, 3);
            c->drawLine(xx, y, t, y);
        }
    }
}

// Draws a plus sign 10 points on one side of the zero tick and a filled arrow 6 points on the
// other, pointing away from it: downward when the axis is not inverted, upward when it is. Both
// sit 9 points left of x.
void TYAxis::DrawZeroArrow(int x, int y) {
    QPainter* c = canvas_;
    c->save();
    x -= Pt(9);
    const bool up = scale_.inverted;

    const QPoint centre(x, up ? y + Pt(10) : y - Pt(10));
    const int a = Pt(4);
    const QPoint plus[7] = {centre + QPoint(a, 0),  centre + QPoint(-a, 0), centre,
                            centre + QPoint(0, -a), centre + QPoint(0, a),  centre,
                            centre + QPoint(a, 0)};
    c->setPen(QPen(axisColor_, 2));
    c->drawPolyline(plus, 7);

    static const int kArrow[7][2] = {{2, 4}, {2, 0}, {4, 0}, {0, -4}, {-4, 0}, {-2, 0}, {-2, 4}};
    const QPoint base(x, up ? y - Pt(6) : y + Pt(6));
    QPoint arrow[7];
    for (int k = 0; k < 7; ++k) {
        const int py = up ? kArrow[k][1] : -kArrow[k][1];
        arrow[k] = base + QPoint(Pt(kArrow[k][0]), Pt(py));
    }
    c->setPen(QPen(color_, 1));
    c->setBrush(axisColor_);
    c->drawPolygon(arrow, 7);
    c->restore();
}
