/*
 * Signal-path, filter and calibration entries of the card facade, each handing its work to a free
 * routine. The four filter calls fill one TFilterRequest and pick an IOCardFilter mode: 0 lists
 * cut-off frequencies as text (selector 0 for low, 1 for high), 1 matches wanted settings and
 * writes the corrected ones back, 2 applies settings to a channel, and 3 returns a delay.
 * Calibration calls go to IOCardCalibration (mode 0 reads, 1 stores) or to the calibration-file
 * routines.
 */
#include "hardware/calibration_file.h"
#include "hardware/calibration_store.h"
#include "hardware/console_signal.h"
#include "hardware/io_card.h"

int32_t TIOCARD::GetSweep(int mode, TSweepRecord& sweep) { return IOCardGetSweep(mode, sweep); }

QString TIOCARD::GetLowCutList(int32_t rate) {
    TFilterRequest r;
    r.selector = 0;
    r.rate = rate;
    IOCardFilter(0, r);
    return r.text;
}

QString TIOCARD::GetHighCutList(int32_t rate) {
    TFilterRequest r;
    r.selector = 1;
    r.rate = rate;
    IOCardFilter(0, r);
    return r.text;
}

bool TIOCARD::MatchFilter(int32_t rate, double& lowCut, double& highCut, bool& notchWanted, bool& bandWanted) {
    TFilterRequest r;
    r.rate = rate;
    r.lowCut = lowCut;
    r.highCut = highCut;
    r.notch = notchWanted ? 1 : 0;
    r.band = bandWanted ? 1 : 0;
    // Mode 1 may rewrite any of the four values in the request; all four are copied back to the
    // caller whether or not they changed.
    const int32_t result = IOCardFilter(1, r);
    lowCut = r.lowCut;
    highCut = r.highCut;
    notchWanted = r.notch != 0;
    bandWanted = r.band != 0;
    // Only the routine's nonzero result tells whether a correction happened; comparing the values
    // is not needed.
    return result != 0;
}

void TIOCARD::SetChannelFilter(int channel, int32_t rate, bool bandWanted, bool notchWanted, double highCut,
                               double lowCut) {
    TFilterRequest r;
    // Here the selector carries the channel number, unlike the list queries, where it picks low or
    // high cut-offs.
    r.selector = channel;
    r.rate = rate;
    r.band = bandWanted ? 1 : 0;
    r.notch = notchWanted ? 1 : 0;
    r.highCut = highCut;
    r.lowCut = lowCut;
    IOCardFilter(2, r);
}

int32_t TIOCARD::GetFilterDelay(int32_t rate, double lowCut, double highCut) {
    TFilterRequest r;
    r.rate = rate;
    r.lowCut = lowCut;
    r.highCut = highCut;
    // The delay is always asked for with the band filter on, whatever the channel itself uses.
    r.band = 1;
    return IOCardFilter(3, r);
}

bool TIOCARD::GetCalibration(int i, TCalibrationRecord& record) { return IOCardCalibration(i, 0, record); }

bool TIOCARD::StoreCalibration(int type, const TCalibrationRecord& record) {
    // IOCardCalibration takes a non-const record, so storing works on a copy and the caller's
    // record stays as given.
    TCalibrationRecord copy = record;
    return IOCardCalibration(type, 1, copy);
}

void TIOCARD::WriteCalibrationFile(const TCalibrationRecord& record, const QString& fileName) {
    ::WriteCalibrationFile(record, fileName);
}

bool TIOCARD::ReadCalibrationFile(TCalibrationRecord& record, int type, const QString& fileName,
                                  const QString& section, int32_t source) {
    return ::ReadCalibrationFile(record, type, fileName, section, source);
}

bool TIOCARD::ParseCalibration(TCalibrationRecord& record, int type, int32_t source, const TMODULELIST& keys) {
    return ::ParseCalibration(record, type, source, keys);
}
