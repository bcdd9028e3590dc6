#pragma once

// The tick counting of a held arrow button: its timer ticks while the
// button is down; the first repeated push comes `startTicks` ticks after the
// press, then one every `everyTicks` ticks.
class TAutoRepeat {
public:
    TAutoRepeat(int startTicks, int everyTicks) : FStart(startTicks), FEvery(everyTicks) {}

    // The button went down.
    void Reset() {
        FRepeating = false;
        FTicks = 0;
    }

    // One timer tick; true when this tick repeats the push.
    bool Tick() {
        ++FTicks;
        if (!FRepeating) {
            if (FTicks >= FStart) {
                FRepeating = true;
                FTicks = 0;
            }
            return false;
        }
        if (FTicks < FEvery) return false;
        FTicks = 0;
        return true;
    }

private:
    int FStart;
    int FEvery;
    bool FRepeating = false;
    int FTicks = 0;
};
