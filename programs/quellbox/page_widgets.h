#pragma once

#include <QString>

#include <cstdint>

class QWidget;
class TTouchButton;
class TTouchEdit;
class TTouchPanel;
class TTouchRadio;
class TTouchSpeed;

// The pieces the device pages are made of.

// The choice list of a drive level in clocks, 0 to 64000.
extern const char* const kClockItems;

// A value field under its caption.
TTouchEdit* Field(QWidget* parent, const QString& caption, const QString& items, int x, int y, int width = 110);
// An on/off switch with its caption to the right.
TTouchRadio* Switch(QWidget* parent, const QString& caption, int x, int y);
TTouchButton* Button(QWidget* parent, const QString& caption, int x, int y, int width = 110, int height = 44);
// An on/off button: down until pushed again. Each has a group of its own.
TTouchSpeed* Toggle(QWidget* parent, const QString& caption, int x, int y, int width = 110, int height = 36);
// A sunken panel that shows a reading, under its caption.
TTouchPanel* Reading(QWidget* parent, const QString& caption, int x, int y, int width, int labelHeight = 16,
                     int panelHeight = 26);

// A field's text as an integer or a real; `fallback` when it is not one.
int32_t Integer(const TTouchEdit* edit, int32_t fallback);
double Real(const TTouchEdit* edit, double fallback);
// Whether an on/off button is down (false for none).
bool Down(const TTouchSpeed* button);
