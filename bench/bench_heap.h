#pragma once

// The heap a benchmark's run takes at its highest.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <thread>

// The heap in use (what malloc gives out in every arena, mapped blocks
// included), at its highest while the sampler runs (every 2 ms), above what
// it was when it began.
class THeapPeak {
public:
    THeapPeak() : FStart(InUse()), FPeak(FStart) {
        FThread = std::thread([this] {
            while (!FDone.load()) {
                const size_t now = InUse();
                if (now > FPeak.load()) FPeak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~THeapPeak() { Stop(); }
    THeapPeak(const THeapPeak&) = delete;
    THeapPeak& operator=(const THeapPeak&) = delete;
    // The megabytes above the start.
    double Stop() {
        if (FThread.joinable()) {
            FDone.store(true);
            FThread.join();
            const size_t now = InUse();
            if (now > FPeak.load()) FPeak.store(now);
        }
        return FPeak.load() > FStart ? double(FPeak.load() - FStart) / 1048576.0 : 0.0;
    }

private:
    static size_t InUse() {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
    size_t FStart;
    std::atomic<size_t> FPeak;
    std::atomic<bool> FDone{false};
    std::thread FThread;
};
