/*
 * Paints each row of an owner-drawn outline and reports row-count changes, selection changes and
 * presses on a row's right-hand editor area to the owner through its callbacks. Before each row is
 * drawn, OnDataToNode lets the owner fill that node's data. DrawRow then draws, left to right, a
 * picture indented by level, the bold or plain name with any units, and an editor area whose look
 * follows the node's code kind. RowChanged compares the row count and the current node with cached
 * values, so each callback fires only on a real change. mouseReleaseEvent reuses EditorRect, so
 * hit-testing matches what was painted.
 */
#include "shell/config_outline.h"

#include "touchkit/outline_code_record.h"

#include <QMouseEvent>
#include <QPainter>

TConfigOutline::TConfigOutline(QWidget* parent) : TTouchCustomOutline(parent) {
    SetStyle(otOwnerDraw);
    SetItemHeight(30);
    SetOptions(ooDrawTreeRoot | ooSelectRow);
}

QRect TConfigOutline::EditorRect(const QRect& row) const {
    // The editor takes two fifths of the row but never less than 90 px, inset by 1 px on each
    // side: a 400 px row gives 160, a 200 px row gives 80, which is raised to 90.
    const int width = std::max(90, row.width() * 2 / 5);
    return QRect(row.right() - width + 1, row.top() + 1, width - 2, row.height() - 2);
}

void TConfigOutline::RowChanged() {
    TTouchCustomOutline::RowChanged();
    // FLastRowCount starts at -1, so the first call always reports the count, even when it is 0.
    if (RowCount() != FLastRowCount) {
        FLastRowCount = RowCount();
        if (OnRowCountChange) OnRowCountChange();
    }
    // With no rows nothing is reported and FLastSelected is kept, so if the same node later
    // becomes current again it is not reported a second time.
    TTouchOutlineNode* node = RowCount() > 0 ? VisibleNode(Row()) : nullptr;
    if (node && node != FLastSelected) {
        FLastSelected = node;
        if (OnSelectItemChange) OnSelectItemChange(node);
    }
}

void TConfigOutline::DrawRow(QPainter& painter, int row, const QRect& rect, int state) {
    TTouchOutlineNode* node = VisibleNode(row);
    // This runs before Data() is read, so the owner can attach or refresh the node's code just in
    // time for painting.
    if (OnDataToNode) OnDataToNode(node);
    TOutlineCode* code = node->Data();
    const bool selected = state & odSelected;
    painter.fillRect(rect, selected ? palette().color(QPalette::Highlight) : GetColor());
    const QColor textColor = selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText);
    painter.setPen(textColor);
    // Indentation is 20 px per level below level 1: a level 1 node starts at left + 4, a level 3
    // node at left + 44.
    int x = rect.left() + 4 + (node->Level() - 1) * 20;
    const QPixmap* picture = &PictureLeaf();
    // A picture set on the code takes priority over the open, closed and leaf pictures.
    if (code && !code->RowPicture().isNull()) {
        picture = &code->RowPicture();
    } else if (node->HasItems()) {
        picture = node->Expanded() ? &PictureOpen() : &PictureClosed();
    }
    painter.drawPixmap(x, rect.top() + (rect.height() - picture->height()) / 2, *picture);
    x += picture->width() + 5;
    QFont font = painter.font();
    font.setBold(node->HasItems());
    painter.setFont(font);
    QString label = node->Text();
    // Units come from GetString(-2); "Gain" with units "uV" is drawn as "Gain (uV)".
    const QString units = code ? code->GetString(-2) : QString();
    if (!units.isEmpty()) label += QStringLiteral(" (") + units + QLatin1Char(')');
    const QRect editor = EditorRect(rect);
    // The name is clipped 4 px short of the editor area so it never runs under the value.
    painter.drawText(QRect(x, rect.top(), editor.left() - x - 4, rect.height()),
                     Qt::AlignVCenter | Qt::TextSingleLine, label);
    if (!code) return;
    font.setBold(false);
    painter.setFont(font);
    switch (code->GetKind()) {
    case okValueField:
    case okToggle: {
        // Value fields and toggles are drawn the same way: a Base background when GetFlag(1) is
        // set and a Button background otherwise, with GetString(-4) centred inside.
        painter.fillRect(editor, code->GetFlag(1) ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(editor.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(editor.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine, code->GetString(-4));
        break;
    }
    case okButton: {
        painter.fillRect(editor, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(editor.adjusted(0, 0, -1, -1));
        const QPixmap& glyph = code->ButtonPicture();
        if (!glyph.isNull()) {
            // The glyph is scaled to the editor height less 6 px and placed 3 px from the top,
            // which leaves a 3 px margin above and below.
            const QPixmap small = glyph.scaledToHeight(editor.height() - 6, Qt::SmoothTransformation);
            painter.drawPixmap(editor.left() + (editor.width() - small.width()) / 2, editor.top() + 3, small);
        } else {
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(editor, Qt::AlignCenter, QStringLiteral("..."));
        }
        break;
    }
    default:
        break;
    }
}

void TConfigOutline::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The row is taken before the base handler runs; the check below then requires it to still be
    // the current row afterwards, so a release that moved the selection does not press the editor.
    const int row = RowAt(point.y());
    TTouchCustomOutline::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || row < 0 || row >= RowCount() || row != Row()) return;
    if (!EditorRect(RowRect(row)).contains(point)) return;
    TTouchOutlineNode* node = VisibleNode(row);
    // Nodes without data, or whose kind is okNone, raise nothing.
    if (node->Data() && node->Data()->GetKind() != okNone && OnControlPush) OnControlPush(node);
}

void TConfigOutline::mouseDoubleClickEvent(QMouseEvent* event) {
    TTouchCustomOutline::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick();
}
