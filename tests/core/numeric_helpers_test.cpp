#include "core/math_error.h"
#include "core/numeric_helpers.h"
#include "core/poly_fit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

TEST(SampleHelpers, AccumulateWidensA32BitDifference) {
    const int32_t samples[] = {5, -5, INT32_MIN, INT32_MAX};
    int64_t sums[] = {100, 100, 0, 0};
    AccumulateSamples(samples, sums, 4, 10);
    EXPECT_EQ(sums[0], 95);
    EXPECT_EQ(sums[1], 85);
    // INT32_MIN - 10 wraps to a large positive 32-bit value before widening.
    EXPECT_EQ(sums[2], static_cast<int64_t>(INT32_MAX) - 9);
    EXPECT_EQ(sums[3], static_cast<int64_t>(INT32_MAX) - 10);
}

TEST(SampleHelpers, SumsToSamplesRoundAndWindowMeanTruncates) {
    const struct {
        int64_t sum;
        int32_t count;
        int32_t expected;
    } cases[] = {
        {7, 2, 4}, {5, 2, 3}, {-3, 4, 0}, {-7, 2, -3}, {-8, 3, -2}, {9, 3, 3}, {10, 4, 3}, {6, 1, 6}, {6, 0, 0},
        {300000000000LL, 100, -1294967296 /* wraps into 32 bits */},
    };
    for (const auto& c : cases) {
        int32_t out = 99;
        SumsToSamples(&c.sum, &out, 1, c.count);
        EXPECT_EQ(out, c.expected) << c.sum << " / " << c.count;
    }
    const int32_t samples[] = {1, 2, -1, -2, INT32_MAX, INT32_MAX};
    EXPECT_EQ(WindowMean(samples, 0, 2), 1);
    EXPECT_EQ(WindowMean(samples, 2, 2), -1);  // -3 / 2 truncates toward zero
    EXPECT_EQ(WindowMean(samples, 4, 2), INT32_MAX);  // 64-bit sum
    EXPECT_EQ(WindowMean(samples, 0, 0), 0);
}

TEST(SampleHelpers, RejectTrialFlatAndClipped) {
    const std::vector<int32_t> flat = {109, 91, 100, 105};
    const std::vector<int32_t> clipped = {100, 1100, 100, 0};
    const std::vector<int32_t> below = {100, -900, 100, 0};
    const std::vector<int32_t> signal = {50, 150, 60, 140};
    const std::vector<int32_t> edge = {110, 90, 100};  // |d| = 10 is not flat
    EXPECT_EQ(RejectTrial(flat.data(), 100, 4, 10, 1000), 1);
    EXPECT_EQ(RejectTrial(clipped.data(), 100, 4, 10, 1000), 1);
    EXPECT_EQ(RejectTrial(below.data(), 100, 4, 10, 1000), 1);
    EXPECT_EQ(RejectTrial(signal.data(), 100, 4, 10, 1000), 0);
    EXPECT_EQ(RejectTrial(edge.data(), 100, 3, 10, 1000), 0);
    EXPECT_EQ(RejectTrial(nullptr, 0, 0, 10, 1000), 1);  // no samples: flat
}

TEST(SampleHelpers, RemoveBaselineMeanAndTrend) {
    std::vector<int32_t> s = {10, 20, 30, 41};
    const auto before = s;
    EXPECT_EQ(RemoveBaseline(s.data(), 4, 2, 2, 0), 0);  // flag clear
    EXPECT_EQ(RemoveBaseline(s.data(), 4, 3, 0, BASELINE_REMOVE), 25);  // whole trial: 101 / 4
    EXPECT_EQ(RemoveBaseline(s.data(), 4, 1, 2, BASELINE_REMOVE), 25);  // samples 1, 2
    EXPECT_EQ(s, before);

    // A straight ramp comes out flat with a zero mean.
    std::vector<int32_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = 1000 + 7 * i;
    EXPECT_EQ(RemoveBaseline(ramp.data(), 100, 0, 10, BASELINE_REMOVE | BASELINE_TREND), 0);
    for (int v : ramp) EXPECT_EQ(v, 0);
}

TEST(SampleHelpers, RemoveBaselineTrendUsesTheEndWindowBeforeTheLastSample) {
    // n = 8, window 2 (< n/2): points x = 0, 1 and x = 5, 6; the last sample
    // (an outlier) takes no part in the fit.
    std::vector<int32_t> s = {0, 2, 4, 6, 8, 10, 12, 1000};
    EXPECT_EQ(RemoveBaseline(s.data(), 8, 0, 2, BASELINE_REMOVE | BASELINE_TREND), 0);
    EXPECT_EQ(s, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 986}));

    // Points (0,0), (1,1), (5,0), (6,5) fit y = 0.5 x exactly; the line is
    // rounded halves to even: 0, 0, 1, 2, 2, 2, 3, 4.
    std::vector<int32_t> h = {0, 1, 10, 10, 10, 0, 5, 10};
    EXPECT_EQ(RemoveBaseline(h.data(), 8, 0, 2, BASELINE_REMOVE | BASELINE_TREND), 4);  // (0+1+9+8) / 4
    EXPECT_EQ(h, (std::vector<int32_t>{0, 1, 9, 8, 8, -2, 2, 6}));
}

