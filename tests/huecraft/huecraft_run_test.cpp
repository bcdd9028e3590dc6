#include "huecraft_fixture.h"

#include "core/number_text.h"
#include "hardware/calibration_file.h"
#include "programs/huecraft/xenon_graph.h"

#include <QProgressBar>
#include <QTabWidget>

#include <cmath>

namespace {

namespace CO = CalibrationOffset;

// The IL1700 shows four digits: a value measured through it (and the few
// sums and ratios the program makes of such values) is as good as that.
constexpr double kMeterDigits = 2e-3;

void ExpectClose(double actual, double expected, const char* what, int index = 0) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * kMeterDigits + 1e-9) << what << " " << index;
}

// Files written by a run are compared with the golden files byte for byte;
// TAMRIX_UPDATE_GOLDEN=1 writes the golden files instead (their values are
// then checked against the light model by the tests below).
QString GoldenPath(const QString& name) { return SourceFolder() + QStringLiteral("/tests/huecraft/golden/") + name; }

void ExpectGolden(const QString& name, const QByteArray& bytes) {
    QFile golden(GoldenPath(name));
    if (qEnvironmentVariableIsSet("TAMRIX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly));
        golden.write(bytes);
        return;
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(bytes, golden.readAll()) << name.toStdString();
}

// A tab-separated file as rows of cells.
QList<QStringList> Table(const QByteArray& bytes) {
    QList<QStringList> rows;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty()) continue;
        QString text = QString::fromLatin1(line);
        if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
        QStringList cells = text.split(QLatin1Char('\t'));
        cells.removeLast();  // every cell is followed by a tab
        rows << cells;
    }
    return rows;
}

// The operator of a whole run: he confirms every box, reads the S2000 as
// the model shows it (lux to four digits, chromaticity as it is), and saves
// the files the program asks for into `out` under the names it proposes.
class RunTest : public HuecraftTest {
protected:
    void Operate() {
        operator_.answer = [this](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (onBox && onBox(box)) return;
                TestOperator::Push(box, box->button(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes);
            } else if (auto* dialog = qobject_cast<THColorLuxForm*>(w)) {
                if (onDialog && onDialog(dialog)) return;
                TypeS2000(dialog);
            } else if (auto* files = qobject_cast<QFileDialog*>(w)) {
                const QString name = QFileInfo(files->selectedFiles().value(0)).fileName();
                saved << name;
                files->setDirectory(out.Path());
                files->selectFile(out.File(name));
                QMetaObject::invokeMethod(files, "accept");
            }
        };
    }
    void TypeS2000(THColorLuxForm* dialog) {
        const int ring = dialog->PanelRing->text() == QLatin1String("Bright") ? 0 : 1;
        const int c = static_cast<int>(QStringList({"Red", "Green", "Blue", "Amber"}).indexOf(dialog->PanelColor->text()));
        const double count = dialog->PanelCounts->text().toDouble();
        if (dialog->windowTitle() == QLatin1String("Record LUX")) {
            dialog->EditReading1->setText(FormatGeneral(Lux(ring, c, count), 4));
            dialog->Editreading2->setText(QStringLiteral("0"));
        } else {
            dialog->EditReading1->setText(FormatGeneral(Model().ledChromaticity[ring][c][0]));
            dialog->Editreading2->setText(FormatGeneral(Model().ledChromaticity[ring][c][1]));
        }
        dialog->ButtonClose->click();
    }
    // What the S2000 shows of a colour lit at `count`.
    double Lux(int ring, int c, double count) {
        return Model().s2000LuxPerCdm2 * Model().ledLuminance[ring][c] * Model().drift[c] * count / 64000;
    }
    void Calibrate() {
        Operate();
        Poll();
        QTest::mouseClick(Form().ButtonCalibrate, Qt::LeftButton);
    }
    // Saves the record and exports the report and the raw data into `out`.
    void SaveAll() {
        Form().SaveCalibration(false);
        Form().ExportCalibration(false);
    }
    TCalibrationRecord Saved(const QString& name, int type) {
        TCalibrationRecord r;
        EXPECT_TRUE(ReadCalibrationFile(r, type, out.File(name), HardwareName(type) + QStringLiteral("HARDWARE"), 2));
        return r;
    }

