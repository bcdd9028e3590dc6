#pragma once

#include <functional>

// A source of frame ticks. The software pattern card steps its temporal
// programme once per tick: in the program the presenter ticks on every
// vertical blank of the stimulus screen, from its frame thread; tests step
// a manual clock by hand on their own thread.
class TFrameClock {
public:
    using Tick = std::function<void()>;
    virtual ~TFrameClock() = default;
    // The function run once per frame, on the clock's thread. Set it before
    // the clock runs.
    virtual void SetTick(Tick tick) = 0;
};

// A clock stepped by hand.
class TManualFrameClock final : public TFrameClock {
public:
    void SetTick(Tick tick) override { tick_ = std::move(tick); }
    void Step(int frames = 1) {
        for (int i = 0; i < frames && tick_; ++i) tick_();
    }

private:
    Tick tick_;
};
