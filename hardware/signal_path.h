#pragma once

#include "hardware/filter_file.h"
#include "hardware/signal_filters.h"

#include <cstdint>
#include <functional>

constexpr int kSignalChannels = 5;

// The sweep record the caller hands to the sweep fetch.
struct TSweepRecord {
    uint32_t flags = 0;     // out: 1 state bit 0x04, 2 waiting for a trigger, 4 sweep filling,
                            // 8 state bit 0x08, 16 began at position 0, 32 state bit 0x20
    int32_t position = 0;   // in/out: samples of the current sweep filled so far
    int32_t length = 0;     // in: samples wanted per sweep
    int32_t added = 0;      // out: samples added by this call
    int32_t counter = 0;    // out: completed sweeps since the start of acquisition
    uint8_t complete = 0;   // 1 when a sweep or a dead time ended in this call
    uint8_t valid = 0;      // 0 while samples are skipped or a dead time runs
    uint8_t restarted = 0;  // 1 when the console was told to restart
    uint32_t reserved = 0;
    int32_t deadTimeLeft = 0;  // ms
    uint8_t spare[12] = {};
    uint8_t channelFlags[kSignalChannels] = {};
    int32_t* buffers[kSignalChannels] = {};  // each at least `length` samples
    int32_t means[kSignalChannels] = {};
    int32_t channelWords[kSignalChannels] = {};
};

// Filters of one channel, set by the channel filter operation.
struct TChannelFilter {
    bool baselineEnabled = false;
    float timeConstant = 0;
    TBaselineState baseline;
    bool notchEnabled = false;
    int notchIndex = -1;
    TSectionState notchState;
    bool bandEnabled = false;
    int bandIndex = -1;
    TSectionState bandState;
};

// What the signal path works on: the console parameter table, the twelve
// rings (0-4 raw, 5-9 decimated, 10 raw markers, 11 decimated markers), the
// channel flags of the last data block, and the trigger position that the
// acquisition reset clears.
struct TSignalPathCard {
    int32_t* table = nullptr;  // 135 entries
    int32_t* rings[12] = {};
    const uint8_t* channelFlags = nullptr;
    int32_t* triggerPosition = nullptr;
    // True from an acquisition start until its first block (the start bit)
    // has come; the path clears it then. Null: every block counts.
    bool* awaitingStart = nullptr;
    // Sends command 16 (restart) to the console.
    std::function<void()> restart;
};

// Turns the console's data blocks into filtered, decimated sweeps cut at
// the trigger.
class TSignalPath {
public:
    // Stores the matched filters of a channel (0..4).
    void SetChannelFilter(int channel, const TFILTERS& filters, int32_t rate, int32_t mains, bool bandWanted,
                          bool notchWanted, double highCut, double lowCut);
    const TChannelFilter& ChannelFilter(int channel) const { return channels_[channel]; }

    // One sweep fetch after the data request (see GetSweep of the console
    // facade). Returns the samples added. Before any data block, and when a
    // data block's header values are out of range (ETAMRIXERROR raised after
    // the block is set aside), nothing is added.
    int32_t GetSweep(int mode, TSweepRecord& sweep, TSignalPathCard& card, const TFILTERS& filters);

    // Forgets everything (a new console).
    void Reset();

    int32_t StartSkip() const { return startSkip_; }
    int32_t DeadTime1() const { return deadTime1_; }
    int32_t DeadTime2() const { return deadTime2_; }

private:
    void ProcessBlock(TSignalPathCard& card, const TFILTERS& filters, int32_t factor);

    TChannelFilter channels_[kSignalChannels];
    int32_t startSkip_ = 0;
    int32_t preTrigger_ = 0;
    int32_t deadTime1_ = 0;
    int32_t deadTimeReload_ = 0;
    int32_t deadTime2_ = 0;
    bool insideDeadTime_ = false;
    bool firstBlock_ = true;
    int32_t sweepCounter_ = 0;
};
