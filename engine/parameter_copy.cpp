// The copy functions between the parameter tables' entries and the working
// model. Get writes the model's value into the entry's value text; Set reads
// it back. Identifiers are those of the tables in parameter_tables.cpp.
#include "core/rounding.h"
#include "engine/parameter_tables.h"
#include "engine/test_model.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Where a boolean entry of the test table lives.
enum class Word { Flags, Options, Export };

// Describes one boolean entry of the test table: its identifier, the word that holds it, and the
// bit mask within that word.
struct BitEntry {
    int32_t id;
    Word word;
    int32_t mask;
};

// This table is consulted before the integer switches of TTESTCLASS::GetParameter and
// SetParameter, so an identifier listed here would take precedence over a switch case. The
// identifiers used here and in those switches are disjoint. The same mask can appear in different
// words (Options 2 for id 53, Export 2 for id 32), which is why each entry names its word.
constexpr BitEntry kTestBits[] = {
    {2, Word::Flags, tfSaveTrials},
    {48, Word::Flags, tfCheckImpedance},
    {25, Word::Flags, tfHighGainHeadbox},
    {26, Word::Flags, tfLeaveStimulatorOn},
    {52, Word::Options, 1},
    {56, Word::Options, 8},
    {47, Word::Flags, tfSequentialEyeTest},
    {50, Word::Flags, tfSequentialODChannel2},
    {51, Word::Flags, tfSequentialODInverted},
    {7, Word::Flags, tfNormalsEnabled},
    {8, Word::Flags, tfNormalsUseSex},
    {9, Word::Flags, tfNormalsUseAge},
    {10, Word::Flags, tfNormalsUsePupil},
    {13, Word::Flags, tfDisplayGrid},
    {14, Word::Flags, tfDisplayTable},
    {15, Word::Flags, tfCycleResultColours},
    {53, Word::Options, 2},
    {54, Word::Options, 4},
    {21, Word::Flags, tfPrintStepClip},
    {24, Word::Flags, tfPrintAllSteps},
    {17, Word::Flags, tfPrintGraphs},
    {23, Word::Flags, tfPrintNotes},
    {22, Word::Flags, tfPrintParameters},
    {18, Word::Flags, tfPrintMarkerTable},
    {19, Word::Flags, tfPrintResultSummary},
    {28, Word::Flags, tfPrintAnalysisTable},
    {59, Word::Options, 64},
    {60, Word::Options, 128},
    {61, Word::Options, 32},
    {62, Word::Options, 16},
    {63, Word::Options, 256},
    {64, Word::Options, 512},
    {31, Word::Export, 8192},
    {32, Word::Export, 2},
    {33, Word::Export, 4},
    {34, Word::Export, 8},
    {35, Word::Export, 16},
    {36, Word::Export, 32},
    {37, Word::Export, 64},
    {38, Word::Export, 1},
    {39, Word::Export, 128},
    {40, Word::Export, 256},
    {41, Word::Export, 512},
    {42, Word::Export, 1024},
    {43, Word::Export, 4096},
    {44, Word::Export, 2048},
    {55, Word::Options, 0x8000},
    {45, Word::Export, 0x4000},
};

// A linear search that returns the first entry with this identifier, or nullptr so the caller
// falls back to its switch.
const BitEntry* FindBit(int32_t id) {
    for (const BitEntry& bit : kTestBits)
        if (bit.id == id) return &bit;
    return nullptr;
}

// Booleans travel as 1 or 0 in the entry's -5 field, and reading treats any nonzero value there as
// true.
void PutBool(TOutlineCode& entry, bool value) { entry.SetFlag(-5, value ? 1 : 0); }
bool GetBool(const TOutlineCode& entry) { return entry.GetFlag(-5) != 0; }
// Integers are read from the entry's -4 field. PutInt writes them into that same field as decimal
// text.
int32_t GetInt(const TOutlineCode& entry) { return entry.GetInteger(-4); }
void PutInt(TOutlineCode& entry, int64_t value) { entry.SetString(-4, QString::number(value)); }

// A value of the entry times a factor, held within 32 bits.
int32_t Scaled(int64_t value, int64_t factor) {
    // The product is taken in 64 bits, so a 32-bit value times the factor 1000 used here cannot
    // overflow before it is pinned to the int32 range. For example, 3000000 times 1000 gives
    // 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(value * factor, INT32_MIN, INT32_MAX));
}
// A non-finite product gives 0. Otherwise the product is pinned to the int32 range before
// RoundHalfEven, so the rounding never sees a value beyond that range. A trigger delay of 1.25 in
// the entry becomes 12.5 before rounding.
int32_t RoundedScaled(double value, double factor) {
    const double scaled = value * factor;
    if (!std::isfinite(scaled)) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(std::clamp(scaled, -2147483648.0, 2147483647.0)),
                                                    INT32_MIN, INT32_MAX));
}

