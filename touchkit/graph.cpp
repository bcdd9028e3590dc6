/*
 * Draws a multi-channel graph built from two x axes plus one y axis and one data area per channel,
 * all created once by SetChannels. Layout stacks the shown channels in one or two columns and then
 * calls UpdateMapping, which turns each axis scale into the pixel origin and units per pixel of
 * its data area. Paint lays out again when the layout is marked dirty and repaints only the panels
 * flagged dirty. The data areas call back into DrawChannel and AfterDraw, and AfterDraw overlays
 * the cursor. A nesting counter in SetUpdating holds painting back until the outermost level ends,
 * and PrintTo paints the same panels onto a given painter.
 */
#include "touchkit/graph.h"

#include "core/rounding.h"

#include <QPaintEvent>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

// Saturates a 64-bit result into the int32 range instead of letting it wrap.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t Nearest32(double v) {
    // NaN and magnitudes of 2147483647 or more fail the test: negative values become INT32_MIN+1
    // and everything else, NaN included, becomes INT32_MAX.
    if (!(std::fabs(v) < 2147483647.0)) return v < 0 ? INT32_MIN + 1 : INT32_MAX;
    return static_cast<int32_t>(RoundHalfEven(v));
}

}  // namespace

// The resolution starts at the widget's vertical logical DPI, and the graph stays hidden until a
// layout shows it.
TGraph::TGraph(QWidget* owner) : QWidget(owner), resolution_(logicalDpiY()), points_(kPointBufferSize) {
    hide();
}

TGraph::~TGraph() {
    // The panels are deleted here explicitly, before the QWidget base destroys its remaining
    // children.
    for (TData* d : data_) delete d;
    for (TXAxis* a : xAxes_) delete a;
    for (TYAxis* a : yAxes_) delete a;
}

// --- structure

void TGraph::SetChannels(int n, bool printMode) {
    // The channel count is fixed on the first call: SetChannels always creates both x axes, so any
    // later call returns at once.
    if (!xAxes_.empty()) return;  // the channels are given once
    n = std::clamp(n, 0, kMaxChannels);
    printMode_ = printMode;
    for (int j = 0; j < 2; ++j) {
        auto* x = new TXAxis(this, this);
        x->SetIndex(j);
        xAxes_.push_back(x);
    }
    for (int i = 0; i < n; ++i) {
        auto* y = new TYAxis(this, this);
        y->SetIndex(i);
        yAxes_.push_back(y);
        auto* d = new TData(this, this);
        d->SetIndex(i);
        data_.push_back(d);
        // New channels start disabled and are drawn only after SetChannelEnabled turns them on.
        enabled_[i] = false;
    }
}

TData* TGraph::DataArea(int i) const { return ChannelValid(i) ? data_[i] : nullptr; }
TXAxis* TGraph::XAxis(int i) const { return i >= 0 && i < static_cast<int>(xAxes_.size()) ? xAxes_[i] : nullptr; }
TYAxis* TGraph::YAxis(int i) const { return ChannelValid(i) ? yAxes_[i] : nullptr; }

bool TGraph::GetChannelEnabled(int i) const { return i >= 0 && i < kMaxChannels && enabled_[i]; }

void TGraph::SetChannelEnabled(int i, bool on) {
    if (i < 0) {
        // A negative index sets every slot up to kMaxChannels in one step.
        enabled_.fill(on);
        return;
    }
    if (i >= kMaxChannels) return;
    enabled_[i] = on;
    layoutDirty_ = true;
}

bool TGraph::ChannelShown(int i) const { return i >= 0 && i < kMaxChannels && shown_[i]; }

void TGraph::SetSelectedChannel(int i) {
    selectedChannel_ = i;
    // Only layout mode 0 depends on the selection, because there the single shown channel is the
    // selected one.
    if (layoutMode_ == 0) layoutDirty_ = true;
}

void TGraph::SetLayout(int mode) {
    if (mode == layoutMode_) return;
    layoutMode_ = mode;
    layoutDirty_ = true;
}

void TGraph::SetSeparate(int mode) {
    separate_ = mode;
    for (TXAxis* a : xAxes_) a->SetCaptionMode(mode);
    for (TYAxis* a : yAxes_) a->SetCaptionMode(mode);
}

