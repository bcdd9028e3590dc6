/*
 * Builds the pupil-size dialog: an OS field above an OD field, both sharing one item list, and a
 * red Close button that ends the dialog with 1. GetValue reads a field's text by index. Each time
 * the dialog is shown, it is centred.
 */
#include "engine/enter_value_form.h"

#include "engine/dialog_parts.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

TEnterValueForm::TEnterValueForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("EnterValueForm"));
    setWindowTitle(QStringLiteral("Enter Patient Pupil Size"));
    setFixedSize(330, 150);
    // The eleven whole-millimetre choices come first; the last entry gives the touch edit its rule
    // for a typed value.
    const QString items = QStringLiteral("0|1|2|3|4|5|6|7|8|9|10|FMN:5:0:0:0:10:0.1");
    // Each field shows its caption twice, as a label and as the edit's description; the label sits
    // 8 pixels below the edit's top.
    auto field = [this, &items](const QString& name, const QString& caption, int top) {
        AddDialogLabel(this, caption, QRect(12, top + 8, 80, 20));
        auto* edit = new TTouchEdit(this);
        edit->setObjectName(name);
        edit->SetDescription(caption);
        edit->SetItemsString(items);
        edit->setGeometry(96, top, 100, 36);
        return edit;
    };
    OSCombo = field(QStringLiteral("OSCombo"), QStringLiteral("OS (mm)"), 16);
    ODCombo = field(QStringLiteral("ODCombo"), QStringLiteral("OD (mm)"), 64);
    CloseButton = AddResultButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), QColor(Qt::red), 1,
                                  QRect(216, 88, 100, 50));
}

// Any index other than 0 or 1 gives the empty text rather than failing.
QString TEnterValueForm::GetValue(int which) const {
    if (which == 0) return GetEditText(OSCombo);
    if (which == 1) return GetEditText(ODCombo);
    return QString();
}

void TEnterValueForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    CentreOnScreen(this);
}
