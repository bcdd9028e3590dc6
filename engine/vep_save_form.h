#pragma once

#include "touchkit/touch_dialog.h"

class QLabel;
class TTouchBtn;
class TTouchEdit;
class TTouchRadio;

// The question whether to save the test, with its comment and whether its
// trials go with it: 6 Yes, 7 No, 2 Cancel. The caller sets the question and
// reads the toggle and the comment back whatever the answer.
class TVEPSaveForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TVEPSaveForm(QWidget* owner = nullptr);

    void SetComment(const QString& text);
    QString GetComment() const;

    QLabel* IconImage;
    QLabel* CaptionLabel;
    TTouchEdit* TestCommentCombo;
    TTouchRadio* SaveTrialsButton;
    TTouchBtn* NoButton;
    TTouchBtn* CancelButton;
    TTouchBtn* YesButton;

protected:
    void showEvent(QShowEvent* event) override;
};
