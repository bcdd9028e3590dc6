/*
 * Forwards each engine dialog to the touch message box, the manual form or the progress message,
 * passing the guarded owner widget to the calls that take one.
 */
#include "engine/touch_engine_dialogs.h"

#include "engine/manual_form.h"
#include "touchkit/message_form.h"

int32_t TTouchEngineDialogs::MessageBox(const QString& title, const QString& text, int32_t flags) {
    return TouchMessageDlg(owner_, title, text, flags);
}

// left and top are passed by non-const reference, so the manual form can hand values back through
// them.
int32_t TTouchEngineDialogs::ManualRejection(int32_t& left, int32_t& top) {
    return RunManualForm(owner_, left, top);
}

void TTouchEngineDialogs::ShowProgress(const QString& title, const QString& text, const QString& iconFile) {
    ShowProgressMessage(owner_, title, text, iconFile);
}

void TTouchEngineDialogs::RefreshProgress() { RefreshProgressMessage(); }

void TTouchEngineDialogs::CloseProgress() { CloseProgressMessage(); }