    // The LED results against the model: luminances through the S2000's
    // relative outputs (so the photopic filter's mismatch is gone) for the
    // bright and dim rings, as the IL1700 reads them otherwise.
    void CheckLeds(const TCalibrationRecord& r, int colours) {
        const THeadLightModel& m = Model();
        for (int c = 0; c < colours; ++c) {
            const double p = m.meterResponse[msPhotopic][c];
            const double s = m.meterResponse[msScotopic][c];
            ExpectClose(r.Real(CO::PhotopicBrightValues + 8 * c), m.ledLuminance[lrBright][c] * p * 100 / 64000, "bright value", c);
            ExpectClose(r.Real(CO::PhotopicDimValues + 8 * c), m.ledLuminance[lrDim][c] * p, "dim value", c);
            ExpectClose(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c), m.ledLuminance[lrBright][c], "B photopic", c);
            ExpectClose(r.Matrix(CO::MatrixD, CO::MatrixPhotopic, c), m.ledLuminance[lrDim][c], "D photopic", c);
            ExpectClose(r.Matrix(CO::MatrixL, CO::MatrixPhotopic, c), m.ledLuminance[lrLow][c] * p, "L photopic", c);
            ExpectClose(r.Matrix(CO::MatrixB, CO::MatrixScotopic, c), m.ledLuminance[lrBright][c] * s, "B scotopic", c);
            ExpectClose(r.Matrix(CO::MatrixD, CO::MatrixScotopic, c), m.ledLuminance[lrDim][c] * s, "D scotopic", c);
            ExpectClose(r.Matrix(CO::MatrixL, CO::MatrixScotopic, c), m.ledLuminance[lrLow][c] * s, "L scotopic", c);
            // Ten flashes of the head's own sensor at full drive.
            EXPECT_EQ(r.Int(CO::LightReading + 4 * c), 10 * std::nearbyint(m.darkCount + m.ledCounts[lrBright][c]));
            for (int ring = 0; ring < 2; ++ring) {
                const int block = ring == 0 ? CO::MatrixB : CO::MatrixD;
                EXPECT_DOUBLE_EQ(r.Matrix(block, CO::MatrixX, c), m.ledChromaticity[ring][c][0]);
                EXPECT_DOUBLE_EQ(r.Matrix(block, CO::MatrixY, c), m.ledChromaticity[ring][c][1]);
                const double typed = FormatGeneral(Lux(ring, c, ring == 0 ? 100 : 64000), 4).toDouble();
                EXPECT_DOUBLE_EQ(r.Real((ring == 0 ? CO::S2000PhotopicBright : CO::S2000PhotopicDim) + 8 * c), typed);
            }
        }
        for (int c = colours; c < 4; ++c) EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c), 0);
    }

    QStringList SetupBoxes() const {
        QStringList boxes;
        for (const QString& t : operator_.texts)
            if (t.contains(QLatin1String("Set the IL1700"))) boxes << t.section(QLatin1Char('\n'), 0, 0).trimmed();
        return boxes;
    }

    TestFolder out;
    QStringList saved;
    std::function<bool(QMessageBox*)> onBox;
    std::function<bool(THColorLuxForm*)> onDialog;
};

const char* const kPhotopicBox =
    "     *** PHOTOPIC ***\n\r\nSet the IL1700 as Follows:\r\n\r\nPhotopic filter installed\r\n"
    "Photopic calibration factor selected\r\n5V bias - On\r\nAuto range - On";
const char* const kScotopicBox =
    "     *** SCOTOPIC ***\n\r\nSet the IL1700 as Follows:\r\n\r\nScotopic filter installed\r\n"
    "Scotopic calibration factor selected\r\n5V bias - On\r\nAuto range - On";
const char* const kNoFilterBox =
    "    *** NO FILTER ***\n\r\nSet the IL1700 as Follows:\r\n\r\nRemove all filters and Barrel\r\n"
    "No filter calibration factor selected\r\n5V bias - On\r\nAuto range - On";

