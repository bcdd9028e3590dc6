/*
 * A dialog that calibrates the stimulator heads' LEDs against room temperature. Setup reads each
 * present head's flash count from its calibration record. Calibrate first fires dark trains to
 * measure each head's background per flash and stops if it is too high. It then fires one train
 * per colour and stores each background-corrected count as that colour's reference reading.
 * FlashAndCount drives one train, polling the console's status and moving the gauge until the
 * heads stop. Setup must run before the Calibrate button does anything.
 */
#include "stimulators/calibration/background_calibration.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_record.h"
#include "hardware/calibration_store.h"
#include "hardware/com_port_error.h"
#include "hardware/io_card.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_grids.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>

#include <vector>

namespace CO = CalibrationOffset;

namespace {
constexpr int kWarning = 48;
// The colours' controls: red, green, blue, amber.
constexpr int32_t kControls[4] = {1, 3, 7, 9};
// The dark pass fires 10 flashes of 4 ms every 96 ms; a per-flash dark average above
// kMaxBackground stops the calibration.
constexpr int32_t kFlashMs = 4;
constexpr int32_t kPeriodMs = 96;
constexpr int32_t kDarkFlashes = 10;
constexpr int32_t kMaxBackground = 1000;
}  // namespace

TGlintroverCalibrateForm::TGlintroverCalibrateForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("GlintroverCalibrateForm"));
    setWindowTitle(QStringLiteral("Glintrover/Auravault Calibration"));
    resize(530, 236);
    TitleLabel = new QLabel(QStringLiteral("Stimulator calibration procedure:"), this);
    TitleLabel->setGeometry(8, 6, 514, 18);
    TextLabel = new QLabel(QStringLiteral("Calibration requires covering the face or performing the test in darkness. A "
                                          "series of flashes will be produced for each of the LEDs which allows a "
                                          "calibration factor to be calculated for each color to adjust for changes in "
                                          "room temperature."),
                           this);
    TextLabel->setWordWrap(true);
    TextLabel->setGeometry(8, 26, 514, 60);
    auto* progress = new QLabel(QStringLiteral("Progress"), this);
    progress->setGeometry(8, 92, 120, 18);
    ProgressGauge = new TLEDGAUGE(this);
    ProgressGauge->setObjectName(QStringLiteral("ProgressGauge"));
    ProgressGauge->setGeometry(8, 112, 300, 28);
    ProgressGauge->SetIntegerProperty(1, 72);
    ProgressGauge->SetBooleanProperty(1, true);
    CalibrateButton = new TTouchBtn(QStringLiteral("Calibrate"), this);
    CalibrateButton->setObjectName(QStringLiteral("CalibrateButton"));
    CalibrateButton->setGeometry(318, 92, 98, 48);
    CalibrateButton->OnPush = [this](QObject*) { CalibrateButtonPush(); };
    CloseButton = new TTouchBtn(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(424, 92, 98, 48);
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };

    ResultsPanel = new QGroupBox(this);
    ResultsPanel->setObjectName(QStringLiteral("ResultsPanel"));
    ResultsPanel->setGeometry(8, 146, 514, 85);
    QFont small = font();
    small.setPointSize(7);
    for (int h = 0; h < 2; ++h) {
        StimulatorLabel[h] = new QLabel(h == 0 ? QStringLiteral("Stimulator 1") : QStringLiteral("Stimulator 2"), ResultsPanel);
        StimulatorLabel[h]->setGeometry(6 + 256 * h, 2, 120, 14);
        auto* grid = new TTouchStringGrid(ResultsPanel);
        grid->setObjectName(h == 0 ? QStringLiteral("Results1Grid") : QStringLiteral("Results2grid"));
        grid->setGeometry(6 + 256 * h, 16, 246, 66);
        grid->setFont(small);
        grid->setRowCount(5);
        grid->setColumnCount(5);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(13);
        grid->verticalHeader()->setMinimumSectionSize(10);
        grid->horizontalHeader()->setDefaultSectionSize(48);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setEnabled(false);
        ResultsGrid[h] = grid;
    }
}

void TGlintroverCalibrateForm::Setup(TIOCARD* console, bool debug) {
    console_ = console;
    debug_ = debug;
    busy_ = false;
    ProgressGauge->setPosition(0);
    static const char* const headings[] = {"Color", "INI", "Counts", "Bgnd", "Factor"};
    static const char* const colours[] = {"Red", "Green", "Blue", "Amber"};
    for (int h = 0; h < 2; ++h) {
        TTouchStringGrid* grid = ResultsGrid[h];
        grid->clearContents();
        for (int c = 0; c < 5; ++c) grid->SetCells(c, 0, QString::fromLatin1(headings[c]));
        for (int r = 1; r <= 4; ++r) grid->SetCells(0, r, QString::fromLatin1(colours[r - 1]));
        grid->clearSelection();
        grid->setCurrentCell(-1, -1);
        flashes_[h] = 0;
        // A slot counts as present only with a console and a nonzero stimulator type; otherwise
        // flashes_ stays 0 and the grid is greyed.
        const bool present = console_ && console_->GetStimulatorType(h) != 0;
        if (present) {
            TCalibrationRecord record;
            console_->GetCalibration(h, record);
            flashes_[h] = record.Int(CO::LightFlashes);
        }
        grid->setStyleSheet(present ? QString() : QStringLiteral("QTableWidget { background: palette(window); }"));
        StimulatorLabel[h]->setEnabled(present);
    }
}

