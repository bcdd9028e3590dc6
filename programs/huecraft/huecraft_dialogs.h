#pragma once

#include <QString>

class QWidget;

// The message boxes of Huecraft: the platform's standard box with the
// buttons asked for. Answers are modal results (1 OK, 2 Cancel, 6 Yes,
// 7 No); the close box answers Cancel where there is one, else No, else OK.
enum TDialogButtons : int { dbOk, dbOkCancel, dbYesNo, dbYesNoCancel };
enum TDialogIcon : int { diInformation, diConfirmation, diError, diWarning };

int MessageDlg(QWidget* parent, const QString& caption, const QString& text, TDialogIcon icon,
               TDialogButtons buttons);

// The console layer's warnings ("... did not initialise correctly ...") as
// such a box.
void InstallMessageBoxes();