// Sets the mask's bits when on and clears them when off, leaving all other bits as they were.
void SetBit(int32_t& word, int32_t mask, bool on) { word = on ? (word | mask) : (word & ~mask); }

}  // namespace

// ---------------------------------------------------------------- test

void TTESTCLASS::GetParameter(TOutlineCode& entry) const {
    // The entry's -3 field is its identifier within the test table.
    const int32_t id = entry.GetInteger(-3);
    if (const BitEntry* bit = FindBit(id)) {
        // Each table entry chooses its word: the flag word, OptionWord or ExportFlags.
        const int32_t word = bit->word == Word::Flags ? FlagWord() : bit->word == Word::Options ? OptionWord : ExportFlags;
        PutBool(entry, (word & bit->mask) != 0);
        return;
    }
    // Identifiers found in neither the table nor this switch leave the entry untouched.
    switch (id) {
        case 1: PutInt(entry, AdaptationTime); break;
        case 3: PutInt(entry, OptionCode); break;
        case 4: PutInt(entry, StepSequencer); break;
        case 5: PutInt(entry, StepPercent); break;
        case 12: PutInt(entry, DisplayMode); break;
        case 27: PutInt(entry, OverlayMode); break;
        case 20: PutInt(entry, GetFlag(tfPrintLandscape) ? 1 : 0); break;
        case 30: entry.SetString(-4, ExportFileName); break;
        default: break;
    }
}

void TTESTCLASS::SetParameter(const TOutlineCode& entry) {
    const int32_t id = entry.GetInteger(-3);
    // The change goes through SetFlag, SetOption or SetExportFlag, according to the entry's word,
    // and each is given only that entry's mask.
    if (const BitEntry* bit = FindBit(id)) {
        const bool on = GetBool(entry);
        switch (bit->word) {
            case Word::Flags: SetFlag(bit->mask, on); break;
            case Word::Options: SetOption(bit->mask, on); break;
            case Word::Export: SetExportFlag(bit->mask, on); break;
        }
        return;
    }
    switch (id) {
        case 1: AdaptationTime = GetInt(entry); break;
        case 3: OptionCode = GetInt(entry); break;
        case 4: StepSequencer = GetInt(entry); break;
        case 5: StepPercent = GetInt(entry); break;
        case 12: DisplayMode = GetInt(entry); break;
        case 27: OverlayMode = GetInt(entry); break;
        case 20: SetFlag(tfPrintLandscape, GetBool(entry)); break;
        case 30: ExportFileName = entry.GetString(-4); break;
        default: break;
    }
}

// ---------------------------------------------------------------- step

void TSTEPCLASS::GetParameter(TOutlineCode& entry) const {
    const int32_t id = entry.GetInteger(-3);
    // The category is the high 16 bits of the entry's -1 integer. Identifiers repeat across
    // categories (1 is the description in one and the sample frequency in the other), so the
    // category decides which switch reads the id.
    const auto category = static_cast<int32_t>(static_cast<uint32_t>(entry.GetInteger(-1)) & 0xFFFF0000u);
    if (category == pcStepGeneral) {
        switch (id) {
            case 1: entry.SetString(-4, Description); break;
            case 2: PutBool(entry, GetFlag(sfAutoDescription)); break;
            case 3: PutInt(entry, ResultsPerRun); break;
            case 4: PutInt(entry, ResultDelay); break;
            case 5: PutInt(entry, AdaptationTime); break;
            case 11: PutBool(entry, GetFlag(sfKeepStimulating)); break;
            case 6: PutBool(entry, GetFlag(sfDisplayText)); break;
            case 7: entry.SetString(-4, DisplayText); break;
            case 13: PutBool(entry, GetFlag(sfSoundAfterResultDelay)); break;
            case 14: PutBool(entry, GetFlag(sfSoundAfterTrialDelay)); break;
            case 9: PutInt(entry, PrintStart); break;
            case 10: PutInt(entry, PrintRange); break;
            default: break;
        }
    } else if (category == pcStepAcquisition) {
        switch (id) {
            case 1: PutInt(entry, GetSampleFrequency()); break;
            // Times are stored at 1000 times the entry's unit and shown truncated. A stored 2500
            // shows as 2, and writing 2 back stores 2000.
            case 2: PutInt(entry, PreTriggerTime / 1000); break;
            case 3: PutInt(entry, PostTriggerTime / 1000); break;
            case 4: PutInt(entry, TrialsPerResult); break;
            case 5: PutInt(entry, FirstTrialDelay / 1000); break;
            case 6: PutInt(entry, InterTrialDelay / 1000); break;
            // TriggerDelay is held in tenths, so a stored 125 is shown as 12.5.
            case 13: entry.SetFloat(-1, TriggerDelay / 10.0); break;
            case 7: PutBool(entry, (AcquisitionFlags & afBaselineRemoval) != 0); break;
            case 8: PutBool(entry, (AcquisitionFlags & afManualRejection) != 0); break;
            case 10: PutBool(entry, (AcquisitionFlags & afAutoZero) != 0); break;
            case 11: PutInt(entry, AutoZeroStart / 1000); break;
            case 12: PutInt(entry, AutoZeroRange / 1000); break;
            default: break;
        }
    }
}

