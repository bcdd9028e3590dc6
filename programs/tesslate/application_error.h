#pragma once

#include <QString>

#include <exception>
#include <functional>

// The text of an error that reached the program.
QString ErrorText(const std::exception& error);

// Runs an action; an error it raises is handed to `onError` with its text.
// Gives true when the action ran to its end.
bool RunGuarded(const std::function<void()>& action, const std::function<void(const QString&)>& onError);
