/*
 * Shows a TCELLS table in a QTableView through three helpers: a model that offsets view rows by
 * the fixed-row count, a delegate that hands each body cell to DrawCell, and a header view that
 * draws table row 0 as the horizontal header. Row and column counts live on the widget, and every
 * change to them resets the model so the view asks for the sizes again. A word-wrapped note label
 * sits at the bottom of the viewport and is placed again on resize and on each colour change.
 * DrawCell fills the background, then either calls OnDrawCell or draws the cell text itself.
 */
#include "touchkit/cell_table.h"

#include "touchkit/led_gauge.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QPainter>
#include <QStyledItemDelegate>

// Rows of the table below the fixed header, as the view sees them.
class TCellTableModel : public QAbstractTableModel {
public:
    explicit TCellTableModel(TCELLTable* table) : QAbstractTableModel(table), table_(table) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // View row 0 is table row FixedRows(): with 5 table rows and a header, the view has 4
        // rows. A valid parent gets 0 rows, which keeps the model flat.
        return parent.isValid() ? 0 : table_->RowCount() - table_->FixedRows();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : table_->ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
        // The same offset as rowCount, so view row 0 reads table row 1 while the header is shown.
        return table_->GetCell(index.column(), index.row() + table_->FixedRows());
    }
    // A reset with nothing in between makes the view drop its cached row and column counts and
    // query them again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    TCELLTable* table_;
};

namespace {

class TCellTableDelegate : public QStyledItemDelegate {
public:
    explicit TCellTableDelegate(TCELLTable* table) : QStyledItemDelegate(table), table_(table) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        // The painter is saved and restored so that DrawCell's pen, font and clip do not carry
        // over to the next cell.
        table_->DrawCell(*painter, index.column(), index.row() + table_->FixedRows(), option.rect, selected,
                         index.row() + table_->FixedRows() < table_->FixedRows());
        painter->restore();
    }

private:
    TCELLTable* table_;
};

// The fixed header row, drawn by the table like any other cell.
class TCellTableHeader : public QHeaderView {
public:
    explicit TCellTableHeader(TCELLTable* table) : QHeaderView(Qt::Horizontal, table), table_(table) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        // The header section always shows table row 0. Its rectangle is one pixel smaller on the
        // right and bottom so the two black lines below draw the separators.
        table_->DrawCell(*painter, logicalIndex, 0, rect.adjusted(0, 0, -1, -1), false, true);
        painter->setPen(QColor(0, 0, 0));
        painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        painter->restore();
    }

private:
    TCELLTable* table_;
};

}  // namespace

// The model, delegate and header must be installed before the sizes are set. The colour and row
// count are applied last, and the widget starts hidden.
TCELLTable::TCELLTable(QWidget* owner) : QTableView(owner) {
    FModel = new TCellTableModel(this);
    setModel(FModel);
    setItemDelegate(new TCellTableDelegate(this));
    setHorizontalHeader(new TCellTableHeader(this));

    // The sans-serif hint lets Qt pick a similar font where the named family is missing; 15 pixels
    // fits the 16-pixel rows.
    QFont gridFont(QStringLiteral("arial"));
    gridFont.setStyleHint(QFont::SansSerif);
    gridFont.setPixelSize(15);
    setFont(gridFont);

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(16);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(16);
    horizontalHeader()->setHighlightSections(false);

    // Columns are sized to share the width (ApplyColumnWidths), so no horizontal scroll is
    // offered.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    SetColor(FColor);
    SyncRowCount();
    hide();
}

TCELLTable::~TCELLTable() = default;

void TCELLTable::SetNote(const QString& note) {
    // No label is made for an empty note. Once made, the label stays and PlaceNote hides it while
    // its text is empty.
    if (note.isEmpty() && !FNote) return;
    if (!FNote) {
        // As a child of the viewport, the label uses viewport coordinates and sits over the cells.
        FNote = new QLabel(viewport());
        FNote->setObjectName(QStringLiteral("Note"));
        FNote->setTextFormat(Qt::PlainText);
        FNote->setWordWrap(true);
        FNote->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        QFont small = font();
        small.setPixelSize(12);
        FNote->setFont(small);
    }
    if (FNote->text() == note) return;
    FNote->setText(note);
    PlaceNote();
}

QString TCELLTable::Note() const { return FNote ? FNote->text() : QString(); }

void TCELLTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    PlaceNote();
}

