/*
 * Shows the console's electrode impedances on bar gauges, using a log scale of positions. The
 * caller runs Setup before showing the form. Showing paints the labels and gauges of the measured
 * inputs, starts a 250 ms timer and requests status; hiding stops the timer. Each tick requests
 * status again but redraws only when the console's parameter 31 has changed. When the debug
 * setting is above 0, the tick also fills a grid with the raw readings.
 */
#include "engine/impedance_form.h"

#include "core/rounding.h"
#include "engine/console_port.h"
#include "engine/dialog_parts.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_grids.h"
#include "touchkit/touch_panel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGaugeTop = 62;
constexpr int kGaugeHeight = 272;
constexpr int kFirstColumn = 56;
constexpr int kColumnPitch = 72;

int32_t Nearest(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }

// The label's background, as the panel shows it.
void PaintLabel(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
}

// The readings of an input in kOhm: whole kOhm, then the hundreds of ohms.
QString KiloOhms(int32_t ohms) {
    // For example, 12345 ohms reads 12.3, and -1500 reads -1.5, because the hundreds come from the
    // absolute value.
    return QStringLiteral("%1.%2").arg(ohms / 1000).arg(std::abs(static_cast<int64_t>(ohms)) % 1000 / 100);
}

}  // namespace

int32_t ImpedanceLimitPosition(int32_t ohms) {
    // For example, 5000 ohms gives round(500*0.699) = 349 and 10000 ohms gives 500, both from the
    // last branch, while 20000 ohms takes the middle branch: round(500*0.301) + 500 = 651.
    if (ohms <= 1000) return 0;
    if (ohms > 99999) return 1000;
    if (ohms > 9999) return Nearest(500 * std::log10(ohms / 10000.0)) + 500;
    return Nearest(500 * std::log10(ohms / 1000.0));
}

int32_t ImpedanceReadingPosition(int32_t ohms) {
    // A negative reading counts as 100 kOhm and so lands at 1000. Readings below about 1.1 kOhm,
    // including 0, are lifted to 20 so that a bar always shows.
    const double r = ohms < 0 ? 100000.0 : static_cast<double>(ohms);
    const int32_t position = r > 0 ? Nearest(500 * std::log10(r / 1000)) : 0;
    return std::max(position, 20);
}

