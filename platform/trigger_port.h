#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The DTR line of a serial port as a trigger output. The port is opened
// without taking it as a controlling terminal and without waiting for a
// carrier; nothing is written to it. Changes of the line can be set for a
// moment a little ahead: a thread of the port's own waits for it, so the
// caller (the presenter's frame thread) never sleeps for the line.
//
// Threads: every call may come from any thread; the port serialises them.
class TTriggerPort {
public:
    using Clock = std::chrono::steady_clock;

    explicit TTriggerPort(const QString& device);
    ~TTriggerPort();
    TTriggerPort(const TTriggerPort&) = delete;
    TTriggerPort& operator=(const TTriggerPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False when the line could not be set.
    bool SetDtr(bool on);
    // Sets the line at `when` (at once when that has passed).
    void SetDtrAt(Clock::time_point when, bool on);

private:
    void Run();

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<Clock::time_point, bool>> queue_;
    bool stop_ = false;
    std::thread thread_;
};
