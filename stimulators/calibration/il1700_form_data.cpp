// The calibration screen: the data set shown in its fields and tables, and
// what the user types taken back.
#include "stimulators/calibration/il1700_form.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QCheckBox>

namespace {

// Parses the field's trimmed text as an integer, passing defaultValue to TextToIntDef as its
// fallback.
int32_t IntOf(const TTouchEdit* field, int32_t defaultValue) { return TextToIntDef(field->GetText().trimmed(), defaultValue); }

// Like IntOf for reals, but an infinite or NaN result is also replaced by defaultValue.
double RealOf(const TTouchEdit* field, double defaultValue) {
    const double v = TextToFloatDef(field->GetText().trimmed(), defaultValue);
    return std::isfinite(v) ? v : defaultValue;
}

// A user's scale factor: never below 1.
double ScaleOf(const TTouchEdit* field) { return std::max(1.0, RealOf(field, 1)); }

// The one real-number format of the screen: ShowRange writes fields with it and SyncResults
// compares against it, so both must keep using the same digits.
QString G5(double v) { return FormatGeneral(v, 5); }
// A value of the LED table: the screen's five significant digits, at least
// five characters wide.
QString TableValue(double v) { return G5(v).rightJustified(5, QLatin1Char(' ')); }

}  // namespace

// Copies the information page into the data set; unparsable temperature or power-limit text falls
// back to 20 and 10.
void TIL1700Form::ReadInformation() {
    TGLINTROVER& d = *data_;
    // Combo item 0 gives port 0; every other item gives port 1.
    d.MeterPort = SerialPortCombo->GetItemIndex() == 0 ? 0 : 1;
    d.PowerLimit = IntOf(PowerLimitEdit, 10);
    d.Temperature = IntOf(TemperatureEdit, 20);
}

void TIL1700Form::ShowInformation() {
    const TGLINTROVER& d = *data_;
    SerialPortCombo->SetItemIndex(d.MeterPort);
    SerialEdit->SetText(QString::number(d.Serial));
    ModelEdit->SetText(QString::number(d.Model));
    TemperatureEdit->SetText(QString::number(d.Temperature));
    PowerLimitEdit->SetText(QString::number(d.PowerLimit));
    // Showing the range redraws its graph, which may refit, so it runs through Guarded.
    Guarded([this] { ShowRange(CurrentRange()); });
}

// Reads the parameter fields into `r`, choosing the xenon or the LED set of fields by the range's
// own kind; the fields of the other set are not touched.
void TIL1700Form::ReadParameters(TLEDRange& r) {
    if (r.IsXenon()) {
        r.MaxClocks = IntOf(XenonMaxClocksEdit, 64000);
        r.ClockSteps = IntOf(XenonStepsEdit, 10);
        r.Flashes = IntOf(MinFlashesEdit, 10);
        r.MaxFlashes = IntOf(MaxFlashesEdit, 10);
        r.FlashExpConstant = RealOf(FlashExpEdit, 3);
        r.ClockExpConstant = RealOf(ClockExpEdit, 3);
        r.Frequency = IntOf(XenonFrequencyEdit, 10);
        r.PhotopicXenonScale = ScaleOf(PhotopicXenonScaleEdit);
        r.ScotopicXenonScale = ScaleOf(ScotopicXenonScaleEdit);
        // The flags are rebuilt from scratch, so bits not listed here are cleared in DisplayFlags.
        uint32_t flags = 0;
        const uint32_t bits[4] = {dfXenonLo, dfXenonHi, dfXenonTime, dfXenonFit};
        for (int i = 0; i < 4; ++i)
            if (XenonDisplayRadio[i]->GetDown()) flags |= bits[i];
        r.DisplayFlags = flags;
        // The field holds the polynomial degree, stored as terms = degree + 1: "3" (or unparsable
        // text) gives 4 terms. Every xenon series gets the same count; ShowRange subtracts the 1
        // again.
        const int32_t terms = IntOf(PolynomialEdit, 3) + 1;
        for (int s = 0; s < kXenonSeries; ++s) r.FlashSeries[static_cast<size_t>(s)].SetTerms(terms);
        return;
    }
    r.ClockSteps = IntOf(FlashStepsEdit, 10);
    r.BackgroundMaxClocks = IntOf(BackMaxClocksEdit, 64000);
    r.BackgroundClockSteps = IntOf(BackStepsEdit, 10);
    r.Flashes = IntOf(TotalFlashesEdit, 10);
    r.Frequency = IntOf(FrequencyEdit, 10);
    for (int i = 0; i < 4; ++i) {
        r.PhotopicScale[i] = ScaleOf(PhotopicScaleEdit[i]);
        r.ScotopicScale[i] = ScaleOf(ScotopicScaleEdit[i]);
    }
    uint32_t flags = 0;
    const uint32_t bits[7] = {dfRed, dfGreen, dfBlue, dfAmber, dfFlash, dfBackground, dfFit};
    for (int i = 0; i < 7; ++i)
        if (DisplayRadio[i]->GetDown()) flags |= bits[i];
    r.DisplayFlags = flags;
}

