#pragma once

#include <QWidget>

class TVideoCap;
class TTouchBtn;

// The small always-on-top "Camera" window that shows the patient's eye
// during a recording: the first capture driver's live preview, an "Options"
// button for the driver's source settings and a "Close" button. Without a
// capture driver it tells the operator why and stays open without a
// picture.
class TUSBForm : public QWidget {
    Q_OBJECT
public:
    explicit TUSBForm(QWidget* owner = nullptr);
    ~TUSBForm() override;

    TVideoCap* VideoCap;
    TTouchBtn* OptionsButton;
    TTouchBtn* CloseButton;

    bool CameraReady() const { return cameraReady_; }

    void OptionsButtonPush();
    void CloseButtonPush();

signals:
    // Posted to the owner by "Close"; the owner closes the camera window.
    void CloseRequested();

private:
    void FormCreate();
    void FormDestroy();
    bool cameraReady_ = false;
};
