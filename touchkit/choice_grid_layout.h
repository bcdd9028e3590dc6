#pragma once

#include <QRect>

// Where a value field's choice grid opens and how its cells are numbered.
// Orientations: 0 below and to the right of the field, 1 above and to the
// right, 2 above and to the left, 3 below and to the left.
struct TChoiceGridLayout {
    int Orientation = 0;
    int Columns = 1;
    int Rows = 1;
};

// n cells of the field's size (cellWidth x cellHeight) for a field whose
// client origin lies at (x, y) on a desktop of width x height pixels. Each
// orientation is tried in the order 0, 1, 3, 2 and fails when its cells are
// too few or when it has a single column; when all fail, orientation 0.
// Only rows that lie wholly on the desktop, below or above the field, count.
// A grid has at most `maxColumns` columns when that is above 0.
TChoiceGridLayout ChooseChoiceGridLayout(int n, int desktopWidth, int desktopHeight, int x, int y, int cellWidth,
                                         int cellHeight, int maxColumns = 0);

// The grid's bounds in desktop coordinates (one-pixel frame around the cells).
QRect ChoiceGridBounds(const TChoiceGridLayout& layout, int x, int y, int fieldWidth, int fieldHeight,
                       int cellWidth, int cellHeight);

// The item number of a cell, counted from the corner nearest the field.
int ChoiceGridCellIndex(const TChoiceGridLayout& layout, int column, int row);