TEST_F(RunTest, DomeHeadRunWritesFilesThatTheModelConfirms) {
    Start(6, 1234);
    Calibrate();
    const QStringList expected = {QString::fromLatin1(kPhotopicBox), QString::fromLatin1(kScotopicBox),
                                  QString::fromLatin1(kNoFilterBox)};
    EXPECT_EQ(operator_.texts.mid(0, 3), expected);
    EXPECT_EQ(operator_.texts.last(), QStringLiteral("Calibration procedure has finished"));
    EXPECT_TRUE(operator_.texts.filter(QStringLiteral("S2000 LUX MEASUREMENT")).size() == 1);
    EXPECT_EQ(Form().StatusLampColour(), QColor(0, 255, 0));
    // Every step the run makes advances the progress bar: 24 LED and 8
    // adaptometer readings, 4 internal counts and 222 xenon readings.
    EXPECT_EQ(Form().ProgressBar->maximum(), 258);
    EXPECT_EQ(Form().ProgressBar->value(), 258);
    EXPECT_TRUE(Form().LedRawPresent && Form().XenonRawPresent && Form().LedEdited && Form().XenonEdited);
    EXPECT_EQ(Form().ButtonCalibrate->text(), QStringLiteral("Calibrate"));
    EXPECT_FALSE(Form().RunInProgress);
    SaveGrab(&Form(), "huecraft_leds");
    Form().PageControl->setCurrentIndex(1);
    SaveGrab(&Form(), "huecraft_xenon");

    SaveAll();
    ASSERT_EQ(saved, QStringList({"AVLT1234.CAL", "AVLT1234.TXT", "AVLT1234.DAT"}));
    for (const QString& name : saved) ExpectGolden(name, out.Read(name));

    const TCalibrationRecord r = Saved(QStringLiteral("AVLT1234.CAL"), 6);
    const THeadLightModel& m = Model();
    CheckLeds(r, 4);
    // The dark adaptometer: bright lights read through the photopic filter,
    // dim ones by their ratio without a filter.
    const double white = m.meterResponse[msPhotopic][lsWhiteAdaptometer];
    const double blue = m.meterResponse[msPhotopic][lsBlueAdaptometer];
    ExpectClose(r.Real(CO::DarkAdaptometerBright), m.adaptometerLuminance[1] * white, "white bright");
    ExpectClose(r.Real(CO::DarkAdaptometerDim), m.adaptometerLuminance[0] * white, "white dim");
    ExpectClose(r.Real(CO::DarkAdaptometerBright + 8), m.adaptometerLuminance[3] * blue, "blue bright");
    ExpectClose(r.Real(CO::DarkAdaptometerDim + 8), m.adaptometerLuminance[2] * blue, "blue dim");

    // Each curve: its range from count 100 to 64000 and the model's cubic,
    // the energy seen through the filter.
    for (int f = 0; f < 2; ++f) {
        const double response = m.meterResponse[f][lsXenon];
        for (int ring = 0; ring < 2; ++ring) {
            const int block = XenonBlock(f, ring);
            for (int mode = 0; mode < 3; ++mode) {
                const TXenonCubic& cubic = m.xenonCubic[ring][mode];
                const double max = XenonEnergy(cubic, 64000) * response;
                ExpectClose(r.XenonMax(block, mode), max, "max", block + mode);
                ExpectClose(r.XenonMin(block, mode), XenonEnergy(m.xenonCubic[ring][mode == 1 ? 1 : 0], 100) * response,
                            "min", block + mode);
                EXPECT_EQ(r.XenonTerms(block, mode), 4);
                // Term j against c_j / response^j, weighed at the curve's
                // top, where it counts most.
                for (int j = 0; j < 4; ++j) {
                    const double expected = cubic[static_cast<size_t>(j)] / std::pow(response, j);
                    EXPECT_NEAR(r.XenonCoefficient(block, mode, j) * std::pow(max, j), expected * std::pow(max, j),
                                64000 * kMeterDigits)
                        << "block " << block << " mode " << mode << " term " << j;
                }
            }
            EXPECT_EQ(r.XenonMin(block, 2), r.XenonMin(block, 0));
            EXPECT_EQ(r.XenonFactor(block), r.XenonMax(block, 2));
        }
    }

    // The report's layout on the dome head.
    const QList<QStringList> report = Table(out.Read(QStringLiteral("AVLT1234.TXT")));
    ASSERT_EQ(report.size(), 104);
    EXPECT_EQ(report[0][0], QStringLiteral("Calibration file for AURAVAULT serial number 1234"));
    EXPECT_EQ(report[4][1], QStringLiteral("14/03/2026 00:00:00"));  // the date as shown: no time of day
    EXPECT_EQ(report[12], QStringList({"BRIGHT RING", "Red", "Green", "Blue", "Amber"}));
    EXPECT_EQ(report[43][0], QStringLiteral("Photopic max luminance cd/m2"));
    EXPECT_EQ(report[43][2], QStringLiteral("1"));  // the S2000 ratio of green
    const char* const sections[] = {"BRIGHT XENON PHOTOPIC", "BRIGHT XENON SCOTOPIC", "DIM XENON PHOTOPIC",
                                    "DIM XENON SCOTOPIC"};
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(report[46 + 12 * s], QStringList({sections[s], "LO-ADC", "HI-ADC", "Time", ""}));
        EXPECT_EQ(report[55 + 12 * s][0], QStringLiteral("Term 6"));
    }
    EXPECT_EQ(report[94][0], QStringLiteral("DARK ADAPTOMETER"));
    EXPECT_EQ(report[99][0], QStringLiteral("CAMERA PARAMETERS"));
    EXPECT_EQ(report[103][0], QStringLiteral("Brightness"));

    // The raw data: the LED blocks, then 24 + 24 bright xenon rows and
    // 1 + 1 + 24 dim ones.
    const QList<QStringList> raw = Table(out.Read(QStringLiteral("AVLT1234.DAT")));
    EXPECT_EQ(raw[9][0], QStringLiteral("BRIGHT RING "));
    EXPECT_EQ(raw[19][0], QStringLiteral("LOW-DIM RING "));
    EXPECT_EQ(raw[24][0], QStringLiteral("BRIGHT XENON "));
    EXPECT_EQ(raw[25][0], QStringLiteral("PHOTOPIC cd.s/m2"));
    EXPECT_EQ(raw[50][0], QStringLiteral("SCOTOPIC cd.s/m2"));
    EXPECT_EQ(raw[75][0], QStringLiteral("DIM XENON "));
    EXPECT_EQ(raw[76], QStringList({"PHOTOPIC cd.s/m2", "64000", "0.039993", "0.15999", "0.59999", ""}));
    EXPECT_EQ(raw[80][0], QStringLiteral("NO FILTER"));
    EXPECT_EQ(raw[103][1], QStringLiteral("100"));
    EXPECT_EQ(raw.size(), 105);
}

