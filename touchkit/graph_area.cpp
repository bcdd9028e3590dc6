/*
 * Implements the graph's panels: text helpers with a cache of laid-out labels, a base panel that
 * lends a painter to its drawing code, and a data area that keeps its traces in an off-screen
 * image. A paint event or PaintTo points canvas_ at a painter, runs PaintArea, then restores the
 * previous canvas. TData::PaintArea calls back into TGraph for traces and overlays, and its mouse
 * handlers forward to TGraph::DataMouse.
 */
#include "touchkit/graph_area.h"

#include "core/rounding.h"
#include "touchkit/graph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QTextLayout>


int32_t PointsToPixels(int32_t points, int32_t pixelsPerInch) { return MulDiv(points, pixelsPerInch, 72); }

void TextOutTopLeft(QPainter* p, int x, int y, const QString& text) {
    // drawText places the baseline at its y, so adding the ascent puts the text cell's top at y.
    p->drawText(x, y + p->fontMetrics().ascent(), text);
}

TLaidOutTexts::TLaidOutTexts() = default;
TLaidOutTexts::~TLaidOutTexts() = default;

void TLaidOutTexts::Draw(QPainter* p, int x, int y, const QString& text) {
    // Printers and pictures record drawText as it is, and keep a text that
    // the clip hides from sight in the file all the same, where a reader of
    // it finds it (a marker's name far off its chart, above the page's
    // header): a text wholly outside the clip is not recorded.
    const int kind = p->device()->devType();
    // Only widget, image and pixmap painters use the cached layouts, and an empty text never does.
    if (text.isEmpty() || (kind != QInternal::Widget && kind != QInternal::Image && kind != QInternal::Pixmap)) {
        if (!text.isEmpty() && p->hasClipping()) {
            const QFontMetrics metrics = p->fontMetrics();
            const QRectF box(x, y, metrics.horizontalAdvance(text), metrics.height());
            if (!p->clipBoundingRect().intersects(box)) return;
        }
        TextOutTopLeft(p, x, y, text);
        return;
    }
    const Text& t = Get(p, text);
    const QTextLine line = t.layout->lineAt(0);
    // A laid-out line draws from its own top, so shifting by the cached ascent minus the layout's
    // ascent puts its baseline where TextOutTopLeft's would be.
    line.draw(p, QPointF(x, y + t.ascent - line.ascent()));
}

const TLaidOutTexts::Text& TLaidOutTexts::Get(QPainter* p, const QString& text) {
    const QFont& font = p->font();
    const int dpi = p->device()->logicalDpiY();
    // Bounded: the labels of a test are few, tick texts follow the scales.
    if (texts_.size() > kMaxTexts && !texts_.contains(text)) texts_.clear();
    std::vector<Text>& same = texts_[text];
    for (const Text& t : same)
        if (t.dpi == dpi && t.font == font) return t;
    auto layout = std::make_unique<QTextLayout>(text, font, p->device());
    layout->beginLayout();
    layout->createLine().setLineWidth(1e9);
    layout->endLayout();
    same.push_back(Text{font, dpi, p->fontMetrics().ascent(), std::move(layout)});
    return same.back();
}

int TextWidth(QPainter* p, const QString& text) { return p->fontMetrics().horizontalAdvance(text); }

int TextHeight(QPainter* p, const QString&) { return p->fontMetrics().height(); }

// --- TArea

TArea::TArea(TGraph* graph, QWidget* parent, int32_t penWidth)
    : QWidget(parent), graph_(graph), resolution_(logicalDpiY()), penWidth_(penWidth),
      color_(parent ? parent->palette().color(QPalette::Window) : QColor(Qt::white)) {
    hide();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TArea::SetColor(const QColor& c) {
    color_ = c;
    dirty_ = true;
}

QFont TArea::PanelFont() const {
    QFont f(fontName_);
    // 9 points at 96 ppi are 12 pixels; a result below 1 is raised to 1, since a pixel size must
    // be positive.
    f.setPixelSize(qMax(1, PointsToPixels(fontSize_, resolution_)));
    return f;
}

void TArea::SetBoundsRect(const QRect& r) {
    setGeometry(r);
    dirty_ = true;
}

void TArea::PaintArea() {
    dirty_ = false;
    if (canvas_) canvas_->setFont(PanelFont());
}

void TArea::PaintTo(QPainter* canvas) {
    // Printed panels use a 7-point font, and the size stays 7 after the call.
    fontSize_ = 7;
    QPainter* own = canvas_;
    canvas_ = canvas;
    canvas->save();
    canvas->translate(x(), y());
    PaintArea();
    canvas->restore();
    canvas_ = own;
}

void TArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    canvas_ = &p;
    PaintArea();
    canvas_ = nullptr;
}

// --- TData

TData::TData(TGraph* graph, QWidget* parent) : TArea(graph, parent, 1) {
    color_ = Qt::white;
    setMouseTracking(true);
}

TData::~TData() { EndOutsidePainter(); }

