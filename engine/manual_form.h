#pragma once

#include "touchkit/touch_dialog.h"

#include <cstdint>

class TTouchButton;

// The choice after each trial of a step with manual rejection. Each button
// ends the dialog with its own result: 3 accept the trial and end the
// visit, 2 accept it and finish the result (also the close box), 7 reject
// it, 1 accept it.
class TManualForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TManualForm(QWidget* owner = nullptr);

    TTouchButton* StopButton;
    TTouchButton* FinishButton;
    TTouchButton* RejectButton;
    TTouchButton* AcceptButton;
};

// Shows the dialog modally at the remembered place (a value below 1 is
// taken from the owner, or the screen's middle without one) and remembers
// where it was. Returns the dialog's result.
int32_t RunManualForm(QWidget* owner, int32_t& left, int32_t& top);
