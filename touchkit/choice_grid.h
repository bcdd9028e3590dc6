#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QPainter;

// Drawing state of a grid cell.
enum TGridDrawFlag : int { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

// The pop-up grid of large cells in which a value field offers its choices.
// It opens as a pop-up window beside the field and holds the mouse while it
// is open: a press, a move over the cells and a release over a cell report
// that cell; a release outside the grid reports nothing and only closes it.
class TGrid : public QWidget {
    Q_OBJECT
public:
    explicit TGrid(QWidget* owner);
    ~TGrid() override;

    // (column, row) of a released cell.
    std::function<void(int column, int row)> OnCellClick;
    // (painter, column, state, inner rectangle, row) of every painted cell.
    std::function<void(QPainter& painter, int column, TGridDrawState state, const QRect& rect, int row)> OnDrawCell;
    // Released outside the grid.
    std::function<void()> OnCancel;
    // After every paint of the grid.
    std::function<void()> OnPainted;
    // Keys pressed while the grid is open.
    std::function<void(QKeyEvent* event)> OnKey;

    QColor CellColor;
    QColor SelectedColor;
    int ColCount = 1;
    int RowCount = 1;
    int CellWidth = 32;
    int CellHeight = 16;
    bool Look3D = true;
    // Cells are drawn in the button-face colour while this is false.
    bool FieldEnabled = true;

    bool Tracking() const { return FTracking; }
    QPoint PressedCell() const { return FPressed; }
    // The cell under a point of the grid, or (-1, -1).
    QPoint CellAt(const QPoint& point) const;
    QRect CellRect(int column, int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetPressed(const QPoint& cell);

    QPoint FPressed{-1, -1};
    bool FTracking = false;
};
