// The xenon flash: its readings during a run, and the page's graph with its
// range markers and data points.
#include "programs/huecraft/huecraft_form.h"

#include "core/conversions.h"
#include "core/rounding.h"
#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "programs/huecraft/xenon_graph.h"

#include <QCheckBox>
#include <QtCharts/QChart>

#include <algorithm>

namespace CO = CalibrationOffset;

namespace {
// The modes' own colours (system colour values), clear of the identity bits.
const uint32_t kModeColours[3] = {0xF00000, 0x00F000, 0x0000F0};

// Bits of the graph's option set, one per check box. PlotFlags builds the set from the boxes and
// PlotXenonGraph reads it.
enum : int {
    pfLoCap = 1,
    pfHiCap = 2,
    pfTime = 4,
    pfBright = 8,
    pfDim = 16,
    pfPhotopic = 32,
    pfScotopic = 64,
    pfOverlap = 128,
    pfData = 256,
    pfCurve = 512,
    pfMax = 1024,
};

double MeterReading(TIL1700METER& meter) {
    QString text;
    meter.GetReading(text);
    return TextToFloatDef(text.trimmed(), 0);
}
}  // namespace

// The first argument (the set-up) is unused. The meter is zeroed and read before the flashes and
// read again once the stimulator's parameter 26 returns to 0 and a 5 s wait has passed. The
// difference divided by flashes is one flash's energy. For example, 0.2 before and 3.2 after with
// 3 flashes give 1.0. Negative results become 0.
double THuecraftForm::MeasureXenon(int, int ring, int mode, int flashes, int rate, int count) {
    const int period = rate >= 1 ? 1000 / rate : 5;
    // The tube and mode by their code, so the count goes out as it is.
    const int flags = mode + 1 + (ring == kBright ? 4 : 0) + 0x20;
    Console->Command8High(0, 3);
    Console->SetBackgroundLevels(0, true, 0, 0, 0, 0);
    // The flash level is count / 64000 as a real number, with every LED level at 0.
    Console->SetFlash(0, false, 0, 0, 0, 0, count / 64000.0, 4, period, flashes, 0, 0, flags, 1);
    Meter->AutoZero();
    Meter->CheckFactors();
    const double before = MeterReading(*Meter);
    Console->Command8(0, 2);
    Console->RequestStatus(true);
    while (Console->GetStimulatorParam(0, 26) != 0 && !Meter->Aborted()) Console->RequestStatus(true);
    WaitForMeter(5000);
    Console->Command8High(0, 3);
    // The progress bar advances only for a reading that completed without a cancel.
    if (Meter->Abort) throw EERROR(QStringLiteral("Cancel button pressed"));
    AdvanceProgress();
    // The meter integrates the flashes: one flash's energy.
    const double after = MeterReading(*Meter);
    return std::max((after - before) / flashes, 0.0);
}

// ---- the graph ---------------------------------------------------------------------

int THuecraftForm::PlotFlags() const {
    int flags = 0;
    if (CheckPlotLoCap->isChecked()) flags |= pfLoCap;
    if (CheckPlotHiCap->isChecked()) flags |= pfHiCap;
    if (CheckPlotTime->isChecked()) flags |= pfTime;
    if (CheckPlotBright->isChecked()) flags |= pfBright;
    if (CheckPlotDim->isChecked()) flags |= pfDim;
    if (CheckPlotPhotopic->isChecked()) flags |= pfPhotopic;
    if (CheckPlotScotopic->isChecked()) flags |= pfScotopic;
    if (CheckPlotOverlap->isChecked()) flags |= pfOverlap;
    if (CheckPlotData->isChecked()) flags |= pfData;
    if (CheckPlotCurve->isChecked()) flags |= pfCurve;
    if (CheckPlotMax->isChecked()) flags |= pfMax;
    return flags;
}

