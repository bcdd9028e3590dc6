/*
 * Checks the ring-buffer signal routines sample by sample: wrapped index arithmetic,
 * running-baseline removal, cascaded filter sections with round-half-to-even output, decimation of
 * samples and marker words, and the trigger search. Each test seeds a zeroed ring, often across
 * the wrap from 7999 to 0, and compares exact integers traced by hand. The parameterized suite
 * then checks that FilterChannelBlock, which runs every channel's baseline, notch and band stages
 * in one call, matches the per-channel routines bit for bit. It does this on both the AVX-allowed
 * and the restricted path, across several consecutive blocks that share state.
 */
#include "core/tamrix_error.h"
#include "hardware/signal_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {
// One slot more than the ring length; the tests address the ring modulo 8000, so the extra slot
// stays untouched.
std::vector<int32_t> Ring() { return std::vector<int32_t>(kSignalRingLength + 1, 0); }
}  // namespace

TEST(SignalArithmetic, IncWrapAndSpans) {
    // 7990 + 9 stays below 8000, while 7990 + 10 wraps to 0 and 7999 + 7999 = 15998 wraps to 7998;
    // a step of 8000 or more throws instead.
    EXPECT_EQ(IncWrap(7990, 9), 7999);
    EXPECT_EQ(IncWrap(7990, 10), 0);
    EXPECT_EQ(IncWrap(7999, 7999), 7998);
    EXPECT_THROW(IncWrap(0, 8000), ETAMRIXERROR);
    try {
        IncWrap(5, 9000);
    } catch (const ETAMRIXERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("incwrap overflow"));
    }
    // RingSpan counts forward from the first position to the second, so 7990 to 5 crosses the
    // wrap: 10 + 5 = 15.
    EXPECT_EQ(RingSpan(10, 10), 0);
    EXPECT_EQ(RingSpan(10, 25), 15);
    EXPECT_EQ(RingSpan(7990, 5), 15);
}

TEST(SignalArithmetic, BaselineRemovalRoundsHalvesToEven) {
    auto ring = Ring();
    // Six samples of 1000 at 7998, 7999, 0, 1, 2, 3, so the block crosses the ring end.
    for (int i = 0; i < 6; ++i) ring[static_cast<size_t>(7998 + i) % 8000] = 1000;
    TBaselineState s;
    s.mean = 123;  // dropped by the reset
    // A time constant of 2 moves the mean halfway to each sample, and the output is the sample
    // minus the updated mean; reset = true starts the mean at zero.
    RemoveBaselineInRing(ring.data(), 7998, 6, 2.0f, s, true);
    // mean 500, 750, 875, 937.5, 968.75, 984.375 -> 500, 250, 125, 62.5, 31.25, 15.625
    const int expected[] = {500, 250, 125, 62, 31, 16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ring[static_cast<size_t>(7998 + i) % 8000], expected[i]) << i;
    EXPECT_FLOAT_EQ(s.mean, 984.375f);
    // The running mean carries over into the next block.
    ring[6] = 1000;
    // reset = false: the mean 984.375 moves halfway to 1000, giving 992.1875.
    RemoveBaselineInRing(ring.data(), 6, 1, 2.0f, s, false);
    EXPECT_EQ(ring[6], 8);  // 1000 - 992.1875 = 7.8125
}

TEST(SignalArithmetic, SectionsUseFeedForwardThenFeedbackPairs) {
    // One section: pairs (b2, b1) = (0, 0.5), (a2, a1) = (0, -0.5), gain 1.
    // w[n] = x + 0.5 w[n-1]; y = w[n] + 0.5 w[n-1].
    const float c[5] = {0.0f, 0.5f, 0.0f, -0.5f, 1.0f};
    auto ring = Ring();
    ring[7997] = 1000;
    TSectionState s;
    // With the ring otherwise zero, the impulse at 7997 gives y = 1000 at the first sample and 500
    // + 0.5 × 1000 = 1000 at the second, then halves at each step; the eight outputs run across
    // the wrap to index 4.
    FilterSectionsInRing(ring.data(), 7997, 8, c, 5, s, true);
    const int expected[] = {1000, 1000, 500, 250, 125, 62 /* 62.5 */, 31 /* 31.25 */, 16 /* 15.625 */};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ring[static_cast<size_t>(7997 + i) % 8000], expected[i]) << i;

    // Gain alone (fewer than 5 taps): halves go to the even neighbour.
    const float g[1] = {0.5f};
    auto r2 = Ring();
    const int in[] = {1, 3, 5, -1, -3, 7};
    const int out[] = {0, 2, 2, 0, -2, 4};
    for (int i = 0; i < 6; ++i) r2[static_cast<size_t>(i)] = in[i];
    // The state object from the section test is reused; reset = true clears it, so earlier history
    // cannot leak in. Each output is x × 0.5 rounded half to even: 1.5 → 2, 2.5 → 2, −0.5 → 0,
    // −1.5 → −2, 3.5 → 4.
    FilterSectionsInRing(r2.data(), 0, 6, g, 1, s, true);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r2[static_cast<size_t>(i)], out[i]) << i;
}