void TGraph::SetChannelName(int i, const QString& name) {
    if (TYAxis* a = YAxis(i)) a->SetChannelName(name);
}

void TGraph::SetInverted(int i, bool on) {
    TYAxis* a = YAxis(i);
    if (!a) return;
    a->SetInverted(on);
    UpdateMapping(i);
    Paint();
}

bool TGraph::GetInverted(int i) const {
    const TYAxis* a = YAxis(i);
    return a && a->Inverted();
}

void TGraph::SetGrid(bool on) {
    if (grid_ == on) return;
    grid_ = on;
    Redraw(-1, 1);
}

QColor TGraph::GetColor(int kind) const { return kind >= 0 && kind < 4 ? colors_[kind] : QColor(); }

void TGraph::SetColor(int kind, const QColor& colour) {
    if (kind < 0 || kind > 3) return;
    if (colors_[kind] == colour) return;
    colors_[kind] = colour;
    // Each colour kind goes to its panels: the data background and data text to the data areas,
    // and the axis line and axis background to both kinds of axis.
    switch (kind) {
    case kDataBackground:
        for (TData* d : data_) d->SetColor(colour);
        break;
    case kAxisLine:
        for (TYAxis* a : yAxes_) a->SetAxisColor(colour);
        for (TXAxis* a : xAxes_) a->SetAxisColor(colour);
        break;
    case kDataText:
        for (TData* d : data_) d->SetDataTextColor(colour);
        break;
    case kAxisBackground:
        for (TYAxis* a : yAxes_) a->SetColor(colour);
        for (TXAxis* a : xAxes_) a->SetColor(colour);
        break;
    }
}

void TGraph::SetPixelsPerInch(int32_t ppi) {
    resolution_ = ppi;
    for (TXAxis* a : xAxes_) a->SetResolution(ppi);
    for (TYAxis* a : yAxes_) a->SetResolution(ppi);
    for (TData* d : data_) d->SetResolution(ppi);
}

void TGraph::SetXScale(int kind, double value) {
    for (TXAxis* a : xAxes_) a->SetValue(kind, value);
    // Both x axes share the same value, and every channel's mapping depends on x axis 0, so all
    // the mappings are rebuilt.
    for (int i = 0; i < ChannelCount(); ++i) UpdateMapping(i);
    Paint();
}

void TGraph::SetYScale(int i, int kind, double value) {
    TYAxis* a = YAxis(i);
    if (!a) return;
    a->SetValue(kind, value);
    UpdateMapping(i);
    Paint();
}

void TGraph::SetXWindow(int32_t startMs, int32_t endMs) {
    // The window is given in milliseconds and scaled by 1000 before it reaches the axes: 5 ms
    // becomes 5000, while 3,000,000 ms would overflow and saturates at INT32_MAX.
    for (TXAxis* a : xAxes_) a->SetWindow(Clamp32(int64_t{startMs} * 1000), Clamp32(int64_t{endMs} * 1000));
}

void TGraph::SetYWindow(int i, int32_t low, int32_t high) {
    if (TYAxis* a = YAxis(i)) a->SetWindow(low, high);
}

void TGraph::AssignSettings(const TGraph& other) {
    for (int j = 0; j < 2; ++j)
        if (XAxis(j) && other.XAxis(j)) XAxis(j)->Assign(*other.XAxis(j));
    for (int i = 0; i < ChannelCount(); ++i) {
        if (other.YAxis(i)) YAxis(i)->Assign(*other.YAxis(i));
        SetChannelEnabled(i, other.GetChannelEnabled(i));
        // The mapping is rebuilt right after each y axis is copied, so the data areas follow the
        // copied scales.
        UpdateMapping(i);
    }
    layoutMode_ = other.layoutMode_;
    selectedChannel_ = other.selectedChannel_;
    // The copied layout mode and selection take effect at the next Paint, which runs Layout again
    // because of this flag.
    layoutDirty_ = true;
    SetSeparate(other.separate_);
    showChannelLabels_ = other.showChannelLabels_;
    showMarkerLabels_ = other.showMarkerLabels_;
    grid_ = other.grid_;
}

// --- drawing control

