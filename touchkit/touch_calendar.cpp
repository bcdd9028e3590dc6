/*
 * A month calendar that holds one date as a day-count double, FDate, and lays its month out in 42
 * text cells of six weeks by seven days. Decode splits FDate into year, month and day. Every date
 * change goes through MoveDays, which shifts FDate, refills FCells when the month changes and
 * points FSelected at the new day's cell. Arrow buttons move by a month, and pressing or dragging
 * over a day cell moves the date there. resizeEvent derives FUnit and FRow, which painting and hit
 * testing share.
 */
#include "touchkit/touch_calendar.h"

#include "core/date_time.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_btn.h"

#include <QApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
const char* const WeekDays[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
// February has 28 days here; DaysInMonth adds the leap day.
const int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

QDate DateOf(double value) { return DateTimeToQt(value).date(); }

QFont CalendarFont(bool bold) {
    QFont font(QStringLiteral("system"));
    font.setPixelSize(13);
    font.setBold(bold);
    return font;
}
}  // namespace

int TTouchDate::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    int days = MonthDays[month - 1];
    // Leap years follow the Gregorian rule: 2024 and 2000 add a day, 1900 does not.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) ++days;
    return days;
}

TTouchDate::TTouchDate(QWidget* owner) : QWidget(owner) {
    FColor = QApplication::palette().color(QPalette::Button);
    // Flooring drops the time of day, leaving today's whole day.
    FDate = std::floor(NowDateTime());
    int year = 0, day = 0;
    Decode(year, FOldMonth, day);
    FOldYear = year;
    FillCells();
    // A day's cell is the first cell plus day - 1.
    FSelected = FirstCell() + day - 1;
    FPrevious = FSelected;

    auto makeArrow = [this](const QString& glyph) {
        auto* button = new TTouchBtn(this);
        button->setFocusPolicy(Qt::NoFocus);
        const QPixmap pixmap = TouchBitmap(glyph);
        if (!pixmap.isNull()) button->SetGlyph(pixmap);
        return button;
    };
    FLeft = makeArrow(QStringLiteral("ARROW1L"));
    FRight = makeArrow(QStringLiteral("ARROW1R"));
    // The month changes on the press, not on the release.
    connect(FLeft, &QAbstractButton::pressed, this, &TTouchDate::PreviousMonth);
    connect(FRight, &QAbstractButton::pressed, this, &TTouchDate::NextMonth);
    resize(200, 100);
}

void TTouchDate::Decode(int& year, int& month, int& day) const {
    const QDate d = DateOf(FDate);
    year = d.year();
    month = d.month();
    day = d.day();
}

void TTouchDate::SetDate(double value) {
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    const QDate from(year, month, day);
    const QDate to = DateOf(value);
    // An invalid target changes nothing. Otherwise the move goes through MoveDays so cells and
    // selection follow, and value's time fraction is kept on the day reached.
    if (!to.isValid()) return;
    const double fraction = value - std::floor(value);
    MoveDays(static_cast<int>(from.daysTo(to)));
    FDate = std::floor(FDate) + fraction;
    update();
}

void TTouchDate::SetColor(const QColor& value) {
    FColor = value;
    update();
}

// dayOfWeek runs Monday 1 to Sunday 7, so % 7 + 1 puts Sunday in cell 1; a month starting on a
// Wednesday (3) starts at cell 4.
int TTouchDate::FirstCell() const {
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    // Sunday is the first column.
    return QDate(year, month, 1).dayOfWeek() % 7 + 1;
}

void TTouchDate::FillCells() {
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    const int first = FirstCell();
    const int days = DaysInMonth(year, month);
    for (int c = 1; c <= 42; ++c) {
        const int d = c - first + 1;
        // Cells outside the month hold two spaces, and days are right-aligned to width 2, so 5
        // becomes " 5".
        FCells[c - 1] = d >= 1 && d <= days ? QStringLiteral("%1").arg(d, 2) : QStringLiteral("  ");
    }
}

QString TTouchDate::CellText(int cell) const { return cell >= 1 && cell <= 42 ? FCells[cell - 1] : QString(); }

// FOldYear and FOldMonth keep the month before the move so FCells is rebuilt only when the month
// changes.
void TTouchDate::MoveDays(int n) {
    FPrevious = FSelected;
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    FOldYear = year;
    FOldMonth = month;
    FDate += n;
    Decode(year, month, day);
    if (year != FOldYear || month != FOldMonth) FillCells();
    FSelected = FirstCell() + day - 1;
}

void TTouchDate::PreviousMonth() {
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    const int previous = month == 1 ? 12 : month - 1;
    // From March 31 in a leap year, going back February's 29 days gives March 2.
    MoveDays(-DaysInMonth(month == 1 ? year - 1 : year, previous));
    repaint();
}

void TTouchDate::NextMonth() {
    int year = 0, month = 0, day = 0;
    Decode(year, month, day);
    // From January 31, adding 31 days gives March 3, or March 2 in a leap year.
    MoveDays(DaysInMonth(year, month));
    repaint();
}

