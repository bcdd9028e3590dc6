#pragma once

#include "touchkit/outline_model.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <functional>

// Loads the outline and file glyphs into the kit's bitmaps ("PLUS",
// "BHARD", ...). Called by the controls that use them.
void InitOutlineBitmaps();

enum TOutlineStyle {
    osText,
    osPlusMinusText,
    osPictureText,
    osPlusMinusPictureText,
    osTreeText,
    osTreePictureText
};

// Members of TTouchOutlineOptions.
enum : int {
    ooDrawTreeRoot = 0x1,
    ooDrawFocusRect = 0x2,
    oostretchbitmaps = 0x4,
    ooSelectRow = 0x8
};
using TTouchOutlineOptions = int;

// Row states given to the row painter: 1 the current row, 16 the grid has the focus.
enum : int { odSelected = 1, odFocused = 16 };

// The outline grid: one column, one visible node per row, no scroll bars.
// The rows scroll so that the current row stays in view.
class TTouchCustomOutline : public QWidget, public TOutlineModel {
    Q_OBJECT
public:
    enum TOutlineType { otStandard, otOwnerDraw };
    enum TPictureIndex { piPlus, piMinus, piOpen, piClosed, piLeaf };
    using TDrawRowEvent = std::function<void(QPainter& painter, int row, const QRect& rect, int state)>;

    explicit TTouchCustomOutline(QWidget* parent = nullptr);

    TOutlineStyle GetOutlineStyle() const { return FOutlineStyle; }
    void SetOutlineStyle(TOutlineStyle style);
    TTouchOutlineOptions GetOptions() const { return FOptions; }
    void SetOptions(TTouchOutlineOptions options);
    TOutlineType GetStyle() const { return FStyle; }
    void SetStyle(TOutlineType style);
    int GetItemHeight() const { return FItemHeight; }
    // Owner-draw: the row height itself; normal: recomputed from the font.
    void SetItemHeight(int height);
    int FontHeight() const { return FFontHeight; }
    QColor GetColor() const { return FColor; }
    void SetColor(const QColor& color);

    const QPixmap& GetPicture(TPictureIndex i) const { return FPictures[i]; }
    // Marks the picture as set by the user; a null pixmap frees it.
    void SetPicture(TPictureIndex i, const QPixmap& picture);
    uint8_t UserPictureMarks() const { return FUserMarks; }
    const QPixmap& PicturePlus() const { return FPictures[piPlus]; }
    const QPixmap& PictureMinus() const { return FPictures[piMinus]; }
    const QPixmap& PictureOpen() const { return FPictures[piOpen]; }
    const QPixmap& PictureClosed() const { return FPictures[piClosed]; }
    const QPixmap& PictureLeaf() const { return FPictures[piLeaf]; }

    int TopRow() const { return FTopRow; }
    void SetTopRow(int row);
    int VisibleRowCount() const;
    // The rectangle of a grid row in client coordinates (may lie outside).
    QRect RowRect(int row) const;
    int RowAt(int y) const;

    TDrawRowEvent OnDrawRow;

protected:
    QObject* EventSender() override { return this; }
    void Repaint() override { update(); }
    void RepaintNode(TTouchOutlineNode*) override { update(); }
    void RowChanged() override;
    void Beep() override;
    int PageRows() const override { return std::max(1, VisibleRowCount()); }

    // Paints one row; the default is the plain tree row.
    virtual void DrawRow(QPainter& painter, int row, const QRect& rect, int state);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The wheel walks the rows as the arrow keys do: a notch a row.
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FontChanged();
    void ScrollToRow();

    QPixmap FPictures[5];
    uint8_t FUserMarks = 0;
    TOutlineStyle FOutlineStyle = osTreePictureText;
    TTouchOutlineOptions FOptions = ooDrawTreeRoot | ooDrawFocusRect;
    TOutlineType FStyle = otStandard;
    int FItemHeight = 16;
    int FFontHeight = 13;
    int FTopRow = 0;
    QColor FColor = Qt::white;
    bool FPressed = false;
    int FWheelRest = 0;  // wheel turn not yet a whole notch
};
