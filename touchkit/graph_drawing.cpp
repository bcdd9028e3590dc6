// Drawing on a channel's data area: traces, clip marks, markers, windows,
// labels, baseline marks and the input-level arrow.
#include "touchkit/graph.h"

#include "core/rounding.h"
#include "touchkit/trace_reduction.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>

void TGraph::PlotTrace(int channel, int32_t count, int32_t timeOffset, int32_t valueOffset,
                       int32_t markTime, int32_t screenOffset, const int32_t* samples,
                       const QColor& colour, bool clipMarkers, bool usePrintClip, int32_t trialScale,
                       int32_t dotted, int32_t step, int32_t clipStart, int32_t clipRange,
                       const QString& label) {
    // Nothing is drawn for a missing or disabled data area, or for one without a canvas.
    TData* d = DataArea(channel);
    if (!d || !d->isEnabledTo(this)) return;
    QPainter* c = d->Canvas();
    if (!c) return;

    int32_t left = 0, right = d->width();
    // In print mode with a print clip, the drawn span shrinks to the pixels of that range. Its
    // ends are scaled by 1000 in 64 bits and clamped to int32 before mapping, so clipStart 2 with
    // clipRange 3 maps 2000 to 5000, and the result stays within 0..width.
    if (printMode_ && usePrintClip && clipRange > 0) {
        const int64_t from = int64_t{clipStart} * 1000;
        const int64_t to = (int64_t{clipStart} + clipRange) * 1000;
        left = std::max(0, ValueToPixel(channel, QPoint(static_cast<int32_t>(std::clamp<int64_t>(from, INT32_MIN, INT32_MAX)), 0)).x());
        right = std::min(d->width(), ValueToPixel(channel, QPoint(static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX)), 0)).x());
    }
    int64_t yUnits = d->YUnitsPerPixel();
    // Scaled by the trial factor and capped at INT32_MAX so the int32 cast below cannot wrap: 40
    // units per pixel with trialScale 3 gives 120.
    if (trialScale > 1) yUnits = std::min<int64_t>(yUnits * trialScale, INT32_MAX);

    // n goes to ReduceTrace, and its value afterwards is taken as the number of points in points_,
    // also kept in lastPointCount_.
    int32_t n = count;
    lastClipFlags_ = ReduceTrace(n, points_.data(), static_cast<int32_t>(points_.size()), samples, timeOffset,
                                 step, d->XUnitsPerPixel(), d->XOrigin(), valueOffset, screenOffset,
                                 static_cast<int32_t>(yUnits), d->YOrigin(), left, right, d->height(),
                                 d->Inverted());
    lastPointCount_ = n;

    QColor penColour = colour;
    // A white pen would not show on paper, so in print mode it prints black.
    if (printMode_ && penColour == QColor(Qt::white)) penColour = Qt::black;
    // A thin solid trace into one of the graph's own images is written
    // straight into its pixels; anything else goes through the painter.
    // The image the painter really writes to (a widget's painter writes
    // into its window's backing store, at the widget's place in it).
    QPaintDevice* target = c->paintEngine() ? c->paintEngine()->paintDevice() : nullptr;
    QImage* image = target && target->devType() == QInternal::Image ? static_cast<QImage*>(target) : nullptr;
    // The direct path needs a pen no wider than one pixel, no dots, an opaque colour, a 32-bit
    // format, no antialiasing, plain source-over and at most a translation, so writing each pixel
    // as it is gives the same result without blending, scaling or dashing.
    bool direct = image && tracePenWidth_ <= 1 && dotted <= 0 && penColour.alpha() == 255 &&
                        (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
                         image->format() == QImage::Format_ARGB32_Premultiplied) &&
                        !c->testRenderHint(QPainter::Antialiasing) &&
                        c->compositionMode() == QPainter::CompositionMode_SourceOver &&
                        c->deviceTransform().type() <= QTransform::TxTranslate;
    if (direct && n > 0) {
        const QTransform& toDevice = c->deviceTransform();
        // The transform is at most a translation, so its dx and dy alone turn area coordinates
        // into image coordinates.
        const QPoint offset(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
        // Never past the area: its own rectangle, the painter's clip and the
        // part of the target the painter may touch.
        QRect clip = QRect(0, 0, d->width(), d->height()).translated(offset);
        // The painter's clip is in logical coordinates and so takes the same offset. The system
        // clip is already in device coordinates.
        if (c->hasClipping()) clip &= c->clipBoundingRect().toAlignedRect().translated(offset);
        const QRegion system = c->paintEngine()->systemClip();
        if (!system.isEmpty()) clip &= system.boundingRect();
        // A single rectangle is fully covered by its bounding box. A clip made of several
        // rectangles sends the trace to the painter path below instead.
        if ((!c->hasClipping() || c->clipRegion().rectCount() <= 1) && system.rectCount() <= 1)
            DrawTracePolyline(*image, offset, points_.data(), n, penColour.rgb(), clip);
        else
            direct = false;
    }
    if (!direct && n > 0) {
        c->save();
        QPen pen(penColour, tracePenWidth_, dotted > 0 ? Qt::DotLine : Qt::SolidLine);
        c->setPen(pen);
        c->drawPolyline(points_.data(), n);
        c->restore();
    }

    // Clip marks appear on screen only, and only when ReduceTrace reported clipping.
    if (clipMarkers && lastClipFlags_ != 0 && !printMode_) d->DrawClipMarkers(lastClipFlags_);
    if (showChannelLabels_ && separate_ > 0) DrawBaselineMark(channel, markTime, screenOffset, d->DataTextColor());
    // An empty trace has no first point to put its label beside.
    if (n > 0) DrawLabel(channel, PixelToValue(channel, QPoint(0, points_[0].y())), label, d->DataTextColor(), true);
}

