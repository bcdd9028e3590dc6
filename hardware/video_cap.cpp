/*
 * Shows a camera's live preview inside a black QWidget, using Qt Multimedia. A driver is an index
 * into the system's video inputs, capped at kMaxDrivers, together with the description at that
 * index. OpenDriver builds a child QVideoWidget, a QCamera and a QMediaCaptureSession joining
 * them, and CloseDriver tears all three down; DriverOpen is simply whether a camera exists. The
 * child widget's geometry comes from CaptureWindowRect and is redone on resizes, scaling switches
 * and format changes.
 */
#include "hardware/video_cap.h"

#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDialog>
#include <QListWidget>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QResizeEvent>
#include <QVideoFrameFormat>
#include <QVideoWidget>

#include <stdexcept>

namespace {

constexpr int kMaxDrivers = 10;

QList<QCameraDevice> Drivers() {
    QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    // Inputs past the cap are treated as absent drivers by SetDriverIndex and OpenDriver.
    if (devices.size() > kMaxDrivers) devices.resize(kMaxDrivers);
    return devices;
}

// A 640 by 480 format at 29.97 fps reads "640 x 480, 30 fps", the rate kept to three significant
// digits.
QString FormatText(const QCameraFormat& format) {
    return QStringLiteral("%1 x %2, %3 fps")
        .arg(format.resolution().width())
        .arg(format.resolution().height())
        .arg(static_cast<double>(format.maxFrameRate()), 0, 'g', 3);
}

}  // namespace

QStringList GetCaptureDriverList() {
    QStringList list;
    for (const QCameraDevice& device : Drivers())
        list << device.description() + QLatin1Char(' ') + QString::fromUtf8(device.id());
    return list;
}

QRect CaptureWindowRect(QSize control, QSize video, bool scaleToWindow, bool proportional) {
    if (!scaleToWindow) return QRect(QPoint(0, 0), video);
    // An unknown video size cannot be fitted, so it fills the control.
    if (!proportional || video.width() <= 0 || video.height() <= 0) return QRect(QPoint(0, 0), control);
    // Products are taken in 64 bits. Control 400x300 with video 640x360: 400*360 < 300*640, so
    // width 400 and height 360*400/640 = 225; with video 320x320, 400*320 > 300*320, giving
    // 300x300.
    const qint64 cw = control.width(), ch = control.height();
    const qint64 vw = video.width(), vh = video.height();
    // The control relatively wider than the video: full height.
    if (cw * vh > ch * vw) return QRect(0, 0, static_cast<int>(vw * ch / vh), static_cast<int>(ch));
    return QRect(0, 0, static_cast<int>(cw), static_cast<int>(vh * cw / vw));
}

TVideoCap::TVideoCap(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

TVideoCap::~TVideoCap() { CloseDriver(); }

void TVideoCap::SetDriverName(const QString& name) {
    if (name == driverName_) return;
    const QList<QCameraDevice> devices = Drivers();
    for (int i = 0; i < devices.size(); ++i) {
        if (devices[i].description() == name) {
            SetDriverIndex(i);
            return;
        }
    }
    CloseDriver();
    driverName_.clear();
    driverIndex_ = -1;
}

void TVideoCap::SetDriverIndex(int index) {
    // Closing first keeps a camera of the old index from staying attached under the new one.
    CloseDriver();
    const QList<QCameraDevice> devices = Drivers();
    if (index >= 0 && index < devices.size()) {
        driverIndex_ = index;
        driverName_ = devices[index].description();
    } else {
        driverIndex_ = -1;
        driverName_.clear();
    }
}

void TVideoCap::SetDriverOpen(bool open) {
    if (open) OpenDriver();
    else CloseDriver();
}

void TVideoCap::OpenDriver() {
    // Opening an open driver does nothing, so callers may call it freely.
    if (camera_) return;
    if (driverIndex_ == -1) throw ENoDriverException();
    const QList<QCameraDevice> devices = Drivers();
    if (driverIndex_ < 0 || driverIndex_ >= devices.size()) throw ENotConnectException();

    // The window is made before the camera, so a camera error has to go through CloseDriver, whose
    // guard also covers a window with no camera.
    window_ = new QVideoWidget(this);
    window_->setObjectName(objectName());
    window_->setGeometry(0, 0, width(), height());
    window_->setAspectRatioMode(Qt::IgnoreAspectRatio);
    // Mouse actions over the picture belong to the window around it.
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->show();

    camera_ = new QCamera(devices[driverIndex_], this);
    if (camera_->error() != QCamera::NoError) {
        CloseDriver();
        throw ENotConnectException();
    }
    // Later camera errors go to OnError instead of raising.
    connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        if (OnError) OnError(this, text);
    });
    session_ = new QMediaCaptureSession(this);
    session_->setCamera(camera_);
    session_->setVideoOutput(window_);
    if (OnStatus) OnStatus(this, FormatText(camera_->cameraFormat()));
    SizeCaptureWindow();
}

