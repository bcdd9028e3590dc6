/*
 * Declares the multi-channel graph widget. It holds one data area per channel along with amplitude
 * and time axes, converts between data units and pixels, tracks a crosshair cursor, and passes
 * drawing and mouse input to its owner through callbacks. Control runs both ways: each TData area
 * calls DrawChannel and AfterDraw while it paints, and DataMouse on every press, move and release.
 * The axes draw their labels through the shared Texts() cache. The data areas read PrintMode and
 * keep no off-screen image while it is set, so printed traces go straight to the printing painter.
 */
#pragma once

#include "touchkit/graph_area.h"
#include "touchkit/graph_axes.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The multi-channel waveform graph: one data area and one amplitude axis per
// channel and two time axes (left and right column). It keeps the mapping
// between data units (microseconds, nanovolts) and pixels, a crosshair cursor,
// and calls its owner back to draw a channel's traces.
class TGraph : public QWidget {
    Q_OBJECT
public:
    // Sets the size of the enabled and shown flag arrays, so any channel index used with them must
    // stay below 8; ChannelCount itself follows the data-area list.
    static constexpr int kMaxChannels = 8;
    static constexpr int kPointBufferSize = 65536;

    // Colour kinds of `SetColor`.
    enum ColorKind { kDataBackground = 0, kAxisLine = 1, kDataText = 2, kAxisBackground = 3 };

    explicit TGraph(QWidget* owner = nullptr);
    ~TGraph() override;

    // --- structure
    void SetChannels(int n, bool printMode);
    // Counts the data-area pointers; ChannelValid takes its upper bound from here.
    int ChannelCount() const { return static_cast<int>(data_.size()); }
    TData* DataArea(int i) const;
    TXAxis* XAxis(int i) const;
    TYAxis* YAxis(int i) const;
    bool GetChannelEnabled(int i) const;
    void SetChannelEnabled(int i, bool on);
    bool ChannelShown(int i) const;
    int SelectedChannel() const { return selectedChannel_; }
    void SetSelectedChannel(int i);
    int LayoutMode() const { return layoutMode_; }
    void SetLayout(int mode);
    int Separate() const { return separate_; }
    void SetSeparate(int mode);
    void SetChannelName(int i, const QString& name);
    void SetInverted(int i, bool on);
    bool GetInverted(int i) const;
    bool Grid() const { return grid_; }
    void SetGrid(bool on);
    QColor GetColor(int kind) const;
    void SetColor(int kind, const QColor& colour);
    int32_t Resolution() const { return resolution_; }
    void SetPixelsPerInch(int32_t ppi);
    void SetXScale(int kind, double value);
    void SetYScale(int i, int kind, double value);
    void SetXWindow(int32_t startMs, int32_t endMs);
    void SetYWindow(int i, int32_t low, int32_t high);
    void AssignSettings(const TGraph& other);

    bool PrintMode() const { return printMode_; }
    bool Monochrome() const { return monochrome_; }
    void SetMonochrome(bool on) { monochrome_ = on; }
    int32_t TracePenWidth() const { return tracePenWidth_; }
    void SetTracePenWidth(int32_t w) { tracePenWidth_ = w; }
    bool ShowChannelLabels() const { return showChannelLabels_; }
    void SetShowChannelLabels(bool on) { showChannelLabels_ = on; }
    bool ShowMarkerLabels() const { return showMarkerLabels_; }
    void SetShowMarkerLabels(bool on) { showMarkerLabels_ = on; }
    bool TwoColumns() const { return twoColumns_; }
    bool LayoutDirty() const { return layoutDirty_; }

    // --- drawing control
    void Layout(const QRect& bounds);
    void Paint();
    void Redraw(int i, int mode);
    void SetUpdating(bool on);
    // Reads a counter rather than a flag, so any count above zero reports updating.
    bool IsUpdating() const { return updateCounter_ > 0; }
    void SetVisibleAll(bool on);
    bool IsShown() const { return isVisible(); }

    // --- mapping (data units <-> pixels of a data area)
    void UpdateMapping(int i);
    QPoint ValueToPixel(int i, QPoint value) const;
    QPoint PixelToValue(int i, QPoint pixel) const;
    int32_t OffsetToValue(int i, int32_t percent) const;
    int32_t PixelToOffset(int i, int32_t row) const;
    int32_t GetOffset(int i) const;
    int32_t HeightFraction(int i, int32_t n) const;
    bool ScaleInRange(bool vertical, int32_t value) const;
    QPoint AreaCentre(int i) const;
    QString PointText(int i, QPoint value) const;

