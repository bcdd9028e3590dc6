// The pattern stimulator dialog: the calibration page of the QVT pattern
// generator's monitor. Runs measure each channel's luminance with a
// photometer at a series of output levels, build the gamma tables the
// console applies to every colour sent to the generator, and on closing go
// into the stored calibration record and two files in the program folder.
#include "stimulators/pattern/vsg_form.h"

#include "core/conversions.h"
#include "core/date_format.h"
#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/calibration_record.h"
#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "platform/termination_signals.h"
#include "stimulators/pattern/pattern_geometry.h"
#include "stimulators/pattern/pattern_module.h"
#include "stimulators/pattern/qvt_commands.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QValueAxis>

#include <cmath>

namespace {

// Drives the monitor calibration page of the pattern dialog. BuildCalibrationPage lays out five
// tabs, a four-series gamma chart and the run buttons, and PrepareCalibration fills them from the
// console's stored calibration record before ShowCalibration runs the dialog. RunCalibration opens
// the chosen photometer and, for each switched-on channel, sends fixation patterns at stepped
// output levels. It feeds base-subtracted readings into calibration_, which yields the channel's
// peak and gamma curve. StoreCalibration writes the page's values back into the console's record,
// and SaveCalibration also writes two files in the program folder. The handlers share the flags
// running_, abort_, valuesChanged_ and widthChecked_.
constexpr int kWarning = 48;
constexpr int kOkCancel = 0x31;
// Viewing distance that ManualCheck passes to VisualAngleToPixels together with the interline
// width and the check size in degrees.
constexpr int32_t kManualViewDistance = 570;  // mm
// Interline width used whenever the width field does not parse, both for the manual check pattern
// and for the width stored in the record.
constexpr int32_t kDefaultWidth = 400;         // um

// One message covers every way the meter can fail to show up: not connected after opening,
// throwing while opening or rezeroing, or no answer from the optical meter.
const QString kPhotometerMissing = QStringLiteral("Photometer not detected");
// Channel names in gamma channel index order (red, green, blue, peak), matching the chart colours
// and switches; used in the no-light message.
const char* const kChannelNames[kGammaChannels] = {"red", "green", "blue", "peak"};

// Turns a stored date-time real into its calendar date through DateTimeToQt, dropping the time of
// day.
QDate DateOf(double value) { return DateTimeToQt(value).date(); }

// Reads the meter's display; the optical meter reports no error of its own
// when it stops answering, so that ends the run here.
void ReadMeter(TPHOTOMETER& meter, QString& text) {
    meter.GetReading(text);
    // Only the optical meter is checked here; other meter types return whatever text GetReading
    // gave.
    if (auto* optical = dynamic_cast<TOPTICALMETER*>(&meter); optical && !optical->Answered())
        throw EMeter(kPhotometerMissing);
}

}  // namespace

// ---- building the page --------------------------------------------------------------------------------

