/*
 * Builds the console command packets of TIOCARD: each command is an array of 32-bit words whose
 * first word is a CommandHeader and whose payload follows, passed to IOCardCommand through Send.
 * Byte keeps a value's low 8 bits and U reinterprets its bits as unsigned. Status is asked for at
 * construction and through RequestStatus and RepeatStatusRequest with different wait modes; the
 * Get readers then pick fields with IOCardParam, mapping this class's ids to the routine's field
 * numbers. CheckHeadbox is the only command that reads an answer back from its packet.
 */
#include "hardware/io_card.h"

#include "core/rounding.h"
#include "hardware/console_hooks.h"
#include "hardware/console_routines.h"

namespace {
// -1 gives 0xFF and 300 gives 44.
uint32_t Byte(int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; }
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
}  // namespace

TIOCARD::TIOCARD() { RequestStatus(true); }

// The result of IOCardCommand is not looked at, so every command built on Send returns 0.
int TIOCARD::Send(uint32_t* packet, int words, int waitMode) {
    IOCardCommand(words, packet, waitMode);
    return 0;
}

// A command whose payload is one 32-bit value.
int TIOCARD::SendValue(int command, int32_t value) {
    // The header's last argument is the number of words after it: 1 here, 6 in Command1, 14 in
    // SetFlash.
    uint32_t p[2] = {CommandHeader(0, command, 0, 1), U(value)};
    return Send(p, 2);
}

int TIOCARD::Command1(int32_t channel, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    uint32_t p[7] = {CommandHeader(0, kCmdVirtualChannel, 0, 6), U(channel), U(a), U(b), Byte(c), Byte(d), Byte(e)};
    return Send(p, 7);
}

int TIOCARD::Command2(int32_t stimulator, int32_t mask, int32_t value) {
    uint32_t p[4] = {CommandHeader(0, kCmdStimulatorMode, 0, 3), Byte(stimulator), U(mask), U(value)};
    return Send(p, 4);
}

int TIOCARD::SetLock(int32_t value) {
    uint32_t p[2] = {CommandHeader(0, kCmdLock, 0, 1), Byte(value)};
    return Send(p, 2);
}

int TIOCARD::SetBackgroundLevels(int32_t stimulator, bool on, double red, double green, double blue, double amber) {
    uint32_t p[7] = {CommandHeader(0, kCmdBackground, 0, 6), Byte(stimulator), on ? 1u : 0u,
                     LevelWord(red), LevelWord(green), LevelWord(blue), LevelWord(amber)};
    return Send(p, 7);
}

int TIOCARD::SetFlash(int32_t stimulator, bool on, double red, double green, double blue, double amber, double xenon,
                      int32_t t1, int32_t t2, int32_t t3, int32_t t4, int32_t t5, int32_t flags, int32_t mode) {
    uint32_t p[15] = {CommandHeader(0, kCmdFlash, 0, 14), Byte(stimulator), on ? 1u : 0u,
                      LevelWord(red), LevelWord(green), LevelWord(blue), LevelWord(amber)};
    // The xenon word is derived from the stimulator, the level, t2 minus t1 as WrapSub32 gives it,
    // and the flags; the timings follow in the order t1, t2, t5, t3, t4.
    p[7] = U(ConsoleXenonDrive(stimulator, xenon, WrapSub32(t2, t1), flags));
    p[8] = U(t1);
    p[9] = U(t2);
    p[10] = U(t5);
    p[11] = U(t3);
    p[12] = U(t4);
    p[13] = Byte(mode);
    p[14] = U(flags);
    return Send(p, 15);
}

int TIOCARD::Command6(int32_t value) {
    return SendValue(kCmdMonitorInput, value);
}

int TIOCARD::Command7(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    uint32_t p[6] = {CommandHeader(0, kCmdInputTrigger, 0, 5), U(a), U(b), U(c), U(d), U(e)};
    return Send(p, 6);
}

int TIOCARD::Command8(int32_t index, int32_t value) {
    uint32_t p[3] = {CommandHeader(0, kCmdCommand8, 0, 2), Byte(index), U(value)};
    return Send(p, 3);
}