TEST_F(RunTest, GlintroverRunLeavesAmberAdaptometerAndXenonAlone) {
    Start(5, 4321);
    Calibrate();
    EXPECT_EQ(Form().ProgressBar->maximum(), 21);
    EXPECT_EQ(Form().ProgressBar->value(), 21);
    EXPECT_FALSE(Form().XenonRawPresent);
    // No adaptometer light, no xenon flash, no amber LED lit.
    EXPECT_TRUE(Packets(kCmdAdaptationLight, 0).empty());
    for (const Words& p : Packets(kCmdBackground)) EXPECT_EQ(p[6], 0u);
    SaveAll();
    ASSERT_EQ(saved, QStringList({"GLRV4321.CAL", "GLRV4321.TXT", "GLRV4321.DAT"}));
    for (const QString& name : saved) ExpectGolden(name, out.Read(name));
    const TCalibrationRecord r = Saved(QStringLiteral("GLRV4321.CAL"), 5);
    CheckLeds(r, 3);
    // The report ends with the S2000 ratios; the raw data with the LEDs.
    const QList<QStringList> report = Table(out.Read(QStringLiteral("GLRV4321.TXT")));
    ASSERT_EQ(report.size(), 43);
    EXPECT_EQ(report[42][0], QStringLiteral("Photopic max luminance cd/m2"));
    EXPECT_EQ(report[11], QStringList({"BRIGHT RING", "Red", "Green", "Blue"}));
    const QList<QStringList> raw = Table(out.Read(QStringLiteral("GLRV4321.DAT")));
    EXPECT_EQ(raw.size(), 24);
    EXPECT_EQ(raw[14], QStringList({"DIM RING ", "Clocks", "Red", "Green", "Blue"}));
}

