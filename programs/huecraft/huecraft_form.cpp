/*
 * Builds the calibration window's widget tree in code. A five-tab page control sits on the left, a
 * fixed 134-pixel column of status, calibration and meter controls on the right, and a status bar
 * with three text panels, a progress bar and a coloured lamp runs along the bottom. The
 * constructor runs every page builder through BuildMainWindow before BindHandlers and FormCreate,
 * so the widget pointers these builders assign are set before either runs. Each page builder fills
 * one tab by index and names its fields from short codes for colour, ring, filter and mode. The
 * lamp's colour is held both in the lamp widget and in lampColour_, and SetStatusLamp writes both.
 */
#include "programs/huecraft/huecraft_form.h"

#include "hardware/io_card.h"
#include "hardware/photometer.h"
#include "hardware/video_cap.h"
#include "programs/huecraft/xenon_graph.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace {
// Indexed by colour, 0 to 3 in the order Red, Green, Blue, Amber. Every per-colour loop below runs
// c from 0 to 3 over these, so member arrays of four follow the same order.
const char* const kColourLetters[4] = {"R", "G", "B", "A"};
// Full names in the same order as kColourLetters. The chromaticity builder joins them to a ring
// letter, so ring "B" and colour 0 give the object-name stem "BRed".
const char* const kColourNames[4] = {"Red", "Green", "Blue", "Amber"};
// The low ring's luminances are the smallest: "0.0062814" in full.
constexpr int kLowDimWidth = 66;

// The status bar's lamp: its area inset by 2 pixels in the lamp's colour.
class TStatusLamp : public QWidget {
public:
    using QWidget::QWidget;
    // Read only by paintEvent. SetStatusLamp sets it and then calls update, so a new colour
    // appears at the next repaint rather than at once.
    QColor colour;

protected:
    // Paints nothing but the inset rectangle. The 2-pixel rim is left to the parent's background,
    // which keeps the lamp apart from the progress bar beside it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(2, 2, -2, -2), colour);
    }
};

// Makes a read-only-looking value field: it starts at "0", has a fixed width and is disabled, so
// the user cannot type into it and only program code changes its text. The object name is set so
// the field can also be found by name.
QLineEdit* Edit(QWidget* parent, const QString& name, int width = 50) {
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(name);
    edit->setFixedWidth(width);
    edit->setEnabled(false);
    return edit;
}

// A sunken, centred label used where a value is shown rather than edited. It starts at "0" like
// Edit, and its width is fixed so columns line up across rows.
QLabel* Panel(QWidget* parent, const QString& name, int width = 50) {
    auto* panel = new QLabel(QStringLiteral("0"), parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedWidth(width);
    return panel;
}

// Plain text label, centred unless a caller asks for left alignment, as row captions do.
QLabel* Caption(QWidget* parent, const QString& text, Qt::Alignment alignment = Qt::AlignCenter) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment);
    return label;
}

// Tight margins and spacing shared by every group box. The window's fixed 783×565 size depends on
// groups staying this compact.
QGridLayout* Grid(QGroupBox* group) {
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(4, 2, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    return grid;
}

// A test's target: the slider (0..1000) over a row of the value's edit with
// its units and the largest value the head can give.
void TargetRows(QGroupBox* group, QGridLayout* grid, int row, const QString& units, const QString& editName,
                const QString& maxName, QSlider*& slider, QLineEdit*& edit, QLabel*& max) {
    // The slider covers all four grid columns of its row, while the row below holds units, edit,
    // "Max" and the maximum panel. A caller passing row r therefore uses rows r and r+1, and its
    // next widget goes at r+2.
    slider = new QSlider(Qt::Horizontal, group);
    slider->setRange(0, 1000);
    slider->setValue(0);
    grid->addWidget(slider, row, 0, 1, 4);
    grid->addWidget(Caption(group, units), row + 1, 0);
    // Unlike the Edit helper, this field is enabled and has no fixed width, so the user can type a
    // target here directly.
    edit = new QLineEdit(QStringLiteral("0"), group);
    edit->setObjectName(editName);
    grid->addWidget(edit, row + 1, 1);
    grid->addWidget(Caption(group, QStringLiteral("Max")), row + 1, 2);
    // The maximum is shown in a 70-pixel Panel, wider than the default 50, and is never editable.
    max = Panel(group, maxName, 70);
    grid->addWidget(max, row + 1, 3);
}

// A checkable push button used as a toggle that starts down or up. It is not exclusive by itself;
// callers make some of them auto-exclusive afterwards.
QPushButton* SpeedButton(QWidget* parent, const QString& caption, bool down) {
    auto* button = new QPushButton(caption, parent);
    button->setCheckable(true);
    button->setChecked(down);
    return button;
}
}  // namespace

// Builds every widget first, then BindHandlers, then FormCreate with the command-line arguments.
// Changing this order would let handler binding or start-up code run against member pointers that
// are not yet set.
THuecraftForm::THuecraftForm(const QStringList& arguments, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Brenmoric Color Calibration Program"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // An 8-point font for the whole form; the fixed widths given to edits and panels below assume
    // text at this size.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    // The window cannot be resized, so all layout must fit in 783×565 pixels.
    setFixedSize(783, 565);
    BuildMainWindow();
    BindHandlers();
    FormCreate(arguments);
}

THuecraftForm::~THuecraftForm() {
    // Cuts the focusWatch_ connection before FormClose runs, so that slot no longer reaches this
    // form while it closes and its children are destroyed.
    QObject::disconnect(focusWatch_);
    FormClose();
}

