// The calibration screen: its pages, choosing the head, the handlers of its
// tabs and fields, and saving.
#include "stimulators/calibration/il1700_form.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_file.h"
#include "hardware/calibration_store.h"
#include "hardware/com_port_error.h"
#include "hardware/io_card.h"
#include "stimulators/calibration/entry_form.h"
#include "touchkit/form_layout.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QValueAxis>

namespace {

// The form built most recently and not yet destroyed. Current() exposes it so that a second
// calibration screen can be refused while one is open.
TIL1700Form* gCurrent = nullptr;

constexpr int kWarning = 48;
constexpr int kYesNoCancel = 0x23;
const QString kNotDetected = QStringLiteral("Stimulator not detected. Plug it in and try again");

// Builds the items string of a whole-number field, taking the width from the digits of max:
// IntItems("20", 10, 99) gives "20|IMN:0:2:0:10:99:1".
QString IntItems(const QString& value, int min, int max) {
    return QStringLiteral("%1|IMN:0:%2:0:%3:%4:1").arg(value).arg(QString::number(max).size()).arg(min).arg(max);
}
// Builds the items string of a real-number field: RealItems("0", 0, 1, 0.001) gives
// "0|FMN:0:10:0:0:1:0.001".
QString RealItems(const QString& value, double min, double max, double step) {
    return QStringLiteral("%1|FMN:0:10:0:%2:%3:%4").arg(value).arg(min).arg(max).arg(step);
}

// A captioned field that accepts typing, named for lookup and given its items string.
TTouchEdit* Typed(QWidget* parent, const QString& caption, int x, int y, int w, const QString& items,
                  const char* name) {
    TTouchEdit* f = AddCaptionedField(parent, caption, x, y, w);
    f->setObjectName(QString::fromLatin1(name));
    f->SetReadOnly(false);
    f->SetItemsString(items);
    return f;
}

// A lowered panel, 30 pixels high, that shows a value the user cannot type into.
TTouchPanel* Shown(QWidget* parent, int x, int y, int w, const QString& name) {
    auto* p = new TTouchPanel(parent);
    p->setObjectName(name);
    p->setGeometry(x, y, w, 30);
    p->SetBevelOuter(TTouchPanel::bvLowered);
    return p;
}

// A small on/off switch with its caption above.
TTouchRadio* Switch(QWidget* parent, const QString& caption, int x, int y, const char* name, int captionWidth = 60) {
    AddCaption(parent, caption, x, y, captionWidth);
    auto* r = new TTouchRadio(parent);
    r->setObjectName(QString::fromLatin1(name));
    r->setGeometry(x, y + kCaptionHeight, 44, 28);
    return r;
}

TTouchBtn* Button(QWidget* parent, const QString& caption, const QRect& where, const char* name) {
    auto* b = new TTouchBtn(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(where);
    return b;
}

// A value axis added to the chart and labelled with %g, so both small and large values stay short.
QValueAxis* Axis(QChart* chart, const QString& title, Qt::Alignment where) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(axis, where);
    return axis;
}

template <typename S>
S* AddSeries(QChart* chart, const QString& name, const QColor& colour) {
    auto* s = new S;
    s->setName(name);
    s->setColor(colour);
    chart->addSeries(s);
    // The series joins every axis the chart has at this moment. The axes must therefore be added
    // before the series; a series added earlier would stay unattached.
    for (QAbstractAxis* axis : chart->axes()) s->attachAxis(axis);
    return s;
}

QChart* NewChart() {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Graph Of Results"));
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

}  // namespace

TIL1700Form* TIL1700Form::Current() { return gCurrent; }

// gCurrent is set first so that Current() already sees the form while it is being built. The pages
// are built before BuildTestGroups, which puts their fields into EditGroup. The tab signals are
// connected last, so the currentChanged that adding a first tab can emit reaches no handler while
// fields are still missing.
TIL1700Form::TIL1700Form(QWidget* owner) : TTouchDialog(owner), data_(std::make_unique<TGLINTROVER>()) {
    gCurrent = this;
    setObjectName(QStringLiteral("IL1700Form"));
    setWindowTitle(QStringLiteral("Ganzfeld Calibration"));
    setFixedSize(622, 556);

    MainTabControl = new QTabBar(this);
    MainTabControl->setObjectName(QStringLiteral("MainTabControl"));
    MainTabControl->setGeometry(0, 0, 622, 34);
    for (const char* t : {"Information", "Bri LED", "Dim LED", "Low LED", "Bri XEN", "Dim XEN"})
        MainTabControl->addTab(QString::fromLatin1(t));
    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    Notebook->setGeometry(0, 36, 622, 380);
    // Three pages serve six tabs: Information, the page shared by the three LED tabs, and the page
    // shared by the two xenon tabs (see MainTabControlChange).
    for (int i = 0; i < 3; ++i) Notebook->addWidget(new QWidget);
    BuildInformationPage(Notebook->widget(0));
    BuildLedPage(Notebook->widget(1));
    BuildXenonPage(Notebook->widget(2));
    BuildTestGroups();

    console_ = std::make_unique<TIOCARD>();
    connect(MainTabControl, &QTabBar::currentChanged, this, &TIL1700Form::MainTabControlChange);
    connect(ResultsTabControl, &QTabBar::currentChanged, this, &TIL1700Form::ResultsTabControlChange);
    connect(XenonTabControl, &QTabBar::currentChanged, this, &TIL1700Form::XenonTabControlChange);
    connect(XenonPageControl, &QTabWidget::currentChanged, this, &TIL1700Form::XenonPageControlChange);
}

// Clears gCurrent only while it still names this form, so a form built later keeps its
// registration.
TIL1700Form::~TIL1700Form() {
    if (gCurrent == this) gCurrent = nullptr;
}

// ---- pages -----------------------------------------------------------------------------------------------------

void TIL1700Form::BuildInformationPage(QWidget* page) {
    // The Information page holds serial and model (shown but not typed), the meter's port, the
    // head chooser and two whole-number settings.
    auto* group = new QGroupBox(QStringLiteral("Ganzfeld"), page);
    group->setGeometry(8, 8, 420, 230);
    SerialEdit = Typed(group, QStringLiteral("Serial No."), 10, 24, 120, IntItems(QStringLiteral("0"), 0, 999), "SerialEdit");
    ModelEdit = Typed(group, QStringLiteral("Model No."), 140, 24, 120, IntItems(QStringLiteral("0"), 0, 999), "ModelEdit");
    // Serial and model come from the head through CheckStimulator, not from typing.
    for (TTouchEdit* f : {SerialEdit, ModelEdit}) f->DisableEdit = true;
    SerialPortCombo = AddCaptionedField(group, QStringLiteral("IL1700 Serial Port"), 10, 92, 120);
    SerialPortCombo->setObjectName(QStringLiteral("SerialPortCombo"));
    SerialPortCombo->SetItemsString(QStringLiteral("COM 1|COM 2|SRN:1:30:0:0:0:0"));
    StimulatorCombo = AddCaptionedField(group, QStringLiteral("Stimulator"), 140, 92, 160);
    StimulatorCombo->setObjectName(QStringLiteral("StimulatorCombo"));
    StimulatorCombo->SetItemsString(QStringLiteral("Stimulator 1|Stimulator 2|SRN:0:30:0:0:0:0"));
    // The chosen item index is the head number, which StimulatorComboChange compares with head_.
    StimulatorCombo->OnChange = [this](QObject*) { StimulatorComboChange(); };
    TemperatureEdit = Typed(group, QStringLiteral("Temperature"), 10, 160, 120, IntItems(QStringLiteral("20"), 10, 99), "TemperatureEdit");
    PowerLimitEdit = Typed(group, QStringLiteral("Power Limit"), 140, 160, 120, IntItems(QStringLiteral("10"), 0, 100), "PowerLimitEdit");
}

// The LED page is a tab bar for Photopic, Scotopic, CIE Color and Parameters over a stack of three
// pages. Both vision tabs share the results page at index 0; the other two tabs use pages 1 and 2.
void TIL1700Form::BuildLedPage(QWidget* page) {
    ResultsTabControl = new QTabBar(page);
    ResultsTabControl->setObjectName(QStringLiteral("ResultsTabControl"));
    ResultsTabControl->setGeometry(0, 0, 622, 32);
    for (const char* t : {"Photopic", "Scotopic", "CIE Color", "Parameters"}) ResultsTabControl->addTab(QString::fromLatin1(t));
    LedNotebook = new QStackedWidget(page);
    LedNotebook->setObjectName(QStringLiteral("LedNotebook"));
    LedNotebook->setGeometry(0, 34, 622, 346);

    // Results: the table, the values and the graph.
    ResultsPageControl = new QTabWidget;
    ResultsPageControl->setObjectName(QStringLiteral("ResultsPageControl"));
    LedNotebook->addWidget(ResultsPageControl);
    TableGrid = new TTouchStringGrid;
    TableGrid->setObjectName(QStringLiteral("TableGrid"));
    TableGrid->setColumnCount(6);
    TableGrid->horizontalHeader()->hide();
    TableGrid->verticalHeader()->hide();
    // Clocks and the kind narrow, the four colours' values (up to fifteen
    // digits) wide.
    for (int c = 0; c < 6; ++c) TableGrid->setColumnWidth(c, c < 2 ? 58 : 122);
    TableGrid->setWordWrap(false);
    ResultsPageControl->addTab(TableGrid, QStringLiteral("Table"));

    auto* results = new QWidget;
    ResultsPageControl->addTab(results, QStringLiteral("Results"));
    AddCaption(results, QStringLiteral("Flash cd.s/m\u00B2"), 70, 4, 110);
    AddCaption(results, QStringLiteral("Flash cd/m\u00B2"), 186, 4, 110);
    AddCaption(results, QStringLiteral("Counts"), 302, 4, 110);
    // One row per colour, 46 pixels apart: the flash energy is shown, while luminance and counts
    // can be edited.
    for (int i = 0; i < 4; ++i) {
        const int y = 24 + 46 * i;
        AddCaption(results, ColourName(i), 8, y + 10, 60);
        FlashEnergyPanel[i] = Shown(results, 70, y + 4, 110, QStringLiteral("FlashEnergyPanel%1").arg(i));
        FlashLumEdit[i] = new TTouchEdit(results);
        FlashLumEdit[i]->setObjectName(QStringLiteral("FlashLumEdit%1").arg(i));
        FlashLumEdit[i]->setGeometry(186, y, 110, 40);
        FlashLumEdit[i]->SetReadOnly(false);
        FlashLumEdit[i]->SetItemsString(RealItems(QStringLiteral("0"), 0, 999999, 0.001));
        CountsEdit[i] = new TTouchEdit(results);
        CountsEdit[i]->setObjectName(QStringLiteral("CountsEdit%1").arg(i));
        CountsEdit[i]->setGeometry(302, y, 110, 40);
        CountsEdit[i]->SetReadOnly(false);
        CountsEdit[i]->SetItemsString(IntItems(QStringLiteral("0"), 0, 999999999));
    }
    for (int g = 0; g < 2; ++g) {
        auto* group = new QGroupBox(g == 0 ? QStringLiteral("White") : QStringLiteral("Blue"), results);
        group->setGeometry(424, 4 + 140 * g, 184, 134);
        for (int k = 0; k < 2; ++k) {
            // Bright first, then dim: white 0 and 2, blue 1 and 3.
            const int index = 2 * k + g;
            DarkEdit[index] = Typed(group, k == 0 ? QStringLiteral("DA-B cd/m\u00B2") : QStringLiteral("DA-D cd/m\u00B2"), 8,
                                    18 + 58 * k, 168, RealItems(QStringLiteral("0"), 0, 999999, 0.001),
                                    k == 0 ? "DarkBrightEdit" : "DarkDimEdit");
            // The name given to Typed is replaced by one that carries the index, so the two bright
            // and the two dim fields stay distinct.
            DarkEdit[index]->setObjectName(QStringLiteral("DarkEdit%1").arg(index));
        }
    }

    auto* chart = NewChart();
    QValueAxis* x = Axis(chart, QStringLiteral("Clocks"), Qt::AlignBottom);
    QValueAxis* y = Axis(chart, QStringLiteral("cd.s/m\u00B2"), Qt::AlignLeft);
    // The x axis spans the full drive; the y axis starts at 0..1.
    x->setRange(0, kFullDrive);
    y->setRange(0, 1);
    FlashPoints = AddSeries<QScatterSeries>(chart, QStringLiteral("Flash"), Qt::red);
    BackPoints = AddSeries<QScatterSeries>(chart, QStringLiteral("Back"), Qt::green);
    CountPoints = AddSeries<QScatterSeries>(chart, QStringLiteral("Count"), Qt::blue);
    // The three point series get equal markers, and the background points are set apart by their
    // square shape.
    for (QScatterSeries* s : {FlashPoints, BackPoints, CountPoints}) s->setMarkerSize(8);
    BackPoints->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    ResultGraph = new QChartView(chart);
    ResultGraph->setObjectName(QStringLiteral("ResultGraph"));
    ResultGraph->setRenderHint(QPainter::Antialiasing);
    ResultsPageControl->addTab(ResultGraph, QStringLiteral("Graph"));

    // CIE page.
    auto* cie = new QWidget;
    LedNotebook->addWidget(cie);
    AddCaption(cie, QStringLiteral("CIE x"), 90, 8, 120);
    AddCaption(cie, QStringLiteral("CIE y"), 220, 8, 120);
    for (int i = 0; i < 4; ++i) {
        const int y = 28 + 48 * i;
        AddCaption(cie, ColourName(i), 8, y + 10, 70);
        CieXEdit[i] = new TTouchEdit(cie);
        CieYEdit[i] = new TTouchEdit(cie);
        CieXEdit[i]->setObjectName(QStringLiteral("CieXEdit%1").arg(i));
        CieYEdit[i]->setObjectName(QStringLiteral("CieYEdit%1").arg(i));
        CieXEdit[i]->setGeometry(90, y, 120, 40);
        CieYEdit[i]->setGeometry(220, y, 120, 40);
        for (TTouchEdit* f : {CieXEdit[i], CieYEdit[i]}) {
            f->SetReadOnly(false);
            f->SetItemsString(RealItems(QStringLiteral("0"), 0, 1, 0.001));
        }
    }

    // Parameter page.
    auto* parameters = new QWidget;
    LedNotebook->addWidget(parameters);
    auto* background = new QGroupBox(QStringLiteral("LED Background"), parameters);
    background->setGeometry(4, 0, 200, 82);
    BackMaxClocksEdit = Typed(background, QStringLiteral("Max Clocks"), 8, 18, 90, IntItems(QStringLiteral("64000"), 0, 64000), "BackMaxClocksEdit");
    BackStepsEdit = Typed(background, QStringLiteral("Steps"), 104, 18, 88, IntItems(QStringLiteral("10"), 1, 1000), "BackStepsEdit");
    auto* flash = new QGroupBox(QStringLiteral("LED Flash"), parameters);
    flash->setGeometry(210, 0, 300, 82);
    TotalFlashesEdit = Typed(flash, QStringLiteral("Total Flashes"), 8, 18, 90, IntItems(QStringLiteral("10"), 1, 999), "TotalFlashesEdit");
    FrequencyEdit = Typed(flash, QStringLiteral("Frequency Hz"), 104, 18, 90, IntItems(QStringLiteral("10"), 1, 500), "FrequencyEdit");
    FlashStepsEdit = Typed(flash, QStringLiteral("Steps"), 200, 18, 90, IntItems(QStringLiteral("10"), 1, 1000), "FlashStepsEdit");
    auto* display = new QGroupBox(QStringLiteral("Display Results"), parameters);
    display->setGeometry(4, 84, 610, 72);
    static const char* const displayNames[] = {"Red", "Green", "Blue", "Amber", "Flash", "Background", "Fit"};
    for (int i = 0; i < 7; ++i) {
        // All seven switches are created under one name and then renamed with their index on the
        // next line.
        DisplayRadio[i] = Switch(display, QString::fromLatin1(displayNames[i]), 8 + 86 * i, 18, "DisplayRadio", 80);
        DisplayRadio[i]->setObjectName(QStringLiteral("DisplayRadio%1").arg(i));
        // The fields are read into the range before it is redrawn, so values typed but not yet
        // stored survive the redraw.
        DisplayRadio[i]->OnPush = [this](QObject*) {
            ReadParameters(CurrentRange());
            Guarded([this] { ShowRange(CurrentRange()); });
        };
    }
    for (int m = 0; m < 2; ++m) {
        auto* group = new QGroupBox(m == 0 ? QStringLiteral("Photopic Scaling Factor") : QStringLiteral("Scotopic Scaling Factor"),
                                    parameters);
        group->setGeometry(4, 158 + 82 * m, 610, 80);
        for (int i = 0; i < 4; ++i) {
            TTouchEdit* f = Typed(group, ColourName(i), 8 + 150 * i, 16, 140, RealItems(QStringLiteral("1"), 1, 9999, 0.001),
                                  "ScaleEdit");
            f->setObjectName(QStringLiteral("%1ScaleEdit%2").arg(m == 0 ? QStringLiteral("Photopic") : QStringLiteral("Scotopic")).arg(i));
            f->OnChange = [this](QObject*) { LEDScalingChange(); };
            (m == 0 ? PhotopicScaleEdit : ScotopicScaleEdit)[i] = f;
        }
    }
    // Step-plan fields go through LEDComboChange, which clears the range's readings only when the
    // plan really changes.
    for (TTouchEdit* f : {BackMaxClocksEdit, BackStepsEdit, TotalFlashesEdit, FrequencyEdit, FlashStepsEdit})
        f->OnChange = [this, f](QObject*) { LEDComboChange(f); };
    // The hand-entered results, dark values and CIE values of all four colours go through
    // OnResultChange.
    for (int i = 0; i < 4; ++i)
        for (TTouchEdit* f : {FlashLumEdit[i], CountsEdit[i], DarkEdit[i], CieXEdit[i], CieYEdit[i]})
            f->OnChange = [this](QObject*) { OnResultChange(); };
}

void TIL1700Form::BuildXenonPage(QWidget* page) {
    XenonTabControl = new QTabBar(page);
    XenonTabControl->setObjectName(QStringLiteral("XenonTabControl"));
    XenonTabControl->setGeometry(0, 0, 622, 32);
    for (const char* t : {"Photopic", "Scotopic", "Parameters"}) XenonTabControl->addTab(QString::fromLatin1(t));
    XenonNotebook = new QStackedWidget(page);
    XenonNotebook->setObjectName(QStringLiteral("XenonNotebook"));
    XenonNotebook->setGeometry(0, 34, 622, 346);

    XenonPageControl = new QTabWidget;
    XenonPageControl->setObjectName(QStringLiteral("XenonPageControl"));
    XenonNotebook->addWidget(XenonPageControl);
    auto* results = new QWidget;
    XenonPageControl->addTab(results, QStringLiteral("Results"));
    static const char* const groups[] = {"LO Cap", "HI Cap", "Time"};
    static const char* const rows[] = {"Min cd.s/m\u00B2", "Max cd.s/m\u00B2", "Term 1", "Term 2", "Term 3", "Term 4", "Term 5"};
    for (int s = 0; s < 3; ++s) {
        auto* group = new QGroupBox(QString::fromLatin1(groups[s]), results);
        group->setGeometry(4 + 204 * s, 2, 200, 304);
        for (int r = 0; r < 7; ++r) {
            AddCaption(group, QString::fromUtf8(rows[r]), 8, 26 + 40 * r, 84);
            XenonResultPanel[s][r] = Shown(group, 92, 20 + 40 * r, 100, QStringLiteral("XenonResultPanel%1%2").arg(s).arg(r));
        }
    }
    XenonGrid = new TTouchStringGrid;
    XenonGrid->setObjectName(QStringLiteral("XenonGrid"));
    XenonGrid->setColumnCount(4);
    XenonGrid->horizontalHeader()->hide();
    XenonGrid->verticalHeader()->hide();
    XenonPageControl->addTab(XenonGrid, QStringLiteral("Table"));

    auto* chart = NewChart();
    QValueAxis* x = Axis(chart, QStringLiteral("Count"), Qt::AlignBottom);
    QValueAxis* y = Axis(chart, QStringLiteral("cd.s/m\u00B2"), Qt::AlignLeft);
    x->setRange(0, kFullDrive);
    y->setRange(0, 1);
    // Index s uses the same colour for its point series and its fit line.
    const QColor colours[3] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};
    static const char* const points[] = {"Lo Cap", "Hi Cap", "Time"};
    static const char* const fits[] = {"Lo Fit", "Hi Fit", "Time Fit"};
    for (int s = 0; s < 3; ++s) {
        XenonPoints[s] = AddSeries<QScatterSeries>(chart, QString::fromLatin1(points[s]), colours[s]);
        XenonPoints[s]->setMarkerSize(8);
    }
    for (int s = 0; s < 3; ++s) XenonFitLines[s] = AddSeries<QLineSeries>(chart, QString::fromLatin1(fits[s]), colours[s]);
    Xenongraph = new TXenonChartView(chart);
    Xenongraph->setObjectName(QStringLiteral("Xenongraph"));
    // The range markers are added last, after both axes exist. A marker dropped on the graph
    // reaches XenonMarkerDropped with its number.
    Xenongraph->rangeSeries = AddSeries<QScatterSeries>(chart, QStringLiteral("Range"), Qt::black);
    Xenongraph->rangeSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Xenongraph->rangeSeries->setMarkerSize(11);
    Xenongraph->OnMarkerDropped = [this](int marker) { XenonMarkerDropped(marker); };
    XenonPageControl->addTab(Xenongraph, QStringLiteral("Graph"));