TEST_F(RunTest, TooSimilarSetupsRepeatTheScotopicOne) {
    Start(5, 4321);
    Form().CheckS2000->setChecked(false);
    int scotopicBoxes = 0;
    onBox = [&](QMessageBox* box) {
        // The first time the operator forgets to change the meter.
        if (box->text() == QLatin1String(kScotopicBox)) Station().meterSetupHeldBack = ++scotopicBoxes == 1;
        if (box->text().startsWith(QLatin1String("It appears"))) Station().meterSetupHeldBack = false;
        return false;
    };
    Calibrate();
    EXPECT_EQ(SetupBoxes(), QStringList({"*** PHOTOPIC ***", "*** SCOTOPIC ***", "*** SCOTOPIC ***", "*** NO FILTER ***"}));
    EXPECT_TRUE(operator_.texts.contains(QStringLiteral(
        "It appears that the Scotopic and Photopic values are too similar. Have \r\nyou set the correct Scotopic "
        "scaling factor on the IL1700?")));
    EXPECT_EQ(Form().ProgressBar->value(), 21);  // the repeat took its steps back
    // The repeated set-up's readings stand.
    const THeadLightModel& m = Model();
    ExpectClose(Form().WorkingRecord.Matrix(CO::MatrixB, CO::MatrixScotopic, 2),
                m.ledLuminance[lrBright][2] * m.meterResponse[msScotopic][2], "scotopic blue");
}

// A calibration saved, then reloaded at the next attach: "Use S2000 Lux"
// comes back as the luminances were made, so that "Update results" and a
// save give the same file again. Made without the S2000 (its box unticked,
// so "Use S2000 Lux" is too), the file's five digits do not make it look
// like an S2000 calibration; made with the S2000 but bright red's entry
// left out (its luminance stays the IL1700's), the other colours' S2000
// luminances still tell it.
TEST_F(RunTest, ACalibrationReloadsUpdatesAndSavesAlike) {
    const struct {
        const char* what;
        bool s2000;
        const char* leftOut;  // the LUX entry cancelled at, "" none
    } cases[] = {
        {"without the S2000", false, ""},
        {"bright red without S2000 lux", true, "Bright Red"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(5, 4321);
        Poll();
        if (!c.s2000) QTest::mouseClick(Form().CheckS2000, Qt::LeftButton);
        ASSERT_EQ(Form().CheckCalculation->isChecked(), c.s2000);
        onDialog = [&](THColorLuxForm* d) {
            if (d->windowTitle() != QLatin1String("Record LUX") ||
                d->PanelRing->text() + QLatin1Char(' ') + d->PanelColor->text() != QLatin1String(c.leftOut))
                return false;
            onBox = [](QMessageBox* box) {
                if (box->text() != QLatin1String("Are you sure you want to cancel")) return false;
                TestOperator::Push(box, QMessageBox::Ok);
                return true;
            };
            QMetaObject::invokeMethod(d->ButtonCancel, "click", Qt::QueuedConnection);
            return true;
        };
        Calibrate();
        onDialog = nullptr;
        onBox = nullptr;
        ASSERT_TRUE(Form().LedRawPresent);
        if (c.s2000) {
            ASSERT_EQ(ColourValue(Form().WorkingRecord, CO::S2000PhotopicBright, kRed), 0);
        }
        QFile::remove(out.File(QStringLiteral("GLRV4321.CAL")));
        Form().SaveCalibration(false);
        const QByteArray first = out.Read(QStringLiteral("GLRV4321.CAL"));
        ASSERT_FALSE(first.isEmpty());
        EXPECT_FALSE(first.contains("MatrixB Photopic LUM=0|0|0|")) << first.toStdString();

        // The file in the program folder, found when the head is attached anew.
        folder_.Write(QStringLiteral("GLRV4321.CAL"), first);
        form_.reset();
        CloseIOCard();
        run_.reset();
        Start(5, 4321);
        Operate();
        Poll();
        ASSERT_TRUE(Form().CheckFile->isChecked());
        EXPECT_EQ(Form().CheckCalculation->isChecked(), c.s2000);
        QTest::mouseClick(Form().ButtonPLEDUpdate, Qt::LeftButton);
        for (int colour = 0; colour < 3; ++colour) EXPECT_GT(Form().EditPBLed[colour]->text().toDouble(), 0) << colour;
        QFile::remove(out.File(QStringLiteral("GLRV4321.CAL")));  // no question of replacing it
        Form().SaveCalibration(false);
        const QList<QByteArray> again = out.Read(QStringLiteral("GLRV4321.CAL")).split('\n');
        const QList<QByteArray> before = first.split('\n');
        ASSERT_EQ(again.size(), before.size());
        for (qsizetype i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].toStdString(), before[i].toStdString());
        form_.reset();
        CloseIOCard();
        run_.reset();
        QFile::remove(folder_.File(QStringLiteral("GLRV4321.CAL")));
    }
}