void TGraph::DrawMarker(int channel, int32_t shape, int32_t screenOffset, const QColor& colour, QPoint point,
                        const QString& text) {
    TData* d = DataArea(channel);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c) return;
    // The point is in values; the screen offset is turned into a value and added to y.
    const QPoint p = ValueToPixel(channel, QPoint(point.x(), point.y() + OffsetToValue(channel, screenOffset)));
    const int x = p.x(), y = p.y();
    c->save();
    c->setPen(colour);
    c->setBrush(d->Color());
    int s = Pt(2);
    // Shapes of 8 or more use half size and keep their low three bits: 9 is a small cross. Shape 3
    // draws nothing and sets s to 0 so the label starts at the point itself.
    if (shape >= 8) {
        s = Pt(1);
        shape &= 7;
    }
    switch (shape) {
    case 0: {
        const QPoint square[5] = {{x - s, y - s}, {x + s, y - s}, {x + s, y + s}, {x - s, y + s}, {x - s, y - s}};
        c->drawPolyline(square, 5);
        break;
    }
    case 1:
        c->drawLine(x, y - 2 * s, x, y + 2 * s);
        c->drawLine(x - 2 * s, y, x + 2 * s, y);
        break;
    case 2: c->drawLine(x, y - 3 * s, x, y + 3 * s); break;
    case 3: s = 0; break;
    default: break;
    }
    if (showMarkerLabels_ && !text.isEmpty()) {
        // An opaque background in the area's colour keeps the label readable over traces. It sits
        // 2 * s right of the point, centred vertically.
        c->setBackgroundMode(Qt::OpaqueMode);
        c->setBackground(d->Color());
        texts_.Draw(c, x + 2 * s, y - TextHeight(c, text) / 2, text);
    }
    c->restore();
}

