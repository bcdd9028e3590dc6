// The running-test screen: its panels and buttons, their layout and what
// the buttons and status panels do.
#include "screens/vep_form.h"

#include "core/rounding.h"
#include "engine/dialog_parts.h"
#include "engine/test_model.h"
#include "screens/chan_form.h"
#include "screens/module_icon.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/trigger_led.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/led_clock.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_label.h"
#include "touchkit/touch_panel.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Design sizes of the screen's bands.
constexpr int kDesignWidth = 792;
constexpr int kDesignHeight = 573;
// The status band ends here; the rule and the graph's top start at this height.
constexpr int kStatusHeight = 128;
// The button band sits at the bottom of the screen; resizeEvent places it at height() minus this.
constexpr int kButtonPanelHeight = 64;

// A white caption in the dialog font, so it can be read on the black status panel.
QLabel* StatusCaption(QWidget* parent, const QString& text, const QRect& where) {
    QLabel* label = MakeCaption(parent, text, where);
    label->setFont(TestDialogFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

}  // namespace

TVEPForm::TVEPForm(TDLLVEPERG& module)
    : TTouchDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint),
      module_(module) {
    setObjectName(QStringLiteral("VEPForm"));
    setWindowTitle(QStringLiteral("VEP-ERG Test"));
    setAutoFillBackground(true);
    resize(kDesignWidth, kDesignHeight);
    // Both panels are built with fixed child positions; their own geometry and the button places
    // are set only in resizeEvent.
    BuildStatusPanel();
    BuildButtonPanel();
    // BlinkStatus runs on each timeout; the timer is not started here.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, &TVEPForm::BlinkStatus);
}

TVEPForm::~TVEPForm() = default;

TEngineContext& TVEPForm::Context() const { return module_.Context(); }
TTestMethodState& TVEPForm::State() const { return module_.State(); }
// The shown test is read again from the module state on every call, so it follows the module's
// current test and is null before the first load.
TTESTCLASS* TVEPForm::Test() const { return module_.State().CurrentTest; }

void TVEPForm::SetDisplay(TGraph* graph, TCELLTable* table, TChanForm* side) {
    graph_ = graph;
    table_ = table;
    side_ = side;
    // The graph is lowered under its siblings, so the panels stay on top wherever they overlap it.
    if (graph_) graph_->lower();
    // The new graph and table are laid out at once rather than at the next resize.
    LayoutGraph();
}

// ---------------------------------------------------------------- building

TTouchPanel* TVEPForm::MakeSidePanel(const QString& title, int x, int width, int page) {
    // The side panels sit in one row at y 34 of the status panel; DownEnabled lets a push keep
    // them down.
    auto* panel = new TTouchPanel(Statuspanel);
    panel->setFont(TestDialogFont(false));
    panel->DownEnabled = true;
    panel->setGeometry(x, 34, width, 62);
    auto* caption = new TTouchLabel(title, panel);
    caption->setFont(TestDialogFont());
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(2, 2, width - 4, 16);
    // A push toggles the panel and opens or closes its page. The caption gets the same handler, so
    // pressing its text acts like pressing the panel.
    panel->OnPush = [this, panel, page](QObject*) { SidePanelPush(panel, page); };
    caption->OnPush = panel->OnPush;
    return panel;
}

