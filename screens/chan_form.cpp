// The side window's frame: creation, binding to a test, page switching, the
// frame buttons, the auto-repeat of held arrow buttons and the 1-2-5 rule.
#include "screens/chan_form.h"

#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "screens/drawn_list.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QCloseEvent>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// The window is 52 pixels taller than the page stack, and the frame's button row fills that space
// below the pages.
constexpr int kWidth = 262;
constexpr int kPageHeight = 320;
constexpr int kHeight = 372;

// The titles are in page index order. They are used as the page widgets' object names and as
// window titles, so the list must hold exactly kPageCount entries in the order of the page
// constants.
const char* const kPageTitles[TChanForm::kPageCount] = {
    "Scaling & Amp",   "Cursor & Markers", "Current Result", "Steps & Stimulus", "Define Marker",   "Trials",
    "Display Options", "Display",          "Load Test",      "Print Region",     "Channel Options", "Test",
    "More Results",    "USB Camera",       "AnalysisPage"};

}  // namespace

// Returns an empty title for any index outside 0 to kPageCount - 1.
const char* TChanForm::PageTitle(int page) { return page >= 0 && page < kPageCount ? kPageTitles[page] : ""; }

TChanForm::TChanForm(TDLLVEPERG& module, TVEPForm& screen)
    : QWidget(&screen, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      module_(module),
      screen_(screen) {
    setObjectName(QStringLiteral("ChanForm"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    // BuildFrame must run first: the page builders reach their pages through Page(), which reads
    // NoteBook.
    BuildFrame();
    BuildScalingPages();
    BuildStepPages();
    BuildMarkerPages();
    BuildResultPages();
    BuildDisplayPages();
    BuildLoadAndTestPages();

    const TTestMethodState& state = module_.State();
    // Operator modes below 2 allow editing. The step and marker editing buttons also need a
    // non-zero VepErgKind.
    const bool editing = state.OperatorMode < 2;
    ChanMoreButton->setVisible(editing);
    for (TTouchButton* button :
         {StepnewButton, StepDeleteStepButton, MarkModifyButton, MarkDeleteButton, MarkNewButton})
        button->setVisible(editing && state.VepErgKind);
    ShowPage(pgScaling);
}

TChanForm::~TChanForm() {
    // The repeat timer is stopped before the camera is deleted.
    Timer->stop();
    delete camera_;
}

void TChanForm::BuildFrame() {
    NoteBook = new QStackedWidget(this);
    NoteBook->setObjectName(QStringLiteral("NoteBook"));
    NoteBook->setGeometry(0, 0, kWidth, kPageHeight);
    for (int page = 0; page < kPageCount; ++page) {
        auto* widget = new QWidget(NoteBook);
        widget->setObjectName(QString::fromLatin1(kPageTitles[page]));
        NoteBook->addWidget(widget);
    }
    // This gives y = 324 and h = 44. The four 63-pixel buttons start at 2, 67, 132 and 197, with
    // 2-pixel gaps, and the last ends at 260, inside the 262-pixel width.
    const int y = kPageHeight + 4, h = kHeight - kPageHeight - 8;
    NextChanButton = MakeTouchButton(this, "NextChanButton", QStringLiteral("Next Chan"), QRect(2, y, 63, h));
    NextStepButton = MakeTouchButton(this, "NextStepButton", QStringLiteral("Next Step"), QRect(67, y, 63, h));
    ResultnextButton = MakeTouchButton(this, "ResultnextButton", QStringLiteral("Next Result"), QRect(132, y, 63, h));
    CloseButton = MakeTouchButton(this, "CloseButton", QStringLiteral("Close"), QRect(197, y, 63, h));
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(50);
    connect(Timer, &QTimer::timeout, this, &TChanForm::TimerTimer);

    // Close does not hide the window itself: it posts message 0 with the current page to the
    // screen, just as the close box does.
    CloseButton->OnPush = [this](QObject*) { screen_.PostUserMessage(0, CurrentPage()); };
    NextChanButton->OnPush = [this](QObject*) {
        if (!test_) return;
        test_->SelectChannel(test_->NextEnabledChannel(test_->CurrentChannel + 1));
    };
    NextStepButton->OnPush = [this](QObject*) { NextStep(); };
    ResultnextButton->OnPush = [this](QObject*) {
        // Results wrap around: with 3 results and result 2 current, next is 3, which equals the
        // count, so result 0 is selected. With no step or channel, nothing happens.
        const TCHANCLASS* channel = test_ && test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
        if (!channel) return;
        const int next = channel->CurrentResult + 1;
        SelectResult(next >= channel->ResultCount() ? 0 : next);
    };
}

QWidget* TChanForm::Page(int page) const { return NoteBook->widget(page); }

int TChanForm::CurrentPage() const { return NoteBook->currentIndex(); }

void TChanForm::ShowPage(int page) {
    // An out-of-range page leaves both the title and the shown page unchanged.
    if (page < 0 || page >= kPageCount) return;
    setWindowTitle(QString::fromLatin1(kPageTitles[page]));
    NoteBook->setCurrentIndex(page);
}

void TChanForm::closeEvent(QCloseEvent* event) {
    // The window's close box does what its Close button does.
    event->ignore();
    screen_.PostUserMessage(0, CurrentPage());
}

void TChanForm::PostUserMessage(int message) {
    // The queued call runs later from the event loop, not inside the caller. Message 1 sets the
    // camera switch down and any other message sets it up, then CameraAction applies the change.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            USBCameraRadio->SetDown(message == 1);
            CameraAction();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- binding

void TChanForm::Bind(TTESTCLASS* test) {
    // The shown channel and step are reset on every bind. Binding null leaves every control as it
    // was.
    test_ = test;
    shownChannel_ = -1;
    currentStep_ = -1;
    if (!test) return;
    TGraph* graph = screen_.Graph();
    if (graph) graph->SetUpdating(true);
    // The layout combo needs more than one channel. Next Chan and the all-channel toggles use
    // ChannelCount != 1 instead, so a count of 0 enables them but not the layout combo.
    const bool channels = test->ChannelCount > 1;
    viewlayoutcombo->SetEnabled(channels);
    ResultMarkOnlyButton->SetDown(test->GetFlag(tfCurrentMarkersOnly));
    DisplayTableRadio->SetDown(test->GetFlag(tfDisplayTable));
    DisplayGridRadio->SetDown(test->GetFlag(tfDisplayGrid));
    DisplayEyeRadio->SetDown(test->GetFlag(tfDisplayEyeLabels));
    DisplaySCRRadio->SetDown(test->GetFlag(tfDisplaySCRLabels));
    DisplayChanRadio->SetDown(test->GetFlag(tfDisplayChannelLabels));
    DisplayMarkRadio->SetDown(test->GetFlag(tfDisplayMarkerLabels));
    DisplayPeriodRadio->SetDown(test->GetFlag(tfDisplayStimulusPeriod));
    USBCameraRadio->SetDown(test->GetOption(8));
    DisplayShapeCombo->SetItemIndex(test->MarkerShape);
    TableSortingCombo->SetItemIndex(test->TableSortOrder);
    StepSequencerCombo->SetItemIndex(test->StepSequencer);
    // The graph's separation, when there is a graph, takes precedence over the test's stored mode,
    // as the layout does below.
    const int separate = graph ? graph->Separate() : test->SeparateMode;
    ViewSeparateCombo->SetItemIndex(separate);
    AutoSeparateButton->SetEnabled(separate != 0);
    const bool several = test->ChannelCount != 1;
    NextChanButton->SetEnabled(several);
    EnableToggle(ChanAllButton, several);
    EnableToggle(ResultAllChansButton, several);
    viewlayoutcombo->SetItemIndex(graph ? graph->LayoutMode() : test->DisplayMode);
    ViewOverlayCombo->SetItemIndex(test->OverlayMode);
    // Runs after both combos are set, so the overlay-2 layout rule and the overlay caption apply
    // to the restored values.
    OverlayChange();
    ShowPupils();
    if (graph) graph->SetUpdating(false);
}

void TChanForm::ShowPupils() {
    if (!test_) return;
    // The "%G" format writes the pupil sizes in the shortest of fixed or exponent form.
    OSPupilCombo->SetText(QString::asprintf("%G", test_->GetPupilSize(0)));
    ODpupilCombo->SetText(QString::asprintf("%G", test_->GetPupilSize(1)));
}

// ---------------------------------------------------------------- steps

void TChanForm::NextStep() {
    if (!test_ || test_->StepCount() == 0) return;
    // After the last step, the selection wraps to step 0. The combo is set before SelectStep runs.
    const int next = test_->CurrentStep + 1 >= test_->StepCount() ? 0 : test_->CurrentStep + 1;
    StepsCombo->setCurrentIndex(next);
    test_->SelectStep(next);
}

void TChanForm::PreviousStep() {
    if (!test_ || test_->StepCount() == 0) return;
    // From step 0, or from no current step, the selection wraps to the last step.
    const int previous = test_->CurrentStep <= 0 ? test_->StepCount() - 1 : test_->CurrentStep - 1;
    StepsCombo->setCurrentIndex(previous);
    test_->SelectStep(previous);
}

// ---------------------------------------------------------------- auto-repeat

TTouchButton* TChanForm::RepeatButton(QWidget* page, const char* name, const QString& caption, const QRect& where,
                                      std::function<void(TTouchButton*)> push) {
    TTouchButton* button = MakeTouchButton(page, name, caption, where);
    // The push callback runs for a real click and for every timer repeat, since both go through
    // OnPush.
    button->OnPush = [push](QObject* sender) { push(static_cast<TTouchButton*>(sender)); };
    // Only the left button starts auto-repeat. Any release stops it.
    button->OnMouseDown = [this](QObject* sender, Qt::MouseButton which, Qt::KeyboardModifiers, int, int) {
        if (which == Qt::LeftButton) ButtonMouseDown(static_cast<TTouchButton*>(sender));
    };
    button->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ButtonMouseUp(); };
    return button;
}

void TChanForm::ButtonMouseDown(TTouchButton* button) {
    // Each press resets the repeat state, so every hold waits out the full delay again.
    heldButton_ = button;
    repeating_ = false;
    tickCount_ = 0;
    repeatStep_ = 1;
    Timer->start();
}

void TChanForm::ButtonMouseUp() { Timer->stop(); }

// With the 50 ms interval, the first 10 ticks (500 ms) only arm repeating. After that, every
// second tick (100 ms) fires the held button's OnPush and counts up repeatStep_, which starts at
// 1.
void TChanForm::TimerTimer() {
    ++tickCount_;
    if (!repeating_) {
        if (tickCount_ >= 10) {
            repeating_ = true;
            tickCount_ = 0;
        }
        return;
    }
    if (tickCount_ < 2) return;
    tickCount_ = 0;
    if (heldButton_ && heldButton_->OnPush) heldButton_->OnPush(heldButton_);
    ++repeatStep_;
}

// ---------------------------------------------------------------- scaling rules

double TChanForm::NextScale(double value, bool up) {
    // Steps along the 1-2-5 sequence. Values below 1 are inverted and the direction is flipped, so
    // 0.5 down becomes 2 up, giving 5, and returns 1/5 = 0.2. Values that are not finite or not
    // positive give NaN.
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(value) || value <= 0) return none;
    double g = value;
    const bool inverted = g < 1;
    if (inverted) {
        g = 1 / g;
        up = !up;
        if (!std::isfinite(g)) return none;
    }
    // The decade: the largest power of ten not above g, found by comparing
    // with exact powers (a logarithm of 1000 may come out just below 3).
    int h = 0;
    double decade = 1;
    // Limiting h to 300 keeps the loop bounded near the top of the double range.
    while (decade * 10 <= g && h < 300) {
        decade *= 10;
        ++h;
    }
    // The check keeps both rounded values within int64_t range before the casts below.
    if (std::nearbyint(decade) > 9.0e18 || std::nearbyint(g) > 9.0e18) return none;
    // The leading digit comes from integer division: 200 / 100 gives 2, so stepping up gives 5 ×
    // 10² = 500. Stepping up from 5 gives d = 1 in the next decade, so 50 becomes 100.
    const auto d0 = static_cast<int64_t>(std::nearbyint(g)) / static_cast<int64_t>(std::nearbyint(decade));
    int64_t d = 0;
    if (up) {
        if (d0 == 1)
            d = 2;
        else if (d0 == 2)
            d = 5;
        else {
            d = 1;
            ++h;
        }
    } else {
        if (d0 == 5)
            d = 2;
        else if (d0 == 2)
            d = 1;
        else {
            d = 5;
            --h;
        }
    }
    const double result = static_cast<double>(d) * std::pow(10.0, h);
    return inverted ? 1 / result : result;
}

// The old value is kept when NextScale fails. Without a graph, the next scale is accepted as it
// is. With a graph, next × multiplier is rounded, must lie in [0, 2147483647), and must be
// accepted by ScaleInRange for the axis, where kind 1 selects the first argument's true case.
double TChanForm::StepValue(int, int axisKind, double value, double multiplier, bool up) const {
    const double next = NextScale(value, up);
    if (!std::isfinite(next)) return value;
    const TGraph* graph = screen_.Graph();
    if (!graph) return next;
    const double full = std::nearbyint(next * multiplier);
    if (!std::isfinite(full) || full < 0 || full >= 2147483647.0) return value;
    return graph->ScaleInRange(axisKind == 1, static_cast<int32_t>(full)) ? next : value;
}

double TChanForm::AddClamped(double step, double value) {
    // A sum outside ±32767 is refused, and the old value is returned unchanged.
    const double sum = value + step;
    return sum >= -32767 && sum <= 32767 ? sum : value;
}

// ---------------------------------------------------------------- common helpers

int32_t TChanForm::DialogFlags(const TCHANCLASS* channel) const {
    // Operator modes above 1 get 32. Otherwise a channel with results gets 16, and a null channel
    // or one without results gets 8.
    if (module_.State().OperatorMode > 1) return 32;
    return channel && channel->HasResults() ? 16 : 8;
}

// Uses the same operator-mode threshold as the constructor's choice of which editing buttons to
// show.
bool TChanForm::EditingAllowed() const { return module_.State().OperatorMode < 2; }
