#pragma once

#include "core/color_matrix.h"
#include "stimulators/common/colour_plane.h"
#include "touchkit/touch_dialog.h"

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class QGroupBox;
class QPainter;
class QLabel;
class QTabBar;
class QTimer;
class TTouchBtn;
class TTouchEdit;
class TTouchPanel;
class TTouchStringGrid;

// A plain surface that its owner paints and whose left-button presses,
// moves (while pressed) and releases it forwards.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void(QPainter& painter)> OnPaint;
    std::function<void(int x, int y)> OnPress;
    std::function<void(int x, int y)> OnMove;
    std::function<void()> OnRelease;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The colour selector of the stimulator dialogs: the user picks a colour in
// one of five colour spaces, held to what the stimulator's primaries can
// make.
//
// Caller's protocol:
//   TColorPickForm picker(owner);
//   picker.ColourMatrix = copy of the stimulator's transform;
//   picker.Colour = {x, y, luminance, 0};   // the start colour ...
//   picker.ColourSpace = COLOR_CIE_XYY;     // ... in this space
//   picker.OnColourChange = [](const TColor& rgb) { ... };  // optional
//   if (picker.exec() == 1) use picker.Colour (in the opening space);
// The callback receives every colour the user moves to as RGB levels 0..1,
// and black when the picker closes with a colour it can make.
//
// The palette and the luminance bar are drawn into pictures only when what
// they show changed (space, zoom, luminance, the opening colour restored);
// pointer moves and plain colour changes only repaint over them.
class TColorPickForm : public TTouchDialog {
    Q_OBJECT
public:
    explicit TColorPickForm(QWidget* owner = nullptr);
    ~TColorPickForm() override;

    // ---- set by the caller before showing ------------------------------------------------------
    TCOLORMATRIX ColourMatrix;
    TColor Colour{};
    int ColourSpace = COLOR_CIE_XYY;
    std::function<void(const TColor& rgb)> OnColourChange;

    // ---- operations ----------------------------------------------------------------------------
    // The bar position (0..1, 1 at the top) as the space's third component
    // and back.
    double ScaleLBPToSpace(double position) const;
    double ScaleSpaceToLBP(double value) const;
    void ScaleXYToSpace(int px, int py, TColor& colour) const;
    void ScaleSpaceToXY(const TColor& colour, int& px, int& py) const;
    void RenderComPalettePaint();
    void RenderLumPalettePaint();
    void TableValues();
    void SelectSpaceTab(int tab);
    void SetColor(int space, const TColor& colour);
    void GetAxisRange(int zoom, int tab, const TColor& centre);
    // True when the primaries can make the colour (with `maximise`, its
    // chromaticity at any luminance).
    bool InGamut(int space, const TColor& colour, bool maximise = false) const;

    // ---- controls --------------------------------------------------------------------------------
    TPaintBox* XYPalette = nullptr;
    TPaintBox* VerticalPointer = nullptr;
    TPaintBox* HorizontalPointer = nullptr;
    TPaintBox* SinglePaintBox = nullptr;
    QLabel* Label3 = nullptr;  // y max
    QLabel* Label4 = nullptr;  // y min
    QLabel* Label6 = nullptr;  // x max
    QLabel* Label8 = nullptr;  // x min
    QLabel* Label5 = nullptr;  // bar top
    QLabel* Label7 = nullptr;  // bar bottom
    TTouchBtn* LeftButton = nullptr;
    TTouchBtn* RightButton = nullptr;
    TTouchBtn* DownButton = nullptr;
    TTouchBtn* UpButton = nullptr;
    TTouchBtn* LumUpButton = nullptr;
    TTouchBtn* LumDownButton = nullptr;
    TTouchBtn* ZoomOutButton = nullptr;
    TTouchBtn* ZoomInButton = nullptr;
    TTouchBtn* RedButton = nullptr;
    TTouchBtn* GreenButton = nullptr;
    TTouchBtn* BlueButton = nullptr;
    TTouchBtn* peakButton = nullptr;
    TTouchPanel* RefPalette = nullptr;
    TTouchPanel* NewPalette = nullptr;
    TTouchBtn* OriginalButton = nullptr;
    TTouchStringGrid* StringGrid1 = nullptr;
    QLabel* ManualXLabel = nullptr;
    QLabel* ManualYLabel = nullptr;
    QLabel* ManualZLabel = nullptr;
    TTouchEdit* ManualXEdit = nullptr;
    TTouchEdit* ManualYEdit = nullptr;
    TTouchEdit* ManualZEdit = nullptr;
    TTouchBtn* CancelButton = nullptr;
    TTouchBtn* OkButton = nullptr;
    QTabBar* TabControl1 = nullptr;
    QTimer* RepeatTimer = nullptr;

    // ---- state, for tests ------------------------------------------------------------------------
    bool Valid() const { return valid_; }
    double BarPosition() const { return barPosition_; }
    int PointerX() const { return pointerX_; }
    int PointerY() const { return pointerY_; }
    int Zoom() const { return zoom_; }
    double WhiteLuminance() const { return whiteLuminance_; }
    const TAxisRange& AxisRange() const { return range_; }
    const TColor& CurrentRGB() const { return rgb_; }
    const QImage& PaletteImage() const { return palette_; }
    const QImage& BarImage() const { return bar_; }
    int PaletteRenders() const { return paletteRenders_; }
    double StepBoost() const { return boost_; }

    // Presses and moves on the palette and the bar, as the mouse makes them.
    void PalettePress(int x, int y);
    void PaletteMove(int x, int y);
    void PaletteRelease();
    void BarPress(int y);
    void BarMove(int y);
    void BarRelease();
    // One tick of the repeat timer of a held increment button.
    void RepeatTick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void FormShow();
    void PaintPalette(QPainter& p);
    void PaintBar(QPainter& p);
    void PaintPointerStrip(QPainter& p, bool vertical);
    void ShowAxisLabels();
    void ShowSpaceLabels();
    void ShowNewSwatch();
    void WriteValue(int row, int space);
    void Nudge(TTouchBtn* button);
    void StartRepeat(TTouchBtn* button);
    void StopRepeat();
    void Phosphor(const TColor& rgb);
    void ManualEntry();
    void TakeBar(double position, bool drag);

    int openingSpace_ = COLOR_CIE_XYY;
    TColor openingRGB_{};
    TColor rgb_{};
    bool valid_ = true;
    double barPosition_ = 0;
    int pointerX_ = 0, pointerY_ = 0;
    TAxisRange range_;
    int zoom_ = 0;
    double whiteLuminance_ = 1;
    bool paletteStale_ = true;
    bool barStale_ = true;
    bool rendering_ = false;
    bool draggingPalette_ = false;
    bool draggingBar_ = false;
    bool shown_ = false;
    bool setting_ = false;
    QImage palette_;
    QImage bar_;
    int paletteRenders_ = 0;
    // Repeat of the increment buttons.
    TTouchBtn* pressed_ = nullptr;
    bool repeating_ = false;
    int ticks_ = 0;
    double boost_ = 0;
};