QWidget* TVSGForm::BuildCalibrationPage() {
    // The tab bar and the stacked widget are kept in step only by the currentChanged connection
    // below, so tabs and pages are added pairwise, five of each, and later code reaches each page
    // by its index 0 to 4.
    auto* page = new QWidget;
    CalPageControl = new QTabBar(page);
    CalPageControl->setObjectName(QStringLiteral("CalPageControl"));
    CalPageControl->setGeometry(8, 8, 784, 44);
    CalPages = new QStackedWidget(page);
    CalPages->setGeometry(8, 54, 784, 390);
    for (const char* name : {"Information", "Gamma ", "Interline Width", "Phosphor CIE", "Manual Check"}) {
        CalPageControl->addTab(QString::fromLatin1(name));
        CalPages->addWidget(new QWidget);
    }
    connect(CalPageControl, &QTabBar::currentChanged, CalPages, &QStackedWidget::setCurrentIndex);

    // Places a label and a TTouchEdit side by side: the edit starts labelWidth + 4 pixels right of
    // x, so a labelWidth of 0, as the maxima fields use, leaves only a 4-pixel gap.
    auto field = [](QWidget* parent, const QString& label, int x, int y, const char* name, int labelWidth = 150) {
        auto* l = new QLabel(label, parent);
        l->setGeometry(x, y, labelWidth, 40);
        auto* f = new TTouchEdit(parent);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(x + labelWidth + 4, y, 150, 40);
        return f;
    };
    // Same as field, but the edit is made writable and given its items string.
    auto typed = [&field](QWidget* parent, const QString& label, int x, int y, const char* name, const char* items,
                          int labelWidth = 150) {
        TTouchEdit* f = field(parent, label, x, y, name, labelWidth);
        f->SetReadOnly(false);
        f->SetItemsString(QString::fromUtf8(items));
        return f;
    };
    auto button = [](QWidget* parent, const QString& caption, int x, int y, int w, const char* name) {
        return MakeButton(parent, caption, QRect(x, y, w, 50), name);
    };
    // The label is placed from the radio's own width and height, so the radio is created and moved
    // first.
    auto toggle = [](QWidget* parent, const QString& label, int x, int y, const char* name) {
        auto* r = new TTouchRadio(parent);
        r->setObjectName(QString::fromLatin1(name));
        r->move(x, y);
        auto* l = new QLabel(label, parent);
        l->setGeometry(x + r->width() + 6, y, 120, r->height());
        return r;
    };

    QWidget* tab = CalPages->widget(0);
    CalSerialCombo = field(tab, QStringLiteral("Serial Number"), 10, 10, "CalSerialCombo");
    CalModelCombo = field(tab, QStringLiteral("Model"), 10, 60, "CalModelCombo");
    CalDateCombo = field(tab, QStringLiteral("Calibrated"), 10, 110, "CalDateCombo");
    // Serial, model and date are filled from the console in PrepareCalibration and are for display
    // only.
    for (TTouchEdit* f : {CalSerialCombo, CalModelCombo, CalDateCombo}) f->DisableEdit = true;
    CalSerialPortCombo = field(tab, QStringLiteral("Serial Port"), 10, 180, "CalSerialPortCombo");
    CalPhotometerCombo = field(tab, QStringLiteral("Photometer"), 10, 230, "CalPhotometerCombo");
    auto* gamma = new QGroupBox(QStringLiteral("Gamma Test Parameters"), tab);
    gamma->setGeometry(400, 10, 370, 130);
    CalReadingsCombo = field(gamma, QStringLiteral("Readings Per Color"), 8, 26, "CalReadingsCombo", 170);
    CalprogressCombo = field(gamma, QStringLiteral("Progress"), 8, 76, "CalprogressCombo", 170);

    tab = CalPages->widget(1);
    auto* chart = new QChart;
    chart->legend()->hide();
    // The x axis spans the output levels 0..255 and the y axis percent of the channel's maximum,
    // which is the scale PlotChannel draws in.
    auto* x = new QValueAxis;
    x->setRange(0, 255);
    x->setLabelFormat(QStringLiteral("%d"));
    auto* y = new QValueAxis;
    y->setRange(0, 100);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // Series colours by channel index; the peak channel, which drives all three guns, is drawn
    // black.
    const QColor colours[kGammaChannels] = {Qt::red, Qt::green, Qt::blue, Qt::black};
    for (int c = 0; c < kGammaChannels; ++c) {
        auto* series = new QLineSeries;
        series->setColor(colours[c]);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        GammaSeries[static_cast<size_t>(c)] = series;
    }
    GammaChart = new QChartView(chart, tab);
    GammaChart->setObjectName(QStringLiteral("GammaChart"));
    GammaChart->setGeometry(0, 0, 600, 386);
    CalRedRadio = toggle(tab, QStringLiteral("Red"), 610, 10, "CalRedRadio");
    CalGreenRadio = toggle(tab, QStringLiteral("Green"), 610, 70, "CalGreenRadio");
    CalBlueRadio = toggle(tab, QStringLiteral("Blue"), 610, 130, "CalBlueRadio");
    CalPeakRadio = toggle(tab, QStringLiteral("Peak"), 610, 190, "CalPeakRadio");
    // All four channels start switched on, so a first run measures each of them; pushing a switch
    // replots or hides only that channel's series.
    for (int c = 0; c < kGammaChannels; ++c) {
        ChannelSwitch(c)->SetDown(true);
        ChannelSwitch(c)->OnPush = [this, c](QObject*) { PlotChannel(c); };
    }

    tab = CalPages->widget(2);
    CalWidthEdit = typed(tab, QStringLiteral("Interline Width"), 10, 10, "CalWidthEdit", "400|IMN:0:3:0:100:999:1:\"\xC2\xB5m\"");
    SquareButton = button(tab, QStringLiteral("100*100 Square"), 10, 70, 200, "SquareButton");
    // Showing the square sets widthChecked_, which is what lets StoreCalibration write the width
    // field into the record.
    SquareButton->OnPush = [this](QObject*) { ShowTestSquare(); };

    tab = CalPages->widget(3);
    // All six CIE fields share one items string.
    const char* cie = "0|FMN:0:6:0:0:1:0.001";
    CalRCIExEdit = typed(tab, QStringLiteral("Red x"), 10, 10, "CalRCIExEdit", cie, 80);
    CalRCIEyEdit = typed(tab, QStringLiteral("Red y"), 260, 10, "CalRCIEyEdit", cie, 80);
    CalGCIExEdit = typed(tab, QStringLiteral("Green x"), 10, 60, "CalGCIExEdit", cie, 80);
    CalGCIEyEdit = typed(tab, QStringLiteral("Green y"), 260, 60, "CalGCIEyEdit", cie, 80);
    CalBCIExEdit = typed(tab, QStringLiteral("Blue x"), 10, 110, "CalBCIExEdit", cie, 80);
    CalBCieYEdit = typed(tab, QStringLiteral("Blue y"), 260, 110, "CalBCieYEdit", cie, 80);
    CieRedButton = button(tab, QStringLiteral("Red"), 520, 10, 120, "CieRedButton");
    CieGreenButton = button(tab, QStringLiteral("Green"), 520, 70, 120, "CieGreenButton");
    CieBlueButton = button(tab, QStringLiteral("Blue"), 520, 130, 120, "CieBlueButton");
    CieRedButton->OnPush = [this](QObject*) { ShowCieSquare(kGammaRed); };
    CieGreenButton->OnPush = [this](QObject*) { ShowCieSquare(kGammaGreen); };
    CieBlueButton->OnPush = [this](QObject*) { ShowCieSquare(kGammaBlue); };

    tab = CalPages->widget(4);
    ManSizeCombo = field(tab, QStringLiteral("Check Size"), 10, 10, "ManSizeCombo");
    ManLumEdit = typed(tab, QStringLiteral("Luminance"), 10, 60, "ManLumEdit", "50|FMN:0:8:0:0:99999:0.01");
    ManDACRadio = toggle(tab, QStringLiteral("DAC Level"), 164, 110, "ManDACRadio");
    auto* maxima = new QGroupBox(QStringLiteral("Max Luminance cd/m\u00B2"), tab);
    maxima->setGeometry(400, 10, 370, 250);
    const char* lum = "0|FMN:0:8:0:0:99999:0.01";
    CalRLumEdit = typed(maxima, QString(), 70, 26, "CalRLumEdit", lum, 0);
    CalGLumEdit = typed(maxima, QString(), 70, 80, "CalGLumEdit", lum, 0);
    CalBLumEdit = typed(maxima, QString(), 70, 134, "CalBLumEdit", lum, 0);
    CalWLumEdit = typed(maxima, QString(), 70, 188, "CalWLumEdit", lum, 0);
    CalRRadio = toggle(maxima, QStringLiteral("Red"), 230, 26, "CalRRadio");
    CalGRadio = toggle(maxima, QStringLiteral("Green"), 230, 80, "CalGRadio");
    CalBRadio = toggle(maxima, QStringLiteral("Blue"), 230, 134, "CalBRadio");
    CalWRadio = toggle(maxima, QStringLiteral("Peak"), 230, 188, "CalWRadio");
    // The array is captured by value, so each radio's handler keeps its own copy of the four
    // pointers after this function returns.
    const std::array<TTouchRadio*, 4> channels = {CalRRadio, CalGRadio, CalBRadio, CalWRadio};
    for (TTouchRadio* r : channels)
        r->OnPush = [r, channels](QObject*) {
            // One channel at a time.
            if (!r->GetDown()) return;
            for (TTouchRadio* other : channels)
                if (other != r) other->SetDown(false);
        };
    // Peak is the default for the manual check; ManualCheck also falls back to peak when no radio
    // is down.
    CalWRadio->SetDown(true);
    ManApplyButton = button(tab, QStringLiteral("Apply"), 10, 170, 150, "ManApplyButton");
    ManApplyButton->OnPush = [this](QObject*) { ManualCheck(); };

    // Editing a maximum marks the page changed and then lets MaximumEdited rebuild that channel's
    // table from the new value.
    for (int c = 0; c < kGammaChannels; ++c)
        MaximumField(c)->OnChange = [this, c](QObject*) {
            valuesChanged_ = true;
            MaximumEdited(c);
        };
    // These fields only mark the page changed; their values reach the console when
    // StoreCalibration next reads them.
    for (TTouchEdit* f : {CalRCIExEdit, CalRCIEyEdit, CalGCIExEdit, CalGCIEyEdit, CalBCIExEdit, CalBCieYEdit, CalWidthEdit})
        f->OnChange = [this](QObject*) { valuesChanged_ = true; };

    CalProgressBar = new QProgressBar(page);
    CalProgressBar->setGeometry(8, 452, 500, 30);
    CalProgressBar->setRange(0, 100);
    CalProgressBar->setTextVisible(false);
    PercentDonePanel = new TTouchPanel(page);
    PercentDonePanel->setGeometry(516, 452, 80, 30);
    PercentDonePanel->SetBevelOuter(TTouchPanel::bvLowered);
    Calpanel = new TTouchPanel(page);
    Calpanel->setObjectName(QStringLiteral("Calpanel"));
    Calpanel->setGeometry(604, 452, 188, 30);
    Calpanel->SetBevelOuter(TTouchPanel::bvLowered);
    CalibrateButton = button(page, QStringLiteral("Calibrate"), 8, 500, 180, "CalibrateButton");
    CheckButton = button(page, QStringLiteral("Check"), 204, 500, 180, "CheckButton");
    AbortButton = button(page, QStringLiteral("Abort"), 400, 500, 180, "AbortButton");
    CloseButton = button(page, QStringLiteral("Close"), 612, 500, 180, "CloseButton");
    CloseButton->ModalResult = 1;
    CalibrateButton->OnPush = [this](QObject*) { RunCalibration(false); };
    CheckButton->OnPush = [this](QObject*) { RunCalibration(true); };
    // Abort only sets the flag. The run notices it through Aborted() at its next settle wait,
    // reading or loop step, and the IL1700 notices it through its abort check.
    AbortButton->OnPush = [this](QObject*) { abort_ = true; };
    // Abort is enabled only while a run is going, by EnableCalibrationButtons(false).
    AbortButton->SetEnabled(false);
    return page;
}

