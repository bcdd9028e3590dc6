// Cell tables on a printed page.
#include "core/cells.h"
#include "touchkit/print_preview.h"

#include <QPainter>

#include <algorithm>

namespace {

QColor FromCellColour(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

const TCELLATTRIBUTES& AttributesOf(const TCELLS& cells, int col, int row) {
    const TCELLATTRIBUTES* a = cells.GetCellAttributes(col, row);
    return a ? *a : cells.Defaults;
}

constexpr uint32_t kLightGrey = 12632256;  // red = green = blue = 192
constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

QPoint TPrintPreview::DrawTable(const PageRect& rect, const TCELLS& cells, bool gridLines, bool underline,
                                bool severalBlocks, bool measureOnly) {
    const int rows = cells.RowCount();
    const int cols = cells.ColCount();
    if (rows < 2 || !canvas_) return QPoint(rect.right, rect.top);

    auto useFont = [&](const TCELLATTRIBUTES& a) { SetFont(a.FontName, a.FontSize, a.Style, FromCellColour(a.Color)); };
    std::vector<int32_t> widths(cols, 0);
    int32_t total = 0, tallest = 0;
    for (int c = 0; c < cols; ++c) {
        int32_t widest = 0;
        for (int r = 0; r < rows; ++r) {
            useFont(AttributesOf(cells, c, r));
            const QSize s = TextExtent(cells.GetCell(c, r));
            widest = std::max(widest, s.width());
            tallest = std::max(tallest, s.height());
        }
        widths[c] = widest + TextExtent(QStringLiteral("M")).width() / 2;
        total += widths[c];
    }
    const int32_t h = tallest + tallest / 2;

    const PageRect inner{rect.left + 50, rect.top + h / 3, rect.right - 50, rect.bottom};
    int blocks = 1;
    if (severalBlocks) blocks = std::clamp(inner.Width() / (total + 100), 1, rows - 1);
    const int perBlock = (rows - 1) / blocks;
    int remainder = (rows - 1) - perBlock * blocks;
    const int32_t g = (inner.Width() - blocks * total) / (blocks + 1);

    const QPoint result(inner.right, inner.top + h / 3 + (perBlock + (remainder > 0 ? 1 : 0) + 1) * h);
    if (measureOnly) return QPoint(total + 2, (perBlock + 2) * h + 2);

    int32_t left = inner.left + g;
    int nextRow = 1;
    for (int k = 0; k < blocks; ++k) {
        int count = perBlock;
        if (remainder > 0) {
            ++count;
            --remainder;
        }
        DrawTableBlock(PageRect{left, inner.top, left + total, inner.top + (count + 1) * h}, cells, widths, h, nextRow,
                       count, gridLines);
        nextRow += count;
        left += total + g;
    }
    if (underline) Line(rect.left, result.y(), rect.right, result.y(), Qt::black);
    return result;
}

void TPrintPreview::DrawTableBlock(const PageRect& rect, const TCELLS& cells, const std::vector<int32_t>& widths,
                                   int32_t rowHeight, int firstDataRow, int rows, bool gridLines) {
    if (!canvas_) return;
    for (int i = 0; i <= rows; ++i) {
        const int row = i == 0 ? 0 : firstDataRow + i - 1;
        const int32_t top = rect.top + i * rowHeight;
        int32_t x = rect.left;
        for (size_t c = 0; c < widths.size(); ++c) {
            const int col = static_cast<int>(c);
            const PageRect cell{x, top, x + widths[c], top + rowHeight};
            const TCELLATTRIBUTES& a = AttributesOf(cells, col, row);
            const QColor background = FromCellColour(a.Background);
            canvas_->fillRect(cell.ToQRect(), background);
            SetFont(a.FontName, a.FontSize, a.Style, FromCellColour(a.Color));
            DrawCellText(cell, col, row, a.Alignment, background, cells.GetCell(col, row));
            x += widths[c];
        }
    }
    if (!gridLines) return;
    const int32_t bottom = rect.top + (rows + 1) * rowHeight;
    int32_t x = rect.left;
    Line(x, rect.top, x, bottom, Qt::black);
    for (int32_t w : widths) {
        x += w;
        Line(x, rect.top, x, bottom, Qt::black);
    }
    for (int i = 0; i <= rows + 1; ++i) Line(rect.left, rect.top + i * rowHeight, x, rect.top + i * rowHeight, Qt::black);
}

QPoint TPrintPreview::DrawHeaderTable(const PageRect& rect, const TCELLS& cells, bool underline, bool severalBlocks,
                                      bool measureOnly) {
    TCELLS copy;
    copy.Defaults.FontName = QStringLiteral("arial");
    copy.Defaults.FontSize = 8;
    copy.Defaults.Style = 0;
    copy.Defaults.Background = kWhite;
    // The table's columns are those of its header row: cells a longer row
    // holds past them are no columns of the printed table.
    const int columns = cells.ColCount();
    for (int r = 0; r < cells.RowCount(); ++r)
        for (int c = 0; c < columns; ++c) copy.SetCell(c, r, cells.GetCell(c, r));
    for (int c = 0; c < copy.ColCount(); ++c) {
        if (TCELLATTRIBUTES* a = copy.GetCellAttributes(c, 0)) {
            a->Style = 1;
            a->Background = kLightGrey;
        }
    }
    return DrawTable(rect, copy, true, underline, severalBlocks, measureOnly);
}
