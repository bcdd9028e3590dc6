#pragma once

#include <QString>
#include <stdexcept>

// Errors of the serial port and of the instruments behind it. Each carries
// the text that user-facing code shows in the message box.
class EComPort : public std::runtime_error {
public:
    explicit EComPort(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The port could not be opened.
class EComHandle : public EComPort {
public:
    using EComPort::EComPort;
};

// The line settings or time-outs could not be set.
class EComState : public EComPort {
public:
    using EComPort::EComPort;
};

// A read or write failed, or could not be cancelled.
class EComIO : public EComPort {
public:
    using EComPort::EComPort;
};

// The queue counts or line states could not be read.
class EComStatus : public EComPort {
public:
    using EComPort::EComPort;
};

// The queues could not be cleared.
class EComPurge : public EComPort {
public:
    using EComPort::EComPort;
};

// A light meter or button box did not answer as it should.
class EMeter : public EComPort {
public:
    using EComPort::EComPort;
};
