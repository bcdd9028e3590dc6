#pragma once

#include "touchkit/touch_events.h"

#include <QColor>
#include <QWidget>

// The panel with the touch push rule (click on press, OnPush on a release
// over it or up to ten pixels below it). It also holds other controls; they
// take its colour as their parent colour.
class TTouchPanel : public QWidget {
    Q_OBJECT
public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };
    enum TTextAlign { taLeftJustify, taRightJustify, taCenter };

    explicit TTouchPanel(QWidget* parent = nullptr);

    QString GetCaption() const { return FCaption; }
    void SetCaption(const QString& value);
    QColor GetColor() const { return FColor; }
    void SetColor(const QColor& value);
    QColor GetFontColor() const { return FFontColor; }
    void SetFontColor(const QColor& value);
    TBevelCut GetBevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut GetBevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value);
    int GetBevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int value);
    TTextAlign GetAlignment() const { return FAlignment; }
    void SetAlignment(TTextAlign value);

    bool GetDown() const { return FDown; }
    // Only with DownEnabled: down shows the outer bevel lowered, up raised.
    void SetDown(bool value);
    bool DownEnabled = false;

    TNotifyEvent OnPush;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend void HighlightPanel(TTouchPanel* panel, bool on);
    void ApplyPalette();

    QString FCaption;
    QColor FColor;
    QColor FFontColor = Qt::black;
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    TTextAlign FAlignment = taCenter;
    bool FDown = false;
    QColor FSavedColor;
    QColor FSavedFontColor;
};

// Shows a touch panel black with white text (on) or restores its colours (off).
void HighlightPanel(TTouchPanel* panel, bool on);

// Draws a 3D frame of the given width inside the rectangle, shrinking it.
void DrawBevel(class QPainter& painter, QRect& rect, bool lowered, int width);
