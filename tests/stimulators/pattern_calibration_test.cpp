// The QVT monitor calibration page with a photometer on a pseudo-terminal
// that reads a simulated monitor: each channel's luminance a known gamma
// curve of the level the generator was last sent. The meter answers at
// every look at the tick clock, which steps with each look (by a
// millisecond while an answer waits to be read), so the meter's waits take
// no real time.
#include "pattern_program.h"
#include "pattern_test_support.h"

#include "core/date_time.h"
#include "core/number_text.h"
#include "hardware/calibration_store.h"
#include "hardware/com_port_names.h"
#include "hardware/io_card.h"
#include "stimulators/pattern/qvt_calibration.h"
#include "stimulators/pattern/qvt_commands.h"
#include "stimulators/pattern/vsg_form.h"
#include "simulators/pty_instrument.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QChartView>
#include <QLineSeries>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

using Words = std::vector<uint32_t>;

// The monitor: per channel a maximum luminance and a gamma, a little light
// from the room on top. What it shows is the fixation square's last colour.
struct Monitor {
    static constexpr double kMaximum[3] = {30, 90, 12};
    static constexpr double kGamma[3] = {2.2, 2.4, 2.0};
    static constexpr double kRoom = 0.05;

    std::mutex mutex;
    int levels[3] = {0, 0, 0};

    static double Channel(int c, double level) { return kMaximum[c] * std::pow(level / 255, kGamma[c]); }
    static double Luminance(const int l[3]) { return kRoom + Channel(0, l[0]) + Channel(1, l[1]) + Channel(2, l[2]); }
    double Now() {
        std::lock_guard<std::mutex> lock(mutex);
        return Luminance(levels);
    }
    // A generator command as the console took it: the payload length, the
    // command byte, the payload.
    void Take(const std::vector<uint32_t>& p) {
        if (p.size() < 6 || (p[1] & 15) != 7) return;
        std::lock_guard<std::mutex> lock(mutex);
        for (int c = 0; c < 3; ++c) levels[c] = static_cast<int>(p[3 + static_cast<size_t>(c)]);
    }
};

