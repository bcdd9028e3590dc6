/*
 * Holds a grid of text rows, each paired with a parallel vector of owned cell attributes copied
 * from Defaults when a cell is created. Rows are owned through unique_ptr, so sorting moves the
 * pointers and attributes travel with their texts. SetCell grows the grid on demand. AppendRows
 * and InsertRows copy texts only, so their new cells take Defaults. Sort orders rows by per-mode
 * key columns, and WriteText emits every row as quoted, separated fields, in the code page or in
 * UTF-8.
 */
#include "core/cells.h"

#include "core/conversions.h"
#include "core/tamrix_error.h"
#include "core/text_stream.h"
#include "core/win1252.h"

#include <algorithm>

namespace {

// Key columns of each sort mode, in the order they are compared.
constexpr int kSortKeys[6][4] = {
    {0, 1, 2, 3}, {1, 0, 2, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {2, 0, 1, 3}, {3, 0, 1, 2},
};

// Modes 3 and 4 reorder the dotted parts before comparing; the other modes compare the text as it
// is. For example, "2.5.10" becomes "2.10.5" in mode 3 and "2.10" in mode 4.
QString SortKey(const QString& text, int mode) {
    if (mode != 3 && mode != 4) return text;
    // step.channel.result: mode 3 orders by step, result, channel; mode 4 by
    // step and result.
    const QChar point = QLatin1Char('.');
    const QString p0 = ExtractFieldText(text, point, 0);
    const QString p1 = ExtractFieldText(text, point, 1);
    const QString p2 = ExtractFieldText(text, point, 2);
    if (mode == 4) return p0 + point + p2;
    return p0 + point + p2 + point + p1;
}

}  // namespace

// New cells copy Defaults at creation time, so changing Defaults later affects only cells made
// afterwards.
TCELLS::TCELLS() {
    Defaults.FontName = QStringLiteral("arial");
    Defaults.Alignment = 37;
    Defaults.FontSize = 10;
    Defaults.Background = 0x00FFFFFF;
    Defaults.Color = 0;
    Defaults.Style = 0;
}

TCELLS::~TCELLS() { Clear(); }

void TCELLS::Clear() { rows_.clear(); }

// The width is that of row 0 alone; other rows can differ, for example after AppendCell on a
// single row.
int TCELLS::ColCount() const { return rows_.empty() ? 0 : static_cast<int>(rows_[0]->texts.size()); }

QString TCELLS::GetCell(int col, int row) const {
    if (row < 0 || row >= RowCount() || col < 0) return QString();
    const Row& r = *rows_[row];
    return col < r.texts.size() ? r.texts[col] : QString();
}

QStringList TCELLS::RowTexts(int row) const {
    return row >= 0 && row < RowCount() ? rows_[row]->texts : QStringList();
}

TCELLATTRIBUTES* TCELLS::GetCellAttributes(int col, int row) const {
    if (row < 0 || row >= RowCount() || col < 0) return nullptr;
    const Row& r = *rows_[row];
    // The pointer stays owned by the row, and Clear or the destructor frees it.
    return col < static_cast<int>(r.attributes.size()) ? r.attributes[col].get() : nullptr;
}

// Appending a text and an attribute together keeps both per-row containers the same length.
void TCELLS::AppendCellTo(Row& row) {
    row.texts.append(QString());
    row.attributes.push_back(std::make_unique<TCELLATTRIBUTES>(Defaults));
}

void TCELLS::AppendCell(int row) {
    if (row < 0 || row >= RowCount()) return;
    AppendCellTo(*rows_[row]);
}

// A new row gets as many cells as row 0 has, so the first row added to an empty sheet has none.
void TCELLS::AddRow() {
    auto row = std::make_unique<Row>();
    const int cells = ColCount();
    for (int i = 0; i < cells; ++i) AppendCellTo(*row);
    rows_.push_back(std::move(row));
}

void TCELLS::AddColumn() {
    for (auto& row : rows_) AppendCellTo(*row);
}

void TCELLS::SetCell(int col, int row, const QString& text) {
    if (col < 0 || row < 0) return;
    while (RowCount() <= row) AddRow();
    while (ColCount() <= col) AddColumn();
    // A row shorter than row 0 (cells appended to row 0 alone) is widened
    // itself rather than written past its end.
    Row& r = *rows_[row];
    while (r.texts.size() <= col) AppendCellTo(r);
    r.texts[col] = text;
}

void TCELLS::AppendRows(const TCELLS& other) {
    // The texts are copied first so that appending a sheet to itself does not iterate over rows as
    // they are being added.
    std::vector<QStringList> texts;
    for (const auto& row : other.rows_) texts.push_back(row->texts);
    for (const QStringList& t : texts) {
        AddRow();
        const int index = RowCount() - 1;
        for (int c = 0; c < t.size(); ++c) SetCell(c, index, t[c]);
    }
}

void TCELLS::InsertRows(int index, const TCELLS& other) {
    // index may equal RowCount, which inserts at the end; any other value outside the rows throws.
    if (index < 0 || index > RowCount())
        throw ETAMRIXERROR(QStringLiteral("List index out of bounds (%1)").arg(index));
    std::vector<QStringList> texts;
    for (const auto& row : other.rows_) texts.push_back(row->texts);
    // Inserting in reverse at the same index keeps the original order: for A, B at index 1, B goes
    // in first, then A lands before it.
    for (auto t = texts.rbegin(); t != texts.rend(); ++t) {
        auto row = std::make_unique<Row>();
        // At index 0 the new row becomes row 0, which is the row ColCount measures, so it starts
        // empty. SetCell then widens it, and in doing so AddColumn also appends a cell to every
        // other row.
        const int cells = index == 0 ? 0 : ColCount();
        for (int i = 0; i < cells; ++i) AppendCellTo(*row);
        rows_.insert(rows_.begin() + index, std::move(row));
        for (int c = 0; c < t->size(); ++c) SetCell(c, index, (*t)[c]);
    }
}

int TCELLS::CompareCellRows(const QStringList& a, const QStringList& b, int mode) {
    // Modes outside 0 to 5 make every pair of rows compare equal.
    if (mode < 0 || mode > 5) return 0;
    for (int key : kSortKeys[mode]) {
        // A missing column reads as empty text, which sorts before any non-empty key because it is
        // shorter.
        const QString ka = SortKey(key < a.size() ? a[key] : QString(), mode);
        const QString kb = SortKey(key < b.size() ? b[key] : QString(), mode);
        // Shorter first, so numbers of different lengths sort by value.
        if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
        const int c = ka.compare(kb, Qt::CaseInsensitive);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

void TCELLS::Sort(int mode) {
    if (mode < 0 || mode > 5) return;
    // The stable sort keeps rows that compare equal in their current order.
    std::stable_sort(rows_.begin(), rows_.end(), [mode](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
        return CompareCellRows(a->texts, b->texts, mode) < 0;
    });
}

void TCELLS::WriteText(TTEXTSTREAM& stream) const {
    // The code page is kept only if every cell can be encoded in Windows-1252; otherwise the sheet
    // is written as UTF-8.
    const bool fits = std::all_of(rows_.begin(), rows_.end(), [](const auto& row) {
        return std::all_of(row->texts.begin(), row->texts.end(), [](const QString& text) { return FitsWin1252(text); });
    });
    // A sheet whose code page bytes would begin with those of the UTF-8
    // byte-order mark ("\u00ef\u00bb\u00bf") is taken by every reader for
    // UTF-8: it is written so, after its own mark.
    QString start;
    if (!rows_.empty()) {
        // Quoted fields from the first row are gathered only until three characters are collected,
        // which is all the byte-order-mark test needs.
        for (const QString& text : rows_.front()->texts) {
            start += QuoteField(text, stream.Separator) + stream.Separator;
            if (start.size() >= 3) break;
        }
    }
    const bool readAsUtf8 = ToWin1252(start.left(3)) == QByteArrayLiteral("\xEF\xBB\xBF");
    if (!fits || readAsUtf8) stream.UseUtf8();
    for (const auto& row : rows_) {
        for (const QString& text : row->texts) stream.WriteField(QuoteField(text, stream.Separator), false);
        stream.WriteLineEnd();
    }
}