// The category comes from the argument, not from the entry. It is masked to its high 16 bits, just
// as GetParameter masks the entry's own.
void SetStepParameter(TSTEPCLASS& step, const TOutlineCode& entry, int32_t category) {
    const int32_t id = entry.GetInteger(-3);
    const auto code = static_cast<int32_t>(static_cast<uint32_t>(category) & 0xFFFF0000u);
    if (code == pcStepGeneral) {
        switch (id) {
            case 1: step.Description = entry.GetString(-4); break;
            case 2: step.SetFlag(sfAutoDescription, GetBool(entry)); break;
            case 3: step.ResultsPerRun = GetInt(entry); break;
            case 4: step.ResultDelay = GetInt(entry); break;
            case 5: step.AdaptationTime = GetInt(entry); break;
            case 11: step.SetFlag(sfKeepStimulating, GetBool(entry)); break;
            case 6: step.SetFlag(sfDisplayText, GetBool(entry)); break;
            case 7: step.DisplayText = entry.GetString(-4); break;
            case 13: step.SetFlag(sfSoundAfterResultDelay, GetBool(entry)); break;
            case 14: step.SetFlag(sfSoundAfterTrialDelay, GetBool(entry)); break;
            case 9: step.PrintStart = GetInt(entry); break;
            case 10: step.PrintRange = GetInt(entry); break;
            default: break;
        }
    } else if (code == pcStepAcquisition) {
        switch (id) {
            case 1: {
                // The value is read as unsigned and checked against the current pre- and
                // post-trigger times before the period is stored. A frequency of 2000 gives a
                // period of 1000000 / 2000 = 500, and 3000 gives 333 after truncation.
                const auto frequency = static_cast<uint32_t>(GetInt(entry));
                CheckStepTiming(frequency, step.PreTriggerTime, step.PostTriggerTime);
                step.SamplePeriod = static_cast<int32_t>(1000000u / frequency);
                break;
            }
            case 2: {
                // The new time is checked against the step's current frequency and the other time
                // before it is stored. The post-trigger case below follows the same order.
                const int32_t pre = Scaled(GetInt(entry), 1000);
                CheckStepTiming(step.GetSampleFrequency(), pre, step.PostTriggerTime);
                step.PreTriggerTime = pre;
                break;
            }
            case 3: {
                const int32_t post = Scaled(GetInt(entry), 1000);
                CheckStepTiming(step.GetSampleFrequency(), step.PreTriggerTime, post);
                step.PostTriggerTime = post;
                break;
            }
            case 4: step.TrialsPerResult = GetInt(entry); break;
            case 5: step.FirstTrialDelay = Scaled(GetInt(entry), 1000); break;
            case 6: step.InterTrialDelay = Scaled(GetInt(entry), 1000); break;
            // The float entry goes back to tenths, the inverse of the division in GetParameter.
            // For example, 12.5 in the entry is stored as 125.
            case 13: step.TriggerDelay = RoundedScaled(entry.GetFloat(-1), 10); break;
            // SetBit changes only this flag's bit in AcquisitionFlags.
            case 7: SetBit(step.AcquisitionFlags, afBaselineRemoval, GetBool(entry)); break;
            case 8: SetBit(step.AcquisitionFlags, afManualRejection, GetBool(entry)); break;
            case 10: SetBit(step.AcquisitionFlags, afAutoZero, GetBool(entry)); break;
            case 11: step.AutoZeroStart = Scaled(GetInt(entry), 1000); break;
            case 12: step.AutoZeroRange = Scaled(GetInt(entry), 1000); break;
            default: break;
        }
    }
}

