#pragma once

#include "touchkit/touch_dialog.h"

class QLabel;
class TTouchBtn;
class TTouchDate;
class TTouchPanel;
class TTouchSpeed;

// The date and time screen: sets the computer's clock. The time shows in
// 12-hour form; the field whose speed button is down changes with the
// arrows. "Ok" sets the clock when something changed (modal result 1); a
// clock that the system refuses to set is reported and the screen stays
// open. "Cancel" changes nothing (2).
class TDateForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TDateForm(QWidget* owner = nullptr);

    QLabel* DateLabel;
    QLabel* TimeLabel;
    TTouchPanel* TimePanel;
    TTouchSpeed* Hours;
    TTouchSpeed* Minutes;
    TTouchSpeed* Seconds;
    TTouchSpeed* PmButton;
    TTouchBtn* Upbutton;
    TTouchBtn* DownButton;
    TTouchDate* TouchDate;
    TTouchBtn* OkButton;
    TTouchBtn* CancelButton;

    void UpbuttonPush();
    void DownButtonPush();
    void OkButtonPush();

    bool TimeChanged() const { return FTimeChanged; }

private:
    void Step(int direction);
    void ShowTime();

    int FHour = 12;  // 1 .. 12
    int FMinute = 0;
    int FSecond = 0;
    bool FPm = false;
    bool FTimeChanged = false;
    double FStartDate = 0;
};
