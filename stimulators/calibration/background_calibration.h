#pragma once

#include "touchkit/touch_dialog.h"

#include <cstdint>

class QLabel;
class QGroupBox;
class TIOCARD;
class TLEDGAUGE;
class TTouchBtn;
class TTouchStringGrid;

// The background luminance calibration before a test: every LED of each
// connected head flashes the sequence it flashed when the head was
// calibrated, and the light sensor's counts against the counts stored then
// give a correction factor per colour, kept in the head's calibration record
// in memory until the program ends. The face must be covered (or the room
// dark): a dark count per flash above 1000 stops it without a change.
class TGlintroverCalibrateForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TGlintroverCalibrateForm(QWidget* owner = nullptr);

    void Setup(TIOCARD* console, bool debug);
    // One flash sequence and its light-sensor count. heads: 0 head 1, 1 head
    // 2, 2 both, whose counts come packed (head 1 in the low 16 bits, head 2
    // in the high 16 bits). Levels 0..1. Raises "Calibration timed out" when
    // the sequence does not end within its flashes plus two seconds.
    uint32_t FlashAndCount(int heads, int32_t durationMs, int32_t control, int32_t flashes, int32_t periodMs,
                           const double levels[4]);
    void CalibrateButtonPush();
    void CloseButtonPush();

    bool Busy() const { return busy_; }
    // The flash counts of heads 1 and 2 (0: no head).
    int32_t FlashCount(int head) const { return flashes_[head]; }

    QLabel* TitleLabel;
    QLabel* TextLabel;
    TLEDGAUGE* ProgressGauge;
    TTouchBtn* CalibrateButton;
    TTouchBtn* CloseButton;
    QGroupBox* ResultsPanel;
    QLabel* StimulatorLabel[2];
    TTouchStringGrid* ResultsGrid[2];  // Results1Grid, Results2grid

public slots:
    // Nothing closes the dialog while a calibration runs.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Calibrate();
    void ShowResults(int head, int32_t background);
    void Advance(int flashes);

    TIOCARD* console_ = nullptr;
    bool debug_ = false;
    bool busy_ = false;
    int32_t flashes_[2] = {};
    int64_t total_ = 1;
    int64_t done_ = 0;
};
