/*
 * Draws a seven-segment clock on a panel and keeps it live. The constructor starts a half-second
 * timer whose Tick repaints the panel and fires OnRollOver once the day no longer matches
 * RollOverDate. paintEvent turns the current time into a short string with DisplayText and walks
 * it character by character. Each digit or A/P goes to DrawCharacter, which looks up its lit
 * segments with Segments and draws each of the seven with DrawSegment. The colon is two blinking
 * squares, and the date is written as text below.
 */
#include "touchkit/led_clock.h"

#include "core/conversions.h"
#include "core/date_time.h"
#include "touchkit/led_gauge.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <cmath>

namespace {
// Top, upper left, upper right, middle, lower left, lower right, bottom.
int SegmentBits(const char* pattern) {
    // Bit i is set when pattern character i is '1', so "0010010" gives bits 2 and 5, the upper and
    // lower right segments of a "1".
    int bits = 0;
    for (int i = 0; i < 7; ++i)
        if (pattern[i] == '1') bits |= 1 << i;
    return bits;
}
}  // namespace

// RollOverDate starts at today's whole day, so OnRollOver first fires on the first tick after
// midnight.
TLedClock::TLedClock(QWidget* owner) : TTouchPanel(owner) {
    RollOverDate = std::floor(NowDateTime());
    FTimer = new QTimer(this);
    // Ticks every 500 ms, so the colon, lit while the milliseconds are 500 or more, is redrawn in
    // each half of a second.
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TLedClock::Tick);
    FTimer->start();
    resize(100, 50);
}

TLedClock::~TLedClock() { FTimer->stop(); }

int TLedClock::Segments(QChar c) {
    switch (c.unicode()) {
    case u'0': return SegmentBits("1110111");
    case u'1': return SegmentBits("0010010");
    case u'2': return SegmentBits("1011101");
    case u'3': return SegmentBits("1011011");
    case u'4': return SegmentBits("0111010");
    case u'5': return SegmentBits("1101011");
    case u'6': return SegmentBits("1101111");
    case u'7': return SegmentBits("1010010");
    case u'8': return SegmentBits("1111111");
    case u'9': return SegmentBits("1111011");
    case u'A': return SegmentBits("1111110");
    case u'P': return SegmentBits("1111100");
    // Any other character, a space among them, lights no segment.
    default: return 0;
    }
}

void TLedClock::SetIntegerProperty(int index, int value) {
    switch (index) {
    case 0: FStep = value; break;
    case 1: FDigitWidth = value; break;
    case 2: FDigitHeight = value; break;
    case 3: FSpacing = value; break;
    // An unknown index changes nothing and skips the repaint.
    default: return;
    }
    update();
}

int TLedClock::GetIntegerProperty(int index) const {
    switch (index) {
    case 0: return FStep;
    case 1: return FDigitWidth;
    case 2: return FDigitHeight;
    case 3: return FSpacing;
    default: return 0;
    }
}

void TLedClock::SetSegmentColor(int index, uint32_t value) {
    if (index == 0)
        FOnColor = value;
    else if (index == 1)
        FOffColor = value;
    else
        return;
    update();
}

void TLedClock::SetTwelveHr(bool value) {
    FTwelveHr = value;
    update();
}

void TLedClock::SetTimerEnabled(bool value) {
    if (value)
        FTimer->start();
    else
        FTimer->stop();
}

bool TLedClock::TimerEnabled() const { return FTimer->isActive(); }

void TLedClock::Tick() {
    repaint();
    // The check runs on every tick, so the handler keeps firing every half second until it moves
    // RollOverDate to the new day.
    if (OnRollOver && std::floor(NowDateTime()) != std::floor(RollOverDate)) OnRollOver(this);
}

