#pragma once

#include <QString>
#include <functional>

// Message boxes raised from below the user interface (the transfer buffer, the
// console, program starts) go through this hook. The touch kit installs the
// real message box; without it the text goes to the log and the default
// answer is returned.
//
// Flags follow the message-box style: 48 one "Ok" button with the exclamation
// icon, 36 Yes and No with the question icon. Answers: 1 OK, 2 Cancel, 6 Yes,
// 7 No.
using MessageHandler = std::function<int(const QString& caption, const QString& text, int flags)>;

void SetMessageHandler(MessageHandler handler);
int ShowMessageBox(const QString& caption, const QString& text, int flags);

// A warning (flags 48) that the program can go on without, such as a
// picture or a logo it leaves out: shown the first time its text is told in
// the process, not again.
void ShowWarningOnce(const QString& text);

// While one lives (on the thread that shows the boxes), a note that asks
// nothing (one "Ok" button) goes to the log instead of a box; questions
// are still asked. A module opened only to show a stored test, which gives
// no stimulus, says so nothing of the stimulus it would give.
class TNotesToLog {
public:
    TNotesToLog();
    ~TNotesToLog();
    TNotesToLog(const TNotesToLog&) = delete;
    TNotesToLog& operator=(const TNotesToLog&) = delete;
};
