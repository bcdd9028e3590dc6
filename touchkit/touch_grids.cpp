/*
 * Two read-only table widgets for touch screens. The string grid adds column-first cell access
 * that grows the table on write, and fires OnPush under the push rule with slack. The draw grid
 * routes cell painting through a delegate that lends its painter to OnDrawCell as the canvas for
 * DrawCenteredText. It fires OnPush only when the release stays in the pressed row.
 */
#include "touchkit/touch_grids.h"

#include "core/sound_cue.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

TTouchStringGrid::TTouchStringGrid(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Arguments are column first, unlike item(). A cell with no item reads as an empty string.
QString TTouchStringGrid::Cells(int col, int row) const {
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->text() : QString();
}

void TTouchStringGrid::SetCells(int col, int row, const QString& text) {
    if (row < 0 || col < 0) return;
    // Writing past the end grows the table: SetCells(3, 5, ...) on an empty grid gives 6 rows and
    // 4 columns. Negative indices are ignored.
    if (row >= rowCount()) setRowCount(row + 1);
    if (col >= columnCount()) setColumnCount(col + 1);
    if (QTableWidgetItem* cell = item(row, col))
        cell->setText(text);
    else
        setItem(row, col, new QTableWidgetItem(text));
}

void TTouchStringGrid::mousePressEvent(QMouseEvent* event) {
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
}

void TTouchStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Everything OnPush needs is read before the base handler runs, and self is checked afterwards
    // in case the grid was deleted meanwhile.
    QPointer<TTouchStringGrid> self(this);
    // Viewport coordinates to the grid's own.
    const QPoint pos = event->position().toPoint() + viewport()->pos();
    const Qt::KeyboardModifiers shift = event->modifiers();
    const bool left = event->button() == Qt::LeftButton;
    QTableWidget::mouseReleaseEvent(event);
    if (self && left && InsidePushArea(pos.x(), pos.y(), width(), height()) && OnPush)
        OnPush(this, Qt::LeftButton, shift, pos.x(), pos.y());
}

class TTouchDrawGridDelegate : public QStyledItemDelegate {
public:
    explicit TTouchDrawGridDelegate(TTouchDrawGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        // OnDrawCell receives the original selected and focused flags even when they are stripped
        // from the style drawing below.
        const bool selected = opt.state & QStyle::State_Selected;
        const bool focused = opt.state & QStyle::State_HasFocus;
        if (grid_->FNoSelected && selected) {
            painter->fillRect(opt.rect, grid_->palette().color(QPalette::Base));
            opt.state &= ~QStyle::State_Selected;
        }
        if (grid_->FNoFocus) opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        if (grid_->OnDrawCell) {
            painter->save();
            // FCanvas is set only while the handler runs, so DrawCenteredText does nothing at any
            // other time.
            grid_->FCanvas = painter;
            grid_->OnDrawCell(grid_, index.column(), index.row(), opt.rect, selected, focused);
            grid_->FCanvas = nullptr;
            painter->restore();
        }
    }

private:
    TTouchDrawGrid* grid_;
};

TTouchDrawGrid::TTouchDrawGrid(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TTouchDrawGridDelegate(this));
}

void TTouchDrawGrid::SetNoSelected(bool value) {
    FNoSelected = value;
    viewport()->update();
}

void TTouchDrawGrid::SetNoFocus(bool value) {
    FNoFocus = value;
    viewport()->update();
}

void TTouchDrawGrid::DrawCenteredText(const QRect& rect, const QString& text) {
    if (!FCanvas) return;
    const QFontMetrics metrics = FCanvas->fontMetrics();
    const int w = metrics.horizontalAdvance(text), h = metrics.height();
    const int x = rect.left() + (rect.width() - w) / 2;
    // The vertical centre is (2*top + height - h) / 2. For top 10, height 20 and text height 12
    // this gives 14; horizontally, left 0, width 100 and text width 40 give 30.
    const int y = (rect.top() + rect.top() + rect.height() - h) / 2;
    FCanvas->drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void TTouchDrawGrid::mousePressEvent(QMouseEvent* event) {
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) PlaySoundCue(-1);
    const QPoint pos = event->position().toPoint();
    // These are viewport coordinates, as columnAt and rowAt expect. Each is -1 when the press lies
    // past the last column or row.
    FPressCol = columnAt(pos.x());
    FPressRow = rowAt(pos.y());
}

void TTouchDrawGrid::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<TTouchDrawGrid> self(this);
    const QPoint viewportPos = event->position().toPoint();
    const QPoint pos = viewportPos + viewport()->pos();
    const Qt::KeyboardModifiers shift = event->modifiers();
    const bool left = event->button() == Qt::LeftButton;
    QTableWidget::mouseReleaseEvent(event);
    if (!self || !left) return;
    const bool inside = pos.x() >= 0 && pos.x() <= width() && pos.y() >= 0 && pos.y() <= height();
    // A press and a release both below the last row give -1 twice, so they also count as the same
    // row.
    if (inside && rowAt(viewportPos.y()) == FPressRow && OnPush) OnPush(this, Qt::LeftButton, shift, pos.x(), pos.y());
}
