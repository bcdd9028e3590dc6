#pragma once

#include "hardware/filter_file.h"
#include "hardware/signal_path.h"

#include <QString>
#include <cstdint>

// The console unit's signal path and filter list, created when the console
// is opened and freed when it is closed.

// Loads the filter file (a missing or empty name gives an empty list) and
// starts the signal path afresh. Problems with the file are shown in one
// warning box; the usable filters are kept.
void OpenSignalPath(const QString& filterFile);
void CloseSignalPath();

// The filter list (empty when the console is closed) and the signal path.
const TFILTERS& ConsoleFilters();
TSignalPath& ConsoleSignalPath();

// The request record of the filter routine.
struct TFilterRequest {
    int32_t selector = 0;  // channel, or the list: 0 low cut-offs, 1 high cut-offs
    double lowCut = 0;
    double highCut = 0;
    uint8_t notch = 0;
    int32_t rate = 0;
    uint8_t band = 0;
    QString text;  // at most 255 characters
};

// Operation 0: cut-off list into `text` (1); 1: match, writing the
// corrected request back (1 when corrected, else 0); 2: set the channel's
// filters (1); 3: delay of the matched band filter (0 when none).
int32_t IOCardFilter(int operation, TFilterRequest& request);

// Data request, then one step of the signal path. No sweep (0) before the
// first data block or when a data block is refused.
int32_t IOCardGetSweep(int mode, TSweepRecord& sweep);
