#pragma once

#include "core/cells.h"

#include <QTableView>
#include <cstdint>
#include <functional>

class QLabel;
class QPainter;
class TCellTableModel;

// The result table beside the waveform graph: a thin view over the TCELLS
// table it owns. Row 0 is the header row (fixed while the grid has more than
// one row), drawn bold and centred; the other cells are drawn left-aligned
// and centred vertically. The owner fills the cells and sets the column
// count; the grid mirrors the table's row count.
class TCELLTable : public QTableView {
    Q_OBJECT
public:
    explicit TCELLTable(QWidget* owner = nullptr);
    ~TCELLTable() override;

    TCELLS& Cells() { return FCells; }
    const TCELLS& Cells() const { return FCells; }

    // Sets the bounds; every column then gets (width - column count) div
    // column count pixels.
    void SetBounds(const QRect& rect);
    // The grid colour (0x00BBGGRR); text turns white on black, black otherwise.
    void SetColor(uint32_t color);
    uint32_t Color() const { return FColor; }
    QColor FontColor() const;

    // The table's operations, then the row count = the table's rows (2 when
    // the table is empty).
    void Clear();
    void AppendRows(const TCELLS& other);
    void InsertRows(int index, const TCELLS& other);
    // Sorts the table by a sort mode; the row count stays.
    void Sort(int mode);
    // Empty outside the table.
    QString GetCell(int column, int row) const { return FCells.GetCell(column, row); }

    int RowCount() const { return FRowCount; }
    void SetRowCount(int rows);
    int ColCount() const { return FColCount; }
    void SetColCount(int columns);
    // Rows 0 .. FixedRows - 1 stay fixed above the others (1, or 0 for a
    // single row).
    int FixedRows() const { return FRowCount > 1 ? 1 : 0; }

    // When assigned it draws every cell instead of the built-in drawing.
    using TDrawCellEvent =
        std::function<void(QObject* Sender, int Col, int Row, const QRect& Rect, bool Selected, bool Fixed)>;
    TDrawCellEvent OnDrawCell;

    // Draws one cell of the table (row counted in the table, 0 the header).
    void DrawCell(QPainter& painter, int column, int row, const QRect& rect, bool selected, bool fixed) const;

    // A note in words under the rows, at the bottom of the grid (none when
    // empty): what the cells cannot say, such as why limits are missing.
    void SetNote(const QString& note);
    QString Note() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceNote();
    void SyncRowCount();
    void ApplyColumnWidths();

    TCELLS FCells;
    uint32_t FColor = 0x808080;
    int FRowCount = 2;
    int FColCount = 5;
    TCellTableModel* FModel = nullptr;
    QLabel* FNote = nullptr;
};
