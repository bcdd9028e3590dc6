#pragma once

#include "hardware/console_packets.h"

#include <QString>
#include <cstdint>

struct TSweepRecord;
class TCalibrationRecord;
class TMODULELIST;

// The facade through which the rest of the program talks to the acquisition
// console: one method per console command or parameter. It keeps no state;
// every instance works on the one card opened by OpenIOCard.
class TIOCARD {
public:
    // Requests the console status and waits for it.
    TIOCARD();

    // Commands (each returns 0).
    int Command1(int32_t channel, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
    int Command2(int32_t stimulator, int32_t mask, int32_t value);
    int SetLock(int32_t value);
    int SetBackgroundLevels(int32_t stimulator, bool on, double red, double green, double blue, double amber);
    int SetFlash(int32_t stimulator, bool on, double red, double green, double blue, double amber, double xenon,
                 int32_t t1, int32_t t2, int32_t t3, int32_t t4, int32_t t5, int32_t flags, int32_t mode);
    int Command6(int32_t value);
    int Command7(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
    int Command8(int32_t index, int32_t value);
    int Command8High(int32_t index, int32_t value);
    int Command9(int32_t index, int32_t value);
    int SetupAcquisition(int32_t consoleRate, int32_t recordingRate, int32_t preTrigger, int32_t postTrigger,
                         int32_t rejection, int32_t firstDelay, int32_t trialDelay, int32_t triggerDelay,
                         int32_t trialsPerResult, int32_t debugValue);
    int SetVoltageReading(int32_t value);
    int ResetAcquisition(int32_t value);
    // Nonzero when the requested head box is present; 0 when it is absent
    // or the console does not answer.
    int CheckHeadbox(int32_t gain);
    int Command14(int32_t channel, int32_t off);
    int SetMainsFrequency(int32_t hz);
    int SetImpedanceMode(bool on);
    int Command24(int32_t value);
    int Command25(int32_t index, int32_t value);
    int Command26(int32_t index, int32_t value);
    int SetAmplifierScaling(int32_t channel, int32_t offsetPos, int32_t gainPos, int32_t offsetNeg, int32_t gainNeg,
                            double adc, double adcHigh);
    int SetTriggerOutput(int32_t value);
    int Command32(int32_t value);
    int Command37(int32_t total, int32_t layout, bool spread);
    int LoadColourTable(int mode, const int32_t* entries);
    void RequestStatus(bool wait);
    // Asks for the status again without waiting, also while an earlier
    // request is left unanswered (StatusAnswered false): a console that
    // answers again answers this one, and its answer is taken in by the next
    // command or request.
    void RepeatStatusRequest();
    // False while the console leaves the status request unanswered: its
    // device slots then tell nothing new.
    bool StatusAnswered();
    int LoadStimulusSequence(int first, int count, const TStimulusStep* steps);
    int ResetCard(int argument);

    // Service entries of the console test program (io_card_service.cpp).
    // Command 13 with `value`; the low byte of the reply, not 0 when the
    // high-gain head box is there (0 without a reply).
    int QueryHeadbox(int32_t value);
    int Command16();
    int SetAdaptationLight(int32_t slot, int32_t lightBits, int32_t level);
    // Command 22: sub-command and high x 256 + (low and 255); returns the
    // reply word (0 without a reply).
    int32_t Command22(int32_t subCommand, int32_t high, int32_t low);
    int32_t CalibrateADCs();
    int SetChannelSwitches(int channel, int32_t groundPos, int32_t commonPos, int32_t groundNeg, int32_t commonNeg);
    int ReadAllEEPROM(int32_t slot, int32_t value);
    int ClearErrorCounts();
    // `answered`, when given, tells whether the device answered every byte
    // (a field it leaves unanswered reads 0).
    double ReadEEPROMField(int slot, int index, bool* answered = nullptr);
    void WriteEEPROMField(int slot, int index, double value);

    // Parameters.
    int32_t GetStimulatorType(int i);
    int32_t GetDeviceVersion(int i);
    int32_t GetDeviceCode(int i);
    int32_t GetStimulatorSerial(int i);
    bool GetStimulatorFlag(int i, int id);
    int32_t GetStimulatorParam(int i, int id);
    int32_t GetIndexedParam(int i, int id);
    int32_t GetParam(int id);
    void SetConsoleParam(int id, int32_t value);
    void SetParam(int id, bool on);

    // Signal path and filters.
    int32_t GetSweep(int mode, TSweepRecord& sweep);
    QString GetLowCutList(int32_t rate);
    QString GetHighCutList(int32_t rate);
    // True when any of the four values had to be corrected.
    bool MatchFilter(int32_t rate, double& lowCut, double& highCut, bool& notchWanted, bool& bandWanted);
    void SetChannelFilter(int channel, int32_t rate, bool bandWanted, bool notchWanted, double highCut,
                          double lowCut);
    int32_t GetFilterDelay(int32_t rate, double lowCut, double highCut);

    // Calibration store.
    bool GetCalibration(int i, TCalibrationRecord& record);
    bool StoreCalibration(int type, const TCalibrationRecord& record);
    void WriteCalibrationFile(const TCalibrationRecord& record, const QString& fileName);
    bool ReadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName, const QString& section,
                             int32_t source);
    bool ParseCalibration(TCalibrationRecord& record, int type, int32_t source, const TMODULELIST& keys);

private:
    int Send(uint32_t* packet, int words, int waitMode = 0);
    int SendValue(int command, int32_t value);
    void AskStatus(int waitMode);
};
