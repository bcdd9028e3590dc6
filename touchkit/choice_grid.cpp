/*
 * A pop-up grid of ColCount x RowCount cells of a fixed size, each with shadow edges, light edges
 * when 3D, and an optional per-cell drawing callback. A press starts tracking, and presses and
 * moves over cells make that cell the pressed one, drawn in SelectedColor. A release clears it and
 * reports either the cell under the pointer or, outside the widget, a cancel. FPressed at (-1, -1)
 * means no pressed cell.
 */
#include "touchkit/choice_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// The pop-up flag makes Qt send mouse events to this window while it is open, so a release outside
// it can be seen.
TGrid::TGrid(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint) {
    CellColor = QApplication::palette().color(QPalette::Base);
    SelectedColor = QApplication::palette().color(QPalette::Highlight);
    // paintEvent fills its whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    hide();
}

TGrid::~TGrid() {
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

QRect TGrid::CellRect(int column, int row) const {
    // Cells tile with no gap after the one-pixel frame: with CellWidth 32, column 2 starts at x
    // 65.
    return QRect(1 + column * CellWidth, 1 + row * CellHeight, CellWidth, CellHeight);
}

QPoint TGrid::CellAt(const QPoint& point) const {
    // A non-positive cell size would divide by zero and is refused like a negative point.
    // Otherwise, x 70 with CellWidth 32 gives column 2.
    if (CellWidth <= 0 || CellHeight <= 0 || point.x() < 0 || point.y() < 0) return QPoint(-1, -1);
    const int column = point.x() / CellWidth;
    const int row = point.y() / CellHeight;
    if (column >= ColCount || row >= RowCount) return QPoint(-1, -1);
    return QPoint(column, row);
}

void TGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = QApplication::palette();
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor light = pal.color(QPalette::Light);
    p.fillRect(rect(), pal.color(QPalette::Button));
    for (int row = 0; row < RowCount; ++row) {
        for (int column = 0; column < ColCount; ++column) {
            const QRect cell = CellRect(column, row);
            const bool pressed = FPressed == QPoint(column, row);
            // Inner rectangle: left + 2, top + 1 up to right - 1, bottom - 1.
            const QRect inner(cell.left() + 2, cell.top() + 1, CellWidth - 3, CellHeight - 2);
            QColor fill = pressed ? SelectedColor : CellColor;
            // In a disabled field every cell, the pressed one included, takes the button colour.
            if (!FieldEnabled) fill = pal.color(QPalette::Button);
            p.fillRect(inner, fill);
            // r and b are the cell's last pixel column and row. The shadow always goes on the
            // bottom and right edges; the light goes on the top and left only in 3D.
            const int r = cell.left() + CellWidth - 1;
            const int b = cell.top() + CellHeight - 1;
            p.setPen(shadow);
            p.drawLine(cell.left(), b, r, b);
            p.drawLine(r, cell.top(), r, b);
            if (Look3D) {
                p.setPen(light);
                p.drawLine(cell.left(), cell.top(), r - 1, cell.top());
                p.drawLine(cell.left(), cell.top(), cell.left(), b - 1);
            }
            if (OnDrawCell) {
                p.save();
                // The pressed cell gets gdFocused, the others 0. The callback's painter changes
                // are undone before the next cell.
                OnDrawCell(p, column, pressed ? gdFocused : 0, inner, row);
                p.restore();
            }
        }
    }
    if (Look3D) {
        p.setPen(light);
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(shadow);
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    // Queued, so OnPainted runs after the paint event has returned. It is checked again then,
    // because it may have been cleared meanwhile.
    if (OnPainted) QMetaObject::invokeMethod(this, [this]() { if (OnPainted) OnPainted(); }, Qt::QueuedConnection);
}

void TGrid::SetPressed(const QPoint& cell) {
    if (cell == FPressed) return;
    FPressed = cell;
    update();
}

void TGrid::mousePressEvent(QMouseEvent* event) {
    FTracking = true;
    // A press off the cells still starts tracking but leaves the pressed cell as it was.
    const QPoint cell = CellAt(event->position().toPoint());
    if (cell.x() >= 0) SetPressed(cell);
}

void TGrid::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only after a press; moving off the cells keeps the last pressed cell.
    if (!FTracking) return;
    const QPoint cell = CellAt(event->position().toPoint());
    if (cell.x() >= 0) SetPressed(cell);
}

void TGrid::mouseReleaseEvent(QMouseEvent* event) {
    FTracking = false;
    SetPressed(QPoint(-1, -1));
    const QPoint pos = event->position().toPoint();
    // The bounds include width() and height() themselves. Outside them the release cancels; inside
    // but on no cell (the frame, say), OnCellClick gets (-1, -1).
    if (pos.x() < 0 || pos.x() > width() || pos.y() < 0 || pos.y() > height()) {
        if (OnCancel) OnCancel();
        return;
    }
    const QPoint cell = CellAt(pos);
    if (OnCellClick) OnCellClick(cell.x(), cell.y());
}

void TGrid::keyPressEvent(QKeyEvent* event) {
    // Keys are only forwarded; without OnKey they are dropped.
    if (OnKey) OnKey(event);
}
