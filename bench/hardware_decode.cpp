// Decoding data blocks as the recording loop does every 10 ms: a stream of
// framed data blocks read through the stream card's frame assembly and
// decoded into the rings, beside a plain copy of the same bytes.
#include "hardware/console_peer.h"
#include "hardware/stream_card.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A stream card reading from bytes in memory.
class MemoryStreamCard : public TSTREAMCARD {
public:
    // The card keeps only a reference to the byte vector, so the vector must outlive the card;
    // each benchmark builds both in the same function scope.
    explicit MemoryStreamCard(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // Clears both the read position and the arrival limit, so a new pass replays the same bytes
    // with nothing queued.
    void Rewind() {
        pos_ = 0;
        limit_ = 0;
    }
    // Lets the next `bytes` bytes arrive.
    void Arrive(size_t bytes) { limit_ = std::min(bytes_.size(), limit_ + bytes); }
    bool Initialise(int, const QString&, const QString&) override { return true; }
    bool Probe() override { return true; }
    int WriteWords(const uint32_t*, int count) override { return count * 4; }
    // A negative count is a byte count and a positive one a count of four-byte words; either is
    // capped at the bytes that have arrived and not been read. For example, count 10 with 24 bytes
    // queued asks for 40 and copies 24.
    int ReadWords(void* buffer, int count) override {
        const size_t n = std::min<size_t>(count < 0 ? static_cast<size_t>(-count) : static_cast<size_t>(count) * 4,
                                          limit_ - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<int>(n);
    }
    // Only bytes let in by Arrive and not yet read count here, so the frame assembly never sees
    // more than one arrival step ahead.
    int QueuedBytes() override { return static_cast<int>(limit_ - pos_); }
    // Measured against the whole vector rather than the arrival limit, so the decode loop runs
    // until every frame has been requested and read.
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
    size_t limit_ = 0;
};

// Eleven header words, then for each channel six words and its samples, then one word per sample
// position. Sample s of channel c is (s*37+c) mod 4001 minus 2000, stored as unsigned so negatives
// wrap: s=1, c=0 gives -1963.
std::vector<uint32_t> DataBlock(int channels, int samples) {
    std::vector<uint32_t> d = {static_cast<uint32_t>(channels), static_cast<uint32_t>(samples), 3, 0, 100, 0, 0, 1, 1000, 1000, 0};
    for (int c = 0; c < channels; ++c) {
        d.insert(d.end(), {655370u, 100u, 0u, 0u, 0u, 0u});
        for (int s = 0; s < samples; ++s) d.push_back(static_cast<uint32_t>((s * 37 + c) % 4001 - 2000));
    }
    // Every 500th position gets 0x7FFF and the rest 0.
    for (int s = 0; s < samples; ++s) d.push_back(s % 500 == 0 ? 0x7FFF : 0);
    return d;
}

// The largest data block of five channels that fits one frame.
constexpr int kFrameSamples = (kMaxFrameWords - 1 - kDataHeaderWords - 5 * kDataChannelWords) / 6;
constexpr int kFrames = 16;

// One framed block in bytes: the block's words plus three more words that the framing adds.
const size_t kFrameBytes = 4 * (kDataHeaderWords + 5 * (kDataChannelWords + kFrameSamples) + kFrameSamples + 3);

std::vector<uint8_t> FrameStream() {
    std::vector<uint8_t> bytes;
    const std::vector<uint32_t> frame = TConsolePeer::Frame(65, DataBlock(5, kFrameSamples));
    // Aborts if the real frame size differs, since each arrival step in the decode loop must let
    // in exactly one frame.
    if (frame.size() * 4 != kFrameBytes) std::abort();
    // Sixteen copies of the same frame, each word written low byte first.
    for (int f = 0; f < kFrames; ++f)
        for (uint32_t w : frame)
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

void BM_DecodeFramedStream(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FrameStream();
    MemoryStreamCard card(bytes);
    for (auto _ : state) {
        card.Rewind();
        // One data request per block, as the recording loop makes them.
        while (!card.AtEnd()) {
            // Each request is followed by exactly one frame's bytes, so each poll should find one
            // complete block and return its code 65.
            card.RequestData();
            card.Arrive(kFrameBytes);
            if (card.PollReply() != 65) state.SkipWithError("a block was not taken");
        }
        benchmark::DoNotOptimize(card.Ring(0));
    }
    // Checked once after all passes, so any dropped frame skips the whole result.
    if (card.DroppedFrames() != 0) state.SkipWithError("frames were dropped");
    // Items are the stream's 32-bit words, the same count as the copy below, so the two rates
    // compare directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size() / 4));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["samples_per_frame"] = kFrameSamples;
}
BENCHMARK(BM_DecodeFramedStream);

void BM_CopyFramedStream(benchmark::State& state) {
    const std::vector<uint8_t> bytes = FrameStream();
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        // Forces the copied bytes to count as used, so the copy cannot be optimised away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size() / 4));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CopyFramedStream);

// A full block of five channels by 8000 samples (more than one frame holds)
// straight through the block decoder.
void BM_DecodeFullBlock(benchmark::State& state) {
    // At 8000 samples the block exceeds what a frame holds, so it goes to DecodeReply directly
    // rather than through frame assembly.
    const std::vector<uint32_t> block = DataBlock(5, 8000);
    std::vector<uint8_t> none;
    // An empty stream; the card serves only for its decoder and parameter table.
    MemoryStreamCard card(none);
    for (auto _ : state) {
        // Zeroing kPWritePos before every decode gives each pass the same starting state instead
        // of one left by the pass before.
        card.ConsoleParameterTable[kPWritePos] = 0;
        benchmark::DoNotOptimize(card.DecodeReply(65, block.data(), static_cast<int>(block.size())));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_DecodeFullBlock);

void BM_CopyFullBlock(benchmark::State& state) {
    const std::vector<uint32_t> block = DataBlock(5, 8000);
    std::vector<uint32_t> target(block.size());
    for (auto _ : state) {
        std::memcpy(target.data(), block.data(), block.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_CopyFullBlock);

}  // namespace

BENCHMARK_MAIN();