TEST_F(RunTest, CancelEndsTheRunFromABoxTheButtonOrTheCloseBox) {
    Start(5, 4321);
    const QString cancelled = QStringLiteral("Cancel button pressed");
    // The set-up box.
    onBox = [&](QMessageBox* box) {
        if (box->text() != QLatin1String(kPhotopicBox)) return false;
        TestOperator::Push(box, QMessageBox::Cancel);
        return true;
    };
    Calibrate();
    EXPECT_EQ(operator_.texts.last(), cancelled);
    EXPECT_EQ(Form().StatusLampColour(), Form().palette().color(QPalette::Button));
    EXPECT_EQ(Form().ButtonCalibrate->text(), QStringLiteral("Calibrate"));
    EXPECT_TRUE(Form().ButtonClose->isEnabled());
    EXPECT_FALSE(Form().RunInProgress);
    EXPECT_FALSE(Form().Meter);

    // The button, which reads "Cancel" while the meter works.
    onBox = nullptr;
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (Form().RunInProgress && Form().ButtonCalibrate->text() == QLatin1String("Cancel")) {
            press.stop();
            Form().ButtonCalibrate->click();
        }
    });
    press.start();
    QTest::mouseClick(Form().ButtonCalibrate, Qt::LeftButton);
    EXPECT_EQ(operator_.texts.last(), cancelled);
    EXPECT_FALSE(Form().LedRawPresent);
    EXPECT_EQ(Form().StatusLampColour(), Form().palette().color(QPalette::Button));

    // The close box: the run ends as cancelled, then the window closes
    // (nothing was completed, so nothing is asked).
    press.disconnect();
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (Form().RunInProgress && Form().ButtonCalibrate->text() == QLatin1String("Cancel")) {
            press.stop();
            Form().close();
        }
    });
    press.start();
    QTest::mouseClick(Form().ButtonCalibrate, Qt::LeftButton);
    EXPECT_EQ(operator_.texts.last(), cancelled);
    EXPECT_TRUE(Form().isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().isVisible(); }, 10000)) << "the window did not close";
    EXPECT_FALSE(Form().Console);
}

TEST_F(RunTest, PhotometerErrorsEndTheRunWithTheirMessage) {
    struct Case {
        std::function<void(Il1700Sim&)> fault;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[](Il1700Sim& m) { m.identity = "OTHER METER!"; }, "Il1700 meter not detected on this COM port"},
        {[](Il1700Sim& m) { m.silent = true; }, "Il1700 meter not responding to command"},
        {[](Il1700Sim& m) {
             m.reading = nullptr;
             m.readings = {"1.0F2!"};
         },
         "Il1700 meter display is set to show Factors not Data"},
        // An end mark with no digits is a fault, not a reading of 0 that
        // would run on to "Calibration procedure has finished".
        {[](Il1700Sim& m) {
             m.reading = nullptr;
             m.readings = {"!"};
         },
         "Il1700 meter display returned rubbish data"},
    };
    Start(5, 4321);
    for (const Case& c : cases) {
        Il1700Sim& meter = Station().Photometer();
        auto reading = meter.reading;
        c.fault(meter);
        Calibrate();
        EXPECT_EQ(operator_.texts.last(), QString::fromLatin1(c.message));
        EXPECT_FALSE(Form().RunInProgress);
        meter.identity = "BRENMORIC IL1700!";
        meter.silent = false;
        meter.reading = reading;
    }
}

