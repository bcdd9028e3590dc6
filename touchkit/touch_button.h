#pragma once

#include "touchkit/touch_enable_group.h"
#include "touchkit/touch_events.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

// The owner-drawn 3D touch button. Pressing plays the click; OnPush fires when
// the press is released over the button or up to ten pixels below it, or when
// Enter is pressed while the button has the focus.
class TTouchButton : public QWidget, public TTouchGroupMember {
    Q_OBJECT
public:
    enum TAlignment {
        alTopLeft, alTopCenter, alTopRight,
        alMiddleLeft, alMiddleCenter, alMiddleRight,
        alBottomLeft, alBottomCenter, alBottomRight
    };
    enum TButtonBevel { bbLowered, bbNone, bbRaised };
    enum TFontStyle { fnNormal, fnRaised, fnLowered };
    // Members of the button style set.
    enum TButtonStyles {
        bsAutoSize = 0x01,
        bsCenter = 0x02,
        bsStretch = 0x04,
        bsShowFocus = 0x08,
        bsSpeedKey = 0x10,
        bsMultiState = 0x20,
        bsMultiLine = 0x40
    };
    using TButtonStyle = int;
    // Button states.
    enum { stUp = 0, stDown = 1, stDisabled = 2 };

    explicit TTouchButton(QWidget* parent = nullptr);

    TAlignment GetAlignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TButtonBevel GetBevelStyle() const { return FBevelStyle; }
    void SetBevelStyle(TButtonBevel value);
    int GetBevelSize() const { return FBevelSize; }
    void SetBevelSize(int value);
    bool GetTransparent() const { return FTransparent; }
    void SetTransparent(bool value);
    QString GetCaption() const { return FCaption; }
    void SetCaption(const QString& value);
    QColor GetColor() const { return FColor; }
    // Also derives the shadow and highlight colours; the face stops taking
    // the parent's colour.
    void SetColor(const QColor& value);
    QColor GetFontColor() const { return FFontColor; }
    void SetFontColor(const QColor& value);
    TFontStyle GetFontStyle() const { return FFontStyle; }
    void SetFontStyle(TFontStyle value);
    const QPixmap& GetPicture() const { return FPicture; }
    void SetPicture(const QPixmap& value);
    int GetSpacing() const { return FSpacing; }
    void SetSpacing(int value);
    TButtonStyle GetStyle() const { return FStyle; }
    void SetStyle(TButtonStyle value);
    bool GetDown() const { return FState == stDown; }
    void SetDown(bool value);  // only with bsMultiState
    bool GetParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    int ModalResult = 0;

    void SetEnabled(bool value) override;
    bool GetEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }

    int State() const { return FState; }
    QColor ShadowColor() const { return FShadowColor; }
    QColor HighlightColor() const { return FHighlightColor; }

    TPaintEvent OnPaint;
    TNotifyEvent OnPush;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // The platform's click: focus, modal result to the owning dialog, OnClick.
    void Click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend void HighlightButton(TTouchButton* button, bool on);
    void UpdateShortcut();
    void AutoSize();
    QColor FaceColor() const;

    TAlignment FAlignment = alMiddleCenter;
    TButtonBevel FBevelStyle = bbRaised;
    int FBevelSize = 1;
    bool FTransparent = true;
    QString FCaption;
    QColor FColor;
    QColor FFontColor = Qt::black;
    TFontStyle FFontStyle = fnNormal;
    QPixmap FPicture;
    int FSpacing = 2;
    TButtonStyle FStyle = bsCenter | bsShowFocus | bsSpeedKey | bsMultiLine;
    bool FParentColor = true;
    int FState = stUp;
    QColor FShadowColor;
    QColor FHighlightColor;
    QColor FSavedColor;
    QColor FSavedFontColor;
    bool FSavedParentColor = true;
    int FShortcutId = 0;
    // An Enter press this button took: only its release clicks.
    bool FEnterPressed = false;
};

// Shows a touch button black with white text (on) or restores its colours (off).
void HighlightButton(TTouchButton* button, bool on);

// Shadow and highlight colours derived from a face colour.
QColor TouchShadowColor(const QColor& face);
QColor TouchHighlightColor(const QColor& face);
