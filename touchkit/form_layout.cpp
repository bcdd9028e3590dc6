/*
 * Places a caption label and, under it, a value field or an on/off switch at fixed pixel
 * positions; every control is created as a child of the given parent widget.
 */
#include "touchkit/form_layout.h"

#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QLabel>

QLabel* AddCaption(QWidget* parent, const QString& text, int x, int y, int width) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, kCaptionHeight);
    return label;
}

TTouchEdit* AddCaptionedField(QWidget* parent, const QString& caption, int x, int y, int width, QLabel** label) {
    QLabel* shown = AddCaption(parent, caption, x, y, width);
    if (label) *label = shown;
    auto* field = new TTouchEdit(parent);
    // The field starts kCaptionHeight rows below the caption, so a caption at y=100 puts a 40-row
    // field at y=118.
    field->setGeometry(x, y + kCaptionHeight, width, kValueFieldHeight);
    field->SetDescription(caption);
    return field;
}

TTouchRadio* AddCaptionedSwitch(QWidget* parent, const QString& caption, int x, int y, int width) {
    AddCaption(parent, caption, x, y, width);
    auto* radio = new TTouchRadio(parent);
    // The switch sits 4 rows lower than a field would and always gets a fixed 64 by 32 size,
    // whatever width is passed.
    radio->setGeometry(x, y + kCaptionHeight + 4, 64, 32);
    return radio;
}
