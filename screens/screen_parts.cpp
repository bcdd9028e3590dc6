/*
 * Factory helpers for the running-test screen and its side window. Each one creates a widget under
 * the given parent and gives it its object name, the test dialog font and its design geometry.
 * Captions are separate QLabels placed beside or above their field. LockButtonBox sets the current
 * test's button box flag from the lock request and the run permission.
 */
#include "screens/screen_parts.h"

#include "engine/dialog_parts.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "screens/drawn_list.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QLabel>

TTouchButton* MakeTouchButton(QWidget* parent, const char* name, const QString& caption, const QRect& where) {
    auto* button = new TTouchButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(TestDialogFont());
    button->SetCaption(caption);
    button->setGeometry(where);
    return button;
}

TTouchButton* MakeToggleButton(QWidget* parent, const char* name, const QString& caption, const QRect& where) {
    TTouchButton* button = MakeTouchButton(parent, name, caption, where);
    // The multi-state bit is added to the button's existing style, so its other style bits are
    // kept.
    button->SetStyle(button->GetStyle() | TTouchButton::bsMultiState);
    return button;
}

void EnableToggle(TTouchButton* button, bool on) {
    // The down state is read before the enable change, which may raise the button; it is restored
    // only when enabling.
    const bool down = button->GetDown();
    button->SetEnabled(on);
    if (on && down) button->SetDown(true);
}

TTouchPanel* MakeReadout(QWidget* parent, const char* name, const QRect& where) {
    auto* panel = new TTouchPanel(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFont(TestDialogFont(false));
    panel->SetBevelOuter(TTouchPanel::bvLowered);
    panel->setGeometry(where);
    return panel;
}

TDrawnList* MakeDrawnList(QWidget* parent, const char* name, const QRect& where) {
    auto* list = new TDrawnList(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setFont(TestDialogFont(false));
    list->setGeometry(where);
    return list;
}

QLabel* MakeCaption(QWidget* parent, const QString& text, const QRect& where) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a caption is shown exactly as written, even if it looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(TestDialogFont(false));
    label->setGeometry(where);
    return label;
}

TTouchEdit* MakeChoice(QWidget* parent, const char* name, const QString& caption, const QRect& where) {
    // The caption takes a 16-pixel band starting 17 pixels above the field, with the same width;
    // an empty caption adds no label.
    if (!caption.isEmpty()) MakeCaption(parent, caption, QRect(where.x(), where.y() - 17, where.width(), 16));
    auto* field = new TTouchEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setFont(TestDialogFont(false));
    field->SetDescription(caption);
    field->setGeometry(where);
    return field;
}

TTouchRadio* MakeSwitch(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* radio = new TTouchRadio(parent);
    radio->setObjectName(QString::fromLatin1(name));
    radio->move(x, y);
    // Placed 6 pixels right of the switch's own width, so the radio's size must already be set
    // when it is constructed; the caption is 120 wide and as tall as the switch.
    MakeCaption(parent, caption, QRect(x + radio->width() + 6, y, 120, radio->height()));
    return radio;
}

void LockButtonBox(TTestMethodState& state, bool locked) {
    // The box is locked (-1) whenever RunAllowed is false, even when unlocking is asked; with no
    // current test nothing changes.
    if (state.CurrentTest) state.CurrentTest->ButtonBoxDisabled = locked || !state.RunAllowed ? -1 : 0;
}
