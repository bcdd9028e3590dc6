#pragma once

#include "touchkit/touch_dialog.h"

class QGroupBox;
class TTouchBtn;
class TTouchEdit;
class TTouchMemo;

// The editor of the test's notes and of result comments: the memo, and a
// field of pre-defined comments whose choice replaces the whole text. "Ok"
// ends it with 1, "Cancel" with 2. The caller sets the caption.
class TCommentForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TCommentForm(QWidget* owner = nullptr);

    TTouchMemo* CommentMemo;
    QGroupBox* CommentGroup;
    TTouchEdit* CommentCombo;
    TTouchBtn* CancelButton;
    TTouchBtn* OkButton;

    // A pre-defined comment was chosen.
    void CommentComboChange();

protected:
    void showEvent(QShowEvent* event) override;
};
