#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A pseudo-terminal pair joined by socat: the port under test opens the
// near end, a simulated instrument serves the far end.
class PtyPair {
public:
    ~PtyPair() { Stop(); }
    // False when socat is missing or does not come up.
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

// The tick clock running `factor` times faster than real time, so the
// instruments' waits of a second or more take a fraction of it in tests.
void UseFastClock(int factor);
void UseSystemClock();

// A test on the near end of a socat pair, mapped to the port name `comName`,
// with the far end served by a simulated instrument and a fast clock.
// Skipped when socat is missing.
class SerialSimTest : public ::testing::Test {
protected:
    explicit SerialSimTest(const char* comName) : comName_(comName) {}
    void SetUp() override;
    void TearDown() override;
    void Serve(InstrumentSim::Handler handler) { ASSERT_TRUE(sim_.Start(pair_.FarPath(), std::move(handler))); }

    TestFolder folder_;
    PtyPair pair_;
    InstrumentSim sim_;

private:
    const char* comName_;
};

