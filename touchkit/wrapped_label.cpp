/*
 * A QLabel that paints its own plain text, wrapped through QTextLayout, with a vertical scroll bar
 * child for text taller than the label. LayOut is the one layout routine: painting, measuring and
 * the width queries all lay the text out afresh. Fit, run on resize and margin changes, decides
 * whether the bar shows and sets its range. TextWidth narrows the text by the bar while the bar is
 * visible.
 */
#include "touchkit/wrapped_label.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

TWrappedLabel::TWrappedLabel(QWidget* parent) : QLabel(parent), scroll_(new QScrollBar(Qt::Vertical, this)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->hide();
    // paintEvent offsets the text by the bar's value, so each scroll needs a repaint.
    QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this] { update(); });
}

int TWrappedLabel::LongestLine() const {
    QTextLayout layout;
    // A width of 2^20 pixels keeps words from wrapping, so in practice only the text's own line
    // breaks split lines.
    LayOut(layout, 1 << 20);
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return static_cast<int>(std::ceil(widest));
}

void TWrappedLabel::SetRightMargin(int pixels) {
    rightMargin_ = std::max(pixels, 0);
    Fit();
}

int TWrappedLabel::TextRight() const {
    QTextLayout layout;
    LayOut(layout, TextWidth());
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return static_cast<int>(std::ceil(widest));
}

void TWrappedLabel::Fit() {
    // The first measure is without the bar. When the text fits, the bar is hidden and reset to 0
    // so that no stale offset is painted.
    const int room = TextHeight(width() - rightMargin_) - height();
    scroll_->setVisible(room > 0);
    if (room <= 0) {
        scroll_->setValue(0);
        update();
        return;
    }
    const int bar = scroll_->sizeHint().width();
    scroll_->setGeometry(width() - bar, 0, bar, height());
    // The bar takes width from the text, which may then wrap into more lines, so the range is
    // measured again at the narrower width.
    scroll_->setRange(0, std::max(0, TextHeight(width() - bar - rightMargin_) - height()));
    scroll_->setPageStep(height());
    scroll_->setSingleStep(fontMetrics().lineSpacing());
    update();
}

void TWrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    LayOut(layout, TextWidth());
    layout.draw(&painter, QPointF(0, -scroll_->value()));
}

void TWrappedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

void TWrappedLabel::wheelEvent(QWheelEvent* event) {
    // While the bar is visible, wheel turns scroll the text rather than reach the label.
    if (scroll_->isVisible())
        QApplication::sendEvent(scroll_, event);
    else
        QLabel::wheelEvent(event);
}

int TWrappedLabel::TextWidth() const {
    return width() - rightMargin_ - (scroll_->isVisible() ? scroll_->width() : 0);
}

QString TWrappedLabel::Shown() const {
    QString shown = text();
    // "\r\n" is replaced first so it becomes one line break, not two.
    shown.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return shown;
}

qreal TWrappedLabel::LayOut(QTextLayout& layout, int width) const {
    layout.setText(Shown());
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is at least 1, so a label of zero or negative width still lays out, one narrow
        // line after another.
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int TWrappedLabel::TextHeight(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(LayOut(layout, width)));
}
