/*
 * Drives a serial port's DTR line: the constructor opens the device and, only when it is a
 * terminal, starts a thread that sleeps until the front queued change is due and applies it.
 * SetDtrAt only queues and wakes that thread; the destructor stops and joins it before dropping
 * DTR and closing.
 */
#include "platform/trigger_port.h"

#include <QFile>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TTriggerPort::TTriggerPort(const QString& device) {
    if (device.isEmpty()) return;
    fd_ = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A device that is not a terminal is closed again, so IsOpen is false and no thread starts.
    if (fd_ >= 0 && !isatty(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) thread_ = std::thread([this] { Run(); });
}

TTriggerPort::~TTriggerPort() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joined before closing, so the thread never sets the line on a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        SetDtr(false);
        ::close(fd_);
    }
}

bool TTriggerPort::SetDtr(bool on) {
    if (fd_ < 0) return false;
    int bits = TIOCM_DTR;
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

void TTriggerPort::SetDtrAt(Clock::time_point when, bool on) {
    if (fd_ < 0) return;
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(when, on);
    }
    wake_.notify_all();
}

void TTriggerPort::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Only the front is checked, so changes apply in the order queued, whatever their times.
        const auto [when, on] = queue_.front();
        if (Clock::now() < when) {
            wake_.wait_until(lock, when);
            continue;
        }
        queue_.pop_front();
        SetDtr(on);
    }
}
