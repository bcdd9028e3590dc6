#pragma once

#include "touchkit/touch_dialog.h"

class QLineEdit;
class TTouchBtn;

// The log-in box that guards the configuration: the user name (filled in
// and fixed by the caller) and the password, which is never shown, neither
// here nor on the on-screen keyboard. Modal result 1 on "Ok", 2 on "Cancel".
class TOperatorLoginForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TOperatorLoginForm(QWidget* owner = nullptr);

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
