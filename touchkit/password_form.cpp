/*
 * Builds the fixed-size log-in dialog: a user-name field that turns what is typed into capitals, a
 * masked password field, and Ok and Cancel buttons with modal results 1 and 2. Pressing Return in
 * the password field ends the dialog with 1, as Ok does. When the touch-screen keyboard is on,
 * releasing the pointer on the password field opens the keyboard form in password mode instead.
 * SetEntry and GetEntry reach the two fields by index.
 */
#include "touchkit/password_form.h"

#include "core/attributes.h"
#include "core/touch_screen_keyboard.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

TPasswordForm::TPasswordForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Enter User Name and Password"));
    setFixedSize(360, 170);
    QFont bold = font();
    bold.setPointSize(12);
    setFont(bold);
    auto* userLabel = new QLabel(QStringLiteral("User Name"), this);
    userLabel->setGeometry(12, 14, 110, 30);
    userNameEdit = new QLineEdit(this);
    userNameEdit->setObjectName(QStringLiteral("userNameEdit"));
    userNameEdit->setGeometry(124, 12, 224, 34);
    auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
    passwordLabel->setGeometry(12, 60, 110, 30);
    PasswordEdit = new QLineEdit(this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setGeometry(124, 58, 224, 34);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    // The filter is what lets eventFilter see pointer releases on the password field; without it
    // the on-screen keyboard never opens.
    PasswordEdit->installEventFilter(this);
    OkButton = new TTouchBtn(QStringLiteral("Ok"), this);
    OkButton->setGeometry(124, 112, 106, 46);
    OkButton->ModalResult = 1;
    CancelButton = new TTouchBtn(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(242, 112, 106, 46);
    CancelButton->ModalResult = 2;
    connect(PasswordEdit, &QLineEdit::returnPressed, this, [this]() { done(1); });
    // User names are capitals only.
    connect(userNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the user's own edits, so the setText below does not set off
        // this handler again. setText moves the cursor to the end, so the position is saved here
        // and put back afterwards.
        const int at = userNameEdit->cursorPosition();
        userNameEdit->setText(text.toUpper());
        userNameEdit->setCursorPosition(at);
    });
    PasswordEdit->setFocus();
}

void TPasswordForm::SetEntry(int index, const QString& text) {
    if (index == 0) userNameEdit->setText(text);
    if (index == 1) PasswordEdit->setText(text);
}

QString TPasswordForm::GetEntry(int index) const {
    if (index == 0) return userNameEdit->text();
    if (index == 1) return PasswordEdit->text();
    return QString();
}

bool TPasswordForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the release, so the field does not handle the tap as well. With the
    // keyboard off, the event goes on as usual.
    if (watched == PasswordEdit && event->type() == QEvent::MouseButtonRelease && TouchScreenKeyboard) {
        EditPasswordWithKeyboard();
        return true;
    }
    return TTouchDialog::eventFilter(watched, event);
}

void TPasswordForm::EditPasswordWithKeyboard() {
    TATTRIBUTES descriptor;
    // The parsed descriptor is the attribute set that the keyboard form is given in Setup.
    descriptor.Parse(QStringLiteral("SRNS:0:30:1:0:0:0"));
    TKeyboardForm keyboard(this);
    keyboard.SetPasswordMode(true);
    keyboard.Setup(&descriptor, PasswordEdit->text(), {}, {}, {}, false, false, false, QStringLiteral("Password"));
    // The field changes only when the keyboard form ends with 1. Any other result leaves the old
    // password as it was.
    if (keyboard.exec() == 1) PasswordEdit->setText(keyboard.GetText());
}
