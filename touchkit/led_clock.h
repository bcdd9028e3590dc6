#pragma once

#include "touchkit/touch_events.h"
#include "touchkit/touch_panel.h"

#include <QTime>
#include <cstdint>

class QPainter;
class QTimer;

// The seven-segment clock: hours and minutes with a colon that blinks once a
// second, optionally in 12-hour form with an "A" or "P", and the date below.
class TLedClock : public TTouchPanel {
    Q_OBJECT
public:
    explicit TLedClock(QWidget* owner = nullptr);
    ~TLedClock() override;

    bool DateEnabled = true;
    bool TimeEnabled = true;
    // 0 Step, 1 DigitWidth, 2 Digitheight, 3 Spacing.
    void SetIntegerProperty(int index, int value);
    int GetIntegerProperty(int index) const;
    // 0 the lit colour, 1 the dark colour (0x00BBGGRR).
    void SetSegmentColor(int index, uint32_t value);
    uint32_t GetSegmentColor(int index) const { return index == 0 ? FOnColor : FOffColor; }
    void SetTwelveHr(bool value);
    bool TwelveHr() const { return FTwelveHr; }
    void SetTimerEnabled(bool value);
    bool TimerEnabled() const;

    // The day (days since 1899-12-30) the roll-over event waits to leave.
    double RollOverDate = 0;
    // Fired on each tick while today differs from RollOverDate.
    TNotifyEvent OnRollOver;

    // One timer tick: redraw, then the roll-over check.
    void Tick();

    // What the display shows at a time: hour tens (a space when not drawn),
    // hour units, ":", minute tens and units, then "A" or "P" in 12-hour form.
    static QString DisplayText(const QTime& time, bool twelveHr);
    // Lit segments of a character (top, upper left, upper right, middle,
    // lower left, lower right, bottom as bits 0-6); 0 for others.
    static int Segments(QChar c);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawCharacter(QPainter& p, QChar c, int x, int y, int w, int h) const;
    void DrawSegment(QPainter& p, int x, int y, int w, int h, bool lit) const;

    int FStep = 2;
    int FDigitWidth = 10;
    int FDigitHeight = 20;
    int FSpacing = 5;
    bool FTwelveHr = false;
    uint32_t FOnColor = 0x0000FF00;
    uint32_t FOffColor = 0x00003000;
    QTimer* FTimer = nullptr;
};
