#pragma once

#include <QString>
#include <functional>

// Ends the program after a start-up failure that leaves no usable
// configuration: the text (which begins "TAMRIX fatal error: ") is shown and
// the process ends with a failure code.
[[noreturn]] void FatalApplicationExit(const QString& text);

// Tests catch the exit: the hook receives the text and must not return
// (it throws). An empty hook restores the real exit.
using FatalExitHook = std::function<void(const QString& text)>;
void SetFatalExitHook(FatalExitHook hook);
