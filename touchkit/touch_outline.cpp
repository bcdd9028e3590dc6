/*
 * Paints and drives a one-column outline whose nodes and rows come from TOutlineModel. Mouse, key
 * and wheel input goes to the model's handlers, and the model calls back through RowChanged,
 * Repaint and PageRows. Row height follows the font, or is set directly in owner-draw mode.
 * FTopRow is adjusted before every paint so that the current row stays in view. EOutlineError is
 * shown as a message in input handlers and skipped silently while a row is painted.
 */
#include "touchkit/touch_outline.h"

#include "touchkit/touch_bitmaps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

static void InitFileBitmapResources() { Q_INIT_RESOURCE(touchkit); }

void InitOutlineBitmaps() {
    // The static flag loads the resources at most once, however many outlines are created.
    static bool done = false;
    if (done) return;
    done = true;
    InitFileBitmapResources();
}

TTouchCustomOutline::TTouchCustomOutline(QWidget* parent) : QWidget(parent) {
    InitOutlineBitmaps();
    static const char* const names[5] = {"PLUS", "MINUS", "OPEN", "CLOSED", "LEAF"};
    // The names follow the TPictureIndex order, so each slot gets its matching bitmap.
    for (int i = 0; i < 5; ++i) FPictures[i] = TouchBitmap(QLatin1String(names[i]));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FontChanged();
}

void TTouchCustomOutline::SetOutlineStyle(TOutlineStyle style) {
    FOutlineStyle = style;
    update();
}

void TTouchCustomOutline::SetOptions(TTouchOutlineOptions options) {
    FOptions = options;
    update();
}

void TTouchCustomOutline::SetStyle(TOutlineType style) {
    FStyle = style;
    FontChanged();
}

void TTouchCustomOutline::SetItemHeight(int height) {
    if (FStyle == otOwnerDraw) {
        FItemHeight = std::max(1, height);
        // The font height is five sixths of the row height, so 24 gives 20. The row height is at
        // least 1.
        FFontHeight = FItemHeight * 100 / 120;
        ScrollToRow();
        update();
    } else {
        FontChanged();
    }
}

void TTouchCustomOutline::SetColor(const QColor& color) {
    FColor = color;
    update();
}

void TTouchCustomOutline::FontChanged() {
    if (FStyle == otOwnerDraw) {
        // In owner-draw mode the row height stays as set, only the font height follows it, and no
        // repaint is requested.
        FFontHeight = FItemHeight * 100 / 120;
        return;
    }
    // The point size comes from pointSizeF, or is derived back from pixels for a pixel-sized font.
    // For example, 10 pt at 96 dpi gives a font height of 13 and a row height of 15.
    const qreal points = font().pointSizeF() > 0 ? font().pointSizeF() : font().pixelSize() * 72.0 / logicalDpiY();
    FFontHeight = static_cast<int>(points * logicalDpiY() / 72.0);
    FItemHeight = std::max(1, FFontHeight * 120 / 100);
    update();
}

void TTouchCustomOutline::SetPicture(TPictureIndex i, const QPixmap& picture) {
    // Bit i of FUserMarks records the picture as set by the user. Bits 0 to 4 match the five
    // picture slots.
    FUserMarks |= static_cast<uint8_t>(1u << i);
    FPictures[i] = picture;
    update();
}

// Counts whole rows only; a partly visible last row is not included.
int TTouchCustomOutline::VisibleRowCount() const { return std::max(0, height() / FItemHeight); }

QRect TTouchCustomOutline::RowRect(int row) const {
    return QRect(0, (row - FTopRow) * FItemHeight, width(), FItemHeight);
}

// The result can lie beyond RowCount, so callers check the range.
int TTouchCustomOutline::RowAt(int y) const { return y < 0 ? -1 : FTopRow + y / FItemHeight; }

void TTouchCustomOutline::SetTopRow(int row) {
    // With 30 rows and 10 visible, the top can be 0 to 20, so the last page is always full.
    row = std::clamp(row, 0, std::max(0, RowCount() - std::max(1, VisibleRowCount())));
    if (row == FTopRow) return;
    FTopRow = row;
    update();
}

void TTouchCustomOutline::ScrollToRow() {
    const int visible = std::max(1, VisibleRowCount());
    int top = FTopRow;
    if (Row() < top) top = Row();
    // With top 0, 10 visible rows and current row 15, the top moves to 6 so that row 15 is the
    // last one shown. This method does not repaint; its callers do.
    if (Row() >= top + visible) top = Row() - visible + 1;
    top = std::clamp(top, 0, std::max(0, RowCount() - visible));
    FTopRow = top;
}

void TTouchCustomOutline::RowChanged() {
    ScrollToRow();
    update();
}

