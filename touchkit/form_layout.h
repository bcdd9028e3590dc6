#pragma once

#include <QString>

class QLabel;
class QWidget;
class TTouchEdit;
class TTouchRadio;

// Building blocks of forms laid out by hand: a caption line above its
// control.
constexpr int kCaptionHeight = 18;
constexpr int kValueFieldHeight = 40;

// A one-line caption at (x, y).
QLabel* AddCaption(QWidget* parent, const QString& text, int x, int y, int width);
// A value field under its caption; the caption is also the field's
// description. The caption label comes back through `label` when asked.
TTouchEdit* AddCaptionedField(QWidget* parent, const QString& caption, int x, int y, int width,
                              QLabel** label = nullptr);
// An on/off switch under its caption.
TTouchRadio* AddCaptionedSwitch(QWidget* parent, const QString& caption, int x, int y, int width);