// Maps channel index 0..3 (red, green, blue, peak) to its maximum-luminance field; any other index
// is out of the array's bounds.
TTouchEdit* TVSGForm::MaximumField(int c) const {
    const std::array<TTouchEdit*, 4> fields = {CalRLumEdit, CalGLumEdit, CalBLumEdit, CalWLumEdit};
    return fields[static_cast<size_t>(c)];
}

// Maps channel index 0..3 to its show/measure switch on the gamma tab, in the same order as
// MaximumField.
TTouchRadio* TVSGForm::ChannelSwitch(int c) const {
    const std::array<TTouchRadio*, 4> switches = {CalRedRadio, CalGreenRadio, CalBlueRadio, CalPeakRadio};
    return switches[static_cast<size_t>(c)];
}

// ---- preparing and showing ------------------------------------------------------------------------------

void TVSGForm::PrepareCalibration() {
    // Resets the per-showing state. Clearing measured keeps every maximum field disabled until a
    // run in this showing measures that channel, even when the record already holds tables.
    widthChecked_ = valuesChanged_ = abort_ = false;
    for (TGammaChannel& c : calibration_.channels) c.measured = false;
    Notebook->setCurrentIndex(2);
    setWindowTitle(QStringLiteral("Monitor Calibration"));
    CalPageControl->setCurrentIndex(0);
    // Choices are set on each preparation.
    CalSerialPortCombo->SetItemsString(QStringLiteral("COM 1|COM 2|SRN:1:30:0:0:0:0"));
    CalPhotometerCombo->SetItemsString(QStringLiteral("IL1700|OptiCal|SRN:0:30:0:0:0:0"));
    ManSizeCombo->SetItemsString(QStringLiteral("0.25|0.5|1|2|3|4|5|6|7|8|9|10|FRN:2:6:1:0:10:0.001:\"deg\""));
    TIOCARD* io = module_.Console();
    // Without a console the information and value fields keep whatever they held before and the
    // buttons are left as they were.
    if (!io) return;
    io->RequestStatus(true);
    CalWidthEdit->SetText(QString::number(module_.InterlineWidth()));
    TCalibrationRecord record;
    io->GetCalibration(0, record);
    ShowCalibrationValues(record);
    CalModelCombo->SetText(QString::number(io->GetDeviceCode(0)));
    CalSerialCombo->SetText(QString::number(io->GetStimulatorSerial(0)));
    // A zero or non-finite date is taken as never calibrated and shown as Never.
    const double date = record.Real(CalibrationOffset::Date);
    CalDateCombo->SetText(date == 0 || !std::isfinite(date) ? QStringLiteral("Never") : FormatShortDate(DateOf(date)));
    // The record is loaded into calibration_ before plotting, so the chart shows the stored
    // curves.
    calibration_.Load(record);
    for (int c = 0; c < kGammaChannels; ++c) PlotChannel(c);
    EnableCalibrationButtons(true);
}