TEST(SignalArithmetic, SecondSectionFollowsTheFirst) {
    // Two sections, each y = w[n] + w[n-1] with no feedback: y = x + 2x[n-1] + x[n-2].
    const float c[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    auto ring = Ring();
    ring[0] = 10;
    TSectionState s;
    FilterSectionsInRing(ring.data(), 0, 4, c, 9, s, true);
    EXPECT_EQ(ring[0], 10);
    EXPECT_EQ(ring[1], 20);
    EXPECT_EQ(ring[2], 10);
    EXPECT_EQ(ring[3], 0);
}

TEST(SignalArithmetic, ArithmeticFaultLeavesTheSampleAndClearsTheState) {
    const float c[5] = {0.0f, 0.0f, 0.0f, -0.5f, 3e38f};
    auto ring = Ring();
    ring[0] = 0;
    ring[1] = 100;  // 100 x 3e38 overflows
    ring[2] = 0;
    TSectionState s;
    // a1 = −0.5 feeds back half of the previous state, and the gain of 3e38 makes 100 × 3e38
    // infinite, so that output is a fault.
    FilterSectionsInRing(ring.data(), 0, 3, c, 5, s, true);
    EXPECT_EQ(ring[1], 100);
    // Every state value must stay finite after the fault, as the next check shows.
    EXPECT_EQ(ring[2], 0);  // the state was cleared, not carried over as infinity
    for (float w : s.w) EXPECT_TRUE(std::isfinite(w));

    // An output beyond the 32-bit range is such a fault too, never a wrapped
    // sample; in range the edges of the range are kept.
    const float gain4[1] = {4.0f};
    ring[0] = 1000000000;
    ring[1] = 10;
    ring[2] = -1000000000;
    ring[3] = -536870912;  // exactly -2^31 after the gain
    // 4 × 1e9 and 4 × −1e9 fall outside int32 and keep their input, while 4 × −536870912 is
    // exactly INT32_MIN and is written.
    FilterSectionsInRing(ring.data(), 0, 4, gain4, 1, s, true);
    EXPECT_EQ(ring[0], 1000000000);
    EXPECT_EQ(ring[1], 40);
    EXPECT_EQ(ring[2], -1000000000);
    EXPECT_EQ(ring[3], INT32_MIN);
}

TEST(SignalArithmetic, DecimationTable) {
    struct Case {
        std::vector<int32_t> in;
        int32_t factor;
        std::vector<int32_t> out;
        int32_t left;
    };
    // Each case sums `factor` consecutive samples in 64 bits and divides toward zero. Samples that
    // don't fill a whole group stay unread: n returns their count, read advances past the consumed
    // samples and write advances by the outputs. In the last case, 1 + 2 + 3 = 6 gives 2 and −4 −
    // 5 − 7 = −16 gives −5, leaving 9.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 4, {2, 6}, 2},  // 10 / 4 and 26 / 4, two samples kept back
        {{-1, -1, -1, 0}, 4, {0}, 0},                      // -3 / 4 truncates toward zero
        {{-7, -8}, 2, {-7}, 0},                            // -15 / 2
        {{2147483647, 2147483647}, 2, {2147483647}, 0},    // 64-bit sum
        {{5, 6, 7}, 1, {5, 6, 7}, 0},
        {{1, 2, 3, -4, -5, -7, 9}, 3, {2, -5}, 1},  // a factor without its own routine
    };
    for (const Case& c : cases) {
        auto in = Ring(), out = Ring();
        // Input starts at 7996 and output at 7999, so both sides of every case cross the wrap.
        for (size_t i = 0; i < c.in.size(); ++i) in[(7996 + i) % 8000] = c.in[i];
        int32_t read = 7996, write = 7999, n = static_cast<int32_t>(c.in.size());
        DecimateRing(in.data(), out.data(), read, write, n, c.factor);
        EXPECT_EQ(n, c.left);
        EXPECT_EQ(read, IncWrap(7996, static_cast<int32_t>(c.in.size()) - c.left));
        ASSERT_EQ(write, IncWrap(7999, static_cast<int32_t>(c.out.size())));
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(out[(7999 + i) % 8000], c.out[i]);
    }
}