// Lays the window out as a vertical stack: the tab control and right-hand column side by side,
// with stretch 1 so they take all spare height, above the fixed-height status bar.
void THuecraftForm::BuildMainWindow() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 0);
    outer->setSpacing(3);
    auto* top = new QHBoxLayout;
    outer->addLayout(top, 1);

    PageControl = new QTabWidget(this);
    top->addWidget(PageControl, 1);
    const char* const pages[] = {"LEDs", "Xenon", "Manual Test", "Automatic Test", "Camera"};
    // Tabs start as empty widgets and are then filled by index. The builders below take widget(0)
    // to widget(4), so reordering this list must move the builder calls with it.
    for (const char* caption : pages) PageControl->addTab(new QWidget, QString::fromLatin1(caption));
    BuildLedsPage(PageControl->widget(0));
    BuildXenonPage(PageControl->widget(1));
    BuildManualPage(PageControl->widget(2));
    BuildAutomaticPage(PageControl->widget(3));
    BuildCameraPage(PageControl->widget(4));
    // The automatic-test tab is built but hidden. Tab indices stay 0 to 4, so index 3 still refers
    // to it.
    PageControl->setTabVisible(3, false);
    PageControl->setCurrentIndex(0);

    auto* column = new QWidget(this);
    column->setFixedWidth(134);
    auto* right = new QVBoxLayout(column);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(4);
    top->addWidget(column);

    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    right->addWidget(ButtonClose);

    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    // The whole status group is disabled, so its radio buttons and check box only show state and
    // cannot be clicked.
    status->setEnabled(false);
    auto* sg = Grid(status);
    sg->addWidget(Caption(status, QStringLiteral("S/N"), Qt::AlignLeft | Qt::AlignVCenter), 0, 0);
    PanelSN = Panel(status, QStringLiteral("PanelSN"), 70);
    // Cleared so the serial number shows empty until it is known, instead of the "0" Panel starts
    // with.
    PanelSN->clear();
    sg->addWidget(PanelSN, 0, 1);
    RadioGlintrover = new QRadioButton(QStringLiteral("Glintrover"), status);
    RadioAuravault = new QRadioButton(QStringLiteral("Auravault"), status);
    // With auto-exclusivity off, the two head-type radios are independent: both, either or neither
    // can be shown checked, and setting one never clears the other.
    RadioGlintrover->setAutoExclusive(false);
    RadioAuravault->setAutoExclusive(false);
    sg->addWidget(RadioGlintrover, 1, 0, 1, 2);
    sg->addWidget(RadioAuravault, 2, 0, 1, 2);
    CheckFile = new QCheckBox(QStringLiteral("Cal File Loaded"), status);
    sg->addWidget(CheckFile, 3, 0, 1, 2);
    right->addWidget(status);

    ButtonCalibrate = new QPushButton(QStringLiteral("Calibrate"), this);
    // Calibrate starts disabled, and so do the calibration group and the S2000 group below it; the
    // program enables them itself.
    ButtonCalibrate->setEnabled(false);
    ButtonCalibrate->setMinimumHeight(28);
    right->addWidget(ButtonCalibrate);

    GroupCalibration = new QGroupBox(QStringLiteral("Calibration/Check"), this);
    GroupCalibration->setEnabled(false);
    auto* cg = Grid(GroupCalibration);
    CheckLeds = new QCheckBox(QStringLiteral("LEDS"), GroupCalibration);
    CheckLeds->setChecked(true);
    CheckXenon = new QCheckBox(QStringLiteral("Xenon"), GroupCalibration);
    // Xenon calibration cannot be ticked, while the LED and S2000 checks start ticked.
    CheckXenon->setEnabled(false);
    CheckS2000 = new QCheckBox(QStringLiteral("S2000"), GroupCalibration);
    CheckS2000->setChecked(true);
    cg->addWidget(CheckLeds, 0, 0);
    cg->addWidget(CheckXenon, 1, 0);
    cg->addWidget(CheckS2000, 2, 0);
    cg->addWidget(Caption(GroupCalibration, QStringLiteral("Tubes")), 0, 1);
    PanelXenonTubes = Panel(GroupCalibration, QStringLiteral("PanelXenonTubes"), 40);
    cg->addWidget(PanelXenonTubes, 1, 1);
    right->addWidget(GroupCalibration);

    auto* meter = new QGroupBox(QStringLiteral("IL1700"), this);
    auto* mg = Grid(meter);
    RadioCom1 = new QRadioButton(QStringLiteral("COM1"), meter);
    // COM1 and COM2 share a parent and keep the default auto-exclusivity, so picking one unchecks
    // the other. COM2 is the default port.
    RadioCom2 = new QRadioButton(QStringLiteral("COM2"), meter);
    RadioCom2->setChecked(true);
    mg->addWidget(RadioCom1, 0, 0);
    mg->addWidget(RadioCom2, 0, 1);
    right->addWidget(meter);

    GroupS2000 = new QGroupBox(QStringLiteral("S2000 Manual"), this);
    GroupS2000->setEnabled(false);
    auto* s2 = Grid(GroupS2000);
    ButtonLux = new QPushButton(QStringLiteral("LUX"), GroupS2000);
    ButtonCIE = new QPushButton(QStringLiteral("CIE"), GroupS2000);
    s2->addWidget(ButtonLux, 0, 0);
    s2->addWidget(ButtonCIE, 0, 1);
    right->addWidget(GroupS2000);

    auto* calculation = new QGroupBox(QStringLiteral("LED Calculation"), this);
    auto* lg = Grid(calculation);
    CheckCalculation = new QCheckBox(QStringLiteral("Use S2000 Lux"), calculation);
    // "Use S2000 Lux" starts ticked.
    CheckCalculation->setChecked(true);
    ButtonPLEDUpdate = new QPushButton(QStringLiteral("Update results"), calculation);
    lg->addWidget(CheckCalculation, 0, 0);
    lg->addWidget(ButtonPLEDUpdate, 1, 0);
    right->addWidget(calculation);

    // The stretch pushes Export and Load to the bottom of the column, whatever the height of the
    // groups above.
    right->addStretch(1);
    auto* files = new QHBoxLayout;
    ButtonExport = new QPushButton(QStringLiteral("Export"), this);
    ButtonLoad = new QPushButton(QStringLiteral("Load"), this);
    // Load starts disabled while Export is available at once.
    ButtonLoad->setEnabled(false);
    files->addWidget(ButtonExport);
    files->addWidget(ButtonLoad);
    right->addLayout(files);

    // Status bar: five panels, the progress bar and the lamp in the last two.
    StatusBar = new QWidget(this);
    // The status bar is 19 pixels high. The outer layout has no bottom margin, so the bar sits
    // flush with the window's lower edge.
    StatusBar->setFixedHeight(19);
    auto* bar = new QHBoxLayout(StatusBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    // Widths for the first three panels in order. The progress bar then takes all remaining width
    // through stretch 1, and the lamp is fixed at 50.
    const int widths[3] = {85, 100, 50};
    const char* const texts[3] = {"Last Calibration", "", "Progress"};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = Panel(StatusBar, QStringLiteral("StatusPanel%1").arg(i), widths[i]);
        // Panel 1 starts blank. Panel 0 and panel 2 carry the captions "Last Calibration" and
        // "Progress".
        StatusPanels[i]->setText(QString::fromLatin1(texts[i]));
        if (i == 2) StatusPanels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        bar->addWidget(StatusPanels[i]);
    }
    ProgressBar = new QProgressBar(StatusBar);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    bar->addWidget(ProgressBar, 1);
    auto* lamp = new TStatusLamp(StatusBar);
    lamp->setFixedWidth(50);
    // StatusLamp must stay this TStatusLamp: SetStatusLamp static_casts it back, so assigning any
    // other widget type here would break that cast.
    StatusLamp = lamp;
    bar->addWidget(StatusLamp);
    outer->addWidget(StatusBar);

    Timer = new QTimer(this);
    // One-second interval; the timer is created but not started here.
    Timer->setInterval(1000);
}

