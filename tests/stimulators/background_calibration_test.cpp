// The background luminance calibration before a test on the simulated
// station: the heads' light sensors count the drifted LEDs, and the factors
// stored in the heads' records follow the drift within their limits.
#include "calibration_screen_fixture.h"

#include "core/number_text.h"
#include "hardware/calibration_record.h"
#include "stimulators/calibration/background_calibration.h"
#include "touchkit/touch_grids.h"

#include <cmath>

namespace {

namespace CO = CalibrationOffset;

class BackgroundCalibrationTest : public CalibrationStationTest {
protected:
    void SetUp() override {
        CalibrationStationTest::SetUp();
        io = std::make_unique<TIOCARD>();
    }
    void TearDown() override {
        form.reset();
        io.reset();
        CalibrationStationTest::TearDown();
    }

    // The record of a head as calibrated: the sequence of `flashes` at half
    // drive, and the counts the LEDs gave then (no drift, no dark light).
    void Calibrated(int head, int32_t flashes) {
        const int type = station.Kind(head);
        TCalibrationRecord r;
        DefaultCalibration(r, type, TSimulatedStation::DefaultSerial(type));
        r.SetInt(CO::LightFlashes, flashes);
        r.SetInt(CO::Intensity, 32000);
        for (int c = 0; c < 4; ++c)
            r.SetInt(CO::LightReading + 4 * c, Reference(head, c, flashes));
        ConsoleCalibrations()->Store(r);
    }
    int32_t Reference(int head, int colour, int32_t flashes) {
        return static_cast<int32_t>(std::lround(flashes * 0.5 * station.Head(head).model.ledCounts[lrBright][colour]));
    }
    double Factor(int head, int colour) {
        TCalibrationRecord r;
        io->GetCalibration(head, r);
        return r.Real(CO::LightRatio + 8 * colour);
    }
    void Run(bool debug = false) {
        form = std::make_unique<TGlintroverCalibrateForm>();
        form->Setup(io.get(), debug);
        form->CalibrateButtonPush();
    }

    std::unique_ptr<TIOCARD> io;
    std::unique_ptr<TGlintroverCalibrateForm> form;
};

}  // namespace

// Both heads with the same flash count flash together in one pass; each
// colour's factor is the stored count against the drifted one, held within
// 0.75..1.25 and 1 beyond 0.5..2.
TEST_F(BackgroundCalibrationTest, FactorsFollowTheDriftAndEqualCountsFlashBothHeadsAtOnce) {
    Calibrated(0, 10);
    Calibrated(1, 10);
    const double drift[2][4] = {{0.9, 1.1, 0.7, 1}, {0.4, 1.2, 1.05, 1}};
    for (int h = 0; h < 2; ++h)
        for (int c = 0; c < 4; ++c) station.Head(h).model.drift[c] = drift[h][c];
    const size_t mark = Mark();
    Run(true);
    EXPECT_TRUE(boxes.empty()) << Texts().join('\n').toStdString();

    // One dark sequence and three colours (head 1 is a Glintrover), all on
    // both heads at once.
    const auto flashes = Packets(kCmdFlash, mark);
    ASSERT_EQ(flashes.size(), 4u);
    for (const auto& p : flashes) EXPECT_EQ(p[1], 2u);
    for (int h = 0; h < 2; ++h) {
        for (int c = 0; c < 3; ++c) {
            const double ratio = 1 / drift[h][c];
            const double expected = ratio < 0.5 || ratio > 2 ? 1 : std::clamp(ratio, 0.75, 1.25);
            // The counts are whole: the factor is the ratio of two integers.
            EXPECT_NEAR(Factor(h, c), expected, 5e-3) << h << ' ' << c;
        }
        EXPECT_EQ(Factor(h, 3), 1);
        EXPECT_EQ(form->ResultsGrid[h]->Cells(4, 1), FormatFixed(Factor(h, 0), 2));
        EXPECT_EQ(form->ResultsGrid[h]->Cells(3, 1), QString::number(station.Head(h).model.darkCount));
        EXPECT_EQ(form->ResultsGrid[h]->Cells(1, 2), QString::number(Reference(h, 1, 10)));
    }
    EXPECT_FALSE(form->Busy());
    form->show();
    SaveGrab(form.get(), QStringLiteral("background_calibration_debug"));
}

// Different flash counts: one pass per head, each with its own dark count;
// head 2 alone is a dome and flashes all four colours.
TEST_F(BackgroundCalibrationTest, DifferentCountsFlashTheHeadsInPassesOfTheirOwn) {
    Calibrated(0, 10);
    Calibrated(1, 6);
    station.Head(1).model.darkCount = 300;
    station.Head(1).model.drift[0] = 0.8;
    const size_t mark = Mark();
    Run();
    EXPECT_TRUE(boxes.empty()) << Texts().join('\n').toStdString();
    std::vector<uint32_t> heads;
    for (const auto& p : Packets(kCmdFlash, mark)) heads.push_back(p[1]);
    EXPECT_EQ(heads, (std::vector<uint32_t>{0, 1, 0, 0, 0, 1, 1, 1}));
    EXPECT_NEAR(Factor(1, 0), 1.25, 1e-9);
    EXPECT_NEAR(Factor(1, 1), 1, 5e-3);

    // Without head 1 the dome flashes alone, in four colours.
    station.Unplug(0);
    io->RequestStatus(true);
    const size_t again = Mark();
    Run();
    EXPECT_EQ(Packets(kCmdFlash, again).size(), 5u);
    EXPECT_NEAR(Factor(1, 3), 1, 5e-3);
}

// Light on an uncovered face stops the calibration before any colour
// flashes; a head that never ends its sequence times out and both heads
// stop. Neither changes a factor.
TEST_F(BackgroundCalibrationTest, UncoveredFaceAndEndlessSequencesChangeNothing) {
    Calibrated(0, 10);
    Calibrated(1, 10);
    station.Head(0).model.drift[0] = 0.9;
    station.Head(1).model.darkCount = 1001;
    size_t mark = Mark();
    Run();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral(
                           "Background luminance of stimulator 2 is too high. Is the stimulator face covered")});
    EXPECT_EQ(Packets(kCmdFlash, mark).size(), 1u);
    EXPECT_EQ(Factor(0, 0), 1);

    station.Head(1).model.darkCount = 25;
    station.endless = true;
    boxes.clear();
    mark = Mark();
    Run();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Calibration timed out")});
    EXPECT_EQ(Factor(0, 0), 1);
    // Both heads told to stop.
    bool stopped = false;
    for (const auto& p : Packets(kCmdCommand8, mark)) stopped |= p[1] == 2 && (p[2] & 0x8000) && (p[2] & 0xFF) == 3;
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(form->CalibrateButton->isEnabled());
    EXPECT_FALSE(form->Busy());
}