// The level of channel c (3: all three) whose luminance above the room is
// `target`: the monitor's inverse.
double Inverse(int c, double target) {
    double lo = 0, hi = 255;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        const double v = c < 3 ? Monitor::Channel(c, mid)
                               : Monitor::Channel(0, mid) + Monitor::Channel(1, mid) + Monitor::Channel(2, mid);
        (v < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// An optical meter reading the monitor: 24-bit counts with the constants
// K0 2000000, K2 2500000, K3 1255000, K4 0 (996.016 cd/m2 per 524288 counts).
QByteArray OpticalAnswer(Monitor& monitor, uint8_t b) {
    static const int32_t k[5] = {2000000, 1000000, 2500000, 1255000, 0};
    static const uint8_t first[5] = {0xB3, 0xC3, 0x93, 0xE3, 0xA3};
    for (int i = 0; i < 5; ++i)
        if (b <= first[i] && b >= first[i] - 3)
            return QByteArray(1, static_cast<char>((static_cast<uint32_t>(k[i]) >> (8 * (b - (first[i] - 3)))) & 0xFF)) +
                   '\x06';
    if (b == 'L') {
        const auto count = static_cast<uint32_t>(std::lround(524288 + monitor.Now() * 524288 / 996.016));
        QByteArray reply;
        for (int i = 0; i < 3; ++i) reply += static_cast<char>((count >> (8 * i)) & 0xFF);
        return reply + '\x06';
    }
    if (b == 'C' || b == 'I') return "\x06";
    return {};
}

// An IL1700 reading the monitor; after `goodReadings` readings it falls
// silent or answers rubbish.
struct Il1700 {
    enum Failure { kNone, kSilent, kRubbish };
    Monitor* monitor = nullptr;
    std::atomic<int> readings{0};
    int goodReadings = 1 << 30;
    Failure failure = kNone;
    // Held where no light of the monitor reaches it: the room's light only.
    bool blind = false;

    QByteArray Answer(uint8_t b) {
        switch (b) {
            case '2': return "BRENMORIC IL1700!";
            case 'A': return "!";
            case '0': {
                if (readings++ >= goodReadings) {
                    if (failure == kSilent) return {};
                    if (failure == kRubbish) return "1x2!";
                }
                char text[32];
                std::snprintf(text, sizeof text, "%.4e!", blind ? Monitor::kRoom : monitor->Now());
                return QByteArray(text);
            }
            default: return {};
        }
    }
};

}  // namespace

class PatternCalibrationTest : public PatternProgram {
protected:
    void SetUp() override {
        PatternProgram::SetUp();
        // Nothing answers on COM1 until a test gives the meter's answers.
        ASSERT_TRUE(meter.Start([this](uint8_t b) { return meterAnswer ? meterAnswer(b) : QByteArray(); }));
        SetComPortMap({{QStringLiteral("COM1"), meter.DevicePath()}});
        SetTickSource([this] {
            meter.Serve();
            return now += meter.Busy() ? 1 : kStepMs;
        });
        SetNowSource([] { return 46000.5; });  // 9 Dec 2025, 12:00
        UseQvt([this](const std::vector<uint32_t>& p) {
            monitor.Take(p);
            if (onCommand) onCommand(p);
        });
        Set("QVTPATTERNHARDWARE", "Calibration Delay=10|IMN:0:5:0:0:10000:100:\"ms\"");
        Start();
        client = std::make_unique<TDLLMODULE>(QStringLiteral("QVTPATTERNHARDWARE"), 0, &GLOBALCommand);
    }
    void TearDown() override {
        client.reset();
        meter.Stop();
        SetComPortMap({});
        SetTickSource({});
        SetNowSource({});
        PatternProgram::TearDown();
    }
    TVSGForm* Form() { return PatternServer().Form(); }

    // The configuration screen's "Calibrate Monitor"; `during` runs with the
    // page up and must close it.
    int32_t Calibrate(std::function<void(TVSGForm*)> during) {
        QTimer::singleShot(0, qApp, [this, during] { during(Form()); });
        QTimer::singleShot(60000, qApp, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->done(2);
        });
        TMODULELIST list;
        return client->Calibrate(1, list) ? 1 : 2;
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2)); }
    void Choose(TTouchEdit* f, int index) {
        f->SetItemIndex(index);
        f->Change();
    }
    // The meter, the readings per colour and linear or exponential steps.
    void SetUpRun(TVSGForm* f, int meter, int readings, bool linear) {
        Choose(f->CalPhotometerCombo, meter);
        Choose(f->CalSerialPortCombo, 0);
        f->CalReadingsCombo->SetValue(QString::number(readings), false);
        Choose(f->CalprogressCombo, linear ? 1 : 0);
    }

    static constexpr int64_t kStepMs = 100;
    TPtyInstrument meter;
    std::function<QByteArray(uint8_t)> meterAnswer;
    int64_t now = 1000000;
    Monitor monitor;
    Il1700 il1700;
    std::function<void(const std::vector<uint32_t>&)> onCommand;
    std::unique_ptr<TDLLMODULE> client;
};

TEST(QvtCalibrationLevels, ExponentialCrowdsTowardsTheTopLinearIsEven) {
    EXPECT_EQ(TQvtCalibration::Level(0, 32, true), 0);
    EXPECT_EQ(TQvtCalibration::Level(31, 32, true), 255);
    EXPECT_EQ(TQvtCalibration::Level(1, 32, true), 255 - static_cast<int>(std::nearbyint(std::log10(10 - 9.0 / 31) * 255)));
    const int linear[] = {0, 8, 16, 24};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TQvtCalibration::Level(i, 32, false), linear[i]);
    EXPECT_EQ(TQvtCalibration::Level(31, 32, false), 255);
    EXPECT_EQ(TQvtCalibration::Level(5, 1, false), 0);
}