    auto* parameters = new QWidget;
    XenonNotebook->addWidget(parameters);
    auto* display = new QGroupBox(QStringLiteral("Display Results"), parameters);
    display->setGeometry(4, 0, 610, 80);
    // Shown in the order Hi Cap, Lo Cap, Time, Fit.
    XenonDisplayRadio[1] = Switch(display, QStringLiteral("Hi Cap"), 8, 18, "XenonHiRadio");
    // The array index follows the groups above (0 Lo Cap, 1 Hi Cap, 2 Time, 3 Fit), not the order
    // on screen.
    XenonDisplayRadio[0] = Switch(display, QStringLiteral("Lo Cap"), 88, 18, "XenonLoRadio");
    XenonDisplayRadio[2] = Switch(display, QStringLiteral("Time"), 168, 18, "XenonTimeRadio");
    XenonDisplayRadio[3] = Switch(display, QStringLiteral("Fit"), 248, 18, "XenonFitRadio");
    for (TTouchRadio* r : XenonDisplayRadio)
        r->OnPush = [this](QObject*) {
            ReadParameters(CurrentRange());
            Guarded([this] { ShowRange(CurrentRange()); });
        };
    // The fit degree runs from 2 to 8, with a default of 3.
    PolynomialEdit = Typed(display, QStringLiteral("Polynomial"), 340, 14, 100, IntItems(QStringLiteral("3"), 2, 8), "PolynomialEdit");
    // Here the reading also runs inside Guarded, so a bad value is reported and the redraw is
    // skipped.
    PolynomialEdit->OnChange = [this](QObject*) {
        Guarded([this] {
            ReadParameters(CurrentRange());
            ShowRange(CurrentRange());
        });
    };
    auto* flashes = new QGroupBox(QStringLiteral("Xenon Flash Parameters"), parameters);
    flashes->setGeometry(4, 84, 610, 200);
    MinFlashesEdit = Typed(flashes, QStringLiteral("Min Flashes"), 8, 18, 110, IntItems(QStringLiteral("3"), 1, 999), "MinFlashesEdit");
    MaxFlashesEdit = Typed(flashes, QStringLiteral("Max Flashes"), 128, 18, 110, IntItems(QStringLiteral("3"), 1, 999), "MaxFlashesEdit");
    XenonFrequencyEdit = Typed(flashes, QStringLiteral("Frequency Hz"), 248, 18, 110, IntItems(QStringLiteral("1"), 1, 50), "XenonFrequencyEdit");
    XenonMaxClocksEdit = Typed(flashes, QStringLiteral("Max Clocks"), 368, 18, 110, IntItems(QStringLiteral("64000"), 0, 64000), "XenonMaxClocksEdit");
    XenonStepsEdit = Typed(flashes, QStringLiteral("Steps"), 488, 18, 110, IntItems(QStringLiteral("16"), 1, 1000), "XenonStepsEdit");
    FlashExpEdit = Typed(flashes, QStringLiteral("Exp. Const."), 8, 84, 110, RealItems(QStringLiteral("4"), 0, 10, 0.1), "FlashExpEdit");
    ClockExpEdit = Typed(flashes, QStringLiteral("Exp. Const."), 128, 84, 110, RealItems(QStringLiteral("4"), 0, 10, 0.1), "ClockExpEdit");
    PhotopicXenonScaleEdit = Typed(flashes, QStringLiteral("Photopic Scale"), 248, 84, 110, RealItems(QStringLiteral("1"), 1, 9999, 0.001), "PhotopicXenonScaleEdit");
    ScotopicXenonScaleEdit = Typed(flashes, QStringLiteral("Scotopic Scale"), 368, 84, 110, RealItems(QStringLiteral("1"), 1, 9999, 0.001), "ScotopicXenonScaleEdit");
    // Both xenon scale fields share the LED scaling handler, which acts on whichever range is
    // current.
    for (TTouchEdit* f : {PhotopicXenonScaleEdit, ScotopicXenonScaleEdit}) f->OnChange = [this](QObject*) { LEDScalingChange(); };
}

