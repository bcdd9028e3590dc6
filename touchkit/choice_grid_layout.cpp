/*
 * Decides where a pop-up grid of n field-sized cells fits around a field, gives its desktop
 * rectangle, and maps a cell to an item number counted from the corner nearest the field. The
 * orientation chosen by the layout drives both the placement and the numbering, so the three
 * functions must agree on what 0 to 3 mean.
 */
#include "touchkit/choice_grid_layout.h"

#include <algorithm>

namespace {
// A zero divisor gives 0, so a zero cell size yields no columns or rows and every orientation
// fails to fit.
int Div(int a, int b) { return b == 0 ? 0 : a / b; }
// A single column is refused even when it would hold all n cells.
bool Fits(int columns, int rows, int n) { return !(columns * rows < n || columns == 1); }
}  // namespace

TChoiceGridLayout ChooseChoiceGridLayout(int n, int W, int H, int X, int Y, int cw, int ch, int maxColumns) {
    TChoiceGridLayout layout;
    const auto limited = [maxColumns](int columns) { return maxColumns > 0 ? std::min(columns, maxColumns) : columns; };
    // Columns to the right of X, each cell taking 2 extra pixels: W 1024, X 600, cw 80 give
    // (1024-602)/82 = 5.
    int columns = limited(Div(W - X - 2, cw + 2));
    // Rows below the field: H 768, Y 500, ch 40 give (768-500-40-2)/42 = 5, so 5x5 = 25 cells fit
    // for n up to 25.
    int rows = Div(H - Y - ch - 2, ch + 2);
    int orientation = -1;
    if (Fits(columns, rows, n)) orientation = 0;
    // Rows are counted only where they lie wholly on the desktop: below the
    // field's bottom edge, or above its top edge.
    const int rowsAbove = Div(Y - 2, ch + 2);
    const int rowsBelow = rows;
    if (orientation < 0) {
        rows = rowsAbove;
        if (Fits(columns, rows, n)) orientation = 1;
    }
    if (orientation < 0) {
        // Columns leftwards from the field's right edge X + cw.
        columns = limited(Div(X + cw - 2, cw + 2));
        rows = rowsBelow;
        if (Fits(columns, rows, n)) orientation = 3;
    }
    if (orientation < 0) {
        rows = rowsAbove;
        if (Fits(columns, rows, n)) orientation = 2;
    }
    if (orientation < 0) {
        // When nothing fits, the grid opens below and to the right, with the right-hand column
        // count recomputed.
        orientation = 0;
        columns = limited(Div(W - X - 2, cw + 2));
    }
    columns = std::max(columns, 1);
    if (columns < n) {
        // Ceiling division: n 7 over 3 columns gives 3 rows, whatever room was measured. With n no
        // larger than the column count, the grid is one row of n cells (at least 1).
        rows = n / columns + (n % columns != 0 ? 1 : 0);
    } else {
        columns = std::max(n, 1);
        rows = 1;
    }
    layout.Orientation = orientation;
    layout.Columns = columns;
    layout.Rows = rows;
    return layout;
}

QRect ChoiceGridBounds(const TChoiceGridLayout& layout, int x, int y, int fieldWidth, int fieldHeight, int cw,
                       int ch) {
    const int width = layout.Columns * cw + 2;
    const int height = layout.Rows * ch + 2;
    int left = x;
    int top = y + fieldHeight;
    switch (layout.Orientation) {
    // Above the field: the grid ends at y, the field's top edge.
    case 1: top = y - layout.Rows * ch - 2; break;
    case 2:
        // The left orientations line up the grid's right side with the field's right side.
        left = x + fieldWidth - layout.Columns * cw;
        top = y - layout.Rows * ch - 2;
        break;
    case 3: left = x + fieldWidth - layout.Columns * cw; break;
    default: break;
    }
    return QRect(left, top, width, height);
}

int ChoiceGridCellIndex(const TChoiceGridLayout& layout, int column, int row) {
    // Rows flip for the above orientations and columns flip for the left ones. Example:
    // orientation 2, 3 columns x 2 rows, cell (0,0) becomes row 1, column 2, item 5.
    if (layout.Orientation == 1 || layout.Orientation == 2) row = layout.Rows - row - 1;
    if (layout.Orientation == 2 || layout.Orientation == 3) column = layout.Columns - column - 1;
    return row * layout.Columns + column;
}