// ---------------------------------------------------------------- channel

void GetChannelParameter(const TCHANCLASS& channel, TOutlineCode& entry) {
    // These identifiers belong to the channel table. An unknown identifier leaves the entry as it
    // was.
    switch (entry.GetInteger(-3)) {
        case 1: entry.SetString(-4, channel.Description); break;
        // The entry means enabled, so it is the inverse of cfDisabled. The filter entry (id 4) is
        // inverted from FilterDisabled in the same way.
        case 2: PutBool(entry, !channel.GetFlag(cfDisabled)); break;
        case 4: PutBool(entry, !channel.FilterDisabled); break;
        case 5: entry.SetFloat(-1, channel.LowCut); break;
        case 6: entry.SetFloat(-1, channel.HighCut); break;
        case 7: PutBool(entry, channel.LineFilter); break;
        case 8: PutInt(entry, channel.Gain); break;
        case 9: {
            // YScaling is a double. A non-finite value shows as 0. Other values are pinned near
            // the int64 limits so that RoundHalfEven's result fits before the division by 1000
            // truncates it. For example, 2500700.0 shows as 2500.
            const double nv = std::isfinite(channel.YScaling) ? std::clamp(channel.YScaling, -9.2e18, 9.2e18) : 0;
            PutInt(entry, RoundHalfEven(nv) / 1000);
            break;
        }
        case 10: PutInt(entry, channel.TrialScale); break;
        case 11: PutBool(entry, channel.GetFlag(cfPositiveUp)); break;
        case 23: PutBool(entry, channel.GetFlag(cfInverted)); break;
        case 12: PutInt(entry, channel.Eye); break;
        case 13: PutInt(entry, channel.ElectrodeType); break;
        case 15: PutBool(entry, channel.AutoReject); break;
        case 16: PutInt(entry, channel.MaxVoltage / 1000); break;
        case 17: PutInt(entry, channel.WindowRange); break;
        case 24: PutBool(entry, channel.GetFlag(cfRejectByGraph)); break;
        case 19: PutBool(entry, channel.GetFlag(cfVirtual)); break;
        // VirtualWord packs two 4-bit fields, shown one-based: bits 0-3 as id 20 and bits 4-7 as
        // id 22. Bit 0x100 is shown as id 21. A word of 0x123 shows 4, 3 and true.
        case 20: PutInt(entry, (channel.VirtualWord & 0xF) + 1); break;
        case 21: PutBool(entry, (channel.VirtualWord & 0x100) != 0); break;
        case 22: PutInt(entry, (channel.VirtualWord >> 4 & 0xF) + 1); break;
        default: break;
    }
}

void SetChannelParameter(TCHANCLASS& channel, const TOutlineCode& entry) {
    switch (entry.GetInteger(-3)) {
        case 1: channel.Description = entry.GetString(-4); break;
        case 2: {
            // A disabled channel is grounded on the console as well.
            const bool enabled = GetBool(entry);
            // Disabling sets both cfDisabled and cfGrounded, and enabling clears both. Reading
            // back checks only cfDisabled.
            channel.SetFlag(cfDisabled | cfGrounded, !enabled);
            break;
        }
        case 4: channel.FilterDisabled = !GetBool(entry); break;
        case 5: channel.LowCut = entry.GetFloat(-1); break;
        case 6: channel.HighCut = entry.GetFloat(-1); break;
        case 7: channel.LineFilter = GetBool(entry); break;
        case 8: channel.Gain = GetInt(entry); break;
        // The inverse of the Get side: an entry of 2500 stores 2500000.0.
        case 9: channel.YScaling = GetInt(entry) * 1000.0; break;
        case 10: channel.TrialScale = GetInt(entry); break;
        case 11: channel.SetFlag(cfPositiveUp, GetBool(entry)); break;
        case 23: channel.SetFlag(cfInverted, GetBool(entry)); break;
        case 12: channel.Eye = GetInt(entry); break;
        case 13: channel.ElectrodeType = GetInt(entry); break;
        case 15: channel.AutoReject = GetBool(entry); break;
        case 16: channel.MaxVoltage = Scaled(GetInt(entry), 1000); break;
        case 17: channel.WindowRange = GetInt(entry); break;
        case 24: channel.SetFlag(cfRejectByGraph, GetBool(entry)); break;
        case 19: channel.SetFlag(cfVirtual, GetBool(entry)); break;
        // Only bits 0-3 change. The entry is stored minus one, kept to 4 bits, so 16 stores 15 and
        // 17 wraps to 0.
        case 20: channel.VirtualWord = (channel.VirtualWord & ~0xF) | ((GetInt(entry) - 1) & 0xF); break;
        case 21: SetBit(channel.VirtualWord, 0x100, GetBool(entry)); break;
        // Bits 4-7 work the same way: an entry of 3 stores 0x20 in those bits.
        case 22: channel.VirtualWord = (channel.VirtualWord & ~0xF0) | (((GetInt(entry) - 1) & 0xF) << 4); break;
        default: break;
    }
}

