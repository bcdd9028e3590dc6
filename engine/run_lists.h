#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The run results and run sums of a test are lists with one entry per
// (step, channel), at step x channel count + channel.

inline std::size_t RunListPosition(int32_t step, int32_t channels, int32_t channel) {
    return static_cast<std::size_t>(step) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel);
}

// The entry a lookup reads: past the list the channel's own position; -1
// when that is outside the list too.
inline int64_t RunListLookup(std::size_t size, int32_t step, int32_t channels, int32_t channel) {
    const int64_t at = static_cast<int64_t>(step) * channels + channel;
    const int64_t position = at >= 0 && at < static_cast<int64_t>(size) ? at : channel;
    return position >= 0 && position < static_cast<int64_t>(size) ? position : -1;
}

// The entry at a position, the list grown to hold it.
template <typename T>
T& RunListEntry(std::vector<T>& list, std::size_t position) {
    if (list.size() <= position) list.resize(position + 1);
    return list[position];
}