void TVEPForm::BuildStatusPanel() {
    Statuspanel = new TTouchPanel(this);
    Statuspanel->setObjectName(QStringLiteral("Statuspanel"));
    Statuspanel->SetColor(Qt::black);
    Statuspanel->SetBevelOuter(TTouchPanel::bvNone);

    PatientLabel = StatusCaption(Statuspanel, QStringLiteral("Patient"), QRect(6, 6, 52, 22));
    SubjectNamePanel = MakeReadout(Statuspanel, "SubjectNamePanel", QRect(60, 5, 246, 24));
    TestLabel = StatusCaption(Statuspanel, QStringLiteral("Test"), QRect(314, 6, 36, 22));
    TestNamePanel = MakeReadout(Statuspanel, "TestNamePanel", QRect(352, 5, 246, 24));
    TestIcon = new QLabel(Statuspanel);
    TestIcon->setObjectName(QStringLiteral("TestIcon"));
    TestIcon->setScaledContents(true);
    TestIcon->setGeometry(606, 1, 32, 32);
    TriggerLed = new TTriggerLed(Statuspanel);
    TriggerLed->setObjectName(QStringLiteral("TriggerLed"));
    TriggerLed->setGeometry(646, 7, 20, 20);
    LedClock = new TLedClock(Statuspanel);
    LedClock->setObjectName(QStringLiteral("LedClock"));
    LedClock->SetColor(Qt::black);
    LedClock->SetBevelOuter(TTouchPanel::bvNone);
    LedClock->DateEnabled = false;
    LedClock->SetIntegerProperty(1, 12);
    LedClock->SetIntegerProperty(2, 24);
    LedClock->setGeometry(676, 1, 112, 32);

    // The five panels that open side pages, each with its read-outs.
    int w = 140;
    // Each panel's x is the previous x plus its width plus 4: 4+140+4=148, 148+140+4=292,
    // 292+208+4=504, 504+150+4=658, and 658+130+4=792, which is the design width.
    StepPanel = MakeSidePanel(QStringLiteral("Step & Stimulus"), 4, w, TChanForm::pgSteps);
    StepPanel->setObjectName(QStringLiteral("StepPanel"));
    StepNumberPanel = MakeReadout(StepPanel, "StepNumberPanel", QRect(4, 20, 44, 18));
    Stepnamepanel = MakeReadout(StepPanel, "Stepnamepanel", QRect(4, 40, w - 8, 18));

    ChannelPanel = MakeSidePanel(QStringLiteral("Scaling & Amp"), 148, w, TChanForm::pgScaling);
    ChannelPanel->setObjectName(QStringLiteral("ChannelPanel"));
    ChannelNumberPanel = MakeReadout(ChannelPanel, "ChannelNumberPanel", QRect(4, 20, 44, 18));
    ChannelNamePanel = MakeReadout(ChannelPanel, "ChannelNamePanel", QRect(50, 20, w - 54, 18));
    // This label is a TTouchLabel, not a TTouchPanel, so the loop over child panels below does not
    // reach it; it gets the panel's handler here.
    auto* eye = new TTouchLabel(QStringLiteral("Eye"), ChannelPanel);
    eye->setFont(TestDialogFont(false));
    eye->setGeometry(6, 40, 30, 18);
    eye->OnPush = ChannelPanel->OnPush;
    ChannelEyePanel = MakeReadout(ChannelPanel, "ChannelEyePanel", QRect(38, 40, 60, 18));
    ChannelEyePanel->SetCaption(QStringLiteral("Both"));
    // The notch marker starts hidden.
    ChannelNotchImage = new QLabel(QStringLiteral("Notch"), ChannelPanel);
    ChannelNotchImage->setObjectName(QStringLiteral("ChannelNotchImage"));
    ChannelNotchImage->setFont(TestDialogFont());
    ChannelNotchImage->setGeometry(w - 38, 40, 36, 18);
    ChannelNotchImage->setVisible(false);

    w = 208;
    Progresspanel = MakeSidePanel(QStringLiteral("Results & Trials"), 292, w, TChanForm::pgResult);
    Progresspanel->setObjectName(QStringLiteral("Progresspanel"));
    ResultCurrentpanel = MakeReadout(Progresspanel, "ResultCurrentpanel", QRect(4, 20, 44, 18));
    ChannelCursorPanel = MakeReadout(Progresspanel, "ChannelCursorPanel", QRect(50, 20, w - 54, 18));
    {
        // A result's date, time and eye fit the read-out in a smaller type.
        QFont small = ChannelCursorPanel->font();
        small.setPixelSize(11);
        ChannelCursorPanel->setFont(small);
    }
    GaugePanel = MakeReadout(Progresspanel, "GaugePanel", QRect(4, 40, w - 8, 18));
    GaugePanel->SetAlignment(TTouchPanel::taLeftJustify);
    GaugePanel->SetCaption(QStringLiteral("Progress"));
    LEDGAUGE = new TLEDGAUGE(GaugePanel);
    LEDGAUGE->setObjectName(QStringLiteral("LEDGAUGE"));
    LEDGAUGE->SetBooleanProperty(1, true);  // horizontal
    LEDGAUGE->SetIntegerProperty(1, 31);
    // In the 200-pixel gauge panel the gauge takes x 108 to 197. This leaves the left-justified
    // "Progress" caption free at the left.
    LEDGAUGE->setGeometry(w - 8 - 92, 2, 90, 14);

    w = 150;
    Markerpanel = MakeSidePanel(QStringLiteral("Cursor & Markers"), 504, w, TChanForm::pgCursor);
    Markerpanel->setObjectName(QStringLiteral("Markerpanel"));
    CursorPanel = MakeReadout(Markerpanel, "CursorPanel", QRect(4, 20, w - 8, 38));

    w = 130;
    Displaypanel = MakeSidePanel(QStringLiteral("Display"), 658, w, TChanForm::pgDisplay);
    Displaypanel->setObjectName(QStringLiteral("Displaypanel"));
    DisplayModePanel = MakeReadout(Displaypanel, "DisplayModePanel", QRect(4, 30, w - 8, 22));

    // Child read-outs push their status panel.
    for (TTouchPanel* panel : {StepPanel, ChannelPanel, Progresspanel, Markerpanel, Displaypanel})
        for (TTouchPanel* child : panel->findChildren<TTouchPanel*>())
            if (child != LEDGAUGE) child->OnPush = panel->OnPush;

    StatusLabel = StatusCaption(Statuspanel, QStringLiteral("Status"), QRect(6, 101, 52, 22));
    // The width is 792-66=726 at design size; resizeEvent keeps the same 66-pixel difference.
    StatusMessagepanel = MakeReadout(Statuspanel, "StatusMessagepanel", QRect(60, 100, kDesignWidth - 66, 24));
    StatusMessagepanel->setFont(TestDialogFont());

    // The rule is a child of the form, not of the status panel; resizeEvent sets its place under
    // the status band.
    StatusRule = new QFrame(this);
    StatusRule->setObjectName(QStringLiteral("StatusRule"));
    StatusRule->setFrameShape(QFrame::HLine);
    StatusRule->setFrameShadow(QFrame::Sunken);
}