// ---------------------------------------------------------------- marker

void GetMarkerParameter(const TMARKCLASS& marker, TOutlineCode& entry) {
    const int32_t id = entry.GetInteger(-3);
    switch (id) {
        case 1: entry.SetString(-4, marker.Name); break;
        // Ids 3 and 6 say whether the time and the amplitude are shown, so they read as the
        // inverse of mfPeriodOff and mfAmplitudeOff.
        case 3: PutBool(entry, !marker.GetFlag(mfPeriodOff)); break;
        case 4: PutBool(entry, marker.GetFlag(mfPeriodRelative)); break;
        case 5: entry.SetString(-4, marker.PeriodRelativeTo); break;
        case 6: PutBool(entry, !marker.GetFlag(mfAmplitudeOff)); break;
        case 7: PutBool(entry, marker.GetFlag(mfAmplitudeRelative)); break;
        case 8: entry.SetString(-4, marker.AmplitudeRelativeTo); break;
        // AverageOver is the window Measure averages the amplitude over. Measure turns it into
        // samples by multiplying by 1000 and dividing by the sample period.
        case 21: PutInt(entry, marker.AverageOver); break;
        case 23: PutBool(entry, marker.GetFlag(mfAmplitudeAbsolute)); break;
        case 24: PutBool(entry, marker.GetFlag(mfAmplitudeRMS)); break;
        case 22: PutBool(entry, marker.GetFlag(mfInAverage)); break;
        case 10: PutBool(entry, marker.GetFlag(mfVisible)); break;
        case 11: PutBool(entry, marker.GetFlag(mfAutoPlace)); break;
        case 12: PutInt(entry, marker.MarkerType); break;
        case 13: PutInt(entry, marker.SearchStart); break;
        case 14: PutInt(entry, marker.SearchRange); break;
        default:
            // Ids 16 to 20 are bits 0 to 4 of ChannelMask, so id 18 is the bit worth 4.
            // PlaceMarkers places a marker only on channels whose bit is set.
            if (id >= 16 && id <= 20) PutBool(entry, (marker.ChannelMask & (1 << (id - 16))) != 0);
            break;
    }
}

// Every change goes straight into the fields. A new name set here does not pass through SetName,
// so other markers' references keep the old name, and SetModified is not called.
void SetMarkerParameter(TMARKCLASS& marker, const TOutlineCode& entry) {
    const int32_t id = entry.GetInteger(-3);
    switch (id) {
        case 1: marker.Name = entry.GetString(-4); break;
        case 3: marker.SetFlag(mfPeriodOff, !GetBool(entry)); break;
        case 4: marker.SetFlag(mfPeriodRelative, GetBool(entry)); break;
        case 5: marker.PeriodRelativeTo = entry.GetString(-4); break;
        case 6: marker.SetFlag(mfAmplitudeOff, !GetBool(entry)); break;
        case 7: marker.SetFlag(mfAmplitudeRelative, GetBool(entry)); break;
        case 8: marker.AmplitudeRelativeTo = entry.GetString(-4); break;
        case 21: marker.AverageOver = GetInt(entry); break;
        case 23: marker.SetFlag(mfAmplitudeAbsolute, GetBool(entry)); break;
        case 24: marker.SetFlag(mfAmplitudeRMS, GetBool(entry)); break;
        case 22: marker.SetFlag(mfInAverage, GetBool(entry)); break;
        case 10: marker.SetFlag(mfVisible, GetBool(entry)); break;
        case 11: marker.SetFlag(mfAutoPlace, GetBool(entry)); break;
        case 12: marker.MarkerType = GetInt(entry); break;
        case 13: marker.SearchStart = GetInt(entry); break;
        case 14: marker.SearchRange = GetInt(entry); break;
        default:
            // Only that one channel's bit in ChannelMask changes.
            if (id >= 16 && id <= 20) SetBit(marker.ChannelMask, 1 << (id - 16), GetBool(entry));
            break;
    }
}