void TIL1700Form::BuildTestGroups() {
    LedTestGroup = new QGroupBox(QStringLiteral("LED Test"), this);
    LedTestGroup->setObjectName(QStringLiteral("LedTestGroup"));
    LedTestGroup->setGeometry(4, 420, 238, 132);
    RunPhotopicButton = Button(LedTestGroup, QStringLiteral("Phot."), QRect(8, 20, 56, 50), "RunPhotopicButton");
    RunScotopicButton = Button(LedTestGroup, QStringLiteral("Scot."), QRect(8, 76, 56, 50), "RunScotopicButton");
    BrightRadio = Switch(LedTestGroup, QStringLiteral("Bri"), 72, 18, "BrightRadio", 44);
    DimRadio = Switch(LedTestGroup, QStringLiteral("Dim"), 126, 18, "DimRadio", 44);
    LowRadio = Switch(LedTestGroup, QStringLiteral("Low"), 180, 18, "LowRadio", 44);
    LEDTestRadio = Switch(LedTestGroup, QStringLiteral("Full"), 72, 74, "LEDTestRadio", 44);
    LEDBarrelOffRadio = Switch(LedTestGroup, QStringLiteral("Barrel Off"), 126, 74, "LEDBarrelOffRadio", 100);
    // All three LED ranges start chosen.
    for (TTouchRadio* r : {BrightRadio, DimRadio, LowRadio}) r->SetDown(true);

    XenonTestGroup = new QGroupBox(QStringLiteral("Xenon Test"), this);
    XenonTestGroup->setObjectName(QStringLiteral("XenonTestGroup"));
    XenonTestGroup->setGeometry(246, 420, 184, 132);
    RunXenonPhotopicButton = Button(XenonTestGroup, QStringLiteral("Phot."), QRect(8, 20, 56, 50), "RunXenonPhotopicButton");
    RunXenonScotopicButton = Button(XenonTestGroup, QStringLiteral("Scot."), QRect(8, 76, 56, 50), "RunXenonScotopicButton");
    XenonBrightRadio = Switch(XenonTestGroup, QStringLiteral("Bri"), 72, 18, "XenonBrightRadio", 44);
    XenonDimRadio = Switch(XenonTestGroup, QStringLiteral("Dim"), 126, 18, "XenonDimRadio", 44);
    XenonBarrelOffRadio = Switch(XenonTestGroup, QStringLiteral("Barrel Off"), 72, 74, "XenonBarrelOffRadio", 100);

    // At least one LED range stays chosen; the xenon and barrel switches
    // share the handlers of the LED ones.
    const std::pair<TTouchRadio*, TTouchRadio*> owners[] = {
        {BrightRadio, BrightRadio},      {DimRadio, DimRadio},           {LowRadio, LowRadio},
        {XenonBrightRadio, BrightRadio}, {XenonDimRadio, DimRadio},      {LEDBarrelOffRadio, BrightRadio},
        {XenonBarrelOffRadio, BrightRadio}};
    // Pushing a switch calls RangeRadioPush with its LED partner. For example, with Bri, Dim and
    // Low all off, pushing XenonDimRadio presses DimRadio back down and leaves the xenon switch as
    // it is.
    for (const auto& [radio, led] : owners) {
        // Copied to a plain variable because a C++17 lambda cannot capture a structured binding.
        TTouchRadio* named = led;
        radio->OnPush = [this, named](QObject*) { RangeRadioPush(named); };
    }
    // 0 is photopic and 1 is scotopic; the flag chooses the LED or the xenon run.
    RunPhotopicButton->OnPush = [this](QObject*) { RunTestPush(0, false); };
    RunScotopicButton->OnPush = [this](QObject*) { RunTestPush(1, false); };
    RunXenonPhotopicButton->OnPush = [this](QObject*) { RunTestPush(0, true); };
    RunXenonScotopicButton->OnPush = [this](QObject*) { RunTestPush(1, true); };

    auto* status = new QGroupBox(this);
    status->setObjectName(QStringLiteral("StatusPanel"));
    status->setGeometry(434, 420, 184, 94);
    QFont small = font();
    small.setPointSize(7);
    static const char* const columns[] = {"Photopic", "Scotopic", "XPhotopic", "XScotopic"};
    // Boxes are numbered column by column: 0-2 Photopic Bri, Dim, Low; 3-5 Scotopic; 6-7 XPhotopic
    // Bri, Dim; 8-9 XScotopic. That makes ten in all.
    int box = 0;
    // Each column as wide as its heading needs, so the headings stand apart.
    const QFontMetrics metrics(small);
    int x = 2;
    for (int c = 0; c < 4; ++c) {
        const QString heading = QString::fromLatin1(columns[c]);
        // Each column is at least 38 pixels wide, and a heading 50 pixels wide gets 54.
        const int width = std::max(metrics.horizontalAdvance(heading) + 4, 38);
        QLabel* caption = AddCaption(status, heading, x, 2, width);
        caption->setFont(small);
        for (int r = 0; r < (c < 2 ? 3 : 2); ++r) {
            static const char* const rowNames[] = {"Bri", "Dim", "Low"};
            auto* check = new QCheckBox(QString::fromLatin1(rowNames[r]), status);
            check->setObjectName(QStringLiteral("StatusBox%1").arg(box));
            check->setFont(small);
            check->setGeometry(x, 20 + 24 * r, width, 22);
            // Display only: clicks pass through and focus never lands, so only code changes the
            // boxes.
            check->setAttribute(Qt::WA_TransparentForMouseEvents);
            check->setFocusPolicy(Qt::NoFocus);
            StatusBox[box++] = check;
        }
        x += width;
    }
    CloseButton = Button(this, QStringLiteral("Close"), QRect(434, 518, 184, 34), "CloseButton");
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };

    // What "Operator Mode" locks.
    for (QWidget* w : std::initializer_list<QWidget*>{PowerLimitEdit, TotalFlashesEdit, FrequencyEdit, FlashStepsEdit,
                                                      BackMaxClocksEdit, BackStepsEdit, SerialEdit, ModelEdit,
                                                      MinFlashesEdit, MaxFlashesEdit, XenonFrequencyEdit,
                                                      XenonMaxClocksEdit, XenonStepsEdit})
        EditGroup.Add(w);
    // The result fields join the locked set as well; the dark fields and the scaling fields do
    // not.
    for (int i = 0; i < 4; ++i)
        for (QWidget* w : std::initializer_list<QWidget*>{FlashLumEdit[i], CountsEdit[i], CieXEdit[i], CieYEdit[i]})
            EditGroup.Add(w);
}

