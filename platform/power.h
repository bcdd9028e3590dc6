#pragma once

#include <QString>

// Asks the system to shut the computer down ("systemctl poweroff"). True
// when the request was accepted; otherwise false with the system's answer in
// `error` for the operator (for example when the user may not power off).
bool RequestSystemShutdown(QString* error);
