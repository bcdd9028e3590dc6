#pragma once

#include "touchkit/touch_dialog.h"

class TTouchButton;
class TTouchEdit;

// The patient's pupil sizes before a test: whole millimetres 0 to 10 to
// choose, or a value typed in steps of 0.1 mm. "Close" ends it with 1.
class TEnterValueForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TEnterValueForm(QWidget* owner = nullptr);

    // 0 the OS field's text, 1 the OD field's; the empty text otherwise.
    QString GetValue(int which) const;

    TTouchEdit* OSCombo;
    TTouchEdit* ODCombo;
    TTouchButton* CloseButton;

protected:
    void showEvent(QShowEvent* event) override;
};
