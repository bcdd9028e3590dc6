/*
 * Draws a bar of Steps segments filled up to a position out of 1000. Setters take properties by
 * index, keep the position and Steps in range and repaint. paintEvent asks Pieces for rectangles:
 * it lays segments and optional separators along the chosen axis, from the far end when inverted.
 * Pieces asks SegmentColor for each colour, which counts lit segments with LitSegments.
 */
#include "touchkit/led_gauge.h"

#include <QPainter>
#include <algorithm>

// The low byte is red and the third byte blue, so 0x0000FF is pure red.
QColor ColorFromBgr(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

TLEDGAUGE::TLEDGAUGE(QWidget* owner) : TTouchPanel(owner) {}

void TLEDGAUGE::SetIntegerProperty(int index, int value) {
    switch (index) {
    case 0: FPosition = std::clamp(value, 0, 1000); break;
    case 1:
        // Steps of zero or less are ignored, which keeps the division by Steps in Pieces away from
        // zero.
        if (value <= 0) return;
        FSteps = value;
        break;
    case 2: FSeparatorSize = std::max(value, 0); break;
    case 3: FTwoColorPosition = value; break;
    case 4: FMidColorPosition = value; break;
    default: return;
    }
    update();
}

int TLEDGAUGE::GetIntegerProperty(int index) const {
    switch (index) {
    case 0: return FPosition;
    case 1: return FSteps;
    case 2: return FSeparatorSize;
    case 3: return FTwoColorPosition;
    case 4: return FMidColorPosition;
    default: return 0;
    }
}

void TLEDGAUGE::SetColorProperty(int index, uint32_t value) {
    switch (index) {
    case 0: FFromColor = value; break;
    case 1: FToColor = value; break;
    case 2: FSeparatorColor = value; break;
    case 3: FMidColor = value; break;
    default: return;
    }
    update();
}

uint32_t TLEDGAUGE::GetColorProperty(int index) const {
    switch (index) {
    case 0: return FFromColor;
    case 1: return FToColor;
    case 2: return FSeparatorColor;
    case 3: return FMidColor;
    default: return 0;
    }
}

void TLEDGAUGE::SetBooleanProperty(int index, bool value) {
    switch (index) {
    case 0: FSeparators = value; break;
    case 1: FHorizontal = value; break;
    case 2: FInverted = value; break;
    case 3: FTwoColorMode = value; break;
    default: return;
    }
    update();
}

bool TLEDGAUGE::GetBooleanProperty(int index) const {
    switch (index) {
    case 0: return FSeparators;
    case 1: return FHorizontal;
    case 2: return FInverted;
    case 3: return FTwoColorMode;
    default: return false;
    }
}

// Integer division rounds down: position 550 with 10 steps lights 5 segments.
int TLEDGAUGE::LitSegments() const { return FPosition * FSteps / 1000; }

QColor TLEDGAUGE::SegmentColor(int i) const {
    // Unlit segments take the panel's own colour.
    if (i >= LitSegments()) return GetColor();
    if (FFromColor == FToColor) return ColorFromBgr(FFromColor);
    // Here the position, not the segment index, picks one colour for every lit segment: up to
    // MidColorPosition FromColor, below TwoColorPosition MidColor, otherwise ToColor.
    if (FTwoColorMode) {
        if (FPosition <= FMidColorPosition) return ColorFromBgr(FFromColor);
        if (FPosition < FTwoColorPosition) return ColorFromBgr(FMidColor);
        return ColorFromBgr(FToColor);
    }
    // A single segment is the first one: its colour is FromColor (the blend
    // would divide by Steps - 1 = 0).
    if (FSteps <= 1) return ColorFromBgr(FFromColor);
    // Segment 0 gives FromColor exactly, since both scaled terms are 0 when k is 0.
    const uint32_t n = static_cast<uint32_t>(FSteps - 1);
    const uint32_t k = static_cast<uint32_t>(i);
    const uint32_t blend = (((FToColor / n) * k) & FToColor) + FFromColor - (((FFromColor / n) * k) & FFromColor);
    return ColorFromBgr(blend);
}

QList<TLEDGAUGE::TPiece> TLEDGAUGE::Pieces() const {
    QList<TPiece> pieces;
    // A two-pixel border is left free on every side, so a 100-pixel length gives 96.
    const QRect work = rect().adjusted(2, 2, -2, -2);
    // Along the axis from s to e (exclusive), across from a to b (exclusive).
    const int s = FHorizontal ? work.left() : work.top();
    const int e = FHorizontal ? work.left() + work.width() : work.top() + work.height();
    const int a = FHorizontal ? work.top() : work.left();
    const int b = FHorizontal ? work.top() + work.height() : work.left() + work.width();
    const int length = e - s;
    if (length <= 0 || b <= a) return pieces;
    // Worked in 64 bits so products of Steps and sizes cannot overflow int.
    const int64_t steps = FSteps;
    const int64_t sep = FSeparatorSize;
    int64_t g = (length - (steps - 1) * sep) / steps;
    // The segment length is rounded up so the segments reach the far end: with length 96, 10 steps
    // and separator 1, g goes from 8 to 9, the last segment starts at 90 and add clips it to 96.
    if ((g + sep) * steps - sep < length) ++g;
    auto add = [&](int64_t from, int64_t to, const QColor& color, bool separator) {
        from = std::max<int64_t>(from, s);
        to = std::min<int64_t>(to, e);
        // add clips each piece to the work area and drops any that end up empty.
        if (to <= from) return;
        TPiece piece;
        piece.Rect = FHorizontal ? QRect(int(from), a, int(to - from), b - a) : QRect(a, int(from), b - a, int(to - from));
        piece.Color = color;
        piece.Separator = separator;
        pieces.append(piece);
    };
    for (int64_t i = 0; i < steps; ++i) {
        const int64_t offset = (g + sep) * i;
        if (offset >= length) break;  // nothing more fits
        const QColor color = SegmentColor(int(i));
        // No separator follows the last segment.
        const bool last = i == steps - 1;
        if (!FInverted) {
            add(s + offset, s + offset + g, color, false);
            if (FSeparators && !last) add(s + offset + g, s + offset + g + sep, ColorFromBgr(FSeparatorColor), true);
        } else {
            // Counting from the far end makes the lit segments grow from the bottom or the right.
            add(e - offset - g, e - offset, color, false);
            if (FSeparators && !last) add(e - offset - g - sep, e - offset - g, ColorFromBgr(FSeparatorColor), true);
        }
    }
    return pieces;
}

void TLEDGAUGE::paintEvent(QPaintEvent* event) {
    TTouchPanel::paintEvent(event);
    QPainter p(this);
    for (const TPiece& piece : Pieces()) p.fillRect(piece.Rect, piece.Color);
}