TEST(SampleHelpers, RemoveBaselineTrendStaysInsideTheTrial) {
    // One point: no slope; the sample's own value is the line.
    std::vector<int32_t> one = {5, 9, 11};
    EXPECT_EQ(RemoveBaseline(one.data(), 3, 0, 1, BASELINE_REMOVE | BASELINE_TREND), 0);
    EXPECT_EQ(one, (std::vector<int32_t>{0, 4, 6}));

    // A window longer than the trial is cut to the trial.
    std::vector<int32_t> longer = {3, 3, 3};
    EXPECT_EQ(RemoveBaseline(longer.data(), 3, 0, 50, BASELINE_REMOVE | BASELINE_TREND), 0);

    // A late start with the doubled window: the mean covers only the samples
    // that exist (guarded against reading past the end by a sentinel).
    std::vector<int32_t> buf(21, 0);
    for (int i = 0; i < 20; ++i) buf[i] = i % 2 ? 10 : -10;
    buf[20] = 1 << 30;  // beyond the trial
    const int32_t mean = RemoveBaseline(buf.data(), 20, 16, 4, BASELINE_REMOVE | BASELINE_TREND);
    EXPECT_LE(std::abs(mean), 10);
    EXPECT_EQ(buf[20], 1 << 30);

    // The mean mode keeps its window inside the trial too; the samples
    // behind the trial are never read.
    std::vector<int32_t> tail = {4, 8, 12, 16, 1 << 30, 1 << 30};
    EXPECT_EQ(RemoveBaseline(tail.data(), 4, 2, 10, BASELINE_REMOVE), 14);  // 12, 16
    EXPECT_EQ(RemoveBaseline(tail.data(), 4, 0, 9, BASELINE_REMOVE), 10);   // the whole trial
    EXPECT_EQ(RemoveBaseline(tail.data(), 4, 4, 2, BASELINE_REMOVE), 0);    // starts behind it
}

TEST(PolyFitting, FitsLinesAndCurves) {
    const double x[] = {0, 1};
    const double y[] = {1, 3};
    double c[2] = {};
    bool error = false;
    double fit = 7;
    PolyFit(x, y, 2, 2, c, error, fit);
    EXPECT_DOUBLE_EQ(c[0], 1);
    EXPECT_DOUBLE_EQ(c[1], 2);
    EXPECT_EQ(fit, 0);
    EXPECT_FALSE(error);

    // y = 2 - 3x + 0.5x^2 through five points.
    std::vector<double> px, py;
    for (double v : {-2.0, -1.0, 0.5, 3.0, 10.0}) {
        px.push_back(v);
        py.push_back(2 - 3 * v + 0.5 * v * v);
    }
    double q[3];
    PolyFit(px.data(), py.data(), 5, 3, q, error, fit);
    EXPECT_NEAR(q[0], 2, 1e-10);
    EXPECT_NEAR(q[1], -3, 1e-10);
    EXPECT_NEAR(q[2], 0.5, 1e-11);

    // Least squares through scattered points: the mean for one term.
    const double sx[] = {1, 2, 3};
    const double sy[] = {1, 5, 3};
    double mean;
    PolyFit(sx, sy, 3, 1, &mean, error, fit);
    EXPECT_DOUBLE_EQ(mean, 3);
}

TEST(PolyFitting, ErrorsRaiseWithTheirMessages) {
    const double x[] = {0, 0, 0};
    const double y[] = {1, 2, 3};
    double c[3];
    bool error = false;
    double fit;
    auto message = [&](int points, int terms) {
        error = false;
        try {
            PolyFit(x, y, points, terms, c, error, fit);
        } catch (const EMathError& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message(3, 0), QStringLiteral("PolyFit called with less than one term"));
    EXPECT_EQ(message(1, 2), QStringLiteral("PolyFit called with less than two points"));
    EXPECT_FALSE(error);
    // All points at one x: no line through them.
    EXPECT_EQ(message(3, 2), QStringLiteral("Error in GaussJordan2: matrix is singular"));
    EXPECT_TRUE(error);
}

TEST(PolyFitting, GaussJordanSolvesWithFullPivotingAndRejectsSingularSystems) {
    // Needs a row swap: the (0,0) element is zero.
    TRealMatrix a = {{0, 2, 1}, {1, 1, 1}, {2, 1, 0}};
    TRealVector b = {5, 4, 4};  // solution 1, 2, 1
    TRealVector s;
    bool error = false;
    GaussJordan(a, b, s, error);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_NEAR(s[0], 1, 1e-14);
    EXPECT_NEAR(s[1], 2, 1e-14);
    EXPECT_NEAR(s[2], 1, 1e-14);
    EXPECT_FALSE(error);

    const TRealMatrix singular[] = {
        {{1, 2}, {2, 4}},                      // exactly dependent rows
        {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}},  // dependent up to rounding
        {{0, 0}, {0, 0}},
    };
    for (const auto& m : singular) {
        error = false;
        TRealVector rhs(m.size(), 1.0);
        EXPECT_THROW(GaussJordan(m, rhs, s, error), EMathError);
        EXPECT_TRUE(error);
    }
}

