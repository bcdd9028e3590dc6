#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class TTouchBtn;

// The month calendar: a title with the selected date, arrow buttons for the
// previous and next month, weekday headings and six rows of day cells. A
// press (or a drag) on a day selects it; Date holds the selected date.
class TTouchDate : public QWidget {
    Q_OBJECT
public:
    explicit TTouchDate(QWidget* owner = nullptr);

    // The selected date-time (days since 1899-12-30); today when created.
    double Date() const { return FDate; }
    void SetDate(double value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);

    // Moves the selection by n days.
    void MoveDays(int n);
    // The arrow buttons: back by the previous month's days, forward by the
    // current month's days.
    void PreviousMonth();
    void NextMonth();

    // Cell 1 .. 42 (row-major, Sunday first): two characters, the day number
    // or two spaces.
    QString CellText(int cell) const;
    int SelectedCell() const { return FSelected; }
    QRect CellRect(int cell) const;
    int UnitWidth() const { return FUnit; }
    int RowHeight() const { return FRow; }
    TTouchBtn* LeftArrow() const { return FLeft; }
    TTouchBtn* RightArrow() const { return FRight; }

    // Days of a month (1 .. 12) in a year, February with the Gregorian rule.
    static int DaysInMonth(int year, int month);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FillCells();
    int FirstCell() const;  // the cell of day 1
    void TrackAt(const QPoint& point, bool press);
    void Decode(int& year, int& month, int& day) const;

    double FDate = 0;
    int FOldYear = 0;
    int FOldMonth = 0;
    int FUnit = 10;
    int FRow = 20;
    QString FCells[42];
    int FSelected = 0;
    int FPrevious = 0;
    bool FTracking = false;
    QColor FColor;
    QPointer<TTouchBtn> FLeft;
    QPointer<TTouchBtn> FRight;
};