// Writes `r` into the page of its kind and refreshes that page's table and graph; the fields of
// the other page keep what they showed.
void TIL1700Form::ShowRange(TLEDRange& r) {
    if (r.IsXenon()) {
        XenonMaxClocksEdit->SetText(QString::number(r.MaxClocks));
        XenonStepsEdit->SetText(QString::number(r.ClockSteps));
        MinFlashesEdit->SetText(QString::number(r.Flashes));
        MaxFlashesEdit->SetText(QString::number(r.MaxFlashes));
        FlashExpEdit->SetText(G5(r.FlashExpConstant));
        ClockExpEdit->SetText(G5(r.ClockExpConstant));
        XenonFrequencyEdit->SetText(QString::number(r.Frequency));
        PolynomialEdit->SetText(QString::number(r.FlashSeries[0].Terms() - 1));
        const uint32_t bits[4] = {dfXenonLo, dfXenonHi, dfXenonTime, dfXenonFit};
        for (int i = 0; i < 4; ++i) XenonDisplayRadio[i]->SetDown((r.DisplayFlags & bits[i]) != 0);
        PhotopicXenonScaleEdit->SetText(G5(r.PhotopicXenonScale));
        ScotopicXenonScaleEdit->SetText(G5(r.ScotopicXenonScale));
        FillXenonTable();
        DrawXenonGraph();
        return;
    }
    for (int i = 0; i < 4; ++i) {
        CieXEdit[i]->SetText(r.CIEx[i]);
        CieYEdit[i]->SetText(r.CIEy[i]);
        CountsEdit[i]->SetText(QString::number(r.Counts[i]));
        // The dark adaptometer values belong to the head, not to the range, so every LED range
        // shows the same four.
        DarkEdit[i]->SetText(G5(data_->DarkAdaptometer[i]));
        // Flash energy is luminance times the duration in seconds: 2 cd/m² over DurationMs 4 shows
        // 2 × 4 / 1000 = 0.008.
        FlashEnergyPanel[i]->SetCaption(G5(r.FlashLuminance[i] * r.DurationMs / 1000.0));
        FlashLumEdit[i]->SetText(G5(r.FlashLuminance[i]));
        PhotopicScaleEdit[i]->SetText(G5(r.PhotopicScale[i]));
        ScotopicScaleEdit[i]->SetText(G5(r.ScotopicScale[i]));
    }
    BackMaxClocksEdit->SetText(QString::number(r.BackgroundMaxClocks));
    BackStepsEdit->SetText(QString::number(r.BackgroundClockSteps));
    TotalFlashesEdit->SetText(QString::number(r.Flashes));
    FrequencyEdit->SetText(QString::number(r.Frequency));
    FlashStepsEdit->SetText(QString::number(r.ClockSteps));
    const uint32_t bits[7] = {dfRed, dfGreen, dfBlue, dfAmber, dfFlash, dfBackground, dfFit};
    for (int i = 0; i < 7; ++i) DisplayRadio[i]->SetDown((r.DisplayFlags & bits[i]) != 0);
    FillTable();
    DrawGraph();
}

// For xenon this only shows the fit results (min, max and five coefficients per series) in the
// panels; nothing is read back. For LEDs it takes back the hand-edited results and marks each
// changed one in Edits.
void TIL1700Form::SyncResults(TLEDRange& r) {
    if (r.IsXenon()) {
        for (int s = 0; s < kXenonSeries; ++s) {
            const TTest& t = r.FlashSeries[static_cast<size_t>(s)];
            XenonResultPanel[s][0]->SetCaption(G5(t.FitMin));
            XenonResultPanel[s][1]->SetCaption(G5(t.FitMax));
            for (int k = 0; k < 5; ++k) XenonResultPanel[s][2 + k]->SetCaption(G5(t.Coefficients[k]));
        }
        return;
    }
    // Only what the user changed is taken: a field still showing its value
    // leaves the value (and its precision) as it is.
    TLEDRange& other = data_->Range(r.Kind ^ 1);
    for (int i = 0; i < 4; ++i) {
        const QString x = CieXEdit[i]->GetText().trimmed(), y = CieYEdit[i]->GetText().trimmed();
        // A chromaticity counts as changed when either coordinate differs; both are then copied as
        // text to both ranges.
        if (x != r.CIEx[i] || y != r.CIEy[i]) {
            // A chromaticity belongs to the LED, whichever vision mode shows it.
            for (TLEDRange* range : {&r, &other}) {
                range->CIEx[i] = x;
                range->CIEy[i] = y;
                range->Edits |= reCie << i;
            }
        }
        // Compared with the G5 text ShowRange wrote, so an untouched field leaves the stored value
        // unchanged; an edited one that doesn't parse becomes 0.
        if (FlashLumEdit[i]->GetText().trimmed() != G5(r.FlashLuminance[i])) {
            r.SetFlash(i, RealOf(FlashLumEdit[i], 0));
            r.Edits |= reLuminance << i;
        }
        if (CountsEdit[i]->GetText().trimmed() != QString::number(r.Counts[i])) {
            r.Counts[i] = IntOf(CountsEdit[i], 0);
            r.Edits |= reCounts << i;
        }
        // Dark edits are tracked per channel in the data set's own DarkEdits bits, bit i for field
        // i.
        if (DarkEdit[i]->GetText().trimmed() != G5(data_->DarkAdaptometer[i])) {
            data_->DarkAdaptometer[i] = RealOf(DarkEdit[i], 0);
            data_->DarkEdits |= 1u << i;
        }
    }
}