// ---- opening and the head ---------------------------------------------------------------------------------------

bool TIL1700Form::Open(bool editable, TMODULELIST*) {
    // The range switches and the locked fields follow editable, and the parameter list is not
    // used. The screen opens on head 0 and reports failure when that head is not a supported type.
    for (TTouchRadio* r : {BrightRadio, DimRadio, LowRadio, XenonBrightRadio, XenonDimRadio}) r->SetEnabled(editable);
    EditGroup.SetEnabled(editable);
    console_->RequestStatus(true);
    return SelectStimulator(0);
}

bool TIL1700Form::SelectStimulator(int head) {
    const int type = console_->GetStimulatorType(head);
    // Only the Glintrover and Auravault heads are calibrated here.
    if (type != kHardwareGlintrover && type != kHardwareAuravault) {
        ShowMessageBox(QString(), kNotDetected, kWarning);
        return false;
    }
    head_ = head;
    // The xenon tests are offered only for an Auravault head.
    XenonTestGroup->setVisible(type == kHardwareAuravault);
    TCalibrationRecord stored;
    console_->GetCalibration(head, stored);
    // The stored record, together with the head's serial and device code, becomes the screen's
    // data.
    data_->LoadRecord(stored, type, head, console_->GetStimulatorSerial(head), console_->GetDeviceCode(head));
    ShowInformation();
    ShowStatus();
    return true;
}