// Tables of wanted level by output level from a measured curve: peaks of 128
// and up stay whole in the record's word.
TEST(QvtCalibrationTables, NearestLevelAndTheGammaWords) {
    TQvtCalibration cal;
    for (int c = 0; c < kGammaChannels; ++c) {
        cal.BeginChannel(c);
        cal.AddReading(c, 0, 0.2);
        cal.AddReading(c, 255, 51.2);  // a straight line, 0.2 cd/m2 a level
        EXPECT_NEAR(cal.channels[static_cast<size_t>(c)].curve[100], 20.2, 1e-9);
        EXPECT_DOUBLE_EQ(cal.FinishChannel(c), 51);
        cal.BuildGammaTable(c, 51);
    }
    EXPECT_EQ(cal.channels[0].table[254], 255);
    EXPECT_EQ(cal.channels[0].table[255], 255);
    EXPECT_EQ(cal.channels[0].table[100], 100);  // 20.08 cd/m2 lies nearest level 100 (20.0)
    EXPECT_EQ(cal.channels[0].table[0], 0);
    EXPECT_EQ(cal.GammaWord(254), 0xFFFFFFFFu);
    // A channel that never rose above the base: maximum 1.
    cal.BeginChannel(1);
    cal.AddReading(1, 0, -0.5);
    cal.AddReading(1, 255, -0.5);
    EXPECT_EQ(cal.FinishChannel(1), 1);
}

