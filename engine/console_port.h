#pragma once

#include <QString>
#include <cstdint>
#include <memory>

struct TSweepRecord;
class TIOCARD;

// The console parameter that tells the card: -1 the demonstration card, 0
// the ISA card, 1 the USB console (a simulated one too).
constexpr int kConsoleCardTypeParam = 10;

// TConsolePort: the console operations the test engine uses, one for one
// those of the console facade TIOCARD (whose commands answer 0 and whose
// failures the facade reports itself). The program opens a TIOCardPort per
// test; tests put a recording port in its place.
class TConsolePort {
public:
    virtual ~TConsolePort() = default;

    // Parameter 22 batches the commands between on and off.
    virtual void SetParam(int id, bool on) = 0;
    virtual int32_t GetParam(int id) = 0;
    virtual int32_t GetIndexedParam(int i, int id) = 0;
    virtual void RequestStatus(bool wait) = 0;

    virtual int Command1(int32_t channel, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;
    virtual int Command6(int32_t value) = 0;
    virtual int Command9(int32_t index, int32_t value) = 0;
    virtual int Command14(int32_t channel, int32_t off) = 0;
    virtual int Command24(int32_t value) = 0;
    virtual int Command32(int32_t value) = 0;
    virtual int SetTriggerOutput(int32_t value) = 0;
    virtual int SetImpedanceMode(bool on) = 0;
    virtual int SetupAcquisition(int32_t consoleRate, int32_t recordingRate, int32_t preTrigger, int32_t postTrigger,
                                 int32_t rejection, int32_t firstDelay, int32_t trialDelay, int32_t triggerDelay,
                                 int32_t trialsPerResult, int32_t debugValue) = 0;
    virtual int ResetAcquisition(int32_t value) = 0;
    virtual int ResetCard(int argument) = 0;
    // Nonzero when the requested head box is present.
    virtual int CheckHeadbox(int32_t gain) = 0;

    virtual int32_t GetSweep(int mode, TSweepRecord& sweep) = 0;
    virtual QString GetLowCutList(int32_t rate) = 0;
    virtual QString GetHighCutList(int32_t rate) = 0;
    // True when any of the four values had to be corrected.
    virtual bool MatchFilter(int32_t rate, double& lowCut, double& highCut, bool& notchWanted,
                             bool& bandWanted) = 0;
    virtual void SetChannelFilter(int channel, int32_t rate, bool bandWanted, bool notchWanted, double highCut,
                                  double lowCut) = 0;
    virtual int32_t GetFilterDelay(int32_t rate, double lowCut, double highCut) = 0;
};

// The port over the console facade of the hardware layer.
class TIOCardPort : public TConsolePort {
public:
    // Creating the facade requests the console status and waits for it.
    TIOCardPort();
    ~TIOCardPort() override;

    void SetParam(int id, bool on) override;
    int32_t GetParam(int id) override;
    int32_t GetIndexedParam(int i, int id) override;
    void RequestStatus(bool wait) override;
    int Command1(int32_t channel, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    int Command6(int32_t value) override;
    int Command9(int32_t index, int32_t value) override;
    int Command14(int32_t channel, int32_t off) override;
    int Command24(int32_t value) override;
    int Command32(int32_t value) override;
    int SetTriggerOutput(int32_t value) override;
    int SetImpedanceMode(bool on) override;
    int SetupAcquisition(int32_t consoleRate, int32_t recordingRate, int32_t preTrigger, int32_t postTrigger,
                         int32_t rejection, int32_t firstDelay, int32_t trialDelay, int32_t triggerDelay,
                         int32_t trialsPerResult, int32_t debugValue) override;
    int ResetAcquisition(int32_t value) override;
    int ResetCard(int argument) override;
    int CheckHeadbox(int32_t gain) override;
    int32_t GetSweep(int mode, TSweepRecord& sweep) override;
    QString GetLowCutList(int32_t rate) override;
    QString GetHighCutList(int32_t rate) override;
    bool MatchFilter(int32_t rate, double& lowCut, double& highCut, bool& notchWanted, bool& bandWanted) override;
    void SetChannelFilter(int channel, int32_t rate, bool bandWanted, bool notchWanted, double highCut,
                          double lowCut) override;
    int32_t GetFilterDelay(int32_t rate, double lowCut, double highCut) override;

private:
    std::unique_ptr<TIOCARD> card_;
};