// Lays out the LED page on a five-column grid. The row of LED groups spans all five columns; the
// chromaticity, internal-count and ratio groups share row 1; adaptometer and power share row 2.
// Row 3 takes the spare height.
void THuecraftForm::BuildLedsPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);

    // Photopic LEDs: S2000 lux, IL1700 readings and the luminances.
    auto* photopic = new QGroupBox(QStringLiteral("Photopic LED"), page);
    // Column 0 holds the colour letters and columns 1 to 7 the seven values. Row 0 holds the
    // spanning instrument headings, row 1 the column heads, rows 2 to 5 the colours and row 6 the
    // counts.
    auto* pg = Grid(photopic);
    pg->addWidget(Caption(photopic, QStringLiteral("S2000")), 0, 1, 1, 2);
    pg->addWidget(Caption(photopic, QStringLiteral("IL1700")), 0, 3, 1, 2);
    pg->addWidget(Caption(photopic, QStringLiteral("cd/m\u00B2")), 0, 5, 1, 3);
    const char* const heads[] = {"Bright\nLux", "Dim\nLux", "Bright", "Dim", "Bright", "Dim", "Low Dim"};
    // Each head goes in column i+1, so column 1 is "Bright Lux" and column 7 is "Low Dim",
    // matching the order of the row array built below.
    for (int i = 0; i < 7; ++i) pg->addWidget(Caption(photopic, QString::fromLatin1(heads[i])), 1, i + 1);
    for (int c = 0; c < 4; ++c) {
        const QString l = QString::fromLatin1(kColourLetters[c]);
        // Letters, as in the other groups: the page holds the seven columns
        // and the scotopic group beside them only so.
        pg->addWidget(Caption(photopic, l), c + 2, 0);
        // Object names embed the colour letter; for green (c = 1) this gives "EditPLEDGBright",
        // placed on grid row 3.
        EditPLEDBright[c] = Edit(photopic, QStringLiteral("EditPLED%1Bright").arg(l));
        EditPLEDDim[c] = Edit(photopic, QStringLiteral("EditPLED%1Dim").arg(l));
        EditPIL1700Bright[c] = Edit(photopic, QStringLiteral("EditPIL1700%1Bright").arg(l));
        // The dim IL1700 value is a label, not an edit, so it cannot be enabled for typing like
        // its neighbours.
        PanelPIL1700Dim[c] = Panel(photopic, QStringLiteral("PanelPIL1700%1Dim").arg(l));
        EditPBLed[c] = Edit(photopic, QStringLiteral("EditPB%1Led").arg(l));
        EditPDLed[c] = Edit(photopic, QStringLiteral("EditPD%1Led").arg(l));
        // Recomputed from the IL1700 and S2000 values at every change: shown,
        // not typed.
        EditPBLed[c]->setReadOnly(true);
        EditPDLed[c]->setReadOnly(true);
        // The low-dim column uses the wider kLowDimWidth, while the other six use Edit's default
        // of 50.
        EditPLLed[c] = Edit(photopic, QStringLiteral("EditPL%1Led").arg(l), kLowDimWidth);
        QWidget* row[] = {EditPLEDBright[c], EditPLEDDim[c], EditPIL1700Bright[c], PanelPIL1700Dim[c],
                          EditPBLed[c], EditPDLed[c], EditPLLed[c]};
        // Widgets go in columns 1 to 7 in array order, so the row array must keep the order of the
        // heads above.
        for (int i = 0; i < 7; ++i) pg->addWidget(row[i], c + 2, i + 1);
        // Of the dim IL1700 readings only green shows.
        if (c != kGreen) PanelPIL1700Dim[c]->setVisible(false);
    }
    pg->addWidget(Caption(photopic, QStringLiteral("Counts"), Qt::AlignLeft | Qt::AlignVCenter), 6, 0, 1, 2);
    PanelPLedBrightCount = Panel(photopic, QStringLiteral("PanelPLedBrightCount"));
    PanelPLedDimCount = Panel(photopic, QStringLiteral("PanelPLedDimCount"));
    // Only the bright count panel is visible; the dim one exists but is hidden.
    PanelPLedDimCount->setVisible(false);
    pg->addWidget(PanelPLedBrightCount, 6, 3);
    pg->addWidget(PanelPLedDimCount, 6, 4);
    // The two LED groups share their row by their own widths, not by the
    // columns of the groups below them.
    auto* leds = new QHBoxLayout;
    leds->setSpacing(4);
    leds->addWidget(photopic, 1);
    // The horizontal layout spans all five page columns. The photopic group has stretch 1, so it
    // takes any spare width and the scotopic group added later keeps its natural width.
    grid->addLayout(leds, 0, 0, 1, 5);

    // Scotopic LEDs.
    auto* scotopic = new QGroupBox(QStringLiteral("Scotopic LED"), page);
    auto* sg = Grid(scotopic);
    const char* const sheads[] = {"Bright", "Dim", "Low Dim"};
    for (int i = 0; i < 3; ++i) sg->addWidget(Caption(scotopic, QString::fromLatin1(sheads[i])), 0, i + 1);
    for (int c = 0; c < 4; ++c) {
        const QString l = QString::fromLatin1(kColourLetters[c]);
        sg->addWidget(Caption(scotopic, l), c + 1, 0);
        // Bright and dim scotopic fields are 58 pixels wide; low dim uses the shared kLowDimWidth.
        EditSBLed[c] = Edit(scotopic, QStringLiteral("EditSB%1Led").arg(l), 58);
        EditSDLed[c] = Edit(scotopic, QStringLiteral("EditSD%1Led").arg(l), 58);
        EditSLLed[c] = Edit(scotopic, QStringLiteral("EditSL%1Led").arg(l), kLowDimWidth);
        sg->addWidget(EditSBLed[c], c + 1, 1);
        sg->addWidget(EditSDLed[c], c + 1, 2);
        sg->addWidget(EditSLLed[c], c + 1, 3);
    }
    // "Counts" over its panel: a caption beside it would widen the letters'
    // column and crowd the photopic group.
    sg->addWidget(Caption(scotopic, QStringLiteral("Counts"), Qt::AlignLeft | Qt::AlignBottom), 5, 0, 1, 2);
    PanelSLedBrightCount = Panel(scotopic, QStringLiteral("PanelSLedBrightCount"));
    PanelSLedDimCount = Panel(scotopic, QStringLiteral("PanelSLedDimCount"));
    // As on the photopic side, the dim count panel is created but hidden.
    PanelSLedDimCount->setVisible(false);
    // Counts sit on row 6, under the caption on row 5, in the bright and dim columns.
    sg->addWidget(PanelSLedBrightCount, 6, 1);
    sg->addWidget(PanelSLedDimCount, 6, 2);
    leds->addWidget(scotopic);

    // Chromaticities of both rings.
    const auto cieGroup = [&](const QString& caption, QLineEdit** xs, QLineEdit** ys, const char* ring) {
        auto* group = new QGroupBox(caption, page);
        auto* g = Grid(group);
        g->addWidget(Caption(group, QStringLiteral("CIE x")), 0, 1);
        g->addWidget(Caption(group, QStringLiteral("CIE y")), 0, 2);
        for (int c = 0; c < 4; ++c) {
            const QString name = QString::fromLatin1(ring) + QString::fromLatin1(kColourNames[c]);
            g->addWidget(Caption(group, QString::fromLatin1(kColourLetters[c])), c + 1, 0);
            xs[c] = Edit(group, QStringLiteral("Edit%1X").arg(name), 46);
            ys[c] = Edit(group, QStringLiteral("Edit%1Y").arg(name), 46);
            g->addWidget(xs[c], c + 1, 1);
            g->addWidget(ys[c], c + 1, 2);
        }
        return group;
    };
    // Bright and dim rings take columns 0 and 1 of row 1; the groups to their right fill columns 2
    // to 4.
    grid->addWidget(cieGroup(QStringLiteral("Bright CIE"), EditBX, EditBY, "B"), 1, 0);
    grid->addWidget(cieGroup(QStringLiteral("Dim CIE"), EditDX, EditDY, "D"), 1, 1);

    // The head's own light sensor.
    auto* internal = new QGroupBox(QStringLiteral("Internal flash counts"), page);
    auto* ig = Grid(internal);
    for (int c = 0; c < 4; ++c) {
        const QString l = QString::fromLatin1(kColourLetters[c]);
        ig->addWidget(Caption(internal, l), c, 0);
        // Counts per colour in one column, with flash count and intensity panels stacked in column
        // 2 beside them.
        EditCounts[c] = Edit(internal, QStringLiteral("Edit%1Counts").arg(l), 56);
        ig->addWidget(EditCounts[c], c, 1);
    }
    ig->addWidget(Caption(internal, QStringLiteral("Flashes")), 0, 2);
    PanelCalFlashes = Panel(internal, QStringLiteral("PanelCalFlashes"));
    ig->addWidget(PanelCalFlashes, 1, 2);
    ig->addWidget(Caption(internal, QStringLiteral("Intensity")), 2, 2);
    PanelCalIntensity = Panel(internal, QStringLiteral("PanelCalIntensity"));
    ig->addWidget(PanelCalIntensity, 3, 2);
    grid->addWidget(internal, 1, 2, 1, 2);

    auto* ratios = new QGroupBox(QStringLiteral("S2000 ratios"), page);
    auto* rg = Grid(ratios);
    for (int c = 0; c < 4; ++c) {
        const QString l = QString::fromLatin1(kColourLetters[c]);
        rg->addWidget(Caption(ratios, l), c, 0);
        // Names come out as "PanelRBRatio", "PanelGBRatio" and so on, each with the letter B after
        // the colour letter.
        PanelRatio[c] = Panel(ratios, QStringLiteral("Panel%1BRatio").arg(l));
        rg->addWidget(PanelRatio[c], c, 1);
    }
    grid->addWidget(ratios, 1, 4);

    auto* adaptometer = new QGroupBox(QStringLiteral("Adaptometer"), page);
    auto* ag = Grid(adaptometer);
    ag->addWidget(Caption(adaptometer, QStringLiteral("White")), 0, 1);
    ag->addWidget(Caption(adaptometer, QStringLiteral("Blue")), 0, 2);
    ag->addWidget(Caption(adaptometer, QStringLiteral("Bright"), Qt::AlignLeft | Qt::AlignVCenter), 1, 0);
    ag->addWidget(Caption(adaptometer, QStringLiteral("Dim"), Qt::AlignLeft | Qt::AlignVCenter), 2, 0);
    // The four adaptometer fields sit on a 2×2 grid: white and blue across, bright and dim down.
    EditAdaptWBright = Edit(adaptometer, QStringLiteral("EditAdaptWBright"), 62);
    EditAdaptBBright = Edit(adaptometer, QStringLiteral("EditAdaptBBright"), 62);
    EditAdaptWDim = Edit(adaptometer, QStringLiteral("EditAdaptWDim"), 62);
    EditAdaptBDim = Edit(adaptometer, QStringLiteral("EditAdaptBDim"), 62);
    ag->addWidget(EditAdaptWBright, 1, 1);
    ag->addWidget(EditAdaptBBright, 1, 2);
    ag->addWidget(EditAdaptWDim, 2, 1);
    ag->addWidget(EditAdaptBDim, 2, 2);
    grid->addWidget(adaptometer, 2, 0, 1, 2);

    auto* power = new QGroupBox(QStringLiteral("Max power to background"), page);
    auto* wg = Grid(power);
    wg->addWidget(Caption(power, QStringLiteral("Level")), 0, 0);
    EditmaxPower = Edit(power, QStringLiteral("EditmaxPower"), 40);
    // The only LED-page field that starts at "10" rather than "0"; the caption beside it gives the
    // value in percent.
    EditmaxPower->setText(QStringLiteral("10"));
    wg->addWidget(EditmaxPower, 0, 1);
    wg->addWidget(Caption(power, QStringLiteral("%")), 0, 2);
    grid->addWidget(power, 2, 2, 1, 3);
    // Row 3 holds no widgets; its stretch soaks up spare height so the groups keep their natural
    // sizes at the top.
    grid->setRowStretch(3, 1);
}