void TGlintroverCalibrateForm::showEvent(QShowEvent* event) {
    // Outside debug mode only the text, the gauge and the buttons show.
    const int bottom = debug_ ? ResultsPanel->geometry().bottom() : ProgressGauge->geometry().bottom();
    ResultsPanel->setVisible(debug_);
    setFixedHeight(bottom + 1 + 5);
    TTouchDialog::showEvent(event);
}

void TGlintroverCalibrateForm::Advance(int flashes) {
    done_ += flashes;
    // The position runs 0 to 1000 as done_ over total_: 31 of 310 flashes gives 100.
    ProgressGauge->setPosition(static_cast<int>(total_ > 0 ? done_ * 1000 / total_ : 0));
}

uint32_t TGlintroverCalibrateForm::FlashAndCount(int heads, int32_t durationMs, int32_t control, int32_t flashes,
                                                 int32_t periodMs, const double levels[4]) {
    TIOCARD& io = *console_;
    io.SetBackgroundLevels(heads, false, 0, 0, 0, 0);
    io.SetFlash(heads, false, levels[0], levels[1], levels[2], levels[3], 0, durationMs, periodMs, flashes, 0, control, 0, 1);
    io.Command8(heads, 2);
    // One thousand TickCount units per flash plus two spare, e.g. 12000 for the 10 dark flashes.
    const int64_t deadline = TickCount() + (static_cast<int64_t>(flashes) + 2) * 1000;
    io.RequestStatus(true);
    // Both heads run alike: head 1 tells how far they are.
    const int slot = heads == 1 ? 1 : 0;
    int32_t remaining = flashes;
    bool running = true;
    do {
        running = io.GetStimulatorFlag(slot, 24);
        const int32_t left = io.GetStimulatorParam(slot, 26);
        // The gauge advances only when the flashes-left parameter drops, so each flash of the
        // train is counted once.
        if (left < remaining) {
            Advance(remaining - left);
            remaining = left;
        }
        // Events are processed while polling, which keeps the dialog live; done() refuses to close
        // it meanwhile because busy_ is set.
        QCoreApplication::processEvents();
        io.RequestStatus(false);
        // The timeout exception is caught in CalibrateButtonPush.
        if (TickCount() > deadline) throw ETAMRIXERROR(QStringLiteral("Calibration timed out"));
    } while (running);
    uint32_t count = static_cast<uint32_t>(io.GetStimulatorParam(slot, 25));
    // With both heads the low 16 bits hold head 0's count and the high bits head 1's: 0x1234 and
    // 0x56 give 0x00561234.
    if (heads == 2) count = (count & 0xFFFFu) | (static_cast<uint32_t>(io.GetStimulatorParam(1, 25)) << 16);
    return count;
}

