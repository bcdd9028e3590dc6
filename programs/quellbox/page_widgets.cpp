/*
 * Builds device-page controls at given coordinates as children of the parent, with any caption
 * label placed beside or above, and returns the control; Integer, Real and Down read values back.
 */
#include "programs/quellbox/page_widgets.h"

#include "core/conversions.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QLabel>

const char* const kClockItems =
    "0|1|2|4|8|10|20|40|80|100|200|400|800|1000|2000|4000|8000|16000|32000|64000|IRN:0:6:0:0:64000:1";

// The caption label is 18 high at y and 20 wider than the field, and the 30-high edit sits right
// under it: Field(p, c, items, 10, 20) gives label (10,20,130,18) and edit (10,38,110,30).
TTouchEdit* Field(QWidget* parent, const QString& caption, const QString& items, int x, int y, int width) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(x, y, width + 20, 18);
    auto* edit = new TTouchEdit(parent);
    edit->setGeometry(x, y + 18, width, 30);
    edit->SetItemsString(items);
    edit->SetDescription(caption);
    return edit;
}

TTouchRadio* Switch(QWidget* parent, const QString& caption, int x, int y) {
    auto* radio = new TTouchRadio(parent);
    radio->move(x, y);
    auto* label = new QLabel(caption, parent);
    // The caption starts 6 pixels right of the switch and takes its height.
    label->setGeometry(x + radio->width() + 6, y, 90, radio->height());
    return radio;
}

TTouchButton* Button(QWidget* parent, const QString& caption, int x, int y, int width, int height) {
    auto* button = new TTouchButton(parent);
    button->SetCaption(caption);
    button->setGeometry(x, y, width, height);
    return button;
}

TTouchSpeed* Toggle(QWidget* parent, const QString& caption, int x, int y, int width, int height) {
    // Buttons of one parent and group release each other: every on/off
    // button takes a group of its own.
    static int group = 1000;
    auto* button = new TTouchSpeed(caption, parent);
    button->setGeometry(x, y, width, height);
    button->SetGroupIndex(++group);
    button->AllowAllUp = true;
    return button;
}

TTouchPanel* Reading(QWidget* parent, const QString& caption, int x, int y, int width, int labelHeight,
                     int panelHeight) {
    auto* label = new QLabel(caption, parent);
    label->setGeometry(x, y, width, labelHeight);
    auto* panel = new TTouchPanel(parent);
    // The panel sits directly under its caption; with the defaults the pair is 42 high.
    panel->setGeometry(x, y + labelHeight, width, panelHeight);
    panel->SetBevelOuter(TTouchPanel::bvLowered);
    return panel;
}

// Surrounding spaces are trimmed first, so " 12 " reads as 12.
int32_t Integer(const TTouchEdit* edit, int32_t fallback) { return TextToIntDef(edit->GetText().trimmed(), fallback); }

double Real(const TTouchEdit* edit, double fallback) { return TextToFloatDef(edit->GetText().trimmed(), fallback); }

bool Down(const TTouchSpeed* button) { return button && button->GetDown(); }
