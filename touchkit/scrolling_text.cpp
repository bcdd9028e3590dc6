/*
 * Scrolls the caption across the control on a timer. Each timeout calls Tick, which advances FStep
 * and repaints. After FSteps ticks a pass ends, and FRepeat counts it unless Continuous is set.
 * Once NumRepeat passes are done, SetActive(false) stops the timer, resets the counters and
 * repaints the caption at rest. CaptionPosition places the caption by alignment and layout, and
 * while active replaces one coordinate by the fraction FStep/FSteps; paintEvent draws into a
 * pixmap at that point.
 */
#include "touchkit/scrolling_text.h"

#include "core/rounding.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

TScrollingText::TScrollingText(QWidget* owner) : QWidget(owner) {
    FColor = QApplication::palette().color(QPalette::Button);
    FTimer = new QTimer(this);
    FTimer->setInterval(FSpeed);
    connect(FTimer, &QTimer::timeout, this, &TScrollingText::Tick);
    // paintEvent fills the whole widget from its buffer, so Qt need not erase first;
    // SetTransparent turns this off.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TScrollingText::SetActive(bool on) {
    if (on == FActive) return;
    FActive = on;
    // The counters are cleared both ways, so a restart begins a fresh first pass.
    FStep = 0;
    FRepeat = 0;
    if (on) {
        FTimer->start();
    } else {
        FTimer->stop();
        // CaptionPosition moves the caption only while FActive, so this repaint puts it straight
        // back at rest.
        repaint();
    }
}

void TScrollingText::SetDirect(TDirect value) {
    FDirect = value;
    if (FActive) update();
}

void TScrollingText::SetStyleLabel(TStyleLabel value) {
    FStyle = value;
    update();
}

void TScrollingText::SetSteps(int value) { FSteps = std::max(value, 1); }

void TScrollingText::SetSpeed(int value) {
    FSpeed = std::clamp(value, 1, 1000);
    FTimer->setInterval(FSpeed);
}

void TScrollingText::SetTransparent(bool value) {
    FTransparent = value;
    setAttribute(Qt::WA_OpaquePaintEvent, !value);
    update();
}

void TScrollingText::SetLayout(TTextLayout value) {
    FLayout = value;
    update();
}

void TScrollingText::SetAlignment(TAlignment value) {
    FAlignment = value;
    update();
}

void TScrollingText::SetCaption(const QString& value) {
    FCaption = value;
    update();
}

void TScrollingText::SetColor(const QColor& value) {
    FColor = value;
    update();
}

void TScrollingText::Tick() {
    // Ignores a timeout that arrives after the timer was stopped.
    if (!FTimer->isActive()) return;
    // With NumRepeat 0 and Continuous false, the first tick stops the marquee at once.
    if (FRepeat < NumRepeat || Continuous) {
        ++FStep;
        repaint();
        // With FSteps 100, the 100th tick draws fraction 1 (caption just past the far edge), then
        // the pass restarts at 0.
        if (FStep >= FSteps) {
            FStep = 0;
            if (!Continuous) ++FRepeat;
        }
    } else {
        SetActive(false);
    }
}

QPoint TScrollingText::CaptionPosition() const {
    const QFontMetrics metrics(font());
    const int W = width(), H = height();
    // Two pixels are added for the one-pixel inset that paintEvent adds on each side.
    const int tw = metrics.horizontalAdvance(FCaption) + 2;
    const int th = metrics.height() + 2;
    int x = FAlignment == taLeftJustify ? 0 : FAlignment == taRightJustify ? W - tw : (W - tw) / 2;
    int y = FLayout == tlTop ? 0 : FLayout == tlCenter ? (H - th) / 2 : H - th;
    if (FActive) {
        const double f = static_cast<double>(FStep) / FSteps;
        switch (FDirect) {
        // Here x runs from -tw (fully off the left) to W (fully off the right). For example, W
        // 200, tw 50 and f 0.5 give round(125) - 50 = 75.
        case diLeftToRight: x = static_cast<int>(RoundHalfEven((W + tw) * f)) - tw; break;
        case diRightToLeft: x = static_cast<int>(RoundHalfEven((1 - f) * (W + tw))) - tw; break;
        case diTopToBottom: y = static_cast<int>(RoundHalfEven(f * (H + th))) - th; break;
        case diBottomToTop: y = static_cast<int>(RoundHalfEven((1 - f) * (H + th))) - th; break;
        }
    }
    return QPoint(x, y);
}

void TScrollingText::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPixmap buffer(size());
    buffer.fill(FTransparent ? Qt::transparent : FColor);
    {
        QPainter p(&buffer);
        p.setFont(font());
        const QFontMetrics metrics(font());
        // The ascent is added because drawText takes the baseline, not the top.
        const QPoint at = CaptionPosition() + QPoint(1, 1 + metrics.ascent());
        const QPalette pal = QApplication::palette();
        // The shadow is drawn first, two pixels down and right, so the caption covers it.
        if (FStyle != slNormal) {
            p.setPen(pal.color(FStyle == slLowered ? QPalette::Light : QPalette::Dark));
            p.drawText(at + QPoint(2, 2), FCaption);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(at, FCaption);
    }
    QPainter screen(this);
    screen.drawPixmap(0, 0, buffer);
}