// Lays out the Xenon page: photopic and scotopic groups side by side, the plot options below them,
// and the graph taking the rest of the height.
void THuecraftForm::BuildXenonPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    // Letter codes for object names: filter P or S, ring B or D, mode L, H or T. Indices into the
    // member arrays follow the same order, for example EditXMin[filter][ring][mode].
    const char* const filters[2] = {"P", "S"};
    const char* const rings[2] = {"B", "D"};
    const char* const modes[3] = {"L", "H", "T"};
    for (int f = 0; f < 2; ++f) {
        auto* group = new QGroupBox(QString::fromLatin1(f == 0 ? "Photopic" : "Scotopic"), page);
        auto* g = Grid(group);
        const char* const heads[3] = {"Lo Cap\ncd.s/m\u00B2", "Hi Cap\ncd.s/m\u00B2", "Time\ncd.s/m\u00B2"};
        for (int m = 0; m < 3; ++m) g->addWidget(Caption(group, QString::fromUtf8(heads[m])), 0, m + 1);
        const char* const rows[4] = {"Bright Min", "Bright Max", "Dim Min", "Dim Max"};
        for (int row = 0; row < 4; ++row)
            g->addWidget(Caption(group, QString::fromLatin1(rows[row]), Qt::AlignLeft | Qt::AlignVCenter), row + 1, 0);
        for (int r = 0; r < 2; ++r) {
            for (int m = 0; m < 3; ++m) {
                // For the scotopic bright ring in time mode (f=1, r=0, m=2), base is "XSBT",
                // giving "EditXSBTMin", "EditXSBTMax", "PanelXSBTCount" and "PanelXSBTTerm1" to
                // "PanelXSBTTerm5".
                const QString base = QStringLiteral("X%1%2%3")
                                         .arg(QString::fromLatin1(filters[f]), QString::fromLatin1(rings[r]),
                                              QString::fromLatin1(modes[m]));
                EditXMin[f][r][m] = Edit(group, QStringLiteral("Edit") + base + QStringLiteral("Min"), 64);
                EditXMax[f][r][m] = Edit(group, QStringLiteral("Edit") + base + QStringLiteral("Max"), 64);
                // Minimum and maximum take rows 2r+1 and 2r+2, so ring 0 fills rows 1 and 2
                // ("Bright Min" and "Bright Max") and ring 1 fills rows 3 and 4 ("Dim Min" and
                // "Dim Max").
                g->addWidget(EditXMin[f][r][m], 2 * r + 1, m + 1);
                g->addWidget(EditXMax[f][r][m], 2 * r + 2, m + 1);
                PanelXCount[f][r][m] = Panel(group, QStringLiteral("Panel") + base + QStringLiteral("Count"));
                // Count and term panels are children of the group but are never added to its
                // layout. Hiding them keeps them from drawing at the group's top-left corner; they
                // exist only as hidden labels.
                PanelXCount[f][r][m]->setVisible(false);
                for (int k = 0; k < 5; ++k) {
                    // The first arg fills %1 with base and the second fills %2 with the term
                    // number 1 to 5.
                    PanelXTerm[f][r][m][k] = Panel(group, QStringLiteral("Panel%1Term%2").arg(base).arg(k + 1));
                    PanelXTerm[f][r][m][k]->setVisible(false);
                }
            }
        }
        grid->addWidget(group, 0, f);
    }

    auto* plot = new QGroupBox(QStringLiteral("Plot"), page);
    auto* pg = Grid(plot);
    // Makes a plot check box with its initial state and grid cell. The boxes are independent, so
    // any mix of modes, rings and filters can be ticked.
    const auto check = [&](const char* caption, bool on, int row, int col) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), plot);
        box->setChecked(on);
        pg->addWidget(box, row, col);
        return box;
    };
    pg->addWidget(Caption(plot, QStringLiteral("Mode"), Qt::AlignLeft | Qt::AlignVCenter), 0, 0);
    // Defaults: low capacitance, bright ring and photopic filter ticked, with data, maximum and
    // curve all shown.
    CheckPlotLoCap = check("LoCap", true, 1, 0);
    CheckPlotHiCap = check("HiCap", false, 2, 0);
    CheckPlotTime = check("Time", false, 3, 0);
    pg->addWidget(Caption(plot, QStringLiteral("Tube"), Qt::AlignLeft | Qt::AlignVCenter), 0, 1);
    CheckPlotBright = check("Bright", true, 1, 1);
    CheckPlotDim = check("Dim", false, 2, 1);
    CheckPlotOverlap = check("Overlap", false, 3, 1);
    pg->addWidget(Caption(plot, QStringLiteral("Feedback"), Qt::AlignLeft | Qt::AlignVCenter), 0, 2);
    CheckPlotPhotopic = check("Photopic", true, 1, 2);
    CheckPlotScotopic = check("Scotopic", false, 2, 2);
    CheckPlotData = check("Data", true, 0, 3);
    CheckPlotMax = check("Max", true, 1, 3);
    CheckPlotCurve = check("Curve", true, 2, 3);
    SpeedPlotStart = new QPushButton(QStringLiteral("Next Plot"), plot);
    pg->addWidget(SpeedPlotStart, 3, 3);
    grid->addWidget(plot, 1, 0, 1, 2);

    Xenongraph = new TXenonGraph(page);
    Xenongraph->setObjectName(QStringLiteral("Xenongraph"));
    grid->addWidget(Xenongraph, 2, 0, 1, 2);
    // Row 2 holds the graph and takes all spare height; rows 0 and 1 keep their natural sizes.
    grid->setRowStretch(2, 1);
}

