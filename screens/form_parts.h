#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QPainter;
class QWidget;
class TTouchButton;
class TTouchRadio;

// Pieces that the analysis, print and export dialogs share.

// Liberation Sans at 13 pixels, bold when asked.
QFont FormFont(bool bold);
// A plain-text caption aligned in its rectangle.
QLabel* AddFormLabel(QWidget* parent, const QString& text, const QRect& rect, Qt::Alignment alignment);
// An on/off switch at `at` with its caption to its right.
TTouchRadio* AddFormSwitch(QWidget* parent, const QString& name, const QString& caption, QPoint at);
// A grey 3D touch button that does nothing until its OnPush is set.
TTouchButton* AddFormButton(QWidget* parent, const QString& name, const QString& caption, const QRect& rect);
// A green tick (on) or a red cross (off) in the rectangle.
void DrawTickOrCross(QPainter& painter, const QRect& rect, bool on);