// Sets bit 15 of the value: Command8High(3, 5) sends 0x8005.
int TIOCARD::Command8High(int32_t index, int32_t value) { return Command8(index, value | 0x8000); }

int TIOCARD::Command9(int32_t index, int32_t value) {
    uint32_t p[3] = {CommandHeader(0, kCmdSound, 0, 2), Byte(index), U(value)};
    return Send(p, 3);
}

int TIOCARD::SetupAcquisition(int32_t consoleRate, int32_t recordingRate, int32_t preTrigger, int32_t postTrigger,
                              int32_t rejection, int32_t firstDelay, int32_t trialDelay, int32_t triggerDelay,
                              int32_t trialsPerResult, int32_t debugValue) {
    uint32_t p[15] = {CommandHeader(0, kCmdSetupAcquisition, 0, 14), U(consoleRate)};
    // Each split value takes two words; the layout differs from the argument order: rate,
    // post-trigger, pre-trigger, rejection, first delay, trial delay, trials per result, trigger
    // delay, debug value, recording rate.
    PutSplit(p + 2, postTrigger);
    PutSplit(p + 4, preTrigger);
    p[6] = U(rejection);
    PutSplit(p + 7, firstDelay);
    PutSplit(p + 9, trialDelay);
    p[11] = U(trialsPerResult);
    p[12] = U(triggerDelay);
    p[13] = U(debugValue);
    p[14] = U(recordingRate);
    return Send(p, 15);
}

int TIOCARD::SetVoltageReading(int32_t value) {
    return SendValue(kCmdVoltageReading, value);
}

int TIOCARD::ResetAcquisition(int32_t value) {
    return SendValue(kCmdResetAcquisition, value);
}

int TIOCARD::CheckHeadbox(int32_t gain) {
    uint32_t p[2] = {CommandHeader(0, kCmdHeadbox, 1, 1), U(gain)};
    // When the transfer answers with kCmdHeadbox, the answer is read from p[0] and its low byte is
    // the result.
    if (IOCardTransfer(2, p, 1) != kCmdHeadbox) return 0;  // no answer: no head box
    return static_cast<int>(p[0] & 0xFFu);
}

int TIOCARD::Command14(int32_t channel, int32_t off) {
    uint32_t p[3] = {CommandHeader(0, kCmdChannelOff, 0, 2), U(channel), Byte(off)};
    return Send(p, 3);
}

int TIOCARD::SetMainsFrequency(int32_t hz) {
    return SendValue(kCmdMainsFrequency, hz);
}

int TIOCARD::SetImpedanceMode(bool on) {
    uint32_t p[2] = {CommandHeader(0, kCmdImpedanceMode, 0, 1), on ? 1u : 0u};
    return Send(p, 2);
}

int TIOCARD::Command24(int32_t value) {
    return SendValue(kCmdCamera, value);
}

int TIOCARD::Command25(int32_t index, int32_t value) {
    uint32_t p[3] = {CommandHeader(0, kCmdCommand25, 0, 2), Byte(index), U(value)};
    return Send(p, 3);
}

int TIOCARD::Command26(int32_t index, int32_t value) {
    uint32_t p[3] = {CommandHeader(0, kCmdCommand26, 0, 2), U(index), U(value)};
    return Send(p, 3);
}

int TIOCARD::SetAmplifierScaling(int32_t channel, int32_t offsetPos, int32_t gainPos, int32_t offsetNeg,
                                 int32_t gainNeg, double adc, double adcHigh) {
    uint32_t p[10] = {CommandHeader(0, kCmdAmplifierScaling, 0, 9), U(channel), U(offsetPos), U(gainPos),
                      U(offsetNeg), U(gainNeg)};
    // The scaling is sent in tenths, rounded half to even: 106.85 becomes 1068.5 and goes as 1068.
    PutSplit(p + 6, static_cast<int32_t>(RoundHalfEven(adc * 10.0)));
    PutSplit(p + 8, static_cast<int32_t>(RoundHalfEven(adcHigh * 10.0)));
    return Send(p, 10);
}

int TIOCARD::SetTriggerOutput(int32_t value) {
    return SendValue(kCmdTriggerOutput, value);
}

int TIOCARD::Command32(int32_t value) {
    return SendValue(kCmdCommand32, value);
}