TEST_F(RunTest, DuringARunThePollLeavesAHeadChangeToTheNextPoll) {
    Start(5, 4321);
    Form().CheckS2000->setChecked(false);
    QStringList during;
    onBox = [&](QMessageBox* box) {
        if (box->text() == QLatin1String(kNoFilterBox)) {
            Station().Unplug(0);
            Form().TimerTimer();
            during << QString::number(Form().Attached) + Form().PanelSN->text();
            Station().Plug(0, 5, 4321);
        }
        if (box->text().startsWith(QLatin1String("Do you wish"))) {
            TestOperator::Push(box, QMessageBox::No);
            return true;
        }
        return false;
    };
    Calibrate();
    EXPECT_EQ(during, QStringList({"14321"}));
    EXPECT_TRUE(Form().LedRawPresent);
    // The head goes after the run: save and export are offered (Yes/No),
    // the tables are cleared, the record stays on the screen.
    const QString shown = Form().EditPBLed[1]->text();
    Station().Unplug(0);
    operator_.texts.clear();
    Poll();
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?",
                                            "Do you wish to export the calibration data ?",
                                            "Do you wish to export the raw data ?"}));
    EXPECT_FALSE(Form().Attached);
    EXPECT_FALSE(Form().LedRawPresent);
    EXPECT_EQ(Form().Tables.LedReadings[0][0][1], 0);
    EXPECT_EQ(Form().EditPBLed[1]->text(), shown);
    EXPECT_TRUE(Form().PanelSN->text().isEmpty());
    EXPECT_FALSE(Form().ButtonCalibrate->isEnabled());
}

}  // namespace

