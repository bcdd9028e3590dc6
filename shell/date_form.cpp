/*
 * Edits the computer's date and time in one dialog. The constructor reads the clock once, splits
 * the time into 12-hour fields plus an AM/PM flag, and puts the whole-day date into the calendar.
 * Up and Down both go through Step, which changes only the field whose speed button is down, and
 * ShowTime redraws all four captions. Ok rebuilds a QDateTime from the current clock, replaces
 * only the parts that changed, and sets the system clock.
 */
#include "shell/date_form.h"

#include "core/date_time.h"
#include "platform/system_clock.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_calendar.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QLabel>
#include <cmath>

namespace {

// Pads to two digits, so 7 becomes "07".
QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

TDateForm::TDateForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("DateForm"));
    setWindowTitle(QStringLiteral("Change System Time and Date"));
    setFixedSize(560, 330);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(11);
    setFont(bold);

    DateLabel = new QLabel(QStringLiteral("Current Date"), this);
    DateLabel->setGeometry(12, 6, 200, 20);
    TouchDate = new TTouchDate(this);
    TouchDate->setGeometry(12, 28, 300, 290);

    TimeLabel = new QLabel(QStringLiteral("Current Time"), this);
    TimeLabel->setGeometry(330, 6, 200, 20);
    TimePanel = new TTouchPanel(this);
    TimePanel->setGeometry(330, 28, 218, 96);
    TimePanel->SetBevelOuter(TTouchPanel::bvLowered);
    const struct {
        const char* text;
        int left;
    } headings[] = {{"Hours", 6}, {"Mins", 62}, {"Secs", 118}};
    for (const auto& h : headings) {
        auto* label = new QLabel(QString::fromLatin1(h.text), TimePanel);
        label->setGeometry(h.left, 6, 46, 18);
        label->setAlignment(Qt::AlignCenter);
    }
    auto makeField = [this](int left, const QString& name) {
        auto* button = new TTouchSpeed(TimePanel);
        button->setObjectName(name);
        button->setGeometry(left, 28, 46, 56);
        // All four buttons share group 1, so at most one is down; AllowAllUp lets every button be
        // up, in which case Step changes nothing.
        button->SetGroupIndex(1);
        button->AllowAllUp = true;
        return button;
    };
    Hours = makeField(6, QStringLiteral("Hours"));
    Minutes = makeField(62, QStringLiteral("Minutes"));
    Seconds = makeField(118, QStringLiteral("Seconds"));
    PmButton = makeField(168, QStringLiteral("PmButton"));
    for (int left : {52, 108}) {
        auto* colon = new QLabel(QStringLiteral(":"), TimePanel);
        colon->setGeometry(left, 28, 10, 56);
        colon->setAlignment(Qt::AlignCenter);
    }

    Upbutton = new TTouchBtn(QStringLiteral("Up"), this);
    Upbutton->setGeometry(330, 140, 104, 56);
    Upbutton->OnPush = [this](QObject*) { UpbuttonPush(); };
    DownButton = new TTouchBtn(QStringLiteral("Down"), this);
    DownButton->setGeometry(444, 140, 104, 56);
    DownButton->OnPush = [this](QObject*) { DownButtonPush(); };

    OkButton = new TTouchBtn(QStringLiteral("Ok"), this);
    OkButton->setGeometry(330, 262, 104, 56);
    OkButton->OnPush = [this](QObject*) { OkButtonPush(); };
    CancelButton = new TTouchBtn(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(444, 262, 104, 56);
    CancelButton->ModalResult = 2;

    // The time now, in 12-hour form.
    const QTime now = DateTimeToQt(NowDateTime()).time();
    const int h = now.hour();
    FPm = h >= 12;
    // Converts to 12-hour form: hour 0 becomes 12 AM, 13 becomes 1 PM and 12 stays 12 PM.
    FHour = h % 12 == 0 ? 12 : h % 12;
    FMinute = now.minute();
    FSecond = now.second();
    // floor drops the time-of-day fraction, so only the date is set.
    TouchDate->SetDate(std::floor(NowDateTime()));
    // The starting date is kept so Ok can tell whether the user moved the calendar.
    FStartDate = TouchDate->Date();
    ShowTime();
}

void TDateForm::ShowTime() {
    Hours->SetCaption(QString::number(FHour));
    Minutes->SetCaption(TwoDigits(FMinute));
    Seconds->SetCaption(TwoDigits(FSecond));
    PmButton->SetCaption(FPm ? QStringLiteral("PM") : QStringLiteral("AM"));
}

void TDateForm::Step(int direction) {
    if (Hours->GetDown()) {
        // Each field wraps around its range: hours go from 12 up to 1 and from 1 down to 12;
        // minutes and seconds go from 59 up to 0 and from 0 down to 59.
        FHour = direction > 0 ? (FHour == 12 ? 1 : FHour + 1) : (FHour == 1 ? 12 : FHour - 1);
    } else if (Minutes->GetDown()) {
        FMinute = direction > 0 ? (FMinute == 59 ? 0 : FMinute + 1) : (FMinute == 0 ? 59 : FMinute - 1);
    } else if (Seconds->GetDown()) {
        FSecond = direction > 0 ? (FSecond == 59 ? 0 : FSecond + 1) : (FSecond == 0 ? 59 : FSecond - 1);
    } else if (PmButton->GetDown()) {
        // AM/PM flips whichever arrow is pressed.
        FPm = !FPm;
    } else {
        return;
    }
    // Only a real step marks the time as changed; if the time was never touched, Ok keeps the
    // clock's own time rather than the snapshot taken when the dialog opened.
    FTimeChanged = true;
    ShowTime();
}

void TDateForm::UpbuttonPush() { Step(1); }

void TDateForm::DownButtonPush() { Step(-1); }

void TDateForm::OkButtonPush() {
    // Dates are compared as whole days, so a difference only in the time of day does not count.
    const bool dateChanged = std::floor(TouchDate->Date()) != std::floor(FStartDate);
    if (FTimeChanged || dateChanged) {
        // The new value starts from now, so any part that was not edited, including the
        // milliseconds, keeps its current value.
        QDateTime when = DateTimeToQt(NowDateTime());
        if (FTimeChanged) {
            // Converts back to 24-hour form: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
            when.setTime(QTime(FHour % 12 + (FPm ? 12 : 0), FMinute, FSecond, when.time().msec()));
        }
        if (dateChanged) when.setDate(DateTimeToQt(TouchDate->Date()).date());
        QString error;
        if (!SetSystemLocalTime(when, &error)) {
            // If the clock cannot be set, the error is shown and the return keeps the dialog open.
            TouchMessageDlg(this, QString(), QStringLiteral("The computer's clock was not set: ") + error, 48);
            return;
        }
    }
    // Closes with result 1 even when nothing changed.
    done(1);
}
