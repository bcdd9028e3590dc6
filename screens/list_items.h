#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;

// How the rows of the side window's drawn lists look. The side window works
// out the look of a row; these routines only paint it.

// A channel: its number (from 1), a framed "G" when grounded, the name, and
// at the right the tick (visible) or the cross (disabled).
struct TChannelItemLook {
    int number = 0;
    QString name;
    bool grounded = false;
    bool visible = true;
};

// A step: its number, the description and the tick or cross.
struct TStepItemLook {
    int number = 0;
    QString description;
    bool visible = true;
};

// A result index: the swatch of its colour (only when the channels compared
// agree), "A" for an averaged and "M" for a merged result, a square when it
// has a comment, the tick or cross of its displayed flag (when they agree),
// its number and its eye's name (when the eyes agree).
struct TResultItemLook {
    int number = 0;
    bool swatch = false;
    QColor colour;
    int32_t combined = 0;  // 1 averaged, 2 merged
    bool comment = false;
    bool displayedAgree = false;
    bool displayed = false;
    bool eyeAgree = false;
    QString eyeName;
};

// The tick and the cross of the lists (the screens' "TICK" and "CROSS").
const QPixmap& ListTick();
const QPixmap& ListCross();

void PaintChannelItem(QPainter& painter, const QRect& rect, const TChannelItemLook& look, bool selected);
void PaintStepItem(QPainter& painter, const QRect& rect, const TStepItemLook& look, bool selected);
void PaintResultItem(QPainter& painter, const QRect& rect, const TResultItemLook& look, bool selected);
// A cell filled with the colour (0x00BBGGRR) whose number is the item text.
void PaintColourItem(QPainter& painter, const QRect& rect, const QString& itemText, bool selected);