int TIOCARD::Command37(int32_t total, int32_t layout, bool spread) {
    uint32_t p[12] = {CommandHeader(0, kCmdFixationLeds, 0, 11)};
    const auto w = FixationLedWords(total, layout, spread);
    // The first 11 words that FixationLedWords gives follow the header.
    for (int i = 0; i < 11; ++i) p[1 + i] = w[i];
    return Send(p, 12);
}

int TIOCARD::LoadColourTable(int mode, const int32_t* entries) {
    IOCardColourTable(0, mode, entries);
    return 0;
}

// Wait mode 1 comes from RequestStatus(true), 2 from RequestStatus(false) and 3 from
// RepeatStatusRequest.
void TIOCARD::AskStatus(int waitMode) {
    uint32_t p[1] = {CommandHeader(0, kCmdStatus, 96, 0)};
    Send(p, 1, waitMode);
}

void TIOCARD::RequestStatus(bool wait) { AskStatus(wait ? 1 : 2); }

void TIOCARD::RepeatStatusRequest() { AskStatus(3); }

bool TIOCARD::StatusAnswered() { return IOCardAnswered(kCmdStatus); }

int TIOCARD::LoadStimulusSequence(int first, int count, const TStimulusStep* steps) {
    return IOCardLoadSequence(first, count, steps);
}

int TIOCARD::ResetCard(int argument) { return IOCardReset(argument); }

int32_t TIOCARD::GetStimulatorType(int i) {
    // Unlike the other readers, this one asks for a fresh status and waits before reading.
    RequestStatus(true);
    return IOCardParam(8, i, 0);
}

int32_t TIOCARD::GetDeviceVersion(int i) { return IOCardParam(11, i, 0); }
int32_t TIOCARD::GetDeviceCode(int i) { return IOCardParam(10, i, 0); }
// Only the low 16 bits of the stored serial are returned.
int32_t TIOCARD::GetStimulatorSerial(int i) { return IOCardParam(9, i, 0) & 0xFFFF; }

// Only id 24 can be true; every other id gives false without a read.
bool TIOCARD::GetStimulatorFlag(int i, int id) { return id == 24 && IOCardParam(14, i, 0) != 0; }

int32_t TIOCARD::GetStimulatorParam(int i, int id) {
    if (id == 25) return IOCardParam(15, i, 0);
    if (id == 26) return IOCardParam(16, i, 0);
    return 0;
}

int32_t TIOCARD::GetIndexedParam(int i, int id) {
    // Ids outside this table give 0 without asking the routine.
    switch (id) {
    case 19: return IOCardParam(4, i, 0);
    case 20: return IOCardParam(5, i, 0);
    case 21: return IOCardParam(6, i, 0);
    case 27: return IOCardParam(18, i, 0);
    case 28: return IOCardParam(19, i, 0);
    case 29: return IOCardParam(20, i, 0);
    case 30: return IOCardParam(21, i, 0);
    case 31: return IOCardParam(23, i, 0);
    default: return 0;
    }
}

int32_t TIOCARD::GetParam(int id) {
    switch (id) {
    case 8: return IOCardParam(0, 0, 0);
    case 9: return IOCardParam(2, 0, 0);
    case 10: return IOCardParam(3, 0, 0);
    case 17: return IOCardParam(12, 0, 0);
    case 18: return IOCardParam(13, 0, 0);
    case 31: return IOCardParam(22, 0, 0);
    case 36: return IOCardParam(17, 0, 0);
    default: return 0;
    }
}

// Writes use mode 1 of IOCardParam; ids other than 8, 9 and 22 are ignored, and id 9 writes the
// field GetParam(9) reads.
void TIOCARD::SetConsoleParam(int id, int32_t value) {
    if (id == 8)
        IOCardParam(0, value, 1);
    else if (id == 9)
        IOCardParam(2, value, 1);
    else if (id == 22)
        IOCardParam(7, value, 1);
}

void TIOCARD::SetParam(int id, bool on) {
    // Only id 22 does anything, writing 1 or 0 to the same field SetConsoleParam(22, ...) writes.
    if (id == 22) IOCardParam(7, on ? 1 : 0, 1);
}
