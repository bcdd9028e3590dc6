/*
 * Draws the record grid of the database screens and builds the controls those screens share. On
 * each paint, TRowGrid asks its Rows callback for as many records as fit and keeps them in FShown.
 * A press maps its height to a place in FShown before calling OnRowClick, so a touch always acts
 * on the rows as last drawn. The helpers place touch buttons, tie Prior and Next to the base's
 * auto-repeat, turn arrow pushes 0 to 3 into list moves, check the station's operator mode and
 * format record numbers.
 */
#include "database/row_grid.h"

#include "core/module.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "database/paged_list.h"
#include "database/sql_base.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

TRowGrid::TRowGrid(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TRowGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    int current = -1;
    // The rows are fetched anew on every paint. Without a Rows callback nothing is drawn and no
    // press reaches OnRowClick. current stays -1 unless the callback sets it, and then no row is
    // highlighted.
    FShown = Rows ? Rows(VisibleRowCount(), &current) : QList<QSqlRecord>();
    const QFontMetrics metrics(font());
    for (int r = 0; r < FShown.size(); ++r) {
        const QRect row(0, r * RowHeight, width(), RowHeight);
        const bool selected = r == current;
        painter.fillRect(row, selected ? QColor(0, 0, 128) : Qt::white);
        painter.setPen(selected ? Qt::white : Qt::black);
        int x = 0;
        for (const TColumn& column : Columns) {
            const QRect cell(x, row.top(), column.width, RowHeight);
            // A column draws by paint first, then picture, then text. A column with none of these
            // stays blank but still takes its width.
            if (column.paint) {
                column.paint(painter, cell, FShown.at(r));
            } else if (column.picture) {
                const QPixmap picture = column.picture(FShown.at(r));
                if (!picture.isNull())
                    painter.drawPixmap(cell.left() + (cell.width() - picture.width()) / 2,
                                       cell.top() + (cell.height() - picture.height()) / 2, picture);
            } else if (column.text) {
                // The text is inset 4 pixels on each side and elided to what is left: an 80-pixel
                // column gives 72 pixels of text.
                painter.drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                 metrics.elidedText(column.text(FShown.at(r)), Qt::ElideRight, cell.width() - 8));
            }
            x += column.width;
        }
        painter.setPen(QColor(192, 192, 192));
        painter.drawLine(row.bottomLeft(), row.bottomRight());
    }
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TRowGrid::mousePressEvent(QMouseEvent* event) {
    PlaySoundCue(1);
    // With RowHeight 32, a press at y=70 lands on row 2. A press below the last shown row calls
    // nothing, but the grid still repaints.
    const int row = int(event->position().y()) / RowHeight;
    if (row >= 0 && row < FShown.size() && OnRowClick) OnRowClick(row);
    update();
}

void TRowGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double press is first handled as a press, so its row is already current when OnDoubleClick
    // runs. OnDoubleClick is called even when the press lands off the rows.
    mousePressEvent(event);
    if (OnDoubleClick) OnDoubleClick();
}

TTouchBtn* MakeScreenButton(QWidget* parent, const QString& caption, const QRect& place) {
    auto* button = new TTouchBtn(caption, parent);
    button->setGeometry(place);
    return button;
}

TTouchSpeed* MakeScreenSpeed(QWidget* parent, const QString& caption, const QRect& place, TSQLBASE* repeat) {
    auto* button = new TTouchSpeed(caption, parent);
    button->setGeometry(place);
    if (repeat) {
        // Pressing starts the base's repeat for this button and releasing stops it. Without a
        // repeat base the button only fires its own pushes.
        button->OnMouseDown = [repeat, button](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            repeat->StartRepeat(button);
        };
        button->OnMouseUp = [repeat](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            repeat->StopRepeat();
        };
    }
    return button;
}

TArrowButtons MakeArrowButtons(QWidget* parent, TSQLBASE& base, int y, const std::function<void(int)>& move) {
    TArrowButtons buttons{MakeScreenSpeed(parent, QStringLiteral("First"), QRect(450, y, 80, 50)),
                          MakeScreenSpeed(parent, QStringLiteral("Prior"), QRect(535, y, 80, 50), &base),
                          MakeScreenSpeed(parent, QStringLiteral("Next"), QRect(620, y, 80, 50), &base),
                          MakeScreenSpeed(parent, QStringLiteral("Last"), QRect(705, y, 80, 50))};
    TTouchSpeed* all[] = {buttons.first, buttons.prior, buttons.next, buttons.last};
    // i is captured by value, so each button passes its own place in the order First, Prior, Next,
    // Last.
    for (int i = 0; i < 4; ++i) all[i]->OnPush = [move, i](QObject*) { move(i); };
    return buttons;
}

void MoveList(TPagedList& list, int move) {
    switch (move) {
        case 0: list.First(); break;
        case 1: list.Prior(); break;
        case 2: list.Next(); break;
        // Any move other than 0, 1 or 2 goes to the last row.
        default: list.Last(); break;
    }
}

bool OperatorModeBelow(TSQLBASE& base, QWidget* screen, int32_t mode) {
    // The action is allowed only when the registry value is strictly below mode. An equal or
    // higher value shows the message and returns false.
    if (base.Registry().GetInteger(3) < mode) return true;
    TouchMessageDlg(screen, QString(), QStringLiteral("The operator mode of this station does not allow this"), 48);
    return false;
}

TTouchRadio* MakeStatusBox(QWidget* parent, const QString& caption, const QRect& place) {
    auto* box = new TTouchRadio(parent);
    box->move(place.topLeft());
    // The box ignores touches, so it only shows a state. Its label starts 6 pixels to its right,
    // fills the rest of the place and is as tall as the box.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* label = new QLabel(caption, parent);
    label->setGeometry(place.left() + box->width() + 6, place.top(), place.width() - box->width() - 6,
                       box->height());
    return box;
}

QString SiteNumberText(int32_t number) {
    // The high 12 bits are the site and the low 20 bits the sequence: 0x00300005 gives "3-5". The
    // unsigned cast keeps a negative number from shifting in sign bits.
    return QStringLiteral("%1-%2").arg(uint32_t(number) >> 20).arg(uint32_t(number) & 0xFFFFF);
}
