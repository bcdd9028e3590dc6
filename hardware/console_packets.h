#pragma once

#include <array>
#include <cstdint>

// Command packets of the acquisition console: little-endian 32-bit words, the
// header word first, then the payload words.

// Header word: escape sub-command in the top byte, then the command code, the
// reply length and the payload length in words.
uint32_t CommandHeader(int escape, int command, int replyLength, int payloadLength);

struct TCommandHeader {
    int escape = 0;
    int command = 0;
    int replyLength = 0;
    int payloadLength = 0;
};
TCommandHeader SplitHeader(uint32_t header);

// A stimulator level 0..1 as a 16-bit word: each level is clamped to 0..1 on
// its own and rounded (halves to even) after scaling by 65535.
uint32_t LevelWord(double level);

// A 32-bit quantity sent as two words: the whole value, then the value
// shifted right by 16 (logical).
void PutSplit(uint32_t* words, int32_t value);

// Command codes sent by the program.
enum ConsoleCommand : int {
    kCmdVirtualChannel = 1,
    kCmdStimulatorMode = 2,
    kCmdLock = 3,
    kCmdBackground = 4,
    kCmdFlash = 5,
    kCmdMonitorInput = 6,
    kCmdInputTrigger = 7,
    kCmdCommand8 = 8,
    kCmdSound = 9,
    kCmdSetupAcquisition = 10,
    kCmdVoltageReading = 11,
    kCmdResetAcquisition = 12,
    kCmdHeadbox = 13,
    kCmdChannelOff = 14,
    kCmdRestart = 16,
    kCmdMainsFrequency = 17,
    kCmdAdaptationLight = 18,
    kCmdEepromWrite = 19,
    kCmdImpedanceMode = 20,
    kCmdCommand22 = 22,
    kCmdReadAllEeprom = 23,
    kCmdCamera = 24,
    kCmdCommand25 = 25,
    kCmdCommand26 = 26,
    kCmdClearErrorCounts = 27,
    kCmdAmplifierScaling = 28,
    kCmdStimulusStep = 29,
    kCmdTriggerOutput = 31,
    kCmdCommand32 = 32,
    kCmdFixationLeds = 37,
    kCmdColourTable = 39,
    kCmdStatus = 64,
    kCmdData = 65,
    kCmdCommand66 = 66,
};

// Console waits in milliseconds.
constexpr int kReplyWaitMs = 1500;

// Nine LED drive words of command 37 and the two position words before them:
// index 0 is w1, index 10 is w11.
std::array<uint32_t, 11> FixationLedWords(int32_t total, int32_t layout, bool spread);

// Number of entries of the pattern stimulator's colour table by the low four
// bits of the mode.
int ColourTableEntryCount(int mode);

// The stimulus step record the full-field stimulator module builds (88 bytes,
// little-endian): levels 1-4 of stimulators A and B interleaved, the two
// xenon flash strengths, the duration and the flag word (bits 0-2 the xenon
// range selector).
struct TStimulusStep {
    double levels[8];  // level k of A at 2k, of B at 2k+1
    double xenonA;
    double xenonB;
    int32_t duration;
    int32_t flags;
};
static_assert(sizeof(TStimulusStep) == 88, "the stimulus step record is 88 bytes");

// How a step's xenon levels go to the console. The upload hands each
// stimulator's xenon range selector (bits 0-2 of a flag word) to the xenon
// drive conversion, which takes a level whose range code has any of bits
// 0-4 set as a plain drive level (x 65535) and one without as a calibrated
// flash strength.

// The range selector of a flag word.
int32_t XenonRangeSelector(int32_t flags);
// Whether the xenon drive conversion takes a level with this range code as
// a plain drive level.
bool XenonDriveIsPlain(int32_t rangeCode);
// Whether a stimulator whose step has this flag word is sent its xenon
// level as a plain drive level: what the upload does with it.
bool StepXenonIsPlain(int32_t flags);
// The range selector the upload hands on for stimulator `stimulator` (0 A,
// 1 B). Both take bits 0-2 of the flag word, unless the step holds one of
// its own for each (SetStepXenonSelectors).
int32_t StepXenonSelector(const TStimulusStep& step, int stimulator);
// Gives each stimulator of the step the range selector of its own flag
// word. Bits 0-2 of the step's flag word then hold both selectors or-ed; where
// they differ, A's is also kept in bits 16-18 and B's in bits 20-22, which
// go to no console.
void SetStepXenonSelectors(TStimulusStep& step, int32_t flagsA, int32_t flagsB);