// Re-checks the head without a message before a run and refreshes serial and model from it, so the
// fields show what is connected now.
bool TIL1700Form::CheckStimulator(int head) {
    const int type = console_->GetStimulatorType(head);
    if (type != kHardwareGlintrover && type != kHardwareAuravault) return false;
    data_->Serial = console_->GetStimulatorSerial(head);
    data_->Model = console_->GetDeviceCode(head);
    SerialEdit->SetText(QString::number(data_->Serial));
    ModelEdit->SetText(QString::number(data_->Model));
    return true;
}

// Returns 7 when there is nothing to save or saving is declined, 2 when the question is cancelled,
// and 6 after saving. With no complete range and no edits it returns 7 without asking.
int TIL1700Form::SaveResults() {
    ReadInformation();
    if (!data_->HasCompleteRange() && !data_->Edited) return 7;
    const int answer =
        ShowMessageBox(QString(), QStringLiteral("Do you want to save the results to calibration and export data files"),
                       kYesNoCancel);
    // An answer of 6 goes on to save, 7 is passed back, and any other answer becomes 2.
    if (answer != 6) return answer == 7 ? 7 : 2;
    // The file name is the type prefix followed by the serial: a Glintrover with serial 123 writes
    // GLRV123.CAL and GLRV123.DAT in the program folder.
    const QString name = (data_->StimulatorType == kHardwareAuravault ? QStringLiteral("AVLT") : QStringLiteral("GLRV")) +
                         QString::number(data_->Serial);
    const QDir folder(ProgramFolder());
    const double now = NowDateTime();
    // One timestamp serves the record that goes to both the file and the head.
    TCalibrationRecord record = data_->CalibrationRecord(now);
    ::WriteCalibrationFile(record, folder.filePath(name + QStringLiteral(".CAL")));
    data_->WriteExportFile(folder.filePath(name + QStringLiteral(".DAT")));
    // The head's record is now what the file holds: later saves of this
    // screen build on it, and the program drives the head with it.
    record.SetInt(CalibrationOffset::Source, 2);
    // The record is stored under its own type. The head's record is then read back, so the data is
    // rebased on exactly what the console now holds.
    console_->StoreCalibration(record.Type(), record);
    TCalibrationRecord stored;
    console_->GetCalibration(head_, stored);
    data_->Rebase(stored);
    return 6;
}