// Lays out the manual test page: background and flash groups side by side on row 0, and the debug
// group spanning both columns on row 1.
void THuecraftForm::BuildManualPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);

    auto* background = new QGroupBox(QStringLiteral("Background Test"), page);
    auto* bg = Grid(background);
    // Bright starts down among the ring buttons. Because these are not auto-exclusive, Dim, Low
    // and Bright/Dim can be down at the same time as it.
    SpeedBBright = SpeedButton(background, QStringLiteral("Bright"), true);
    SpeedBDim = SpeedButton(background, QStringLiteral("Dim"), false);
    SpeedBLow = SpeedButton(background, QStringLiteral("Low"), false);
    SpeedBBrightDim = SpeedButton(background, QStringLiteral("Bright/Dim"), false);
    bg->addWidget(SpeedBBright, 0, 0);
    bg->addWidget(SpeedBDim, 0, 1);
    bg->addWidget(SpeedBLow, 0, 2);
    bg->addWidget(SpeedBBrightDim, 0, 3);
    SpeedBPhotopic = SpeedButton(background, QStringLiteral("Photopic"), true);
    // Photopic starts down, so the one-down rule set below holds from the start.
    SpeedBScotopic = SpeedButton(background, QStringLiteral("Scotopic"), false);
    bg->addWidget(SpeedBPhotopic, 1, 0, 1, 2);
    bg->addWidget(SpeedBScotopic, 1, 2, 1, 2);
    auto* bcolours = new QWidget(background);
    auto* bc = new QHBoxLayout(bcolours);
    bc->setContentsMargins(0, 0, 0, 0);
    RadioBRed = new QRadioButton(QStringLiteral("Red"), bcolours);
    RadioBGreen = new QRadioButton(QStringLiteral("Green"), bcolours);
    RadioBBlue = new QRadioButton(QStringLiteral("Blue"), bcolours);
    RadioBAmber = new QRadioButton(QStringLiteral("Amber"), bcolours);
    RadioB6500K = new QRadioButton(QStringLiteral("6500K"), bcolours);
    // The five background colour radios share their own parent widget, so they are exclusive among
    // themselves only; Red starts checked and Amber cannot be picked.
    RadioBRed->setChecked(true);
    RadioBAmber->setEnabled(false);
    for (QRadioButton* r : {RadioBRed, RadioBGreen, RadioBBlue, RadioBAmber, RadioB6500K}) bc->addWidget(r);
    bg->addWidget(bcolours, 2, 0, 1, 4);
    // Slider on row 3 and value row on row 4, which is why the Background button goes on row 5.
    TargetRows(background, bg, 3, QStringLiteral("cd/m\u00B2"), QStringLiteral("EditBcdm2"), QStringLiteral("PanelBMax"),
               TrackBBar, EditBcdm2, PanelBMax);
    SpeedBBackground = SpeedButton(background, QStringLiteral("Background"), false);
    bg->addWidget(SpeedBBackground, 5, 0, 1, 4);
    // One group of ring buttons that may all be up; one filter always down.
    for (QPushButton* b : {SpeedBPhotopic, SpeedBScotopic}) b->setAutoExclusive(true);
    grid->addWidget(background, 0, 0);

    auto* flash = new QGroupBox(QStringLiteral("Flash Test"), page);
    auto* fg = Grid(flash);
    // The flash filter buttons are made exclusive straight after creation. Photopic starts down,
    // so exactly one filter is down from the start.
    SpeedXPhotopic = SpeedButton(flash, QStringLiteral("Photopic"), true);
    SpeedXScotopic = SpeedButton(flash, QStringLiteral("Scotopic"), false);
    for (QPushButton* b : {SpeedXPhotopic, SpeedXScotopic}) b->setAutoExclusive(true);
    // Bright and Dim flash buttons are left independent and may both be down.
    SpeedXBright = SpeedButton(flash, QStringLiteral("Bright"), true);
    SpeedXDim = SpeedButton(flash, QStringLiteral("Dim"), false);
    fg->addWidget(SpeedXBright, 0, 0);
    fg->addWidget(SpeedXDim, 0, 1);
    fg->addWidget(SpeedXPhotopic, 1, 0);
    fg->addWidget(SpeedXScotopic, 1, 1);
    auto* fcolours = new QWidget(flash);
    auto* fc = new QGridLayout(fcolours);
    fc->setContentsMargins(0, 0, 0, 0);
    RadioFRed = new QRadioButton(QStringLiteral("Red"), fcolours);
    RadioFGreen = new QRadioButton(QStringLiteral("Green"), fcolours);
    RadioFBlue = new QRadioButton(QStringLiteral("Blue"), fcolours);
    RadioFAmber = new QRadioButton(QStringLiteral("Amber"), fcolours);
    RadioF6500K = new QRadioButton(QStringLiteral("6500K"), fcolours);
    RadioFXenon = new QRadioButton(QStringLiteral("Xenon"), fcolours);
    RadioFRed->setChecked(true);
    RadioFAmber->setEnabled(false);
    RadioFXenon->setEnabled(false);
    int i = 0;
    for (QRadioButton* r : {RadioFRed, RadioFGreen, RadioFBlue, RadioFAmber, RadioF6500K, RadioFXenon}) {
        // Three radios per row: index 4 (6500K) goes to row 1, column 1, and index 5 (Xenon) to
        // row 1, column 2.
        fc->addWidget(r, i / 3, i % 3);
        ++i;
    }
    fg->addWidget(fcolours, 2, 0, 1, 4);
    TargetRows(flash, fg, 3, QStringLiteral("cd.s/m\u00B2"), QStringLiteral("EditXcdsm2"), QStringLiteral("PanelFMax"),
               TrackXBar, EditXcdsm2, PanelFMax);
    fg->addWidget(Caption(flash, QStringLiteral("Flashes")), 5, 0);
    // Flash count starts at "1" and, unlike the Edit helper's fields, is enabled for typing.
    EditXFlashes = new QLineEdit(QStringLiteral("1"), flash);
    EditXFlashes->setObjectName(QStringLiteral("EditXFlashes"));
    fg->addWidget(EditXFlashes, 5, 1);
    ButtonXFlash = new QPushButton(QStringLiteral("Flash"), flash);
    fg->addWidget(ButtonXFlash, 5, 2, 1, 2);
    grid->addWidget(flash, 0, 1);

    auto* debug = new QGroupBox(QStringLiteral("Debug"), page);
    // The debug group is disabled, so its panels and check boxes only show drive state.
    debug->setEnabled(false);
    auto* dg = Grid(debug);
    const char* const drives[5] = {"Red", "Green", "Blue", "Amber", "Xenon"};
    dg->addWidget(Caption(debug, QStringLiteral("Flash")), 0, 1);
    dg->addWidget(Caption(debug, QStringLiteral("Background")), 0, 2);
    for (int d = 0; d < 5; ++d) {
        dg->addWidget(Caption(debug, QString::fromLatin1(drives[d]), Qt::AlignLeft | Qt::AlignVCenter), d + 1, 0);
        PanelFDrive[d] = Panel(debug, QStringLiteral("PanelF%1").arg(QString::fromLatin1(drives[d])), 60);
        dg->addWidget(PanelFDrive[d], d + 1, 1);
        // Xenon (d = 4) has only a flash drive panel, so PanelBDrive holds four entries, 0 to 3,
        // and its Xenon row leaves the background column empty.
        if (d < 4) {
            PanelBDrive[d] = Panel(debug, QStringLiteral("PanelB%1").arg(QString::fromLatin1(drives[d])), 60);
            dg->addWidget(PanelBDrive[d], d + 1, 2);
        }
    }
    // Replaces the name "PanelBRed" given by the loop; any lookup of this panel by object name
    // must use "panelBRed".
    PanelBDrive[0]->setObjectName(QStringLiteral("panelBRed"));
    const auto box = [&](const char* caption, int row, int col) {
        auto* b = new QCheckBox(QString::fromLatin1(caption), debug);
        dg->addWidget(b, row, col);
        return b;
    };
    // Flash indicators fill column 3 and background indicators column 4, on the same rows as the
    // drive panels.
    CheckFBright = box("Bright", 1, 3);
    CheckFDim = box("Dim", 2, 3);
    CheckXLoCap = box("LoCap", 3, 3);
    CheckXHiCap = box("HiCap", 4, 3);
    CheckXTime = box("Time", 5, 3);
    CheckBBright = box("Bright", 1, 4);
    CheckBDim = box("Dim", 2, 4);
    CheckBLow = box("Low", 3, 4);
    grid->addWidget(debug, 1, 0, 1, 2);
    grid->setRowStretch(2, 1);
}

