#pragma once

#include "hardware/com_port.h"

#include <QString>
#include <cstdint>
#include <functional>

// The light meters used to calibrate the stimulators. Every meter offers the
// same five operations; the calibration screens use them through this base.
class TPHOTOMETER : public TComport {
public:
    virtual void GetReading(QString& reading) = 0;
    virtual void GetResponse1(QString& text) = 0;
    virtual void AutoZero() = 0;
    virtual void CheckFactors() = 0;
    virtual void Rezero() = 0;
};

// The IL1700 radiometer: one-letter ASCII commands, replies ended by "!" or
// "?". Its waits can be cut short by the owner through the abort flag.
class TIL1700METER : public TPHOTOMETER {
public:
    // Set by the owner to end a running command or wait.
    bool Abort = false;
    // Called before the abort flag is read, so the owner can process its
    // events and set the flag.
    std::function<void(TIL1700METER*)> OnAbortCheck;
    double ZeroThreshold = 0.1;

    bool Aborted();
    // Sends the letter and collects the reply up to its end mark; with
    // settle, waits a further second afterwards.
    void Command(char letter, bool settle, QString& text);

    void Open() override;
    void GetReading(QString& reading) override;
    void GetResponse1(QString& text) override;
    void AutoZero() override;
    void CheckFactors() override;
    void Rezero() override;

private:
    // Keeps asking Aborted() for `ms` milliseconds (stops early when it
    // answers true).
    void WaitAborted(int64_t ms);
};

// The optical meter: one-byte commands, 24-bit count readings, converted
// with the five calibration constants it holds.
class TOPTICALMETER : public TPHOTOMETER {
public:
    static constexpr int32_t kDefaultK0 = 2000000;
    static constexpr int32_t kDefaultK1 = 1000000;
    static constexpr int32_t kDefaultK2 = 2500000;
    static constexpr int32_t kDefaultK3 = 1255000;
    static constexpr int32_t kDefaultK4 = 0;

    int32_t K0 = kDefaultK0;
    int32_t K1 = kDefaultK1;
    int32_t K2 = kDefaultK2;
    int32_t K3 = kDefaultK3;
    int32_t K4 = kDefaultK4;

    // Sends one byte and waits for n reply bytes and the closing byte; the
    // reply bytes as a little-endian number (0 when none came).
    int64_t Command(uint8_t byte, int n);
    // Whether the last command was answered in time.
    bool Answered() const { return answered_; }

    void Open() override;
    void GetReading(QString& reading) override;
    void GetResponse1(QString& text) override;
    void AutoZero() override;
    void CheckFactors() override;
    void Rezero() override;

private:
    bool answered_ = false;
};