// ---- handlers ------------------------------------------------------------------------------------------------------

void TIL1700Form::Guarded(const std::function<void()>& f) {
    // Only ETAMRIXERROR is turned into a warning; any other exception leaves the handler.
    try {
        f();
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), e.Message(), kWarning);
    }
}

// The parameter fields are written into both ranges of the current strength: with strength_ 1 they
// go into ranges 2 and 3.
void TIL1700Form::StoreParametersOfStrength() {
    ReadParameters(data_->Range(2 * strength_));
    ReadParameters(data_->Range(2 * strength_ + 1));
}

// Redraws the current range and brings its result fields into step. An error stops both steps and
// is shown.
void TIL1700Form::ShowCurrentRange() {
    Guarded([this] {
        ShowRange(CurrentRange());
        SyncResults(CurrentRange());
    });
}

// The fields are stored into the old strength before strength_ moves; otherwise they would
// overwrite the new one. Tab 2 (Dim LED) gives strength_ 1 on page 1, and tab 4 (Bri XEN) gives
// strength_ 3 on page 2. Tab 0 shows Information and keeps strength_.
void TIL1700Form::MainTabControlChange(int tab) {
    if (tab > 0) {
        Guarded([this] { StoreParametersOfStrength(); });
        strength_ = tab - 1;
        ShowCurrentRange();
    }
    Notebook->setCurrentIndex(tab == 0 ? 0 : tab <= 3 ? 1 : 2);
}