namespace {

// The S2000 entries outside a run: what is typed and how each Cancel ends.
// A run's calibration date is its own: a value typed during the run, whose
// transfer takes the date from the screen, never brings back the loaded
// file's date.
TEST_F(RunTest, ARunKeepsItsOwnDateWhateverIsTypedDuringIt) {
    QFile golden(SourceFolder() + QStringLiteral("/tests/huecraft/golden/GLRV4321.CAL"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QByteArray file = golden.readAll();
    ASSERT_TRUE(file.contains("Calibration Date=46095|"));
    folder_.Write(QStringLiteral("GLRV4321.CAL"), file.replace("Calibration Date=46095|", "Calibration Date=45000|"));
    Start(5, 4321, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Operate();
    Poll();
    ASSERT_EQ(Form().WorkingRecord.Real(CO::Date), 45000);
    // Once the photopic set-up is confirmed, while its first readings are
    // taken, the operator types a scotopic luminance key by key.
    QLineEdit* edit = Form().EditSBLed[1];
    bool typed = false;
    QObject::connect(&Form(), &THuecraftForm::MeterSetUp, &Form(), [&](int setup) {
        if (setup != kPhotopic || typed) return;
        typed = true;
        QTimer::singleShot(0, &Form(), [&] {
            Form().activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&Form()));
            QTest::mouseClick(edit, Qt::LeftButton);
            EXPECT_TRUE(edit->hasFocus());
            QTest::keyClicks(edit, QStringLiteral("1"));
            EXPECT_TRUE(Form().LedEdited);
            EXPECT_EQ(std::floor(Form().WorkingRecord.Real(CO::Date)), 46095);
        });
    });
    QTest::mouseClick(Form().ButtonCalibrate, Qt::LeftButton);
    EXPECT_TRUE(typed);
    EXPECT_EQ(operator_.texts.last(), QStringLiteral("Calibration procedure has finished"));
    // 14/03/2026, the day of the run.
    EXPECT_EQ(std::floor(Form().WorkingRecord.Real(CO::Date)), 46095);
    SaveAll();
    EXPECT_TRUE(out.Read(QStringLiteral("GLRV4321.CAL")).contains("\r\nCalibration Date=46095|"));
}

TEST_F(RunTest, S2000EntriesAskAgainAndCancelAsTheOperatorAnswers) {
    Start(5, 4321);
    Operate();
    Poll();
    // LUX: a zero Reading 1 asks again; a reading that is not a number as
    // a calibration file writes it, or lux no head gives, is said once, and
    // the box stays; Reading 2 makes a mean; a negative Reading 2 stores
    // nothing; Cancel in the bright ring still asks for the dim one.
    QStringList shown;
    QList<QPair<QString, QString>> typed = {{"0", "0"},    {"12,760", "0"}, {"10", "1E8"}, {"10", "12"}, {"5", "-1"},
                                            {"cancel", ""}, {"40", "0"},     {"41", "0"},   {"42", "0"}};
    onDialog = [&](THColorLuxForm* d) {
        shown << d->PanelRing->text() + QLatin1Char(' ') + d->PanelColor->text() + QLatin1Char(' ') + d->PanelCounts->text();
        if (shown.size() == 1) SaveGrab(d, "huecraft_lux");
        const auto next = typed.takeFirst();
        if (next.first == QLatin1String("cancel")) {
            onBox = [](QMessageBox* box) {
                TestOperator::Push(box, QMessageBox::Ok);  // "Are you sure you want to cancel"
                return true;
            };
            // Queued: the confirmation box it opens is the operator's next.
            QMetaObject::invokeMethod(d->ButtonCancel, "click", Qt::QueuedConnection);
            return true;
        }
        d->EditReading1->setText(next.first);
        d->Editreading2->setText(next.second);
        // Queued: a box it opens is the operator's next.
        QMetaObject::invokeMethod(d->ButtonClose, "click", Qt::QueuedConnection);
        return true;
    };
    QTest::mouseClick(Form().ButtonLux, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"Bright Blue 100", "Bright Blue 100", "Bright Blue 100", "Bright Blue 100",
                                  "Bright Green 100", "Bright Red 100", "Dim Blue 64000", "Dim Green 64000",
                                  "Dim Red 64000"}));
    EXPECT_EQ(operator_.texts.count(QStringLiteral(
                  "The value typed in Reading 1 reads 12,760, which may be 12760 with a thousands separator or 12.76 "
                  "with a decimal comma: write 12760 or 12.76.")),
              1);
    EXPECT_EQ(operator_.texts.count(
                  QStringLiteral("The value typed in Reading 2 reads 1E8, 1E7 or more, which no stimulator gives.")),
              1);
    EXPECT_TRUE(operator_.texts.contains(QStringLiteral("Are you sure you want to cancel")));
    const TCalibrationRecord& r = Form().WorkingRecord;
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicBright, kBlue), 11);
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicBright, kGreen), 0);
    EXPECT_EQ(ColourValue(r, CO::S2000PhotopicDim, kGreen), 41);
    EXPECT_TRUE(Form().LedEdited);
    // The background is put out at the end.
    EXPECT_EQ(Packets(kCmdCommand8).back(), (Words{0x00080002, 0, 0x8001}));

    // CIE: Cancel ends the whole entry; what came before it stays.
    onBox = nullptr;
    shown.clear();
    typed = {{"1.5", "0.3"}, {"0.7", "0.3"}, {"cancel", ""}};
    QTest::mouseClick(Form().ButtonCIE, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"Bright Blue 100", "Bright Blue 100", "Bright Green 100"}));
    EXPECT_TRUE(operator_.texts.contains(
        QStringLiteral("The value typed in CIE x reads 1.5, outside 0 to 1, where a CIE coordinate lies.")));
    EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixX, kBlue), 0.7);
    EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixY, kBlue), 0.3);
    EXPECT_EQ(r.Matrix(CO::MatrixB, CO::MatrixX, kGreen), 0.137);
}

}  // namespace