void TVEPForm::BuildButtonPanel() {
    ButtonPanel = new TTouchPanel(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->SetBevelOuter(TTouchPanel::bvNone);
    // The buttons start with empty rectangles; resizeEvent gives each one its share of the panel.
    const QRect none;
    RunButton = MakeTouchButton(ButtonPanel, "RunButton", QStringLiteral("Run"), none);
    StopButton = MakeTouchButton(ButtonPanel, "StopButton", QStringLiteral("Stop"), none);
    PauseButton = MakeTouchButton(ButtonPanel, "PauseButton", QStringLiteral("Pause"), none);
    previewButton = MakeTouchButton(ButtonPanel, "previewButton", QStringLiteral("Preview"), none);
    ImpedanceButton = MakeTouchButton(ButtonPanel, "ImpedanceButton", QStringLiteral("Imped."), none);
    LastStepButton = MakeTouchButton(ButtonPanel, "LastStepButton", QStringLiteral("Step"), none);
    NextStepButton = MakeTouchButton(ButtonPanel, "NextStepButton", QStringLiteral("Step"), none);
    NoteButton = MakeTouchButton(ButtonPanel, "NoteButton", QStringLiteral("Notes"), none);
    PrintButton = MakeTouchButton(ButtonPanel, "PrintButton", QStringLiteral("Print"), none);
    ExportButton = MakeTouchButton(ButtonPanel, "ExportButton", QStringLiteral("Export"), none);
    LoadButton = MakeTouchButton(ButtonPanel, "LoadButton", QStringLiteral("Load"), none);
    AnalysisButton = MakeTouchButton(ButtonPanel, "AnalysisButton", QStringLiteral("Analysis"), none);
    // Exit shows only a picture, with no caption.
    ExitButton = MakeTouchButton(ButtonPanel, "ExitButton", QString(), none);
    ExitButton->SetPicture(ScreenBitmap(QStringLiteral("EXIT"), QSize(32, 32)));
    LastStepButton->SetPicture(TouchBitmap(QStringLiteral("ARROW1L"), QSize(20, 20)));
    NextStepButton->SetPicture(TouchBitmap(QStringLiteral("ARROW1R"), QSize(20, 20)));
    for (TTouchButton* step : {LastStepButton, NextStepButton}) {
        // The arrow above the caption.
        step->SetStyle(step->GetStyle() & ~TTouchButton::bsCenter);
        step->SetAlignment(TTouchButton::alBottomCenter);
    }
    // Nothing runs yet, so Stop and Pause start disabled.
    StopButton->SetEnabled(false);
    PauseButton->SetEnabled(false);

    RunButton->OnPush = [this](QObject*) { StartRun(); };
    StopButton->OnPush = [this](QObject*) { StopRun(); };
    PauseButton->OnPush = [this](QObject*) { PauseRun(); };
    previewButton->OnPush = [this](QObject*) { StartPreview(); };
    ImpedanceButton->OnPush = [this](QObject*) { MeasureImpedance(false); };
    NextStepButton->OnPush = [this](QObject*) { NextStepPush(); };
    LastStepButton->OnPush = [this](QObject*) { LastStepPush(); };
    NoteButton->OnPush = [this](QObject*) { NotePush(); };
    PrintButton->OnPush = [this](QObject*) { PrintPush(); };
    ExportButton->OnPush = [this](QObject*) { ExportPush(); };
    LoadButton->OnPush = [this](QObject*) { LoadPush(); };
    AnalysisButton->OnPush = [this](QObject*) { AnalysisPush(); };
    // This goes through the overridden done, where the close query decides whether the screen
    // really closes.
    ExitButton->OnPush = [this](QObject*) { done(1); };
}

// ---------------------------------------------------------------- layout

QRect TVEPForm::ButtonRect(int index, int count, int panelWidth, int panelHeight) {
    // A count of zero gives a width of 0, which avoids a division by zero. For a 792×64 panel with
    // 13 buttons, w is 60.92 and step is 61. Button 0 then gets left 1 and right 1+60=61, so it
    // spans x 1 to 60 and y 8 to 63.
    const double w = count > 0 ? static_cast<double>(panelWidth) / count : 0;
    const int step = static_cast<int>(RoundHalfEven(w));
    const int left = 1 + index * step;
    const int right = left + static_cast<int>(RoundHalfEven(w - 1));
    // QRect built from two points includes both corners, so right - 1 keeps each button one pixel
    // short of the next one's left edge.
    return QRect(QPoint(left, 8), QPoint(right - 1, panelHeight - 1));
}

void TVEPForm::resizeEvent(QResizeEvent* event) {
    // The base class handles the event first; the children are then placed for the new size.
    TTouchDialog::resizeEvent(event);
    const int w = width(), h = height();
    Statuspanel->setGeometry(0, 0, w, kStatusHeight);
    StatusMessagepanel->resize(w - 66, StatusMessagepanel->height());
    // At design size this gives 792-112-4=676, the clock's x from BuildStatusPanel.
    LedClock->move(w - LedClock->width() - 4, LedClock->y());
    // The rule is 2 pixels high at y 128, right under the status band. LayoutGraph starts the
    // graph below it.
    StatusRule->setGeometry(2, kStatusHeight, w - 6, 2);
    ButtonPanel->setGeometry(0, h - kButtonPanelHeight, w, kButtonPanelHeight);
    const QList<TTouchButton*> buttons = {RunButton,      StopButton,     PauseButton, previewButton, ImpedanceButton,
                                          LastStepButton, NextStepButton, NoteButton,  PrintButton,   ExportButton,
                                          LoadButton,     AnalysisButton, ExitButton};
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setGeometry(
            ButtonRect(i, static_cast<int>(buttons.size()), ButtonPanel->width(), ButtonPanel->height()));
    // These two calls come last: LayoutGraph reads ButtonPanel's y, which was set just above.
    PlaceSideWindow();
    LayoutGraph();
}

QPoint TVEPForm::SideWindowPlace(const QRect& area, const QSize& window, const QMargins& frame, bool maximised) {
    // Returns the frame's top-left corner. right() and bottom() include the last pixel, hence the
    // +1. Example: area 1920×1080 at (0,0), window 300×400, frame margins (1,30,1,1), giving a
    // 302×431 frame. Maximised, the corner is (1919-302-2+1, 1079-431-2+1) = (1616, 647), leaving
    // 2 pixels free at the right and bottom. Otherwise it is (1614, (1080-431)/2) = (1614, 324).
    const QSize size = window.grownBy(frame);
    if (maximised) return {area.right() - size.width() - 2 + 1, area.bottom() - size.height() - 2 + 1};
    return {area.right() - size.width() - 4 + 1, area.top() + (area.height() - size.height()) / 2};
}

namespace {
// The margins a window manager put around a window (none before it has).
QMargins FrameMargins(const QWidget& window) {
    // frameGeometry includes the window manager's frame and geometry excludes it; the differences
    // are the four margins.
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}
}  // namespace

void TVEPForm::PlaceSideWindow() {
    if (!side_) return;
    // With no screen known, the form's own geometry stands in for the free area.
    const QScreen* shown = screen();
    const QRect area = shown ? shown->availableGeometry() : geometry();
    // A window just shown gets its frame from the window manager only
    // later: until then it is reckoned with the frame this screen got, so
    // that it never opens cut at the screen's edge.
    QMargins frame = FrameMargins(*side_);
    if (frame.isNull()) frame = FrameMargins(*this);
    // For a top-level window, move places the frame's corner, which is the point SideWindowPlace
    // returns.
    side_->move(SideWindowPlace(area, side_->size(), frame, State().ScreenMaximised));
}

void TVEPForm::LayoutGraph() {
    if (!graph_) return;
    const int top = kStatusHeight + 2;
    const int bottom = ButtonPanel->y();
    // The graph fills the space from just below the rule to the top of the button panel. Its
    // height is clamped at 0 when the window is too short.
    QRect area(0, top, width(), std::max(0, bottom - top));
    if (table_ && !table_->isHidden()) {
        // Each table column takes 50 pixels, so 8 columns give 400 and 3 give 150.
        const int tableWidth = table_->ColCount() * 400 / 8;
        const int left = width() - 2 - tableWidth;
        table_->SetBounds(QRect(left, area.top(), tableWidth, area.height()));
        // The table ends 2 pixels from the right edge, and the graph stops one pixel left of the
        // table.
        area.setRight(left - 1);
    }
    graph_->Layout(area);
}

void TVEPForm::changeEvent(QEvent* event) {
    TTouchDialog::changeEvent(event);
    // The graph is repainted each time the screen becomes the active window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && graph_) graph_->Paint();
}

// ---------------------------------------------------------------- buttons and panels

void TVEPForm::SetButtons(std::initializer_list<TTouchButton*> buttons, bool on) {
    for (TTouchButton* button : buttons) button->SetEnabled(on);
}

void TVEPForm::SidePanelPush(TTouchPanel* panel, int page) {
    // The page follows the panel's new down state: pushing a down panel closes its page.
    panel->SetDown(!panel->GetDown());
    ShowSidePage(panel->GetDown(), page);
}

void TVEPForm::NextStepPush() {
    TTESTCLASS* test = Test();
    if (!test) return;
    // With a non-zero RunState the test itself skips to its next step. With zero, the side window
    // moves its step instead, when there is one. LastStepPush acts only in the zero case.
    if (test->RunState != 0)
        test->SkipToNextStep();
    else if (side_)
        side_->NextStep();
}

void TVEPForm::LastStepPush() {
    TTESTCLASS* test = Test();
    if (test && test->RunState == 0 && side_) side_->PreviousStep();
}

// Notes, Print and Export run their operation with the button box locked;
// Print and Export refuse silently when there is nothing to print or export.
void TVEPForm::RunLocked(bool allowed, void (TVEPForm::*operation)()) {
    // With no test there is nothing to do, and the lock is not taken.
    if (!Test()) return;
    // The box is locked even when the operation is refused, and it is unlocked after the operation
    // returns.
    LockButtonBox(State(), true);
    if (allowed) (this->*operation)();
    LockButtonBox(State(), false);
}

void TVEPForm::NotePush() { RunLocked(true, &TVEPForm::EditNotes); }

void TVEPForm::PrintPush() {
    const TTESTCLASS* test = Test();
    // Printing needs stored results, except in review, where it is always allowed.
    RunLocked(test && (test->HasResults() || reviewing_), &TVEPForm::PrintResults);
}

void TVEPForm::ExportPush() {
    const TTESTCLASS* test = Test();
    // Export needs a modified test, except in review, where it is always allowed.
    RunLocked(test && (test->IsModified() || reviewing_), &TVEPForm::ExportData);
}

void TVEPForm::NotImplemented() {
    LockButtonBox(State(), true);
    TouchMessageDlg(this, QString(), QStringLiteral("This function not yet implemented"), 48);
    LockButtonBox(State(), false);
}

// The analysis belongs to EOG tests; a VEP/ERG test has none.
void TVEPForm::AnalysisPush() {
    // A true VepErgKind gets the not-implemented message; any other kind runs the EOG analysis.
    if (State().VepErgKind)
        NotImplemented();
    else
        RunEogAnalysis();
}

// A tag of 1 opens the Load Test page; any other value opens the Test page.
void TVEPForm::LoadPush() { ShowSidePage(true, LoadButtonTag == 1 ? TChanForm::pgLoadTest : TChanForm::pgTest); }
