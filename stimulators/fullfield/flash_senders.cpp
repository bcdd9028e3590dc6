/*
 * Sends planned background and flash levels, run, stop and fixation commands to the console card.
 * It also mirrors the levels and ranges on the display labels of each head the output drives.
 */
#include "stimulators/fullfield/full_field_state.h"

#include "hardware/io_card.h"

namespace {
// Labels show levels in LevelCounts units, 64000 per level of 1.
QString Counts(double level) { return QString::number(LevelCounts(level)); }
}  // namespace

// Arguments arrive amber first but the console takes red first; its range flag is set for every
// range other than bright.
void TFullFieldState::SendBackgroundLevels(int index, int range, double amber, double blue, double green,
                                           double red) {
    Console().SetBackgroundLevels(index, range != kRangeBright, red, green, blue, amber);
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(index, head)) continue;
        ShowRangeLabel(head, TFullFieldLabel::BackgroundRange, range);
        Label(head, TFullFieldLabel::BackgroundRed, Counts(red));
        Label(head, TFullFieldLabel::BackgroundGreen, Counts(green));
        Label(head, TFullFieldLabel::BackgroundBlue, Counts(blue));
        Label(head, TFullFieldLabel::BackgroundAmber, Counts(amber));
    }
}

void TFullFieldState::SendFlashLevels(int index, const TLevels& levels, int range, int source, bool attenuation,
                                      int32_t flashMode, int32_t cycles, int32_t periodMs, int32_t onTimeMs) {
    // Attenuation is sent as 128, otherwise 0; all five levels, xenon included, are labelled.
    Console().SetFlash(index, range != kRangeBright, levels[0], levels[1], levels[2], levels[3], levels[4], onTimeMs,
                       periodMs, cycles, flashMode, 0, attenuation ? 128 : 0, source);
    static const TFullFieldLabel kLabels[5] = {TFullFieldLabel::FlashRed, TFullFieldLabel::FlashGreen,
                                               TFullFieldLabel::FlashBlue, TFullFieldLabel::FlashAmber,
                                               TFullFieldLabel::FlashXenon};
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(index, head)) continue;
        ShowRangeLabel(head, TFullFieldLabel::FlashRange, range);
        for (int i = 0; i < 5; ++i) Label(head, kLabels[i], Counts(levels[static_cast<size_t>(i)]));
    }
}

void TFullFieldState::SendRunCommand(int index, int32_t code) { Console().Command8(index, code); }

void TFullFieldState::SendStopCommand(int index, int32_t code) { Console().Command8High(index, code); }

// Flag bits 0x10, 0x2 and 0x20 become console bits 4, 2 and 1; only the level's low byte is sent.
void TFullFieldState::SendFixation(int index, int32_t flags, int32_t level) {
    int32_t bits = 0;
    if (flags & 0x10) bits |= 4;
    if (flags & 0x2) bits |= 2;
    if (flags & 0x20) bits |= 1;
    Console().Command2(index, bits, level & 0xFF);
}
