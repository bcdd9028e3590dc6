#include "huecraft_fixture.h"

#include "core/number_text.h"
#include "core/rounding.h"

#include <QSlider>
#include <QTabWidget>

namespace {

namespace CO = CalibrationOffset;

uint32_t Word(double level) { return static_cast<uint32_t>(RoundHalfEven(std::clamp(level, 0.0, 1.0) * 65535)); }

// The manual test page over the dome calibration of the run tests.
class ManualTest : public HuecraftTest {
protected:
    void SetUp() override {
        HuecraftTest::SetUp();
        QFile golden(SourceFolder() + QStringLiteral("/tests/huecraft/golden/AVLT1234.CAL"));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        folder_.Write(QStringLiteral("AVLT1234.CAL"), golden.readAll());
        Start(6, 1234);
        Poll();
        Form().PageControl->setCurrentIndex(2);
        Form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    double Lum(int block, int c) { return Form().WorkingRecord.Matrix(block, CO::MatrixPhotopic, c); }
    int Drive(QLabel* panel) { return panel->text().toInt(); }
};

TEST_F(ManualTest, BackgroundKeepsToThePowerLimitAndFallsBackToTheBrightRing) {
    const double redMax = Lum(CO::MatrixB, 0);
    EXPECT_EQ(Form().PanelBMax->text(), FormatGeneral(redMax, 5));
    // The bright ring's slider spans a tenth of its maximum ("Power Limits" 10).
    EXPECT_NEAR(Form().BackgroundFullScale, redMax / 10, 1e-9);
    // A target above the limit is driven at the limit.
    Type(Form().EditBcdm2, QStringLiteral("1000"));
    EXPECT_EQ(Drive(Form().PanelBDrive[0]), 6400);
    EXPECT_EQ(Form().TrackBBar->value(), 1000);
    EXPECT_TRUE(Form().CheckBBright->isChecked());
    size_t mark = Mark();
    QTest::mouseClick(Form().SpeedBBackground, Qt::LeftButton);
    EXPECT_EQ(Packets(kCmdBackground, mark), (std::vector<Words>{{0x00040006, 0, 0, Word(0.1), 0, 0, 0}}));
    EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 0, 1}}));
    EXPECT_EQ(Packets(kCmdCommand25, mark), (std::vector<Words>{{0x00190002, 0, 0}}));

    // The slider moves the lit background's levels without a new start.
    Form().TrackBBar->setFocus();
    mark = Mark();
    Form().TrackBBar->setValue(500);
    EXPECT_EQ(Form().EditBcdm2->text(), FormatGeneral(500 * redMax / 10 / 1000, 5));
    EXPECT_EQ(Drive(Form().PanelBDrive[0]), 3200);
    EXPECT_EQ(Packets(kCmdBackground, mark).size(), 1u);
    EXPECT_TRUE(Packets(kCmdCommand8, mark).empty());

    // "Bright/Dim": a target the dim ring cannot give goes to the bright one.
    QTest::mouseClick(Form().SpeedBBrightDim, Qt::LeftButton);
    EXPECT_FALSE(Form().SpeedBBright->isChecked());
    mark = Mark();
    Type(Form().EditBcdm2, QStringLiteral("100"));
    EXPECT_TRUE(Form().CheckBBright->isChecked());
    EXPECT_FALSE(Form().CheckBDim->isChecked());
    EXPECT_EQ(Drive(Form().PanelBDrive[0]), RoundHalfEven(100 / redMax * 64000));
    EXPECT_EQ(Packets(kCmdBackground, mark).back(), (Words{0x00040006, 0, 0, Word(Drive(Form().PanelBDrive[0]) / 64000.0), 0, 0, 0}));
    // One it can give stays on the dim ring.
    Type(Form().EditBcdm2, QStringLiteral("9"));
    EXPECT_TRUE(Form().CheckBDim->isChecked());
    EXPECT_EQ(Drive(Form().PanelBDrive[0]), RoundHalfEven(9 / Lum(CO::MatrixD, 0) * 64000));
    EXPECT_EQ(Packets(kCmdBackground, mark).back()[2], 1u);
    // Released: the head's levels go to 0 and the background ends.
    mark = Mark();
    QTest::mouseClick(Form().SpeedBBackground, Qt::LeftButton);
    EXPECT_EQ(Packets(kCmdBackground, mark), (std::vector<Words>{{0x00040006, 0, 1, 0, 0, 0, 0}}));
    EXPECT_EQ(Packets(kCmdCommand8, mark).size(), 1u);
    SaveGrab(&Form(), "huecraft_manual");
}

