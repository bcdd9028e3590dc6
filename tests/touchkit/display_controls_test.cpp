/*
 * Tests the calendar, LED gauge, LED clock and scrolling text controls by driving them directly,
 * reading back their computed cells, pieces, texts and positions, and saving screen grabs along
 * the way. The fixture swaps the time source through SetNowSource so that the calendar and clock
 * see a fixed moment, and it restores the source in TearDown. Dates travel as the double values of
 * DateTimeFromQt, and Day and DateOf convert to and from QDate.
 */
#include "core/date_time.h"
#include "touch_test_support.h"
#include "touchkit/led_clock.h"
#include "touchkit/led_gauge.h"
#include "touchkit/scrolling_text.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_calendar.h"

#include <QTest>

namespace {

// Builds the double date-time for a moment; msec is added to the hour and minute so a test can sit
// just before or just after midnight.
double Day(int year, int month, int day, int hour = 0, int minute = 0, int msec = 0) {
    return DateTimeFromQt(QDateTime(QDate(year, month, day), QTime(hour, minute).addMSecs(msec)));
}

QDate DateOf(double value) { return DateTimeToQt(value).date(); }

class DisplayControlsTest : public TouchKitTest {
protected:
    void SetNow(double value) {
        now_ = value;
        // The lambda reads now_ at each call, so a later SetNow moves the controls' clock without
        // installing a new source.
        SetNowSource([this]() { return now_; });
    }
    void TearDown() override {
        // An empty source is put back before the base teardown so that the fixed time does not
        // outlive this test.
        SetNowSource({});
        TouchKitTest::TearDown();
    }
    double now_ = 0;
};

TEST_F(DisplayControlsTest, CalendarCellsOfAMonthStartingOnSaturday) {
    SetNow(Day(2025, 3, 15, 10, 30));
    TTouchDate calendar;
    EXPECT_EQ(calendar.UnitWidth(), 10);  // before the first sizing
    EXPECT_EQ(calendar.RowHeight(), 20);
    calendar.resize(300, 300);
    calendar.show();
    EXPECT_EQ(calendar.UnitWidth(), 14);
    EXPECT_EQ(calendar.RowHeight(), 37);
    EXPECT_EQ(DateOf(calendar.Date()), QDate(2025, 3, 15));
    // March 2025 starts on a Saturday, so the first six cells of row one are blank and day 1 is
    // cell 7; day 31 falls in cell 37, and cells 38 to 42 of the six-row grid stay blank.
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(calendar.CellText(c), "  ") << c;
    EXPECT_EQ(calendar.CellText(7), " 1");
    EXPECT_EQ(calendar.CellText(37), "31");
    for (int c = 38; c <= 42; ++c) EXPECT_EQ(calendar.CellText(c), "  ") << c;
    // Day 15 is 6 blank cells plus 15, which is cell 21.
    EXPECT_EQ(calendar.SelectedCell(), 21);
    calendar.show();
    SaveGrab(&calendar, "calendar_march_2025");
}

TEST_F(DisplayControlsTest, CalendarArrowsMoveByMonthLengths) {
    struct ArrowCase {
        QDate from;
        bool right;
        QDate to;
    };
    // Right adds the length of the shown month and left subtracts the length of the month before.
    // So 31 January 2024 plus 31 days is 2 March in a leap year and 3 March in 2025, and 31 March
    // 2025 minus February's 28 days is 3 March.
    const ArrowCase cases[] = {
        {QDate(2025, 1, 1), false, QDate(2024, 12, 1)},
        {QDate(2024, 1, 31), true, QDate(2024, 3, 2)},
        {QDate(2025, 1, 31), true, QDate(2025, 3, 3)},
        {QDate(2025, 3, 31), false, QDate(2025, 3, 3)},
        {QDate(2025, 3, 15), false, QDate(2025, 2, 15)},
    };
    for (const ArrowCase& c : cases) {
        SetNow(DateTimeFromQt(QDateTime(c.from, QTime(0, 0))));
        TTouchDate calendar;
        calendar.resize(220, 170);
        calendar.show();
        // The month moves on the press.
        QTest::mousePress(c.right ? calendar.RightArrow() : calendar.LeftArrow(), Qt::LeftButton);
        EXPECT_EQ(DateOf(calendar.Date()), c.to) << c.from.toString().toStdString();
        // The release must not move the month again.
        QTest::mouseRelease(c.right ? calendar.RightArrow() : calendar.LeftArrow(), Qt::LeftButton);
        EXPECT_EQ(DateOf(calendar.Date()), c.to);
    }
    // A stored date beyond what a date holds changes nothing.
    TTouchDate calendar;
    const double before = calendar.Date();
    // Values past the range of a date, whether far up, far down or 3e6, are ignored and keep the
    // date the control had.
    for (double stored : {1e300, -1e300, 3e6}) {
        calendar.SetDate(stored);
        EXPECT_EQ(calendar.Date(), before) << stored;
    }
}

TEST_F(DisplayControlsTest, CalendarPressAndDragSelectDays) {
    SetNow(Day(2025, 3, 15));
    TTouchDate calendar;
    calendar.resize(220, 170);
    calendar.show();
    // Day 20 lies in cell 26 (row 4, column 5).
    QTest::mousePress(&calendar, Qt::LeftButton, {}, calendar.CellRect(26).center());
    EXPECT_EQ(DateOf(calendar.Date()), QDate(2025, 3, 20));
    // Dragging with the button held selects each day passed over; cell 10 is 6 blanks plus 4,
    // which is day 4.
    QTest::mouseMove(&calendar, calendar.CellRect(10).center());
    EXPECT_EQ(DateOf(calendar.Date()), QDate(2025, 3, 4));
    QTest::mouseMove(&calendar, calendar.CellRect(40).center());  // blank: stays
    EXPECT_EQ(DateOf(calendar.Date()), QDate(2025, 3, 4));
    QTest::mouseRelease(&calendar, Qt::LeftButton, {}, calendar.CellRect(40).center());
    SaveGrab(&calendar, "calendar_selected");

    // A press on a blank cell selects nothing and does not track.
    QTest::mousePress(&calendar, Qt::LeftButton, {}, calendar.CellRect(2).center());
    QTest::mouseMove(&calendar, calendar.CellRect(12).center());
    EXPECT_EQ(DateOf(calendar.Date()), QDate(2025, 3, 4));
    QTest::mouseRelease(&calendar, Qt::LeftButton, {}, calendar.CellRect(12).center());
}

TEST_F(DisplayControlsTest, GaugeProperties) {
    TLEDGAUGE gauge;
    struct PositionCase {
        int set, stored, lit;
    };
    // Setting 0 stores the position, clamped to 0..1000. The lit count truncates, so 999 with 10
    // segments lights 9.
    for (const PositionCase& c : {PositionCase{999, 999, 9}, {1000, 1000, 10}, {1500, 1000, 10}, {-5, 0, 0}}) {
        gauge.SetIntegerProperty(0, c.set);
        EXPECT_EQ(gauge.position(), c.stored) << c.set;
        EXPECT_EQ(gauge.LitSegments(), c.lit) << c.set;
    }
    // Setting 1 to 0 keeps 10 steps.
    gauge.SetIntegerProperty(1, 0);
    EXPECT_EQ(gauge.Steps(), 10);

    const QColor green(0, 255, 0), red(255, 0, 0), yellow(255, 255, 0);
    gauge.SetBooleanProperty(3, true);
    struct TwoColorCase {
        int twoColorPosition, position;
        QColor color;
    };
    // Every lit segment takes one colour, chosen by where the position lies against the value set
    // through property 3: 400 under 500 gives green, 600 over 500 gives red, and 600 under 800
    // gives yellow. The unlit last segment keeps GetColor().
    for (const TwoColorCase& c : {TwoColorCase{500, 400, green}, {500, 600, red}, {800, 600, yellow}}) {
        gauge.SetIntegerProperty(3, c.twoColorPosition);
        gauge.SetIntegerProperty(0, c.position);
        for (int i = 0; i < gauge.LitSegments(); ++i) EXPECT_EQ(gauge.SegmentColor(i), c.color) << c.position;
        EXPECT_EQ(gauge.SegmentColor(9), gauge.GetColor());
    }

    // The blend starts at FromColor and ends near ToColor.
    gauge.SetBooleanProperty(3, false);
    gauge.SetIntegerProperty(0, 1000);
    EXPECT_EQ(gauge.SegmentColor(0), green);
    EXPECT_EQ(gauge.SegmentColor(9), QColor(252, 1, 0));  // integer blend, bitwise and
}

TEST_F(DisplayControlsTest, GaugeSegmentsAndOneStep) {
    TLEDGAUGE gauge;
    gauge.resize(107, 20);  // 103 pixels along the axis
    gauge.SetBooleanProperty(1, true);
    gauge.SetBooleanProperty(0, true);
    gauge.SetIntegerProperty(0, 500);
    QList<TLEDGAUGE::TPiece> pieces = gauge.Pieces();
    // Ten segments and nine one-pixel separators make 19 pieces inside a two-pixel border.
    ASSERT_EQ(pieces.size(), 19);
    // (103 - 9) div 10 = 9, one longer as 10 x 10 - 1 < 103.
    EXPECT_EQ(pieces[0].Rect, QRect(2, 2, 10, 16));
    EXPECT_TRUE(pieces[1].Separator);
    EXPECT_EQ(pieces[1].Rect, QRect(12, 2, 1, 16));
    // Segment k starts at 2 + 11k, so segment 9 starts at 101 and is cut to the 4 pixels left
    // before 105.
    EXPECT_EQ(pieces.last().Rect, QRect(101, 2, 4, 16));  // clipped at the end
    gauge.show();
    SaveGrab(&gauge, "gauge_horizontal_half");

    gauge.SetBooleanProperty(2, true);  // inverted: segment 0 at the end
    pieces = gauge.Pieces();
    // Inverted, segment 0 takes the last slot, from 95 to 105, and stays green.
    EXPECT_EQ(pieces[0].Rect, QRect(95, 2, 10, 16));
    EXPECT_EQ(pieces[0].Color, QColor(0, 255, 0));

    // One step: lit in FromColor, no division by zero.
    gauge.SetIntegerProperty(1, 1);
    gauge.SetIntegerProperty(0, 1000);
    pieces = gauge.Pieces();
    ASSERT_EQ(pieces.size(), 1);
    // With one step a single piece fills all 103 pixels.
    EXPECT_EQ(pieces[0].Rect, QRect(2, 2, 103, 16));
    EXPECT_EQ(pieces[0].Color, QColor(0, 255, 0));
    SaveGrab(&gauge, "gauge_one_step");

    TLEDGAUGE vertical;
    vertical.resize(30, 120);
    vertical.SetIntegerProperty(0, 700);
    vertical.SetBooleanProperty(0, true);
    vertical.SetIntegerProperty(2, 2);
    vertical.show();
    // A vertical gauge starts at the top border, two pixels in.
    EXPECT_EQ(vertical.Pieces()[0].Rect.top(), 2);
    SaveGrab(&vertical, "gauge_vertical_blend");
}

TEST_F(DisplayControlsTest, ClockText) {
    struct ClockCase {
        int hour, minute;
        bool twelve;
        const char* text;
    };
    const ClockCase cases[] = {
        {12, 5, true, " 0:05P"}, {9, 30, true, " 9:30A"}, {0, 0, true, " 0:00A"},
        {23, 15, true, "11:15P"}, {10, 1, true, "10:01A"}, {9, 30, false, "09:30"}, {23, 59, false, "23:59"},
    };
    // In 12-hour mode the hour is taken mod 12 and padded with a space, so noon shows " 0:05P" and
    // 23:15 shows "11:15P"; 24-hour mode pads with a zero.
    for (const ClockCase& c : cases)
        EXPECT_EQ(TLedClock::DisplayText(QTime(c.hour, c.minute), c.twelve), QString::fromLatin1(c.text));
    EXPECT_EQ(TLedClock::Segments(QLatin1Char('8')), 0x7F);
    EXPECT_EQ(TLedClock::Segments(QLatin1Char('1')), 0x24);
    EXPECT_EQ(TLedClock::Segments(QLatin1Char('P')), 0x1F);
}

TEST_F(DisplayControlsTest, ClockRollOverRepeatsUntilHandled) {
    // The clock starts 300 ms before midnight, so the first tick is still on the old day.
    SetNow(Day(2025, 3, 15, 23, 59, 700));
    TLedClock clock;
    clock.resize(320, 120);
    clock.SetIntegerProperty(1, 34);
    clock.SetIntegerProperty(2, 60);
    clock.SetIntegerProperty(0, 3);
    clock.SetIntegerProperty(3, 10);
    EXPECT_TRUE(clock.TimerEnabled());
    int rolls = 0;
    clock.OnRollOver = [&rolls](QObject*) { ++rolls; };
    clock.Tick();
    EXPECT_EQ(rolls, 0);
    clock.show();
    SaveGrab(&clock, "clock_24h");
    clock.SetTwelveHr(true);
    SaveGrab(&clock, "clock_12h");

    // Past midnight each tick raises OnRollOver again while RollOverDate is left behind, so two
    // ticks give two calls.
    SetNow(Day(2025, 3, 16, 0, 0, 200));
    clock.Tick();
    clock.Tick();
    EXPECT_EQ(rolls, 2);
    // This handler moves RollOverDate to the new day, so only the first of the next two ticks
    // raises the event, giving three in all.
    clock.OnRollOver = [&rolls, &clock](QObject*) {
        ++rolls;
        clock.RollOverDate = Day(2025, 3, 16);
    };
    clock.Tick();
    clock.Tick();
    EXPECT_EQ(rolls, 3);
    clock.SetTimerEnabled(false);
    EXPECT_FALSE(clock.TimerEnabled());
}

TEST_F(DisplayControlsTest, MarqueeRunsItsPassesAndStops) {
    TScrollingText marquee;
    marquee.resize(200, 30);
    marquee.SetCaption(QStringLiteral("Tamrix ready"));
    marquee.NumRepeat = 2;
    marquee.SetDirect(TScrollingText::diLeftToRight);
    const QPoint rest = marquee.CaptionPosition();
    marquee.SetActive(true);
    // Fifty ticks reach half the path from -tw to 200, so one pass here takes 100 ticks.
    for (int i = 0; i < 50; ++i) marquee.Tick();
    // tw is the caption's advance plus two, the width the expected x uses.
    const int tw = QFontMetrics(marquee.font()).horizontalAdvance(marquee.Caption()) + 2;
    EXPECT_EQ(marquee.CaptionPosition().x(), static_cast<int>(std::nearbyint((200 + tw) * 0.5)) - tw);
    marquee.show();
    SaveGrab(&marquee, "marquee_half_way");
    for (int i = 50; i < 200; ++i) marquee.Tick();
    EXPECT_TRUE(marquee.Active());
    EXPECT_EQ(marquee.RepeatCount(), 2);
    // Two passes fill 200 ticks; the next tick ends the run and puts the caption back where it
    // rested.
    marquee.Tick();
    EXPECT_FALSE(marquee.Active());
    EXPECT_EQ(marquee.CaptionPosition(), rest);

    marquee.Continuous = true;
    marquee.SetActive(true);
    // A continuous run does not count passes, so a thousand ticks leave it active at zero repeats.
    for (int i = 0; i < 1000; ++i) marquee.Tick();
    EXPECT_TRUE(marquee.Active());
    EXPECT_EQ(marquee.RepeatCount(), 0);

    // Speed is clamped to 1..1000 and steps to at least 1.
    marquee.SetSpeed(0);
    EXPECT_EQ(marquee.Speed(), 1);
    marquee.SetSpeed(5000);
    EXPECT_EQ(marquee.Speed(), 1000);
    marquee.SetSteps(0);
    EXPECT_EQ(marquee.Steps(), 1);
    marquee.SetStyleLabel(TScrollingText::slRaised);
    marquee.SetActive(false);
    SaveGrab(&marquee, "marquee_raised_at_rest");
}

}  // namespace
