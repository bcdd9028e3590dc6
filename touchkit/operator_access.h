#pragma once

class QWidget;
class TGlobal;

// The operator's access check for the configuration and the actions behind
// it: with "Operator Mode" 2 or more the log-in box asks for the operator
// password (user name shown and fixed); true when the password matches or
// no password is asked. A wrong password shows "Password is incorrect".
bool CheckOperatorAccess(QWidget* owner, const TGlobal& registry);
