#pragma once

#include "touchkit/touch_dialog.h"

class TTouchButton;
class TTouchEdit;

// The choice of the eye to test next; the caller fills and reads the
// field. "Close" ends it with 1.
class TEnterEyeForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TEnterEyeForm(QWidget* owner = nullptr);

    TTouchEdit* EyeCombo;
    TTouchButton* CloseButton;

protected:
    void showEvent(QShowEvent* event) override;
};
