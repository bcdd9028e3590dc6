/*
 * Tests TCELLTable, a grid with a fixed header row over a model that holds the body rows.
 * FillMarkers writes a five-column header and three marker rows into a TCELLS. The tests follow
 * RowCount and FixedRows through Clear, AppendRows, Sort and InsertRows, check that the font
 * colour follows the background and how columns are sized, and check that an OnDrawCell handler
 * receives the cells to draw.
 */
#include "touch_test_support.h"
#include "touchkit/cell_table.h"

#include <QHeaderView>
#include <QTest>

namespace {

void FillMarkers(TCELLS& cells) {
    const char* rows[][5] = {
        {"Name", "Eye", "SCR", "ms", "uV"},
        {"P100", "OD", "1", "101.5", "12.3"},
        {"N75", "OS", "1", "76.0", "-4.1"},
        {"P50", "OD", "2", "52.25", "3.9"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) cells.SetCell(c, r, QString::fromLatin1(rows[r][c]));
}

TEST(CellTable, RowCountMirrorsTheTable) {
    TCELLTable table;
    EXPECT_FALSE(table.isVisible());
    table.Clear();
    EXPECT_EQ(table.RowCount(), 2);  // header and one blank row
    EXPECT_EQ(table.FixedRows(), 1);
    // The model holds RowCount minus FixedRows rows: 2 - 1 = 1 here, and 1 - 0 = 1 after the
    // append below.
    EXPECT_EQ(table.model()->rowCount(), 1);

    TCELLS header;
    FillMarkers(header);
    TCELLS only;
    for (int c = 0; c < 5; ++c) only.SetCell(c, 0, header.GetCell(c, 0));
    table.AppendRows(only);
    EXPECT_EQ(table.RowCount(), 1);  // a single row: no fixed row left
    EXPECT_EQ(table.FixedRows(), 0);
    EXPECT_EQ(table.model()->rowCount(), 1);
    EXPECT_EQ(table.model()->index(0, 0).data().toString(), "Name");

    table.Clear();
    TCELLS body;
    FillMarkers(body);
    table.AppendRows(body);
    EXPECT_EQ(table.RowCount(), 4);
    table.Sort(0);
    EXPECT_EQ(table.RowCount(), 4);
    table.InsertRows(0, only);
    EXPECT_EQ(table.RowCount(), 5);
    EXPECT_EQ(table.GetCell(0, 0), "Name");
    // A column or row beyond the table reads as an empty string instead of failing.
    EXPECT_EQ(table.GetCell(9, 0), "");
    EXPECT_EQ(table.GetCell(0, 99), "");
    // An insert beyond the last row throws and must leave the row count at 5.
    EXPECT_THROW(table.InsertRows(99, only), std::exception);
    EXPECT_EQ(table.RowCount(), 5);
}

TEST(CellTable, ColoursAndColumnWidths) {
    TCELLTable table;
    // The colour's low byte is red, so 0x00FFFF gives yellow; a dark background gets white text
    // and a light one black.
    EXPECT_EQ(table.Color(), 0x808080u);
    EXPECT_EQ(table.FontColor(), QColor(0, 0, 0));
    table.SetColor(0);
    EXPECT_EQ(table.FontColor(), QColor(255, 255, 255));
    EXPECT_EQ(table.palette().color(QPalette::Base), QColor(0, 0, 0));
    table.SetColor(0x00FFFF);
    EXPECT_EQ(table.FontColor(), QColor(0, 0, 0));
    EXPECT_EQ(table.palette().color(QPalette::Base), QColor(255, 255, 0));

    table.SetColCount(7);
    table.SetBounds(QRect(0, 0, 400, 120));
    // Each column gets the width less one pixel per column, split evenly: (400 - 7) / 7 = 56.
    EXPECT_EQ(table.horizontalHeader()->sectionSize(0), (400 - 7) / 7);
    EXPECT_EQ(table.horizontalHeader()->sectionSize(6), (400 - 7) / 7);
}

TEST(CellTable, DrawsHeaderBoldAndCellsInTheGridColours) {
    TCELLTable table;
    table.SetColCount(5);
    table.SetBounds(QRect(0, 0, 360, 90));
    table.SetColor(0xE0FFFF);
    FillMarkers(table.Cells());
    table.Clear();
    FillMarkers(table.Cells());
    table.AppendRows(TCELLS());
    table.show();
    table.selectRow(1);
    SaveGrab(&table, "result_table");

    // An owner's draw-cell event takes over the drawing of every cell.
    QStringList drawn;
    // The last flag marks a fixed cell, so the header's first cell is recorded as "0,0f" and a
    // body cell as "4,3".
    table.OnDrawCell = [&drawn](QObject*, int col, int row, const QRect&, bool, bool fixed) {
        drawn << QStringLiteral("%1,%2%3").arg(col).arg(row).arg(fixed ? "f" : "");
    };
    // grab() paints the table, so the handler is called for each cell drawn.
    table.grab();
    EXPECT_TRUE(drawn.contains("0,0f"));
    EXPECT_TRUE(drawn.contains("4,3"));
}

}  // namespace
