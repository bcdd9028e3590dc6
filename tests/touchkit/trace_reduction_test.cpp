/*
 * Checks ReduceTrace, which turns samples into each column's highest and lowest row within a
 * window of columns, and DrawTracePolyline, which draws such points into an image. Both are
 * compared against hand-worked cases and against plain reference versions run on random and
 * extreme inputs. Reduce wraps each call with a fresh buffer and returns its output as a Result.
 * Reference recomputes the same points and flags sample by sample in 64-bit arithmetic, so the
 * comparisons also cover overflow at the ends of the 32-bit range.
 */
#include "touchkit/trace_reduction.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// With the defaults, sample i maps to column i and value v to row v, with a window of columns [0,
// 100) and a height of 100.
struct Params {
    int32_t timeOffset = 0, step = 1, xUnits = 1, xOrigin = 0;
    int32_t valueOffset = 0, screenOffset = 0, yUnits = 1, yOrigin = 0;
    int32_t left = 0, right = 100, height = 100;
    bool inverted = false;
};

struct Result {
    std::vector<QPoint> points;
    // Bit 1: a row below 0. Bit 2: a row above the height. Bit 4: a sample left of the window. Bit
    // 8: the reduction stopped before the last sample.
    int32_t flags = 0;
};

Result Reduce(const std::vector<int32_t>& samples, const Params& p, int32_t capacity = 65536) {
    std::vector<QPoint> buffer(capacity);
    // Goes in as the number of samples and is read back after the call as the number of points
    // written, which bounds what is copied out.
    int32_t count = static_cast<int32_t>(samples.size());
    Result r;
    r.flags = ReduceTrace(count, buffer.data(), capacity, samples.data(), p.timeOffset, p.step, p.xUnits,
                          p.xOrigin, p.valueOffset, p.screenOffset, p.yUnits, p.yOrigin, p.left, p.right,
                          p.height, p.inverted);
    r.points.assign(buffer.begin(), buffer.begin() + count);
    return r;
}

// The reduction sample by sample, written out plainly as the reference.
Result Reference(const std::vector<int32_t>& samples, const Params& p) {
    Result r;
    if (samples.empty()) return r;
    // The screen offset counts in two-hundredths of the height: height 100 and offset 10 move
    // every row 5 down.
    const int64_t o = int64_t{p.height} * p.screenOffset / 200;
    // Starts on sample 0's own column, so the first sample joins the open column instead of
    // closing an empty one.
    int64_t c = p.xOrigin + (-int64_t{p.timeOffset}) / p.xUnits;
    // Sentinels for an empty column. Every row is clamped to within 16383 of zero, so the first
    // sample replaces both.
    int64_t mx = -2147483647, mn = 2147483647;
    bool taken = false;
    for (size_t i = 0; i < samples.size(); ++i) {
        // C++ division truncates toward zero, for negative times too, and ReduceTrace has to round
        // the same way to match.
        const int64_t x = p.xOrigin + (int64_t(i) * p.step - p.timeOffset) / p.xUnits;
        if (x >= p.right) {
            r.flags |= 8;
            break;
        }
        // A sample left of the window emits nothing, but it becomes the open column's only sample.
        // The first column inside therefore starts with a lead-in point: in the pre-trigger case,
        // sample 6 at column 1 gives {1, 6}.
        if (x < p.left) {
            r.flags |= 4;
            c = x;
            mx = -2147483647;
            mn = 2147483647;
        } else if (x != c) {
            r.points.emplace_back(int(c), int(mx));
            if (mx != mn) r.points.emplace_back(int(c), int(mn));
            c = x;
            mx = -2147483647;
            mn = 2147483647;
        }
        int64_t y = p.yOrigin + (int64_t{samples[i]} - p.valueOffset) / p.yUnits;
        if (p.inverted) y = p.height - y;
        // The flags are tested after the clamp, so a clamped row still sets bit 2 or bit 1.
        y = std::clamp<int64_t>(y + o, -16383, 16383);
        if (y > p.height) r.flags |= 2;
        else if (y < 0) r.flags |= 1;
        mx = std::max(mx, y);
        mn = std::min(mn, y);
        taken = true;
    }
    // The last column always gives both points, even when they are equal: the flat case ends with
    // {4, 5} twice. If the first sample already breaks the loop, nothing is written.
    if (taken) {
        r.points.emplace_back(int(c), int(mx));
        r.points.emplace_back(int(c), int(mn));
    }
    return r;
}

}  // namespace

