#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;
class TDrawnList;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTestMethodState;

// The pieces the running-test screen and its side window are built of, each
// named after its component and placed at design coordinates.

TTouchButton* MakeTouchButton(QWidget* parent, const char* name, const QString& caption, const QRect& where);
// A button that stays down until pushed again.
TTouchButton* MakeToggleButton(QWidget* parent, const char* name, const QString& caption, const QRect& where);
// Enables or disables a button that stays down; enabling keeps it down
// (a touch button's enable change alone would raise it).
void EnableToggle(TTouchButton* button, bool on);
// A lowered read-out panel.
TTouchPanel* MakeReadout(QWidget* parent, const char* name, const QRect& where);
// A choice field with its caption above it.
TTouchEdit* MakeChoice(QWidget* parent, const char* name, const QString& caption, const QRect& where);
// An on/off switch with its caption to the right.
TTouchRadio* MakeSwitch(QWidget* parent, const char* name, const QString& caption, int x, int y);
// A list the side window draws itself.
TDrawnList* MakeDrawnList(QWidget* parent, const char* name, const QRect& where);
QLabel* MakeCaption(QWidget* parent, const QString& text, const QRect& where);

// Locks the shown test's button box while a dialog of the screens is open
// (keys are not turned into commands), or unlocks it again; a review stays
// locked, its button box is never read.
void LockButtonBox(TTestMethodState& state, bool locked);