void TGlintroverCalibrateForm::Calibrate() {
    TIOCARD& io = *console_;
    int types[2];
    for (int h = 0; h < 2; ++h) types[h] = io.GetStimulatorType(h);
    const bool present[2] = {types[0] != 0, types[1] != 0};
    struct TPass {
        int heads;
        std::vector<int> driven;
        int32_t flashes;
    };
    std::vector<TPass> passes;
    // Both heads with equal flash counts share one joint pass; with different counts each gets a
    // pass of its own. Otherwise only the present head runs, and head 0 runs when neither is
    // present.
    if (present[0] && present[1] && flashes_[0] == flashes_[1])
        passes.push_back({2, {0, 1}, flashes_[0]});
    else if (present[0] && present[1])
        passes = {{0, {0}, flashes_[0]}, {1, {1}, flashes_[1]}};
    else if (present[1])
        passes.push_back({1, {1}, flashes_[1]});
    else
        passes.push_back({0, {0}, flashes_[0]});
    // The colour count comes from head 0's type unless only head 1 is present: 4 for an Auravault,
    // else 3.
    const int colours = types[!present[0] && present[1] ? 1 : 0] == kHardwareAuravault ? 4 : 3;
    total_ = 0;
    // Each pass adds its flashes times colours plus the 10 dark flashes: a joint Glintrover pass
    // of 50 flashes gives 160.
    for (const TPass& p : passes) total_ += static_cast<int64_t>(p.flashes) * colours + kDarkFlashes;

    // The dark count of each pass's heads: light that reaches the sensor
    // with every LED off.
    const double dark[4] = {};
    // The per-flash dark average of each head; a head no pass drives keeps 0.
    int32_t background[2] = {};
    for (const TPass& p : passes) {
        const uint32_t count = FlashAndCount(p.heads, kFlashMs, 1, kDarkFlashes, kPeriodMs, dark);
        if (p.heads == 2) {
            // Integer division of each half: 0x00C80064 gives 100/10 = 10 for head 0 and 200/10 =
            // 20 for head 1.
            background[0] = static_cast<int32_t>(count & 0xFFFFu) / kDarkFlashes;
            background[1] = static_cast<int32_t>(count >> 16) / kDarkFlashes;
        } else {
            background[p.driven[0]] = static_cast<int32_t>(count) / kDarkFlashes;
        }
    }
    for (int h = 0; h < 2; ++h) {
        // Too much light on either head stops before any colour is flashed, and nothing is stored.
        // Calibrate still returns normally, so outside debug mode the dialog closes after the
        // warning.
        if (background[h] <= kMaxBackground) continue;
        ShowMessageBox(QString(),
                       QStringLiteral("Background luminance of stimulator %1 is too high. Is the stimulator face covered")
                           .arg(h + 1),
                       kWarning);
        return;
    }

    for (const TPass& p : passes) {
        TCalibrationRecord records[2];
        for (int h : p.driven) io.GetCalibration(h, records[h]);
        // The first driven head's intensity over 64000 (32000 gives 0.5); in a joint pass both
        // heads are flashed at that level.
        const double level = records[p.driven[0]].Int(CO::Intensity) / 64000.0;
        for (int c = 0; c < colours; ++c) {
            double levels[4] = {};
            // Only colour c is lit, with its own control from kControls.
            levels[c] = level;
            const uint32_t count = FlashAndCount(p.heads, kFlashMs, kControls[c], p.flashes, kPeriodMs, levels);
            for (int h : p.driven) {
                const int64_t raw = p.heads == 2 ? (h == 0 ? count & 0xFFFFu : count >> 16) : count;
                // The dark count of the whole train is removed: raw 5000, background 10 and 50
                // flashes leave 4500.
                const int64_t current = raw - static_cast<int64_t>(background[h]) * p.flashes;
                records[h].SetInt(CO::ReferenceReading + 4 * c, static_cast<int32_t>(current));
            }
        }
        for (int h : p.driven) {
            io.StoreCalibration(types[h], records[h]);
            // ShowResults reads the record back from the console, so the grid shows the stored
            // values, including the factor the console holds.
            ShowResults(h, background[h]);
        }
    }
}

void TGlintroverCalibrateForm::ShowResults(int head, int32_t background) {
    TCalibrationRecord record;
    console_->GetCalibration(head, record);
    TTouchStringGrid* grid = ResultsGrid[head];
    for (int c = 0; c < 4; ++c) {
        grid->SetCells(1, c + 1, QString::number(record.Int(CO::LightReading + 4 * c)));
        grid->SetCells(2, c + 1, QString::number(record.Int(CO::ReferenceReading + 4 * c)));
        grid->SetCells(3, c + 1, QString::number(background));
        // Integer fields are 4 apart per colour; the real-valued ratio fields are 8 apart.
        grid->SetCells(4, c + 1, FormatFixed(record.Real(CO::LightRatio + 8 * c), 2));
    }
}

void TGlintroverCalibrateForm::CalibrateButtonPush() {
    // A second push while a calibration runs, or a push without a console, is ignored.
    if (busy_ || !console_) return;
    busy_ = true;
    CalibrateButton->SetEnabled(false);
    CloseButton->SetEnabled(false);
    done_ = 0;
    total_ = 1;
    ProgressGauge->setPosition(0);
    bool finished = false;
    try {
        Calibrate();
        finished = true;
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    } catch (const EComPort& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    }
    // Sent to both heads only when Calibrate threw one of the two caught errors; a finished or
    // background-rejected run skips it.
    if (!finished) console_->Command8High(2, 3);
    ProgressGauge->setPosition(0);
    CalibrateButton->SetEnabled(true);
    CloseButton->SetEnabled(true);
    busy_ = false;
    // Outside debug mode a finished run closes the dialog; in debug mode it stays open to show the
    // grids.
    if (finished && !debug_) done(1);
}

void TGlintroverCalibrateForm::CloseButtonPush() { done(1); }

void TGlintroverCalibrateForm::done(int result) {
    // Any close request, including the window's own, is dropped while a calibration runs.
    if (busy_) return;
    TTouchDialog::done(result);
}
