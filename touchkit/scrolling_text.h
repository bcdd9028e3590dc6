#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

class QTimer;

// The marquee: its caption moves across the control in Steps ticks of Speed
// milliseconds per pass, NumRepeat passes (or for ever when Continuous),
// then returns to its resting place.
class TScrollingText : public QWidget {
    Q_OBJECT
public:
    enum TDirect { diLeftToRight, diRightToLeft, diTopToBottom, diBottomToTop };
    enum TStyleLabel { slNormal, slLowered, slRaised };
    enum TTextLayout { tlTop, tlCenter, tlBottom };
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };

    explicit TScrollingText(QWidget* owner = nullptr);

    bool Active() const { return FActive; }
    void SetActive(bool on);
    TDirect Direct() const { return FDirect; }
    void SetDirect(TDirect value);
    TStyleLabel StyleLabel() const { return FStyle; }
    void SetStyleLabel(TStyleLabel value);
    uint16_t NumRepeat = 0;
    bool Continuous = false;
    int Steps() const { return FSteps; }
    // At least 1.
    void SetSteps(int value);
    int Speed() const { return FSpeed; }
    // Held in 1 .. 1000 ms; the timer's interval.
    void SetSpeed(int value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);

    // One timer tick (only while the timer runs).
    void Tick();
    int StepCount() const { return FStep; }
    int RepeatCount() const { return FRepeat; }
    // Where the caption's top left is drawn now.
    QPoint CaptionPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FActive = false;
    TDirect FDirect = diRightToLeft;
    TStyleLabel FStyle = slNormal;
    int FSteps = 100;
    int FSpeed = 100;
    bool FTransparent = false;
    TTextLayout FLayout = tlTop;
    TAlignment FAlignment = taCenter;
    QString FCaption;
    QColor FColor;
    QTimer* FTimer = nullptr;
    int FStep = 0;
    int FRepeat = 0;
};
