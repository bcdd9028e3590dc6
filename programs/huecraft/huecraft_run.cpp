// The calibration run: the photometer's three set-ups, the LED, dark
// adaptometer and xenon readings, the head's own light sensor and the S2000
// entries, and the LED results.
#include "programs/huecraft/huecraft_form.h"

#include "core/conversions.h"
#include "core/date_time.h"
#include "core/number_text.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "programs/huecraft/color_lux_form.h"
#include "programs/huecraft/huecraft_dialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace CO = CalibrationOffset;

namespace {
const QString kCancelled = QStringLiteral("Cancel button pressed");

// What the operator is told to do with the IL1700 before each set-up.
const char* const kSetupTexts[3] = {
    "     *** PHOTOPIC ***\n\r\nSet the IL1700 as Follows:\r\n\r\nPhotopic filter installed\r\n"
    "Photopic calibration factor selected\r\n5V bias - On\r\nAuto range - On",
    "     *** SCOTOPIC ***\n\r\nSet the IL1700 as Follows:\r\n\r\nScotopic filter installed\r\n"
    "Scotopic calibration factor selected\r\n5V bias - On\r\nAuto range - On",
    "    *** NO FILTER ***\n\r\nSet the IL1700 as Follows:\r\n\r\nRemove all filters and Barrel\r\n"
    "No filter calibration factor selected\r\n5V bias - On\r\nAuto range - On",
};

const char* const kColourNames[4] = {"Red", "Green", "Blue", "Amber"};

// The meter's reading as a number, 0 when it is not one.
double Reading(TIL1700METER& meter) {
    QString text;
    meter.GetReading(text);
    return TextToFloatDef(text.trimmed(), 0);
}

// The text of any exception, as the error box shows it.
QString ExceptionMessage(const std::exception& e) {
    if (const auto* run = dynamic_cast<const EERROR*>(&e)) return run->Message();
    if (const auto* error = dynamic_cast<const ETAMRIXERROR*>(&e)) return error->Message();
    return QString::fromUtf8(e.what());
}
}  // namespace

// A second push during a run only sets the meter's Abort flag. The run's wait loops see it and
// throw the cancel error, and RunCalibration's catch and clean-up end the run. Meter can still be
// null just after RunInProgress is set, before the meter object is made, so the flag is only set
// when one exists.
void THuecraftForm::ButtonCalibrateClick() {
    if (RunInProgress) {
        if (Meter) Meter->Abort = true;
        return;
    }
    RunCalibration();
}

// MessageBoxOpen is true only while the modal box is up. The title is "Error" for the error icon
// and "Information" for any other icon. The button that closed the box is returned.
int THuecraftForm::RunBox(const QString& text, int buttons, int icon) {
    MessageBoxOpen = true;
    const int answer = MessageDlg(this, icon == diError ? QStringLiteral("Error") : QStringLiteral("Information"), text,
                                  static_cast<TDialogIcon>(icon), static_cast<TDialogButtons>(buttons));
    MessageBoxOpen = false;
    return answer;
}

// The value is capped at the maximum, so steps beyond the counted total leave the bar full instead
// of running past the end.
void THuecraftForm::AdvanceProgress() { ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum())); }

// Polls until ms milliseconds have passed or the meter reports an abort. It returns true at once
// on an abort, otherwise it returns the Abort flag once the time is up. Callers here ignore the
// result and test Meter->Abort themselves after reading.
bool THuecraftForm::WaitForMeter(int64_t ms) {
    const int64_t until = TickCount() + ms;
    for (int64_t now = TickCount(); now < until;) {
        if (Meter->Aborted()) return true;
        const int64_t next = TickCount();
        // On the real clock a wait lets the processor rest between looks.
        if (next == now) QThread::msleep(1);
        now = next;
    }
    return Meter->Abort;
}

