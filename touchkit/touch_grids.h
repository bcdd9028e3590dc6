#pragma once

#include "touchkit/touch_events.h"

#include <QTableWidget>

class QPainter;

// The string grid with the touch push rule: click on press, OnPush on a
// release over it or up to ten pixels below it.
class TTouchStringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TTouchStringGrid(QWidget* parent = nullptr);

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);

    TMouseEvent OnPush;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The owner-drawn grid. OnPush fires only when the release lies in the row of
// the press and inside the grid (no slack). NoSelected hides the selection
// highlight under the owner drawing, NoFocus the focus outline.
class TTouchDrawGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TTouchDrawGrid(QWidget* parent = nullptr);

    // Draws one cell: the painter is also the grid's canvas for
    // DrawCenteredText while the handler runs.
    using TDrawCellEvent = std::function<void(QObject* Sender, int Col, int Row, const QRect& Rect, bool Selected,
                                              bool Focused)>;
    TDrawCellEvent OnDrawCell;
    TMouseEvent OnPush;

    bool GetNoSelected() const { return FNoSelected; }
    void SetNoSelected(bool value);
    bool GetNoFocus() const { return FNoFocus; }
    void SetNoFocus(bool value);

    // The text centred in the rectangle on the canvas of the cell being drawn.
    void DrawCenteredText(const QRect& rect, const QString& text);
    QPainter* Canvas() const { return FCanvas; }

    int PressCol() const { return FPressCol; }
    int PressRow() const { return FPressRow; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TTouchDrawGridDelegate;
    bool FNoSelected = false;
    bool FNoFocus = false;
    int FPressCol = -1;
    int FPressRow = -1;
    QPainter* FCanvas = nullptr;
};
