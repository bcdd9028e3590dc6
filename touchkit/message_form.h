#pragma once

#include "touchkit/touch_dialog.h"

#include <QString>

class QLabel;
class TTouchBtn;

// Flags of the touch message box: button set in bits 0-3, icon in bits 4-6
// (0x10 stop, 0x20 question, 0x30 exclamation, 0x40 information), 0x100 the
// middle button is the default, 0x200 the left one, 0x1000 with buttons.
// Common values: 48 a warning with "Ok", 36 a question with "Yes" and "No".
enum : int {
    mfIconStop = 0x10,
    mfIconQuestion = 0x20,
    mfIconExclamation = 0x30,
    mfIconInformation = 0x40,
    mfDefaultMiddle = 0x100,
    mfDefaultLeft = 0x200,
    mfWithButtons = 0x1000
};

// The form of the message box and of the progress messages: 459 x 116
// pixels, text at the top, up to five buttons below. Texts are always shown
// as plain text, wrapped at their blanks (and within a word longer than a
// line, such as a path); a text taller than its place makes the box grow
// downwards by as much, as far as the screen allows, and scrolls beyond.
class TMessageForm : public TTouchDialog {
    Q_OBJECT
public:
    TMessageForm(QWidget* owner, const QString& text, const QString& title, const QString& iconFile, int flags);
    // Same as the constructor (kept under its own name for callers that
    // build message forms themselves).
    static TMessageForm* CreateMessage(QWidget* owner, const QString& text, const QString& title,
                                       const QString& iconFile, int flags);

    void SetMessageText(const QString& text);
    QString MessageText() const;

    QLabel* CaptionLabel;
    QLabel* IconImage;
    TTouchBtn* Buttonleft;
    TTouchBtn* ButtonMiddle;
    TTouchBtn* ButtonRight;
    TTouchBtn* ButtonfarLeft;
    TTouchBtn* ButtonFarRight;

    // The button that starts with the focus, or none.
    TTouchBtn* DefaultButton() const { return FDefault; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The box's height and the buttons' place for the text.
    void FitText();
    // In the middle of the screen, within the part windows may take.
    void Centre();
    void ButtonLeftPush();
    void ButtonMiddlePush();
    void ButtonRightPush();
    void ButtonFarRightPush();
    void ButtonfarLeftPush();
    TTouchBtn* FDefault = nullptr;
    bool buttonRow_ = false;
};

// Shows the message box modally and returns the answer: button set 0 always
// 1; set 1 1 for "Ok", else 2; set 3 6 "Yes", 7 "No", else 2; set 4 6 "Yes",
// else 7; every other set the number of the button pressed (far left 5, left
// 1, middle 2, right 3, far right 4). The close box counts as button 2. An
// empty title shows "Tamrix". The buttons of the set always show.
int TouchMessageDlg(QWidget* owner, const QString& title, const QString& text, int flags);
// The same for a message form built by the caller with those flags (one that
// shows more than a text): shows it modally, frees it and returns the answer.
int ExecMessageForm(TMessageForm* form, int flags);

// The answer of the box for the given flags and the number of the button
// that ended it.
int TouchMessageResult(int flags, int modalResult);

// The words that tell the operator where a file he wrote went, the same for
// every kind: `what` ("The export was"), " written to the ", the kind of file
// ("file", "PDF file", "transfer file") and its whole path.
QString FileWrittenText(const QString& what, const QString& kind, const QString& file);

// Points core's ShowMessageBox at TouchMessageDlg.
void InstallTouchMessageHandler();

// Progress messages: a stack of message forms without buttons that long
// operations show while they run. The routines act on the topmost one and do
// nothing while none is open.
int ShowProgressMessage(QWidget* owner, const QString& title, const QString& text, const QString& iconFile);
void RefreshProgressMessage();
void SetProgressMessageText(const QString& text);
void CloseProgressMessage();
// The open progress messages, bottom first (for tests and repainting).
QList<TMessageForm*> ProgressMessages();
