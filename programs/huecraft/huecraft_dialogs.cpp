/*
 * Shows the platform's message box with a chosen icon and button set and turns the button pressed
 * into a numeric modal result. It also routes the console layer's messages through the same boxes.
 */
#include "programs/huecraft/huecraft_dialogs.h"

#include "core/message_hook.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int MessageDlg(QWidget* parent, const QString& caption, const QString& text, TDialogIcon icon,
               TDialogButtons buttons) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case diInformation: box.setIcon(QMessageBox::Information); break;
    case diConfirmation: box.setIcon(QMessageBox::Question); break;
    case diError: box.setIcon(QMessageBox::Critical); break;
    case diWarning: box.setIcon(QMessageBox::Warning); break;
    }
    // Escape is Cancel where there is one, else No, else OK; Yes, or else OK, is the default.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (buttons) {
    case dbOk: break;
    case dbOkCancel:
        set = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case dbYesNo:
        set = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    case dbYesNoCancel:
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    }
    box.setStandardButtons(set);
    box.setEscapeButton(escape);
    box.setDefaultButton(buttons == dbYesNo || buttons == dbYesNoCancel ? QMessageBox::Yes : QMessageBox::Ok);
    box.exec();
    // A box closed without a standard button gives NoButton, which falls through to the escape
    // mapping below.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return 1;
    case QMessageBox::Cancel: return 2;
    case QMessageBox::Yes: return 6;
    case QMessageBox::No: return 7;
    default: break;
    }
    // Closed without a button.
    return escape == QMessageBox::Cancel ? 2 : escape == QMessageBox::No ? 7 : 1;
}

void InstallMessageBoxes() {
    SetMessageHandler([](const QString& caption, const QString& text, int flags) {
        // A value of 4 in the low four bits asks a Yes/No question, answered 6 or 7; any other
        // flags give a warning with OK, answered 1.
        const bool question = (flags & 0x0F) == 4;  // Yes and No
        // The active window, possibly none, parents the box; an empty caption reads Warning.
        const int answer = MessageDlg(QApplication::activeWindow(), caption.isEmpty() ? QStringLiteral("Warning") : caption,
                                      text, question ? diConfirmation : diWarning, question ? dbYesNo : dbOk);
        return answer;
    });
}