// Tabs 0 and 1 choose the vision mode and show the results page. Tab 2 shows CIE on page 1, and
// tab 3 shows Parameters on page 2.
void TIL1700Form::ResultsTabControlChange(int tab) {
    if (tab < 2) {
        Guarded([this] { StoreParametersOfStrength(); });
        visionMode_ = tab;
        ShowCurrentRange();
        LedNotebook->setCurrentIndex(0);
    } else {
        LedNotebook->setCurrentIndex(tab - 1);
    }
}

// Tab 2, Parameters, is page 1 of the xenon stack.
void TIL1700Form::XenonTabControlChange(int tab) {
    if (tab < 2) {
        Guarded([this] { StoreParametersOfStrength(); });
        visionMode_ = tab;
        ShowCurrentRange();
        XenonNotebook->setCurrentIndex(0);
    } else {
        XenonNotebook->setCurrentIndex(1);
    }
}

// A change of results sub-page brings the results into step with the fields.
void TIL1700Form::XenonPageControlChange(int) { Guarded([this] { SyncResults(CurrentRange()); }); }

// The fields are read into the range, its scaling is applied, and the range is redrawn.
void TIL1700Form::LEDScalingChange() {
    Guarded([this] {
        ReadParameters(CurrentRange());
        CurrentRange().ApplyScaling();
        ShowRange(CurrentRange());
    });
}