void TGraph::DrawWindow(int channel, int32_t screenOffset, QPoint point, QPoint halfExtent, bool horizontal,
                        bool vertical, const QColor& colour) {
    TData* d = DataArea(channel);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c) return;
    const QPoint centre = ValueToPixel(channel, QPoint(point.x(), point.y() + OffsetToValue(channel, screenOffset)));
    // Mapping both the half extent and the origin, then subtracting, leaves the half size in
    // pixels without the origin.
    const QPoint extent = ValueToPixel(channel, halfExtent) - ValueToPixel(channel, QPoint(0, 0));
    int dx = extent.x(), dy = extent.y();
    // An axis not asked for still gives the other pair of lines a half length of 36 points.
    if (!vertical) dy = Pt(36);
    if (!horizontal) dx = Pt(36);
    const int x = centre.x(), y = centre.y();
    c->save();
    c->setPen(QPen(colour, 1, Qt::DotLine));
    if (horizontal) {
        c->drawLine(x - dx, y - dy, x - dx, y + dy);
        c->drawLine(x + dx, y - dy, x + dx, y + dy);
    }
    if (vertical) {
        c->drawLine(x - dx, y - dy, x + dx, y - dy);
        c->drawLine(x - dx, y + dy, x + dx, y + dy);
    }
    c->restore();
}

void TGraph::DrawLabel(int channel, QPoint point, const QString& text, const QColor& colour, bool centred) {
    if (text.isEmpty()) return;
    TData* d = DataArea(channel);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c) return;
    const QPoint p = ValueToPixel(channel, point);
    c->save();
    c->setPen(colour);
    c->setFont(d->PanelFont());
    int y = p.y();
    // Centring moves the text up by half its height, so its middle sits on the point.
    if (centred) y -= TextHeight(c, text) / 2;
    texts_.Draw(c, p.x(), y, text);
    c->restore();
}

void TGraph::DrawBaselineMark(int channel, int32_t time, int32_t screenOffset, const QColor& colour) {
    TData* d = DataArea(channel);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c) return;
    // Time is negated. INT32_MIN has no int32 negation, so it maps to INT32_MAX instead.
    const int x = ValueToPixel(channel, QPoint(time == INT32_MIN ? INT32_MAX : -time, 0)).x();
    const int y = ValueToPixel(channel, QPoint(0, OffsetToValue(channel, screenOffset))).y();
    const int g = Pt(6);
    c->save();
    QPen pen = c->pen();
    pen.setColor(colour);
    c->setPen(pen);
    // A cross with its horizontal arm reaching 2g right and g left of the mark.
    c->drawLine(x + 2 * g, y, x - g, y);
    c->drawLine(x, y - g, x, y + g);
    c->restore();
}

void TGraph::DrawInputLevel(int channel, int32_t level, int32_t fullScale, bool saturated) {
    // Not drawn in print mode or for hidden channels. A saturated input shows text one text height
    // below the top, not centred, instead of an arrow.
    if (printMode_ || !ChannelShown(channel)) return;
    TData* d = DataArea(channel);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c) return;
    if (saturated) {
        DrawLabel(channel, PixelToValue(channel, QPoint(0, TextHeight(c, QStringLiteral("M")))),
                  QStringLiteral("Open/Saturated Input"), d->DataTextColor(), false);
        return;
    }
    const int h = d->height();
    const int m = h / 2;
    // The level as a share of half the height, measured from the middle: h 200, level 500 and
    // fullScale 1000 give 100 * 0.5 = 50, so the arrow is at y 50.
    float share = static_cast<float>(m) * static_cast<float>(level) / static_cast<float>(fullScale);
    // A zero full scale gives no finite share: the arrow sits at an edge.
    if (std::isnan(share)) share = 0;
    // Infinite shares are held to ±1e9 so the rounded value fits in int64, and the clamp below
    // then puts the arrow at the edge.
    share = std::clamp(share, -1e9f, 1e9f);
    int64_t e = m - RoundHalfEven(share);
    e = std::clamp<int64_t>(e, 0, std::max(0, h - 1));
    const int y = static_cast<int>(e);
    const QPoint arrow[3] = {{3, y - 3}, {0, y}, {4, y + 4}};
    c->drawPolyline(arrow, 3);
    c->drawLine(0, y, 10, y);
}