TEST_F(ManualTest, XenonFlashesTakeTheModeWhoseRangeHoldsTheTarget) {
    QTest::mouseClick(Form().RadioFXenon, Qt::LeftButton);
    const TCalibrationRecord& r = Form().WorkingRecord;
    EXPECT_EQ(Form().PanelFMax->text(), FormatGeneral(r.XenonFactor(CO::XenonBPhotopic), 5));
    struct Case {
        const char* target;
        int mode;  // -1: no flash
        const char* flashes;
        uint32_t cycles;
    };
    // 0.5 lies in both the LO-ADC and the HI-ADC range: LO-ADC wins; 2 only
    // in HI-ADC; 5 above both.
    const std::vector<Case> cases = {
        {"0.5", 0, "", 1}, {"2", 1, "x", 1}, {"5", 2, "-3", 1}, {"0", -1, "4", 4},
    };
    for (const Case& c : cases) {
        Type(Form().EditXcdsm2, QString::fromLatin1(c.target));
        const int mode = c.mode < 0 ? 2 : c.mode;
        EXPECT_EQ(Form().CheckXLoCap->isChecked(), mode == 0) << c.target;
        EXPECT_EQ(Form().CheckXHiCap->isChecked(), mode == 1) << c.target;
        EXPECT_EQ(Form().CheckXTime->isChecked(), mode == 2) << c.target;
        const double target = QString::fromLatin1(c.target).toDouble();
        double count = 0;
        if (c.mode >= 0)
            count = RoundHalfEven(EvaluateXenonCurve(r, CO::XenonBPhotopic, mode, target));
        EXPECT_EQ(Drive(Form().PanelFDrive[4]), static_cast<int>(count)) << c.target;
        Form().EditXFlashes->setText(QString::fromLatin1(c.flashes));
        const size_t mark = Mark();
        QTest::mouseClick(Form().ButtonXFlash, Qt::LeftButton);
        // The tube and its mode by their code (with the bright ring), the
        // count uncalibrated; a flash at 0 carries no code.
        const uint32_t flags = c.mode < 0 ? 0u : static_cast<uint32_t>(mode + 1 + 4 + 0x20);
        EXPECT_EQ(Packets(kCmdFlash, mark),
                  (std::vector<Words>{{0x0005000E, 0, 0, 0, 0, 0, 0, Word(count / 64000), 4, 100, 0, c.cycles, 0, 1, flags}}))
            << c.target;
        EXPECT_EQ(Packets(kCmdCommand8, mark), (std::vector<Words>{{0x00080002, 0, 3}}));
    }
    // With both ring buttons up the xenon test takes the dim block.
    QTest::mouseClick(Form().SpeedXBright, Qt::LeftButton);
    EXPECT_FALSE(Form().SpeedXBright->isChecked() || Form().SpeedXDim->isChecked());
    EXPECT_EQ(Form().PanelFMax->text(), FormatGeneral(r.XenonFactor(CO::XenonDPhotopic), 5));
    EXPECT_TRUE(Form().CheckFBright->isChecked());
}

