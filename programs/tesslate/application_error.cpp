/*
 * Turns any caught exception into message text for the program's error handling.
 */
#include "programs/tesslate/application_error.h"

#include "core/tamrix_error.h"

QString ErrorText(const std::exception& error) {
    // Tamrix errors give their own message; others give what() decoded in the local 8-bit
    // encoding.
    if (auto* own = dynamic_cast<const ETAMRIXERROR*>(&error)) return own->Message();
    return QString::fromLocal8Bit(error.what());
}

bool RunGuarded(const std::function<void()>& action, const std::function<void(const QString&)>& onError) {
    try {
        action();
        return true;
    } catch (const std::exception& error) {
        onError(ErrorText(error));
    } catch (...) {
        onError(QStringLiteral("Unknown error"));
    }
    return false;
}
