/*
 * Builds the fixed-size comment dialog: a memo for free text, a group holding a field of
 * pre-defined comments, and Cancel and Ok buttons made by AddDialogButton with the results 2 and
 * 1. Choosing a pre-defined comment overwrites the memo and flags it modified, and each showing
 * centres the dialog on the screen.
 */
#include "engine/comment_form.h"

#include "engine/dialog_parts.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_memo.h"

#include <QGroupBox>

TCommentForm::TCommentForm(QWidget* owner)
    : TTouchDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("CommentForm"));
    setWindowTitle(QStringLiteral("Comment Form"));
    setFixedSize(560, 330);

    CommentMemo = new TTouchMemo(this);
    CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
    CommentMemo->setFont(TestDialogFont(false));
    CommentMemo->setGeometry(12, 12, 536, 200);

    CommentGroup = new QGroupBox(QStringLiteral("Pre-defined Comments"), this);
    CommentGroup->setObjectName(QStringLiteral("CommentGroup"));
    CommentGroup->setFont(TestDialogFont());
    CommentGroup->setGeometry(12, 222, 300, 96);
    CommentCombo = new TTouchEdit(CommentGroup);
    CommentCombo->setObjectName(QStringLiteral("CommentCombo"));
    CommentCombo->SetDescription(QStringLiteral("Pre-defined Comments"));
    CommentCombo->setGeometry(12, 30, 276, 48);
    CommentCombo->OnChange = [this](QObject*) { CommentComboChange(); };

    CancelButton = AddDialogButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"), 2,
                                   QRect(328, 262, 104, 56));
    OkButton = AddDialogButton(this, QStringLiteral("OkButton"), QStringLiteral("Ok"), 1, QRect(444, 262, 104, 56));
}

void TCommentForm::CommentComboChange() {
    CommentMemo->setPlainText(CommentCombo->GetText());
    // Flags the document as changed, so a caller reading the modified flag treats a picked comment
    // like typed text.
    CommentMemo->document()->setModified(true);
}

void TCommentForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    // Centring runs after the base show handling, with the size already fixed at 560 by 330.
    CentreOnScreen(this);
}