void THuecraftForm::BuildAutomaticPage(QWidget* page) {
    // A placeholder: nothing here has a handler.
    auto* grid = new QGridLayout(page);
    // The group starts disabled and the tab is hidden. None of these widgets is stored in a
    // member, so other code can reach them only through the widget tree.
    auto* check = new QGroupBox(QStringLiteral("Automatic Check"), page);
    check->setEnabled(false);
    auto* cg = Grid(check);
    cg->addWidget(Caption(check, QStringLiteral("Readings per test")), 0, 0);
    auto* readings = new QLineEdit(QStringLiteral("16"), check);
    cg->addWidget(readings, 0, 1);
    cg->addWidget(new QPushButton(QStringLiteral("Check"), check), 0, 2);
    grid->addWidget(check, 0, 0);
    auto* chart = new QChart;
    chart->legend()->hide();
    auto* axisX = new QValueAxis;
    auto* axisY = new QValueAxis;
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (int s = 0; s < 6; ++s) {
        // Six line series, each attached to both shared axes. A series has to be added to the
        // chart before attachAxis is called on it, hence this order.
        auto* line = new QLineSeries;
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
    }
    // The chart view spans both columns of row 1, which has the row's stretch, so the chart takes
    // all spare height.
    grid->addWidget(new QChartView(chart, page), 1, 0, 1, 2);
    auto* options = new QGroupBox(QStringLiteral("Display Options"), page);
    auto* og = Grid(options);
    int row = 0;
    for (const char* caption : {"Red", "Green", "Blue", "Amber", "Xenon", "Limits"})
        og->addWidget(new QCheckBox(QString::fromLatin1(caption), options), row++, 0);
    grid->addWidget(options, 0, 1);
    grid->setRowStretch(1, 1);
}

