#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A pseudo-terminal pair joined by socat: the program's serial port opens
// the near end, a simulated instrument serves the far end.
class PtyPair {
public:
    ~PtyPair() { Stop(); }
    // False when socat is missing or does not come up. socat ends with the
    // thread that starts it (the main thread: with the program, however it
    // ends).
    bool Start(const QString& folder);
    // Ends socat: both ends go away, as an unplugged device does.
    void Stop();
    QString NearPath() const { return near_; }
    QString FarPath() const { return far_; }

private:
    QProcess socat_;
    QString near_, far_;
};

// The far end of the pair: every byte that arrives goes to the handler,
// whose answer is sent straight back. Runs on its own thread.
class InstrumentSim {
public:
    using Handler = std::function<QByteArray(uint8_t byte)>;
    ~InstrumentSim() { Stop(); }
    bool Start(const QString& path, Handler handler);
    void Stop();
    // Bytes sent without a command (keys of a button box).
    void Send(const QByteArray& bytes);
    // Every byte received so far.
    QByteArray Received() const;
    void ClearReceived();

private:
    void Run();
    int fd_ = -1;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QByteArray received_;
    QByteArray outgoing_;
};
