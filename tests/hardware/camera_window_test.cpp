/*
 * Tests the video capture control and the camera window that holds it, on a machine with no
 * camera. The TVideoCap cases check its setters directly: how the preview rate is clamped, how an
 * unknown driver leaves the control closed, and how CaptureWindowRect sizes the picture inside the
 * control. The window test builds a TUSBForm while a timer watches for the modal message box that
 * its constructor raises. The timer reads and dismisses that box, then the test checks the layout
 * and the behaviour of both buttons.
 */
#include "hardware/camera_window.h"
#include "hardware/video_cap.h"

#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

// Out-of-range rates are clamped to 1..30 rather than rejected, so 0 and -3 are stored as 1 and 45
// as 30; a new control starts at 30.
TEST(VideoCap, PreviewRateIsKeptBetweenOneAndThirty) {
    TVideoCap cap;
    EXPECT_EQ(cap.PreviewRate(), 30);
    const struct { int set, stored; } cases[] = {{0, 1}, {45, 30}, {-3, 1}, {5, 5}, {30, 30}};
    for (const auto& c : cases) {
        cap.SetPreviewRate(c.set);
        EXPECT_EQ(cap.PreviewRate(), c.stored) << c.set;
    }
}

// A name that matches no installed driver leaves index -1 and an empty name. Opening then throws,
// and every dialog query and Show call is a no-op instead of an error.
TEST(VideoCap, UnknownDriverNameLeavesNoDriverAndOpeningFails) {
    TVideoCap cap;
    EXPECT_EQ(cap.size(), QSize(100, 100));
    cap.SetDriverName(QStringLiteral("No Such Camera 9000"));
    EXPECT_EQ(cap.DriverIndex(), -1);
    EXPECT_TRUE(cap.DriverName().isEmpty());
    try {
        cap.SetDriverOpen(true);
        FAIL() << "opened without a driver";
    } catch (const ENoDriverException& e) {
        EXPECT_STREQ(e.what(), "No capture driver selected");
    }
    EXPECT_FALSE(cap.DriverOpen());
    // No driver open: no dialogs, and asking for them shows nothing.
    EXPECT_FALSE(cap.HasFormatDialog());
    EXPECT_FALSE(cap.HasDisplayDialog());
    EXPECT_FALSE(cap.HasSourceDialog());
    cap.ShowFormatDialog();
    cap.ShowDisplayDialog();
    cap.ShowCompressionDialog();
    EXPECT_THROW(cap.SetVideoOverlay(true), ENoOverlayException);
    // An index past the end of the driver list is not stored, so the control keeps -1.
    cap.SetDriverIndex(99);
    EXPECT_EQ(cap.DriverIndex(), -1);
}

// Proportional fitting takes the limiting side of the control. For 200x100 the height limits, so
// 640x480 scales to 100 high and 640*100/480 = 133 wide. For 100x200 the width limits, giving
// 480*100/640 = 75 high. An unknown video size of 0x0 fills the control.
TEST(VideoCap, CaptureWindowFitsTheControlAsAsked) {
    const struct {
        QSize control, video;
        bool scale, proportional;
        QRect rect;
    } cases[] = {
        {{156, 121}, {640, 480}, false, false, {0, 0, 640, 480}},  // the video's own size
        {{156, 121}, {640, 480}, true, false, {0, 0, 156, 121}},   // stretched to the control
        {{200, 100}, {640, 480}, true, true, {0, 0, 133, 100}},    // wider control: full height
        {{100, 200}, {640, 480}, true, true, {0, 0, 100, 75}},     // taller control: full width
        {{160, 120}, {640, 480}, true, true, {0, 0, 160, 120}},    // same shape
        {{156, 121}, {0, 0}, true, true, {0, 0, 156, 121}},        // size not known yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureWindowRect(c.control, c.video, c.scale, c.proportional), c.rect)
            << c.control.width() << "x" << c.control.height() << " " << c.scale << c.proportional;
}

TEST(CameraWindow, WithoutACaptureDriverItSaysSoAndStaysOpen) {
    // The expected message and the empty driver list hold only when no video input exists.
    if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "a camera is installed";
    InitTouchKit();
    EXPECT_TRUE(GetCaptureDriverList().isEmpty());

    // The message box comes up while the window is being created.
    QString shown;
    bool exclamation = false;
    // The message box is modal inside the TUSBForm constructor, so the constructor does not return
    // until the box closes. The timer fires from the box's own event loop and is the only way to
    // see and dismiss it.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&shown, &exclamation, timer]() {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        // On early ticks the box may not exist or may not be shown yet; stopping first keeps a
        // later tick from clicking twice.
        if (!box || !box->isVisible()) return;
        timer->stop();
        shown = box->MessageText();
        exclamation = box->IconImage->isVisibleTo(box);
        // Clicking the middle button closes the box and lets the constructor finish.
        box->ButtonMiddle->click();
    });
    timer->start();
    auto form = std::make_unique<TUSBForm>();
    // The lambda holds references to locals, so the timer is deleted before they go out of scope.
    delete timer;

    EXPECT_EQ(shown, QStringLiteral("List index out of bounds (0)"));
    EXPECT_TRUE(exclamation);
    EXPECT_FALSE(form->CameraReady());
    EXPECT_FALSE(form->VideoCap->DriverOpen());

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Camera"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // 121 px of video, a 2 px gap, 36 px buttons at y 123 ending at 159, then 2 px more make 161.
    EXPECT_EQ(form->size(), QSize(156, 161));
    EXPECT_EQ(form->VideoCap->geometry(), QRect(0, 0, 156, 121));
    EXPECT_TRUE(form->VideoCap->PreviewScaleToWindow());
    EXPECT_EQ(form->OptionsButton->text(), QStringLiteral("Options"));
    EXPECT_EQ(form->CloseButton->text(), QStringLiteral("Close"));
    EXPECT_EQ(form->OptionsButton->size(), QSize(76, 36));
    EXPECT_EQ(form->CloseButton->size(), QSize(76, 36));
    EXPECT_EQ(form->OptionsButton->y(), 121 + 2);
    EXPECT_LT(form->OptionsButton->x(), form->CloseButton->x());

    // Options does nothing without a camera: no dialog comes up.
    form->show();
    // With no driver open, the Options push must not open any modal dialog.
    form->OptionsButtonPush();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Close asks the owner, later, to close the window.
    QSignalSpy closeRequested(form.get(), &TUSBForm::CloseRequested);
    form->CloseButtonPush();
    // CloseRequested is delivered only once the event loop runs. The window is still visible
    // afterwards because it only asks its owner to close it.
    EXPECT_EQ(closeRequested.count(), 0);
    QApplication::processEvents();
    EXPECT_EQ(closeRequested.count(), 1);
    EXPECT_TRUE(form->isVisible());
}
