#pragma once

#include <QString>
#include <stdexcept>

// The program's own exception: carries a message text that user-facing code
// shows in the message box.
class ETAMRIXERROR : public std::runtime_error {
public:
    explicit ETAMRIXERROR(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};
