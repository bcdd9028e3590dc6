/*
 * Builds a fixed 400×236 touch dialog with a question icon, a caption the caller fills in, a
 * comment edit, a save-trials toggle and the No, Cancel and Yes buttons. Each time it is shown, it
 * is centred on the screen.
 */
#include "engine/vep_save_form.h"

#include "engine/dialog_parts.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

TVEPSaveForm::TVEPSaveForm(QWidget* owner) : TTouchDialog(owner) {
    setObjectName(QStringLiteral("VEPSaveForm"));
    setWindowTitle(QStringLiteral("VEP-ERG Test"));
    setFixedSize(400, 236);

    IconImage = new QLabel(this);
    IconImage->setObjectName(QStringLiteral("IconImage"));
    IconImage->setGeometry(12, 12, 32, 32);
    IconImage->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    // The caption starts empty; the caller supplies the question and word wrap lets it take two
    // lines.
    CaptionLabel = AddDialogLabel(this, QString(), QRect(56, 12, 332, 44));
    CaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
    CaptionLabel->setWordWrap(true);
    CaptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    AddDialogLabel(this, QStringLiteral("Test Comment"), QRect(12, 68, 120, 20));
    TestCommentCombo = new TTouchEdit(this);
    TestCommentCombo->setObjectName(QStringLiteral("TestCommentCombo"));
    TestCommentCombo->SetDescription(QStringLiteral("Test Comment"));
    TestCommentCombo->SetAttribute(QStringLiteral("SANS:0:100:0:0:0:0"));
    TestCommentCombo->SetReadOnly(false);
    TestCommentCombo->setGeometry(12, 90, 376, 34);

    AddDialogLabel(this, QStringLiteral("Save Trials"), QRect(12, 140, 100, 24));
    SaveTrialsButton = new TTouchRadio(this);
    SaveTrialsButton->setObjectName(QStringLiteral("SaveTrialsButton"));
    SaveTrialsButton->setGeometry(116, 136, 60, 30);

    // The numbers given to AddDialogButton are the answers the dialog returns for each button.
    NoButton = AddDialogButton(this, QStringLiteral("NoButton"), QStringLiteral("No"), 7, QRect(12, 182, 110, 44));
    CancelButton = AddDialogButton(this, QStringLiteral("CancelButton"), QStringLiteral("Cancel"), 2,
                                   QRect(145, 182, 110, 44));
    YesButton = AddDialogButton(this, QStringLiteral("YesButton"), QStringLiteral("Yes"), 6, QRect(278, 182, 110, 44));
}

// The comment lives only in the edit widget, so it can be read back whatever button closed the
// dialog.
void TVEPSaveForm::SetComment(const QString& text) { TestCommentCombo->SetText(text); }

QString TVEPSaveForm::GetComment() const { return TestCommentCombo->GetText(); }

// Centring runs after the base class's show handling, on every show.
void TVEPSaveForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    CentreOnScreen(this);
}