// Fills the CIE x and y fields of the three primaries and the four maxima from matrix B of the
// record, each through FormatGeneral with 6.
void TVSGForm::ShowCalibrationValues(const TCalibrationRecord& r) {
    namespace CO = CalibrationOffset;
    const std::array<TTouchEdit*, 3> x = {CalRCIExEdit, CalGCIExEdit, CalBCIExEdit};
    const std::array<TTouchEdit*, 3> y = {CalRCIEyEdit, CalGCIEyEdit, CalBCieYEdit};
    for (int c = 0; c < 3; ++c) {
        x[static_cast<size_t>(c)]->SetText(FormatGeneral(r.Matrix(CO::MatrixB, CO::MatrixX, c), 6));
        y[static_cast<size_t>(c)]->SetText(FormatGeneral(r.Matrix(CO::MatrixB, CO::MatrixY, c), 6));
    }
    for (int c = 0; c < kGammaChannels; ++c)
        MaximumField(c)->SetText(FormatGeneral(r.Matrix(CO::MatrixB, CO::MatrixPhotopic, c), 6));
}

// Switches to the calibration page and runs the dialog as last prepared; nothing is reloaded here.
int32_t TVSGForm::ShowCalibration() {
    Notebook->setCurrentIndex(2);
    return exec();
}