// Runs the three IL1700 set-ups in order. It reads the LEDs, the adaptometer and the xenon flashes
// under each one, then the internal counts and the optional S2000 entries, and then writes the
// results into WorkingRecord. Any exception, including a cancel, goes to the single catch, which
// shows its text. The clean-up after the catch runs on success and failure alike.
void THuecraftForm::RunCalibration() {
    const bool glintrover = RadioGlintrover->isChecked();
    const bool dome = RadioAuravault->isChecked();
    // With neither head type chosen nothing happens. A typed value that TakeTypedValue refuses
    // also stops the run before the meter is opened.
    if (!glintrover && !dome) return;
    if (!TakeTypedValue()) return;
    const bool leds = CheckLeds->isChecked();
    // Xenon is measured only on the Auravault head, whatever the box says.
    const bool xenon = CheckXenon->isChecked() && dome;
    const bool s2000 = CheckS2000->isChecked();
    const bool keep = CheckFile->isChecked();
    StimulatorIdle();
    // From here a second push is the cancel request, also while the meter
    // is being opened.
    RunInProgress = true;
    try {
        Meter = std::make_unique<TIL1700METER>();
        Meter->Port = RadioCom1->isChecked() ? ptCOM1 : ptCOM2;
        Meter->OnAbortCheck = [this](TIL1700METER*) { MeterAbortCheck(); };
        try {
            Meter->Open();
        } catch (const std::exception&) {
            // Cancelled while the meter was asked who it is.
            if (Meter->Abort) throw EERROR(kCancelled);
            throw;
        }
        DisableLedEntryFields();
        ButtonCalibrate->setText(QStringLiteral("Cancel"));
        GroupS2000->setEnabled(false);
        ButtonClose->setEnabled(false);
        GraphPresetIndex = 0;
        ScreenToRecord();

        // The progress scale counts the steps that advance it: the LED
        // readings, the adaptometer, the internal counts and the xenon
        // readings (the S2000 entries advance nothing).
        const int colours = dome ? 4 : 3;
        int steps = 0;
        // For each set-up there are two rings times the colours of LED readings, so 3 set-ups give
        // 6 × colours. The internal counts add one per colour. The dome's adaptometer adds 4
        // readings under each of the two set-ups that measure it. For example, the dome gives 24 +
        // 4 + 8 = 36.
        if (leds) steps += 6 * colours + colours + (dome ? 8 : 0);
        if (xenon) steps += 222;
        // The range is at least 1, so a run with no counted steps still has a valid range.
        ProgressBar->setRange(0, std::max(steps, 1));
        ProgressBar->setValue(0);

        for (int setup = kPhotopic; setup <= kNoFilter; ++setup) {
            Console->Command8High(0, 3);
            if (RunBox(QString::fromLatin1(kSetupTexts[setup]), dbOkCancel, diInformation) != mrOk)
                throw EERROR(kCancelled);
            emit MeterSetUp(setup);
            // Kept so that a repeated Scotopic set-up can roll the bar back to where that set-up
            // began.
            const int remembered = ProgressBar->value();
            if (setup == kPhotopic) {
                // The record is reset and stamped only on the first set-up. A repeated Scotopic
                // set-up therefore keeps what Photopic measured.
                ResetCalibrationData(leds, xenon, keep);
                WorkingRecord.SetByte(CO::Type, dome ? kHardwareAuravault : kHardwareGlintrover);
                WorkingRecord.SetReal(CO::Date, NowDateTime());
                // The run's date is shown at once: a transfer during the run
                // takes it from the screen.
                ShowDate();
            }
            Meter->AutoZero();
            // The zeroed meter's reading with nothing lit. It is subtracted from every LED reading
            // of this set-up.
            const double dark = Reading(*Meter);

            // Photopic and Scotopic measure two rings starting with the bright one. No filter
            // starts at kDim and takes the ring after it.
            const int firstRing = setup == kNoFilter ? kDim : kBright;
            if (leds) {
                for (int ring = firstRing; ring <= firstRing + 1; ++ring) {
                    for (int c = colours - 1; c >= 0; --c) {
                        // Rings the record gives no count for, which are those under No filter,
                        // run at full scale (64000), which MeasureLed turns into a level of 1.0. A
                        // record count of 32000 gives 0.5.
                        int count = 64000;
                        if (ring == kBright && setup == kPhotopic) count = WorkingRecord.Int(CO::PhotopicBrightCounts);
                        if (ring == kBright && setup == kScotopic) count = WorkingRecord.Int(CO::ScotopicBrightCounts);
                        if (ring == kDim && setup == kPhotopic) count = WorkingRecord.Int(CO::PhotopicDimCounts);
                        if (ring == kDim && setup == kScotopic) count = WorkingRecord.Int(CO::ScotopicDimCounts);
                        Tables.LedReadings[setup][ring][c] = MeasureLed(setup, ring, c, count, true) - dark;
                        AdvanceProgress();
                        // Recomputing after each reading means a luminance that no calibration
                        // file can hold throws at once and ends the run.
                        ComputeResults(true, false);
                    }
                }
            }
            // The adaptometer is read under Photopic and No filter, after a fresh zero and dark
            // reading.
            if (leds && dome && setup != kScotopic) {
                Meter->AutoZero();
                const double d2 = Reading(*Meter);
                double* a = Tables.AdaptometerReadings[setup];
                a[kWhiteBright] = MeasureAdaptometer(0, 0) - d2;
                a[kWhiteDim] = MeasureAdaptometer(0, 1) - d2;
                a[kBlueBright] = MeasureAdaptometer(1, 0) - d2;
                a[kBlueDim] = MeasureAdaptometer(1, 1) - d2;
            }
            if (xenon) {
                for (int ring = firstRing; ring <= kDim; ++ring) {
                    // Under Photopic and Scotopic the dim ring gets a single point at
                    // kXenonCounts[0]. Only No filter measures the full set of points on the dim
                    // ring.
                    const int points = setup != kNoFilter && ring == kDim ? 1 : kXenonPoints;
                    for (int m = 0; m < 3; ++m) {
                        for (int i = 0; i < points; ++i) {
                            // 3 flashes at a rate of 1 per second: MeasureXenon turns this into a
                            // period of 1000 ms and divides the summed energy by 3.
                            Tables.XenonReadings[setup][ring][m][i] = MeasureXenon(setup, ring, m, 3, 1, kXenonCounts[i]);
                            ComputeResults(false, true);
                        }
                    }
                }
            }
            if (setup == kScotopic) {
                // The LED comparison decides when LEDs were read. Otherwise the xenon comparison
                // decides, and with neither there is nothing to compare.
                const bool similar = leds ? LedSetupsTooSimilar(Tables) : xenon ? XenonSetupsTooSimilar(Tables) : false;
                if (similar) {
                    RunBox(QStringLiteral("It appears that the Scotopic and Photopic values are too similar. Have \r\n"
                                          "you set the correct Scotopic scaling factor on the IL1700?"),
                           dbOk, diError);
                    ProgressBar->setValue(remembered);
                    // Together with the loop's ++setup, this repeats the Scotopic set-up. The
                    // operator is shown the Scotopic instructions again and all its readings are
                    // taken anew.
                    --setup;
                }
            }
        }

        if (leds) {
            for (int c = 0; c < colours; ++c)
                Tables.InternalCounts[c] = MeasureInternalCounts(WorkingRecord.Int(CO::LightFlashes), 10,
                                                                 WorkingRecord.Int(CO::Intensity), c);
            if (s2000) {
                if (MessageDlg(this, QStringLiteral("Confirm"),
                               QStringLiteral("    *** S2000 LUX MEASUREMENT ***\n\r\nIf you want to measure the LUX "
                                              "values with the S2000\n\rfit the fiber optic now and take a dark reading"),
                               diConfirmation, dbOkCancel) == mrOk)
                    RecordS2000Lux(colours);
                if (MessageDlg(this, QStringLiteral("Confirm"),
                               QStringLiteral("    *** S2000 CIE MEASUREMENT ***\n\r\nIf you want to measure the CIE "
                                              "values with the S2000\n\rfit the fiber optic now and take a dark reading"),
                               diConfirmation, dbOkCancel) == mrOk)
                    RecordS2000Cie(colours);
            }
            ComputeResults(true, false);
            LedRawPresent = true;
            LedEdited = true;
        }
        if (xenon) {
            // Copies the run's xenon tables into the record for each of the two filter indices and
            // both rings.
            for (int f = 0; f < 2; ++f)
                for (int ring = kBright; ring <= kDim; ++ring) SetXenonBlockFromRun(WorkingRecord, Tables, f, ring);
            XenonRawPresent = true;
            XenonEdited = true;
        }
        RecordToScreen();
        SetStatusLamp(QColor(0, 255, 0));
        RunBox(QStringLiteral("Calibration procedure has finished"), dbOk, diInformation);
    } catch (const std::exception& e) {
        // The status lamp goes back to the plain button colour, so it shows green only after a
        // finished run.
        SetStatusLamp(palette().color(QPalette::Button));
        MessageDlg(this, QStringLiteral("Error"), ExceptionMessage(e), diError, dbOk);
    }
    StimulatorIdle();
    // Cleared here as well, since an exception can leave a box's flag set.
    MessageBoxOpen = false;
    // Destroying the meter ends the run's use of it. A later push then finds no meter until the
    // next run makes one.
    Meter.reset();
    ButtonCalibrate->setText(QStringLiteral("Calibrate"));
    ButtonClose->setEnabled(true);
    GroupS2000->setEnabled(Attached);
    // Cleared last, so a push during the clean-up is still taken as a cancel, not as a new run.
    RunInProgress = false;
    if (CloseAfterRun) {
        CloseAfterRun = false;
        // The close is posted to the event loop. It happens after this handler has returned and
        // the run's state is reset.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// The first argument (the set-up) is unused. Only the chosen colour gets a non-zero level, count /
// 64000.
double THuecraftForm::MeasureLed(int, int ring, int colour, double count, bool read) {
    double levels[4] = {};
    levels[colour] = count / 64000;
    Console->Command25(0, ring == kLow ? 1 : 0);
    Console->Command8High(0, 3);
    Console->SetBackgroundLevels(0, ring != kBright, levels[0], levels[1], levels[2], levels[3]);
    Console->Command8(0, 1);
    // With read false the LED is left lit and nothing is measured. ShowS2000Colour relies on this.
    if (!read) return 0;
    WaitForMeter(5000);
    const double reading = Reading(*Meter);
    Console->Command8High(0, 3);
    Console->SetBackgroundLevels(0, true, 0, 0, 0, 0);
    Console->Command8(0, 1);
    // The abort is checked only after the LED has been turned off again, so a cancel never leaves
    // it lit. A negative reading is returned as 0.
    if (Meter->Abort) throw EERROR(kCancelled);
    return std::max(reading, 0.0);
}

double THuecraftForm::MeasureAdaptometer(int colour, int level) {
    // White bright 2, white dim 1, blue bright 8, blue dim 4.
    const int code = colour == 0 ? (level == 0 ? 2 : 1) : (level == 0 ? 8 : 4);
    // Lit at full scale (64000) for the 5 s wait, then set back to 0 before the next code.
    Console->SetAdaptationLight(0, code, 64000);
    WaitForMeter(5000);
    const double reading = Reading(*Meter);
    Console->SetAdaptationLight(0, code, 0);
    AdvanceProgress();
    return std::max(reading, 0.0);
}

int32_t THuecraftForm::MeasureInternalCounts(int flashes, int rate, int intensity, int colour) {
    // Example: a rate of 10 gives 1000 / 10 = 100 ms. A rate of 0 or below falls back to 5 ms.
    const int period = rate > 0 ? 1000 / rate : 5;
    double levels[4] = {};
    // Divided as a real number, so an intensity of 32000 gives a level of 0.5 for the chosen
    // colour.
    levels[colour] = intensity / 64000.0;
    Console->SetBackgroundLevels(0, true, 0, 0, 0, 0);
    Console->Command8(0, 1);
    Console->SetFlash(0, false, levels[0], levels[1], levels[2], levels[3], 0, 4, period, flashes, 0, 1, 0, 1);
    Console->Command8(0, 2);
    Console->RequestStatus(true);
    int64_t last = TickCount();
    // Status is polled while stimulator flag 24 stays set, sleeping 1 ms only when the clock has
    // not moved, until the flag clears or the meter aborts.
    while (Console->GetStimulatorFlag(0, 24) && !Meter->Aborted()) {
        Console->RequestStatus(false);
        const int64_t now = TickCount();
        if (now == last) QThread::msleep(1);
        last = now;
    }
    if (Meter->Abort) throw EERROR(kCancelled);
    // Stimulator parameter 25 is taken as the count, with negative values stored as 0.
    const int32_t count = std::max(Console->GetStimulatorParam(0, 25), 0);
    AdvanceProgress();
    return count;
}

void THuecraftForm::ComputeResults(bool leds, bool xenon) {
    if (leds) ComputeLedResults(WorkingRecord, Tables);
    if (xenon) ComputeXenonValues(Tables);
    // The run's readings give a luminance no calibration file holds: the
    // run ends, saying which.
    TCalibrationRecord computed = WorkingRecord;
    ::ComputeLedLuminances(computed, CheckCalculation->isChecked());
    if (const QString why = ComputedLuminanceRefusal(computed); !why.isEmpty())
        throw EERROR(QStringLiteral("The readings give %1.").arg(why));
    // Only reached when the check passed, so the member version takes the computed record without
    // an error box.
    ComputeLedLuminances(CheckCalculation->isChecked());
}

namespace {

const char* SourceName(int offset) {
    switch (offset) {
        case CO::S2000PhotopicBright: return "Photopic LED S2000 Bright Lux";
        case CO::S2000PhotopicDim: return "Photopic LED S2000 Dim Lux";
        case CO::PhotopicBrightValues: return "Photopic LED IL1700 Bright";
        default: return "Photopic LED IL1700 Dim";
    }
}

QString SourceText(const TLuminanceSource& source) {
    return QStringLiteral("%1 %2").arg(QLatin1String(SourceName(source.offset)),
                                       QString::fromLatin1(kColourNames[source.colour]).toLower());
}

}  // namespace

// Looks at the Photopic row of the bright (MatrixB) and dim (MatrixD) blocks for all four colours,
// in that order. The first value that RealValueRefusal rejects gives the text, for example
// "Photopic LED Bright red 1.2345, <reason>". The block and colour are written only when their
// pointers are given. An empty string means every value passed.
QString THuecraftForm::ComputedLuminanceRefusal(const TCalibrationRecord& computed, int* block, int* colour) const {
    const struct {
        int block;
        const char* name;
    } rings[] = {{CO::MatrixB, "Photopic LED Bright"}, {CO::MatrixD, "Photopic LED Dim"}};
    for (const auto& ring : rings)
        for (int c = 0; c < 4; ++c) {
            const double v = computed.Matrix(ring.block, CO::MatrixPhotopic, c);
            if (const QString why = RealValueRefusal(v, TRealRule::Light); !why.isEmpty()) {
                if (block) *block = ring.block;
                if (colour) *colour = c;
                return QStringLiteral("%1 %2 %3, %4")
                    .arg(QLatin1String(ring.name), QString::fromLatin1(kColourNames[c]).toLower(), FormatGeneral(v, 5),
                         why);
            }
        }
    return QString();
}

// Recomputes the luminances on a copy. If they pass, the copy becomes both WorkingRecord and
// computedFrom_, so computedFrom_ always holds the record of the last accepted computation. If
// they fail, only the sources of the refused luminance that differ from computedFrom_ are set back
// to their old values. The error box names them, and false is returned.
bool THuecraftForm::ComputeLedLuminances(bool useS2000) {
    TCalibrationRecord computed = WorkingRecord;
    ::ComputeLedLuminances(computed, useS2000);
    // These defaults are only read when refused is non-empty, and the refusal check has then
    // written both.
    int block = CO::MatrixB, colour = 0;
    const QString refused = ComputedLuminanceRefusal(computed, &block, &colour);
    const auto take = [this](const TCalibrationRecord& record) {
        WorkingRecord = record;
        computedFrom_ = record;
        BuildColourMatrices();
        RecordToScreen();
    };
    if (refused.isEmpty()) {
        take(computed);
        return true;
    }
    // The readings the refused luminance is computed from are named: those
    // typed since the luminances were last computed go back. A value typed
    // in any other field stays, on the screen and in the record; the
    // results stay as they were.
    QStringList typed, kept, held;
    for (const TLuminanceSource& source : LuminanceSources(WorkingRecord, block, colour, useS2000)) {
        const double now = ColourValue(WorkingRecord, source.offset, source.colour);
        const double before = ColourValue(computedFrom_, source.offset, source.colour);
        // Compared exactly. A source equal to its last accepted value was not typed since, and it
        // is only named in the message.
        if (now == before) {
            held << QStringLiteral("%1 %2").arg(SourceText(source), FormatGeneral(now, 5));
            continue;
        }
        typed << QStringLiteral("%1 (%2)").arg(SourceText(source), FormatGeneral(now, 5));
        kept << QStringLiteral("%1 %2").arg(SourceText(source), FormatGeneral(before, 5));
        SetColourValue(WorkingRecord, source.offset, source.colour, before);
    }
    QString said;
    if (typed.size() == 1)
        said = QStringLiteral("The value typed in %1 gives %2. The field keeps %3.")
                   .arg(typed.first(), refused, kept.first().section(QLatin1Char(' '), -1));
    else if (!typed.isEmpty())
        said = QStringLiteral("The values typed in %1 give %2. The fields keep %3.")
                   .arg(typed.join(QStringLiteral(", ")), refused, kept.join(QStringLiteral(", ")));
    else
        said = QStringLiteral("%1 %2 %3. The results stay as they were.")
                   .arg(held.join(QStringLiteral(", ")), held.size() == 1 ? QStringLiteral("gives") : QStringLiteral("give"),
                        refused);
    RecordToScreen();
    MessageDlg(this, QStringLiteral("Error"), said, diError, dbOk);
    return false;
}

void THuecraftForm::BuildColourMatrices() {
    ::BuildColourMatrices(WorkingRecord, ColourMatrices);
    // The rebuilt matrices are pushed on to the flash and background settings.
    Data2Flash(nullptr);
    Data2Background(nullptr);
}

// Turns off all 24 entry fields, four colours times six fields, so nothing can be typed into the
// LED values while the run writes them.
void THuecraftForm::DisableLedEntryFields() {
    for (int c = 0; c < 4; ++c)
        for (QLineEdit* e : {EditPLEDBright[c], EditPLEDDim[c], EditBX[c], EditBY[c], EditDX[c], EditDY[c]})
            e->setEnabled(false);
}

// ---- S2000 entries ---------------------------------------------------------------

void THuecraftForm::ShowS2000Colour(THColorLuxForm& dialog, int count, int ring, int colour) {
    // Both reading fields start at "0" for each colour, so entries from the previous colour never
    // carry over.
    dialog.PanelCounts->setText(QString::number(count));
    dialog.PanelRing->setText(ring == kBright ? QStringLiteral("Bright") : QStringLiteral("Dim"));
    dialog.PanelColor->setText(QString::fromLatin1(kColourNames[colour]));
    dialog.EditReading1->setText(QStringLiteral("0"));
    dialog.Editreading2->setText(QStringLiteral("0"));
    // The LED stays lit while the operator reads the S2000.
    MeasureLed(kPhotopic, ring, colour, count, false);
}

// The S2000 lux for each ring is lit at the record's Photopic count for that ring, one colour at a
// time. A colour is asked again until the first reading is above 0 or the box is cancelled. One
// reading is stored as it is, and two are averaged: 100 and 110 give 105. The last box result is
// returned.
int THuecraftForm::RecordS2000Lux(int colours) {
    THColorLuxForm dialog(this);
    dialog.setWindowTitle(QStringLiteral("Record LUX"));
    dialog.LabelLeft->setText(QStringLiteral("Reading 1"));
    dialog.LabelRight->setText(QStringLiteral("Reading 2"));
    int result = mrOk;
    for (int ring = kBright; ring <= kDim; ++ring) {
        const int count = WorkingRecord.Int(ring == kBright ? CO::PhotopicBrightCounts : CO::PhotopicDimCounts);
        for (int c = colours - 1; c >= 0; --c) {
            ShowS2000Colour(dialog, count, ring, c);
            double first = 0;
            do {
                result = dialog.ShowModal();
                first = dialog.Reading(1);
                const double second = dialog.Reading(2);
                if (first > 0 && second == 0) Tables.S2000Lux[ring][c] = first;
                else if (first > 0 && second > 0) Tables.S2000Lux[ring][c] = (first + second) / 2;
            } while (!(first > 0) && result != mrCancel);
            // Cancel ends this ring's colours; the next ring still follows.
            if (result == mrCancel) break;
        }
    }
    Console->Command8High(0, 1);
    return result;
}

// Asks for CIE x and y for each ring and colour until both are above 0. Each pair goes straight
// into that ring's matrix block and onto the screen, so the colours entered before a cancel stay
// in the record.
int THuecraftForm::RecordS2000Cie(int colours) {
    THColorLuxForm dialog(this);
    dialog.setWindowTitle(QStringLiteral("Record CIE"));
    dialog.Chromaticity = true;
    dialog.LabelLeft->setText(QStringLiteral("CIE x"));
    dialog.LabelRight->setText(QStringLiteral("CIE y"));
    int result = mrOk;
    for (int ring = kBright; ring <= kDim && result != mrCancel; ++ring) {
        const int count = WorkingRecord.Int(ring == kBright ? CO::PhotopicBrightCounts : CO::PhotopicDimCounts);
        const int block = ring == kBright ? CO::MatrixB : CO::MatrixD;
        for (int c = colours - 1; c >= 0; --c) {
            ShowS2000Colour(dialog, count, ring, c);
            double x = 0, y = 0;
            do {
                result = dialog.ShowModal();
                x = dialog.Reading(1);
                y = dialog.Reading(2);
            } while (!(x > 0 && y > 0) && result != mrCancel);
            // Cancel ends the whole entry.
            if (result == mrCancel) break;
            WorkingRecord.SetMatrix(block, CO::MatrixX, c, x);
            WorkingRecord.SetMatrix(block, CO::MatrixY, c, y);
            RecordToScreen();
            LedEdited = true;
        }
    }
    Console->Command8High(0, 1);
    return result;
}

void THuecraftForm::ButtonLuxClick() {
    if (!TakeTypedValue()) return;
    const int colours = Colours();
    // The entries start from the lux on the screen: a colour not entered
    // keeps its own.
    for (int c = 0; c < colours; ++c) {
        // Loaded from the record, so a colour whose box leaves the table untouched writes its old
        // value back unchanged.
        Tables.S2000Lux[kBright][c] = ColourValue(WorkingRecord, CO::S2000PhotopicBright, c);
        Tables.S2000Lux[kDim][c] = ColourValue(WorkingRecord, CO::S2000PhotopicDim, c);
    }
    // On cancel nothing is written back and the luminances are not recomputed.
    if (RecordS2000Lux(colours) == mrCancel) return;
    for (int c = 0; c < colours; ++c) {
        SetColourValue(WorkingRecord, CO::S2000PhotopicBright, c, Tables.S2000Lux[kBright][c]);
        SetColourValue(WorkingRecord, CO::S2000PhotopicDim, c, Tables.S2000Lux[kDim][c]);
    }
    LedEdited = true;
    RecordToScreen();
    ComputeLedLuminances(CheckCalculation->isChecked());
}

void THuecraftForm::ButtonCIEClick() {
    if (!TakeTypedValue()) return;
    // A cancel skips the recompute. Colours entered before it are already in the record.
    if (RecordS2000Cie(Colours()) == mrCancel) return;
    ComputeLedLuminances(CheckCalculation->isChecked());
    LedEdited = true;
}
