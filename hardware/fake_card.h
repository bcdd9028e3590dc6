#pragma once

#include "hardware/console_emulator.h"
#include "hardware/dsp_card.h"

#include <QTimer>

// The demonstration card: used when no console is configured or the
// configured one does not start. It answers the console commands in memory
// and generates synthetic signals on a timer (1000 ms until the first
// acquisition set-up, then 100 ms), 100 sample positions per event.
class TFAKECARD : public TDSPCARD {
public:
    TFAKECARD();
    ~TFAKECARD() override;

    int LoadSequence(int first, int count, const TStimulusStep* steps) override;
    int Transfer(const uint32_t* packet, int words, int waitMode) override;
    bool Initialise(int portValue, const QString& programFile, const QString& bootFile) override;
    bool Reset(int argument) override;
    bool Probe() override;
    void SetBatching(int on) override;

    // The timer event: 100 sample positions.
    void TimerEvent();

    TConsoleEmulator& Emulator() { return emulator_; }
    QTimer& Timer() { return timer_; }

    static constexpr int kInitialIntervalMs = 1000;
    static constexpr int kRunIntervalMs = 100;
    static constexpr int kPositionsPerEvent = 100;

private:
    TConsoleEmulator emulator_;
    std::vector<uint32_t> reply_;
    QTimer timer_;
};
