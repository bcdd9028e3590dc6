#pragma once

#include "hardware/dsp_card.h"
#include "platform/port_io.h"

#include <memory>

// The ISA signal-processor card: port registers at the port base (+0 IDMA
// address, bit 14 selecting data memory; +2 IDMA data; +4 command; +6
// status and control). Commands go through data memory 256.. and the
// command register; replies are read from the blocks the firmware lists.
class TADICARD : public TDSPCARD {
public:
    TADICARD();
    ~TADICARD() override;

    int LoadSequence(int first, int count, const TStimulusStep* steps) override;
    int Transfer(const uint32_t* packet, int words, int waitMode) override;
    bool Initialise(int portValue, const QString& programFile, const QString& bootFile) override;
    bool Reset(int argument) override;
    bool Probe() override;
    void SetBatching(int on) override;

    // Loads and starts the firmware; returns its version (318 for V3.18), 0
    // when it does not start.
    int LoadFirmware(const QString& file);

    int DataRead(int address);
    void DataWrite(int address, int value);
    void ProgramWrite(int address, uint32_t value);

    static constexpr int kPollMs = 2;
    static constexpr int kCommandTimeoutMs = 1000;
    static constexpr int kStartWaitMs = 3000;
    static constexpr int kMinimumVersion = 318;

private:
    bool Ports();
    int32_t In(int offset);
    void Out(int offset, int value);

    QString firmwareFile_;
    std::unique_ptr<TPortIO> io_;
};
