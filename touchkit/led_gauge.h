#pragma once

#include "touchkit/touch_panel.h"

#include <QList>
#include <QRect>
#include <cstdint>

// Colours of the gauge are 0x00BBGGRR integers.
QColor ColorFromBgr(uint32_t color);

// The segmented bar gauge: Steps segments along the panel, the first
// position * Steps div 1000 of them lit, in one colour, a blend from
// FromColor towards ToColor, or (TwoColorMode) one of three colours chosen by
// the position.
class TLEDGAUGE : public TTouchPanel {
    Q_OBJECT
public:
    explicit TLEDGAUGE(QWidget* owner = nullptr);

    // 0 position (held in 0 .. 1000), 1 Steps (taken only above 0),
    // 2 SeparatorSize, 3 TwoColorPosition, 4 MidColorPosition.
    void SetIntegerProperty(int index, int value);
    int GetIntegerProperty(int index) const;
    // 0 FromColor, 1 ToColor, 2 SeparatorColor, 3 MidColor.
    void SetColorProperty(int index, uint32_t value);
    uint32_t GetColorProperty(int index) const;
    // 0 Separators, 1 Horizontal, 2 Inverted, 3 TwoColorMode.
    void SetBooleanProperty(int index, bool value);
    bool GetBooleanProperty(int index) const;

    int position() const { return FPosition; }
    void setPosition(int value) { SetIntegerProperty(0, value); }
    int Steps() const { return FSteps; }

    // What the gauge draws over the panel: every segment and separator strip
    // with its colour (segments not lit in the panel colour).
    struct TPiece {
        QRect Rect;
        QColor Color;
        bool Separator = false;
    };
    QList<TPiece> Pieces() const;
    // The colour of segment i (lit or not).
    QColor SegmentColor(int i) const;
    int LitSegments() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FPosition = 0;
    int FSteps = 10;
    int FSeparatorSize = 1;
    int FTwoColorPosition = 500;
    int FMidColorPosition = 500;
    bool FSeparators = false;
    bool FHorizontal = false;
    bool FInverted = false;
    bool FTwoColorMode = false;
    uint32_t FFromColor = 0x00FF00;
    uint32_t FToColor = 0x0000FF;
    uint32_t FSeparatorColor = 0x000000;
    uint32_t FMidColor = 0x00FFFF;
};
