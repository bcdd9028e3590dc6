#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <stdexcept>

class QCamera;
class QMediaCaptureSession;
class QVideoWidget;

// Errors of the video capture control; what() is the text to show.
class ENoDriverException : public std::runtime_error {
public:
    ENoDriverException() : std::runtime_error("No capture driver selected") {}
};
class ENoCapWindowException : public std::runtime_error {
public:
    ENoCapWindowException() : std::runtime_error("Can not create capture window") {}
};
class ENotConnectException : public std::runtime_error {
public:
    ENotConnectException() : std::runtime_error("Can not connect capture driver with capture window") {}
};
class ENoOverlayException : public std::runtime_error {
public:
    ENoOverlayException() : std::runtime_error("Driver has no overlay mode") {}
};

// The installed capture drivers (the cameras the system offers), at most
// ten, each its description, a blank and its version (the device id).
QStringList GetCaptureDriverList();

// Where the preview goes inside a control of the given size: the video's
// own size when not scaled; scaled and proportional, fitted keeping the
// video's aspect ratio; scaled only, the whole control.
QRect CaptureWindowRect(QSize control, QSize video, bool scaleToWindow, bool proportional);

// A control that shows the live preview of one capture driver.
class TVideoCap : public QWidget {
    Q_OBJECT
public:
    explicit TVideoCap(QWidget* parent = nullptr);
    ~TVideoCap() override;

    QString DriverName() const { return driverName_; }
    // Selects the driver whose description is the name; none: the name is
    // cleared and the index is -1. An unchanged name does nothing.
    void SetDriverName(const QString& name);
    int DriverIndex() const { return driverIndex_; }
    // Closes the driver and takes the description of the new one.
    void SetDriverIndex(int index);

    bool DriverOpen() const { return camera_ != nullptr; }
    void SetDriverOpen(bool open);
    bool VideoPreview() const { return preview_; }
    void SetVideoPreview(bool on);
    bool VideoOverlay() const { return false; }
    // No capture driver here has an overlay mode: switching it on raises
    // ENoOverlayException.
    void SetVideoOverlay(bool on);
    bool PreviewScaleToWindow() const { return scaleToWindow_; }
    void SetPreviewScaleToWindow(bool on);
    bool PreviewScaleProportional() const { return proportional_; }
    void SetPreviewScaleProportional(bool on);
    // Frames per second, 1..30.
    int PreviewRate() const { return previewRate_; }
    void SetPreviewRate(int rate);

    // Opens the first installed capture driver and starts its preview at
    // `rate` frames per second. Raises the control's errors; with no driver
    // installed, std::out_of_range.
    void PreviewFirstDriver(int rate);

    // The driver's video source settings (the picture format); opens the
    // driver for the moment when it is closed.
    void ShowSourceDialog();
    // Which settings dialogs the open driver offers (none while no driver is
    // open). A camera here offers its picture formats, as the format and as
    // the source dialog; the preview is drawn by this control, so there is
    // no display dialog.
    bool HasFormatDialog() const;
    bool HasDisplayDialog() const { return false; }
    bool HasSourceDialog() const { return camera_ != nullptr; }
    // Open the dialogs when a driver is open; otherwise nothing. The
    // compression dialog tells that the preview is not recorded, so there
    // is nothing to compress.
    void ShowFormatDialog();
    void ShowDisplayDialog() {}
    void ShowCompressionDialog();
    void Stop();

    // Status text after the driver is opened; errors of the running driver.
    std::function<void(TVideoCap*, const QString&)> OnStatus;
    std::function<void(TVideoCap*, const QString&)> OnError;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OpenDriver();
    void CloseDriver();
    // Lets the operator pick one of the open camera's picture formats.
    void ChooseFormat();
    void SizeCaptureWindow();
    QSize VideoSize() const;

    QString driverName_;
    int driverIndex_ = -1;
    bool preview_ = false;
    bool scaleToWindow_ = false;
    bool proportional_ = false;
    int previewRate_ = 30;
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
    QVideoWidget* window_ = nullptr;
};
