/*
 * Builds the 495 by 376 frameless splash window and centres it on the primary screen. The window
 * is a dark, bevelled panel with the picture scaled into an 8-pixel inset, and a raised box frame
 * is laid over the same rectangle.
 */
#include "touchkit/splash_form.h"

#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_panel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(495, 376);
    Panel1 = new TTouchPanel(this);
    Panel1->setGeometry(0, 0, 495, 376);
    Panel1->SetBevelInner(TTouchPanel::bvLowered);
    Panel1->SetBevelWidth(1);
    Panel1->SetColor(QColor(0x40, 0x40, 0x40));
    const QRect inner(8, 8, 495 - 16, 376 - 16);
    Image1 = new QLabel(Panel1);
    Image1->setGeometry(inner);
    Image1->setScaledContents(true);
    Image1->setPixmap(TouchBitmap(QStringLiteral("SPLASH"), inner.size()));
    auto* bevel = new QFrame(Panel1);
    bevel->setGeometry(inner);
    bevel->setFrameStyle(QFrame::Box | QFrame::Raised);
    bevel->setLineWidth(1);
    bevel->setMidLineWidth(1);
    // The frame lies over the picture, so clicks pass through to what is beneath.
    bevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    Bevel1 = bevel;
    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}
