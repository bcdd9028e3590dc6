#pragma once

#include <QList>
#include <QPixmap>
#include <QSqlRecord>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;
class TSQLBASE;
class TTouchBtn;
class TTouchSpeed;

// The record grid of the database screens: one row per listed record, the
// current one highlighted, columns drawn from the record (a text or a
// picture). The rows come from the screen's list (a window of it around the
// current row). A touch on a row makes it current.
class TRowGrid : public QWidget {
    Q_OBJECT
public:
    struct TColumn {
        int width = 80;
        std::function<QString(const QSqlRecord&)> text;
        std::function<QPixmap(const QSqlRecord&)> picture;
        // Draws the cell itself (in the row's pen) when given.
        std::function<void(QPainter&, const QRect&, const QSqlRecord&)> paint{};
    };

    explicit TRowGrid(QWidget* parent = nullptr);

    QList<TColumn> Columns;
    int RowHeight = 32;
    // Up to `count` rows to show and the current row's place among them.
    std::function<QList<QSqlRecord>(int count, int* current)> Rows;
    // A touch on a shown row (its place among the shown rows) and a double
    // touch.
    std::function<void(int row)> OnRowClick;
    std::function<void()> OnDoubleClick;

    int VisibleRowCount() const { return std::max(1, height() / RowHeight); }
    // The rows as last drawn.
    const QList<QSqlRecord>& ShownRows() const { return FShown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QList<QSqlRecord> FShown;
};

// Buttons of the database screens at a place.
TTouchBtn* MakeScreenButton(QWidget* parent, const QString& caption, const QRect& place);
// A speed button (the sort buttons, and Prior and Next, which repeat while
// held through the control center's auto-repeat when `repeat` is given).
TTouchSpeed* MakeScreenSpeed(QWidget* parent, const QString& caption, const QRect& place, TSQLBASE* repeat = nullptr);
// The First, Prior, Next and Last buttons of a list at the height y (Prior
// and Next repeat while held); each push calls `move` with 0 to 3 in that
// order.
struct TArrowButtons {
    TTouchSpeed* first;
    TTouchSpeed* prior;
    TTouchSpeed* next;
    TTouchSpeed* last;
};
TArrowButtons MakeArrowButtons(QWidget* parent, TSQLBASE& base, int y, const std::function<void(int)>& move);
// Moves the list: 0 to the first row, 1 the prior, 2 the next, 3 the last.
class TPagedList;
void MoveList(TPagedList& list, int move);
// Whether the operator mode is below `mode`; tells the operator when not.
bool OperatorModeBelow(TSQLBASE& base, QWidget* screen, int32_t mode);
// A read-only tick box ("New", "Modified") of a details page.
class TTouchRadio;
TTouchRadio* MakeStatusBox(QWidget* parent, const QString& caption, const QRect& place);

// A record number as "site-sequence".
QString SiteNumberText(int32_t number);
