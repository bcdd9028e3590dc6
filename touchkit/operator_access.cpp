/*
 * Asks for the operator password only when registry integer 3 is 2 or more, and checks the typed
 * text against the registry.
 */
#include "touchkit/operator_access.h"

#include "core/settings_registry.h"
#include "touchkit/password_form.h"
#include "touchkit/message_form.h"

#include <QLineEdit>

bool CheckOperatorAccess(QWidget* owner, const TGlobal& registry) {
    if (registry.GetInteger(3) < 2) return true;
    TPasswordForm login(owner);
    login.SetEntry(0, TGlobal::GetUserName());
    login.userNameEdit->setEnabled(false);
    const int result = login.exec();
    const QString entered = login.GetEntry(1);
    // The typed password is wiped from the box as soon as it is read.
    login.SetEntry(1, QString());
    if (result != 1) return false;
    if (!registry.CheckOperatorPassword(entered)) {
        TouchMessageDlg(owner, QString(), QStringLiteral("Password is incorrect"), 48);
        return false;
    }
    return true;
}
