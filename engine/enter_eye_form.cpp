/*
 * Builds the fixed-size dialog for choosing the next eye: a caption, one touch edit field and a
 * red Close button that ends the dialog with 1. Each time the dialog is shown, it is centred on
 * the screen.
 */
#include "engine/enter_eye_form.h"

#include "engine/dialog_parts.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

TEnterEyeForm::TEnterEyeForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("EnterEyeForm"));
    setWindowTitle(QStringLiteral("Eye to Test Next"));
    setFixedSize(330, 110);
    AddDialogLabel(this, QStringLiteral("Eye to be tested"), QRect(12, 12, 180, 20));
    // No item list is set here; the caller supplies the choices and reads the chosen text.
    EyeCombo = new TTouchEdit(this);
    EyeCombo->setObjectName(QStringLiteral("EyeCombo"));
    EyeCombo->SetDescription(QStringLiteral("Eye to be tested"));
    EyeCombo->setGeometry(12, 36, 180, 36);
    CloseButton = AddResultButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), QColor(Qt::red), 1,
                                  QRect(216, 30, 100, 50));
}

void TEnterEyeForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    CentreOnScreen(this);
}