void TVideoCap::CloseDriver() {
    // The session, which refers to both the camera and the widget, is deleted first.
    if (!camera_ && !window_) return;
    if (camera_) camera_->stop();
    delete session_;
    session_ = nullptr;
    delete camera_;
    camera_ = nullptr;
    delete window_;
    window_ = nullptr;
    // Closing also ends the preview, so VideoPreview reads false until SetVideoPreview is called
    // again.
    preview_ = false;
}

void TVideoCap::SetVideoPreview(bool on) {
    if (on) {
        // OpenDriver can throw before preview_ is set, leaving the flag as it was.
        OpenDriver();
        camera_->start();
    } else if (camera_) {
        camera_->stop();
    }
    preview_ = on;
}

void TVideoCap::SetVideoOverlay(bool on) {
    if (on) throw ENoOverlayException();
}

void TVideoCap::SetPreviewScaleToWindow(bool on) {
    scaleToWindow_ = on;
    if (camera_) SizeCaptureWindow();
}

void TVideoCap::SetPreviewScaleProportional(bool on) {
    proportional_ = on;
    if (camera_) SizeCaptureWindow();
}

void TVideoCap::SetPreviewRate(int rate) {
    if (rate < 1) rate = 1;
    if (rate > 30) rate = 30;
    // Kept for the driver's settings: the camera delivers frames at the
    // rate of its picture format and the preview shows each as it comes.
    previewRate_ = rate;
}

QSize TVideoCap::VideoSize() const {
    if (!camera_) return {};
    const QSize size = camera_->cameraFormat().resolution();
    // A camera reporting no valid resolution is treated as having the control's own size.
    return size.isValid() ? size : QSize(width(), height());
}

void TVideoCap::SizeCaptureWindow() {
    if (!window_) return;
    window_->setGeometry(CaptureWindowRect(size(), VideoSize(), scaleToWindow_, proportional_));
}

void TVideoCap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Unscaled, the window has the video's own size, which a resize does not change.
    if (camera_ && scaleToWindow_) SizeCaptureWindow();
}

void TVideoCap::Stop() {
    if (camera_) camera_->stop();
}

void TVideoCap::PreviewFirstDriver(int rate) {
    const QStringList drivers = GetCaptureDriverList();
    if (drivers.isEmpty()) throw std::out_of_range("List index out of bounds (0)");
    SetDriverName(drivers.first());
    // SetDriverIndex(0) is what selects the first listed camera, which is then opened and
    // previewed.
    SetDriverIndex(0);
    SetDriverOpen(true);
    SetPreviewRate(rate);
    SetVideoPreview(true);
}

void TVideoCap::ShowSourceDialog() {
    // Remembers whether the driver was closed, so only a driver opened here is closed after the
    // dialog.
    const bool openedHere = !camera_;
    OpenDriver();
    ChooseFormat();
    if (openedHere) CloseDriver();
}

bool TVideoCap::HasFormatDialog() const { return camera_ && !camera_->cameraDevice().videoFormats().isEmpty(); }

void TVideoCap::ShowFormatDialog() {
    if (HasFormatDialog()) ChooseFormat();
}

void TVideoCap::ShowCompressionDialog() {
    if (!camera_) return;
    TouchMessageDlg(this, driverName_, QStringLiteral("The preview is not recorded: there is nothing to compress."),
                    mfIconInformation);
}

void TVideoCap::ChooseFormat() {
    const QList<QCameraFormat> formats = camera_->cameraDevice().videoFormats();
    QDialog dialog(this);
    dialog.setWindowTitle(driverName_);
    dialog.resize(300, 260);
    auto* list = new QListWidget(&dialog);
    list->setGeometry(8, 8, 284, 190);
    for (const QCameraFormat& format : formats) list->addItem(FormatText(format));
    auto* ok = new TTouchBtn(QStringLiteral("Ok"), &dialog);
    ok->setGeometry(120, 210, 80, 41);
    ok->ModalResult = 1;
    auto* cancel = new TTouchBtn(QStringLiteral("Cancel"), &dialog);
    cancel->setGeometry(212, 210, 80, 41);
    cancel->ModalResult = 2;
    // The format is applied only when exec returns 1, Ok's ModalResult, and a row is selected;
    // rows were added in the order of formats, so the row indexes the list directly.
    if (dialog.exec() == 1 && list->currentRow() >= 0 && list->currentRow() < formats.size()) {
        camera_->setCameraFormat(formats[list->currentRow()]);
        SizeCaptureWindow();
    }
}
