/*
 * Sends the fatal text to the test hook when one is set, then to standard error and a modal
 * message, and ends the process at once.
 */
#include "touchkit/fatal_exit.h"

#include "touchkit/message_form.h"

#include <cstdio>
#include <cstdlib>

namespace {
FatalExitHook& Hook() {
    static FatalExitHook hook;
    return hook;
}
}  // namespace

void SetFatalExitHook(FatalExitHook hook) { Hook() = std::move(hook); }

void FatalApplicationExit(const QString& text) {
    if (Hook()) Hook()(text);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    TouchMessageDlg(nullptr, QStringLiteral("Tamrix Fatal Error"), text, 16);
    std::_Exit(1);
}