void TGraph::Layout(const QRect& bounds) {
    layoutDirty_ = true;
    // Everything is hidden first, so every return below leaves the graph hidden and the layout
    // still marked dirty, and a later Paint tries again.
    SetVisibleAll(false);
    const int one = Pt(1), xh = Pt(16), yw = Pt(27), two = Pt(2);
    setGeometry(bounds);
    const int width = bounds.width(), height = bounds.height();
    if (width <= 0 || height <= 0) return;

    int n = 0;
    for (int i = 0; i < ChannelCount(); ++i) {
        // Mode 0 shows only the selected channel, and only when it is enabled; every other mode
        // shows all enabled channels.
        shown_[i] = enabled_[i] && (layoutMode_ != 0 || i == selectedChannel_);
        data_[i]->setEnabled(shown_[i]);
        yAxes_[i]->setEnabled(shown_[i]);
        if (shown_[i]) ++n;
    }
    // With nothing to show, or while updating, the flag stays set so Paint redoes the layout
    // later.
    if (n == 0 || IsUpdating()) return;
    layoutDirty_ = false;

    // Only mode 1 with at least two shown channels splits into two columns; for 5 shown channels
    // the columns hold 3 rows each.
    const int columns = layoutMode_ == 1 && n > 1 ? 2 : 1;
    const int rows = columns == 2 ? (n + 1) / 2 : n;
    twoColumns_ = columns == 2;
    const int columnWidth = width / columns;

    for (int j = 0; j < 2; ++j) {
        TXAxis* a = xAxes_[j];
        if (j < columns) {
            const int left = j * columnWidth;
            a->SetBoundsRect(QRect(QPoint(left, height - xh), QPoint(left + columnWidth - 1, height - 1)));
            a->SetExtent(yw, columnWidth - yw - Pt(6));
            a->setEnabled(true);
        } else {
            a->setEnabled(false);
        }
    }

    int k = 0, c = -1;
    int columnLeft = 0, extentStart = 0, extentLength = 0;
    double y = one, r = 0;
    for (int i = 0; i < ChannelCount(); ++i) {
        // A new column starts at the first channel and again whenever the shown count k reaches a
        // multiple of rows; the min keeps c on the last column.
        if (i == 0 || (k > 0 && k % rows == 0)) {
            c = std::min(c + 1, columns - 1);
            const TXAxis* a = xAxes_[c];
            columnLeft = a->x();
            const int h = a->y() - one;
            extentStart = a->Scale().extentStart;
            extentLength = a->Scale().extentLength;
            y = one;
            // Each row gets an equal, fractional share of the height above the x axis: with h=300
            // and 3 rows, r=100, so the tops fall at one, 100+one and 200+one.
            r = static_cast<double>(h) / rows;
        }
        // Hidden channels are skipped without advancing k, so the shown channels pack the rows
        // without gaps.
        if (!shown_[i]) continue;
        TYAxis* ya = yAxes_[i];
        const int top = Nearest32(y), bottom = Nearest32(y + r);
        xAxes_[c]->SetColumnBottom(bottom);
        ya->SetColumn(c);
        ya->SetBoundsRect(QRect(columnLeft, top, yw, bottom - top));
        ya->SetExtent(two, Nearest32(r) - two - 2);
        const int dataLeft = columnLeft + extentStart;
        const int dataTop = top + ya->Scale().extentStart;
        // The data area takes the x extent of its column and the y extent of its own axis, clamped
        // so a negative extent gives a zero size.
        data_[i]->SetBoundsRect(QRect(dataLeft, dataTop, std::max(0, extentLength),
                                      std::max(0, ya->Scale().extentLength)));
        UpdateMapping(i);
        y = (k % rows + 1) * r + one;
        ++k;
    }
    SetVisibleAll(true);
}

void TGraph::Paint() {
    if (IsUpdating()) return;
    if (layoutDirty_) Layout(geometry());
    // update only queues a repaint, so panels that are not dirty are left untouched.
    for (TXAxis* a : xAxes_)
        if (a->Dirty()) a->update();
    for (TYAxis* a : yAxes_)
        if (a->Dirty()) a->update();
    for (TData* d : data_)
        if (d->Dirty()) d->update();
}

