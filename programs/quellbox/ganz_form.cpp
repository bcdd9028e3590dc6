/*
 * Builds the main window: a fixed-size content widget that holds the device tab pages and the
 * status column, placed in a scroll area sized to the screen. The constructor runs in this order:
 * pages, status column, scroll area, event filters on every control, the scroller hook, the timer,
 * fitting, and FormCreate, which loads the settings and starts the console. The event filter notes
 * which control took a left press. When the page starts to drag, PressBecameDrag sends that
 * control a release far away from it. Close and Reset asked for during an impedance measurement
 * wait in closeAsked_ and resetAsked_ until RunMeasurement ends.
 */
#include "programs/quellbox/ganz_form.h"

#include "core/settings_registry.h"
#include "core/tamrix_error.h"
#include "hardware/button_box.h"
#include "hardware/console_routines.h"
#include "hardware/io_card.h"
#include "programs/quellbox/eeprom_page.h"
#include "programs/quellbox/page_widgets.h"
#include "touchkit/fatal_exit.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScroller>
#include <QScrollerProperties>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {
// The fixed size of Content and the most the window takes. Every control is placed by absolute
// geometry inside it: the status column ends at 746 + 256 = 1002, and the Close button at 620 + 56
// = 676.
constexpr int kWidth = 1010;
constexpr int kHeight = 690;
// What the window's frame may take of the screen, until it is shown and its
// frame known.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;
// TimerTimer stops the timer for its own work and starts it again afterwards, so this is the pause
// between polls rather than a fixed rate.
constexpr int kTimerMs = 50;

// Every status-column reading is made by this one call, so all of them share the same last two
// arguments to Reading.
TTouchPanel* StatusPanel(QWidget* parent, const QString& caption, int x, int y, int width) {
    return Reading(parent, caption, x, y, width, 14, 22);
}
}  // namespace