TVEPImpedanceForm::TVEPImpedanceForm(QWidget* owner, std::unique_ptr<TConsolePort> console)
    : TTouchDialog(owner), console_(console ? std::move(console) : std::make_unique<TIOCardPort>()) {
    setObjectName(QStringLiteral("VEPImpedanceForm"));
    setWindowTitle(QStringLiteral("Measure Electrode Impedance"));
    setFixedSize(560, 356);
    setFont(TestDialogFont());

    GaugePanel = new TTouchPanel(this);
    GaugePanel->setObjectName(QStringLiteral("GaugePanel"));
    GaugePanel->SetBevelOuter(TTouchPanel::bvLowered);
    GaugePanel->setGeometry(8, 8, 420, 340);

    // The scale: each text at the height of its resistance.
    const struct {
        const char* text;
        int32_t ohms;
    } scale[] = {{"<1K", 1000},   {"2K", 2000},   {"3K", 3000},   {"4K", 4000},   {"5K", 5000},    {"10K", 10000},
                 {"20K", 20000}, {"30K", 30000}, {"40K", 40000}, {"50K", 50000}, {">100K", 100000}};
    for (const auto& mark : scale) {
        // Each mark is measured up from the bottom of the gauge area; for example, 10K at position
        // 500 sits at y = 62 + 272 - 136 = 198. The text starts 7 pixels higher so it is centred
        // there.
        const int y = kGaugeTop + kGaugeHeight - ImpedanceLimitPosition(mark.ohms) * kGaugeHeight / 1000;
        QLabel* text = AddDialogLabel(GaugePanel, QString::fromLatin1(mark.text), QRect(2, y - 7, 48, 14));
        text->setFont(TestDialogFont(false));
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // There are five columns, 72 pixels apart from x 56. Each column holds the input label, the
    // +ve and -ve signs, and two gauges 28 pixels apart, stored at 2*i and 2*i+1.
    for (int i = 0; i < 5; ++i) {
        const int left = kFirstColumn + kColumnPitch * i;
        QLabel* label = AddDialogLabel(GaugePanel, QStringLiteral("Input %1").arg(i + 1), QRect(left, 8, 52, 20));
        label->setObjectName(QStringLiteral("Input%1label").arg(i + 1));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        PaintLabel(label, Qt::white);
        InputLabels[static_cast<size_t>(i)] = label;
        for (int side = 0; side < 2; ++side) {
            QLabel* sign = AddDialogLabel(GaugePanel, side == 0 ? QStringLiteral("+ve") : QStringLiteral("-ve"),
                                          QRect(left + 28 * side, 36, 24, 20));
            sign->setFont(TestDialogFont(false));
            sign->setAlignment(Qt::AlignCenter);
            auto* gauge = new TLEDGAUGE(GaugePanel);
            gauge->setObjectName(QStringLiteral("Imp%1%2Gauge").arg(side == 0 ? "Pos" : "Neg").arg(i + 1));
            gauge->setGeometry(left + 28 * side, kGaugeTop, 24, kGaugeHeight);
            gauge->SetColor(Qt::black);
            gauge->SetIntegerProperty(1, 68);
            gauge->SetBooleanProperty(2, true);
            gauge->SetBooleanProperty(3, true);
            Gauges[static_cast<size_t>(2 * i + side)] = gauge;
        }
    }

    CloseButton = AddResultButton(this, QStringLiteral("CloseButton"), QStringLiteral("Close"), QColor(Qt::red), 1,
                                  QRect(444, 8, 104, 52));
    CancelButton = AddResultButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"),
                                   palette().color(QPalette::Button), 2, QRect(444, 68, 104, 52));
    CancelButton->hide();

    UpdateRateLabel = AddDialogLabel(this, QStringLiteral("Update Rate"), QRect(444, 140, 104, 20));
    CountPanel = new TTouchPanel(this);
    CountPanel->setObjectName(QStringLiteral("CountPanel"));
    CountPanel->SetBevelOuter(TTouchPanel::bvLowered);
    CountPanel->setGeometry(444, 162, 104, 30);

    // The debug grid covers the same area as the update-rate label and the count panel; showEvent
    // shows one or the other.
    Debuggrid = new TTouchStringGrid(this);
    Debuggrid->setObjectName(QStringLiteral("Debuggrid"));
    Debuggrid->setColumnCount(3);
    Debuggrid->setRowCount(11);
    Debuggrid->horizontalHeader()->hide();
    Debuggrid->verticalHeader()->hide();
    const int widths[] = {20, 38, 36};
    for (int c = 0; c < 3; ++c) Debuggrid->setColumnWidth(c, widths[c]);
    Debuggrid->verticalHeader()->setMinimumSectionSize(16);
    Debuggrid->verticalHeader()->setDefaultSectionSize(16);
    for (int r = 0; r < 11; ++r) Debuggrid->setRowHeight(r, 16);
    Debuggrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Debuggrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont small = TestDialogFont(false);
    small.setPixelSize(9);
    Debuggrid->setFont(small);
    Debuggrid->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px; }"));
    Debuggrid->setWordWrap(false);
    Debuggrid->setTextElideMode(Qt::ElideNone);
    // The grid is the three column widths plus 2 wide and eleven 16-pixel rows plus 2 high, so it
    // needs no scrolling.
    Debuggrid->setGeometry(444, 130, 20 + 38 + 36 + 2, 11 * 16 + 2);
    Debuggrid->setEnabled(false);

    ImpTimer = new QTimer(this);
    ImpTimer->setInterval(250);
    connect(ImpTimer, &QTimer::timeout, this, &TVEPImpedanceForm::ImpTimerTimer);
}

TVEPImpedanceForm::~TVEPImpedanceForm() = default;

void TVEPImpedanceForm::Setup(int32_t channelCount, int32_t passLimit, std::span<const int32_t> inputs,
                              bool showCancel, int32_t debugSetting, int32_t failLimit) {
    channelCount_ = std::clamp(channelCount, 0, 5);
    passLimit_ = passLimit;
    failLimit_ = failLimit;
    // Channels beyond the count, or beyond the inputs given, are set to -1. For example, a count
    // of 3 with inputs {2, 0} gives 2, 0, -1, -1, -1.
    for (size_t i = 0; i < inputs_.size(); ++i)
        inputs_[i] = i < static_cast<size_t>(channelCount_) && i < inputs.size() ? inputs[i] : -1;
    CancelButton->setVisible(showCancel);
    debugSetting_ = debugSetting;
    passPosition_ = ImpedanceLimitPosition(passLimit);
    failPosition_ = ImpedanceLimitPosition(failLimit);
}

void TVEPImpedanceForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    CentreOnScreen(this);
    const bool debug = debugSetting_ > 0;
    UpdateRateLabel->setVisible(!debug);
    CountPanel->setVisible(!debug);
    Debuggrid->setVisible(debug);
    if (debug) {
        Debuggrid->clearSelection();
        Debuggrid->setCurrentCell(-1, -1);
        Debuggrid->SetCells(0, 0, QStringLiteral("Ch"));
        Debuggrid->SetCells(1, 0, QStringLiteral("kOhms"));
        Debuggrid->SetCells(2, 0, QStringLiteral("Value"));
        for (int row = 1; row <= 10; ++row) {
            // Rows 1 to 10 read 1+, 1-, 2+ and so on up to 5-: (row+1)/2 is the input, and an odd
            // row is the positive side, matching the tick's rows 2*i+1 and 2*i+2.
            Debuggrid->SetCells(0, row, QStringLiteral("%1%2").arg((row + 1) / 2).arg(row % 2 ? '+' : '-'));
            Debuggrid->SetCells(1, row, QString());
            Debuggrid->SetCells(2, row, QString());
        }
    }
    const QColor face = palette().color(QPalette::Button);
    // An input counts as measured only if it lies within the channel count and has a non-negative
    // console input. Inputs that are not measured take the button face colour and keep their old
    // label text. Every gauge is reset to 0 and given both limit positions.
    for (int i = 4; i >= 0; --i) {
        const int32_t input = inputs_[static_cast<size_t>(i)];
        const bool measured = i < channelCount_ && input >= 0;
        QLabel* label = InputLabels[static_cast<size_t>(i)];
        PaintLabel(label, measured ? QColor(Qt::white) : face);
        // The label shows the console input number counted from 1, not the column number; for
        // example, input 2 shows as "Input 3".
        if (measured) label->setText(QStringLiteral("Input %1").arg(input + 1));
        for (int side = 0; side < 2; ++side) {
            TLEDGAUGE* gauge = Gauges[static_cast<size_t>(2 * i + side)];
            gauge->SetColor(measured ? QColor(Qt::black) : face);
            gauge->SetIntegerProperty(0, 0);
            gauge->SetIntegerProperty(3, failPosition_);
            gauge->SetIntegerProperty(4, passPosition_);
        }
    }
    // The first status request after the timer starts passes true; each tick then passes false.
    ImpTimer->start();
    console_->RequestStatus(true);
}

void TVEPImpedanceForm::hideEvent(QHideEvent* event) {
    ImpTimer->stop();
    TTouchDialog::hideEvent(event);
}

void TVEPImpedanceForm::ImpTimerTimer() {
    console_->RequestStatus(false);
    const int32_t count = console_->GetParam(31);
    // While parameter 31 reads the same as the last value handled, nothing is redrawn. Because the
    // stored value starts at 0, a first reading of 0 also draws nothing.
    if (count == lastUpdateCount_) return;
    lastUpdateCount_ = count;
    for (int i = 0; i < channelCount_; ++i) {
        if (inputs_[static_cast<size_t>(i)] < 0) continue;
        const int32_t positive = console_->GetIndexedParam(i, 29);
        const int32_t negative = console_->GetIndexedParam(i, 30);
        Gauges[static_cast<size_t>(2 * i)]->SetIntegerProperty(0, ImpedanceReadingPosition(positive));
        Gauges[static_cast<size_t>(2 * i + 1)]->SetIntegerProperty(0, ImpedanceReadingPosition(negative));
        if (debugSetting_ > 0) {
            // Debug rows follow the labels: channel i's positive reading goes to row 2*i+1 and its
            // negative reading to row 2*i+2. Column 1 shows kOhm, and column 2 shows parameters 27
            // and 28 as plain numbers.
            Debuggrid->SetCells(1, 2 * i + 1, KiloOhms(positive));
            Debuggrid->SetCells(1, 2 * i + 2, KiloOhms(negative));
            Debuggrid->SetCells(2, 2 * i + 1, QString::number(console_->GetIndexedParam(i, 27)));
            Debuggrid->SetCells(2, 2 * i + 2, QString::number(console_->GetIndexedParam(i, 28)));
        }
    }
    CountPanel->SetCaption(QString::number(count));
}