void TData::SetMapping(bool inverted, int32_t xOrigin, int32_t xUnits, int32_t yOrigin, int32_t yUnits) {
    inverted_ = inverted;
    xOrigin_ = xOrigin;
    xUnitsPerPixel_ = qMax(1, xUnits);
    yOrigin_ = yOrigin;
    yUnitsPerPixel_ = qMax(1, yUnits);
}

QPainter* TData::Canvas() {
    if (canvas_) return canvas_;
    if (bitmap_.isNull()) return nullptr;
    // Opened once on the image and reused until the next paint, resize or destruction ends it;
    // each call schedules a repaint so the screen shows the new drawing.
    if (!outsidePainter_) {
        outsidePainter_ = std::make_unique<QPainter>(&bitmap_);
        outsidePainter_->setFont(PanelFont());
    }
    update();
    return outsidePainter_.get();
}

void TData::EndOutsidePainter() {
    if (outsidePainter_) {
        outsidePainter_->end();
        outsidePainter_.reset();
    }
}

void TData::SetBoundsRect(const QRect& r) {
    TArea::SetBoundsRect(r);
    EndOutsidePainter();
    bitmap_ = QImage();
    // There is no image in print mode or at zero size, so PaintArea then draws straight onto the
    // painter, and Canvas() outside a paint returns null.
    if (!graph_->PrintMode() && r.width() > 0 && r.height() > 0) {
        bitmap_ = QImage(r.width(), r.height(), QImage::Format_RGB32);
        bitmap_.fill(color_);
        redrawMode_ = 1;
    }
}

void TData::PaintArea() {
    TArea::PaintArea();
    QPainter* screen = canvas_;
    // Mode 0 draws nothing, mode 1 redraws the traces into the image and copies it, and any other
    // mode only copies the image; without an image, every nonzero mode draws directly.
    const int m = redrawMode_;
    const QRect whole(0, 0, width(), height());
    if (!bitmap_.isNull()) {
        // Ends the outside painter so its drawing is in the image before the copy, and so bp can
        // open on the image.
        EndOutsidePainter();
        if (m != 0) {
            if (m == 1) {
                QPainter bp(&bitmap_);
                bp.setFont(PanelFont());
                // While the channel draws, this area's Canvas() is the image painter, so the
                // traces land in the image.
                canvas_ = &bp;
                bp.fillRect(bitmap_.rect(), color_);
                graph_->DrawChannel(index_, m);
                canvas_ = screen;
            }
            if (screen) screen->drawImage(0, 0, bitmap_);
        }
    } else if (m != 0 && screen) {
        screen->save();
        screen->setClipRect(whole, Qt::IntersectClip);
        screen->fillRect(whole, color_);
        graph_->DrawChannel(index_, m);
        screen->restore();
    }
    // Overlays go on the paint's painter, not the image; in print mode they are clipped to this
    // area's rectangle.
    if (graph_->PrintMode() && screen) {
        screen->save();
        screen->setClipRect(whole, Qt::IntersectClip);
        graph_->AfterDraw(index_, m);
        screen->restore();
    } else {
        graph_->AfterDraw(index_, m);
    }
    redrawMode_ = 2;
}

void TData::paintEvent(QPaintEvent*) {
    QPainter p(this);
    canvas_ = &p;
    PaintArea();
    canvas_ = nullptr;
}

void TData::DrawClipMarkers(int32_t flags) {
    QPainter* c = Canvas();
    if (!c) return;
    // Arrow polygon with its tip at (0, 6); each flag bit places a copy around (18, h − 18). Bit 1
    // puts the tip at (18, h − 33), pointing up; bit 2 at (18, h − 3), down; bit 4 at (3, h − 18),
    // left; bit 8 at (33, h − 18), right.
    static const QPoint kShape[7] = {{3, -6}, {3, 0}, {6, 0}, {0, 6}, {-6, 0}, {-3, 0}, {-3, -6}};
    const int h = height();
    c->save();
    c->setPen(QPen(Qt::white, 1));
    c->setBrush(Qt::red);
    auto arrow = [&](auto place) {
        QPoint pts[7];
        for (int k = 0; k < 7; ++k) pts[k] = place(kShape[k].x(), kShape[k].y());
        c->drawPolygon(pts, 7);
    };
    if (flags & 1) arrow([&](int px, int py) { return QPoint(px + 18, h - 27 - py); });
    if (flags & 2) arrow([&](int px, int py) { return QPoint(px + 18, h - 9 + py); });
    if (flags & 4) arrow([&](int px, int py) { return QPoint(9 - py, h - 18 + px); });
    if (flags & 8) arrow([&](int px, int py) { return QPoint(27 + py, h - 18 + px); });
    c->restore();
}

namespace {
int ButtonNumber(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return 3;
    }
}
}  // namespace

void TData::mousePressEvent(QMouseEvent* e) {
    graph_->DataMouse(this, e->position().toPoint(), ButtonNumber(e->button()), 0);
}

void TData::mouseMoveEvent(QMouseEvent* e) { graph_->DataMouse(this, e->position().toPoint(), 0, 1); }

void TData::mouseReleaseEvent(QMouseEvent* e) {
    graph_->DataMouse(this, e->position().toPoint(), ButtonNumber(e->button()), 2);
}
