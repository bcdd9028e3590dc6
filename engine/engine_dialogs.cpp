/*
 * Headless answers: message boxes go through the message hook, a manual rejection is answered 2,
 * and progress calls do nothing.
 */
#include "engine/engine_dialogs.h"

#include "core/message_hook.h"

int32_t TEngineDialogs::MessageBox(const QString& title, const QString& text, int32_t flags) {
    return ShowMessageBox(title, text, flags);
}

int32_t TEngineDialogs::ManualRejection(int32_t&, int32_t&) { return 2; }

void TEngineDialogs::ShowProgress(const QString&, const QString&, const QString&) {}

void TEngineDialogs::RefreshProgress() {}

void TEngineDialogs::CloseProgress() {}