QRect TTouchDate::CellRect(int cell) const {
    const int row = (cell - 1) / 7 + 1;
    const int column = (cell - 1) % 7 + 1;
    // Cells are three units wide from x 4, and row 1 starts two rows down, below the title and
    // headings: cell 9 is at (4+3u, 3r+2).
    return QRect(4 + 3 * FUnit * (column - 1), FRow * (row + 1) + 2, 3 * FUnit, FRow);
}

void TTouchDate::resizeEvent(QResizeEvent*) {
    // Twenty-one units make seven three-unit columns, and eight rows hold the title, headings and
    // six weeks: a 200x100 widget gets u=9 and r=12.
    FUnit = width() / 21;
    FRow = (height() - 2) / 8;
    if (FLeft) FLeft->setGeometry(4, 2, 36, 36);
    if (FRight) FRight->setGeometry(width() - 40, 2, 36, 36);
}

void TTouchDate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = QApplication::palette().color(QPalette::Button);
    const int u = FUnit, r = FRow;
    p.fillRect(rect(), FColor);

    // Frame.
    p.setPen(Qt::black);
    p.drawRect(0, 0, width() - 1, height() - 1);
    p.setPen(Qt::white);
    p.drawLine(1, 1, 1, height() - 2);
    p.drawLine(1, 1, width() - 2, 1);
    p.setPen(face);
    p.drawLine(width() - 2, 1, width() - 2, height() - 2);
    p.drawLine(1, height() - 2, width() - 2, height() - 2);

    // Title.
    const QRect title(QPoint(8, 2), QPoint(width() - 8, r));
    p.fillRect(title, FColor);
    p.setFont(CalendarFont(true));
    p.setPen(Qt::black);
    p.drawText(title, Qt::AlignCenter | Qt::TextSingleLine,
               QLocale(QLocale::English).toString(DateOf(FDate), QStringLiteral("MMMM d, yyyy")));

    // Weekday headings.
    p.setFont(CalendarFont(false));
    for (int i = 0; i < 7; ++i)
        p.drawText(QRect(4 + 3 * u * i, r + 2, 3 * u, r), Qt::AlignCenter | Qt::TextSingleLine,
                   QString::fromLatin1(WeekDays[i]));
    const int lineY = 2 * r + 2 - 3;
    p.setPen(face);
    p.drawLine(4, lineY, 21 * u + 4, lineY);
    p.setPen(Qt::white);
    p.drawLine(4, lineY + 1, 21 * u + 4, lineY + 1);

    // Day cells.
    p.setPen(Qt::black);
    for (int c = 1; c <= 42; ++c) {
        if (c == FSelected) continue;
        p.drawText(CellRect(c), Qt::AlignCenter | Qt::TextSingleLine, FCells[c - 1]);
    }
    if (FSelected >= 1 && FSelected <= 41) {
        // The selected day is drawn last, in bold with a sunken edge.
        const QRect cell = CellRect(FSelected);
        p.setFont(CalendarFont(true));
        p.setPen(Qt::black);
        p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, FCells[FSelected - 1]);
        const int right = cell.left() + cell.width() - 1;
        const int bottom = cell.top() + cell.height() - 1;
        p.setPen(face);
        p.drawLine(cell.left(), cell.top(), cell.left(), bottom);
        p.drawLine(cell.left(), cell.top(), right, cell.top());
        p.setPen(Qt::white);
        p.drawLine(right, cell.top(), right, bottom);
        p.drawLine(cell.left(), bottom, right, bottom);
    }
}

void TTouchDate::TrackAt(const QPoint& point, bool press) {
    const int u = FUnit, r = FRow;
    const int x = point.x(), y = point.y();
    // The grid spans x from 4 to 21u+4 and y from 2r+2 to 8r+2; a press outside it never starts
    // tracking.
    const bool inGrid = x >= 4 && x <= 21 * u + 4 && y >= 2 * r + 2 && y <= 8 * r + 2;
    if (press) {
        if (!inGrid) return;
        FTracking = true;
    }
    if (!FTracking) return;
    const bool onEdge = !inGrid || x == 4 || x == 21 * u + 4 || y == 2 * r + 2 || y == 8 * r + 2;
    // Row 1 is the first week: with r=12, y=30 gives trunc(28/12 - 1) = 1 and y=50 gives 3.
    const int row = r > 0 ? static_cast<int>(std::trunc(static_cast<double>(y - 2) / r - 1)) : 0;
    const int column = u > 0 ? (x - 4) / (3 * u) : 0;
    const int cell = (row - 1) * 7 + column + 1;
    // Edges, out-of-range rows or columns and blank cells select nothing. A press there also stops
    // tracking, while a drag simply waits for a day cell.
    const bool blank = onEdge || row < 1 || row > 6 || column < 0 || column > 6 || FCells[cell - 1].trimmed().isEmpty();
    if (blank) {
        if (press) FTracking = false;
        return;
    }
    if (cell == FSelected) return;
    // Both cells lie in the shown month, so moving by their difference selects the touched day.
    MoveDays(cell - FSelected);
    update();
}

void TTouchDate::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) TrackAt(event->position().toPoint(), true);
}

void TTouchDate::mouseMoveEvent(QMouseEvent* event) { TrackAt(event->position().toPoint(), false); }

// Any release ends tracking.
void TTouchDate::mouseReleaseEvent(QMouseEvent*) { FTracking = false; }