TEST_F(ManualTest, LedFlashesDriveTheLuminanceOfAFourMillisecondFlash) {
    QTest::mouseClick(Form().RadioFGreen, Qt::LeftButton);
    const double greenMax = Lum(CO::MatrixB, 1);
    EXPECT_EQ(Form().PanelFMax->text(), FormatGeneral(greenMax * 4 / 1000, 5));
    Type(Form().EditXcdsm2, QStringLiteral("10"));
    // 10 cd.s/m2 in 4 ms: 2500 cd/m2.
    EXPECT_EQ(Drive(Form().PanelFDrive[1]), RoundHalfEven(2500 / greenMax * 64000));
    EXPECT_EQ(Drive(Form().PanelFDrive[0]), 0);
    EXPECT_EQ(Form().TrackXBar->value(), RoundHalfEven(10 * 1000 / (greenMax * 4 / 1000)));
    // The dim ring: the flash goes to range word 1 without a tube code.
    QTest::mouseClick(Form().SpeedXDim, Qt::LeftButton);
    Type(Form().EditXcdsm2, QStringLiteral("0.05"));
    const size_t mark = Mark();
    QTest::mouseClick(Form().ButtonXFlash, Qt::LeftButton);
    const Words flash = Packets(kCmdFlash, mark).at(0);
    EXPECT_EQ(flash[2], 1u);
    EXPECT_EQ(flash[4], Word(Drive(Form().PanelFDrive[1]) / 64000.0));
    EXPECT_NEAR(Drive(Form().PanelFDrive[1]), 0.05 * 250 / Lum(CO::MatrixD, 1) * 64000, 1);
}

// The flash count is typed as the calibration's flashes are counted: 1 to
// 999; another count, a word or nothing is said once, and no flash goes.
TEST_F(ManualTest, TheFlashCountIsTypedWithinItsBounds) {
    for (const char* refused : {"1000", "0", "ten", ""}) {
        SCOPED_TRACE(refused);
        operator_.texts.clear();
        const size_t mark = Mark();
        Type(Form().EditXFlashes, QString::fromLatin1(refused));
        if (!*refused) QTest::keyClick(Form().EditXFlashes, Qt::Key_Backspace);
        QTest::mouseClick(Form().ButtonXFlash, Qt::LeftButton);
        ASSERT_EQ(operator_.texts.size(), 1);
        EXPECT_TRUE(operator_.texts[0].endsWith(QLatin1String("The field keeps 1."))) << operator_.texts[0].toStdString();
        EXPECT_EQ(Form().EditXFlashes->text(), QStringLiteral("1"));
        EXPECT_TRUE(Packets(kCmdFlash, mark).empty());
    }
    const size_t mark = Mark();
    Type(Form().EditXFlashes, QStringLiteral("999"));
    QTest::mouseClick(Form().ButtonXFlash, Qt::LeftButton);
    const std::vector<Words> flashes = Packets(kCmdFlash, mark);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0][11], 999u);
}

// A target is light the chosen colour gives on its ring: one above the most
// it gives, as the page shows it, is refused in words when the field is
// left, the field keeps what it held and nothing is driven; the most itself
// is taken.
TEST_F(ManualTest, ATargetAboveTheMostItsColourGivesIsRefused) {
    THuecraftForm& f = Form();
    const struct {
        QLineEdit* edit;
        QLabel* most;
        const char* name;
        QLabel* drive;
    } targets[] = {
        {f.EditBcdm2, f.PanelBMax, "Background Test cd/m2", f.PanelBDrive[0]},
        {f.EditXcdsm2, f.PanelFMax, "Flash Test cd.s/m2", f.PanelFDrive[0]},
    };
    // Typed as the operator does, the window active again after a box.
    const auto type = [&f](QLineEdit* edit, const QString& text) {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        Type(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        const QString held = t.edit->text();
        const QString most = t.most->text();
        ASSERT_GT(most.toDouble(), 0);
        const QString above = FormatGeneral(most.toDouble() * 3, 5);
        operator_.texts.clear();
        type(t.edit, above);
        EXPECT_EQ(operator_.texts,
                  QStringList{QStringLiteral("The value typed in %1 reads %2, above %3, the most this colour gives on "
                                             "this ring. The field keeps %4.")
                                  .arg(QLatin1String(t.name), above, most, held)});
        EXPECT_EQ(t.edit->text(), held);
        EXPECT_EQ(Drive(t.drive), 0);
        operator_.texts.clear();
        type(t.edit, most);
        EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
        type(t.edit, FormatGeneral(most.toDouble() / 2, 5));
        EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
        EXPECT_GT(Drive(t.drive), 0);
    }
}

}  // namespace
