/*
 * Plays a step sequence longer than the console's buffer. The first upload fills the buffer, and
 * each timer call to StreamSequence refills the half that the console's play position has left.
 * UploadSequence keeps the steps only when streaming is needed, StartStreaming runs the timer only
 * then, and StopStreaming drops the steps.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "hardware/io_card.h"

#include <algorithm>

int TFullFieldState::UploadSequence(std::vector<TStimulusStep>&& steps) {
    StopStreaming();
    steps_ = std::move(steps);
    const int total = static_cast<int>(steps_.size());
    // The console's buffer is all a first upload may fill: the rest follows
    // half a buffer at a time.
    capacity_ = Console().LoadStimulusSequence(0, std::min(total, kConsoleSequenceSteps), steps_.data());
    // When the buffer takes at most one step or already holds the whole sequence, there is nothing
    // to stream and the steps are dropped.
    if (capacity_ > 1 && capacity_ < total) {
        streamTimer_.stop();
        streamTimer_.setInterval(100);
        nextStep_ = capacity_;
        halfFilledLast_ = 1;
        streaming_ = true;
    } else {
        steps_ = {};
    }
    return capacity_;
}

void TFullFieldState::UploadRange(int position, int first, int count) {
    if (count > 0) Console().LoadStimulusSequence(position, count, steps_.data() + first);
}

void TFullFieldState::StreamSequence() {
    if (!streaming_) return;
    TIOCARD& console = Console();
    console.RequestStatus(false);
    const int half = capacity_ / 2;
    const int position = console.GetParam(36);
    int start = 0;
    // halfFilledLast_ names the half refilled last. With capacity 100 and position 60 while it is
    // 1, steps go into slots 0..49 and it flips to 0.
    if (position >= half && halfFilledLast_ == 1) {
        start = 0;
        halfFilledLast_ = 0;
    } else if (position < half && halfFilledLast_ == 0) {
        start = half;
        halfFilledLast_ = 1;
    } else {
        return;
    }
    // The half goes to the console in one transfer.
    console.SetParam(22, true);
    const int total = static_cast<int>(steps_.size());
    int n = half;
    int placed = 0;
    const int remaining = total - nextStep_;
    // The sequence wraps. With 30 steps left and half 50, those 30 go first, then 20 from step 0.
    if (remaining < half) {
        UploadRange(start, nextStep_, remaining);
        nextStep_ = 0;
        placed = remaining;
        n = half - remaining;
    }
    UploadRange(start + placed, nextStep_, n);
    nextStep_ += n;
    console.SetParam(22, false);
}

void TFullFieldState::StartStreaming() {
    if (streaming_) streamTimer_.start();
}

void TFullFieldState::StopStreaming() {
    streamTimer_.stop();
    streaming_ = false;
    steps_ = {};
}
