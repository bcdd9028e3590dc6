#pragma once

#include <QString>
#include <cstdint>

// TEngineDialogs: the questions and notices the test engine puts to the
// operator. The running-test screen supplies touch dialogs; tests script the
// answers. The base class is the headless behaviour: message boxes go through
// the program's message hook (the touch message box once the touch kit has
// installed it, else the log and the default answer), a manual rejection is
// answered as its close box would be (2, accept the trial and finish the
// result) and progress messages are not shown.
class TEngineDialogs {
public:
    virtual ~TEngineDialogs() = default;

    // Flags in the message-box style (48 Ok with exclamation, 36 Yes/No with
    // question); answers 1 OK, 2 Cancel, 6 Yes, 7 No.
    virtual int32_t MessageBox(const QString& title, const QString& text, int32_t flags);
    // The manual rejection choice for a finished sweep, shown at left, top
    // (each below 1 when not yet placed; the dialog then places itself and
    // hands back where it was). Answers 7 reject, 2 accept and finish the
    // result, 3 accept and end the visit, 1 accept.
    virtual int32_t ManualRejection(int32_t& left, int32_t& top);
    // The progress message of a long operation.
    virtual void ShowProgress(const QString& title, const QString& text, const QString& iconFile);
    virtual void RefreshProgress();
    virtual void CloseProgress();
};
