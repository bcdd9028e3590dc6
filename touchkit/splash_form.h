#pragma once

#include <QWidget>

class QLabel;
class TTouchPanel;

// The picture shown while the main screen loads the system: a borderless
// form of 495 x 376 pixels centred on the screen, a lowered panel with an
// 8-pixel border and the picture filling it under a framed bevel.
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* owner = nullptr);

    TTouchPanel* Panel1;
    QLabel* Image1;
    QWidget* Bevel1;
};

// The splash form while it is shown (null otherwise).
extern TSplashForm* SplashForm;