void TCELLTable::PlaceNote() {
    if (!FNote) return;
    FNote->setVisible(!FNote->text().isEmpty());
    QPalette pal = FNote->palette();
    // The note's text colour follows the grid colour, which is why SetColor calls PlaceNote.
    pal.setColor(QPalette::WindowText, FontColor());
    FNote->setPalette(pal);
    // 4-pixel margins on the left, right and bottom. The height is what the wrapped text needs,
    // capped at the viewport height. Example: a 300x200 viewport gives width 292; text needing 30
    // pixels is placed at top 200-30-4 = 166.
    const int width = std::max(viewport()->width() - 8, 1);
    const int height = std::min(FNote->heightForWidth(width), viewport()->height());
    FNote->setGeometry(4, viewport()->height() - height - 4, width, height);
}

// Only exactly 0 (black) gives white text.
QColor TCELLTable::FontColor() const { return FColor == 0 ? QColor(255, 255, 255) : QColor(0, 0, 0); }

void TCELLTable::SetColor(uint32_t color) {
    FColor = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorFromBgr(color));
    pal.setColor(QPalette::Window, ColorFromBgr(color));
    pal.setColor(QPalette::Text, FontColor());
    pal.setColor(QPalette::WindowText, FontColor());
    setPalette(pal);
    PlaceNote();
    viewport()->update();
}

void TCELLTable::ApplyColumnWidths() {
    if (FColCount <= 0) return;
    // Each column gets an equal share with one pixel per column left out: width 400 and 5 columns
    // give (400-5)/5 = 79. The default size also covers sections the view creates after a model
    // reset.
    const int w = std::max((width() - FColCount) / FColCount, 0);
    horizontalHeader()->setDefaultSectionSize(w);
    for (int c = 0; c < FColCount; ++c) horizontalHeader()->resizeSection(c, w);
}

void TCELLTable::SetBounds(const QRect& rect) {
    setGeometry(rect);
    ApplyColumnWidths();
}

void TCELLTable::SetColCount(int columns) {
    // A negative count becomes 0.
    FColCount = std::max(columns, 0);
    FModel->Reset();
    ApplyColumnWidths();
}

void TCELLTable::SetRowCount(int rows) {
    FRowCount = std::max(rows, 0);
    FModel->Reset();
    // The header shows table row 0 only while there is more than one row. With a single row, that
    // row is shown as a body row instead.
    horizontalHeader()->setVisible(FixedRows() > 0);
    viewport()->update();
}

// An empty table still shows 2 rows, a header and one body row, whose cells read empty.
void TCELLTable::SyncRowCount() { SetRowCount(FCells.RowCount() > 0 ? FCells.RowCount() : 2); }

void TCELLTable::Clear() {
    FCells.Clear();
    SyncRowCount();
}

void TCELLTable::AppendRows(const TCELLS& other) {
    FCells.AppendRows(other);
    SyncRowCount();
}

void TCELLTable::InsertRows(int index, const TCELLS& other) {
    FCells.InsertRows(index, other);
    SyncRowCount();
}

// Sorting keeps the row count, so there is no model reset; only the body and the header are
// repainted.
void TCELLTable::Sort(int mode) {
    FCells.Sort(mode);
    viewport()->update();
    horizontalHeader()->viewport()->update();
}

void TCELLTable::DrawCell(QPainter& p, int column, int row, const QRect& rect, bool selected, bool fixed) const {
    // The fixed and selected colours come from the application palette, not the grid palette set
    // by SetColor.
    const QPalette system = QApplication::palette();
    // The canvas as the grid prepares it: fixed cells in the button face,
    // selected rows in the highlight, others in the grid colour.
    QColor brush = ColorFromBgr(FColor);
    QColor pen = FontColor();
    if (fixed) {
        brush = system.color(QPalette::Button);
        pen = system.color(QPalette::ButtonText);
    } else if (selected) {
        brush = system.color(QPalette::Highlight);
        pen = system.color(QPalette::HighlightedText);
    }
    p.fillRect(rect, brush);
    p.setPen(pen);
    // The handler starts from this font, brush and pen. It gets the table and the geometry but not
    // the painter, and no built-in text is drawn after it.
    QFont f = font();
    p.setFont(f);
    if (OnDrawCell) {
        OnDrawCell(const_cast<TCELLTable*>(this), column, row, rect, selected, fixed);
        return;
    }
    const QString text = FCells.GetCell(column, row);
    if (row == 0) {
        f.setBold(true);
        p.setFont(f);
    }
    const QFontMetrics metrics(p.font());
    // Centred vertically: a 16-pixel cell and a 14-pixel font give a 1-pixel offset, and the
    // baseline goes at that top plus the ascent.
    const int top = rect.top() + (rect.height() - metrics.height()) / 2;
    int left = rect.left();
    // Text wider than the cell gives a left edge outside the cell; the clip below cuts it.
    if (row == 0) left = rect.left() + (rect.width() - metrics.horizontalAdvance(text)) / 2;
    p.setClipRect(rect);
    p.drawText(left, top + metrics.ascent(), text);
    p.setClipping(false);
}