// Plots the channel's 256 curve values as percent of its maximum, dividing by 1 when the maximum
// is 0 or less. For example, with a maximum of 80, curve[128] = 20 plots at (128, 25). A
// switched-off channel is only hidden, so its points stay for the next show.
void TVSGForm::PlotChannel(int c) {
    QLineSeries* series = GammaSeries[static_cast<size_t>(c)];
    if (!ChannelSwitch(c)->GetDown()) {
        series->hide();
        return;
    }
    const TGammaChannel& ch = calibration_.channels[static_cast<size_t>(c)];
    const double maximum = ch.maximum > 0 ? ch.maximum : 1;
    QList<QPointF> points;
    points.reserve(256);
    for (int i = 0; i < 256; ++i) points.append(QPointF(i, ch.curve[static_cast<size_t>(i)] * 100 / maximum));
    series->replace(points);
    series->show();
}

// With idle true the action buttons are enabled and Abort disabled, and with false the reverse.
// The maximum fields follow only each channel's measured flag, whatever idle is.
void TVSGForm::EnableCalibrationButtons(bool idle) {
    AbortButton->SetEnabled(!idle);
    for (TTouchBtn* b : {CheckButton, CalibrateButton, CloseButton, CieRedButton, CieGreenButton, CieBlueButton,
                         SquareButton, ManApplyButton})
        b->SetEnabled(idle);
    for (int c = 0; c < kGammaChannels; ++c)
        MaximumField(c)->SetEnabled(calibration_.channels[static_cast<size_t>(c)].measured);
}

// ---- the photometer ------------------------------------------------------------------------------------------

bool TVSGForm::OpenPhotometer() {
    // Any meter still open is closed first, so a new run never holds two ports.
    ClosePhotometer();
    std::unique_ptr<TPHOTOMETER> meter;
    // Item 1 is the optical meter; any other index opens the IL1700.
    if (CalPhotometerCombo->GetItemIndex() == 1) {
        meter = std::make_unique<TOPTICALMETER>();
    } else {
        auto il1700 = std::make_unique<TIL1700METER>();
        // The IL1700's own waits call back here: pumping events lets the Abort button be pushed
        // during them, and the meter's Abort follows Aborted().
        il1700->OnAbortCheck = [this](TIL1700METER* m) {
            QCoreApplication::processEvents();
            m->Abort = Aborted();
        };
        meter = std::move(il1700);
    }
    meter->Port = CalSerialPortCombo->GetItemIndex() == 0 ? ptCOM1 : ptCOM2;
    try {
        meter->Open();
        // A throw from Open or Rezero, no connection, or a silent optical meter all end in one
        // warning, the meter released and false.
        if (!meter->Connected()) throw EMeter(kPhotometerMissing);
        meter->Rezero();
        auto* optical = dynamic_cast<TOPTICALMETER*>(meter.get());
        if (optical && !optical->Answered()) throw EMeter(kPhotometerMissing);
    } catch (const std::exception&) {
        meter.reset();
        ShowMessageBox(QString(), kPhotometerMissing, kWarning);
        return false;
    }
    // meter_ is set only after every check passed, so the run code can use it without testing.
    meter_ = std::move(meter);
    return true;
}

void TVSGForm::ClosePhotometer() {
    if (meter_) meter_->Close();
    meter_.reset();
}

// A run stops on the Abort button or on a termination signal.
bool TVSGForm::Aborted() const { return abort_ || TerminationSignal() != 0; }