void TIL1700Form::LEDComboChange(TTouchEdit* field) {
    // A step plan that changes makes the range's readings meaningless: they
    // go. The same value typed again keeps them.
    TLEDRange& r = CurrentRange();
    // The five plan values are taken before and after reading and compared below. Equal values
    // keep the readings, so typing 10 over 10 clears nothing.
    const int32_t before[] = {r.BackgroundMaxClocks, r.BackgroundClockSteps, r.Flashes, r.Frequency, r.ClockSteps};
    Guarded([this, &r] { ReadParameters(r); });
    const int32_t after[] = {r.BackgroundMaxClocks, r.BackgroundClockSteps, r.Flashes, r.Frequency, r.ClockSteps};
    Q_UNUSED(field);
    if (std::equal(std::begin(before), std::end(before), std::begin(after))) return;
    r.Clear();
    // The status boxes are redrawn because the range has lost its readings.
    ShowStatus();
    Guarded([this] { ShowRange(CurrentRange()); });
}

void TIL1700Form::OnResultChange() {
    // Edited makes SaveResults ask about saving even when no range is complete.
    data_->Edited = true;
    Guarded([this] {
        SyncResults(CurrentRange());
        ShowRange(CurrentRange());
    });
}

void TIL1700Form::RangeRadioPush(TTouchRadio* radio) {
    // Keeps at least one LED range chosen: if the push left all three off, the partner switch goes
    // back down.
    if (!BrightRadio->GetDown() && !DimRadio->GetDown() && !LowRadio->GetDown()) radio->SetDown(true);
}

void TIL1700Form::RunTestPush(int visionMode, bool xenon) {
    // running_ stops a second run from starting while the first waits on events. A missing head
    // ends the push without a message.
    if (running_ || !CheckStimulator(head_)) return;
    ReadInformation();
    // The fields are stored before the run, so it uses what is shown.
    Guarded([this] { StoreParametersOfStrength(); });
    EnableDuringRun(false);
    // The run is given the barrel-off switch of the kind being run.
    RunTest(visionMode, (xenon ? XenonBarrelOffRadio : LEDBarrelOffRadio)->GetDown(), xenon);
    EnableDuringRun(true);
}

void TIL1700Form::EnableDuringRun(bool enabled) {
    // running_ is the inverse of enabled. Close, the main tabs and both test groups stay disabled
    // while a run lasts, so the strength cannot change under it.
    running_ = !enabled;
    CloseButton->SetEnabled(enabled);
    MainTabControl->setEnabled(enabled);
    LedTestGroup->setEnabled(enabled);
    XenonTestGroup->setEnabled(enabled);
}

// Before switching heads, the current head's results are offered for saving. During a run nothing
// is saved and the answer stays 2, so the combo goes back. Cancelling, or a head that cannot be
// selected, also restores it. Resetting to head_ makes any resulting change call return early.
void TIL1700Form::StimulatorComboChange() {
    const int wanted = StimulatorCombo->GetItemIndex();
    if (wanted == head_ || wanted < 0) return;
    int answer = 2;
    if (!running_) {
        try {
            answer = SaveResults();
        } catch (const ETAMRIXERROR& e) {
            // The results stay with the head when their files cannot be
            // written.
            ShowMessageBox(QString(), e.Message(), kWarning);
        }
    }
    if (answer == 2 || !SelectStimulator(wanted)) StimulatorCombo->SetItemIndex(head_);
}

void TIL1700Form::CloseButtonPush() { done(1); }

// Reached by Close and by the dialog's own reject. Whatever result was asked for, a close that
// goes ahead finishes with 2.
void TIL1700Form::done(int result) {
    // A run in progress ends first; the question is asked once.
    if (running_ || closing_) return;
    closing_ = true;
    int answer = 2;
    try {
        answer = SaveResults();
    } catch (const ETAMRIXERROR& e) {
        // The results stay on the screen when their files cannot be written.
        ShowMessageBox(QString(), e.Message(), kWarning);
        answer = 2;
    }
    closing_ = false;
    // Cancel keeps the screen open; an answer of 6 or 7 closes it.
    if (answer == 2) return;
    Q_UNUSED(result);
    TTouchDialog::done(2);
}
