#pragma once

#include "engine/console_port.h"
#include "touchkit/touch_dialog.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class QLabel;
class QTimer;
class TLEDGAUGE;
class TTouchButton;
class TTouchPanel;
class TTouchStringGrid;

// Gauge positions of the impedance check: 0 at 1 kOhm, 500 per decade,
// 1000 at 100 kOhm. A limit of 1 kOhm or less is 0, above 99999 ohms 1000.
int32_t ImpedanceLimitPosition(int32_t ohms);
// A reading shows at least 20; a negative one (no contact) is full scale.
int32_t ImpedanceReadingPosition(int32_t ohms);

// The electrode impedances of up to five console inputs while the console
// measures them: two bar gauges per input (positive and negative
// electrode), coloured against the pass and fail limits. It reads the
// console through its own facade every 250 ms while it is shown. "Close"
// ends it with 1, "Cancel" (shown on request) with 2.
class TVEPImpedanceForm : public TTouchDialog {
    Q_OBJECT
public:
    // Without a console of its own the form opens the console facade.
    explicit TVEPImpedanceForm(QWidget* owner = nullptr, std::unique_ptr<TConsolePort> console = nullptr);
    ~TVEPImpedanceForm() override;

    // Before the form is shown: the channels measured, the limits, the
    // console input of each channel (negative: not measured), whether Cancel
    // shows, and the debug setting (above 0 the raw readings show).
    void Setup(int32_t channelCount, int32_t passLimit, std::span<const int32_t> inputs, bool showCancel,
               int32_t debugSetting, int32_t failLimit);

    // One poll of the console (the timer's tick).
    void ImpTimerTimer();

    TTouchPanel* GaugePanel;
    std::array<QLabel*, 5> InputLabels{};
    // Positive, then negative gauge of input 1, then of input 2, ...
    std::array<TLEDGAUGE*, 10> Gauges{};
    TTouchButton* CloseButton;
    TTouchButton* CancelButton;
    QLabel* UpdateRateLabel;
    TTouchPanel* CountPanel;
    TTouchStringGrid* Debuggrid;
    QTimer* ImpTimer;

    int32_t PassPosition() const { return passPosition_; }
    int32_t FailPosition() const { return failPosition_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<TConsolePort> console_;
    std::array<int32_t, 5> inputs_{-1, -1, -1, -1, -1};
    int32_t debugSetting_ = 0;
    int32_t lastUpdateCount_ = 0;
    int32_t channelCount_ = 0;
    int32_t passPosition_ = 0;
    int32_t failPosition_ = 0;
    int32_t failLimit_ = 0;
    int32_t passLimit_ = 0;
};