// Lays out the camera page: the video widget spans rows 0 to 2 of column 0, with the camera check,
// options button and parameters stacked in column 1.
void THuecraftForm::BuildCameraPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    VideoCap = new TVideoCap(page);
    VideoCap->setMinimumSize(320, 240);
    grid->addWidget(VideoCap, 0, 0, 3, 1);
    CheckCamera = new QCheckBox(QStringLiteral("Camera and IR LEDS on"), page);
    grid->addWidget(CheckCamera, 0, 1);
    ButtonCameraOptions = new QPushButton(QStringLiteral("Display Options"), page);
    grid->addWidget(ButtonCameraOptions, 1, 1);
    auto* parameters = new QGroupBox(QStringLiteral("Camera Parameters"), page);
    auto* pg = Grid(parameters);
    const char* const captions[4] = {"Hue", "Saturation", "Contrast", "Brightness"};
    // Pointers to the member pointers, so the loop below can assign EditHue, EditSaturation,
    // EditContrast and EditBrightness in caption order.
    QLineEdit** edits[4] = {&EditHue, &EditSaturation, &EditContrast, &EditBrightness};
    for (int i = 0; i < 4; ++i) {
        pg->addWidget(Caption(parameters, QString::fromLatin1(captions[i]), Qt::AlignLeft | Qt::AlignVCenter), i, 0);
        *edits[i] = Edit(parameters, QStringLiteral("Edit%1").arg(QString::fromLatin1(captions[i])));
        pg->addWidget(*edits[i], i, 1);
    }
    grid->addWidget(parameters, 2, 1);
    // An empty stretching row 3 and column 2 keep the widgets packed at the top left.
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
}

void THuecraftForm::SetStatusLamp(const QColor& colour) {
    // Relies on StatusLamp being the TStatusLamp created in BuildMainWindow.
    auto* lamp = static_cast<TStatusLamp*>(StatusLamp);
    lamp->colour = colour;
    // Keeps a copy so StatusLampColour can answer without touching the widget.
    lampColour_ = colour;
    lamp->update();
}

// Returns the colour last passed to SetStatusLamp; before any call this is lampColour_'s initial
// value.
QColor THuecraftForm::StatusLampColour() const { return lampColour_; }