void TGraph::Redraw(int i, int mode) {
    for (int k = 0; k < ChannelCount(); ++k) {
        // An index of -1 marks every channel.
        if (i != -1 && k != i) continue;
        data_[k]->SetRedrawMode(mode);
        data_[k]->SetDirty(true);
    }
    Paint();
}

void TGraph::SetUpdating(bool on) {
    if (on) {
        ++updateCounter_;
        return;
    }
    if (updateCounter_ > 0) {
        --updateCounter_;
        // Painting happens only when the outermost SetUpdating(false) brings the counter back to
        // zero; extra unpaired calls at zero are ignored.
        if (updateCounter_ == 0 && isVisible()) Paint();
    }
}

void TGraph::SetVisibleAll(bool on) {
    // A print graph is never a window of its own.
    if (!printMode_) setVisible(on);
    // A panel becomes visible only when it is enabled, and Layout enables just the shown channels
    // and the axes of the used columns.
    auto apply = [&](QWidget* w) { w->setVisible(on && w->isEnabledTo(this)); };
    for (TXAxis* a : xAxes_) apply(a);
    for (TYAxis* a : yAxes_) apply(a);
    for (TData* d : data_) apply(d);
}

// --- mapping

void TGraph::UpdateMapping(int i) {
    TData* d = DataArea(i);
    if (!d || xAxes_.empty()) return;
    const AxisScale& xs = xAxes_[0]->Scale();
    const AxisScale& ys = yAxes_[i]->Scale();
    // The zero position is a fraction of the area size: 0.5 on a 400-pixel-wide area puts the x
    // origin at pixel 200.
    d->SetMapping(ys.inverted, Nearest32(xs.zeroPosition * d->width()), Nearest32(xs.unitsPerPixel),
                  Nearest32(ys.zeroPosition * d->height()), Nearest32(ys.unitsPerPixel));
    d->SetDirty(true);
    d->SetRedrawMode(1);
}

QPoint TGraph::ValueToPixel(int i, QPoint value) const {
    const TData* d = DataArea(i);
    if (!d) return {};
    // Integer division truncates: value 5000 at 100 units per pixel with origin 20 gives pixel 70;
    // inversion then mirrors y within the area height.
    const int64_t px = value.x() / d->XUnitsPerPixel() + int64_t{d->XOrigin()};
    int64_t py = value.y() / d->YUnitsPerPixel() + int64_t{d->YOrigin()};
    if (d->Inverted()) py = d->height() - py;
    return {Clamp32(px), Clamp32(py)};
}

QPoint TGraph::PixelToValue(int i, QPoint pixel) const {
    const TData* d = DataArea(i);
    if (!d) return {};
    int64_t py = pixel.y();
    if (d->Inverted()) py = d->height() - py;
    const int64_t x = (pixel.x() - int64_t{d->XOrigin()}) * d->XUnitsPerPixel();
    const int64_t y = (py - d->YOrigin()) * d->YUnitsPerPixel();
    return {Clamp32(x), Clamp32(y)};
}

int32_t TGraph::OffsetToValue(int i, int32_t percent) const {
    const TData* d = DataArea(i);
    if (!d) return 0;
    // Percent is taken against half the area height: 50 percent of a 200-pixel area shifts by 50
    // pixels, times the units per pixel, and the sign flips when the area is inverted.
    const int64_t shift = int64_t{percent} * d->height() / (d->Inverted() ? -200 : 200);
    return Clamp32(shift * d->YUnitsPerPixel());
}

int32_t TGraph::PixelToOffset(int i, int32_t row) const {
    const TData* d = DataArea(i);
    if (!d) return 0;
    // Maps row 0 to -100, the bottom row to +100 and the middle to 0: with height 200, row 50
    // gives -50. The max guards a zero height.
    return Clamp32(int64_t{row} * 200 / std::max(1, d->height()) - 100);
}

int32_t TGraph::GetOffset(int i) const {
    const TData* d = DataArea(i);
    if (!d) return 0;
    return Clamp32(int64_t{d->YOrigin()} * 200 / std::max(1, d->height()) - 100);
}

int32_t TGraph::HeightFraction(int i, int32_t n) const {
    const TData* d = DataArea(i);
    if (!d) return 1;
    if (n == 0) n = 1;
    // A zero divisor is treated as 1, and a zero result is raised to 1, so the result is never 0.
    const int32_t r = Clamp32(int64_t{d->height()} * d->YUnitsPerPixel() / n);
    return r == 0 ? 1 : r;
}