// A whole calibration with the optical meter: tables within one level of the
// monitor's inverse, the check through the new tables comes out straight, and
// the table and calibration files come out byte for byte.
TEST_F(PatternCalibrationTest, CalibrateCheckAndSave) {
    meterAnswer = [this](uint8_t b) { return OpticalAnswer(monitor, b); };
    EXPECT_EQ(PatternServer().CalibrationDelay(), 10);
    std::array<double, kGammaChannels> maxima{};
    const int32_t result = Calibrate([&](TVSGForm* f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Monitor Calibration"));
        EXPECT_EQ(f->CalSerialCombo->GetText(), QStringLiteral("4321"));
        EXPECT_EQ(f->CalModelCombo->GetText(), QStringLiteral("2"));
        EXPECT_EQ(f->CalDateCombo->GetText(), QStringLiteral("Never"));
        EXPECT_EQ(f->CalWidthEdit->GetText(), QStringLiteral("403"));
        SaveImageForLooking(f->grab().toImage(), QStringLiteral("qvt-calibration-information"));
        SetUpRun(f, 1, 64, true);
        Commands();
        Click(f->CalibrateButton);
        ASSERT_TRUE(messages.size() == 1 && messages[0].startsWith(QStringLiteral("Make sure Photometer head")))
            << messages.join('\n').toStdString();
        messages.clear();
        const auto sent = Commands();
        ASSERT_GE(sent.size(), 3u);
        Words field(15, 0);  // the command byte and the 14 words sent
        field[0] = kQvtRun;
        const uint32_t words[14] = {100, 100, 2, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 168};
        std::copy(words, words + 14, field.begin() + 1);
        EXPECT_EQ(sent[0], field);
        EXPECT_EQ(sent[1][0], 69u);
        EXPECT_EQ(sent[2][0], uint32_t(kQvtFixationRaw));
        EXPECT_EQ(f->PercentDonePanel->GetCaption(), QStringLiteral("100%"));
        const TQvtCalibration& cal = f->Calibration();
        for (int c = 0; c < kGammaChannels; ++c) {
            const TGammaChannel& ch = cal.channels[static_cast<size_t>(c)];
            EXPECT_TRUE(ch.measured);
            maxima[static_cast<size_t>(c)] = ch.maximum;
            const double model = c < 3 ? Monitor::kMaximum[c]
                                       : Monitor::kMaximum[0] + Monitor::kMaximum[1] + Monitor::kMaximum[2];
            EXPECT_NEAR(ch.maximum, model, 0.01) << "channel " << c;
            for (int i = 0; i < 255; ++i)
                EXPECT_LE(std::fabs(ch.table[static_cast<size_t>(i)] - Inverse(c, ch.maximum * i / 254)), 1.0)
                    << "channel " << c << " level " << i;
            EXPECT_EQ(ch.table[255], ch.table[254]);
        }
        EXPECT_TRUE(f->CalRLumEdit->isEnabled());
        SaveImageForLooking(f->GammaChart->grab().toImage(), QStringLiteral("qvt-calibration-gamma"));

        // The check reads through the stored tables: straight lines.
        SetUpRun(f, 1, 16, true);
        Click(f->CheckButton);
        messages.clear();
        for (int c = 0; c < kGammaChannels; ++c) {
            const TGammaChannel& ch = cal.channels[static_cast<size_t>(c)];
            for (int i = 0; i < 16; ++i) {
                const int level = TQvtCalibration::Level(i, 16, false);
                EXPECT_NEAR(ch.curve[static_cast<size_t>(level)], ch.maximum * level / 254, 0.02 * ch.maximum)
                    << "channel " << c << " level " << level;
            }
        }
        SaveImageForLooking(f->GammaChart->grab().toImage(), QStringLiteral("qvt-calibration-check"));
        Click(f->SquareButton);
        EXPECT_TRUE(f->WidthChecked());
        Click(f->CloseButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The record in the store carries the tables, the maxima and the date.
    TIOCARD io;
    TCalibrationRecord record;
    ASSERT_TRUE(io.GetCalibration(0, record));
    EXPECT_EQ(record.Real(CalibrationOffset::Date), 46000.5);
    EXPECT_EQ(record.Int(CalibrationOffset::CalibrationWidth), 403);
    EXPECT_GE(record.GammaEntry(255) >> 24, 128u);
    for (int c = 0; c < kGammaChannels; ++c)
        EXPECT_EQ(record.Matrix(CalibrationOffset::MatrixB, CalibrationOffset::MatrixPhotopic, c),
                  std::stod(FormatGeneral(maxima[static_cast<size_t>(c)], 6).toStdString()));

    const QByteArray table = folder.Read(QStringLiteral("QVT4321.DAT"));
    const QByteArray cal = folder.Read(QStringLiteral("QVT4321.CAL"));
    EXPECT_EQ(table.count("\r\n"), 264);
    const QString data = SourceFolder() + QStringLiteral("/tests/stimulators/data/");
    if (!qEnvironmentVariable("TAMRIX_WRITE_GOLDEN").isEmpty()) {
        QFile(data + QStringLiteral("QVT4321.DAT")).remove();
        QFile(data + QStringLiteral("QVT4321.CAL")).remove();
        QFile::copy(folder.File(QStringLiteral("QVT4321.DAT")), data + QStringLiteral("QVT4321.DAT"));
        QFile::copy(folder.File(QStringLiteral("QVT4321.CAL")), data + QStringLiteral("QVT4321.CAL"));
    }
    EXPECT_EQ(table, ShippedFile(data + QStringLiteral("QVT4321.DAT")));
    EXPECT_EQ(cal, ShippedFile(data + QStringLiteral("QVT4321.CAL")));
}

// An absent, silent or garbling photometer ends the run with its message;
// what was read so far stays, and the channel being read is not measured.
TEST_F(PatternCalibrationTest, APhotometerThatFailsEndsTheRun) {
    il1700.monitor = &monitor;
    const struct {
        Il1700::Failure failure;
        const char* message;
    } cases[] = {{Il1700::kSilent, "Il1700 meter not responding to command"},
                 {Il1700::kRubbish, "Il1700 meter display returned rubbish data"}};
    // Nothing on the port answers.
    Calibrate([&](TVSGForm* f) {
        SetUpRun(f, 0, 16, true);
        Click(f->CalibrateButton);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Photometer not detected")});
        Click(f->CloseButton);
    });
    meterAnswer = [this](uint8_t b) { return il1700.Answer(b); };
    for (const auto& c : cases) {
        messages.clear();
        il1700.readings = 0;
        il1700.failure = c.failure;
        // Zero and base of red, two levels of red, zero and base of green, one level of green.
        il1700.goodReadings = 1 + 1 + 2 + 1 + 1 + 1;
        Calibrate([&](TVSGForm* f) {
            SetUpRun(f, 0, 2, true);
            Click(f->CalibrateButton);
            ASSERT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
            EXPECT_EQ(messages[1], QString::fromLatin1(c.message));
            const TQvtCalibration& cal = f->Calibration();
            EXPECT_TRUE(cal.channels[kGammaRed].measured);
            EXPECT_FALSE(cal.channels[kGammaGreen].measured);
            EXPECT_NEAR(cal.channels[kGammaGreen].curve[0], 0, 0.01);
            EXPECT_NEAR(cal.channels[kGammaRed].maximum, 30, 0.01);
            EXPECT_TRUE(f->CalibrateButton->isEnabled());
            EXPECT_FALSE(f->AbortButton->isEnabled());
            Click(f->SquareButton);
            Click(f->CloseButton);
        });
    }
}

// A meter that sees no light from the monitor: the run is refused with a
// message and the channel keeps its table. An abort ends only its own run:
// the next one opens the IL1700 again.
TEST_F(PatternCalibrationTest, ARunWithoutLightKeepsTheTableAndAnAbortLetsTheMeterGo) {
    il1700.monitor = &monitor;
    meterAnswer = [this](uint8_t b) { return il1700.Answer(b); };
    TCalibrationRecord record;
    DefaultCalibration(record, kHardwarePattern, kSerial);
    record.SetMatrix(CalibrationOffset::MatrixB, CalibrationOffset::MatrixPhotopic, kGammaRed, 25);
    ConsoleCalibrations()->Store(record);
    const QString aborted = QStringLiteral("Calibration/Luminance checking aborted");
    const int32_t result = Calibrate([&](TVSGForm* f) {
        const TGammaChannel red = f->Calibration().channels[kGammaRed];
        il1700.blind = true;
        SetUpRun(f, 0, 4, true);
        Click(f->CalibrateButton);
        ASSERT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
        EXPECT_EQ(messages[1], QStringLiteral("The photometer read no light from the monitor's red channel: the run "
                                              "is stopped and the channel's gamma table kept"));
        const TGammaChannel& now = f->Calibration().channels[kGammaRed];
        EXPECT_EQ(now.table, red.table);
        EXPECT_EQ(now.curve, red.curve);
        EXPECT_EQ(now.maximum, 25);
        EXPECT_FALSE(now.measured);
        EXPECT_FALSE(f->Calibration().AnyMeasured());
        EXPECT_EQ(f->CalRLumEdit->GetText(), QStringLiteral("25"));
        EXPECT_TRUE(f->CalibrateButton->isEnabled());
        // The refused run's readings do not stand on the progress bar.
        EXPECT_EQ(f->CalProgressBar->value(), 0);
        EXPECT_EQ(f->PercentDonePanel->GetCaption(), QStringLiteral("0%"));

        il1700.blind = false;
        for (int run = 0; run < 2; ++run) {
            messages.clear();
            int fixations = 0;
            onCommand = [&](const std::vector<uint32_t>& p) {
                if (p[1] == kQvtFixationRaw && ++fixations == 3) f->RequestAbort();
            };
            Click(f->CalibrateButton);
            onCommand = {};
            ASSERT_EQ(messages.size(), 2) << run << messages.join('\n').toStdString();
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Make sure Photometer head")));
            EXPECT_EQ(messages[1], aborted);
            EXPECT_EQ(f->CalProgressBar->value(), 0);
        }
        messages.clear();
        SetUpRun(f, 0, 2, true);
        Click(f->CalibrateButton);
        EXPECT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
        EXPECT_TRUE(f->Calibration().channels[kGammaPeak].measured);
        Click(f->SquareButton);
        Click(f->CloseButton);
    });
    EXPECT_EQ(result, 1);
}

// Abort ends the run between readings; the closing question guards an
// unchecked interline width.
TEST_F(PatternCalibrationTest, AbortAndTheInterlineQuestion) {
    meterAnswer = [this](uint8_t b) { return OpticalAnswer(monitor, b); };
    int fixations = 0;
    const int32_t result = Calibrate([&](TVSGForm* f) {
        SetUpRun(f, 1, 16, true);
        onCommand = [&](const std::vector<uint32_t>& p) {
            if (p[1] == kQvtFixationRaw && ++fixations == 20) f->RequestAbort();
        };
        Click(f->CalibrateButton);
        onCommand = {};
        EXPECT_EQ(messages.last(), QStringLiteral("Calibration/Luminance checking aborted"));
        EXPECT_TRUE(f->Calibration().channels[kGammaRed].measured);
        EXPECT_FALSE(f->Calibration().channels[kGammaGreen].measured);
        answer = 7;  // No: stay
        Click(f->CloseButton);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(messages.last(), QStringLiteral("You have not checked the interline width. Are you sure you want to exit"));
        answer = 6;
        Click(f->CloseButton);
    });
    EXPECT_EQ(result, 1);
}

// The squares, the manual check and the chromaticities go to the generator
// as written; edited values reach the stored record.
TEST_F(PatternCalibrationTest, SquaresManualCheckAndStoredValues) {
    TCalibrationRecord record;
    DefaultCalibration(record, kHardwarePattern, kSerial);
    record.SetMatrix(CalibrationOffset::MatrixB, CalibrationOffset::MatrixPhotopic, 0, 100);
    ConsoleCalibrations()->Store(record);
    const int32_t result = Calibrate([&](TVSGForm* f) {
        // One reading a colour makes no steps: refused before anything is sent.
        f->CalReadingsCombo->SetValue(QStringLiteral("1"), false);
        Commands();
        Click(f->CalibrateButton);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Readings Per Color must be 2 or more")});
        EXPECT_TRUE(Commands().empty());
        Click(f->CieGreenButton);
        auto sent = Commands();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 14),
                  (Words{kQvtFixation, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0}));
        EXPECT_EQ(sent[1][0], uint32_t(kQvtBackground));
        EXPECT_EQ(Words(sent[2].begin(), sent[2].begin() + 15), (Words{kQvtRun, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 191}));

        Click(f->CalRRadio);
        EXPECT_FALSE(f->CalWRadio->GetDown());
        f->ManLumEdit->SetText(QStringLiteral("50"));
        Click(f->ManApplyButton);
        sent = Commands();
        ASSERT_EQ(sent.size(), 65u);
        EXPECT_EQ(Words(sent[1].begin(), sent[1].begin() + 14),
                  (Words{kQvtColourTable, 4, 4, 0, 0, 5, 0, 0, 6, 0, 0, 7, 0, 0}));
        // 1 degree at 570 mm with a 403 um pitch is 25 pixels; 50 of 100 cd/m2 is level 127.
        EXPECT_EQ(Words(sent[64].begin(), sent[64].begin() + 15),
                  (Words{kQvtRun, 25, 25, 127, 0, 0, 127, 0, 0, 127, 127, 0, 0, 0, 0}));
        Click(f->ManDACRadio);
        f->ManLumEdit->SetText(QStringLiteral("300"));
        Click(f->ManApplyButton);
        EXPECT_EQ(Commands().back()[3], 255u);

        f->CalRCIExEdit->SetText(QStringLiteral("0.655"));
        f->CalRCIExEdit->Change();
        f->CalGCIEyEdit->SetText(QStringLiteral("green"));
        f->CalGCIEyEdit->Change();
        EXPECT_TRUE(f->ValuesChanged());
        Click(f->CloseButton);
    });
    EXPECT_EQ(result, 1);
    TIOCARD io;
    ASSERT_TRUE(io.GetCalibration(0, record));
    EXPECT_EQ(record.Matrix(CalibrationOffset::MatrixB, CalibrationOffset::MatrixX, 0), 0.655);
    EXPECT_EQ(record.Matrix(CalibrationOffset::MatrixB, CalibrationOffset::MatrixY, 1), 0.6);  // not a number
    EXPECT_EQ(record.Real(CalibrationOffset::Date), 0);  // nothing measured
    EXPECT_TRUE(QFileInfo::exists(folder.File(QStringLiteral("QVT4321.CAL"))));
}