// Row 0 holds the headings; flash rows follow, then a unit row and the background rows, each part
// only when some LED of it has readings.
void TIL1700Form::FillTable() {
    const TLEDRange& r = CurrentRange();
    TableGrid->clearContents();
    TableGrid->setRowCount(1);
    TableGrid->SetCells(0, 0, QStringLiteral("Clocks"));
    TableGrid->SetCells(1, 0, QStringLiteral("Results"));
    for (int c = 2; c < 6; ++c) TableGrid->SetCells(c, 0, QStringLiteral("cd.s/m\u00B2"));
    // True when at least one of the series has readings.
    auto any = [](const auto& series) {
        return std::any_of(series.begin(), series.end(), [](const TTest& t) { return t.HasReadings(); });
    };
    int row = 1;
    if (any(r.FlashSeries)) {
        // Row count and clocks come from the first series; each other LED is read at the same
        // index j.
        for (int j = 0; j < r.FlashSeries[0].Size(); ++j, ++row) {
            TableGrid->SetCells(0, row, QString::number(r.FlashSeries[0].Clocks(j)));
            TableGrid->SetCells(1, row, QStringLiteral("Flash"));
            for (int i = 0; i < 4; ++i) TableGrid->SetCells(2 + i, row, TableValue(r.FlashSeries[static_cast<size_t>(i)].Value(j)));
        }
    }
    if (any(r.BackgroundSeries)) {
        // A row of its own announcing the background unit, taking the row after the last flash
        // row.
        for (int c = 2; c < 6; ++c) TableGrid->SetCells(c, row, QStringLiteral("cd/m\u00B2"));
        ++row;
        for (int j = 0; j < r.BackgroundSeries[0].Size(); ++j, ++row) {
            TableGrid->SetCells(0, row, QString::number(r.BackgroundSeries[0].Clocks(j)));
            TableGrid->SetCells(1, row, QStringLiteral("Backg"));
            for (int i = 0; i < 4; ++i)
                TableGrid->SetCells(2 + i, row,
                                    TableValue(r.BackgroundSeries[static_cast<size_t>(i)].Value(j) * 1000 / r.DurationMs));
        }
    }
}

// One row per clock step below the headings (row j + 1), the three xenon series in columns 1 to 3
// beside the clocks of series 0.
void TIL1700Form::FillXenonTable() {
    const TLEDRange& r = CurrentRange();
    XenonGrid->clearContents();
    XenonGrid->setRowCount(1);
    const char* const headings[] = {"Clocks", "LO Cap cds/m\u00B2", "HI Cap cds/m\u00B2", "Time cds/m\u00B2"};
    for (int c = 0; c < 4; ++c) XenonGrid->SetCells(c, 0, QString::fromUtf8(headings[c]));
    for (int j = 0; j < r.FlashSeries[0].Size(); ++j) {
        XenonGrid->SetCells(0, j + 1, QString::number(r.FlashSeries[0].Clocks(j)));
        for (int s = 0; s < kXenonSeries; ++s)
            XenonGrid->SetCells(1 + s, j + 1, G5(r.FlashSeries[static_cast<size_t>(s)].Value(j)));
    }
}

// Ticks each status box when its range has flash readings; the order of `kinds` must follow the
// order of the StatusBox boxes.
void TIL1700Form::ShowStatus() {
    const int kinds[10] = {rkBrightPhotopic,      rkDimPhotopic,      rkLowPhotopic,         rkBrightScotopic,  rkDimScotopic,
                           rkLowScotopic,         rkXenonBrightPhotopic, rkXenonDimPhotopic, rkXenonBrightScotopic,
                           rkXenonDimScotopic};
    // Only the first flash series is checked, so a range counts as measured once that series has a
    // reading.
    for (int b = 0; b < 10; ++b) StatusBox[b]->setChecked(data_->Range(kinds[b]).FlashSeries[0].HasReadings());
}