TEST(SignalArithmetic, DecimationGroupsThatWrap) {
    auto in = Ring(), out = Ring();
    const int32_t values[] = {3, 4, 5, 6, 7, 8, 9};
    for (int i = 0; i < 7; ++i) in[static_cast<size_t>(7998 + i) % 8000] = values[i];
    // The input ring is never modified, so both factors decimate the same seven values from 7998.
    for (int32_t factor : {3, 2}) {
        int32_t read = 7998, write = 7999, n = 7;
        // With factor 3, the groups 3+4+5 = 12 and 6+7+8 = 21 give 4 and 7, and 9 is left, so read
        // ends at 7998 + 6 → 4. With factor 2 the outputs are 3, 5, 7 and write ends at 7999 + 3 →
        // 2.
        DecimateRing(in.data(), out.data(), read, write, n, factor);
        if (factor == 3) {
            EXPECT_EQ(out[7999], 4);  // 3 + 4 + 5 across the end of the ring
            EXPECT_EQ(out[0], 7);
            EXPECT_EQ(read, 4);
            EXPECT_EQ(n, 1);
        } else {
            EXPECT_EQ(out[7999], 3);  // (3 + 4) / 2
            EXPECT_EQ(out[0], 5);
            EXPECT_EQ(out[1], 7);
            EXPECT_EQ(write, 2);
        }
    }
    auto markers = Ring();
    markers[7999] = 0x20;
    markers[0] = 0x1;
    int32_t read = 7999, write = 0, n = 2;
    // Marker words are combined by OR rather than averaged, here across the wrap: 0x20 | 0x1.
    DecimateMarkerRing(markers.data(), out.data(), read, write, n, 2);
    EXPECT_EQ(out[0], 0x21);
}

TEST(SignalArithmetic, DecimatedMarkersKeepEveryTriggerBit) {
    auto in = Ring(), out = Ring();
    const int32_t words[] = {0, 1, 0, 0, 0x100, 0, 0x2, 0x10000};
    for (int i = 0; i < 8; ++i) in[static_cast<size_t>(i)] = words[i];
    int32_t read = 0, write = 0, n = 8;
    // Groups of four: 0|1|0|0 = 1 and 0x100|0|0x2|0x10000 = 0x10102, so every bit of each group
    // survives, including high bits.
    DecimateMarkerRing(in.data(), out.data(), read, write, n, 4);
    EXPECT_EQ(out[0], 1);  // an average would give 0
    EXPECT_EQ(out[1], 0x10102);
}

TEST(SignalArithmetic, TriggerSearch) {
    auto m = Ring();
    // 0x10000 lies in the marker's high bits, which the search does not take as a trigger; 0x8 at
    // index 3 is the only trigger.
    m[7998] = 0x10000;  // high bits only: not a trigger
    m[3] = 0x8;
    int32_t tp = -1;
    // In each call the return equals the ring distance from the start to position 3: eight from
    // 7995, zero from 3. tp is written only when the marker at 3 is taken, and then holds 3 minus
    // the last argument, wrapped.
    EXPECT_EQ(SearchTrigger(m.data(), 7995, 3, 5, tp), 8);  // nothing before 3
    EXPECT_EQ(tp, -1);
    EXPECT_EQ(SearchTrigger(m.data(), 7995, 10, 5, tp), 8);
    EXPECT_EQ(tp, 7998);  // 3 - 5 wraps
    tp = -1;
    EXPECT_EQ(SearchTrigger(m.data(), 3, 10, 0, tp), 0);
    EXPECT_EQ(tp, 3);
}

#include "hardware/signal_block.h"

#include <random>