void TVSGForm::WaitCalibrationDelay() {
    // Waits the module's calibration delay, with a negative delay treated as 0, pumping events in
    // slices of at most 5 ms and returning early on abort.
    const int64_t until = TickCount() + std::max(module_.CalibrationDelay(), 0);
    while (TickCount() < until && !Aborted()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for the output to settle, reads the meter and shows its raw text. Text that does not parse
// reads as 0, as do infinities and NaN. It returns false when an abort comes before or during the
// reading.
bool TVSGForm::TakeReading(double& value) {
    WaitCalibrationDelay();
    if (Aborted()) return false;
    QString text;
    ReadMeter(*meter_, text);
    Calpanel->SetCaption(text);
    value = TextToFloatDef(text, 0);
    if (!std::isfinite(value)) value = 0;
    return !Aborted();
}

// ---- the run -----------------------------------------------------------------------------------------------------

void TVSGForm::SendPattern(int command, std::initializer_list<int32_t> words) {
    // Packs up to 14 words into a zeroed payload, so missing words go as 0 and extra words are
    // dropped; with no console nothing is sent.
    TIOCARD* io = module_.Console();
    if (!io) return;
    int32_t payload[14] = {};
    std::copy_n(words.begin(), std::min<size_t>(words.size(), 14), payload);
    io->LoadColourTable(command, payload);
}

void TVSGForm::SendBlackFixation() { SendPattern(kQvtFixationRaw, {255}); }

void TVSGForm::SendTestField() {
    // A still 100-pixel chequerboard with a square fixation of 40 units at
    // the centre, black.
    SendPattern(kQvtRun, {100, 100, 2, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 168});
    SendPattern(69, {0, 0, 0, 0, 254, 254, 254, 254, 254, 254, 0, 0, 0});
    SendBlackFixation();
}

void TVSGForm::RunCalibration(bool check) {
    // A push while a run is going, or with no console, does nothing.
    if (running_ || !module_.Console()) return;
    // A count that does not parse means 32 readings per colour.
    const int n = TextToIntDef(CalReadingsCombo->GetText(), 32);
    if (n < 2) {
        // Two readings at least: the levels divide by the count less one.
        ShowMessageBox(QString(), QStringLiteral("Readings Per Color must be 2 or more"), kWarning);
        return;
    }
    // A check first writes the page's values into the console's record.
    if (check) StoreCalibration();
    SendTestField();
    // An abort ends the run it was asked in, not the next one: the meter's
    // own waits read the flag from the start of its opening.
    abort_ = false;
    if (!OpenPhotometer()) return;
    if (ShowMessageBox(QString(),
                       QStringLiteral("Make sure Photometer head is positioned at the center of the black square in "
                                      "the center of the monitor and the photopic filter (IL1700 only) is fitted."),
                       kOkCancel) != 1) {
        ClosePhotometer();
        return;
    }
    running_ = true;
    EnableCalibrationButtons(false);
    CalProgressBar->setValue(0);
    PercentDonePanel->SetCaption(QStringLiteral("0%"));
    // Progress item 0 selects exponential level spacing in TQvtCalibration::Level.
    const bool exponential = CalprogressCombo->GetItemIndex() == 0;
    int on = 0;
    for (int c = 0; c < kGammaChannels; ++c) on += ChannelSwitch(c)->GetDown() ? 1 : 0;
    // Readings over all switched-on channels. For example, 32 readings with all 4 channels on
    // gives 128, so after the 64th reading the bar shows 50%.
    const int64_t total = static_cast<int64_t>(n) * on;
    int64_t count = 0;
    auto finish = [this]() {
        ClosePhotometer();
        running_ = false;
        EnableCalibrationButtons(true);
    };
    // A run that ends before its last reading (refused, aborted, the meter
    // failing) shows no progress: the bar is for a run that goes on.
    auto stop = [&](const QString& message) {
        ShowMessageBox(QString(), message, kWarning);
        ClosePhotometer();
        SendBlackFixation();
        CalProgressBar->setValue(0);
        PercentDonePanel->SetCaption(QStringLiteral("0%"));
        finish();
    };
    const QString aborted = QStringLiteral("Calibration/Luminance checking aborted");
    try {
        for (int c = 0; c < kGammaChannels; ++c) {
            if (!ChannelSwitch(c)->GetDown()) continue;
            TGammaChannel& ch = calibration_.channels[static_cast<size_t>(c)];
            // The channel as it was: a run that sees no light keeps it.
            const TGammaChannel before = ch;
            // Calibrating clears measured before any reading, so a channel stopped part way is
            // left unmeasured; a check never changes the flag.
            if (!check) ch.measured = false;
            // The dark reading taken after auto-zero, with the field at black, is the base that
            // every level's reading is measured against.
            meter_->AutoZero();
            double base = 0;
            if (!TakeReading(base)) return stop(aborted);
            // The channel's readings are collected between BeginChannel and FinishChannel, one
            // AddReading per level.
            calibration_.BeginChannel(c);
            for (int i = 0; i < n; ++i) {
                const int32_t level = TQvtCalibration::Level(i, n, exponential);
                // Only the measured channel's gun gets the level; the peak channel drives all
                // three.
                int32_t rgb[3] = {c == kGammaRed || c == kGammaPeak ? level : 0,
                                  c == kGammaGreen || c == kGammaPeak ? level : 0,
                                  c == kGammaBlue || c == kGammaPeak ? level : 0};
                // Levels as they are while calibrating, through the stored
                // gamma tables while checking.
                SendPattern(check ? kQvtFixationStep : kQvtFixationRaw,
                            {255, rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2], rgb[0],
                             rgb[1], rgb[2]});
                double reading = 0;
                if (!TakeReading(reading)) return stop(aborted);
                // The reading stored is the rise over the dark base; for example, a base of 0.4
                // and a reading of 12.4 store 12.
                calibration_.AddReading(c, level, reading - base);
                ++count;
                // Integer percent rounds down, so with 128 readings the 3rd shows 2%.
                const int percent = total > 0 ? static_cast<int>(count * 100 / total) : 100;
                CalProgressBar->setValue(percent);
                PercentDonePanel->SetCaption(QString::number(percent) + QLatin1Char('%'));
                // Pumping events here lets Abort be pushed between readings as well as during the
                // waits.
                QCoreApplication::processEvents();
                if (Aborted()) return stop(aborted);
            }
            // The field goes back to black before the next channel's dark reading.
            SendBlackFixation();
            const double peak = calibration_.FinishChannel(c);
            // With no rise, the channel is put back as it was before this run and the run stops.
            // Channels finished earlier in the run keep their new results.
            if (!calibration_.Rose(c)) {
                ch = before;
                PlotChannel(c);
                return stop(QStringLiteral("The photometer read no light from the monitor's %1 channel: the run is "
                                           "stopped and the channel's gamma table kept")
                                .arg(kChannelNames[c]));
            }
            // Only calibration makes the peak the channel's maximum: it shows it in the field,
            // builds the gamma table from it and sets it as the field's maximum attribute. A check
            // only plots what it read.
            if (!check) {
                TTouchEdit* field = MaximumField(c);
                field->SetText(FormatGeneral(peak, 6));
                calibration_.BuildGammaTable(c, peak);
                field->Attributes().SetReal(TATTRIBUTES::Maximum, peak);
            }
            PlotChannel(c);
            if (!check) ch.measured = true;
        }
    } catch (const EComPort& e) {
        // A meter that is gone, silent or garbling ends the run; what was
        // measured so far stays.
        return stop(e.Message());
    }
    // A run that reaches its end keeps the bar at 100%.
    finish();
}

// Only a positive value for a channel measured in this showing rebuilds its table, replots it and
// stores it at once. Any other edit waits for the next StoreCalibration.
void TVSGForm::MaximumEdited(int c) {
    const double value = TextToFloatDef(MaximumField(c)->GetText(), 0);
    if (!(value > 0) || !calibration_.channels[static_cast<size_t>(c)].measured) return;
    calibration_.BuildGammaTable(c, value);
    PlotChannel(c);
    StoreCalibration();
}

// ---- squares and the manual check --------------------------------------------------------------------------------

void TVSGForm::ShowTestSquare() {
    // The white test square. Showing it sets widthChecked_, after which StoreCalibration writes
    // the interline width field.
    SendPattern(kQvtFixation, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
    SendPattern(kQvtBackground, {255});
    SendPattern(kQvtRun, {5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 148});
    widthChecked_ = true;
}

// Fills the square with the chosen primary at full level for a CIE measurement; any other channel
// index gives black.
void TVSGForm::ShowCieSquare(int c) {
    const int32_t r = c == kGammaRed ? 255 : 0, g = c == kGammaGreen ? 255 : 0, b = c == kGammaBlue ? 255 : 0;
    SendPattern(kQvtFixation, {255, r, g, b, r, g, b, r, g, b, r, g, b});
    SendPattern(kQvtBackground, {255});
    SendPattern(kQvtRun, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 191});
}

// Stores the page first. It then loads the 256-entry colour table in 64 blocks of four, entry k
// carrying k in the chosen channel's gun or guns, and runs a check pattern whose size comes from
// the check-size field and whose level comes from the luminance field.
void TVSGForm::ManualCheck() {
    StoreCalibration();
    const double width = TextToFloatDef(CalWidthEdit->GetText(), kDefaultWidth);
    const double size = TextToFloatDef(ManSizeCombo->GetText(), 1);
    // The check size in degrees is turned into pixels at the fixed viewing distance and then into
    // the generator's size code.
    const int32_t q = QvtSizeCode(VisualAngleToPixels(width, kManualViewDistance, size));
    int c = kGammaPeak;
    if (CalRRadio->GetDown()) c = kGammaRed;
    else if (CalGRadio->GetDown()) c = kGammaGreen;
    else if (CalBRadio->GetDown()) c = kGammaBlue;
    for (int32_t block = 0; block < 64; ++block) {
        // The first word is the first table index of the block; for example, block 2 loads entries
        // 8 to 11.
        int32_t payload[13] = {4 * block};
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t k = 4 * block + j;
            payload[1 + 3 * j] = c == kGammaRed || c == kGammaPeak ? k : 0;
            payload[2 + 3 * j] = c == kGammaGreen || c == kGammaPeak ? k : 0;
            payload[3 + 3 * j] = c == kGammaBlue || c == kGammaPeak ? k : 0;
        }
        module_.Console()->LoadColourTable(kQvtColourTable, payload);
    }
    const double luminance = TextToFloatDef(ManLumEdit->GetText(), 0);
    const double maximum = calibration_.channels[static_cast<size_t>(c)].maximum;
    // With DAC Level down the luminance is taken as a level. Otherwise it is scaled so the
    // channel's maximum maps to 254: 40 cd/m² against a maximum of 80 gives 127, and no maximum
    // gives 0.
    double level = ManDACRadio->GetDown() ? luminance : (maximum > 0 ? luminance * 254 / maximum : 0);
    // NaN or infinity becomes 0, and the level is kept within 0..255.
    level = std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 255.0);
    // Halves round to even, so 126.5 sends 126 and 127.5 sends 128.
    const int32_t d = static_cast<int32_t>(RoundHalfEven(level));
    SendPattern(kQvtRun, {q, q, d, 0, 0, d, 0, 0, d, d, 0, 0, 0, 0});
}