TGanzForm::TGanzForm(const QStringList& arguments, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GanzForm"));
    setWindowTitle(QStringLiteral("Tamrix DSP card test program"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    Content = new QWidget;
    Content->setObjectName(QStringLiteral("Content"));
    Content->setFixedSize(kWidth, kHeight);
    // The pages and the status column must exist before the filter loop below, which reaches only
    // the widgets present at that moment.
    BuildPages();
    BuildStatusColumn();
    Scroller = new QScrollArea(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Scroller->setFrameShape(QFrame::NoFrame);
    // setWidget reparents Content into the scroll area, which then owns it.
    Scroller->setWidget(Content);
    // Every control of the page tells of its presses (PressBecameDrag).
    Content->installEventFilter(this);
    // A control created after this line gets no filter, so its presses are not noted and a drag
    // starting on it is not turned into a release.
    for (QWidget* control : Content->findChildren<QWidget*>()) control->installEventFilter(this);
    connect(QScroller::scroller(Scroller->viewport()), &QScroller::stateChanged, this,
            [this](QScroller::State state) { PressBecameDrag(state); });
    Timer = new QTimer(this);
    Timer->setInterval(kTimerMs);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    // Before the window is shown its frame is unknown, so this first fit uses the
    // kFrameWidth/kFrameHeight minimums; showEvent fits again once.
    FitToScreen();
    // Comes last because StartConsole stops and starts Timer and writes into controls built above.
    FormCreate(arguments);
}

// Worked example: an available area of 1024x768 with the frame unknown gives frame 8x40, a size of
// min(1010, 1016) x min(690, 728) = 1010x690, and no dragging. An area of 800x600 gives 792x560,
// so dragging is enabled and the window is placed at the area's corner.
void TGanzForm::FitToScreen() {
    // screen() can be null before the window is tied to a screen; the primary screen is used
    // instead.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        setFixedSize(kWidth, kHeight);
        Scroller->setGeometry(rect());
        return;
    }
    const QRect area = screen->availableGeometry();
    // Until the window is shown, frameGeometry() usually equals geometry(), so this is 0x0. That
    // is why the minimums are applied only while the window is not visible.
    const QSize shownFrame = frameGeometry().size() - size();
    const QSize frame(isVisible() ? shownFrame.width() : std::max(shownFrame.width(), kFrameWidth),
                      isVisible() ? shownFrame.height() : std::max(shownFrame.height(), kFrameHeight));
    // setFixedSize fixes both the minimum and the maximum, so the user cannot resize the window.
    setFixedSize(std::min(kWidth, area.width() - frame.width()), std::min(kHeight, area.height() - frame.height()));
    Scroller->setGeometry(rect());
    // On a screen smaller than the controls, the page is dragged by a finger
    // (a touch screen gives the press of the left button) or the mouse, as
    // well as by its scroll bars; a press reaches the control under it at
    // once, as ever (no delay while the drag is told from a touch). Where
    // the whole page shows, nothing is dragged.
    if (width() < kWidth || height() < kHeight) {
        QScroller::grabGesture(Scroller->viewport(), QScroller::LeftMouseButtonGesture);
        QScrollerProperties properties = QScroller::scroller(Scroller->viewport())->scrollerProperties();
        properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
        QScroller::scroller(Scroller->viewport())->setScrollerProperties(properties);
    } else
        QScroller::ungrabGesture(Scroller->viewport());
    // The centring uses the outer size, frame included, because move() positions the frame's
    // corner. std::max(0, …) keeps the corner from going above or left of the area.
    const QSize whole = size() + frame;
    move(area.x() + std::max(0, (area.width() - whole.width()) / 2),
         area.y() + std::max(0, (area.height() - whole.height()) / 2));
}

// A press travels from the child up to its parents while it is ignored, and every level passes
// through this filter. So pressed_ ends up as the widget that accepted the press, or the last
// widget it reached. The second press of a double click arrives as MouseButtonDblClick, which is
// why that type counts as a press too.
bool TGanzForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        pressed_ = qobject_cast<QWidget*>(watched);  // the last to see it takes it
    else if (type == QEvent::MouseButtonRelease && watched == pressed_)
        pressed_ = nullptr;
    // The filter only watches; it never consumes an event.
    return QWidget::eventFilter(watched, event);
}

// The scroller may report Dragging more than once. pressed_ is cleared before the release is sent,
// so only the first report acts. pressed_ is a QPointer, so a control deleted meanwhile reads as
// null and nothing is sent.
void TGanzForm::PressBecameDrag(int scrollerState) {
    if (scrollerState != QScroller::Dragging || !pressed_) return;
    QWidget* control = pressed_;
    pressed_ = nullptr;
    // With QWIDGETSIZE_MAX (16777215) negated, the point lies outside any widget, so a button sees
    // its release off itself and does not count a click.
    const QPointF away(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
    QMouseEvent release(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Handed to the control itself: on its way through the application the
    // drag would take it as the finger's own release and end there.
    static_cast<QObject*>(control)->event(&release);
}

void TGanzForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The frame is known at the first showing; a window shown again stays
    // where the engineer put it.
    if (fittedAtShow_) return;
    fittedAtShow_ = true;
    FitToScreen();
}

// FormDestroy: the facade, the button box, the registry and the lists go
// with the form.
TGanzForm::~TGanzForm() {
    // The timer stops first, so no tick can come between the card and the registry going.
    Timer->stop();
    FreeButtonBox();
    card_.reset();
    registry_.reset();
}

void TGanzForm::BuildStatusColumn() {
    // The left edge of the column, just right of TabBook (8 + 730 = 738).
    const int x = 746;
    auto* stimulatorLabel = new QLabel(QStringLiteral("Stimulator"), Content);
    stimulatorLabel->setGeometry(x, 8, 100, 28);
    StimulatorEdit = new TTouchEdit(Content);
    StimulatorEdit->setObjectName(QStringLiteral("StimulatorEdit"));
    StimulatorEdit->setGeometry(x + 110, 8, 140, 28);
    // Items 0, 1 and 2 are "1", "2" and "Both"; SelectedStimulator maps any index other than 0 or
    // 1 to 2.
    StimulatorEdit->SetItemsString(QStringLiteral("1|2|Both|SRNU:0:30:0:0:0:0"));
    StimulatorEdit->SetText(QStringLiteral("1"));
    StimulatorEdit->OnChange = [this](QObject*) { StimulatorChange(); };

    HardwareStatus = new QGroupBox(QStringLiteral("Hardware Status"), Content);
    HardwareStatus->setGeometry(x, 42, 256, 428);
    const char* const captions[] = {"DSP", "ARN7 AMPLIFIER", "TRELLIX", "STIMULATOR 1", "STIMULATOR 2"};
    // The slot each group shows, taken from the console. Groups[3] and Groups[4] are stimulator
    // connectors 0 and 1, and the console code reaches them as Groups[3 + connector].
    const int groupSlots[] = {3, 4, 5, 0, 1};
    for (int i = 0; i < 5; ++i) {
        TDeviceGroup& g = Groups[static_cast<size_t>(i)];
        g.Slot = groupSlots[i];
        g.Box = new QGroupBox(QString::fromLatin1(captions[i]), HardwareStatus);
        // The groups are stacked 81 px apart; the last ends at 20 + 81*4 + 78 = 422, inside the
        // 428-pixel box.
        g.Box->setGeometry(6, 20 + 81 * i, 244, 78);
        g.Present = new QCheckBox(g.Box);
        g.Present->setGeometry(8, 22, 20, 20);
        // These boxes only show what the timer sets; they take no clicks or focus, so the operator
        // cannot toggle them.
        g.Present->setAttribute(Qt::WA_TransparentForMouseEvents);
        g.Present->setFocusPolicy(Qt::NoFocus);
        g.Model = StatusPanel(g.Box, QStringLiteral("Model"), 32, 20, 60);
        g.Serial = StatusPanel(g.Box, QStringLiteral("S/N"), 96, 20, 70);
        g.Version = StatusPanel(g.Box, QStringLiteral("Version"), 170, 20, 66);
    }

    auto* status = new QGroupBox(QStringLiteral("Status"), Content);
    status->setGeometry(x, 476, 256, 120);
    FlashesLeftPanel = StatusPanel(status, QStringLiteral("Flashes left"), 8, 20, 100);
    auto* buttons = new QGroupBox(QStringLiteral("Buttons"), status);
    buttons->setGeometry(120, 16, 128, 96);
    ClearBox = new QCheckBox(QStringLiteral("Clear"), buttons);
    ClearBox->setGeometry(10, 24, 100, 24);
    RunBox = new QCheckBox(QStringLiteral("Run"), buttons);
    RunBox->setGeometry(10, 56, 100, 24);
    for (QCheckBox* box : {ClearBox, RunBox}) {
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
    }

    CloseButton = new TTouchButton(Content);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->SetCaption(QStringLiteral("Close"));
    CloseButton->setGeometry(x, 620, 120, 56);
    CloseButton->OnPush = [this](QObject*) { CloseButtonClick(); };
    ResetButton = new TTouchButton(Content);
    ResetButton->setObjectName(QStringLiteral("ResetButton"));
    ResetButton->SetCaption(QStringLiteral("Reset"));
    ResetButton->setGeometry(x + 136, 620, 120, 56);
    ResetButton->OnPush = [this](QObject*) { ResetButtonClick(); };
}

// Each page control is first filled with empty placeholder widgets, so the tab indices match the
// gp/lp/ap/qp/pg enums. The caption lists must stay in enum order. Each placeholder is then
// swapped for its built page under the same caption.
void TGanzForm::BuildPages() {
    TabBook = new QTabWidget(Content);
    TabBook->setObjectName(QStringLiteral("TabBook"));
    TabBook->setGeometry(8, 8, 730, 674);
    auto subPages = [this](const QString& caption, const QStringList& names) {
        auto* pages = new QTabWidget;
        for (const QString& name : names) pages->addTab(new QWidget, name);
        TabBook->addTab(pages, caption);
        return pages;
    };
    GlintroverPages = subPages(QStringLiteral("Glintrover"), {"Flash", "Dim/Fix", "Eeprom", "Calibrate"});
    LanternwispPages = subPages(QStringLiteral("Lanternwisp"), {"Flash", "Eeprom", "Calibrate"});
    TrellixPages = subPages(QStringLiteral("Trellix"), {"Eeprom"});
    AuravaultPages = subPages(QStringLiteral("Desktop"), {"Flash", "LEDs", "Eeprom", "Calibrate", "Camera"});
    QvtPages = subPages(QStringLiteral("QVT"), {"Pattern", "Eeprom", "Timing"});
    for (const char* caption : {"HeadBox", "MWX", "Imped.", "Channels", "Debug"})
        TabBook->addTab(new QWidget, QString::fromLatin1(caption));

    // removeTab does not delete the page, so the placeholder is deleted here once the new page
    // sits at its index.
    auto replace = [](QTabWidget* pages, int index, QWidget* page) {
        const QString caption = pages->tabText(index);
        QWidget* old = pages->widget(index);
        pages->removeTab(index);
        pages->insertTab(index, page, caption);
        delete old;
    };
    replace(GlintroverPages, gpFlash, BuildFlashPage(0));
    replace(AuravaultPages, apFlash, BuildFlashPage(1));
    replace(LanternwispPages, lpFlash, BuildLanternwispFlashPage());
    replace(GlintroverPages, gpCalibrate, BuildCalibratePage(chGlintrover));
    replace(AuravaultPages, apCalibrate, BuildCalibratePage(chAuravault));
    replace(LanternwispPages, lpCalibrate, BuildCalibratePage(chLanternwisp));
    // Fills Eeprom[], so it must come before the five replace calls that place those pages.
    BuildEepromPages();
    replace(GlintroverPages, gpEeprom, Eeprom[epGlintrover]);
    replace(LanternwispPages, lpEeprom, Eeprom[epLanternwisp]);
    replace(TrellixPages, 0, Eeprom[epTrellix]);
    replace(AuravaultPages, apEeprom, Eeprom[epAuravault]);
    replace(QvtPages, qpEeprom, Eeprom[epQvt]);
    replace(GlintroverPages, gpDimFix, BuildDimFixPage());
    replace(AuravaultPages, apLeds, BuildAuravaultLedsPage());
    replace(AuravaultPages, apCamera, BuildCameraPage());
    replace(QvtPages, qpPattern, BuildQvtPatternPage());
    replace(QvtPages, qpTiming, BuildQvtTimingPage());
    // These add controls to the already built Flash pages, so they must follow the replace calls
    // at 227 and 228.
    BuildLanternwispSound(LanternwispPages->widget(lpFlash));
    BuildAuravaultStatus(AuravaultPages->widget(apFlash));
    replace(TabBook, pgHeadBox, BuildHeadBoxPage());
    replace(TabBook, pgMwx, BuildMwxPage());
    replace(TabBook, pgImpedance, BuildImpedancePage());
    replace(TabBook, pgChannels, BuildChannelsPage());
    replace(TabBook, pgDebug, BuildDebugPage());

    // Replacing pages moves the page controls' current page about: every one
    // starts on its first page, as the page marks say.
    for (QTabWidget* pages : {TabBook, GlintroverPages, LanternwispPages, TrellixPages, AuravaultPages, QvtPages})
        pages->setCurrentIndex(0);

    // The handlers are connected only after the setCurrentIndex(0) calls, so building the pages
    // runs none of them.
    connect(TabBook, &QTabWidget::currentChanged, this, [this] { TabBookChange(); });
    connect(GlintroverPages, &QTabWidget::currentChanged, this, [this] { GlintroverPageChange(); });
    connect(AuravaultPages, &QTabWidget::currentChanged, this, [this] { AuravaultPageChange(); });
    // All three share one handler, which recomputes only the Lanternwisp marks from
    // LanternwispPages->currentIndex().
    for (QTabWidget* pages : {LanternwispPages, TrellixPages, QvtPages})
        connect(pages, &QTabWidget::currentChanged, this, [this] { LanternwispPageChange(); });
}

void TGanzForm::FormCreate(const QStringList& arguments) {
    // A TamrixError while loading the settings ends the program through FatalApplicationExit, with
    // its message.
    try {
        registry_ = std::make_unique<TGlobal>();
        registry_->LoadSettings();
    } catch (const ETAMRIXERROR& e) {
        FatalApplicationExit(e.Message());
    }
    // These marks match the first sub-pages that BuildPages put in front; ShowPage-style moves do
    // not set marks.
    glintroverMarks[gpFlash] = true;
    lanternwispMarks[lpFlash] = true;
    auravaultMarks[apFlash] = true;
    trellixEepromMark = true;
    for (const QString& argument : arguments)
        if (argument.compare(QLatin1String("CONFIGURE"), Qt::CaseInsensitive) == 0) factoryMode = true;
    // Relies on BuildEepromPages having set every entry of Eeprom.
    for (TEepromPage* page : Eeprom) page->factoryMode = factoryMode;
    StartConsole();
}

void TGanzForm::CloseButtonClick() {
    // abortFlag lets a running measurement stop. close() then goes through closeEvent, which
    // defers the close while measuring_ is set.
    abortFlag = true;
    close();
}

// A Reset during an impedance measurement waits until the measurement has
// ended: the console is not replaced under it.
void TGanzForm::ResetButtonClick() {
    abortFlag = true;
    if (measuring_) {
        resetAsked_ = true;
        return;
    }
    StartConsole();
}

// FormClose. During an impedance measurement the window stays until the
// measurement has ended, then closes: the console is not closed under it.
void TGanzForm::closeEvent(QCloseEvent* event) {
    if (measuring_) {
        abortFlag = true;
        closeAsked_ = true;
        event->ignore();
        return;
    }
    // The timer stops before CloseIOCard, so no tick polls a closed console.
    Timer->stop();
    CloseIOCard();
    QWidget::closeEvent(event);
}

// The measurement keeps the screen live, so a button can call here again while one runs;
// measuring_ turns such calls away, as does the lack of a card.
void TGanzForm::RunMeasurement(const std::function<void()>& measurement) {
    // One measurement at a time: the buttons stay live while it waits.
    if (measuring_ || !card_) return;
    measuring_ = true;
    measurement();
    // measuring_ is cleared before close(), so closeEvent now goes ahead instead of deferring
    // again. A pending close wins over a pending reset and clears both flags.
    measuring_ = false;
    if (closeAsked_) {
        closeAsked_ = resetAsked_ = false;
        close();
    } else if (resetAsked_) {
        resetAsked_ = false;
        StartConsole();
    }
}

void TGanzForm::FreeButtonBox() {
    // buttonBox is nulled after delete, so later calls and the destructor can call this again
    // without harm.
    delete buttonBox;
    buttonBox = nullptr;
}

int TGanzForm::SelectedStimulator() {
    const int index = StimulatorEdit->GetItemIndex();
    // Stores the slot as a side effect; StimulatorChange compares against the value from before
    // this call to see whether the choice moved. For example, "Both" (index 2) gives 2.
    rememberedSlot = index == 0 ? 0 : index == 1 ? 1 : 2;
    return rememberedSlot;
}

void TGanzForm::ShowPage(QTabWidget* pages, int index) {
    // With currentChanged blocked, no change handler runs and no mark is updated; callers set the
    // marks they need themselves.
    const QSignalBlocker block(pages);
    pages->setCurrentIndex(index);
}
