#pragma once

#include "touchkit/touch_dialog.h"

class QLineEdit;
class TTouchBtn;

// "Enter User Name and Password": the log-in box of the database and of the
// configuration. The user name is typed in capitals (the configuration fills
// it in and fixes it); the password is never shown, neither here nor on the
// on-screen keyboard. The password field has the focus at first. Modal
// result 1 on "Ok", 2 on "Cancel".
class TPasswordForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TPasswordForm(QWidget* owner = nullptr);

    // 0 the user name, 1 the password; other indexes do nothing.
    void SetEntry(int index, const QString& text);
    // 0 the user name, 1 the password; other indexes give the empty text.
    QString GetEntry(int index) const;

    QLineEdit* userNameEdit;
    QLineEdit* PasswordEdit;
    TTouchBtn* OkButton;
    TTouchBtn* CancelButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EditPasswordWithKeyboard();
};