void TTouchCustomOutline::Beep() { QApplication::beep(); }

void TTouchCustomOutline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), FColor);
    ScrollToRow();
    // One extra row covers the partly visible row at the bottom.
    const int last = std::min(RowCount(), FTopRow + VisibleRowCount() + 1);
    for (int row = FTopRow; row < last; ++row) {
        const QRect r = RowRect(row);
        int state = 0;
        if (row == Row()) state = hasFocus() ? odSelected | odFocused : odSelected;
        painter.save();
        painter.setClipRect(r);
        try {
            if (FStyle == otOwnerDraw && OnDrawRow)
                OnDrawRow(painter, row, r, state);
            else
                DrawRow(painter, row, r, state);
        } catch (const EOutlineError&) {
            // A row count that is stale during an update: the row stays empty.
        }
        painter.restore();
        // The focus rectangle is drawn after the row's clip has been restored, around the whole
        // row rectangle.
        if (state == (odSelected | odFocused) && (FOptions & ooDrawFocusRect)) {
            painter.save();
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            painter.drawRect(r.adjusted(0, 0, -1, -1));
            painter.restore();
        }
    }
}

void TTouchCustomOutline::DrawRow(QPainter& painter, int row, const QRect& rect, int state) {
    TTouchOutlineNode* node = VisibleNode(row);
    const bool selected = state & odSelected;
    painter.fillRect(rect, selected ? palette().color(QPalette::Highlight) : FColor);
    painter.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText));
    // Each level below the first indents the row by 20 pixels.
    int x = rect.left() + (node->Level() - 1) * 20;
    if (FOutlineStyle == osPlusMinusText || FOutlineStyle == osPlusMinusPictureText) {
        const QPixmap& pm = node->Expanded() ? FPictures[piMinus] : FPictures[piPlus];
        if (node->HasItems()) painter.drawPixmap(x, rect.top(), pm);
        // The plus/minus slot keeps its width even for leaves, so their text lines up with
        // siblings that have children.
        x += pm.width() + 5;
    }
    if (FOutlineStyle == osPictureText || FOutlineStyle == osPlusMinusPictureText ||
        FOutlineStyle == osTreePictureText) {
        const QPixmap& pm = node->HasItems() ? (node->Expanded() ? FPictures[piOpen] : FPictures[piClosed])
                                             : FPictures[piLeaf];
        painter.drawPixmap(x, rect.top() + (rect.height() - pm.height()) / 2, pm);
        x += pm.width() + 5;
    }
    painter.drawText(QRect(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::TextSingleLine,
                     node->Text());
}

void TTouchCustomOutline::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    const int row = RowAt(event->position().toPoint().y());
    // A press below the last row takes the focus but keeps the current row. PointerPressed still
    // runs.
    if (row >= 0 && row < RowCount()) SetRow(row);
    try {
        PointerPressed();
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
    }
    FPressed = true;
    update();
}

void TTouchCustomOutline::mouseReleaseEvent(QMouseEvent* event) {
    // FPressed stops a release whose press never reached this widget from counting as a click.
    if (event->button() != Qt::LeftButton || !FPressed) return;
    FPressed = false;
    try {
        // ClickRow gets the current row chosen at press time, not the row under the release.
        if (RowCount() > 0 && rect().contains(event->position().toPoint())) ClickRow(Row());
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
    }
    update();
}

void TTouchCustomOutline::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    try {
        DoubleClicked();
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
    }
}

void TTouchCustomOutline::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const QString text = event->text();
    try {
        KeyPressed(key, event->modifiers());
        // The characters *, + and - also reach CharTyped after KeyPressed has seen the key, unless
        // Ctrl is held.
        if (text.size() == 1 &&
            (text[0] == QLatin1Char('*') || text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) &&
            !(event->modifiers() & Qt::ControlModifier))
            CharTyped(text[0]);
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
    }
    update();
}

void TTouchCustomOutline::wheelEvent(QWheelEvent* event) {
    FWheelRest += event->angleDelta().y();
    // Partial turns carry over, so two deltas of 60 make one notch of 120. Division truncates
    // toward zero, so a rest of -60 waits for the next turn. Positive turns move up a row per
    // notch.
    const int notches = FWheelRest / QWheelEvent::DefaultDeltasPerStep;
    FWheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
    try {
        for (int i = 0; i < std::abs(notches); ++i)
            KeyPressed(notches > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    } catch (const EOutlineError& e) {
        ShowOutlineError(e.Message());
    }
    event->accept();
    update();
}

void TTouchCustomOutline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The height change may alter the visible row count, so the current row is scrolled back into
    // view.
    ScrollToRow();
}

void TTouchCustomOutline::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) FontChanged();
    QWidget::changeEvent(event);
}
