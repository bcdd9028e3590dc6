#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// A serial instrument on a pseudo-terminal of its own, served on the
// program's thread: the program's serial port opens the terminal's device
// (DevicePath), the instrument answers on the other side. Answers come
// while the program processes its events, or at once whenever someone
// calls Serve (a test clock does, so that an answer never lags behind the
// clock). Nothing runs on another thread, so the answers may read the
// state of the program's own simulated devices.
class TPtyInstrument {
public:
    using Handler = std::function<QByteArray(uint8_t byte)>;
    TPtyInstrument();
    ~TPtyInstrument();
    TPtyInstrument(const TPtyInstrument&) = delete;
    TPtyInstrument& operator=(const TPtyInstrument&) = delete;

    // False when no pseudo-terminal could be made.
    bool Start(Handler handler);
    void Stop();
    QString DevicePath() const { return devicePath_; }

    // Takes every byte that has come and sends the answers; true when
    // anything came. Safe to call from inside an answer (it then does
    // nothing).
    bool Serve();
    // True while answers wait unread on the program's side.
    bool Busy() const;
    // Every byte received so far (since the last ClearReceived).
    QByteArray Received() const { return received_; }
    void ClearReceived() { received_.clear(); }

private:
    int master_ = -1;
    // The instrument keeps the program's side open too, so that it stays in
    // raw mode and an answer is there to be seen before the port reads it.
    int device_ = -1;
    QString devicePath_;
    Handler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool serving_ = false;
    QByteArray received_;
};