TEST(TraceReduction, Cases) {
    struct Case {
        const char* name;
        std::vector<int32_t> samples;
        Params p;
        std::vector<QPoint> points;
        int32_t flags;
    };
    Params flat;
    flat.xUnits = 2;
    // Column is i - 5, so samples 0 to 6 fall left of column 2, and sample 15 reaches column 10
    // and stops the reduction.
    Params preTrigger;  // pre-trigger samples left of a clip window [2, 10)
    preTrigger.timeOffset = 5;
    preTrigger.left = 2;
    preTrigger.right = 10;
    Params pastRight;
    // Sample 0 lands at column 200, already past the right edge at 100.
    pastRight.timeOffset = -200;
    Params inverted;
    // Row is 50 + v / 2, then 100 minus that, then 5 down: value 20 gives 100 - 60 + 5 = 45.
    inverted.inverted = true;
    inverted.yOrigin = 50;
    inverted.yUnits = 2;
    inverted.screenOffset = 10;  // 5 pixels down
    Params truncation;
    truncation.yUnits = 2;
    truncation.yOrigin = 10;
    Params clamp;
    Params steps;
    // Column is i / 3: three samples per column, and two in the last of the eight-sample case.
    steps.xUnits = 3;

    std::vector<int32_t> ramp(20);
    for (int i = 0; i < 20; ++i) ramp[i] = i;

    // In the truncation case -3 / 2 gives -1 and -1 / 2 gives 0, so the rows are 9, 11, 10, 10. In
    // the clamp case ±1000000 become ±16383, which sets bits 2 and 1.
    const Case cases[] = {
        {"flat trace: one point per column, two in the last",
         std::vector<int32_t>(10, 5), flat, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {4, 5}}, 0},
        {"pre-trigger part left of the window, cut at its end",
         ramp, preTrigger, {{1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10}, {6, 11}, {7, 12}, {8, 13}, {9, 14}, {9, 14}}, 4 | 8},
        {"first sample already past the right edge writes nothing", {1, 2, 3}, pastRight, {}, 8},
        {"no samples", {}, flat, {}, 0},
        {"inverted rows with a screen offset", {0, 20, -20}, inverted,
         {{0, 55}, {1, 45}, {2, 65}, {2, 65}}, 0},
        {"rows truncate toward zero", {-3, 3, -1, 1}, truncation,
         {{0, 9}, {1, 11}, {2, 10}, {3, 10}, {3, 10}}, 0},
        {"far samples clamp and flag", {1000000, -1000000, 50}, clamp,
         {{0, 16383}, {1, -16383}, {2, 50}, {2, 50}}, 1 | 2},
        {"columns of several samples keep their extremes", {1, 9, 4, 2, 7, 3, 8, 0}, steps,
         {{0, 9}, {0, 1}, {1, 7}, {1, 2}, {2, 8}, {2, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Reduce(c.samples, c.p);
        EXPECT_EQ(r.points, c.points);
        EXPECT_EQ(r.flags, c.flags);
    }
}

TEST(TraceReduction, MatchesSampleBySampleReduction) {
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // 400 random parameter sets. ASSERT stops at the first round that differs, and SCOPED_TRACE
    // names that round.
    for (int round = 0; round < 400; ++round) {
        Params p;
        p.timeOffset = pick(-5000, 5000);
        p.step = pick(1, 400);
        p.xUnits = pick(1, 1000);
        p.xOrigin = pick(-50, 50);
        p.valueOffset = pick(-1000, 1000);
        p.screenOffset = pick(-100, 100);
        p.yUnits = pick(1, 300);
        p.yOrigin = pick(-50, 150);
        p.height = pick(0, 200);
        p.left = pick(-10, 60);
        // The right edge is always at least one column past the left, so the window is never
        // empty.
        p.right = p.left + pick(1, 300);
        p.inverted = pick(0, 1) == 1;
        std::vector<int32_t> samples(pick(1, 3000));
        int32_t v = 0;
        // A random walk, so neighbouring samples often share a column's rows or cross them.
        for (auto& s : samples) s = v += pick(-3000, 3000);
        // Every seventh round, one sample is set to an end of the 32-bit range, where the sample
        // minus the value offset no longer fits in 32 bits.
        if (round % 7 == 0) samples[pick(0, int(samples.size()) - 1)] = pick(0, 1) ? INT32_MAX : INT32_MIN;
        SCOPED_TRACE(round);
        const Result got = Reduce(samples, p);
        const Result want = Reference(samples, p);
        ASSERT_EQ(got.flags, want.flags);
        ASSERT_EQ(got.points, want.points);
    }
}

TEST(TraceReduction, ExtremeValuesAndScalesMatchTheReference) {
    // Rows come from a divisor fixed per trace and columns are carried from
    // sample to sample: both must stay exact at the ends of the 32-bit range,
    // for divisors around every power of two.
    std::vector<int32_t> samples = {0, -1, 1, -7, 7};
    // Values at and near both ends of the 32-bit range, plus values around each power of two.
    for (int32_t k = 0; k < 40; ++k) {
        samples.push_back(INT32_MIN + k);
        samples.push_back(INT32_MAX - k);
        samples.push_back((k % 2 ? -1 : 1) * (1 << (k % 31)) + k);
    }
    std::vector<int32_t> divisors = {INT32_MAX, INT32_MAX - 1, 3, 7, 1000, 65537};
    // Divisors just below, at and just above each power of two up to 2^30. For b = 0 the first one
    // is 0, which the d > 0 test drops.
    for (int b = 0; b < 31; ++b)
        for (int32_t d : {(1 << b) - 1, 1 << b, (1 << b) + 1})
            if (d > 0) divisors.push_back(d);
    struct Time {
        int32_t step, xUnits, timeOffset;
    };
    // Time settings taken in turn, including the largest step, and xUnits with an equal time
    // offset.
    const Time times[] = {{1, 1, 0}, {3, 2, -4}, {2, 3, 5}, {1, 4, 7}, {1000, 3, 2}, {999, 1000, -1999},
                          {1, 2147483647, 2147483647}, {2147483647, 1, 0}};
    int round = 0;
    for (int32_t yUnits : divisors)
        for (int32_t valueOffset : {0, INT32_MIN, INT32_MAX, -12345}) {
            // Each divisor and offset pair takes the next time setting, and every other round is
            // inverted.
            const Time& t = times[round % std::size(times)];
            Params p;
            p.yUnits = yUnits;
            p.valueOffset = valueOffset;
            p.step = t.step;
            p.xUnits = t.xUnits;
            p.timeOffset = t.timeOffset;
            p.right = 100000;
            p.inverted = round++ % 2 == 1;
            SCOPED_TRACE(testing::Message() << "y units " << yUnits << ", value offset " << valueOffset << ", step "
                                            << t.step << ", x units " << t.xUnits << ", inverted " << p.inverted);
            const Result got = Reduce(samples, p);
            const Result want = Reference(samples, p);
            ASSERT_EQ(got.flags, want.flags);
            ASSERT_EQ(got.points, want.points);
        }
}

TEST(TraceReduction, NeverWritesPastTheBuffer) {
    std::vector<int32_t> samples(1000, 0);
    for (int i = 0; i < 1000; i += 2) samples[i] = 7;
    Params p;
    p.right = 1000;
    // Every sample falls in its own column, with one point each, so nine places run out long
    // before the right edge at 1000.
    const Result r = Reduce(samples, p, 9);
    EXPECT_LE(r.points.size(), 9u);
    // Running out of room is expected to set the same bit as reaching the right edge.
    EXPECT_TRUE(r.flags & 8);
    // The last column is still closed with its pair.
    ASSERT_GE(r.points.size(), 2u);
    EXPECT_EQ(r.points[r.points.size() - 1].x(), r.points[r.points.size() - 2].x());
}

TEST(TraceReduction, NonIncreasingColumnsStillReduce) {
    // A zero step keeps every sample in one column.
    std::vector<int32_t> samples = {5, 1, 9};
    Params p;
    // With step 0 every sample maps to column 0, so only that column's maximum 9 and minimum 1
    // come out.
    p.step = 0;
    const Result r = Reduce(samples, p);
    EXPECT_EQ(r.points, (std::vector<QPoint>{{0, 9}, {0, 1}}));
}

TEST(TracePolyline, SpansJoinsAndClipWrittenStraightIntoTheImage) {
    QImage image(40, 30, QImage::Format_RGB32);
    const QRgb white = QColor(Qt::white).rgb(), red = QColor(Qt::red).rgb();
    auto clear = [&] { image.fill(Qt::white); };
    auto setPixels = [&] {
        QList<QPoint> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != white) out << QPoint(x, y);
        return out;
    };

    // A column's run, ends included, moved by the offset.
    clear();
    const QPoint run[] = {{5, 3}, {5, 9}};
    // The offset (2, 1) moves the run (5, 3) to (5, 9) to column 7, rows 4 to 10: seven pixels.
    DrawTracePolyline(image, QPoint(2, 1), run, 2, red, image.rect());
    QList<QPoint> expected;
    for (int y = 4; y <= 10; ++y) expected << QPoint(7, y);
    EXPECT_EQ(setPixels(), expected);

    // A join to the next column: both ends and one pixel per step.
    clear();
    const QPoint join[] = {{10, 2}, {14, 20}};
    DrawTracePolyline(image, QPoint(), join, 2, red, image.rect());
    const QList<QPoint> joined = setPixels();
    EXPECT_TRUE(joined.contains(QPoint(10, 2)) && joined.contains(QPoint(14, 20)));
    // A rise of 18 rows over 4 columns gives 19 pixels, one in each row from 2 to 20.
    EXPECT_EQ(joined.size(), 19);
    for (int y = 2; y <= 20; ++y) {
        int inRow = 0;
        for (const QPoint& p : joined) inRow += p.y() == y;
        EXPECT_EQ(inRow, 1) << y;
    }

    // Nothing outside the clip, also for rows far past the image.
    clear();
    const QPoint wild[] = {{-5, -16383}, {3, 16383}, {3, -16383}, {60, 4}};
    // The clip is smaller than the image, and rows of ±16383 and column 60 lie far outside both.
    DrawTracePolyline(image, QPoint(), wild, 4, red, QRect(2, 2, 20, 20));
    for (const QPoint& p : setPixels()) EXPECT_TRUE(QRect(2, 2, 20, 20).contains(p)) << p.x() << "," << p.y();
    // The segments still cross the clip, so some pixel must be drawn.
    EXPECT_FALSE(setPixels().isEmpty());
}

TEST(TracePolyline, SameDotsAsAStepByStepWalk) {
    // Every dot of Bresenham's walk along each segment, ends included, that
    // lies inside the clip: the image must show exactly these, whichever way
    // a segment is drawn (runs, neighbouring columns, a general walk).
    auto walk = [](QPoint a, QPoint b, const QRect& clip, QImage& image, QRgb rgb) {
        const int dx = std::abs(b.x() - a.x()), sx = b.x() > a.x() ? 1 : -1;
        const int dy = -std::abs(b.y() - a.y()), sy = b.y() > a.y() ? 1 : -1;
        int error = dx + dy, x = a.x(), y = a.y();
        for (;;) {
            if (clip.contains(x, y)) image.setPixel(x, y, rgb);
            if (x == b.x() && y == b.y()) break;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    };
    std::mt19937 rng(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QRgb white = QColor(Qt::white).rgb(), red = QColor(Qt::red).rgb();
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE(round);
        std::vector<QPoint> points;
        int x = pick(-5, 10), y = pick(-20, 60);
        for (int k = pick(1, 40); k > 0; --k) {
            points.emplace_back(x, y);
            // Mostly strokes and joins to the next column, as reduced traces
            // are, with some longer and far segments.
            const int kind = pick(0, 9);
            // Kinds 0 to 3 keep the column, 4 to 7 move one column either way, and 8 and 9 jump up
            // to 30 columns and 200 rows.
            x += kind < 4 ? 0 : kind < 8 ? (pick(0, 1) ? 1 : -1) : pick(-30, 30);
            y += kind < 4 ? pick(-15, 15) : kind < 8 ? pick(-5, 5) : pick(-200, 200);
        }
        const QRect clip(pick(0, 10), pick(0, 10), pick(1, 60), pick(1, 50));
        const QPoint offset(pick(-3, 3), pick(-3, 3));
        QImage got(64, 64, QImage::Format_RGB32), want(64, 64, QImage::Format_RGB32);
        got.fill(white);
        want.fill(white);
        DrawTracePolyline(got, offset, points.data(), static_cast<int32_t>(points.size()), red, clip);
        // The clip can reach past the 64 by 64 image, so the reference clips to both, and
        // DrawTracePolyline must draw nothing outside the image either.
        const QRect inside = clip & want.rect();
        // A single point has no segment, so it is expected as one dot.
        if (points.size() == 1 && inside.contains(points[0] + offset)) want.setPixel(points[0] + offset, red);
        // Consecutive segments share an end, and drawing that end twice leaves the same picture.
        for (std::size_t k = 1; k < points.size(); ++k) walk(points[k - 1] + offset, points[k] + offset, inside, want, red);
        ASSERT_EQ(got, want);
    }
}