// Redraws the whole graph from WorkingRecord and the run's tables. Each checked filter, ring and
// mode gets its fitted curve, its two range markers and its measured points.
void THuecraftForm::PlotXenonGraph(int flags) {
    const TCalibrationRecord& r = WorkingRecord;
    QString title;
    const struct {
        int flag;
        const char* text;
    } parts[] = {{pfBright, "Bright Xenon "}, {pfDim, "Dim Xenon "}, {pfPhotopic, "Photopic "}, {pfScotopic, "Scotopic "},
                 {pfLoCap, "Lo-cap "},        {pfHiCap, "Hi-cap "},    {pfTime, "Time "},         {pfOverlap, "Overlap "},
                 {pfData, "Data "},           {pfCurve, "Curve "},     {pfMax, "Min/Max "}};
    for (const auto& p : parts)
        if ((flags & p.flag) && (p.flag != pfData || XenonRawPresent)) title += QString::fromLatin1(p.text);
    Xenongraph->Clear();
    Xenongraph->chart()->setTitle(title);
    // Series 0 holds the range markers.
    const int markers = Xenongraph->AddPointSeries(8, true);
    const int filterFlags[2] = {pfPhotopic, pfScotopic};
    const int ringFlags[2] = {pfBright, pfDim};
    const int modeFlags[3] = {pfLoCap, pfHiCap, pfTime};
    for (int f = 0; f < 2; ++f) {
        if (!(flags & filterFlags[f])) continue;
        for (int ring = kBright; ring <= kDim; ++ring) {
            if (!(flags & ringFlags[ring])) continue;
            const int block = XenonBlock(f, ring);
            for (int m = 0; m < 3; ++m) {
                if (!(flags & modeFlags[m])) continue;
                const double low = XenonMin(r, block, m);
                const double high = XenonMax(r, block, m);
                // The curve is sampled at 101 evenly spaced light levels. For example, low 0 and
                // high 50 give a step of 0.5.
                const double step = (high - low) / 100;
                // With Overlap the modes share one count scale.
                double h = 1;
                if (flags & pfOverlap) {
                    // The modes are scaled against the bright block's time-mode maximum whenever
                    // the bright ring is drawn. Otherwise they are scaled against the own block's
                    // time-mode maximum. For example, high 20 over a divisor of 40 gives h = 0.5.
                    const double divisor = ring == kBright || (flags & pfBright)
                                               ? XenonMax(r, XenonBlock(f, kBright), kTime)
                                               : XenonMax(r, block, kTime);
                    if (divisor > 0) h = high / divisor;
                }
                if (flags & pfCurve) {
                    const int curve = Xenongraph->AddLineSeries(kModeColours[m]);
                    for (int k = 0; k <= 100; ++k) {
                        const double l = low + k * step;
                        // The x value is the scaled count and the y value is the light level. Each
                        // point's colour is the mode colour plus its packed id.
                        Xenongraph->AddPoint(curve, EvaluateXenonCurve(r, block, m, l) * h, l,
                                             kModeColours[m] + PackPointId(f, ring, m, k, 0),
                                             PackPointId(f, ring, m, k, 0));
                    }
                }
                if (flags & pfMax) {
                    // The low marker is packed with last field 0 and the high marker with 1. The
                    // mouse-up handler reads that field to tell a minimum from a maximum.
                    Xenongraph->AddPoint(markers, EvaluateXenonCurve(r, block, m, low) * h, low, 0,
                                         PackPointId(f, ring, m, 0, 0));
                    Xenongraph->AddPoint(markers, EvaluateXenonCurve(r, block, m, high) * h, high, 0,
                                         PackPointId(f, ring, m, 1, 1));
                }
                if ((flags & pfData) && XenonRawPresent) {
                    const int data = Xenongraph->AddPointSeries(3, false);
                    for (int i = 0; i < kXenonPoints; ++i) {
                        const uint32_t id = PackPointId(f, ring, m, i, 1);
                        // Excluded points lose their mode colour and keep only their id.
                        const uint32_t base = Tables.XenonExcluded[f][ring][m][i] ? 0 : kModeColours[m];
                        Xenongraph->AddPoint(data, h * kXenonCounts[i], Tables.XenonValues[f][ring][m][i], base + id, id);
                    }
                }
            }
        }
    }
    Xenongraph->Rescale();
}