bool TGraph::ScaleInRange(bool vertical, int32_t value) const {
    if (xAxes_.empty() || yAxes_.empty()) return false;
    const int extent = vertical ? height() - xAxes_[0]->height() - yAxes_[0]->y() : width() - yAxes_[0]->width();
    // True when the value is at least the free extent in the chosen direction and below INT32_MAX.
    return extent <= value && value < 2147483647;
}

QPoint TGraph::AreaCentre(int i) const {
    const TData* d = DataArea(i);
    return d ? QPoint(d->width() / 2, d->height() / 2) : QPoint();
}

QString TGraph::PointText(int i, QPoint value) const {
    if (!YAxis(i) || xAxes_.empty()) return QString();
    return xAxes_[0]->ValueText(value.x()) + QStringLiteral(",") + yAxes_[i]->ValueText(value.y());
}

// --- painting

void TGraph::DrawChannel(int i, int mode) {
    // The grid goes under the channel's own drawing and the channel label on top, in this order.
    if (grid_) DrawGrid(i);
    if (OnDrawChannel) OnDrawChannel(this, i, mode);
    if (showChannelLabels_)
        DrawLabel(i, PixelToValue(i, QPoint(0, 0)), yAxes_[i]->Scale().labelText, data_[i]->DataTextColor(), false);
}

void TGraph::DrawGrid(int i) {
    TData* d = DataArea(i);
    QPainter* c = d ? d->Canvas() : nullptr;
    if (!c || xAxes_.empty()) return;
    c->save();
    c->setPen(QPen(yAxes_[i]->AxisColor(), 1, Qt::DotLine));
    const int w = d->width(), h = d->height();
    for (const AxisTick& t : xAxes_[0]->Scale().ticks) {
        if (t.text.isEmpty()) continue;
        // Tick positions are thousandths of the area size: position 500 on a 400-pixel area draws
        // at x=200. Lines on the outer two pixels are skipped.
        const int x = static_cast<int>(int64_t{t.position} * w / 1000);
        if (1 < x && x < w - 1) c->drawLine(x, 0, x, h);
    }
    for (const AxisTick& t : yAxes_[i]->Scale().ticks) {
        if (t.text.isEmpty()) continue;
        const int y = static_cast<int>(int64_t{t.position} * h / 1000);
        if (1 < y && y < h - 1) c->drawLine(0, y, w, y);
    }
    c->restore();
}

void TGraph::AfterDraw(int i, int mode) {
    if (OnAfterDraw) OnAfterDraw(this, i, mode);
    // The cursor is drawn only for its channel, only when it is shown, and never in print mode or
    // in redraw mode 0.
    if (i == cursorChannel_ && cursorShown_ && !printMode_ && mode != 0) {
        TData* d = DataArea(i);
        QPainter* c = d ? d->Canvas() : nullptr;
        if (!c) return;
        // The cursor inverts what lies under it; the repaint has just put the
        // cached image back, so it is drawn again on top.
        c->save();
        c->setCompositionMode(QPainter::RasterOp_NotDestination);
        c->setPen(QPen(Qt::black, 1));
        const QPoint p = ValueToPixel(i, cursorPoint_);
        const QPoint r = ValueToPixel(i, cursorReference_);
        c->drawLine(0, p.y(), d->width(), p.y());
        c->drawLine(p.x(), 0, p.x(), d->height());
        // In relative mode a line also joins the reference point to the cursor.
        if (cursorRelative_) c->drawLine(r, p);
        c->restore();
    }
}

