/*
 * Builds the rejection dialog with four result buttons in one row and runs it modally.
 * RunManualForm centres the dialog and moves it to the caller's stored place if there is one. It
 * then runs the dialog and writes the final position back through the same references, so the next
 * call opens at the same spot.
 */
#include "engine/manual_form.h"

#include "engine/dialog_parts.h"
#include "touchkit/touch_button.h"

TManualForm::TManualForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("ManualForm"));
    setWindowTitle(QStringLiteral("Rejection"));
    setFixedSize(418, 53);
    // Slot k of the row holds a 100x50 button, with slots 104 px apart starting at x 3. Slot 3
    // spans x 315 to 414, which fits inside the 418-wide form.
    const auto at = [](int position) { return QRect(3 + 104 * position, 2, 100, 50); };
    StopButton = AddResultButton(this, QStringLiteral("StopButton"), QStringLiteral("Accept Trial and Stop"),
                                 QColor(Qt::yellow), 3, at(0));
    FinishButton = AddResultButton(this, QStringLiteral("FinishButton"), QStringLiteral("Accept Trial Finish Result"),
                                   QColor(Qt::cyan), 2, at(1));
    RejectButton = AddResultButton(this, QStringLiteral("RejectButton"), QStringLiteral("Reject Trial"),
                                   QColor(Qt::red), 7, at(2));
    AcceptButton = AddResultButton(this, QStringLiteral("AcceptButton"), QStringLiteral("Accept Trial"),
                                   QColor(Qt::green), 1, at(3));
}

int32_t RunManualForm(QWidget* owner, int32_t& left, int32_t& top) {
    TManualForm form(owner);
    CentreOnScreen(&form);
    const QWidget* screen = owner ? owner->window() : nullptr;
    // A stored value below 1 means no place is remembered, so the owner's window position is used,
    // or else the centred position.
    const int x = left >= 1 ? left : screen ? screen->x() : form.x();
    const int y = top >= 1 ? top : screen ? screen->y() : form.y();
    form.move(x, y);
    const int32_t result = form.exec();
    // The position is read after exec returns, so a move made by the user carries into the next
    // call.
    left = form.x();
    top = form.y();
    return result;
}
