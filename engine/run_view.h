#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>

// TRunView: what the test engine asks of the screen that shows a running or
// reviewed test. The running-test screen implements it; without a screen the
// engine talks to TNullRunView.
class TRunView {
public:
    virtual ~TRunView() = default;

    // The command bits of one run timer tick (1 run, 2 stop, 4 pause, 16
    // delete the newest results, 32 next step, 64 preview, 128 previous step).
    virtual void EngineNotify(int32_t bits) = 0;
    // Refreshes of the step, channel, result and progress displays; each
    // includes the ones after it.
    virtual void UpdateStep() = 0;
    virtual void UpdateChannel() = 0;
    virtual void UpdateResult() = 0;
    virtual void UpdateProgress() = 0;
    virtual void ShowChannel() = 0;
    // Trigger indicator by the first set bit: 8 blue, 4 yellow, 2 red, 1 lime,
    // none at rest.
    virtual void SetTriggerLed(int32_t bits) = 0;
    // Status message; an empty text repeats the last one.
    virtual void ShowStatus(const QString& text, int32_t colour, bool blink) = 0;
    // Puts the graph cursor on the channel; -1 hides it.
    virtual void SelectCursorChannel(int32_t channel) = 0;
    // The impedance check dialog; its modal result (2 when none is shown).
    virtual int32_t MeasureImpedance(bool automatic) = 0;
    // The notes or a result comment may have changed.
    virtual void NotesChanged() = 0;
    // The graph cursor's readout.
    virtual void ShowCursorText(const QString& text) = 0;
    // The graph was pressed while its cursor shows: the cursor goes to the
    // point (data units of the current channel's area).
    virtual void MoveCursorTo(QPoint) {}
    // The note of the marker table filled in `table`: the listed markers
    // without normal limits and why (empty when none); for a screen whose
    // table is hidden to tell in its status.
    virtual void ShowMissingLimits(const void* table, const QString& note) {
        (void)table;
        (void)note;
    }
};

// A view that shows nothing: the engine runs headless behind it.
class TNullRunView : public TRunView {
public:
    void EngineNotify(int32_t) override {}
    void UpdateStep() override {}
    void UpdateChannel() override {}
    void UpdateResult() override {}
    void UpdateProgress() override {}
    void ShowChannel() override {}
    void SetTriggerLed(int32_t) override {}
    void ShowStatus(const QString&, int32_t, bool) override {}
    void SelectCursorChannel(int32_t) override {}
    // No dialog can be shown: answered as its close box would be.
    int32_t MeasureImpedance(bool) override { return 2; }
    void NotesChanged() override {}
    void ShowCursorText(const QString&) override {}
};
