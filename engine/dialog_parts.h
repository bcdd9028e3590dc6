#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;
class TTouchBtn;
class TTouchButton;

// Pieces the small dialogs of a test share: their font, captions, the
// coloured touch buttons that end them and their place on the screen.

// Liberation Sans at 13 pixels, bold when asked.
QFont TestDialogFont(bool bold = true);
// A plain-text caption.
QLabel* AddDialogLabel(QWidget* parent, const QString& text, const QRect& rect);
// A coloured 3D touch button that ends its dialog with `result`.
TTouchButton* AddResultButton(QWidget* parent, const QString& name, const QString& caption, const QColor& colour,
                              int result, const QRect& rect);
// A bitmap touch button that ends its dialog with `result`.
TTouchBtn* AddDialogButton(QWidget* parent, const QString& name, const QString& caption, int result,
                           const QRect& rect);
// Moves the window to the middle of the primary screen.
void CentreOnScreen(QWidget* window);
