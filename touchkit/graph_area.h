#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;
class TGraph;

// Points (1/72 inch) to pixels at a resolution.
int32_t PointsToPixels(int32_t points, int32_t pixelsPerInch);

// Text drawn with its cell's top-left corner at (x, y), and the sizes of a
// text in the painter's font.
void TextOutTopLeft(QPainter* p, int x, int y, const QString& text);
int TextWidth(QPainter* p, const QString& text);
int TextHeight(QPainter* p, const QString& text);

// The texts a graph draws, laid out once and kept for its next paints:
// shaping a short label costs more than drawing its glyphs, and every redraw
// draws the same labels again. A laid-out line gives the same pixels as
// TextOutTopLeft, which printers and pictures still get.
class TLaidOutTexts {
public:
    TLaidOutTexts();
    ~TLaidOutTexts();
    TLaidOutTexts(const TLaidOutTexts&) = delete;
    TLaidOutTexts& operator=(const TLaidOutTexts&) = delete;

    // As TextOutTopLeft.
    void Draw(QPainter* p, int x, int y, const QString& text);

private:
    struct Text {
        QFont font;
        int dpi;
        int ascent;
        std::unique_ptr<QTextLayout> layout;
    };
    const Text& Get(QPainter* p, const QString& text);

    static constexpr std::size_t kMaxTexts = 1000;
    std::unordered_map<QString, std::vector<Text>> texts_;
};

// The base of every panel of the graph: a data area or an axis. Its canvas is
// the painter it draws on: the panel itself while painting, a printer or
// picture painter while printing.
class TArea : public QWidget {
    Q_OBJECT
public:
    TArea(TGraph* graph, QWidget* parent, int32_t penWidth);

    TGraph* Graph() const { return graph_; }
    int32_t Resolution() const { return resolution_; }
    void SetResolution(int32_t ppi) { resolution_ = ppi; }
    bool Dirty() const { return dirty_; }
    void SetDirty(bool on) { dirty_ = on; }
    int32_t Index() const { return index_; }
    void SetIndex(int32_t i) { index_ = i; }
    int32_t PenWidth() const { return penWidth_; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);

    // The painter of the current drawing, null outside one.
    virtual QPainter* Canvas() { return canvas_; }
    // The panel font at the panel's resolution.
    QFont PanelFont() const;
    void SetFontSize(int32_t points) { fontSize_ = points; }

    virtual void SetBoundsRect(const QRect& r);
    virtual void PaintArea();
    // Draws the panel onto a printer or picture canvas at the panel's place.
    void PaintTo(QPainter* canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

    TGraph* graph_;
    QPainter* canvas_ = nullptr;
    int32_t resolution_;
    bool dirty_ = false;
    int32_t index_ = 0;
    int32_t penWidth_;
    QColor color_;
    QString fontName_ = QStringLiteral("Arial");
    int32_t fontSize_ = 9;
};

// One channel's data area. On screen its traces are drawn once into an
// off-screen image (redraw mode 1) and afterwards only copied back (mode 2),
// so the cursor and overlays repaint at the cost of one copy.
class TData : public TArea {
    Q_OBJECT
public:
    TData(TGraph* graph, QWidget* parent);
    ~TData() override;

    QColor DataTextColor() const { return dataTextColor_; }
    void SetDataTextColor(const QColor& c) { dataTextColor_ = c; }
    int32_t XOrigin() const { return xOrigin_; }
    int32_t YOrigin() const { return yOrigin_; }
    int32_t XUnitsPerPixel() const { return xUnitsPerPixel_; }
    int32_t YUnitsPerPixel() const { return yUnitsPerPixel_; }
    bool Inverted() const { return inverted_; }
    int32_t RedrawMode() const { return redrawMode_; }
    void SetRedrawMode(int32_t m) { redrawMode_ = m; }
    void SetMapping(bool inverted, int32_t xOrigin, int32_t xUnits, int32_t yOrigin, int32_t yUnits);
    const QImage& Bitmap() const { return bitmap_; }

    // Outside a paint, drawing goes into the off-screen image (it stays until
    // the next full redraw) and the area is repainted.
    QPainter* Canvas() override;

    void SetBoundsRect(const QRect& r) override;
    void PaintArea() override;
    void DrawClipMarkers(int32_t flags);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void EndOutsidePainter();

    QColor dataTextColor_ = Qt::black;
    int32_t xOrigin_ = 0;
    int32_t yOrigin_ = 0;
    int32_t xUnitsPerPixel_ = 1;
    int32_t yUnitsPerPixel_ = 1;
    bool inverted_ = false;
    int32_t redrawMode_ = 0;
    QImage bitmap_;
    std::unique_ptr<QPainter> outsidePainter_;
};