// ---- storing ------------------------------------------------------------------------------------------------------

void TVSGForm::StoreCalibration() {
    namespace CO = CalibrationOffset;
    // Starts from the console's current record and overwrites only what this page owns, so the
    // record's other values are kept.
    TIOCARD* io = module_.Console();
    if (!io) return;
    TCalibrationRecord r;
    io->GetCalibration(0, r);
    const std::array<TTouchEdit*, 3> x = {CalRCIExEdit, CalGCIExEdit, CalBCIExEdit};
    const std::array<TTouchEdit*, 3> y = {CalRCIEyEdit, CalGCIEyEdit, CalBCieYEdit};
    // Chromaticities used when a CIE field does not parse; a maximum that does not parse is stored
    // as 0.
    const double defaultX[3] = {0.64, 0.29, 0.15}, defaultY[3] = {0.35, 0.6, 0.06};
    for (int c = 0; c < 3; ++c) {
        r.SetMatrix(CO::MatrixB, CO::MatrixX, c, TextToFloatDef(x[static_cast<size_t>(c)]->GetText(), defaultX[c]));
        r.SetMatrix(CO::MatrixB, CO::MatrixY, c, TextToFloatDef(y[static_cast<size_t>(c)]->GetText(), defaultY[c]));
    }
    for (int c = 0; c < kGammaChannels; ++c)
        r.SetMatrix(CO::MatrixB, CO::MatrixPhotopic, c, TextToFloatDef(MaximumField(c)->GetText(), 0));
    // The width is written only after the test square was shown in this showing.
    if (widthChecked_) r.SetInt(CO::CalibrationWidth, TextToIntDef(CalWidthEdit->GetText(), kDefaultWidth));
    // Date and gamma words are written only when some channel was measured in this showing. The
    // 256 words go at every fourth offset from Gamma.
    if (calibration_.AnyMeasured()) {
        r.SetReal(CO::Date, NowDateTime());
        for (int i = 0; i < 256; ++i) r.SetWord(CO::Gamma + 4 * i, calibration_.GammaWord(i));
    }
    io->StoreCalibration(0, r);
}

