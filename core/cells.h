#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TTEXTSTREAM;

// Drawing attributes of one cell.
class TCELLATTRIBUTES {
public:
    QString FontName;
    int32_t FontSize = 0;   // points
    int32_t Alignment = 0;  // text-drawing bits: 1 centre, 2 right, 4 centre vertically, 32 single line
    uint8_t Style = 0;      // 1 bold, 2 italic, 4 underline, 8 strike-out
    uint32_t Color = 0;     // text colour: red in the low byte, then green, then blue
    uint32_t Background = 0;
};

// TCELLS: a table of text cells, each with its own attributes (owned by the
// table). The column count is the cell count of row 0; rows stay rectangular
// as long as row 0 is the widest row.
class TCELLS {
public:
    TCELLS();
    ~TCELLS();
    TCELLS(const TCELLS&) = delete;
    TCELLS& operator=(const TCELLS&) = delete;

    // Attributes that new cells receive a copy of: "arial", alignment 37,
    // size 10, white background, black text, plain.
    TCELLATTRIBUTES Defaults;

    void Clear();
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ColCount() const;  // cells of row 0; 0 without rows

    // Empty / null outside the table.
    QString GetCell(int col, int row) const;
    // Every text of a row, however many cells it has; empty outside the table.
    QStringList RowTexts(int row) const;
    TCELLATTRIBUTES* GetCellAttributes(int col, int row) const;

    // Negative col or row does nothing; otherwise rows and columns are added
    // until the cell exists.
    void SetCell(int col, int row, const QString& text);
    void AddRow();          // as many cells as row 0 (the first row none)
    void AddColumn();       // one cell more in every row
    void AppendCell(int row);  // one empty cell with default attributes
    // Copies of the other table's texts below the last row.
    void AppendRows(const TCELLS& other);
    // Copies of the other table's rows so that the first stands at index
    // (0 .. RowCount, else ETAMRIXERROR and nothing changes).
    void InsertRows(int index, const TCELLS& other);

    // Sorts all rows (row 0 included) by the four key columns of the mode
    // (0-5); rows with equal keys keep their order. Other modes do nothing.
    void Sort(int mode);
    // Compares two rows by the keys of the mode: <0, 0 or >0.
    static int CompareCellRows(const QStringList& a, const QStringList& b, int mode);

    // Each cell followed by the stream's separator, CR LF after each row. A
    // cell holding the separator, a double quote, CR or LF is quoted. A
    // sheet whose texts all fit Windows-1252 is written in its bytes; one
    // with any other text, or whose bytes would begin as the UTF-8
    // byte-order mark does, is written whole in UTF-8 after the mark
    // (TTEXTSTREAM::UseUtf8), the form a spreadsheet reads back.
    void WriteText(TTEXTSTREAM& stream) const;

private:
    struct Row {
        QStringList texts;
        std::vector<std::unique_ptr<TCELLATTRIBUTES>> attributes;
    };
    void AppendCellTo(Row& row);
    std::vector<std::unique_ptr<Row>> rows_;
};
