#pragma once

#include "touchkit/touch_dialog.h"

class QLabel;
class QProgressBar;
class TCalibrationRunState;
class TTouchBtn;
class TTouchPanel;

// The progress dialog of a calibration run, shown beside the calibration
// screen while a run lasts: what is measured (vision mode, flash or
// background, range, drive levels, flashes to come), the last reading, the
// progress and Cancel, which marks the run cancelled.
class TEntryForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TEntryForm(QWidget* owner = nullptr);

    // Item 0 the mode ("FLASH", "BACKGROUND", "Zero -> Integrate", "DC"),
    // 1 the range ("BRIGHT", "DIM", "LOW"), 2 the vision mode ("PHOTOPIC",
    // "SCOTOPIC"), 3..6 the red, green, blue and amber levels, 7 the flashes.
    void SetItem(int item, int value);
    void SetProgressMax(int maximum);
    int GetProgress() const;
    void SetProgress(int value);
    void SetLastReading(const QString& text);
    void SetStateCell(TCalibrationRunState* state) { state_ = state; }
    // The level captions of a xenon run: "LoCap", "HiCap", "Time".
    void UseXenonLabels();

    // What no control raises: the next step, or the step again.
    void NextPush();
    void RepeatPush();
    void CancelPush();

    TTouchPanel* LumPanel;
    TTouchPanel* ModePanel;
    TTouchPanel* LedPanel;
    TTouchPanel* RedPanel;
    TTouchPanel* GreenPanel;
    TTouchPanel* BluePanel;
    TTouchPanel* AmberPanel;
    TTouchPanel* FlashPanel;
    TTouchPanel* LastReadingPanel;
    QLabel* LevelLabels[4];
    QProgressBar* ProgressBar;
    TTouchBtn* CancelButton;

public slots:
    // The close box cancels the run too.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetState(int32_t value);
    TCalibrationRunState* state_ = nullptr;
};