void THuecraftForm::PlotXenonCurves() { PlotXenonGraph(PlotFlags()); }

// Each push shows the next of 12 single-curve presets. Index p below 6 is bright, p % 6 below 3 is
// Photopic, and p % 3 picks the mode. For example, p = 7 gives dim, Photopic and mode index 1. A
// run resets the index to 0.
void THuecraftForm::SpeedPlotStartClick() {
    const int p = GraphPresetIndex;
    const bool bright = p < 6;
    const bool photopic = p % 6 < 3;
    const int mode = p % 3;
    CheckPlotBright->setChecked(bright);
    CheckPlotDim->setChecked(!bright);
    CheckPlotPhotopic->setChecked(photopic);
    CheckPlotScotopic->setChecked(!photopic);
    CheckPlotLoCap->setChecked(mode == kLoAdc);
    CheckPlotHiCap->setChecked(mode == kHiAdc);
    CheckPlotTime->setChecked(mode == kTime);
    CheckPlotMax->setChecked(true);
    CheckPlotData->setChecked(true);
    CheckPlotCurve->setChecked(true);
    CheckPlotOverlap->setChecked(false);
    PlotXenonGraph(PlotFlags());
    GraphPresetIndex = (GraphPresetIndex + 1) % 12;
}

void THuecraftForm::XenongraphMouseDown(QPointF position) {
    // Only the range markers in series 0 can be picked. When none is hit, DragIndex is -1 and the
    // graph may zoom instead.
    DragIndex = Xenongraph->SeriesCount() > 0 ? Xenongraph->PointAt(0, position) : -1;
    Xenongraph->SetZoomAllowed(DragIndex == -1);
}

void THuecraftForm::XenongraphMouseMove(QPointF position) {
    if (DragIndex < 0) return;
    Xenongraph->MovePoint(0, DragIndex, Xenongraph->ValueAt(position));
}

void THuecraftForm::XenongraphMouseUp(QPointF) {
    if (DragIndex < 0) return;
    const TPointId p = UnpackPointId(Xenongraph->PointId(0, DragIndex));
    const int block = XenonBlock(p.filter, p.ring);
    // The dropped marker's light level, never below 0, is run through the curve and rounded to a
    // count.
    const double l = std::max(Xenongraph->Point(0, DragIndex).y(), 0.0);
    const int64_t c = RoundHalfEven(EvaluateXenonCurve(WorkingRecord, block, p.mode, l));
    bool changed = false;
    // A limit the curve cannot drive, or one that would cross the other
    // limit, snaps back.
    if (c >= 0 && c <= 64000) {
        if (p.flag == 0 && l < XenonMax(WorkingRecord, block, p.mode)) {
            SetXenonMin(WorkingRecord, block, p.mode, l);
            changed = true;
        }
        if (p.flag == 1 && l > XenonMin(WorkingRecord, block, p.mode)) {
            SetXenonMax(WorkingRecord, block, p.mode, l);
            changed = true;
        }
    }
    DragIndex = -1;
    if (changed) RecordToScreen();
    // The graph is always redrawn from the record, so a rejected marker returns to its stored
    // limit.
    PlotXenonGraph(PlotFlags());
}

void THuecraftForm::XenongraphDblClick(QPointF position) {
    // The first data point under the cursor: a range marker or a curve
    // lying over it leaves the point to the double-click.
    for (int s = 1; s < Xenongraph->SeriesCount(); ++s) {
        const int i = Xenongraph->PointAt(s, position);
        if (i < 0) continue;
        const TPointId p = UnpackPointId(Xenongraph->PointId(s, i));
        if (p.flag != 1) continue;
        bool& excluded = Tables.XenonExcluded[p.filter][p.ring][p.mode][p.point];
        // A second double-click on the same point includes it again. The curve is refitted without
        // the excluded points.
        excluded = !excluded;
        FitXenonCurve(WorkingRecord, Tables, p.filter, p.ring, p.mode);
        // The new fit goes to the screen, where saving takes it from.
        RecordToScreen();
        return;
    }
}
