#include "stimulators/pattern/pattern_card_install.h"

#include "core/color_matrix.h"

#include <exception>
#include <memory>

TSoftPatternCard::ColourConverter StandInMonitorColours(const TStandInMonitor& monitor) {
    // The matrix is shared with the returned lambda, so it lives as long as the card keeps the
    // converter.
    auto matrix = std::make_shared<TCOLORMATRIX>();
    const double x[4] = {monitor.x[0], monitor.x[1], monitor.x[2], 0};
    const double y[4] = {monitor.y[0], monitor.y[1], monitor.y[2], 0};
    const double luminance[4] = {monitor.luminance[0], monitor.luminance[1], monitor.luminance[2], 0};
    SetColorPrimaries(*matrix, x, y, luminance);
    return [matrix](int32_t from, const TVSGTRIVAL& in, int32_t to, TVSGTRIVAL& out, bool maximise) -> int32_t {
        const TColor colour = {in[0], in[1], in[2], 0};
        TColor converted{};
        int flags = 0;
        try {
            // The card has no drive below 0 for a colour outside the monitor's gamut.
            if (ColorOutsideGamut(*matrix, from, colour)) return COLOR_BELOW_MIN;
            flags = ConvertColor(*matrix, from, colour, to, converted, maximise);
        } catch (const std::exception&) {
            return COLOR_FAILED;
        }
        // `out` is left untouched when the conversion reports COLOR_INVALID. The flags are
        // returned in either case.
        if (!(flags & COLOR_INVALID)) out = {converted[0], converted[1], converted[2]};
        return flags;
    };
}

void InstallPatternCard() { InstallSoftPatternCard(StandInMonitorColours); }