// The helpers' 256-bit loops where the processor has them, and the baseline
// loops, in turn.
class SampleVectors : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SetWideSampleVectors(GetParam()); }
    void TearDown() override { SetWideSampleVectors(true); }
};
INSTANTIATE_TEST_SUITE_P(SampleHelpers, SampleVectors, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wide" : "Baseline"; });

// The fast paths (vector rounding, double quotients) against the plain
// formulas on random sweeps, including the 64-bit edges of the sums.
TEST_P(SampleVectors, FastPathsMatchThePlainFormulas) {
    std::mt19937_64 random(4);
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + static_cast<int>(random() % 3000);
        const int window = static_cast<int>(random() % n);
        const int64_t amplitude = round % 3 == 0 ? 2000000000 : 5000;
        std::vector<int32_t> s(n);
        for (auto& v : s)
            v = static_cast<int32_t>(static_cast<int64_t>(random() % static_cast<uint64_t>(2 * amplitude + 1)) -
                                     amplitude);
        std::vector<int32_t> expected = s;

        int w = window == 0 ? n : window;
        __int128 sx = 0, sxx = 0, sy = 0, sxy = 0;
        auto add = [&](int x) {
            sx += x;
            sxx += static_cast<__int128>(x) * x;
            sy += expected[x];
            sxy += static_cast<__int128>(x) * expected[x];
        };
        for (int x = 0; x < w; ++x) add(x);
        if (w < n / 2) {
            for (int x = n - w - 1; x <= n - 2; ++x) add(x);
            w *= 2;
        }
        const __int128 den = w * sxx - sx * sx;
        const double slope = den == 0 ? 0.0 : static_cast<double>(w * sxy - sx * sy) / static_cast<double>(den);
        const double intercept = (static_cast<double>(sy) - slope * static_cast<double>(sx)) / w;
        for (int x = 0; x < n; ++x)
            expected[x] = static_cast<int32_t>(static_cast<uint32_t>(expected[x]) -
                                               static_cast<uint32_t>(std::nearbyint(x * slope + intercept)));
        RemoveBaseline(s.data(), n, 0, window, BASELINE_REMOVE | BASELINE_TREND);
        ASSERT_EQ(s, expected) << "n " << n << " window " << window;
    }

    const int64_t edges[] = {INT64_MAX - 1, INT64_MIN, (int64_t{1} << 53) - 1, -(int64_t{1} << 53), 123456789012345};
    for (int64_t sum : edges) {
        for (int32_t count : {1, 2, 3, 7, 1000, -3}) {
            int32_t out;
            SumsToSamples(&sum, &out, 1, count);
            const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(count >> 1));
            EXPECT_EQ(out, static_cast<int32_t>(t / count)) << sum << " / " << count;
        }
    }
    for (int i = 0; i < 100000; ++i) {
        const int64_t sum = static_cast<int64_t>(random() >> 10) - (int64_t{1} << 53);
        const int32_t count = 1 + static_cast<int32_t>(random() % 5000);
        int32_t out;
        SumsToSamples(&sum, &out, 1, count);
        ASSERT_EQ(out, static_cast<int32_t>((sum + count / 2) / count)) << sum << " / " << count;
    }
}

TEST_P(SampleVectors, WholeTrialsAccumulateLikeOneSample) {
    // Trials are added four samples at a time; each sum still takes its
    // sample's wrapped 32-bit difference, widened with its sign.
    std::mt19937 random(5);
    for (int n : {0, 1, 3, 4, 5, 8, 1001}) {
        for (int32_t offset : {0, 12, -7, INT32_MIN, INT32_MAX}) {
            std::vector<int32_t> samples(static_cast<std::size_t>(n));
            std::vector<int64_t> sums(static_cast<std::size_t>(n) + 1), expected;
            for (int i = 0; i < n; ++i) {
                samples[i] = i % 3 == 0 ? static_cast<int32_t>(random()) : static_cast<int32_t>(random() % 2001) - 1000;
                sums[i] = static_cast<int64_t>(random()) * (i % 2 ? -97 : 89);
            }
            sums[n] = 77;  // past the trial: untouched
            expected = sums;
            for (int i = 0; i < n; ++i)
                expected[i] += static_cast<int32_t>(static_cast<uint32_t>(samples[i]) - static_cast<uint32_t>(offset));
            AccumulateSamples(samples.data(), sums.data(), n, offset);
            ASSERT_EQ(sums, expected) << n << " samples, offset " << offset;
        }
    }
}