// The routine that runs all channels at once gives, sample for sample and
// state for state, what the per-channel routines give, across block
// boundaries, ring wraps, mixed section counts and arithmetic faults.
class ChannelBlock : public ::testing::TestWithParam<bool> {
protected:
    // The parameter sets whether the channel block may use AVX; the destructor allows it again so
    // tests after this suite run with the default.
    ChannelBlock() { AllowAvxChannelBlock(GetParam()); }
    ~ChannelBlock() override { AllowAvxChannelBlock(true); }
};
INSTANTIATE_TEST_SUITE_P(Paths, ChannelBlock, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AvxWhereAvailable" : "Sse"; });

TEST_P(ChannelBlock, OutputBeyondTheRangeLeavesTheSample) {
    TFilterRecord gain4;
    gain4.taps = 1;
    gain4.coefficients[0] = 4.0f;
    std::vector<int32_t> ring(kSignalRingLength + 1, 0);
    ring[0] = 1000000000;
    ring[1] = 10;
    ring[2] = -1000000000;
    TSectionState state;
    TChannelStages stage;
    stage.ring = ring.data();
    stage.band = &gain4;
    stage.bandState = &state;
    // A band stage alone with gain 4: outputs outside int32 keep the input sample in the
    // all-channel routine too.
    FilterChannelBlock(&stage, 1, 0, 3, true);
    EXPECT_EQ(ring[0], 1000000000);
    EXPECT_EQ(ring[1], 40);
    EXPECT_EQ(ring[2], -1000000000);
}

TEST_P(ChannelBlock, AllChannelsAtOnceEqualOneChannelAtATime) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> coeff(-0.9f, 0.9f);
    TFilterRecord filters[4];
    // Tap counts 5, 9, 1 and 13 give one, two, none and three sections, so the gain sits at index
    // 4 × ((taps − 1) / 4): 4, 8, 0 and 12.
    const int taps[4] = {5, 9, 1, 13};
    for (int f = 0; f < 4; ++f) {
        filters[f].taps = taps[f];
        for (int i = 0; i < taps[f]; ++i) filters[f].coefficients[i] = coeff(gen) * 0.5f;
        filters[f].coefficients[4 * ((taps[f] - 1) / 4)] = 0.7f;  // gain
    }
    filters[2].coefficients[0] = 3e38f;  // a gain that overflows on large samples

    // Five rings of 8001 slots side by side; ring c starts at 8001 × c, and B is the reference
    // copy run one channel at a time.
    std::vector<int32_t> ringsA(5 * 8001), ringsB(5 * 8001);
    std::uniform_int_distribution<int32_t> sample(-100000, 100000);
    for (size_t i = 0; i < ringsA.size(); ++i) ringsA[i] = sample(gen);
    ringsA[7995] = 2147483647;  // channel 0 near the 32-bit limit
    ringsA[8001 + 7999] = -2147483647 - 1;
    ringsB = ringsA;

    struct Setup {
        bool baseline;
        int notch, band;  // filter index or -1
    };
    // Channel 3 has no stage at all, and channel 2 uses the overflowing gain-only filter as its
    // notch.
    const Setup setups[5] = {{true, 0, 1}, {false, -1, 3}, {true, 2, -1}, {false, -1, -1}, {true, 1, 0}};
    TBaselineState baseA[5], baseB[5];
    TSectionState notchA[5], notchB[5], bandA[5], bandB[5];
    TChannelStages stages[5];
    for (int c = 0; c < 5; ++c) {
        stages[c].ring = ringsA.data() + 8001 * c;
        if (setups[c].baseline) {
            stages[c].baseline = &baseA[c];
            stages[c].timeConstant = 64.0f * static_cast<float>(c + 1);
        }
        if (setups[c].notch >= 0) {
            stages[c].notch = &filters[setups[c].notch];
            stages[c].notchState = &notchA[c];
        }
        if (setups[c].band >= 0) {
            stages[c].band = &filters[setups[c].band];
            stages[c].bandState = &bandA[c];
        }
    }
    // The blocks continue one another: 7990 + 100 wraps to 90, 90 + 3000 = 3090, 3090 + 4910 ends
    // at the wrap, and the last block covers the whole ring. Only the first uses reset.
    const int32_t blocks[][2] = {{7990, 100}, {90, 3000}, {3090, 4910}, {0, 8000}};
    bool reset = true;
    for (const auto& b : blocks) {
        FilterChannelBlock(stages, 5, b[0], b[1], reset);
        for (int c = 0; c < 5; ++c) {
            int32_t* ring = ringsB.data() + 8001 * c;
            // The reference order per channel is baseline, then notch, then band, and the
            // all-channel routine must match it.
            if (setups[c].baseline)
                RemoveBaselineInRing(ring, b[0], b[1], stages[c].timeConstant, baseB[c], reset);
            if (setups[c].notch >= 0) {
                const TFilterRecord& f = filters[setups[c].notch];
                FilterSectionsInRing(ring, b[0], b[1], f.coefficients, f.taps, notchB[c], reset);
            }
            if (setups[c].band >= 0) {
                const TFilterRecord& f = filters[setups[c].band];
                FilterSectionsInRing(ring, b[0], b[1], f.coefficients, f.taps, bandB[c], reset);
            }
        }
        reset = false;
        ASSERT_EQ(ringsA, ringsB);
        for (int c = 0; c < 5; ++c) {
            // Exact float equality: the two paths must agree bit for bit, including state left
            // after arithmetic faults.
            EXPECT_EQ(baseA[c].mean, baseB[c].mean);
            for (int k = 0; k < 3 * kMaxFilterSections; ++k) {
                EXPECT_EQ(notchA[c].w[k], notchB[c].w[k]) << c << " " << k;
                EXPECT_EQ(bandA[c].w[k], bandB[c].w[k]) << c << " " << k;
            }
        }
    }
}