// Writes the table file QVT<serial>.DAT first, then stores the page and rereads the record, so the
// calibration file holds exactly what the console stored. An ETAMRIXERROR at any step shows a
// warning and skips the remaining steps.
void TVSGForm::SaveCalibration() {
    TIOCARD* io = module_.Console();
    if (!io) return;
    const QString serial = QString::number(io->GetStimulatorSerial(0));
    const QDir folder(ProgramFolder());
    try {
        const double now = NowDateTime();
        TQvtTableFacts facts;
        facts.serial = serial;
        facts.model = QString::number(io->GetDeviceCode(0));
        // The stamp is the short date and the time of the same moment.
        facts.date = FormatShortDate(DateOf(now)) + QLatin1Char(' ') + TimeToText(now);
        facts.width = CalWidthEdit->GetText();
        facts.cieX = {CalRCIExEdit->GetText(), CalGCIExEdit->GetText(), CalBCIExEdit->GetText()};
        facts.cieY = {CalRCIEyEdit->GetText(), CalGCIEyEdit->GetText(), CalBCieYEdit->GetText()};
        for (int c = 0; c < kGammaChannels; ++c) facts.luminance[static_cast<size_t>(c)] = MaximumField(c)->GetText();
        WriteQvtTableFile(folder.filePath(QStringLiteral("QVT") + serial + QStringLiteral(".DAT")), facts, calibration_);
        StoreCalibration();
        TCalibrationRecord record;
        io->GetCalibration(0, record);
        io->WriteCalibrationFile(record, folder.filePath(CalibrationFileName(QStringLiteral("QVT"), serial)));
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    }
}
