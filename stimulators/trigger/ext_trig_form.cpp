/*
 * Builds a modal dialog whose stacked pages hold the trigger output and trigger input fields,
 * beside Ok, Cancel and a normally hidden Apply button. ShowFor binds a module, enables the main
 * and detail field groups from its flags, shows one page, runs the dialog and unbinds the module
 * when it returns. ExtTrigForm hands out one shared instance, made on first use.
 */
#include "stimulators/trigger/ext_trig_form.h"

#include "core/dll_server.h"
#include "touchkit/form_layout.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touchkit_init.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>

namespace {
// A value field under its caption, with its units after it.
TTouchEdit* Field(QWidget* parent, const QString& caption, const QString& units, int x, int y, int w) {
    TTouchEdit* field = AddCaptionedField(parent, caption, x, y, w);
    // The units caption sits to the right of the field, lowered to its line; an empty units string
    // adds nothing.
    if (!units.isEmpty()) AddCaption(parent, units, x + w + 6, y + kCaptionHeight + 11, 40);
    return field;
}
}  // namespace

TExtTrigForm::TExtTrigForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("ExtTrigForm"));
    setFixedSize(560, 330);
    Pages = new QStackedWidget(this);
    Pages->setGeometry(8, 8, 400, 314);

    TriggerOut = new QWidget;
    TriggerOut->setObjectName(QStringLiteral("TriggerOut"));
    Pages->addWidget(TriggerOut);
    ExtOutMarkCombo = Field(TriggerOut, QStringLiteral("Pulse mark period"), QStringLiteral("ms"), 8, 8, 160);
    ExtOutSpaceCombo = Field(TriggerOut, QStringLiteral("Pulse space period"), QStringLiteral("ms"), 210, 8, 140);
    EXTOUTModeCombo = Field(TriggerOut, QStringLiteral("Pulse Count"), QString(), 8, 80, 160);
    // The first pulse count, 0, is a train without end.
    EXTOUTModeCombo->OnDrawCell = [this](QObject*, int, int, int index, const QString& text, const QRect& rect,
                                         TGridDrawState state) {
        // In the closed box (gdFixed) the current text is compared with the first item; in the
        // open list the row index decides. Either way the first entry reads "Continuous".
        const QString shown = (state & gdFixed) ? EXTOUTModeCombo->GetText() : text;
        const bool first = (state & gdFixed) ? shown == EXTOUTModeCombo->Items().value(0) : index == 0;
        EXTOUTModeCombo->DrawCellText(rect, first ? QStringLiteral("Continuous") : shown, state);
    };
    ExtOutInvertRadio = AddCaptionedSwitch(TriggerOut, QStringLiteral("Invert output"), 210, 80, 140);
    ExtOutGlitchCombo = Field(TriggerOut, QStringLiteral("Glich removal"), QStringLiteral("ms"), 8, 152, 160);

    TriggerIn = new QWidget;
    TriggerIn->setObjectName(QStringLiteral("TriggerIn"));
    Pages->addWidget(TriggerIn);
    auto* inputs = new QGroupBox(QStringLiteral("Trigger Inputs"), TriggerIn);
    inputs->setGeometry(0, 0, 400, 144);
    ExtInDigitalRadio = AddCaptionedSwitch(inputs, QStringLiteral("Digital"), 8, 20, 140);
    ExtInAnalogRadio = AddCaptionedSwitch(inputs, QStringLiteral("Analogue"), 150, 20, 140);
    // Switching to analogue enables or disables the channel, dV and dt fields together.
    ExtInAnalogRadio->OnPush = [this](QObject*) { AnalogueChange(); };
    ExtinGlitchCombo = Field(inputs, QStringLiteral("Glich removal"), QStringLiteral("ms"), 8, 82, 160);
    auto* analogue = new QGroupBox(QStringLiteral("Analogue Trigger"), TriggerIn);
    analogue->setGeometry(0, 152, 400, 92);
    ExtInChannelCombo = Field(analogue, QStringLiteral("Channel"), QString(), 8, 20, 100);
    ExtInVoltsCombo = Field(analogue, QStringLiteral("dV"), QStringLiteral("\u00B5V"), 120, 20, 110);
    ExtInTimeCombo = Field(analogue, QStringLiteral("dt"), QStringLiteral("ms"), 274, 20, 80);

    OkButton = new TTouchBtn(QStringLiteral("Ok"), this);
    OkButton->setGeometry(420, 8, 132, 48);
    OkButton->ModalResult = 1;
    CancelButton = new TTouchBtn(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(420, 64, 132, 48);
    CancelButton->ModalResult = 2;
    ApplyButton = new TTouchBtn(QStringLiteral("Apply"), this);
    ApplyButton->setGeometry(420, 120, 132, 48);
    // Apply only reaches a module while ShowFor has one bound, and stays hidden unless ShowFor
    // asks for it.
    ApplyButton->OnPush = [this](QObject*) {
        if (FModule) FModule->Start();
    };
    ApplyButton->hide();

    // The input switches and the mark, space and count fields form the main group; the analogue
    // fields and both glitch fields form the detail group.
    for (QWidget* w : {static_cast<QWidget*>(ExtInDigitalRadio), static_cast<QWidget*>(ExtInAnalogRadio),
                       static_cast<QWidget*>(ExtOutMarkCombo), static_cast<QWidget*>(ExtOutSpaceCombo),
                       static_cast<QWidget*>(EXTOUTModeCombo)})
        MainGroup.Add(w);
    for (QWidget* w : {ExtInChannelCombo, ExtInVoltsCombo, ExtInTimeCombo, ExtOutGlitchCombo, ExtinGlitchCombo})
        DetailGroup.Add(w);
}

TExtTrigForm::~TExtTrigForm() {
    // Clears the callbacks that capture this, so nothing calls into the form once it is gone.
    EXTOUTModeCombo->OnDrawCell = nullptr;
    ExtInAnalogRadio->OnPush = nullptr;
}

void TExtTrigForm::AnalogueChange() {
    const bool on = ExtInAnalogRadio->GetDown();
    for (TTouchEdit* field : {ExtInChannelCombo, ExtInVoltsCombo, ExtInTimeCombo}) field->SetEnabled(on);
}

int TExtTrigForm::ShowFor(TDLLSERVER& module, QWidget* page, int flags, bool apply) {
    FModule = &module;
    // Either 0x10 or 0x20 disables the main group, but only 0x20 disables the detail group; flags
    // 0x10 leave the details editable.
    MainGroup.SetEnabled(!(flags & 0x30));
    DetailGroup.SetEnabled(!(flags & 0x20));
    ApplyButton->setVisible(apply);
    setWindowTitle(module.ModuleDescription());
    ShowIconFile(module.ModuleIconFile());
    Pages->setCurrentWidget(page);
    const int result = exec();
    // The module is unbound after exec returns, so Apply has nothing to start afterwards.
    FModule = nullptr;
    return result;
}

TExtTrigForm& ExtTrigForm() {
    // QPointer turns null when the form is deleted, so the next call builds a new one.
    static QPointer<TExtTrigForm> form;
    if (!form) {
        form = new TExtTrigForm;
        DeleteWithApplication(form);
    }
    return *form;
}