void TGraph::paintEvent(QPaintEvent*) {
    if (printMode_) return;
    // Only the gaps between the panels: the panels paint every pixel of
    // their own, so nothing flickers.
    QRegion gaps(rect());
    auto cut = [&](QWidget* w) {
        // Panels hidden inside the graph leave their area in the region, so it is filled as well.
        if (w->isVisibleTo(this)) gaps -= w->geometry();
    };
    for (TXAxis* a : xAxes_) cut(a);
    for (TYAxis* a : yAxes_) cut(a);
    for (TData* d : data_) cut(d);
    QPainter p(this);
    p.setClipRegion(gaps);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

// --- cursor

void TGraph::DrawCursor() {
    TData* d = DataArea(cursorChannel_);
    if (!d) return;
    // Only the flag is set and a repaint queued; the lines themselves are drawn in AfterDraw.
    cursorShown_ = true;
    d->update();
}

void TGraph::EraseCursor() {
    if (TData* d = DataArea(cursorChannel_)) d->update();
}

void TGraph::SetCursor(int i, QPoint point) {
    // The old cursor is erased before the channel changes, since the erase repaints the old
    // channel's area.
    HideCursor();
    cursorChannel_ = i;
    cursorPoint_ = point;
    DrawCursor();
    if (OnCursorMove) OnCursorMove();
}

void TGraph::MoveCursor(QPoint point) {
    if (!cursorShown_) return;
    EraseCursor();
    cursorPoint_ = point;
    DrawCursor();
    if (OnCursorMove) OnCursorMove();
}

void TGraph::HideCursor() {
    if (!cursorShown_) return;
    EraseCursor();
    cursorShown_ = false;
    cursorRelative_ = false;
}

void TGraph::SetCursorZero(bool on) {
    if (!cursorShown_) {
        cursorRelative_ = false;
        return;
    }
    if (on == cursorRelative_) return;
    // Turning relative mode on keeps the current point as the reference. Turning it off after the
    // cursor has moved repaints the area, so the reference line goes away.
    if (on) {
        cursorRelative_ = true;
    } else if (cursorReference_ != cursorPoint_) {
        EraseCursor();
        cursorRelative_ = false;
        DrawCursor();
    } else {
        cursorRelative_ = false;
    }
    cursorReference_ = cursorPoint_;
}

QString TGraph::CursorText(QPoint origin) const {
    const QPoint base = cursorRelative_ ? cursorReference_ : origin;
    // Example: cursor (700,30) with reference (200,10) in relative mode gives the text for
    // (500,20).
    return PointText(cursorChannel_, QPoint(cursorPoint_.x() - base.x(), cursorPoint_.y() - base.y()));
}

// --- mouse

void TGraph::DataMouse(TData* area, QPoint point, int button, int kind) {
    // Kind 0 opens a drag only with button 0 and no drag already open; kind 1 is passed on only
    // during a drag, with button 0; kind 2 with button 0 ends the drag.
    switch (kind) {
    case 0:
        if (button != 0 || mouseDown_) return;
        mouseDown_ = true;
        if (area && OnChannelMouse) OnChannelMouse(this, area->Index(), point, button, 0);
        break;
    case 1:
        if (!mouseDown_) return;
        if (OnChannelMouse) OnChannelMouse(this, area->Index(), point, 0, 1);
        break;
    case 2:
        if (button != 0 || !mouseDown_) return;
        mouseDown_ = false;
        if (OnChannelMouse) OnChannelMouse(this, area->Index(), point, button, 2);
        break;
    default: break;
    }
}

// --- printing

void TGraph::PrintTo(QPainter* canvas, int32_t ppi) {
    // The update counter is cleared before the layout and set to 1 at the end, so the graph stays
    // in the updating state until a later SetUpdating(false) brings it back to zero and paints.
    updateCounter_ = 0;
    SetPixelsPerInch(ppi);
    Layout(geometry());
    QFont f = canvas->font();
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    canvas->setFont(f);
    canvas->save();
    // The panels paint with coordinates relative to the graph, so the canvas is shifted to the
    // graph's position, and restore undoes the shift.
    canvas->translate(x(), y());
    for (TData* d : data_) {
        if (!d->isEnabledTo(this)) continue;
        // The printed colours are fixed: white backgrounds with black text and axis lines,
        // whatever the screen colours are.
        d->SetColor(Qt::white);
        d->SetDataTextColor(Qt::black);
        d->PaintTo(canvas);
    }
    auto paintAxis = [&](TAxis* a) {
        if (!a->isEnabledTo(this)) return;
        a->SetAxisColor(Qt::black);
        a->SetColor(Qt::white);
        a->PaintTo(canvas);
    };
    for (TXAxis* a : xAxes_) paintAxis(a);
    for (TYAxis* a : yAxes_) paintAxis(a);
    canvas->restore();
    updateCounter_ = 1;
}
