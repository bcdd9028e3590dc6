/*
 * Builds the always-on-top Camera window: a preview area above the Options and Close touch
 * buttons. It starts the first capture driver's preview while it is being constructed and stops it
 * when it is destroyed. cameraReady_ records whether the start succeeded, and Options does nothing
 * when it did not.
 */
#include "hardware/camera_window.h"

#include "hardware/video_cap.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"

#include <QMetaObject>
#include <stdexcept>

TUSBForm::TUSBForm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Camera"));
    setFixedSize(156, 161);

    VideoCap = new TVideoCap(this);
    VideoCap->setObjectName(QStringLiteral("VideoCap"));
    VideoCap->setGeometry(0, 0, 156, 121);
    VideoCap->SetPreviewScaleToWindow(true);
    VideoCap->SetPreviewRate(10);

    OptionsButton = new TTouchBtn(QStringLiteral("Options"), this);
    OptionsButton->setGeometry(1, 123, 76, 36);
    OptionsButton->OnPush = [this](QObject*) { OptionsButtonPush(); };
    CloseButton = new TTouchBtn(QStringLiteral("Close"), this);
    CloseButton->setGeometry(79, 123, 76, 36);
    CloseButton->OnPush = [this](QObject*) { CloseButtonPush(); };

    FormCreate();
}

TUSBForm::~TUSBForm() { FormDestroy(); }

void TUSBForm::FormCreate() {
    try {
        VideoCap->PreviewFirstDriver(5);
        cameraReady_ = true;
    } catch (const std::exception& e) {
        // A failed start is shown to the operator, and the window stays open without a picture.
        TouchMessageDlg(this, QString(), QString::fromUtf8(e.what()), mfIconExclamation);
        cameraReady_ = false;
    }
}

void TUSBForm::FormDestroy() { VideoCap->Stop(); }

void TUSBForm::OptionsButtonPush() {
    if (!cameraReady_) return;
    try {
        VideoCap->ShowSourceDialog();
    } catch (const std::exception& e) {
        TouchMessageDlg(this, QString(), QString::fromUtf8(e.what()), mfIconExclamation);
    }
}

void TUSBForm::CloseButtonPush() {
    // Queued, so the owner handles the close only after this button's push handler has returned.
    QMetaObject::invokeMethod(this, &TUSBForm::CloseRequested, Qt::QueuedConnection);
}