    // --- cursor
    void SetCursor(int i, QPoint point);
    void MoveCursor(QPoint point);
    void HideCursor();
    void SetCursorZero(bool on);
    QString CursorText(QPoint origin) const;
    bool CursorShown() const { return cursorShown_; }
    bool CursorRelative() const { return cursorRelative_; }
    int CursorChannel() const { return cursorChannel_; }
    QPoint CursorPoint() const { return cursorPoint_; }
    QPoint CursorReference() const { return cursorReference_; }

    // --- printing
    void PrintTo(QPainter* canvas, int32_t ppi);

    // --- drawing on a channel (inside the owner's draw callback)
    void PlotTrace(int channel, int32_t count, int32_t timeOffset, int32_t valueOffset,
                   int32_t markTime, int32_t screenOffset, const int32_t* samples,
                   const QColor& colour, bool clipMarkers, bool usePrintClip, int32_t trialScale,
                   int32_t dotted, int32_t step, int32_t clipStart, int32_t clipRange,
                   const QString& label);
    void DrawMarker(int channel, int32_t shape, int32_t screenOffset, const QColor& colour,
                    QPoint point, const QString& text);
    void DrawWindow(int channel, int32_t screenOffset, QPoint point, QPoint halfExtent,
                    bool horizontal, bool vertical, const QColor& colour);
    void DrawLabel(int channel, QPoint point, const QString& text, const QColor& colour,
                   bool centred);
    void DrawBaselineMark(int channel, int32_t time, int32_t screenOffset, const QColor& colour);
    void DrawInputLevel(int channel, int32_t level, int32_t fullScale, bool saturated);

    // The texts of the graph's panels.
    TLaidOutTexts& Texts() { return texts_; }

    // The clip flags and point count of the last trace drawn.
    int32_t LastClipFlags() const { return lastClipFlags_; }
    const std::vector<QPoint>& PointBuffer() const { return points_; }
    int32_t LastPointCount() const { return lastPointCount_; }

    // --- owner events
    std::function<void(TGraph*, int channel, int mode)> OnDrawChannel;
    std::function<void(TGraph*, int channel, int mode)> OnAfterDraw;
    // Mouse button: 0 left, 1 right, 2 middle. Kind: 0 down, 1 move, 2 up.
    std::function<void(TGraph*, int channel, QPoint point, int button, int kind)> OnChannelMouse;
    std::function<void()> OnCursorMove;

    // Called by the panels.
    void DrawChannel(int i, int mode);
    // TData::PaintArea calls DrawChannel with mode 1 while the area's canvas is its off-screen
    // image, or with its current mode directly on the screen or printing painter when it has no
    // image. It then calls AfterDraw on the paint's painter, never the image, so overlays drawn
    // there are redrawn on every paint and are clipped to the area in print mode.
    void AfterDraw(int i, int mode);
    // Receives every press (kind 0), move (kind 1) and release (kind 2) from a data area, in that
    // area's pixel coordinates. Buttons other than left, right and middle arrive as 3, and moves
    // always report button 0, even with no button held, because data areas track the mouse.
    void DataMouse(TData* area, QPoint point, int button, int kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Converts points to pixels at the graph's resolution, 72 points to the inch: 4 points at 96
    // ppi give 384 / 72, about 5.3, so 5 pixels.
    int32_t Pt(int32_t points) const { return PointsToPixels(points, resolution_); }
    void DrawGrid(int i);
    void DrawCursor();
    void EraseCursor();
    bool ChannelValid(int i) const { return i >= 0 && i < ChannelCount(); }

    // Per-channel flags kept at a fixed size, independent of ChannelCount.
    std::array<bool, kMaxChannels> enabled_{};
    std::array<bool, kMaxChannels> shown_{};
    int32_t tracePenWidth_ = 1;
    int32_t resolution_;
    QPoint cursorReference_;
    QPoint cursorPoint_;
    bool cursorRelative_ = false;
    bool cursorShown_ = false;
    // Starts at -1, which ChannelValid rejects.
    int cursorChannel_ = -1;
    bool showChannelLabels_ = false;
    bool showMarkerLabels_ = false;
    bool layoutDirty_ = false;
    int32_t separate_ = 0;
    std::vector<QPoint> points_;
    int32_t lastClipFlags_ = 0;
    int32_t lastPointCount_ = 0;
    bool printMode_ = false;
    bool monochrome_ = false;
    bool grid_ = false;
    bool mouseDown_ = false;
    // Four entries, matching the four ColorKind values.
    std::array<QColor, 4> colors_{};  // invalid: never set
    int32_t updateCounter_ = 0;
    bool twoColumns_ = false;
    int32_t layoutMode_ = 0;
    int32_t selectedChannel_ = 0;
    std::vector<TData*> data_;
    std::vector<TYAxis*> yAxes_;
    std::vector<TXAxis*> xAxes_;
    // Shared by every panel: the axes draw their tick and caption texts through it, so one cache
    // serves all of them.
    TLaidOutTexts texts_;
};