TEST_P(SampleVectors, WholeBuffersOfSumsMatchTheIntegerQuotient) {
    // Buffers are averaged two sums at a time; every sum, whatever its
    // neighbour, gives (sum + count div 2) div count, toward zero.
    std::mt19937_64 random(11);
    const int64_t edges[] = {0, 1, -1, (int64_t{1} << 50) - 1, -(int64_t{1} << 50) + 1, int64_t{1} << 50,
                             (int64_t{1} << 53) + 5, INT64_MIN, INT64_MAX - 2, int64_t{0x7FFFFFFF} * 3 - 1,
                             int64_t{0x7FFFFFFF} * 3, -int64_t{0x7FFFFFFF} * 3};
    for (int32_t count : {1, 2, 3, 7, 499, 65536, 2147483647, -3, -1}) {
        std::vector<int64_t> sums;
        for (int64_t e : edges) sums.push_back(e);
        for (int k = 0; k < 4001; ++k) {
            const int64_t scale = k % 3 == 0 ? int64_t{1} << 31 : (k % 3 == 1 ? int64_t{1} << 45 : int64_t{1} << 62);
            sums.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(scale)) - scale / 2);
        }
        std::vector<int32_t> out(sums.size());
        SumsToSamples(sums.data(), out.data(), static_cast<int>(sums.size()), count);
        for (std::size_t i = 0; i < sums.size(); ++i) {
            const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(sums[i]) + static_cast<uint64_t>(count >> 1));
            const int32_t expected = count == -1 ? static_cast<int32_t>(static_cast<uint64_t>(0) - static_cast<uint64_t>(t))
                                                 : static_cast<int32_t>(t / count);
            ASSERT_EQ(out[i], expected) << sums[i] << " / " << count << " at " << i;
        }
    }
}

TEST_P(SampleVectors, AccumulatingAndAveragingInOnePassMatchesTheTwoSteps) {
    // Sums near the edge of the exact quotients sit among ordinary ones, so
    // that groups of four mix the vector and the value-by-value quotient.
    std::mt19937_64 random(23);
    for (int n : {0, 1, 3, 4, 7, 2049, 5003}) {
        for (int32_t count : {1, 2, 3, 499, 2147483647, -3, -1, 0}) {
            std::vector<int32_t> samples(static_cast<std::size_t>(n));
            std::vector<int64_t> sums(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                samples[i] = i % 5 == 0 ? static_cast<int32_t>(random()) : static_cast<int32_t>(random() % 4001) - 2000;
                const int64_t scale = i % 7 == 0 ? int64_t{1} << 62 : (i % 7 == 1 ? int64_t{1} << 51 : int64_t{1} << 40);
                sums[i] = static_cast<int64_t>(random() % static_cast<uint64_t>(scale)) - scale / 2;
            }
            std::vector<int64_t> expectedSums = sums;
            std::vector<int32_t> expected(static_cast<std::size_t>(n), 5), out(static_cast<std::size_t>(n), 5);
            AccumulateSamples(samples.data(), expectedSums.data(), n, -9);
            SumsToSamples(expectedSums.data(), expected.data(), n, count);
            AccumulateAndAverage(samples.data(), sums.data(), out.data(), n, -9, count);
            ASSERT_EQ(sums, expectedSums) << n << " points, count " << count;
            ASSERT_EQ(out, expected) << n << " points, count " << count;
        }
    }
}

TEST(PolyFitting, BadlyScaledPowersStillFit) {
    // A cubic over drive levels 0..255 and over 0..1000: the normal equations
    // span many orders of magnitude but are far from singular.
    for (double top : {255.0, 1000.0}) {
        std::vector<double> x, y;
        for (double v = 0; v <= top; v += top / 50) {
            x.push_back(v);
            y.push_back(0.5 + 0.01 * v + 2e-5 * v * v + 3e-8 * v * v * v);
        }
        double c[4];
        bool error = false;
        double fit;
        PolyFit(x.data(), y.data(), static_cast<int>(x.size()), 4, c, error, fit);
        EXPECT_FALSE(error);
        EXPECT_NEAR(c[0], 0.5, 1e-6) << top;
        EXPECT_NEAR(c[1], 0.01, 1e-8) << top;
        EXPECT_NEAR(c[2], 2e-5, 1e-10) << top;
        EXPECT_NEAR(c[3], 3e-8, 1e-12) << top;
    }
}