QString TLedClock::DisplayText(const QTime& time, bool twelveHr) {
    int hour = time.hour();
    QString text;
    // Hour 0 shows as " 0" with "A" and 13 as " 1" with "P": 13:07 gives " 1:07P", the leading
    // space leaving the tens digit undrawn.
    if (twelveHr) {
        const QChar half = hour < 12 ? QLatin1Char('A') : QLatin1Char('P');
        if (hour >= 12) hour -= 12;
        text = (hour >= 10 ? QString::number(hour / 10) : QStringLiteral(" ")) + QString::number(hour % 10);
        return text + QLatin1Char(':') + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + half;
    }
    // Both fields are padded, so 9:05 gives "09:05", five characters.
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// The segment is its rectangle with each corner cut back by FStep, so neighbouring segments meet
// at slanted ends.
void TLedClock::DrawSegment(QPainter& p, int x, int y, int w, int h, bool lit) const {
    const int s = FStep;
    QPolygon polygon;
    polygon << QPoint(x + s, y) << QPoint(x + w - s, y) << QPoint(x + w, y + s) << QPoint(x + w, y + h - s)
            << QPoint(x + w - s, y + h) << QPoint(x + s, y + h) << QPoint(x, y + h - s) << QPoint(x, y + s);
    const QColor color = ColorFromBgr(lit ? FOnColor : FOffColor);
    p.setPen(color);
    p.setBrush(color);
    p.drawPolygon(polygon);
}

void TLedClock::DrawCharacter(QPainter& p, QChar c, int x, int y, int w, int h) const {
    const int bits = Segments(c);
    const int s = FStep;
    // Horizontal bars span the width less the two vertical strips of 2*FStep and a pixel each
    // side; vertical ones take half the height less the same. With the defaults (10 by 20, step 2)
    // a horizontal bar is 4 long and a vertical one 6.
    const int across = w - 2 * s - 2;
    const int half = h / 2 - s - 2;
    DrawSegment(p, x + s + 1, y, across, 2 * s, bits & 1);
    DrawSegment(p, x, y + s + 1, 2 * s, half, bits & 2);
    DrawSegment(p, x + w - 2 * s, y + s + 1, 2 * s, half, bits & 4);
    DrawSegment(p, x + s + 1, y + h / 2 - s, across, 2 * s, bits & 8);
    DrawSegment(p, x, y + h / 2 + 1, 2 * s, half, bits & 16);
    DrawSegment(p, x + w - 2 * s, y + h / 2 + 1, 2 * s, half, bits & 32);
    DrawSegment(p, x + s + 1, y + h - 2 * s, across, 2 * s, bits & 64);
}

void TLedClock::paintEvent(QPaintEvent* event) {
    TTouchPanel::paintEvent(event);
    QPainter p(this);
    p.setFont(font());
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();
    const double now = NowDateTime();
    const QDateTime stamp = DateTimeToQt(now);
    const int W = width(), H = height();
    if (TimeEnabled) {
        const int top = DateEnabled ? (H - FDigitHeight - metrics.boundingRect(QStringLiteral("W")).height()) / 3
                                    : (H - FDigitHeight) / 2;
        const QString text = DisplayText(stamp.time(), FTwelveHr);
        // Centres the row: the 24-hour form counts five digit widths and five gaps, the 12-hour
        // form six widths and four gaps. With the defaults on a 100-wide panel the 24-hour row
        // starts at (100 - 50 - 25) / 2 = 12.
        int x = FTwelveHr ? (W - 6 * FDigitWidth - 4 * FSpacing) / 2 : (W - 5 * FDigitWidth - 5 * FSpacing) / 2;
        for (int i = 0; i < 5; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char(':')) {
                // d, the dot size, is FStep + 1, so 3 by default; it falls back to 1 when FStep is
                // -1.
                const int d = FStep + 1 == 0 ? 1 : FStep + 1;
                const int cx = x + FDigitWidth / 4 - d - 1;
                const int middle = top + FDigitHeight / 2;
                // The dots take the lit colour in the second half of each second and the dark
                // colour in the first.
                const bool lit = stamp.time().msec() >= 500;
                const QColor color = ColorFromBgr(lit ? FOnColor : FOffColor);
                p.fillRect(QRect(QPoint(cx, middle - 3 * d), QPoint(cx + 2 * d - 1, middle - 3 * d + 2 * d - 1)), color);
                p.fillRect(QRect(QPoint(cx, middle + 3 * d), QPoint(cx + 2 * d - 1, middle + 3 * d + 2 * d - 1)), color);
                // The colon takes half a digit width and no spacing.
                x += FDigitWidth / 2;
                continue;
            }
            if (c != QLatin1Char(' ')) DrawCharacter(p, c, x, top, FDigitWidth, FDigitHeight);
            x += FDigitWidth + FSpacing;
        }
        // The A or P, three quarters of the digit height, sits a quarter digit past the minutes
        // and lowered by a fifth of the height.
        if (FTwelveHr)
            DrawCharacter(p, text[5], x + FDigitWidth / 4, top + FDigitHeight / 5 + 1, FDigitWidth,
                          (FDigitHeight / 4) * 3);
    }
    if (DateEnabled) {
        const QString date = DateToText(std::floor(now));
        // With the time shown, the date goes two thirds of the way down the height left beside the
        // digits; alone, it is centred.
        const int y = TimeEnabled ? (H - FDigitHeight - textHeight) * 2 / 3 + FDigitHeight : (H - textHeight) / 2;
        const int x = (W - metrics.horizontalAdvance(date)) / 2;
        p.setPen(GetFontColor());
        p.drawText(x, y + metrics.ascent(), date);
    }
}
