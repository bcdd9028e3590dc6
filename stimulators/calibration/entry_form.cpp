/*
 * Builds and updates the progress dialog of a calibration run. It has a row of read-only panels
 * for luminance mode, mode, range and flashes, four level panels with captions, the last reading,
 * a progress bar and a tall Cancel button. The run fills it through SetItem, the progress setters
 * and SetLastReading. SetStateCell hands the dialog the run's TCalibrationRunState, and Cancel,
 * the close box and the unbound Next and Repeat handlers write into that state.
 */
#include "stimulators/calibration/entry_form.h"

#include "stimulators/calibration/calibration_run.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_panel.h"

#include <QLabel>
#include <QProgressBar>

namespace {
TTouchPanel* ReadOnlyPanel(QWidget* owner, const char* name, const QRect& where) {
    auto* p = new TTouchPanel(owner);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(where);
    p->SetBevelOuter(TTouchPanel::bvLowered);
    return p;
}
}  // namespace

TEntryForm::TEntryForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("EntryForm"));
    setWindowTitle(QStringLiteral("Calibration Progress"));
    setFixedSize(517, 112);
    LumPanel = ReadOnlyPanel(this, "LumPanel", QRect(4, 4, 100, 26));
    ModePanel = ReadOnlyPanel(this, "ModePanel", QRect(108, 4, 130, 26));
    LedPanel = ReadOnlyPanel(this, "LedPanel", QRect(242, 4, 80, 26));
    auto* flashes = new QLabel(QStringLiteral("Flashes"), this);
    flashes->setGeometry(326, 4, 50, 26);
    FlashPanel = ReadOnlyPanel(this, "FlashPanel", QRect(376, 4, 60, 26));
    static const char* const names[] = {"RedPanel", "GreenPanel", "BluePanel", "AmberPanel"};
    // Holds the addresses of the four level members, so the loop can store each new panel in its
    // own field.
    TTouchPanel** levels[] = {&RedPanel, &GreenPanel, &BluePanel, &AmberPanel};
    for (int i = 0; i < 4; ++i) {
        LevelLabels[i] = new QLabel(this);
        LevelLabels[i]->setGeometry(4 + 80 * i, 34, 76, 16);
        *levels[i] = ReadOnlyPanel(this, names[i], QRect(4 + 80 * i, 50, 76, 26));
    }
    LevelLabels[0]->setText(QStringLiteral("Red"));
    LevelLabels[1]->setText(QStringLiteral("Green"));
    LevelLabels[2]->setText(QStringLiteral("Blue"));
    LevelLabels[3]->setText(QStringLiteral("Amber"));
    auto* last = new QLabel(QStringLiteral("Last cd/m\u00B2"), this);
    last->setGeometry(326, 34, 90, 16);
    LastReadingPanel = ReadOnlyPanel(this, "LastReadingPanel", QRect(326, 50, 110, 26));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(4, 84, 432, 22);
    ProgressBar->setRange(0, 100);
    CancelButton = new TTouchBtn(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(442, 4, 70, 102);
    CancelButton->OnPush = [this](QObject*) { CancelPush(); };
}

void TEntryForm::SetItem(int item, int value) {
    // Returns the text at position value. A negative value, or one past the list, gives an empty
    // caption: SetItem(1, 2) shows "LOW", while SetItem(1, 5) clears the panel.
    auto pick = [value](std::initializer_list<const char*> texts) {
        int i = 0;
        for (const char* t : texts)
            if (i++ == value) return QString::fromLatin1(t);
        return QString();
    };
    switch (item) {
    case 0: ModePanel->SetCaption(pick({"FLASH", "BACKGROUND", "Zero -> Integrate", "DC"})); break;
    case 1: LedPanel->SetCaption(pick({"BRIGHT", "DIM", "LOW"})); break;
    case 2: LumPanel->SetCaption(pick({"PHOTOPIC", "SCOTOPIC"})); break;
    case 3: RedPanel->SetCaption(QString::number(value)); break;
    case 4: GreenPanel->SetCaption(QString::number(value)); break;
    case 5: BluePanel->SetCaption(QString::number(value)); break;
    case 6: AmberPanel->SetCaption(QString::number(value)); break;
    case 7: FlashPanel->SetCaption(QString::number(value)); break;
    default: break;
    }
}

// A maximum below 1 is raised to 1, so the bar never gets a 0..0 range: SetProgressMax(0) gives
// 0..1.
void TEntryForm::SetProgressMax(int maximum) { ProgressBar->setMaximum(std::max(maximum, 1)); }
int TEntryForm::GetProgress() const { return ProgressBar->value(); }
// Values past the maximum are capped: with maximum 40, SetProgress(45) shows 40.
void TEntryForm::SetProgress(int value) { ProgressBar->setValue(std::min(value, ProgressBar->maximum())); }
void TEntryForm::SetLastReading(const QString& text) { LastReadingPanel->SetCaption(text); }

// Only the first three captions change; the fourth keeps "Amber".
void TEntryForm::UseXenonLabels() {
    LevelLabels[0]->setText(QStringLiteral("LoCap"));
    LevelLabels[1]->setText(QStringLiteral("HiCap"));
    LevelLabels[2]->setText(QStringLiteral("Time"));
}

void TEntryForm::SetState(int32_t value) {
    // Until SetStateCell has given a state, the presses change nothing.
    if (state_) state_->Value = value;
}
void TEntryForm::NextPush() { SetState(TCalibrationRunState::Next); }
void TEntryForm::RepeatPush() { SetState(TCalibrationRunState::Repeat); }
void TEntryForm::CancelPush() { SetState(TCalibrationRunState::Cancelled); }
// Unlike the dialog's default, the close box does not hide the form. It only marks the run
// cancelled and leaves the closing to the run's owner.
void TEntryForm::reject() { CancelPush(); }

void TEntryForm::showEvent(QShowEvent* event) {
    // Each showing starts the bar from zero, whatever the last run left.
    SetProgress(0);
    TTouchDialog::showEvent(event);
}
